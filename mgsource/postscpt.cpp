/*
 * Turns the drawing calls of a printed page into PostScript statements and gathers them in the
 * page's spool file. PSSetPort names the page, PSFlushFileToPrinter empties its spool and writes
 * the prolog, the slots of gPSDrawTable append statements, and PSEndPage hands the spool to
 * PSClose, which passes it to the printer driver in chunks. The procedures that the statements
 * call, such as rect, fillpat and drawText, are defined by the prolog, so operand order must agree
 * on both sides. gPS and the port words remember which pen, clip, font and section the spool
 * already holds, and whatever ends a segment or a gsave must reset them.
 */
#include "postscpt.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "FONTMGR.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "drawport.h"
#include "memory.h"
#include "pixmap.h"
#include "support.h"
#include "support2.h"
#include "window.h"

namespace {

// The pattern with all bits set is the plain pen: PSSelectPen compares with it to decide between
// an ordinary stroke or fill and the fillpat procedure.
constexpr uInt8 kSolid[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The pen the spool holds: what a pen selection compares with, so that a pen changed while it
// was current writes only what differs.
struct WrittenPen {
  // While false, the other members mean nothing and the next pen selection writes colour, dash and
  // width in full.
  bool valid;
  uInt32 fore, style;
  uInt16 width;
};

// The scaled part of a page opened by PSBeginSection. The offset and scale are kept because
// PSClose must open the section again in a new segment, and because PlayMetafile has to apply them
// itself to printer pixels. saved is the clip that WSetClip stored and PSEndSection restores.
struct Section {
  bool open;
  float32 x, y, scale;
  WSavedClip saved;
};

// What the module knows about the spool of the current port. There is one copy, so it describes
// one page at a time. It must follow the text really written: a value that claims more than the
// spool holds makes a later statement leave out something it needs.
struct PSState {
  WrittenPen written;
  // Set by the pen selections: true sends fills, straight lines and framed arcs through fillpat
  // with fillOperands, false through plain fill and stroke.
  bool patternFill;
  char fillOperands[96];  // fore, back, doBG and the pattern, as fillpat takes them
  Section section;
  char fontName[64];  // the font cache: the last font definition written on the page
  char fontOutline[32];
};
PSState gPS;

// The support manager writes '.' while a scope of this kind lasts, whatever it was set to.
class DotDecimal {
 public:
  // With a comma as decimal point a formatted 0.50 would come out as 0,50, which PostScript does
  // not read as a number. The destructor puts the former character back on each way out of the
  // scope.
  DotDecimal() : saved_(NumDecimalPoint()) { NumSetDecimalPoint('.'); }
  ~DotDecimal() { NumSetDecimalPoint(saved_); }
  DotDecimal(const DotDecimal&) = delete;
  DotDecimal& operator=(const DotDecimal&) = delete;

 private:
  uInt8 saved_;
};

PSPortWords& Words() { return gPSDrawTable.ps; }

// Finds the page record behind an image number: null for image 0, an unknown image, another kind
// of image or an empty handle. The result points into the handle's block, so fetch it again rather
// than keep it across calls that may change the block.
PSPortRec* PortRec(ImageNumber image) {
  ImageEntry e;
  if (image == 0 || !IGetEntry(image, &e) || e.kind != ImgPSPage || e.data1 == 0) return nullptr;
  Handle h = reinterpret_cast<Handle>(uintptr_t(e.data1));
  return *h ? reinterpret_cast<PSPortRec*>(*h) : nullptr;
}
File SpoolOf(const PSPortRec* rec) { return reinterpret_cast<File>(uintptr_t(rec->spoolFile)); }

// The document's print record, read by its words; null when the page has none.
const uInt8* RecordOf(const PSPortRec* rec) {
  Handle h = rec ? reinterpret_cast<Handle>(uintptr_t(rec->printRecord)) : nullptr;
  return h ? *h : nullptr;
}
// Copies the page rectangle out of the print record. Without a record it is all zero, and
// WritePageMatrix and PlayMetafile, which test for height greater than width, then take the page
// as not portrait.
Rect PageOf(const uInt8* record) {
  Rect r{};
  if (record) std::memcpy(&r, record + 4 * kPSRecordPageWord, sizeof r);
  return r;
}

// The unprintable top and left border in inches of the record's margin block; unchanged (the
// caller's default) without one.
void BorderOf(const uInt8* record, float32* top, float32* left) {
  // The word holds the address of the margin block in 32 bits, with zero for no block. The two
  // floats stand in consecutive words, top first.
  uInt32 margins = 0;
  if (record) std::memcpy(&margins, record + 4 * kPSRecordMarginsWord, 4);
  if (!margins) return;
  const uInt8* m = reinterpret_cast<const uInt8*>(uintptr_t(margins));
  std::memcpy(top, m + 4 * kPSMarginsBorderWord, 4);
  std::memcpy(left, m + 4 * (kPSMarginsBorderWord + 1), 4);
}

// A statement in the making: text appended piece by piece, written when asked.
class Line {
 public:
  Line() { b_[0] = 0; }
  void Add(const char* s) {
    // Text beyond the 511 characters of room is cut off without notice. Code that builds
    // statements of open length, such as polygons and the encoding vector, therefore calls Write
    // in between.
    size_t k = std::strlen(s);
    if (k > kCap - n_) k = kCap - n_;
    std::memcpy(b_ + n_, s, k);
    n_ += k;
    b_[n_] = 0;
  }
  // The support manager's conversions: %ld, %d, %s and %.N{fS}f with a float32 address.
  void Format(const char* fmt, ...) {
    // Covers the conversions of this call; fractions written with %.N{fS}f need the point whatever
    // setting the program runs with.
    DotDecimal dot;
    va_list args;
    va_start(args, fmt);
    const int32 k = FormatCore(reinterpret_cast<UPtr>(b_ + n_), int32(kCap - n_), reinterpret_cast<const uInt8*>(fmt),
                               int32(std::strlen(fmt)), args);
    va_end(args);
    if (k > 0) n_ += size_t(k);
    b_[n_] = 0;
  }
  void Color(RGBColor c, bool withOperator) {
    // PSSetColor appends to the string it is given, so the buffer must start out as an empty
    // string.
    char t[64] = "";
    PSSetColor(c, t, withOperator ? 1 : 0);
    Add(t);
  }
  size_t Size() const { return n_; }
  const char* Text() const { return b_; }
  // Sends the gathered text and empties the line, so that one Line can serve several statements.
  // Nothing is written for an empty line, and no line end is added: the text must carry its own.
  void Write() {
    if (n_ > 0) PSWriteString(b_);
    n_ = 0;
    b_[0] = 0;
  }

 private:
  static constexpr size_t kCap = 511;
  char b_[kCap + 1];
  size_t n_ = 0;
};

// ---- The prolog ----

// Windows ANSI (code page 1252) glyph names, 0-255.
const char* const kAnsiNames[256] = {
    "grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", "ring", "cedilla",
    "hungarumlaut", "ogonek", "caron", "dotlessi", "bullet", "bullet", "bullet", "bullet", "bullet", "bullet",
    "bullet", "bullet", "bullet", "bullet", "bullet", "bullet", "bullet", "bullet", "bullet", "bullet", "bullet",
    "bullet", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two",
    "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater",
    "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
    "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "bullet",
    "bullet", "bullet", "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl",
    "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", "bullet", "bullet", "bullet", "bullet",
    "quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash", "tilde",
    "trademark", "scaron", "guilsinglright", "oe", "bullet", "bullet", "Ydieresis", "space", "exclamdown",
    "cent", "sterling", "currency", "yen", "brokenbar", "section", "dieresis", "copyright", "ordfeminine",
    "guillemotleft", "logicalnot", "hyphen", "registered", "macron", "degree", "plusminus", "twosuperior",
    "threesuperior", "acute", "mu", "paragraph", "periodcentered", "cedilla", "onesuperior", "ordmasculine",
    "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown", "Agrave", "Aacute",
    "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla", "Egrave", "Eacute", "Ecircumflex",
    "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis", "Eth", "Ntilde", "Ograve", "Oacute",
    "Ocircumflex", "Otilde", "Odieresis", "multiply", "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis",
    "Yacute", "Thorn", "germandbls", "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae",
    "ccedilla", "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis",
    "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide", "oslash", "ugrave",
    "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis"};

// The lines after the page matrix up to ANSIEncoding, and from ReencodeFont to the end. The
// procedures keep their operands in names of their own: the short names of the prolog (| , @ b
// !) are never redefined by them.
const char* const kPrologProcs[] = {
    "/bdf{bind def}bind def",
    "/xdf{exch def}bdf",
    "/rect{/rcB xdf /rcR xdf /rcT xdf /rcL xdf newpath rcL rcT moveto rcR rcT lineto rcR rcB lineto rcL rcB lineto"
    " closepath}bdf",
    "/polyLine{/plPts xdf newpath moveto plPts{aload pop lineto}forall stroke}bdf",
    "/clipPoly{/plPts xdf newpath moveto plPts{aload pop lineto}forall closepath eoclip newpath}bdf",
    "/paintPoly{/plPts xdf newpath moveto plPts{aload pop lineto}forall closepath eofill}bdf",
    "/arcguts{/agNeg xdf /agEnd xdf /agStart xdf /agHt xdf /agWt xdf /agY xdf /agX xdf",
    " agWt 0 eq{/agWt .001 def}if agHt 0 eq{/agHt .001 def}if",
    " matrix currentmatrix agX agY translate agWt agHt scale",
    " 0 0 1 agStart agEnd agNeg{arcn}{arc}ifelse setmatrix}bdf",
    "/ovalFill{newpath false arcguts closepath fill}bdf",
    "/ovalClip{newpath false arcguts closepath clip newpath}bdf",
    "/arcPath{newpath false arcguts lineto closepath}bdf",
    "/arcnPath{newpath true arcguts lineto closepath}bdf",
    "/arcFill{arcPath fill}bdf",
    "/arcStroke{newpath false arcguts stroke}bdf",
    "/arcnFill{arcnPath fill}bdf",
    "/arcnStroke{newpath true arcguts stroke}bdf",
    "/arcFillClip{arcPath clip newpath}bdf",
    "/arcnFillClip{arcnPath clip newpath}bdf",
    "/arcStrokeClip{/scNeg xdf /scHalf xdf /scEnd xdf /scStart xdf /scHt xdf /scWt xdf /scY xdf /scX xdf newpath",
    " scX scY scWt scHalf add scHt scHalf add scStart scEnd scNeg arcguts",
    " scX scY scWt scHalf sub 0 max scHt scHalf sub 0 max scEnd scStart scNeg not arcguts",
    " closepath clip newpath}bdf",
    "/graypatd <aa55aa55aa55aa55> def",
    "/ltgraypatd <8822882288228822> def",
    "/dkgraypatd <77dd77dd77dd77dd> def",
    "/diag44patd <f0e1c3870f1e3c78> def",
    "/diag22patd <cc993366cc993366> def",
    "/diag53patd <F1E3C78F1F3E7CF8> def",
    "/diagX53patd <0912244890214284> def",
    "/selectpatd <3355aacc3355aacc> def",
    "/fillpat{/fpPat xdf /fpBG xdf /fpBack xdf /fpFore xdf /fpY2 xdf /fpX2 xdf /fpY1 xdf /fpX1 xdf",
    " fpX1 fpX2 gt{fpX1 fpX2 /fpX1 xdf /fpX2 xdf}if fpY1 fpY2 gt{fpY1 fpY2 /fpY1 xdf /fpY2 xdf}if",
    " fpX2 fpX1 sub .2 gt fpY2 fpY1 sub .2 gt and{",
    " gsave newpath fpX1 .1 add fpY1 .1 add moveto fpX2 .1 sub fpY1 .1 add lineto",
    " fpX2 .1 sub fpY2 .1 sub lineto fpX1 .1 add fpY2 .1 sub lineto closepath clip newpath",
    " /fpX1 fpX1 truncate 8 div floor 8 mul def /fpY1 fpY1 truncate 8 div floor 8 mul def",
    " fpY1 8 fpY2{/fpCY xdf fpX1 8 fpX2{/fpCX xdf gsave fpCX fpCY translate 8 8 scale",
    " fpBG{fpBack aload pop setrgbcolor 8 8 false [8 0 0 8 0 0] fpPat imagemask}if",
    " fpFore aload pop setrgbcolor 8 8 true [8 0 0 8 0 0] fpPat imagemask grestore}for}for",
    " grestore}if}bdf",
    "/tLeft 0 def",
    "/tRight 16 def",
    "/tCenter 32 def",
    "/tOutline 8 def",
    "/tUnderline 4 def",
    "/tStrikeout 1 def",
    "/gUnique 0 def",
    "/gCurFont 0 def",
    "/gFontIsOutline false def",
    "/|/def load def /,/load load | /@/dup , | /b{bind |}bind | /!/pop , |",
};

const char* const kPrologFonts[] = {
    "/ReencodeFont{findfont dup length dict begin{1 index /FID ne{def}{pop pop}ifelse}forall",
    " /Encoding ANSIEncoding def currentdict end definefont pop}bdf",
    "/CheckFontEncoding{/cfName xdf cfName dup length string cvs (-ISO) search",
    " {/cfBase xdf pop pop FontDirectory cfName known not{cfName cfBase cvn ReencodeFont}if}{pop}ifelse}bdf",
    "/makeoutlinedict 7 dict def",
    "/MakeOutlineFont{makeoutlinedict begin /moUid xdf /moStroke xdf /moNew xdf /moBase xdf",
    " moBase findfont dup length 3 add dict begin",
    " {1 index dup /FID ne exch dup /UniqueID ne exch /XUID ne and and{def}{pop pop}ifelse}forall",
    " /PaintType 2 def /StrokeWidth moStroke def moUid 0 gt{/UniqueID moUid def}if",
    " moNew currentdict end definefont pop end}bdf",
    "/OutlineFont{/ofSize xdf /ofSuffix xdf /ofName xdf",
    " /ofBase ofName dup length string cvs def",
    " /ofNewStr ofBase length ofSuffix length add string def",
    " ofNewStr 0 ofBase putinterval ofNewStr ofBase length ofSuffix putinterval /ofNew ofNewStr cvn def",
    " FontDirectory ofNew known not{ofName findfont dup /UniqueID known{/UniqueID get dup 0 gt{gUnique add}if}",
    " {pop 0}ifelse /ofUid xdf ofName ofNew 1000 ofSize div ofUid MakeOutlineFont /gUnique gUnique 1 add def}if",
    " /gCurFont ofNew findfont def /gFontIsOutline true def}bdf",
    "/AssignFont{/afSize xdf /afOutline xdf /afName xdf afName CheckFontEncoding",
    " /gCurFont afName findfont def /gFontIsOutline false def",
    " afOutline length 0 gt{afName afOutline afSize OutlineFont}if}bdf",
    "/drawText{/dtJust xdf /dtStyle xdf /dtClip xdf /dtBottom xdf /dtRight xdf /dtTop xdf /dtLeft xdf",
    " /dtAscent xdf /dtTotal xdf /dtHsize xdf /dtWsize xdf /dtFactor xdf /dtText xdf",
    " gCurFont [dtWsize 0 0 dtWsize neg 0 0] makefont setfont dtText stringwidth pop /dtW xdf",
    " dtW 0 gt{gCurFont [dtFactor dtW div 0 0 dtWsize neg 0 0] makefont setfont /dtW dtFactor dtWsize div def}if",
    " dtClip 0 gt{gsave dtLeft dtTop dtRight dtBottom rect clip newpath}if",
    " dtJust tRight eq{dtRight dtLeft sub dtW sub}{dtJust tCenter eq{dtRight dtLeft sub dtW sub 2 div}{0}ifelse}ifelse",
    " /dtOff xdf /dtX dtLeft dtOff add def /dtY dtTop dtAscent add def newpath dtX dtY moveto",
    " dtStyle tOutline and 0 ne gFontIsOutline not and",
    " {dtText false charpath currentpoint stroke moveto}{dtText show}ifelse",
    " dtStyle tUnderline and 0 ne{currentpoint /dtEY xdf /dtEX xdf newpath dtX dtY 1 add moveto",
    " dtEX dtEY 1 add lineto stroke}if",
    " dtStyle tStrikeout and 0 ne{newpath dtX dtTop dtTotal 2 div add moveto dtW 0 rlineto stroke}if",
    " dtClip 0 gt{grestore}if}bdf",
    "2 setmiterlimit 1 setlinejoin",
    "systemdict /languagelevel known {languagelevel 2 ge {true setstrokeadjust}if }if",
};

// Ends the text with a carriage return, the line end used throughout the spool.
void WriteLine(const char* text) {
  PSWriteString(text);
  PSWriteString("\r");
}

// Writes the 256 glyph names as one PostScript array spread over several lines. It must come
// before a font is re-encoded, because ReencodeFont stores ANSIEncoding in the new font.
void WriteAnsiEncoding() {
  Line l;
  l.Add("/ANSIEncoding [");
  for (int32 i = 0; i < 256; ++i) {
    // Writes what is gathered once it passes 200 characters. The glyph names are short, so the
    // line stays far below the capacity of Line and no name is cut.
    if (l.Size() > 200) {
      l.Add("\r");
      l.Write();
    }
    l.Add(" /");
    l.Add(kAnsiNames[i]);
  }
  l.Add(" ] def\r");
  l.Write();
}

// Maps port coordinates, with their origin at the top left and v running down, to the page.
// Outside NT it just scales by the record's factor. Under NT it starts from the default matrix and
// adds the flip and the border itself.
void WritePageMatrix(const PSPortRec* rec) {
  const uInt8* record = RecordOf(rec);
  Line l;
  if (!IsNT()) {
    float32 scale = 1;
    if (record) std::memcpy(&scale, record + 4 * kPSRecordScaleWord, 4);
    l.Format("[%.2{fS}f 0 0 %.2{fS}f 0 0] concat\r", &scale, &scale);
    l.Write();
    return;
  }
  // Compares the six numbers of the matrix at the start of the segment with the default matrix.
  // The result stays in matrixequal, which PSClose tests before showpage, so the comparison must
  // run before the matrix is replaced below.
  WriteLine("/mat_df [0 0 0 0 0 0] defaultmatrix def");
  WriteLine("/mat_cur [0 0 0 0 0 0] currentmatrix def");
  WriteLine("/matrixequal true def");
  WriteLine("0 1 5 {/ctr exch def mat_df ctr get mat_cur ctr get ne{/matrixequal false def exit}if}for");
  // Half an inch is the border when the record has no margin block.
  float32 top = 0.5f, left = 0.5f;
  BorderOf(record, &top, &left);
  const Rect page = PageOf(record);
  const double height = page.bottom, width = page.right;
  // Portrait example with borders of 0.5 inch and a page 540 wide and 720 high: the offsets are 36
  // and 36 + 720 = 756, so port point (0, 0) lands at (36, 756), near the top left with v running
  // down. On a page 720 wide and 540 high the axes are exchanged and the offsets are 576 and 756,
  // which puts the origin near the top right of the upright sheet.
  if (height > width)
    l.Format("mat_df setmatrix [1 0 0 -1 %ld %ld] concat\r", int32(double(left) * 72), int32(double(top) * 72 + height));
  else
    l.Format("mat_df setmatrix [0 -1 -1 0 %ld %ld] concat\r", int32(double(top) * 72 + height),
             int32(double(left) * 72 + width));
  l.Write();
}

// The order matters. mydict is opened before save, so the definitions that follow go into it and
// restore takes them away again. save leaves its object on the operand stack for the restore in
// PSClose, so statements in between must leave the stack as they found it. ANSIEncoding stands
// ahead of the font procedures that use it.
void WriteProlog(const PSPortRec* rec) {
  WriteLine("%!PS-Adobe-3.0");
  WriteLine("/mydict 250 dict def mydict begin");
  WriteLine("save");
  WritePageMatrix(rec);
  for (const char* line : kPrologProcs) WriteLine(line);
  WriteAnsiEncoding();
  for (const char* line : kPrologFonts) WriteLine(line);
}

// ---- Pens ----

void ForgetWrittenPen() {
  // Both steps are needed: with pen 0 current the selections cannot return early, and with the
  // written state invalid they write each attribute instead of the differences. Call this whenever
  // the spool's graphics state was dropped or restored behind gPS.
  DSetCurrentPen(0);
  gPS.written.valid = false;
}

// An unknown style gives empty text, which leaves the dash in force as it is.
const char* DashOf(uInt32 style) {
  static const char* const kDash[] = {"[] 0 setdash ", "[12 4] 0 setdash ", "[2 2] 0 setdash ", "[8 4 2 4] 0 setdash ",
                                      "[8 2 2 2 2 2] 0 setdash "};
  return style < 5 ? kDash[style] : "";
}

// Width that frames are inset by; 1 when the current pen has no entry, as after ForgetWrittenPen.
int32 CurWidth() {
  const PenEntry* p = DPenEntry(DCurrentPen());
  return p ? p->width : 1;
}

bool Transparent() { return DPenTransparent() != 0; }

// Prepares the tail of a fillpat call: foreground and background as three fractions each, a flag
// that paints the clear bits, and the pattern. A pen in copy mode gets true, any other mode false.
// The callers put the rectangle in front and the operator behind. The text is built when the pen
// is selected, so a changed pen must be selected again before it fills.
void BuildFillOperands(const PenEntry* p) {
  // The names stand for strings that the prolog defines with the same eight bytes. Change a
  // pattern here and in the prolog together.
  static constexpr struct {
    uInt8 bytes[8];
    const char* name;
  } kNamed[] = {
      {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, "graypatd"},
      {{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}, "ltgraypatd"},
      {{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}, "dkgraypatd"},
      {{0xF0, 0xE1, 0xC3, 0x87, 0x0F, 0x1E, 0x3C, 0x78}, "diag44patd"},
      {{0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99, 0x33, 0x66}, "diag22patd"},
      {{0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E, 0x7C, 0xF8}, "diag53patd"},
      {{0x09, 0x12, 0x24, 0x48, 0x90, 0x21, 0x42, 0x84}, "diagX53patd"},
      {{0x33, 0x55, 0xAA, 0xCC, 0x33, 0x55, 0xAA, 0xCC}, "selectpatd"},
  };
  // Splits a 0xRRGGBB colour into fractions of 1 for setrgbcolor, so 0xFF becomes 1 and 0x80 about
  // 0.50.
  auto parts = [](uInt32 c, float32* out) {
    out[0] = float32((c >> 16) & 0xFF) / 255.0f;
    out[1] = float32((c >> 8) & 0xFF) / 255.0f;
    out[2] = float32(c & 0xFF) / 255.0f;
  };
  float32 f[3], b[3];
  parts(p->fore, f);
  parts(p->back, b);
  Line l;
  l.Format("[%.2{fS}f %.2{fS}f %.2{fS}f]", &f[0], &f[1], &f[2]);
  l.Format("[%.2{fS}f %.2{fS}f %.2{fS}f] ", &b[0], &b[1], &b[2]);
  l.Add(p->mode == kModeCopy ? "true " : "false ");
  const char* name = nullptr;
  for (const auto& n : kNamed)
    if (EqualPattern(n.bytes, p->pattern)) name = n.name;
  if (name) {
    l.Add(name);
  } else {
    static const char kHex[] = "0123456789ABCDEF";
    // Room for the opening bracket, 16 digits, the closing bracket and the zero byte: 19
    // characters.
    char hex[19] = "<";
    for (int32 i = 0; i < 8; ++i) {
      hex[1 + 2 * i] = kHex[p->pattern[i] >> 4];
      hex[2 + 2 * i] = kHex[p->pattern[i] & 15];
    }
    hex[17] = '>';
    hex[18] = 0;
    l.Add(hex);
  }
  std::strncpy(gPS.fillOperands, l.Text(), sizeof gPS.fillOperands - 1);
  gPS.fillOperands[sizeof gPS.fillOperands - 1] = 0;
}

// The record is looked up afresh from the port image at each call, so nothing goes stale when the
// port changes.
PSPortRec* CurrentRec() { return PortRec(ImageNumber(gPSDrawTable.portImage)); }

// Without a page the depth is 0, which PSIsBlackWhite does not count as black and white.
int32 PSGetDepth() {
  const PSPortRec* rec = CurrentRec();
  return rec ? int32(rec->depth) : 0;
}
int32 PSIsBlackWhite() { return PSGetDepth() == 1 ? 1 : 0; }
int32 PSIsOnScreen() { return 0; }

// Selects the plain pen: solid, one unit wide, in one colour. On a one-bit page the second colour
// is used instead. A transparent colour writes nothing and just marks the pen transparent, which
// the shape procedures test before they write.
int32 PSSelectNormPen(RGBColor color, RGBColor bwColor) {
  const RGBColor c = PSIsBlackWhite() ? bwColor : color;
  // The first test looks at the colour asked for, so a transparent colour stays transparent on a
  // one-bit page even when the substitute is a real colour.
  if (color == kTransparent || c >= kTransparent) {
    DSetPenTransparent(1);
    return 0;
  }
  DSetPenTransparent(0);
  WrittenPen& w = gPS.written;
  // The plain pen is always written with style 0 and width 1, so an equal colour means that the
  // whole pen is already in the spool.
  if (DCurrentPen() == kNormalPen && w.valid && w.fore == c) return 0;
  Line l;
  if (!w.valid || w.fore != c) l.Color(c, true);
  if (!w.valid || w.style != 0) l.Add("[] 0 setdash 1 setlinecap ");
  if (!w.valid || w.width != 1) l.Add("1 setlinewidth ");
  gPS.patternFill = false;
  if (l.Size() > 0) {
    l.Add("\r");
    l.Write();
  }
  w = {true, c, 0, 1};
  // Keeps the pen table in step, because PSSelectPen reads this entry when the current pen is
  // selected again.
  if (PenEntry* p = DPenEntry(kNormalPen)) p->fore = c;
  DSetCurrentPen(kNormalPen);
  return 0;
}

// Selects a pen of the pen table. On a colour page the pen's own colours count and the two
// arguments are ignored; on a one-bit page the arguments replace them. The changed attributes are
// written and the fill operands prepared for a pattern.
int32 PSSelectPen(int32 pen, RGBColor fore, RGBColor back) {
  if (pen == kCurrentPen) {
    if (DCurrentPen() == kNormalPen) {
      const PenEntry* n = DPenEntry(kNormalPen);
      const RGBColor c = n ? n->fore : kBlack;
      // Selecting the current pen again must not make a transparent plain pen visible, so its
      // transparency is passed on as the colour.
      return PSSelectNormPen(Transparent() ? kTransparent : c, c);
    }
    pen = DCurrentPen();
  }
  // Numbers below 2 do not name a pen of the table that can be chosen here; they end in the
  // refusal below, with pen 0 current.
  PenEntry* p = pen >= 2 && pen < DPenCount() ? DPenEntry(pen) : nullptr;
  if (!p) {
    // Compiled code names pens too: a pen that does not exist is refused, not a failure.
    DbgPrintf("DSelectPen: pen %ld does not exist", long(pen));
    DSetCurrentPen(0);
    return 0;
  }
  DSetPenTransparent(0);
  // On a one-bit page the substitute colours are stored in the pen itself, with the real ones set
  // aside once under kPenBWSubst. The flag keeps a second substitution from overwriting the saved
  // colours. On a colour page the real ones come back. Each change makes pen 0 current, so that
  // the early return below cannot skip the new colours.
  if (PSIsBlackWhite()) {
    if (!(p->flags & kPenBWSubst)) {
      p->savedFore = p->fore;
      p->savedBack = p->back;
      p->flags |= kPenBWSubst;
      p->fore = fore;
      p->back = back;
      DSetCurrentPen(0);
    } else if (p->fore != fore || p->back != back) {
      p->fore = fore;
      p->back = back;
      DSetCurrentPen(0);
    }
  } else if (p->flags & kPenBWSubst) {
    p->fore = p->savedFore;
    p->back = p->savedBack;
    p->flags &= uInt8(~kPenBWSubst);
    DSetCurrentPen(0);
  }
  // kPenChanged marks a pen altered since it was last selected; without it the current pen needs
  // no new text.
  if (DCurrentPen() == pen && !(p->flags & kPenChanged)) return 0;
  p->flags &= uInt8(~kPenChanged);
  // Must be settled for each newly selected pen, since the flag of the former pen would otherwise
  // choose the wrong way to fill.
  gPS.patternFill = !EqualPattern(p->pattern, kSolid);
  if (gPS.patternFill) BuildFillOperands(p);
  WrittenPen& w = gPS.written;
  Line l;
  if (!w.valid || w.fore != p->fore) l.Color(p->fore, true);
  if (!w.valid || w.style != p->style) {
    l.Add(DashOf(p->style));
    // Solid lines get round ends, dashed ones flat ends: a round end would grow into the gaps of
    // the dash.
    l.Add(p->style == 0 ? "1 setlinecap " : "0 setlinecap ");
  }
  if (!w.valid || w.width != p->width) {
    // Width 0 is written as 0.2 units, a thin line of known thickness, where PostScript's own zero
    // width depends on the device.
    if (p->width == 0) l.Add(".2 setlinewidth ");
    else l.Format("%ld setlinewidth ", int32(p->width));
  }
  if (l.Size() > 0) {
    l.Add("\r");
    l.Write();
  }
  w = {true, p->fore, p->style, p->width};
  DSetCurrentPen(pen);
  return 0;
}

void MovePen(int32 h, int32 v) {
  Words().penH = int16(h);
  Words().penV = int16(v);
}

// Moves the pen position in the port words and writes nothing; a line statement names its own
// start point.
int32 PSMoveTo(int32 h, int32 v) {
  MovePen(h, v);
  return 0;
}
int32 PSMove(int32 dh, int32 dv) { return PSMoveTo(Words().penH + dh, Words().penV + dv); }

// The pen position is the start of the line and must be read before MovePen. It moves to the end
// point even when a transparent pen draws nothing, so that a following relative line starts where
// it should.
int32 PSLineTo(int32 h, int32 v) {
  PSEmitClip();
  if (!Transparent()) {
    Line l;
    const int32 ph = Words().penH, pv = Words().penV;
    if (gPS.patternFill) l.Format("%ld %ld %ld %ld %s fillpat\r", ph, pv, h, v, gPS.fillOperands);
    else l.Format("newpath %ld %ld moveto %ld %ld lineto stroke\r", ph, pv, h, v);
    l.Write();
  }
  MovePen(h, v);
  return 0;
}
int32 PSLine(int32 dh, int32 dv) { return PSLineTo(Words().penH + dh, Words().penV + dv); }

// Draws an L of one horizontal and one vertical line, with verticalFirst choosing which comes
// first. When the end point already shares a coordinate with the pen, the first leg is left out
// and a single line remains.
int32 PSMHLineTo(int32 h, int32 v, int32 verticalFirst) {
  const int32 ph = Words().penH, pv = Words().penV;
  if (h != ph && v != pv) {
    if (verticalFirst) (void)PSLineTo(ph, v);
    else (void)PSLineTo(h, pv);
  }
  return PSLineTo(h, v);
}
int32 PSMHLine(int32 dh, int32 dv, int32 verticalFirst) {
  return PSMHLineTo(Words().penH + dh, Words().penV + dv, verticalFirst);
}

// A pixel is a tiny square stroked around its centre (h + 0.5, v + 0.5).
int32 PSSetPixel(int32 h, int32 v) {
  PSEmitClip();
  if (!Transparent()) {
    Line l;
    // Builds the edge from an integer and a fixed fraction. Pixel 3 runs from 3.48 to 3.52. For a
    // negative pixel the fraction counts the other way: pixel -3 has its centre at -2.5, so its
    // low edge is -2.52 and its high edge -2.48, both made from -(x + 1) = 2.
    auto edge = [&l](int32 x, bool low) {
      if (x >= 0) l.Format(low ? "%ld.48 " : "%ld.52 ", x);
      else l.Format(low ? "-%ld.52 " : "-%ld.48 ", -(x + 1));
    };
    edge(h, true);
    edge(v, true);
    edge(h, false);
    edge(v, false);
    l.Add("rect stroke  %SetPixel\r");
    l.Write();
  }
  MovePen(h, v);
  return 0;
}

// n counts the line segments, not the points, so the array must hold n + 1 points.
int32 PSPolyLine(Point* points, int32 n) {
  PSPolygon(points, n, 0);
  return 0;
}
int32 PSPaintPoly(Point* points, int32 n, int32) {
  PSPolygon(points, n, 1);
  return 0;
}

// The path is pulled in by half the pen's width, so that the stroke stays inside the rectangle.
// With a pen 2 wide, a rectangle from 0 to 10 is stroked along 1 to 9 and covers 0 to 10.
int32 PSFrameRect(Rect* r) {
  PSEmitClip();
  if (Transparent() || !r) return 0;
  PSRect e = PSInsetRect(r, CurWidth());
  Line l;
  l.Format("%.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f rect stroke\r", &e.left, &e.top, &e.right, &e.bottom);
  l.Write();
  return 0;
}

// A clip that is still due is written even when the pen turns out to be transparent. Both forms
// take left, top, right, bottom, while Rect itself stores top first.
int32 PSPaintRect(Rect* r) {
  PSEmitClip();
  if (Transparent() || !r) return 0;
  Line l;
  if (gPS.patternFill)
    l.Format("%ld %ld %ld %ld %s fillpat\r", int32(r->left), int32(r->top), int32(r->right), int32(r->bottom),
             gPS.fillOperands);
  else l.Format("%ld %ld %ld %ld rect fill\r", int32(r->left), int32(r->top), int32(r->right), int32(r->bottom));
  l.Write();
  return 0;
}

// The frame (0) and paint (1) slots of the curved shapes.
template <int32 Fill> int32 RoundRectSlot(Rect* r, int32 ow, int32 oh) {
  // The drawing slots return a number and accept a null rectangle; the exported procedures behind
  // them do neither, so the check is made here.
  if (r) PSRoundRect(r, ow, oh, Fill);
  return 0;
}
template <int32 Fill> int32 OvalSlot(Rect* r) {
  if (r) PSOval(r, Fill);
  return 0;
}
template <int32 Fill> int32 ArcSlot(Rect* r, int32 start, int32 extent) {
  if (r) PSArc(r, start, extent, Fill);
  return 0;
}

// The rectangle's pixels under the grey-out pen's set bits take the colour.
int32 PSGrayOutRect(Rect* r, RGBColor color) {
  PSEmitClip();
  if (!r) return 0;
  PSWriteString("%GrayOutRect\r");
  // The current pen is saved first and put back at the end, since the grey-out pen has to be
  // selected like any other pen to paint with it.
  PenRef saved;
  DGetPenRef(&saved);
  PenState st{};
  st.fore = color;
  st.back = kBlack;
  (void)DSetPenState(DGrayPen(), kPenFore | kPenBack, &st);
  (void)DSelectPen(DGrayPen(), kWhite, kBlack);
  (void)DPaintRect(r);
  DSetPenRef(&saved);
  return 0;
}

// The clip is just noted here. PSEmitClip writes it when something is drawn, so a clip that is
// replaced before a drawing costs no statement.
int32 PSSetClip(Rect* r) {
  if (r) Words().clipRequested = *r;
  return 0;
}

// Inverting and scrolling work on pixels already drawn, which a spool of statements does not have.
// These slots accept the call and write nothing.
int32 PSDoNothing6(Rect*, RGBColor, RGBColor, RGBColor, RGBColor, uInt32) { return 0; }
int32 PSScrollNothing(Rect*, int32, int32, int32, RGBColor, RGBColor) { return 0; }
int32 PSFlushNothing() { return 0; }

// The spool of the new port knows nothing of the last pen, so its first pen selection writes
// everything.
int32 PSSetPort(ImageNumber image) {
  gPSDrawTable.portImage = image;
  for (uInt32& w : gPSDrawTable.backEnd) w = 0;
  ForgetWrittenPen();
  return 0;
}

int32 PSPortBounds(Rect* out) {
  *out = PageOf(RecordOf(CurrentRec()));
  return 0;
}

// Writes the gsave that a later grestore must balance, and records the section. PSClose calls it
// again with the recorded values after a segment break, so it must not compute them anew.
void OpenSection(float32 x, float32 y, float32 s) {
  Line l;
  l.Format("gsave %.1{fS}f %.1{fS}f translate %.4{fS}f %.4{fS}f scale  %% scale this section\r", &x, &y, &s, &s);
  l.Write();
  gPS.section.open = true;
  gPS.section.x = x;
  gPS.section.y = y;
  gPS.section.scale = s;
}

// Takes a page edge back into section coordinates, the reverse of the translate and scale. With
// offset 50 and scale 0.5, edge 540 becomes (540 - 50) / 0.5 = 980. A small scale can pass the
// range of a 16-bit coordinate, so the value is limited before the cast.
int16 SectionEdge(int32 edge, float32 t, float32 s) {
  const double v = std::trunc((double(edge) - t) / s);
  return int16(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// The centre and radii of the oval in the rectangle, inset for a frame by the pen's width.
void OvalGeometry(const Rect* r, int32 fill, float32 g[4]) {
  const PSRect e = fill ? PSRect{float32(r->left), float32(r->top), float32(r->right), float32(r->bottom)}
                        : PSInsetRect(r, CurWidth());
  const float32 wt = (e.right - e.left) / 2, ht = (e.bottom - e.top) / 2;
  g[0] = e.left + wt;
  g[1] = e.top + ht;
  g[2] = wt;
  g[3] = ht;
}
// A middle point of a polygon is left out when it lies on one horizontal or vertical line with
// both neighbours, between them (ends included).
bool Redundant(const Point* p, int32 i) {
  // Reads both neighbours, so i must be an inner index. The neighbours are those of the array,
  // even when one of them was itself left out. For (0,0), (5,0), (9,0) the middle point goes; for
  // (0,0), (9,0), (5,0) it stays, because the line turns back there.
  const Point& a = p[i - 1];
  const Point& b = p[i];
  const Point& c = p[i + 1];
  auto between = [](int32 x, int32 lo, int32 hi) { return lo <= hi ? lo <= x && x <= hi : hi <= x && x <= lo; };
  return (a.v == b.v && b.v == c.v && between(b.h, a.h, c.h)) || (a.h == b.h && b.h == c.h && between(b.v, a.v, c.v));
}

// ---- Text ----

constexpr int32 kTextPiece = 200;       // characters of a text per spool line
constexpr int32 kSamplePiece = 248;     // hex characters of image samples per line
constexpr int32 kMaskLine = 56;         // image-mask rows are gathered up to at least this
constexpr int32 kMaxSampleRow = 65535;  // the longest PostScript string

// Values from kTransparent up count as transparent, not just the one constant.
bool IsTransparentColor(RGBColor c) { return c >= kTransparent; }
bool EmptyArea(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Writes a given number of bytes, for text that is not ended by a zero byte: pieces of an escaped
// string and the hex buffer.
void WriteBytes(const char* p, int32 n) {
  const PSPortRec* rec = CurrentRec();
  if (!rec || n <= 0) return;
  int32 put = 0;
  (void)FWrite(SpoolOf(rec), n, &put, p);
}

// A key must be in lower case and without blanks, the form PostScriptName brings a face name into
// before it compares.
struct FaceRow {
  const char* key;
  const char* family;
};
// First match wins (monaco stands twice).
constexpr FaceRow kFaces[] = {
    {"helvetica", "Helvetica"},
    {"times", "Times"},
    {"courier", "Courier"},
    {"nhelveticanarrow", "Helvetica-Narrow"},
    {"avantgarde", "AvantGarde"},
    {"newcenturyschlbk", "NewCenturySchlbk"},
    {"newcenturyschoolbook", "NewCenturySchlbk"},
    {"bookman", "Bookman"},
    {"palatino", "Palatino"},
    {"symbol", "Symbol"},
    {"zapfchancery", "ZapfChancery"},
    {"zapfdingbats", "ZapfDingbats"},
    {"geneva", "Helvetica"},
    {"chicago", "Helvetica-Bold"},
    {"monaco", "Courier"},
    {"centschbka", "NewCenturySchlbk"},
    {"newyork", "NewCenturySchlbk"},
    {"matrix", "Courier"},
    {"monaco", "Courier"},
    {"8x13", "Helvetica"},
    {"vt8x13", "Helvetica"},
    {"arial", "Helvetica"},
    {"arial-super", "Helvetica"},
    {"couriernew", "Courier"},
    {"fixedsys", "Helvetica-Bold"},
    {"mssansserif", "Helvetica"},
    {"msserif", "Times-Bold"},
    {"modern", "Helvetica-Narrow"},
    {"roman", "Times"},
    {"smallfonts", "Helvetica-Bold"},
    {"system", "Helvetica-Bold"},
    {"timesnewroman", "Times"},
    {"lucidabright", "Times"},
    {"lucidasans", "Helvetica"},
    {"lucida", "Helvetica"},
    {"lucidasanstypriter", "Courier"},
    {"lucidatypewriter", "Courier"},
};
static_assert(sizeof kFaces / sizeof kFaces[0] == 37);

// Suffixes for regular, bold, italic and bold italic.
struct FamilyRow {
  // Must be spelled exactly as in kFaces. A family without a row here would keep its name but take
  // the suffixes of the first row.
  const char* family;
  const char* suffix[4];
};
constexpr FamilyRow kFamilies[] = {
    {"Helvetica", {"", "-Bold", "-Oblique", "-BoldOblique"}},
    {"Times", {"-Roman", "-Bold", "-Italic", "-BoldItalic"}},
    {"Courier", {"", "-Bold", "-Oblique", "-BoldOblique"}},
    {"AvantGarde", {"-Book", "-Demi", "-BookOblique", "-DemiOblique"}},
    {"Helvetica-Narrow", {"", "-Bold", "-Oblique", "-BoldOblique"}},
    {"NewCenturySchlbk", {"-Roman", "-Bold", "-Italic", "-BoldItalic"}},
    {"Bookman", {"-Light", "-Demi", "-LightItalic", "-DemiItalic"}},
    {"Palatino", {"-Roman", "-Bold", "-Italic", "-BoldItalic"}},
    {"Symbol", {"", "", "", ""}},
    {"ZapfChancery", {"-MediumItalic", "-MediumItalic", "-MediumItalic", "-MediumItalic"}},
    {"ZapfDingbats", {"", "", "", ""}},
    {"Helvetica-Bold", {"", "", "Oblique", "Oblique"}},
    {"Times-Bold", {"", "", "Italic", "Italic"}},
};
static_assert(sizeof kFamilies / sizeof kFamilies[0] == 13);

// The PostScript name of a font: the family its face maps to and the style's suffix. Only the
// table's names come out, whatever the face is called.
void PostScriptName(const FontEntry* e, char* out, size_t cap) {
  // The name is a Pascal string: its length byte and the characters are copied, at most 256 bytes,
  // which fits the buffer. A name that is just the digit 0, 1 or 2 stands for a standard font and
  // is replaced by that font's real name.
  uInt8 face[256] = {0};
  if (e->name && *e->name) std::memcpy(face, *e->name, size_t((*e->name)[0]) + 1);
  if (face[0] == 1 && face[1] >= '0' && face[1] <= '2') GetRealName(StandardFontNumbers[face[1] - '0'], face);
  char key[256];
  size_t k = 0;
  for (int32 i = 1; i <= face[0]; ++i)
    if (face[i] != ' ') key[k++] = char(face[i] >= 'A' && face[i] <= 'Z' ? face[i] + 32 : face[i]);
  key[k] = 0;
  // A face that is not in the table prints as the first family, Helvetica.
  const char* family = kFaces[0].family;
  for (const FaceRow& row : kFaces)
    if (std::strcmp(row.key, key) == 0) {
      family = row.family;
      break;
    }
  const FamilyRow* f = &kFamilies[0];
  for (const FamilyRow& row : kFamilies)
    if (std::strcmp(row.family, family) == 0) {
      f = &row;
      break;
    }
  // Bold adds 1 and italic 2. "Times New Roman" in bold italic becomes the key timesnewroman, the
  // family Times and column 3, which gives Times-BoldItalic. Faces mapped to a family that is
  // already bold have no suffix in column 1.
  const int32 column = (e->weight > 0 ? 1 : 0) + ((e->style & kStyleItalic) ? 2 : 0);
  std::snprintf(out, cap, "%s%s", family, f->suffix[column]);
}

// The text as printed: its display form when the mode converts it (owned, freed by the caller),
// else the text itself; null when memory is short.
const uInt8* DisplayForm(uInt32 mode, const uInt8* text, int32* n, FontNumber font, uInt8** owned) {
  *owned = nullptr;
  if (!(mode & (kTModePassword | kTModeHex))) return text;
  *owned = TDisplayString(mode, text, n, font);
  return *owned;
}

void NoMemoryForText() {
  DbgPrintf("PostScript text: no memory to escape a text");
  PNoteError(kErrPrintMemory);
}

// Width of the characters in the font as the screen shows them (a screen context of the main
// frame window); tabs and zero bytes measure as blanks.
int32 ScreenWidth(const FontEntry* e, const uInt8* text, int32 n) {
  // The result goes into drawText as the width the printed text is fitted to, which keeps line
  // breaks and alignment as on the screen. A context that cannot be had gives 0.
  if (!e || n <= 0) return 0;
  uInt8* m = TMeasureCopy(text, n);
  HWND frame = static_cast<HWND>(WGetMainFrameHost());
  HDC dc = GetDC(frame);
  SIZE sz{};
  if (dc) {
    HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(e->hostFont));
    (void)GetTextExtentPoint32A(dc, reinterpret_cast<const char*>(m ? m : text), n, &sz);
    SelectObject(dc, old);
    ReleaseDC(frame, dc);
  }
  if (m) DZDisposePtr(m);
  return sz.cx;
}

// Writes "(" and the escaped text. A long text goes in pieces of at most 200 characters, each
// ending in a line continuation, never inside an escape. False (nothing written, print error 33)
// when memory is short.
bool WriteStringOperand(const uInt8* text, int32 n) {
  int32 len = n;
  // The escaped copy belongs to this procedure and is freed below; len changes from the length of
  // the text to that of the copy.
  char* esc = PSEscapeText(text, &len);
  if (!esc) {
    NoMemoryForText();
    return false;
  }
  PSWriteString("(");
  for (int32 at = 0; at < len;) {
    int32 end = at;
    while (end < len) {
      // The length of the next unit: 1 for a plain character, 4 for a backslash with three octal
      // digits, 2 for an escaped bracket or backslash. With 199 characters gathered, an octal
      // escape would reach 203 and so starts the next piece.
      const int32 step = esc[end] != '\\' ? 1 : esc[end + 1] >= '0' && esc[end + 1] <= '7' ? 4 : 2;
      if (end + step - at > kTextPiece) break;
      end += step;
    }
    WriteBytes(esc + at, end - at);
    at = end;
    // PostScript skips a backslash followed by a line end inside a string, so the pieces join
    // without a gap. The closing bracket is left to the caller, whose drawText statement begins
    // with it.
    if (at < len) PSWriteString("\\\r");
  }
  AZDisposePtr(reinterpret_cast<Ptr>(esc));
  return true;
}

// The background of a text record: its colour, or for a transparent one with the background-fill
// flag the contrast of its text colour; paint false when nothing is painted.
bool DarkAtOneBit(RGBColor c) {
  RGBColor exact = 0;
  (void)DColorToIndex(c & 0xFFFFFF, 1, &exact);
  return (exact & 0xFFFFFF) == 0;
}
// These accessors go through the handle each time they are called. Callers fetch again after
// drawing or measuring instead of keeping a pointer.
TextRecordData* RecData(TextRecord r) { return reinterpret_cast<TextRecordData*>(*r); }
TextRun* RecRuns(TextRecord r) { return reinterpret_cast<TextRun*>(*r + kTextHeaderSize); }
// The text handle begins with a 4-byte character count and the characters follow it. A record
// without a text counts as empty.
int32 RecCount(TextRecord r) {
  Handle t = RecData(r)->text;
  return t && *t ? int32(*reinterpret_cast<uInt32*>(*t)) : 0;
}
const uInt8* RecChars(TextRecord r) {
  Handle t = RecData(r)->text;
  return t && *t ? reinterpret_cast<const uInt8*>(*t + 4) : nullptr;
}
TLineTableHdr* LayoutHdr(Handle lt) { return reinterpret_cast<TLineTableHdr*>(*lt); }
TextLine* LayoutLines(Handle lt) { return reinterpret_cast<TextLine*>(*lt + sizeof(TLineTableHdr)); }
// Finds the last run that starts at or before the offset, searching from the end. With runs at 0,
// 5 and 9, offset 7 gives run 1. Run 0 is the answer for anything earlier and for a record without
// runs.
int32 RunAtOffset(TextRecord r, int32 offset) {
  for (int32 i = int32(RecData(r)->runCount) - 1; i > 0; --i)
    if (int32(RecRuns(r)[i].start) <= offset) return i;
  return 0;
}
// A run ends where the next one begins, the last one at the end of the text. With no runs at all
// this makes run 0 cover the whole text.
int32 RunEndOf(TextRecord r, int32 i) {
  return i + 1 < int32(RecData(r)->runCount) ? int32(RecRuns(r)[i + 1].start) : RecCount(r);
}
FontNumber RunFontOf(TextRecord r, int32 i) { return RecData(r)->runCount ? RecRuns(r)[i].font : RecData(r)->font; }
RGBColor RunColorOf(TextRecord r, int32 i) {
  return RecData(r)->runCount ? RecRuns(r)[i].color : RecData(r)->foreColor;
}
RGBColor BackgroundOf(TextRecord r, bool* paint) {
  const TextRecordData* d = RecData(r);
  *paint = true;
  // A background colour of its own settles the matter; the kTextActive flag counts just for a
  // transparent one.
  if (!IsTransparentColor(d->backColor)) return d->backColor;
  if (!(d->flags & kTextActive)) {
    *paint = false;
    return kTransparent;
  }
  return DarkAtOneBit(d->foreColor) ? kWhite : kBlack;
}
void PaintWith(Rect r, RGBColor color, RGBColor bw) {
  (void)DSelectNormPen(color, bw);
  (void)DPaintRect(&r);
}
bool IsLineBreak(uInt8 c) { return c == '\r' || c == '\n'; }

// One line of a text record whose top lies at top; end: the offset where the next line starts.
void DrawRecordLine(TextRecord rec, const TextLine& line, int32 top, int32 end) {
  TextColors colors{};
  TGetDefaultColors(&colors);
  bool paint = false;
  const RGBColor back = BackgroundOf(rec, &paint);
  const TextRecordData* d = RecData(rec);
  const Rect frame = d->frame;
  const LongRect area = d->bounds;
  const uInt32 just = d->mode & kTModeAlign;
  // The strip of the line across the frame. Where it is cut off at the top or bottom the text
  // itself must be clipped too, since glyphs are placed whole.
  Rect band = {int16(top), frame.left, int16(top + line.height), frame.right};
  bool clip = false;
  if (band.top < frame.top) band.top = frame.top, clip = true;
  if (band.bottom > frame.bottom) band.bottom = frame.bottom, clip = true;
  if (EmptyArea(band)) return;
  const int32 lw = line.width;
  // The following tests ask whether the text can leave the frame sideways, which depends on the
  // alignment. Clipping is written when needed and not for each line, because it costs a gsave and
  // a new pen afterwards.
  if (lw > RectWidth(&frame)) clip = true;
  if (just == 0 && area.left < frame.left) clip = true;
  if (just == kTModeRight && area.right > frame.right) clip = true;
  if (just == kTModeCenter &&
      ((area.left + lw + area.right) / 2 > frame.right || (area.left - lw + area.right) / 2 < frame.left))
    clip = true;
  const int32 start = int32(line.start);
  const uInt8* chars = RecChars(rec);
  // This return must stay ahead of the gsave below, which would otherwise be left without its
  // grestore.
  if (!chars) return;
  while (end > start && IsLineBreak(chars[end - 1])) --end;
  const int32 firstRun = RunAtOffset(rec, start), runs = std::max<int32>(1, int32(d->runCount));
  // Slanted glyphs can lean out of their own width and an underline can fall below the line, so
  // one such run in the line is enough to clip it.
  for (int32 i = firstRun; i < runs; ++i) {
    if (i > firstRun && int32(RecRuns(rec)[i].start) >= end) break;
    const FontEntry* e = TFontEntry(TValidFont(RunFontOf(rec, i)));
    if (e && (e->style & (kStyleItalic | kStyleUnderline))) clip = true;
  }
  Line l;
  if (clip) {
    l.Format("gsave %ld %ld %ld %ld rect clip\r", int32(band.left), int32(band.top), int32(band.right),
             int32(band.bottom));
    l.Write();
  }
  // The background goes in under the clip and before the text, which would be painted over
  // otherwise.
  if (paint) PaintWith(band, back, colors.bwBack);
  int32 h = area.left;
  if (just == kTModeRight) h = area.right - lw;
  else if (just == kTModeCenter) h += (area.right - lw - area.left) / 2;
  // Goes through the runs that the line touches, with p as the offset reached so far. A run that
  // ends at or before p is empty here and is skipped without moving p.
  for (int32 p = start, ri = firstRun; p < end; ++ri) {
    int32 segEnd = std::min(end, RunEndOf(rec, ri));
    if (segEnd <= p) continue;
    const FontNumber font = TValidFont(RunFontOf(rec, ri));
    const RGBColor color = RunColorOf(rec, ri);
    const FontEntry* e = TFontEntry(font);
    const uInt32 mode = RecData(rec)->mode;
    int32 n = segEnd - p;
    while (n > 0 && IsLineBreak(RecChars(rec)[p + n - 1])) --n;
    // Set when the mode needs a converted copy of the text. The copy is freed at the end of the
    // pass whether or not the text was written.
    uInt8* owned = nullptr;
    const uInt8* shown = n > 0 ? DisplayForm(mode, RecChars(rec) + p, &n, font, &owned) : nullptr;
    if (n > 0 && !shown) NoMemoryForText();
    if (e && shown && n > 0) {
      const int32 width = ScreenWidth(e, shown, n);
      (void)DSelectNormPen(color, colors.bwFore);
      if (!Transparent()) {
        // Must be written before the string is begun, since AssignFont is a statement of its own
        // and would otherwise land inside the operands of drawText.
        PSAssignFont(font);
        if (WriteStringOperand(shown, n)) {
          const int32 hsize = e->ascent + e->descent;
          // The first operand is size times screen width, from which drawText derives the
          // horizontal scale. The top is shifted by the difference of the ascents so that all runs
          // share one baseline: with a line ascent of 12 and a font ascent of 9 the top is 3
          // lower, and adding 9 gives 12. Clip and alignment are 0, because both were dealt with
          // above.
          l.Format(") %ld %ld %ld %ld %ld %ld %ld %ld %ld 0 %ld 0 drawText\r", int32(e->size) * width, int32(e->size),
                   hsize, hsize + e->leading, int32(e->ascent), h, top + line.ascent - e->ascent, area.right,
                   area.bottom, int32(e->style & 0x1F));
          l.Write();
        }
      }
      // Moves on by the width the run was fitted to, and does so for text with a transparent
      // colour too, so that the runs after it keep their places.
      h += width;
    }
    if (owned) DZDisposePtr(owned);
    p = segEnd;
  }
  if (clip) {
    // grestore brings back the pen from before the gsave, while gPS records the pens selected
    // since; the record is dropped so that the next selection writes its pen in full.
    PSWriteString("grestore\r");
    ForgetWrittenPen();
  }
}

// ---- Images ----

// Hexadecimal digits gathered into spool lines.
class HexOut {
 public:
  void Byte(uInt8 b) {
    static const char kHex[] = "0123456789ABCDEF";
    // The buffer is emptied before a digit pair that would not fit, so pairs are never split
    // between writes.
    if (n_ + 2 > sizeof buf_) Flush();
    buf_[n_++] = kHex[b >> 4];
    buf_[n_++] = kHex[b & 15];
    ++line_;
  }
  // Counts the digits of the current line, also those already flushed from the buffer.
  int32 LineChars() const { return line_ * 2; }
  void EndLine() {
    if (n_ + 1 > sizeof buf_) Flush();
    buf_[n_++] = '\r';
    line_ = 0;
  }
  void Flush() {
    WriteBytes(buf_, int32(n_));
    n_ = 0;
  }
  // The last digits reach the spool here. The object must therefore go out of scope before the
  // next statement is written, or that statement would land in front of the image data.
  ~HexOut() { Flush(); }

 private:
  char buf_[1024];
  size_t n_ = 0;
  int32 line_ = 0;
};

// The pixel x of a run-time row: 1-bit set for black, 4-bit high nibble first, 24-bit RGB.
uInt32 PixelOf(const uInt8* row, int32 x, int32 depth) {
  switch (depth) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    case 8: return row[x];
    default: return uInt32(row[3 * x]) << 16 | uInt32(row[3 * x + 1]) << 8 | row[3 * x + 2];
  }
}

// One-bit rows of w pixels from x0 on, as imagemask reads them.
void WriteMaskRows(const uInt8* bits, int32 rowBytes, int32 x0, int32 y0, int32 w, int32 h) {
  HexOut out;
  // imagemask reads whole bytes for each row. The number of bytes written must be exactly h times
  // this, as the reader would otherwise take following statements for data or leave data to be run
  // as statements.
  const int32 bytes = (w + 7) / 8;
  for (int32 y = 0; y < h; ++y) {
    const uInt8* row = bits + size_t(y0 + y) * size_t(rowBytes);
    for (int32 i = 0; i < bytes; ++i) {
      uInt8 b = 0;
      for (int32 k = 0; k < 8; ++k) {
        const int32 x = i * 8 + k;
        // Rebuilds each byte bit by bit, because x0 need not be a multiple of 8. Bits beyond the
        // width stay clear, so pixels to the right of the source part do not print.
        if (x < w && PixelOf(row, x0 + x, 1)) b = uInt8(b | (0x80 >> k));
      }
      out.Byte(b);
    }
    // A row is not broken, but several short rows share a line. readhexstring skips line ends, so
    // they carry no meaning. The last row always closes its line, which keeps the next statement
    // apart from the data.
    if (out.LineChars() >= kMaskLine || y == h - 1) out.EndLine();
  }
}

// Paints the set bits in the colour already selected, over the unit square that the caller has
// scaled to the destination. The rows are read into pictstr, so the caller must have made it (w +
// 7) / 8 bytes long.
void WriteImagemask(int32 w, int32 h, const uInt8* bits, int32 rowBytes, int32 x0, int32 y0) {
  Line l;
  l.Format("%ld %ld true [%ld 0 0 %ld 0 0]\r{currentfile pictstr readhexstring pop} imagemask\r", w, h, w, h);
  l.Write();
  WriteMaskRows(bits, rowBytes, x0, y0, w, h);
}

// The tight box of a mask's set pixels (false when none is set).
bool MaskBox(const uInt8* mask, int32 rowBytes, int32 x0, int32 y0, int32 w, int32 h, Rect* box) {
  // Starts from an inside-out box, so the first set pixel fixes all four sides. A right side still
  // at -1 means that no pixel was set.
  int32 left = w, right = -1, top = h, bottom = -1;
  for (int32 y = 0; y < h; ++y) {
    const uInt8* row = mask + size_t(y0 + y) * size_t(rowBytes);
    for (int32 x = 0; x < w; ++x)
      if (PixelOf(row, x0 + x, 1)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  }
  if (right < 0) return false;
  *box = {int16(top), int16(left), int16(bottom + 1), int16(right + 1)};
  return true;
}

// The bytes of an image member in memory (null: an internal failure reported).
const uInt8* MemberBits(ImageNumber image, int32 size) {
  ImageEntry e{};
  // The size check comes before the bits are used: a handle smaller than the icon's depth needs
  // would be read past its end. The pointer belongs to the image and is not freed by the caller.
  Handle h = IGetEntry(image, &e) ? reinterpret_cast<Handle>(uintptr_t(e.data1)) : nullptr;
  if (!h || !*h || AZGetHandleSize(h) < size) {
    DBFailure("postscpt", __LINE__, "IDraw: an image whose bits are not in memory");
    return nullptr;
  }
  return reinterpret_cast<const uInt8*>(*h);
}
int32 MemberDepth(uInt16 kind) { return kind == ImgIcon4 ? 4 : kind == ImgIcon8 ? 8 : 1; }

// Plays an enhanced metafile into the printer between two PostScript segments.
void PlayMetafile(ImageNumber image, const ImageEntry& e, const Rect* src, Rect dst) {
  // The metafile can only be played whole. The image's full bounds are therefore mapped by the
  // same scaling that takes the source part to dst, and the play gets that larger or smaller
  // rectangle.
  if (src) {
    Rect bounds{};
    (void)IGetBounds(image, &bounds);
    RectMap(&bounds, src, &dst);
    dst = bounds;
  }
  const PSPortRec* rec = CurrentRec();
  if (!rec || !e.data1) return;
  // The new segment starts without a pen: the caller's pen is written into it again.
  PenRef pen;
  DGetPenRef(&pen);
  // Sends what was drawn so far, so that the metafile lies above it and later statements lie above
  // the metafile. The call drops the pen record, which is why the pen is saved before and set
  // again after.
  PSClose(SpoolOf(rec), 1);
  DSetPenRef(&pen);
  HDC dc = static_cast<HDC>(PDriverDC());
  if (!dc || PNotedError() != kNoErr) return;
  const uInt8* record = RecordOf(rec);
  // Printer pixels for one page unit, with 1 when there is no record.
  float32 d = 1;
  if (record) std::memcpy(&d, record + 4 * kPSRecordScaleWord, 4);
  // The PostScript origin lies where the page matrix puts it (the border in, and on a portrait
  // page the printable height up from the paper's bottom); the printer's pixels start at its
  // unprintable border: the difference puts both drawings in one place.
  double offX = 0, offY = 0;
  bool turned = false;
  if (IsNT()) {
    float32 top = 0.5f, left = 0.5f;
    BorderOf(record, &top, &left);
    const Rect page = PageOf(record);
    turned = page.bottom <= page.right;
    // Example with 4 pixels to the unit and a left border of 0.5 inch: the PostScript origin lies
    // 36 units or 144 pixels from the paper's edge. If the printer's own pixels begin 50 in, the
    // offset is 94.
    offX = double(left) * 72 * double(d) - GetDeviceCaps(dc, PHYSICALOFFSETX);
    offY = page.bottom > page.right ? GetDeviceCaps(dc, PHYSICALHEIGHT) - (double(top) * 72 + page.bottom) * double(d) -
                                          GetDeviceCaps(dc, PHYSICALOFFSETY)
                                    : double(top) * 72 * double(d) - GetDeviceCaps(dc, PHYSICALOFFSETY);
  }
  const Section& s = gPS.section;
  auto toPage = [&s](int32 edge, bool horizontal) {
    // The printer context knows nothing of the scale that the spool applies to a section, so it is
    // applied here by hand: with scale 0.5 and offset 50, edge 100 stays at 100.
    if (!s.open) return double(edge);
    return std::trunc(double(edge) * double(s.scale) + double(horizontal ? s.x : s.y));
  };
  auto toPixels = [&](int32 edge, bool horizontal) {
    return int(std::trunc(toPage(edge, horizontal) * double(d) + (horizontal ? offX : offY)));
  };
  // On a landscape page the page matrix turns the PostScript drawing the other way round from the
  // driver's own landscape pixels: the metafile is turned by half a turn in the printable area so
  // that it lies where the PostScript around it puts its rectangle.
  const int horz = GetDeviceCaps(dc, HORZRES), vert = GetDeviceCaps(dc, VERTRES);
  auto device = [&](int32 edge, bool horizontal) {
    const int p = toPixels(edge, horizontal);
    return !turned ? p : horizontal ? horz - p : vert - p;
  };
  const Rect& c = Words().clipRequested;
  const int cl = device(c.left, true), ct = device(c.top, false), cr = device(c.right, true),
            cb = device(c.bottom, false);
  // A half turn exchanges left with right and top with bottom, so the edges are put in order again
  // for the region.
  HRGN clip = CreateRectRgn(std::min(cl, cr), std::min(ct, cb), std::max(cl, cr), std::max(ct, cb));
  HRGN saved = CreateRectRgn(0, 0, 0, 0);
  // GetClipRgn returns 1 only when the context had a clip region, which decides below whether the
  // old region or no region is selected again. Selecting copies a region, so both can be deleted
  // afterwards.
  const int had = saved ? GetClipRgn(dc, saved) : 0;
  if (clip) SelectClipRgn(dc, clip);
  // Turned, the rectangle runs from right to left and bottom to top: the play mirrors both ways.
  const RECT to = {device(dst.left, true), device(dst.top, false), device(dst.right, true),
                   device(dst.bottom, false)};
  if (!PlayEnhMetaFile(dc, reinterpret_cast<HENHMETAFILE>(uintptr_t(e.data1)), &to))
    DbgPrintf("IDraw: the metafile could not be played");
  SelectClipRgn(dc, had == 1 ? saved : nullptr);
  if (clip) DeleteObject(clip);
  if (saved) DeleteObject(saved);
}

// ---- Slots 24 to 27 ----

int32 PSIDraw(ImageNumber image, Rect* srcIn, Rect* dstIn, RGBColor fore, RGBColor back, RGBColor bwFore,
              RGBColor bwBack) {
  ImageEntry e{};
  if (!IGetEntry(image, &e)) {
    DBFailure("postscpt", __LINE__, "IDraw: a bad image number");
    return 0;
  }
  Rect src{};
  (void)IGetBounds(image, &src);
  // A sub-image always stands for a part of its target, so it counts as a source part even when
  // the caller names none.
  const bool srcGiven = srcIn != nullptr || e.kind == ImgSubImage;
  ImageNumber target = image;
  if (e.kind == ImgSubImage) {
    // The low 16 bits name the image that holds the pixels. From here on e describes that target,
    // while src keeps the bounds of the sub-image, which select the part to draw. One level is
    // followed; a sub-image of a sub-image is refused.
    target = ImageNumber(e.data1 & 0xFFFF);
    if (!IGetEntry(target, &e) || e.kind == ImgSubImage) {
      DBFailure("postscpt", __LINE__, "IDraw: a sub-image of a bad image number");
      return 0;
    }
  }
  // Pictures are handed on with the caller's own arguments, before a clip is written here or a
  // null rectangle is replaced.
  if (e.kind == ImgPict || e.kind == ImgProcPict) return HostIDraw(image, srcIn, dstIn, fore, back, bwFore, bwBack);
  const RGBColor f = DChooseBWColor(fore, kBlack, 1), b = DChooseBWColor(back, kWhite, 0);
  if (srcIn) src = *srcIn;
  const Rect dst = dstIn ? *dstIn : src;
  // An empty source would also be a divisor in the scaling of PSCopyImage, so it ends here.
  if (EmptyArea(src) || EmptyArea(dst)) return 0;
  PSEmitClip();
  static constexpr Rect kIconBounds = {0, 0, kIconSize, kIconSize};
  switch (e.kind) {
    case ImgIcon1:
    case ImgIcon4:
    case ImgIcon8:
    case ImgIconMask: {
      const int32 depth = MemberDepth(e.kind);
      // An icon takes 128 bytes for each bit of depth: 128 at one bit, 512 at four and 1024 at
      // eight.
      const uInt8* bits = MemberBits(target, depth * 128);
      if (!bits) break;
      // The mask is drawn with the colours exchanged: its set bits take the background colour and
      // its clear bits the foreground.
      if (e.kind == ImgIconMask) PSCopyImage(bits, nullptr, &kIconBounds, &src, &dst, b, f, nullptr, 1);
      else PSCopyImage(bits, nullptr, &kIconBounds, &src, &dst, f, b, nullptr, depth);
      break;
    }
    case ImgIconFamily: {
      const ImageNumber one = ImageNumber(e.data1 & 0xFFFF), four = ImageNumber(e.data1 >> 16),
                        eight = ImageNumber(e.data2 & 0xFFFF), maskMember = ImageNumber(e.data2 >> 16);
      // Chooses the member that suits the page: with a depth of 8 or more the eight-bit one, then
      // four, then one; on a shallower page the one-bit member first. A number of 0 marks a member
      // the family does not have.
      ImageNumber m = 0;
      if (PSGetDepth() >= 8 && !PSIsBlackWhite()) m = eight ? eight : four ? four : one;
      else m = one ? one : eight ? eight : four;
      ImageEntry me{};
      if (!m || !IGetEntry(m, &me) || me.kind < ImgIcon1 || me.kind > ImgIcon8) {
        DBFailure("postscpt", __LINE__, "IDraw: an icon family without its member");
        break;
      }
      const int32 depth = MemberDepth(me.kind);
      const uInt8* bits = MemberBits(m, depth * 128);
      const uInt8* mask = maskMember ? MemberBits(maskMember, 128) : nullptr;
      if (bits) PSCopyImage(bits, nullptr, &kIconBounds, &src, &dst, f, b, mask, depth);
      break;
    }
    case ImgBitmap: {
      int32 depth = IGetDepth(target);
      if (depth > 8) depth = 24;
      Rect whole{};
      int32 rowBytes = 0, size = 0;
      // Called twice: without a buffer it settles depth, bounds, row length and size, and with the
      // buffer of that size it fills in pixels and colours. The values from the first call must go
      // into the second unchanged.
      if (IGetBits(target, 0, &depth, &whole, &rowBytes, &size, nullptr, nullptr) != kNoErr) {
        DbgPrintf("IDraw: the bitmap's bits cannot be had");
        break;
      }
      uInt8* bits = reinterpret_cast<uInt8*>(AZNewPtr(size));
      if (!bits) {
        DbgPrintf("IDraw: no memory for the bitmap's bits");
        PNoteError(kErrPrintMemory);
        break;
      }
      RGBColor table[256] = {};
      if (IGetBits(target, 0, &depth, &whole, &rowBytes, &size, bits, table) == kNoErr)
        PSCopyImage(bits, depth == 4 || depth == 8 ? table : nullptr, &whole, &src, &dst, f, b, nullptr, depth);
      AZDisposePtr(reinterpret_cast<Ptr>(bits));
      break;
    }
    case ImgMetafile: PlayMetafile(target, e, srcGiven ? &src : nullptr, dst); break;
    default: break;
  }
  return 0;
}

int32 PSCopyBits(void* record, void* colorTable, void* pixels) {
  if (!record || !pixels) return 0;
  CopyBitsRec rec;
  // Works on a copy, so that what was checked is also what is drawn, and the fields need no
  // alignment in the caller's block.
  std::memcpy(&rec, record, sizeof rec);
  if (IsTransparentColor(rec.fore) && IsTransparentColor(rec.back)) return 0;
  // The check must come before the colour table is read: it limits the number of colours to what
  // the depth can address, and table has 256 entries.
  if (!DCopyBitsRecordValid(&rec)) {
    DbgPrintf("DCopyBits: a bit-copy record that does not hold together");
    return 0;
  }
  const RGBColor f = DChooseBWColor(rec.fore, kBlack, 1), b = DChooseBWColor(rec.back, kWhite, 0);
  RGBColor table[256];
  const RGBColor* t = nullptr;
  if (colorTable && rec.depth <= 8 && rec.colorCount > 0) {
    // The table is filled with palette colours first and the record's own colours are laid over
    // them. A pixel value beyond colorCount then still finds a colour.
    for (int32 i = 0; i < 256; ++i) table[i] = DIndexToPaletteColor(i, rec.depth);
    ColorTableToRGB(static_cast<const RTColorEntry*>(colorTable), rec.colorCount, table);
    t = table;
  }
  // Only the size of the record's source counts, so the source starts at 0, 0 of the pixel rows.
  const Rect src = {0, 0, int16(RectHeight(&rec.src)), int16(RectWidth(&rec.src))};
  PSCopyImage(static_cast<const uInt8*>(pixels), t, nullptr, &src, &rec.dst, f, b, nullptr, rec.depth);
  return 0;
}

// Draws a text in a rectangle. Layout kinds 0 and 8 become one drawText statement; other kinds
// except 3 go through a temporary text record. The background is painted first. The pen is put
// back only for an empty text, so after a drawn text the text's colour is the current pen.
int32 PSTBox(Rect* r, uInt32 mode, uInt8* text, uInt32 count, FontNumber font, RGBColor fore, RGBColor back,
             RGBColor bwFore, RGBColor bwBack) {
  PSEmitClip();
  if (!r) return 0;
  // The state is read before the disabled bits are removed, which keeps them out of the checks and
  // the record below.
  const bool disabled = ((mode >> 8) & 15) == 1;
  mode &= ~kTModeDisabled;
  if ((mode & 0xFF) >= 64) {
    DBFailure("postscpt", __LINE__, "TBox: an unsupported mode");
    return 0;
  }
  // An empty text, or one that is a single zero byte, still paints its background.
  if (!text || count == 0 || (count == 1 && text[0] == 0)) {
    if (!IsTransparentColor(back)) {
      PenRef saved;
      DGetPenRef(&saved);
      PaintWith(*r, back, bwBack);
      DSetPenRef(&saved);
    }
    return 0;
  }
  const uInt32 kind = mode & kTModeKind;
  if (kind != 0 && kind != 8) {
    if (kind == 3) {
      DBFailure("postscpt", __LINE__, "TBox: layout kind 3");
      return 0;
    }
    if (TextRecord t = TNew(r, mode, text, count, font, fore, back)) {
      (void)TDraw(t);
      TDispose(t);
    }
    return 0;
  }
  const uInt32 just = mode & kTModeAlign;
  // Text of kind 8 is fitted one unit wider than it measures, unless it is aligned to the right.
  const int32 extra = kind == 8 && just != kTModeRight ? 1 : 0;
  if (!IsTransparentColor(back)) PaintWith(*r, back, bwBack);
  RGBColor color = fore, bw = bwFore;
  if (disabled) {
    // Disabled text is light grey. On a one-bit page it would not show as such, and on a
    // background of the same grey it would vanish, so in these cases, and on a transparent
    // background, it is black.
    if (PSIsBlackWhite() || IsTransparentColor(back) || (back & 0xFFFFFF) == 0xCCCCCC) color = bw = kBlack;
    else color = 0xCCCCCC;
  }
  (void)DSelectNormPen(color, bw);
  font = TValidFont(font);
  const FontEntry* e = TFontEntry(font);
  if (!e || Transparent()) return 0;
  PSAssignFont(font);
  int32 n = count > 0x7FFFFFFF ? 0x7FFFFFFF : int32(count);
  uInt8* owned = nullptr;
  const uInt8* shown = DisplayForm(mode, text, &n, font, &owned);
  if (!shown) {
    NoMemoryForText();
    return 0;
  }
  const int32 hsize = e->ascent + e->descent, total = hsize + e->leading;
  const int32 width = ScreenWidth(e, shown, n);
  // Clipping is asked for when the text is higher or wider than the rectangle, or when one of the
  // three low style bits is set.
  const int32 doClip = total > RectHeight(r) || width > RectWidth(r) || (e->style & 7) ? 1 : 0;
  // The operands follow only when the string was begun; a closing bracket without its opening one
  // would stop the page.
  if (WriteStringOperand(shown, n)) {
    Line l;
    l.Format(") %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld drawText\r", (width + extra) * e->size, int32(e->size),
             hsize, total, int32(e->ascent), int32(r->left), int32(r->top), int32(r->right), int32(r->bottom), doClip,
             int32(e->style & 0x1F), int32(just));
    l.Write();
  }
  if (owned) DZDisposePtr(owned);
  return 0;
}

// Draws a text record either as one box or line by line. A record that has no layout, or a single
// unscrolled line in one style without background fill or kept selection, goes through TBox; any
// other is drawn from its line table.
int32 PSTDraw(Handle rec) {
  if (!rec || !*rec) {
    DBFailure("postscpt", __LINE__, "TDraw: no text record");
    return 0;
  }
  const uInt32 mode = RecData(rec)->mode, kind = mode & kTModeKind;
  const bool fill = (RecData(rec)->flags & kTextActive) != 0, keep = (mode & kTModeKeepSel) != 0;
  if (kind != 0 || RecData(rec)->runCount > 1 || keep || fill) TUpdateTextLayout(rec);
  const TextRecordData* d = RecData(rec);
  Handle lt = d->layout;
  bool simple = !lt || !*lt;
  if (!simple) {
    const uInt32 lines = LayoutHdr(lt)->count;
    const bool single = kind == 0 || (lines == 1 && kind != 3);
    // Unscrolled text begins one unit to the right of the frame's left edge and exactly at its
    // top.
    const bool unscrolled = d->bounds.top == d->frame.top && d->bounds.left == d->frame.left + 1;
    simple = single && d->runCount <= 1 && !fill && !keep && unscrolled;
  }
  if (simple) {
    const FontNumber f = d->runCount ? RecRuns(rec)[0].font : d->font;
    if (!TFontEntry(f)) {
      DBFailure("postscpt", __LINE__, "TDraw: a font outside the table");
      return 0;
    }
    TextColors c{};
    TGetDefaultColors(&c);
    Rect frame = d->frame;
    const RGBColor fore = d->runCount ? RecRuns(rec)[0].color : d->foreColor;
    (void)TBox(&frame, (d->mode & ~7u) | 8, const_cast<uInt8*>(RecChars(rec)), uInt32(RecCount(rec)), f, fore,
               d->backColor, c.bwFore, c.bwBack);
    TDrawScrollBars(rec);
    return 0;
  }
  PSEmitClip();
  const Rect frame = d->frame;
  const int32 count = int32(LayoutHdr(lt)->count), n = RecCount(rec);
  int32 top = RecData(rec)->bounds.top;
  // top runs down the lines even while they lie above the frame, since a scrolled record starts
  // above it. The loop ends at the first line that begins below the frame.
  for (int32 i = 0; i < count && top < frame.bottom; ++i) {
    // The layout is fetched again in each pass and the line copied out, so nothing here depends on
    // a pointer taken before the last line was drawn.
    Handle layout = RecData(rec)->layout;
    const TextLine line = LayoutLines(layout)[i];
    if (top + line.height > frame.top) {
      const int32 end = i + 1 < count ? int32(LayoutLines(layout)[i + 1].start) : n;
      DrawRecordLine(rec, line, top, end);
    }
    top += line.height;
  }
  bool paint = false;
  const RGBColor back = BackgroundOf(rec, &paint);
  // Each drawn line paints its own strip of background; what remains below the last one is painted
  // here.
  if (top < frame.bottom && paint) {
    TextColors c{};
    TGetDefaultColors(&c);
    PaintWith(Rect{int16(std::max<int32>(top, frame.top)), frame.left, frame.bottom, frame.right}, back, c.bwBack);
  }
  TDrawScrollBars(rec);
  return 0;
}

}  // namespace

// The drawing calls for a printed page arrive through these slots. They write to the page named by
// portImage: when that is 0 no record is found and PSWriteString drops the text.
DrawProcTable gPSDrawTable{DrawProcs{
                               .getDepth = PSGetDepth,
                               .isBlackWhite = PSIsBlackWhite,
                               .isOnScreen = PSIsOnScreen,
                               .selectNormPen = PSSelectNormPen,
                               .selectPen = PSSelectPen,
                               .setPixel = PSSetPixel,
                               .move = PSMove,
                               .moveTo = PSMoveTo,
                               .line = PSLine,
                               .lineTo = PSLineTo,
                               .mhLine = PSMHLine,
                               .mhLineTo = PSMHLineTo,
                               .polyLine = PSPolyLine,
                               .paintPoly = PSPaintPoly,
                               .frameRect = PSFrameRect,
                               .paintRect = PSPaintRect,
                               .frameRoundRect = RoundRectSlot<0>,
                               .paintRoundRect = RoundRectSlot<1>,
                               .frameOval = OvalSlot<0>,
                               .paintOval = OvalSlot<1>,
                               .frameArc = ArcSlot<0>,
                               .paintArc = ArcSlot<1>,
                               .grayOutRect = PSGrayOutRect,
                               .setClip = PSSetClip,
                               .draw = PSIDraw,
                               .copyBits = PSCopyBits,
                               .textBox = PSTBox,
                               .textDraw = PSTDraw,
                               .invertRect = PSDoNothing6,
                               .scrollRect = PSScrollNothing,
                               .flush = PSFlushNothing,
                               .setPort = PSSetPort,
                               .portBounds = PSPortBounds,
                           },
                           0,
                           {}};

extern "C" {

// Appends to the spool of the current port, whatever page the caller has in mind. Without a port
// or a text it does nothing. Statements may be written in several calls, since no line end is
// added.
void PSWriteString(const char* text) {
  const PSPortRec* rec = CurrentRec();
  if (!rec || !text) return;
  int32 put = 0;
  // A damaged spool shows at the page end, when its size or its bytes cannot be had.
  (void)FWrite(SpoolOf(rec), int32(std::strlen(text)), &put, text);
}

// Writes the requested clip if it differs from the one in the spool. Each procedure that draws
// calls it before its own statement, and never between the pieces of one.
void PSEmitClip() {
  PSPortWords& w = Words();
  if (RectEqual(&w.clipRequested, &w.clipWritten)) return;
  const Rect& q = w.clipRequested;
  const Rect& d = w.clipWritten;
  const Rect none{};
  // An emptied written clip stands for no clip in the spool at all.
  const bool inside = !RectEqual(&d, &none) && q.left >= d.left && q.top >= d.top && q.right <= d.right &&
                      q.bottom <= d.bottom;
  Line l;
  if (!inside) l.Add("initclip ");
  l.Format("%ld %ld %ld %ld rect clip\r", int32(q.left), int32(q.top), int32(q.right), int32(q.bottom));
  l.Write();
  w.clipWritten = q;
}

// Starts a page or a new segment of one: empties the spool, starts the driver's page and writes
// the prolog. The prolog goes through PSWriteString, so the image must already be the current
// port.
void PSFlushFileToPrinter(ImageNumber image) {
  DotDecimal dot;
  const PSPortRec* rec = PortRec(image);
  if (!rec) {
    DBFailure("postscpt", __LINE__, "PSFlushFileToPrinter: not a PostScript page");
    return;
  }
  const File spool = SpoolOf(rec);
  int32 size = 0;
  bool ok = FGetEOF(spool, &size) == kNoErr;
  // The position is set back along with the length, so that the prolog begins at the start of the
  // file.
  if (ok && size > 0) ok = FSetFilePos(spool, 0, kFromStart) == kNoErr && FSetEOF(spool, 0) == kNoErr;
  if (!ok) {
    DbgPrintf("PSFlushFileToPrinter: FGetEOF error");
    PNoteError(kErrPrintGeneric);
    return;
  }
  // A new prolog means that no font is assigned yet, so the cache is cleared and the next
  // PSAssignFont writes one.
  gPS.fontName[0] = gPS.fontOutline[0] = 0;
  if (PDriverStartPage() < 1 && PDriverLastError() != 0) PNoteError(kErrPrintDriver);
  WriteProlog(rec);
}

// Finishes the page with its last segment and lets the driver eject it. A section left open is
// closed even when the page is not sent, so that its clip is restored and the next page can open
// one.
void PSEndPage(ImageNumber image) {
  const PSPortRec* rec = PortRec(image);
  if (!rec) {
    DBFailure("postscpt", __LINE__, "PSEndPage: not a PostScript page");
    return;
  }
  // A page a failure stopped is not sent: the driver refused it or its spool is damaged.
  if (PNotedError() != kNoErr) {
    if (gPS.section.open) PSEndSection();
    return;
  }
  PSClose(SpoolOf(rec), 0);
  if (PDriverEndPage() < 1 && PDriverLastError() != 0) PNoteError(kErrPrintDriver);
}

// Closes the statements of a segment and sends the spool to the driver. With cont set, the same
// page goes on: a fresh prolog is written and an open section opened again, and the caller must
// select its pen anew.
void PSClose(File spool, int32 cont) {
  // Remembered because the section must be opened again at the end, after the spool has been sent
  // and emptied.
  const bool sectionOpen = gPS.section.open;
  if (sectionOpen) {
    // A continued page keeps its section: only the spool's graphics state ends with the segment.
    if (cont) PSWriteString("grestore   % reset the section scale\r");
    else PSEndSection();
  }
  if (IsNT()) WriteLine("matrixequal{showpage}if");
  // restore takes the object that the prolog's save left on the stack, and end then closes mydict.
  // The order mirrors the prolog, which opened the dictionary before the save.
  WriteLine("restore");
  WriteLine("end");
  int32 size = 0;
  if (FGetEOF(spool, &size) != kNoErr || FSetFilePos(spool, 0, kFromStart) != kNoErr) {
    DbgPrintf("PSFlushFileToPrinter: FGetEOF &/or FMSeek error");
    PNoteError(kErrPrintGeneric);
    return;
  }
  if (size == 0) return;
  DotDecimal dot;
  // The two extra bytes hold the length word that the pass-through call expects in front of the
  // data.
  UPtr buf = AZNewPtr(kPSChunkBytes + 2);
  if (!buf) {
    DbgPrintf("PSClose: no memory for the transfer");
    PNoteError(kErrPrintMemory);
    return;
  }
  for (int32 left = size; left > 0;) {
    const int32 n = left < kPSChunkBytes ? left : kPSChunkBytes;
    int32 got = 0;
    // A short read is treated like an error, because sending the chunk anyway would pass on bytes
    // that were not read.
    if (MgErr e = FRead(spool, n, &got, buf + 2); e != kNoErr || got != n) {
      DbgPrintf("PSClose: FMRead err=%ld", long(e != kNoErr ? e : kErrEOF));
      PNoteError(kErrPrintGeneric);
      break;
    }
    // The length goes in with its low byte first: 4000, or 0x0FA0, becomes A0 0F. It has 16 bits,
    // so a chunk must stay below 65536 bytes.
    buf[0] = uInt8(n & 0xFF);
    buf[1] = uInt8(n >> 8);
    if (const int32 r = PDriverPassThrough(buf, n + 2); r < 1) {
      DbgPrintf("PSClose: Escape return pc err=%d", int(r));
      PNoteError(kErrPrintDriver);
      break;
    }
    left -= n;
  }
  AZDisposePtr(buf);
  if (!cont) return;
  PSFlushFileToPrinter(ImageNumber(gPSDrawTable.portImage));
  if (sectionOpen) {
    // A copy, since OpenSection writes into gPS.section while it reads its arguments.
    const Section s = gPS.section;
    OpenSection(s.x, s.y, s.scale);
  }
  // The new segment has no clip and no pen yet: the next statement writes both again.
  Words().clipWritten = Rect{};
  ForgetWrittenPen();
}

void PSBeginSection(float32 scale, int32 top, int32 left) {
  // The comparison is written so that a value that is not a number fails it too. Sections do not
  // nest: a second one is refused until the first has ended.
  if (!(scale > 0) || !std::isfinite(scale) || gPS.section.open) {
    DbgPrintf("PSBeginSection: scale %ld/1000 refused", long(std::isfinite(scale) ? scale * 1000 : -1));
    return;
  }
  // The offsets keep the point (left, top) where it is. With scale 0.5, left 100 and top 200 they
  // are 50 and 100, and 100 * 0.5 + 50 is 100 again.
  const float32 x = (1 - scale) * float32(left), y = (1 - scale) * float32(top);
  OpenSection(x, y, scale);
  Rect b{};
  (void)PSPortBounds(&b);
  // The page bounds in section coordinates. Inside the section they are the area that can be
  // reached, larger than the page when the scale is below 1.
  const Rect mapped = {SectionEdge(b.top, y, scale), SectionEdge(b.left, x, scale), SectionEdge(b.bottom, y, scale),
                       SectionEdge(b.right, x, scale)};
  WSetClip(&mapped, &gPS.section.saved);
}

void PSEndSection() {
  if (!gPS.section.open) return;
  // The grestore undoes scale, clip and pen together, so all the records of them must be renewed
  // below.
  PSWriteString("grestore   % reset the section scale\r");
  gPS.section.open = false;
  Words().clipRequested = Words().clipWritten;
  // An empty written clip makes the next PSEmitClip begin with initclip. The outer clip is
  // restored last, after the section's own state has been cleared.
  Words().clipWritten = Rect{};
  ForgetWrittenPen();
  WRestoreClip(&gPS.section.saved);
}

// Appends to a string that must already be ended by a zero byte and have room for the operands and
// the operator. Without the operator just the numbers are added.
void PSSetColor(RGBColor color, char* text, int32 withOperator) {
  char* at = text + std::strlen(text);
  color &= 0xFFFFFF;
  // Black and white take the short setgray form with a single operand. A caller that leaves the
  // operator out therefore gets one number for these two and three for other colours.
  if (color == kBlack || color == kWhite) {
    std::strcpy(at, color == kBlack ? "0 " : "1 ");
    if (withOperator) std::strcat(at, "setgray ");
    return;
  }
  // The factor is 1/255, so 0xFF8000 gives about 1.0000 0.5020 0.0000.
  const float32 r = float32((color >> 16) & 0xFF) * 0.003921569f, g = float32((color >> 8) & 0xFF) * 0.003921569f,
                b = float32(color & 0xFF) * 0.003921569f;
  DotDecimal dot;
  (void)FormatToCStr(at, "%.4{fS}f %.4{fS}f %.4{fS}f ", &r, &g, &b);
  if (withOperator) std::strcat(at, "setrgbcolor ");
}

PSRect PSInsetRect(const Rect* r, int32 width) {
  // Half the width on each side puts the outer edge of a stroke of that width on the rectangle
  // itself.
  const float32 d = float32(width) * 0.5f;
  return {float32(r->left) + d, float32(r->top) + d, float32(r->right) - d, float32(r->bottom) - d};
}

// Draws n segments through the points 0 to n, so the array holds n + 1 points. An outline leaves
// the pen position at the last point, also when it is transparent; a fill does not move it.
void PSPolygon(const Point* points, int32 n, int32 fill) {
  if (n < 1 || !points) return;
  if (n == 1) {
    (void)PSMoveTo(points[0].h, points[0].v);
    (void)PSLineTo(points[1].h, points[1].v);
    return;
  }
  PSEmitClip();
  if (Transparent()) {
    if (!fill) MovePen(points[n].h, points[n].v);
    return;
  }
  const bool patterned = fill && gPS.patternFill;
  Line l;
  if (patterned) l.Add("gsave ");
  // The first point stands before the array as operands of moveto; the others follow as pairs
  // inside it and become lineto.
  l.Format("%d %d[", int32(points[0].h), int32(points[0].v));
  for (int32 i = 1; i < n; ++i) {
    if (!Redundant(points, i)) l.Format("[%d %d]", int32(points[i].h), int32(points[i].v));
    // A long polygon is written in parts. The array stays open across them, which PostScript
    // allows, and so the capacity of Line is not reached.
    if (l.Size() > 220) l.Write();
  }
  l.Format("[%d %d]]", int32(points[n].h), int32(points[n].v));
  if (!fill) {
    l.Add(" polyLine\r");
    l.Write();
    MovePen(points[n].h, points[n].v);
    return;
  }
  if (!patterned) {
    l.Add(" paintPoly\r");
    l.Write();
    return;
  }
  l.Add(" clipPoly\r");
  l.Write();
  // A patterned fill clips to the polygon and then tiles its bounding box, so the box must take in
  // the last point as well.
  int32 left = points[0].h, right = left, top = points[0].v, bottom = top;
  for (int32 i = 1; i <= n; ++i) {
    left = points[i].h < left ? points[i].h : left;
    right = points[i].h > right ? points[i].h : right;
    top = points[i].v < top ? points[i].v : top;
    bottom = points[i].v > bottom ? points[i].v : bottom;
  }
  // The grestore ends the clip to the polygon and pairs with the gsave written in front of the
  // first point.
  l.Format("%ld %ld %ld %ld %s fillpat grestore\r", left, top, right, bottom, gPS.fillOperands);
  l.Write();
}

void PSRoundRect(const Rect* r, int32 ovalWidth, int32 ovalHeight, int32 fill) {
  PSEmitClip();
  if (Transparent()) return;
  const PSRect e = PSInsetRect(r, fill ? 1 : CurWidth());
  // An oval larger than the rectangle is reduced to it, so that the curves of two corners meet and
  // do not cross.
  if (float32(ovalWidth) > e.right - e.left) ovalWidth = int32(e.right - e.left);
  if (float32(ovalHeight) > e.bottom - e.top) ovalHeight = int32(e.bottom - e.top);
  const float32 rx = float32(ovalWidth) / 2, ry = float32(ovalHeight) / 2;
  // The control points lie 0.2 of the oval's size from the corner. For an oval 20 wide the curve
  // starts 10 from the corner and its control point is 4 from it, which comes close to a quarter
  // of an ellipse.
  const float32 kx = float32(ovalWidth) * 0.2f, ky = float32(ovalHeight) * 0.2f;
  const bool patterned = fill && gPS.patternFill;
  const float32 L = e.left, T = e.top, R = e.right, B = e.bottom;
  // Points in the order of the path: it starts on the left side below the top left corner and goes
  // round by top, right and bottom. Each corner is a curveto with two control points and an end
  // point, followed by a straight side. w holds the last corner, and closepath draws the left
  // side.
  float32 v[26] = {L,      T + ry, L,      T + ky, L + kx, T,      L + rx, T,      R - rx, T,      R - kx, T,      R,
                   T + ky, R,      T + ry, R,      B - ry, R,      B - ky, R - kx, B,      R - rx, B,      L + rx, B};
  float32 w[6] = {L + kx, B, L, B - ky, L, B - ry};
  Line l;
  if (patterned) l.Add("gsave ");
  l.Format("newpath %.2{fS}f %.2{fS}f moveto\r%.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f curveto %.2{fS}f "
           "%.2{fS}f lineto\r",
           &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
  l.Write();
  l.Format("%.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f curveto %.2{fS}f %.2{fS}f lineto\r", &v[10], &v[11],
           &v[12], &v[13], &v[14], &v[15], &v[16], &v[17]);
  l.Write();
  l.Format("%.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f curveto %.2{fS}f %.2{fS}f lineto\r", &v[18], &v[19],
           &v[20], &v[21], &v[22], &v[23], &v[24], &v[25]);
  l.Write();
  l.Format("%.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f curveto\r", &w[0], &w[1], &w[2], &w[3], &w[4], &w[5]);
  l.Write();
  if (!patterned) {
    PSWriteString(fill ? "closepath fill\r" : "closepath stroke\r");
    return;
  }
  l.Format("closepath clip %ld %ld %ld %ld %s fillpat grestore\r", int32(r->left), int32(r->top), int32(r->right),
           int32(r->bottom), gPS.fillOperands);
  l.Write();
}

// A framed oval is a stroked arc from 0 to 360 degrees. A patterned one becomes a clip, under
// which the whole rectangle is tiled.
void PSOval(const Rect* r, int32 fill) {
  PSEmitClip();
  if (Transparent()) return;
  float32 g[4];
  OvalGeometry(r, fill, g);
  Line l;
  const bool patterned = fill && gPS.patternFill;
  if (patterned) {
    PSWriteString("gsave ");
    l.Format("%.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f 0 360 ", &g[0], &g[1], &g[2], &g[3]);
    l.Write();
    PSWriteString("ovalClip\r");
    l.Format("%ld %ld %ld %ld %s fillpat grestore\r", int32(r->left), int32(r->top), int32(r->right), int32(r->bottom),
             gPS.fillOperands);
    l.Write();
    return;
  }
  l.Format("%.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f 0 360 ", &g[0], &g[1], &g[2], &g[3]);
  l.Add(fill ? "ovalFill\r" : "arcStroke\r");
  l.Write();
}

void PSArc(const Rect* r, int32 startAngle, int32 extent, int32 fill) {
  PSEmitClip();
  if (Transparent()) return;
  float32 g[4];
  OvalGeometry(r, fill, g);
  // Angles are given from the top of the oval and PostScript's from the right, hence the 90. Since
  // v runs down the page, growing angles turn clockwise: start 0 with extent 90 becomes -90 to 0,
  // from the top to the right. A negative extent needs the arcn forms, which run the other way.
  const int32 a1 = startAngle - 90, a2 = startAngle - 90 + extent;
  const bool neg = extent < 0;
  Line l;
  auto fillpat = [&]() {
    l.Format("%ld %ld %ld %ld %s fillpat\r", int32(r->left), int32(r->top), int32(r->right), int32(r->bottom),
             gPS.fillOperands);
    l.Write();
    PSWriteString("grestore\r");
  };
  if (!fill) {
    if (!gPS.patternFill) {
      l.Format("%.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f %ld %ld ", &g[0], &g[1], &g[2], &g[3], a1, a2);
      l.Add(neg ? "arcnStroke\r" : "arcStroke\r");
      l.Write();
      return;
    }
    // A stroke cannot carry a pattern, so the stroke's area is made a clip: an outer and an inner
    // arc half the pen's width away on either side. The rectangle is then tiled under it.
    const float32 half = float32(CurWidth()) * 0.5f;
    l.Format("gsave %.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f %ld %ld %.2{fS}f ", &g[0], &g[1], &g[2], &g[3], a1, a2, &half);
    l.Add(neg ? "true arcStrokeClip\r" : "false arcStrokeClip\r");
    l.Write();
    fillpat();
    return;
  }
  if (!gPS.patternFill) {
    // The centre is doubled on the stack: one pair is used up by the arc, the other remains for
    // the lineto that draws the wedge back to the centre.
    l.Format("%.2{fS}f %.2{fS}f 2 copy %.2{fS}f %.2{fS}f %ld %ld ", &g[0], &g[1], &g[2], &g[3], a1, a2);
    l.Add(neg ? "arcnFill\r" : "arcFill\r");
    l.Write();
    return;
  }
  l.Format("gsave %.2{fS}f %.2{fS}f 2 copy %.2{fS}f %.2{fS}f %ld %ld ", &g[0], &g[1], &g[2], &g[3], a1, a2);
  l.Add(neg ? "arcnFillClip\r" : "arcFillClip\r");
  l.Write();
  fillpat();
}

// Writes an AssignFont statement unless the same font was the last one assigned. The size is not
// compared for ordinary fonts, because drawText scales the font itself. The stroke of an outline
// font depends on the size, so there the size is part of the suffix and of the comparison.
void PSAssignFont(FontNumber font) {
  const FontEntry* e = TFontEntry(font);
  if (!e) return;
  char name[64];
  PostScriptName(e, name, sizeof name);
  Line outline;
  if (e->style & kStyleOutline) outline.Format("(-Outline%ld)", int32(e->size));
  else outline.Add("()");
  if (std::strcmp(name, gPS.fontName) == 0 && std::strcmp(outline.Text(), gPS.fontOutline) == 0) return;
  std::snprintf(gPS.fontName, sizeof gPS.fontName, "%s", name);
  std::snprintf(gPS.fontOutline, sizeof gPS.fontOutline, "%s", outline.Text());
  Line l;
  // A plain Helvetica of size 12 gives /Helvetica-ISO () 12 AssignFont. The -ISO ending asks the
  // prolog for the re-encoded font; fonts marked kMeasureNotAnsi go without it and keep their own
  // encoding.
  l.Format("/%s%s %s %ld AssignFont\r", name, (e->measureFlags & kMeasureNotAnsi) ? "" : "-ISO", outline.Text(),
           int32(e->size));
  l.Write();
}

// Returns a new string that the caller frees with AZDisposePtr, and sets the length to that of the
// escaped text. A null text or a length of 0 gives an empty string; null means that memory was
// short or the result too long.
char* PSEscapeText(const uInt8* text, int32* length) {
  const int32 n = text && *length > 0 ? *length : 0;
  int64_t size = 0;
  for (int32 i = 0; i < n; ++i) {
    const uInt8 c = text[i];
    // Must count exactly what the loop below writes: 2 for a bracket or backslash, 4 for a byte
    // from 128 up and 1 for the rest.
    size += c == '(' || c == ')' || c == '\\' ? 2 : c >= 128 ? 4 : 1;
  }
  if (size > 0x7FFFFFF0) return nullptr;
  char* out = reinterpret_cast<char*>(AZNewPtr(int32(size) + 1));
  if (!out) return nullptr;
  int32 k = 0;
  for (int32 i = 0; i < n; ++i) {
    const uInt8 c = text[i];
    if (c == '(' || c == ')' || c == '\\') {
      out[k++] = '\\';
      out[k++] = char(c);
    } else if (c >= 128) {
      // Bytes above 127 go out as octal, which keeps the spool in plain characters: 0xE9, or 233,
      // becomes \351.
      out[k++] = '\\';
      out[k++] = char('0' + (c >> 6));
      out[k++] = char('0' + ((c >> 3) & 7));
      out[k++] = char('0' + (c & 7));
    } else {
      // A tab is written as a blank, which is also how ScreenWidth measures it.
      out[k++] = c == '\t' ? ' ' : char(c);
    }
  }
  out[k] = 0;
  *length = k;
  return out;
}

// Prints the src part of run-time pixel rows into dst. One-bit pixels become image masks in the
// two colours, deeper ones hex samples in colour or grey. bounds gives the layout of the rows and
// defaults to the size of src. The whole is enclosed in gsave and grestore, so the pen recorded in
// gPS stays true and needs no reset.
void PSCopyImage(const uInt8* bits, const RGBColor* table, const Rect* bounds, const Rect* src, const Rect* dst,
                 RGBColor fore, RGBColor back, const uInt8* mask, int32 depth) {
  if (!bits || !src || !dst || EmptyArea(*src) || EmptyArea(*dst)) return;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
    DbgPrintf("PSCopyImage: depth %ld is not printed", long(depth));
    return;
  }
  const Rect layout = bounds ? *bounds : Rect{0, 0, int16(RectHeight(src)), int16(RectWidth(src))};
  const int32 x0 = src->left - layout.left, y0 = src->top - layout.top;
  const int32 w = RectWidth(src), h = RectHeight(src);
  // Checked before a pixel is read, since the row addresses below are computed from these values
  // without a further test.
  if (x0 < 0 || y0 < 0 || x0 + w > RectWidth(&layout) || y0 + h > RectHeight(&layout)) {
    DbgPrintf("PSCopyImage: the source lies outside the bits");
    return;
  }
  // Decides between three samples to a pixel with colorimage and one grey sample with image;
  // sampleRow, the operator and the sample loop must all follow the same choice.
  const bool color = PDriverLevel2() != 0;
  const int32 rowBytes = RTRowBytes(RectWidth(&layout), depth), maskRowBytes = RTRowBytes(RectWidth(&layout), 1);
  // Length of pictstr, which readhexstring fills once for each row. For 100 pixels it is 13 bytes
  // at one bit, 300 in colour and 100 in grey.
  const int32 sampleRow = depth == 1 ? (w + 7) / 8 : color ? 3 * w : w;
  if (sampleRow > kMaxSampleRow) {
    // A longer row is no PostScript string: the page stays runnable without the image.
    DbgPrintf("PSCopyImage: a row of %ld bytes is too long to print", long(sampleRow));
    return;
  }
  const int32 dw = RectWidth(dst), dh = RectHeight(dst);
  Line l;
  l.Format("gsave\r/pictstr %ld string def\r%ld %ld translate ", sampleRow, int32(dst->left), int32(dst->top));
  l.Write();
  if (depth == 1) {
    l.Format("%ld %ld scale\r", dw, dh);
    l.Write();
    // The background goes first, as a full unit square or, with a mask, through the mask's set
    // bits. The foreground bits are then painted over it, and a transparent colour leaves its part
    // out.
    if (!IsTransparentColor(back)) {
      l.Color(back, true);
      if (!mask) {
        l.Add("0 0 1 1 rect fill\r");
        l.Write();
      } else {
        l.Write();
        WriteImagemask(w, h, mask, maskRowBytes, x0, y0);
      }
    }
    if (!IsTransparentColor(fore)) {
      l.Color(fore, true);
      l.Write();
      WriteImagemask(w, h, bits, rowBytes, x0, y0);
    }
  } else {
    if (mask) {
      Rect box{};
      // A mask whose rows would carry padding bits is not used and the image prints unclipped; the
      // width of the layout must be a multiple of 16.
      if (RectWidth(&layout) % 16 != 0) {
        DbgPrintf("PSCopyImage: a mask with padded rows is not supported");
      } else if (!(PixelOf(mask + size_t(y0) * maskRowBytes, x0, 1) &&
                   PixelOf(mask + size_t(y0 + h - 1) * maskRowBytes, x0 + w - 1, 1)) &&
                 MaskBox(mask, maskRowBytes, x0, y0, w, h, &box)) {
        // Clips to the box around the mask's set pixels, not to their exact shape, and scales it
        // to the destination: with 32 source and 64 destination pixels, 4..20 becomes 8..40. When
        // the first and the last pixel of the part are both set, the box is the whole part and no
        // clip is written.
        l.Format("%ld %ld %ld %ld rect clip ", box.left * dw / w, box.top * dh / h, box.right * dw / w,
                 box.bottom * dh / h);
      }
    }
    l.Format("%ld %ld scale\r%ld %ld 8 [%ld 0 0 %ld 0 0] {currentfile pictstr readhexstring pop} %s\r", dw, dh, w, h, w,
             h, color ? "false 3 colorimage" : "image");
    l.Write();
    RGBColor standard[256];
    // Without a table the palette supplies a colour for each value the depth can hold, so the
    // lookup below always finds an entry.
    if (depth <= 8 && !table) {
      for (int32 i = 0; i < (1 << depth); ++i) standard[i] = DIndexToPaletteColor(i, depth);
      table = standard;
    }
    // Lives in this block so that its destructor writes the remaining digits before the grestore
    // at the end.
    HexOut out;
    for (int32 y = 0; y < h; ++y) {
      const uInt8* row = bits + size_t(y0 + y) * size_t(rowBytes);
      for (int32 x = 0; x < w; ++x) {
        const uInt32 p = PixelOf(row, x0 + x, depth);
        const RGBColor c = depth == 24 ? p : table[p];
        const uInt32 r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        if (color) {
          out.Byte(uInt8(r));
          out.Byte(uInt8(g));
          out.Byte(uInt8(b));
        } else {
          // Shifts weigh red with 3/8, green with 1/2 and blue with 1/8. The largest sum is 31 +
          // 127 + 31 + 63 = 252, so it cannot overflow a byte.
          out.Byte(uInt8((r >> 3) + (g >> 1) + (b >> 3) + (r >> 2)));
        }
        if (out.LineChars() >= kSamplePiece) out.EndLine();
      }
      // A new row starts on a new line; a row that ended exactly at the limit has closed its line
      // already and gets no empty one.
      if (out.LineChars() > 0) out.EndLine();
    }
  }
  PSWriteString("grestore\r");
}

}  // extern "C"
