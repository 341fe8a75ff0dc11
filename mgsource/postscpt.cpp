#include "postscpt.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "dbgtools.h"
#include "drawmgr.h"
#include "drawport.h"
#include "memory.h"
#include "support.h"
#include "window.h"

namespace {

constexpr uInt8 kSolid[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The pen the spool holds: what a pen selection compares with, so that a pen changed while it
// was current writes only what differs.
struct WrittenPen {
  bool valid;
  uInt32 fore, style;
  uInt16 width;
};

struct Section {
  bool open;
  float32 x, y, scale;
  WSavedClip saved;
};

struct PSState {
  WrittenPen written;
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
  DotDecimal() : saved_(NumDecimalPoint()) { NumSetDecimalPoint('.'); }
  ~DotDecimal() { NumSetDecimalPoint(saved_); }
  DotDecimal(const DotDecimal&) = delete;
  DotDecimal& operator=(const DotDecimal&) = delete;

 private:
  uInt8 saved_;
};

PSPortWords& Words() { return gPSDrawTable.ps; }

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
Rect PageOf(const uInt8* record) {
  Rect r{};
  if (record) std::memcpy(&r, record + 4 * kPSRecordPageWord, sizeof r);
  return r;
}

// A statement in the making: text appended piece by piece, written when asked.
class Line {
 public:
  Line() { b_[0] = 0; }
  void Add(const char* s) {
    size_t k = std::strlen(s);
    if (k > kCap - n_) k = kCap - n_;
    std::memcpy(b_ + n_, s, k);
    n_ += k;
    b_[n_] = 0;
  }
  // The support manager's conversions: %ld, %d, %s and %.N{fS}f with a float32 address.
  void Format(const char* fmt, ...) {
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
    char t[64] = "";
    PSSetColor(c, t, withOperator ? 1 : 0);
    Add(t);
  }
  size_t Size() const { return n_; }
  const char* Text() const { return b_; }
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

void WriteLine(const char* text) {
  PSWriteString(text);
  PSWriteString("\r");
}

void WriteAnsiEncoding() {
  Line l;
  l.Add("/ANSIEncoding [");
  for (int32 i = 0; i < 256; ++i) {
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
  WriteLine("/mat_df [0 0 0 0 0 0] defaultmatrix def");
  WriteLine("/mat_cur [0 0 0 0 0 0] currentmatrix def");
  WriteLine("/matrixequal true def");
  WriteLine("0 1 5 {/ctr exch def mat_df ctr get mat_cur ctr get ne{/matrixequal false def exit}if}for");
  float32 top = 0.5f, left = 0.5f;
  uInt32 margins = 0;
  if (record) std::memcpy(&margins, record + 4 * kPSRecordMarginsWord, 4);
  if (margins) {
    const uInt8* m = reinterpret_cast<const uInt8*>(uintptr_t(margins));
    std::memcpy(&top, m + 4 * kPSMarginsBorderWord, 4);
    std::memcpy(&left, m + 4 * (kPSMarginsBorderWord + 1), 4);
  }
  const Rect page = PageOf(record);
  const double height = page.bottom, width = page.right;
  if (height > width)
    l.Format("mat_df setmatrix [1 0 0 -1 %ld %ld] concat\r", int32(double(left) * 72), int32(double(top) * 72 + height));
  else
    l.Format("mat_df setmatrix [0 -1 -1 0 %ld %ld] concat\r", int32(double(top) * 72 + height),
             int32(double(left) * 72 + width));
  l.Write();
}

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
  DSetCurrentPen(0);
  gPS.written.valid = false;
}

const char* DashOf(uInt32 style) {
  static const char* const kDash[] = {"[] 0 setdash ", "[12 4] 0 setdash ", "[2 2] 0 setdash ", "[8 4 2 4] 0 setdash ",
                                      "[8 2 2 2 2 2] 0 setdash "};
  return style < 5 ? kDash[style] : "";
}

int32 CurWidth() {
  const PenEntry* p = DPenEntry(DCurrentPen());
  return p ? p->width : 1;
}

bool Transparent() { return DPenTransparent() != 0; }

void BuildFillOperands(const PenEntry* p) {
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

PSPortRec* CurrentRec() { return PortRec(ImageNumber(gPSDrawTable.portImage)); }

int32 PSGetDepth() {
  const PSPortRec* rec = CurrentRec();
  return rec ? int32(rec->depth) : 0;
}
int32 PSIsBlackWhite() { return PSGetDepth() == 1 ? 1 : 0; }
int32 PSIsOnScreen() { return 0; }

int32 PSSelectNormPen(RGBColor color, RGBColor bwColor) {
  const RGBColor c = PSIsBlackWhite() ? bwColor : color;
  if (color == kTransparent || c >= kTransparent) {
    DSetPenTransparent(1);
    return 0;
  }
  DSetPenTransparent(0);
  WrittenPen& w = gPS.written;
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
  if (PenEntry* p = DPenEntry(kNormalPen)) p->fore = c;
  DSetCurrentPen(kNormalPen);
  return 0;
}

int32 PSSelectPen(int32 pen, RGBColor fore, RGBColor back) {
  if (pen == kCurrentPen) {
    if (DCurrentPen() == kNormalPen) {
      const PenEntry* n = DPenEntry(kNormalPen);
      const RGBColor c = n ? n->fore : kBlack;
      return PSSelectNormPen(Transparent() ? kTransparent : c, c);
    }
    pen = DCurrentPen();
  }
  PenEntry* p = pen >= 2 && pen < DPenCount() ? DPenEntry(pen) : nullptr;
  if (!p) {
    // Compiled code names pens too: a pen that does not exist is refused, not a failure.
    DbgPrintf("DSelectPen: pen %ld does not exist", long(pen));
    DSetCurrentPen(0);
    return 0;
  }
  DSetPenTransparent(0);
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
  if (DCurrentPen() == pen && !(p->flags & kPenChanged)) return 0;
  p->flags &= uInt8(~kPenChanged);
  gPS.patternFill = !EqualPattern(p->pattern, kSolid);
  if (gPS.patternFill) BuildFillOperands(p);
  WrittenPen& w = gPS.written;
  Line l;
  if (!w.valid || w.fore != p->fore) l.Color(p->fore, true);
  if (!w.valid || w.style != p->style) {
    l.Add(DashOf(p->style));
    l.Add(p->style == 0 ? "1 setlinecap " : "0 setlinecap ");
  }
  if (!w.valid || w.width != p->width) {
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

int32 PSMoveTo(int32 h, int32 v) {
  MovePen(h, v);
  return 0;
}
int32 PSMove(int32 dh, int32 dv) { return PSMoveTo(Words().penH + dh, Words().penV + dv); }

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

int32 PSPolyLine(Point* points, int32 n) {
  PSPolygon(points, n, 0);
  return 0;
}
int32 PSPaintPoly(Point* points, int32 n, int32) {
  PSPolygon(points, n, 1);
  return 0;
}

int32 PSFrameRect(Rect* r) {
  PSEmitClip();
  if (Transparent() || !r) return 0;
  PSRect e = PSInsetRect(r, CurWidth());
  Line l;
  l.Format("%.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f rect stroke\r", &e.left, &e.top, &e.right, &e.bottom);
  l.Write();
  return 0;
}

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

int32 PSSetClip(Rect* r) {
  if (r) Words().clipRequested = *r;
  return 0;
}

int32 PSDoNothing6(Rect*, RGBColor, RGBColor, RGBColor, RGBColor, uInt32) { return 0; }
int32 PSScrollNothing(Rect*, int32, int32, int32, RGBColor, RGBColor) { return 0; }
int32 PSFlushNothing() { return 0; }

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

void OpenSection(float32 x, float32 y, float32 s) {
  Line l;
  l.Format("gsave %.1{fS}f %.1{fS}f translate %.4{fS}f %.4{fS}f scale  %% scale this section\r", &x, &y, &s, &s);
  l.Write();
  gPS.section.open = true;
  gPS.section.x = x;
  gPS.section.y = y;
  gPS.section.scale = s;
}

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
  const Point& a = p[i - 1];
  const Point& b = p[i];
  const Point& c = p[i + 1];
  auto between = [](int32 x, int32 lo, int32 hi) { return lo <= hi ? lo <= x && x <= hi : hi <= x && x <= lo; };
  return (a.v == b.v && b.v == c.v && between(b.h, a.h, c.h)) || (a.h == b.h && b.h == c.h && between(b.v, a.v, c.v));
}

}  // namespace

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
                               .invertRect = PSDoNothing6,
                               .scrollRect = PSScrollNothing,
                               .flush = PSFlushNothing,
                               .setPort = PSSetPort,
                               .portBounds = PSPortBounds,
                           },
                           0,
                           {}};

extern "C" {

void PSWriteString(const char* text) {
  const PSPortRec* rec = CurrentRec();
  if (!rec || !text) return;
  int32 put = 0;
  // A damaged spool shows at the page end, when its size or its bytes cannot be had.
  (void)FWrite(SpoolOf(rec), int32(std::strlen(text)), &put, text);
}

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
  if (ok && size > 0) ok = FSetFilePos(spool, 0, kFromStart) == kNoErr && FSetEOF(spool, 0) == kNoErr;
  if (!ok) {
    DbgPrintf("PSFlushFileToPrinter: FGetEOF error");
    PNoteError(kErrPrintGeneric);
    return;
  }
  gPS.fontName[0] = gPS.fontOutline[0] = 0;
  if (PDriverStartPage() < 1 && PDriverLastError() != 0) PNoteError(kErrPrintDriver);
  WriteProlog(rec);
}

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

void PSClose(File spool, int32 cont) {
  const bool sectionOpen = gPS.section.open;
  if (sectionOpen) {
    // A continued page keeps its section: only the spool's graphics state ends with the segment.
    if (cont) PSWriteString("grestore   % reset the section scale\r");
    else PSEndSection();
  }
  if (IsNT()) WriteLine("matrixequal{showpage}if");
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
  UPtr buf = AZNewPtr(kPSChunkBytes + 2);
  if (!buf) {
    DbgPrintf("PSClose: no memory for the transfer");
    PNoteError(kErrPrintMemory);
    return;
  }
  for (int32 left = size; left > 0;) {
    const int32 n = left < kPSChunkBytes ? left : kPSChunkBytes;
    int32 got = 0;
    if (MgErr e = FRead(spool, n, &got, buf + 2); e != kNoErr || got != n) {
      DbgPrintf("PSClose: FMRead err=%ld", long(e != kNoErr ? e : kErrEOF));
      PNoteError(kErrPrintGeneric);
      break;
    }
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
    const Section s = gPS.section;
    OpenSection(s.x, s.y, s.scale);
  }
  // The new segment has no clip and no pen yet: the next statement writes both again.
  Words().clipWritten = Rect{};
  ForgetWrittenPen();
}

void PSBeginSection(float32 scale, int32 top, int32 left) {
  if (!(scale > 0) || !std::isfinite(scale) || gPS.section.open) {
    DbgPrintf("PSBeginSection: scale %ld/1000 refused", long(std::isfinite(scale) ? scale * 1000 : -1));
    return;
  }
  const float32 x = (1 - scale) * float32(left), y = (1 - scale) * float32(top);
  OpenSection(x, y, scale);
  Rect b{};
  (void)PSPortBounds(&b);
  const Rect mapped = {SectionEdge(b.top, y, scale), SectionEdge(b.left, x, scale), SectionEdge(b.bottom, y, scale),
                       SectionEdge(b.right, x, scale)};
  WSetClip(&mapped, &gPS.section.saved);
}

void PSEndSection() {
  if (!gPS.section.open) return;
  PSWriteString("grestore   % reset the section scale\r");
  gPS.section.open = false;
  Words().clipRequested = Words().clipWritten;
  Words().clipWritten = Rect{};
  ForgetWrittenPen();
  WRestoreClip(&gPS.section.saved);
}

void PSSetColor(RGBColor color, char* text, int32 withOperator) {
  char* at = text + std::strlen(text);
  color &= 0xFFFFFF;
  if (color == kBlack || color == kWhite) {
    std::strcpy(at, color == kBlack ? "0 " : "1 ");
    if (withOperator) std::strcat(at, "setgray ");
    return;
  }
  const float32 r = float32((color >> 16) & 0xFF) * 0.003921569f, g = float32((color >> 8) & 0xFF) * 0.003921569f,
                b = float32(color & 0xFF) * 0.003921569f;
  DotDecimal dot;
  (void)FormatToCStr(at, "%.4{fS}f %.4{fS}f %.4{fS}f ", &r, &g, &b);
  if (withOperator) std::strcat(at, "setrgbcolor ");
}

PSRect PSInsetRect(const Rect* r, int32 width) {
  const float32 d = float32(width) * 0.5f;
  return {float32(r->left) + d, float32(r->top) + d, float32(r->right) - d, float32(r->bottom) - d};
}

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
  l.Format("%d %d[", int32(points[0].h), int32(points[0].v));
  for (int32 i = 1; i < n; ++i) {
    if (!Redundant(points, i)) l.Format("[%d %d]", int32(points[i].h), int32(points[i].v));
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
  int32 left = points[0].h, right = left, top = points[0].v, bottom = top;
  for (int32 i = 1; i <= n; ++i) {
    left = points[i].h < left ? points[i].h : left;
    right = points[i].h > right ? points[i].h : right;
    top = points[i].v < top ? points[i].v : top;
    bottom = points[i].v > bottom ? points[i].v : bottom;
  }
  l.Format("%ld %ld %ld %ld %s fillpat grestore\r", left, top, right, bottom, gPS.fillOperands);
  l.Write();
}

void PSRoundRect(const Rect* r, int32 ovalWidth, int32 ovalHeight, int32 fill) {
  PSEmitClip();
  if (Transparent()) return;
  const PSRect e = PSInsetRect(r, fill ? 1 : CurWidth());
  if (float32(ovalWidth) > e.right - e.left) ovalWidth = int32(e.right - e.left);
  if (float32(ovalHeight) > e.bottom - e.top) ovalHeight = int32(e.bottom - e.top);
  const float32 rx = float32(ovalWidth) / 2, ry = float32(ovalHeight) / 2;
  const float32 kx = float32(ovalWidth) * 0.2f, ky = float32(ovalHeight) * 0.2f;
  const bool patterned = fill && gPS.patternFill;
  const float32 L = e.left, T = e.top, R = e.right, B = e.bottom;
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
    const float32 half = float32(CurWidth()) * 0.5f;
    l.Format("gsave %.2{fS}f %.2{fS}f %.2{fS}f %.2{fS}f %ld %ld %.2{fS}f ", &g[0], &g[1], &g[2], &g[3], a1, a2, &half);
    l.Add(neg ? "true arcStrokeClip\r" : "false arcStrokeClip\r");
    l.Write();
    fillpat();
    return;
  }
  if (!gPS.patternFill) {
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

}  // extern "C"
