// Text manager: character stepping, text records, measuring and the stored text records 'TRec'.
#include "textmgr.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "FONTMGR.h"
#include "ansi.h"
#include "color.h"
#include "drawmgr.h"
#include "drawport.h"
#include "bigend.h"
#include "dbgtools.h"
#include "memory.h"
#include "menu.h"
#include "qxpict.h"
#include "resource.h"
#include "scroll.h"

namespace {
// True when the font's character set is not ANSI: its text may hold double-byte characters.
bool IsDoubleByteFont(FontNumber font) {
  // A number without a font entry answers false, so its text is stepped one byte at a time and the
  // host's lead-byte rule is not asked.
  FontEntry* e = TFontEntry(font);
  return e && (e->measureFlags & kMeasureNotAnsi);
}

// The host's lead-byte rule for the byte that begins a character of a double-byte font.
bool IsLeadByte(uInt8 b) { return IsDBCSLeadByte(b) != 0; }

// Dereferences the handle anew on each call. A resize of the record may move its block, so a
// pointer taken from here (or from Runs) has to be fetched again after DZSetHandleSize, which is
// why the code below keeps writing d = Rec(rec).
TextRecordData* Rec(TextRecord r) { return reinterpret_cast<TextRecordData*>(*r); }
// The runs lie directly behind the fixed header in the record's own block. Adding or removing runs
// therefore resizes the record itself, and pointers to the header go stale together with pointers
// to the runs.
TextRun* Runs(TextRecord r) { return reinterpret_cast<TextRun*>(*r + kTextHeaderSize); }

// Answers 0 for no characters, for a count that does not fit an int and for a failed host call
// alike, so callers cannot tell these apart. The host's extent includes the character spacing set
// in dc, which TMeasureText relies on when it tries out spacings.
int32 PlainExtent(HDC dc, const uInt8* chars, uInt32 count) {
  SIZE sz{};
  if (count == 0) return 0;
  if (count > 0x7FFFFFFF || !GetTextExtentPoint32A(dc, reinterpret_cast<const char*>(chars), int(count), &sz)) return 0;
  return sz.cx;
}

// Flags that only a live record has; never taken from a file.
constexpr uInt32 kLiveOnlyFlags = kTextActive | kTextShown | kTextWordDrag | kTextScaledCopy | kTextBorrowed;
// Taken out of the flags word that TSaveText writes; the live record keeps them.
constexpr uInt32 kSaveClearedFlags = 0x900;
// Taken out by TLoadText in addition to kLiveOnlyFlags, whatever the stored word says.
constexpr uInt32 kLoadClearedFlags = 0x1040;
}  // namespace

// Knows nothing of the text's length: a lead byte in last place answers one past the end, so
// callers clamp the result. With the bytes A, lead, trail the steps go 0, 1, 3. A zero byte counts
// as a single character, and in a single-byte font the text is not read at all.
extern "C" int32 TNextCharIndex(const uInt8* text, int32 index, FontNumber font) {
  if (IsDoubleByteFont(font) && text[index] != 0 && IsLeadByte(text[index])) return index + 2;
  return index + 1;
}

// Single-byte fonts just step back one. Double-byte text is walked from index 0, so the cost grows
// with index. An index in the middle of a character answers that character's start: lead, trail
// with index 1 gives 0. Index 0 stays 0, and a negative one is reported and also answers 0.
extern "C" int32 TPrevCharIndex(const uInt8* text, int32 index, FontNumber font) {
  if (index < 0) {
    MG_FAILURE("negative character index");
    return 0;
  }
  if (index == 0) return 0;
  if (!IsDoubleByteFont(font)) return index - 1;
  // Walk forward from the start: a trail byte cannot be told from a lead byte looking backwards.
  int32 i = 0, prev = 0;
  // prev trails one character behind i. For A, lead, trail and index 3: first prev 0 and i 1, then
  // prev 1 and i 3, so the loop ends and answers 1.
  while (i < index) {
    prev = i;
    i = TNextCharIndex(text, i, font);
  }
  return prev;
}

// ---- Text records ----

int32 gInverseText;

namespace {

// Pen number handed out by TScrollTrackPen; 0 means not made yet, which is what TMgrInit tests
// before it makes one.
int32 gScrollTrackPen;
// The one text whose caret blinks, or null. It is a plain reference without ownership, so TDispose
// has to clear it through ForgetDisposedText before the record goes.
TextRecord gBlinkText;
void CancelCaret();
void ForgetDisposedText(TextRecord rec);

// The line table is a handle of its own: this header followed at once by the array of TextLine
// that Lines answers. Storing lines may move the block, so both are called again after a layout
// instead of keeping their pointers.
TLineTableHdr* Hdr(Handle lt) { return reinterpret_cast<TLineTableHdr*>(*lt); }
TextLine* Lines(Handle lt) { return reinterpret_cast<TextLine*>(*lt + sizeof(TLineTableHdr)); }

// The text handle starts with a 32-bit character count, the bytes follow at offset 4. A record
// without a text handle counts as empty here, whereas Chars dereferences the handle and must not
// be called for such a record unless it has been given a text first.
uInt32 Count(TextRecord r) {
  Handle t = Rec(r)->text;
  return t ? *reinterpret_cast<uInt32*>(*t) : 0;
}
uInt8* Chars(TextRecord r) { return *Rec(r)->text + 4; }

// Clears gTextLastErr before the test, so each public routine that starts with this check wipes
// the error of an earlier call. Code that calls such routines on the way saves gTextLastErr first
// and puts it back, as TextFontChanged and TSetFont do.
bool CheckRec(TextRecord r, int32 line) {
  gTextLastErr = 0;
  if (r) return true;
  DBFailure("textmgr", line, "a null text record");
  return false;
}

int32 Width(const Rect& r) { return r.right - r.left; }
int32 Height(const Rect& r) { return r.bottom - r.top; }

// The scroll-bar sizes of a record: 8 x 8 for small bars, the kept sizes in a scaled copy, else
// the window manager's.
void BarSizes(TextRecord r, int32* w, int32* h) {
  // A scaled copy uses selStart and selEnd for the width and height of its bars instead of a
  // selection; TScaleText stores them there. That test comes first, so a scaled copy with the
  // small-bars mode still gets its scaled sizes and not 8 x 8.
  TextRecordData* d = Rec(r);
  if (d->flags & kTextScaledCopy) {
    *w = d->selStart;
    *h = d->selEnd;
  } else if (d->mode & kTModeSmallBars) {
    *w = *h = 8;
  } else {
    *w = MGetSysColors()->vScrollWidth;
    *h = MGetSysColors()->hScrollHeight;
  }
}

// The frame grown by the scroll bars.
Rect FullFrame(TextRecord r) {
  // The counterpart of SetFrame: the stored frame covers the text area without the bars, and this
  // adds them on the right and at the bottom. Both get their sizes from BarSizes, so a frame taken
  // here can be given back to SetFrame.
  Rect f = Rec(r)->frame;
  int32 w, h;
  BarSizes(r, &w, &h);
  if (Rec(r)->mode & kTModeVScroll) f.right = int16(f.right + w);
  if (Rec(r)->mode & kTModeHScroll) f.bottom = int16(f.bottom + h);
  return f;
}

// The column is the horizontal position that the up and down keys aim for. Whatever moves the
// caret or the text sideways must forget it; the next up or down key then takes it from the caret
// again.
void ForgetColumn(TextRecord r) {
  if (Handle lt = Rec(r)->layout) Hdr(lt)->column = kNoColumn;
}

// Whether the font is usable; a held reference is taken when it is.
FontNumber HeldFont(FontNumber font) {
  // The reference is counted on the number TValidFont answers, not on the one passed in, so
  // callers must store the result and later release that one with TDisposeFont. TNew and
  // TDuplicate read gTextLastErr right afterwards to learn how the font lookup went.
  FontNumber f = TValidFont(font);
  if (FontEntry* e = TFontEntry(f)) ++e->refCount;
  return f;
}

// Sets the frame of a record from the full frame given (scroll bars included).
void SetFrame(TextRecord r, const Rect& given) {
  // Derives the text frame from the outer rectangle, then puts the bounds at the frame's start,
  // which drops any scroll position, and marks the lines for a new layout. The record's mode must
  // be set beforehand, since bars, alignment and layout kind are read from it.
  TextRecordData* d = Rec(r);
  int32 bw, bh;
  BarSizes(r, &bw, &bh);
  Rect f = given;
  // The smallest outer width. With a vertical bar two pixels of text remain beside it, so small
  // bars of 8 need 10. A narrower rectangle is widened to the right and its left edge stays.
  int32 minW = 2;
  if (d->mode & kTModeVScroll) minW = (d->mode & kTModeSmallBars) ? 10 : bw + 2;
  if (d->mode & kTModeHScroll) minW += (d->mode & kTModeSmallBars) ? 8 : bh;
  if (Width(f) < minW) f.right = int16(f.left + minW);
  if (Height(f) < 0) f.bottom = f.top;
  // Read before the new frame is stored; the decision about a new layout at the end compares the
  // old width with the new one.
  int32 oldW = Width(d->frame);
  if (d->mode & kTModeVScroll) f.right = int16(f.right - bw);
  if (d->mode & kTModeHScroll) f.bottom = int16(f.bottom - bh);
  if (Height(f) < 0) f.bottom = f.top;
  d->frame = f;
  LongRect& b = d->bounds;
  // In layout kind 2 lines are not wrapped and may be wider than the frame, so wider bounds are
  // kept. Otherwise the bounds take the frame's width, which becomes the width that lines are
  // broken to.
  if (!((d->mode & kTModeKind) == 2 && b.right - b.left >= Width(f))) b.right = b.left + Width(f);
  // The shift that lines the bounds up with the frame: tops together, and left edges, right edges
  // or centres by alignment. Centred example: frame 0 to 100 and bounds 10 to 50 give (0 - 50 +
  // 100 - 10) / 2 = 20, so the bounds become 30 to 70.
  int32 dv = f.top - b.top, dh;
  if (d->mode & kTModeRight) dh = f.right - b.right;
  else if (d->mode & kTModeCenter) dh = (f.left - b.right + f.right - b.left) / 2;
  else dh = f.left - b.left;
  LongRectOffset(&b, dh, dv);
  // Text starts one pixel inside the frame, so a frame from 0 to 100 breaks its lines to a width
  // of 99. TLayout and BarOf count on the same pixel: an unscrolled text has bounds.left equal to
  // frame.left + 1.
  b.left += 1;
  ForgetColumn(r);
  int32 newW = Width(f);
  // Collapsing to width 0, or going from 0 to 1, keeps the line table as it is. Any other call
  // marks the whole text, even when the width is the same as before.
  if (!((oldW == 0 && newW == 1) || (oldW != 0 && newW == 0))) TMarkChanged(r, -1, 0, 0);
}

// Compares the fonts' attributes, not their numbers, so two different numbers may count as one
// style.
bool SameStyle(FontNumber a, FontNumber b) { return TCompareFonts(a, b, kFontMaskAll) == 0; }

// The font of a text whose characters are all in one font (runs that differ only in colour
// included), or -1; it holds one more reference when it is a font, for TextFontChanged.
FontNumber HoldTextFont(TextRecord r) {
  // The first run's font stands for the text and each other run is compared with it. On an answer
  // of -1 no reference has been taken, so the caller releases only results of 0 and above.
  TextRecordData* d = Rec(r);
  FontNumber f = d->runCount ? reinterpret_cast<TextRun*>(*r + kTextHeaderSize)[0].font : d->font;
  for (uInt32 i = 1; i < d->runCount; ++i)
    if (!SameStyle(reinterpret_cast<TextRun*>(*r + kTextHeaderSize)[i].font, f)) return -1;
  if (FontEntry* e = TFontEntry(f)) ++e->refCount;
  else return -1;
  return f;
}

// Whether the one font of the text differs from before (a result of HoldTextFont, released
// here): fixed-width arithmetic and hex bytes per line hold only for a text in one font, so
// every line breaks anew.
void TextFontChanged(TextRecord r, FontNumber before) {
  // The calls below are bookkeeping for the caller, so the error word the caller will report is
  // put back at the end.
  int32 err = gTextLastErr;
  FontNumber now = HoldTextFont(r);
  // The first half catches a text that went from one font to several or back, the second a change
  // from one font to another. before is still held here, so its entry can be compared even if the
  // record has already given up its own reference.
  if ((now < 0) != (before < 0) || (now >= 0 && !SameStyle(now, before))) TMarkChanged(r, -1, 0, 0);
  if (now >= 0) TDisposeFont(now);
  if (before >= 0) TDisposeFont(before);
  gTextLastErr = err;
}

// The run index holding offset (the last run whose start is at or before it).
int32 RunAt(TextRecord r, uInt32 offset) {
  // Searches from the last run down. With starts 0, 5 and 9, offset 4 gives run 0, offset 5 gives
  // run 1 and offset 20 gives run 2. A record without runs also answers 0, so callers check
  // runCount before they index Runs with the result.
  int32 n = int32(Rec(r)->runCount);
  for (int32 i = n - 1; i > 0; --i)
    if (Runs(r)[i].start <= offset) return i;
  return 0;
}

// Asks what the colour becomes at a depth of one bit and tests that for black. exact starts as 0,
// so a colour for which the call fills in nothing counts as dark.
bool DarkAtOneBit(uInt32 c) {
  RGBColor exact = 0;
  (void)DColorToIndex(c & 0xFFFFFF, 1, &exact);
  return (exact & 0xFFFFFF) == 0;
}

}  // namespace

// May be called again: the pen is made once, so a call after the drawing manager has started
// supplies the pen that an earlier one had to leave out. Answers the pen number, or 0 while there
// is none.
extern "C" int32 TMgrInit() {
  gBlinkText = nullptr;
  TFontMgrInit();
  // The pen table belongs to the drawing manager: the pen is made only once it has started.
  if (!gScrollTrackPen && DPenCount() > 0) {
    // The pattern rows alternate between 0x88 and 0x22, each with two of eight bits set and the
    // two rows offset by two pixels, so a quarter of the pixels take the fore colour in a
    // staggered grid.
    PenState s{};
    s.fore = 0x666666;
    s.back = 0xB3B3B3;
    for (int32 i = 0; i < 8; ++i) s.pattern[i] = (i & 1) ? 0x22 : 0x88;
    gScrollTrackPen = DNewPen(-1, kPenFore | kPenBack | kPenPattern, &s);
  }
  return gScrollTrackPen;
}

// The pen is disposed of only while its number is still below the pen count, that is, while the
// pen table still reaches it. The caret clock stops before the fonts are finished, and setting the
// pen to 0 lets a later TMgrInit make a new one.
extern "C" void TMgrFinish() {
  if (gScrollTrackPen && gScrollTrackPen < DPenCount()) DDisposePen(gScrollTrackPen);
  gScrollTrackPen = 0;
  TDisposeCaretClock();
  TXFinishFonts();
}

// Order matters here: the globals let go of the record first, then its line table, text and fonts
// are released, and the record's block goes last because the run fonts are read from it.
extern "C" void TDispose(TextRecord rec) {
  if (!CheckRec(rec, 282)) return;
  // An active text is reported but still disposed of. Its flags and the blinking reference are
  // cleared before the redraw, so TDraw paints it without its selection and as an inactive text.
  if (Rec(rec)->flags & kTextActive) {
    DBFailure("textmgr", 282, "TDispose of an active text record");
    Rec(rec)->flags &= ~(kTextActive | kTextShown);
    if (gBlinkText == rec) gBlinkText = nullptr;
    (void)TDraw(rec);
  }
  // A text that still blinks or shows the drop mark is forgotten, so that no caret firing
  // reaches it once it is gone.
  ForgetDisposedText(rec);
  TextRecordData* r = Rec(rec);
  if (r->layout) AZDisposeHandle(r->layout);
  // A borrowed text belongs to the record that TDuplicate copied from and is left alone.
  if (r->text && !(r->flags & kTextBorrowed)) AZDisposeHandle(r->text);
  uInt32 n = r->runCount;
  // The run count is limited to what the block can hold, so a count larger than the block does not
  // lead to reading fonts past its end.
  uInt32 room = uInt32(DZGetHandleSize(rec) - kTextHeaderSize) / kTextRunSize;
  if (n > room) n = room;
  for (uInt32 i = 0; i < n; ++i) TDisposeFont(Runs(rec)[i].font);
  // The current font has a reference of its own beside the one of each run, including when both
  // name the same font.
  TDisposeFont(Rec(rec)->font);
  DZDisposeHandle(rec);
}

// Copies the characters into a text handle of the record's own, so chars need not outlive the
// call. Null means too many characters or no memory, and then nothing is left allocated. A font
// problem does not fail the call: the record is made and gTextLastErr tells of it.
extern "C" TextRecord TNew(const Rect* frame, uInt32 mode, const uInt8* chars, uInt32 count, FontNumber font,
                           uInt32 fore, uInt32 back) {
  gTextLastErr = 0;
  // The four bytes of the count come on top, and 0x7FFFFFF0 + 4 still fits a signed 32-bit size.
  if (count > 0x7FFFFFF0u) return nullptr;
  Handle text = AZNewHandle(int32(4 + count));
  if (!text) return nullptr;
  *reinterpret_cast<uInt32*>(*text) = count;
  if (count) std::memcpy(*text + 4, chars, count);
  TextRecord rec = DZNewHandleClear(kTextHeaderSize);
  if (!rec) {
    AZDisposeHandle(text);
    return nullptr;
  }
  TextRecordData* d = Rec(rec);
  // Layout kinds 0 and 3 have no scroll bars; the bar bits are dropped before SetFrame reads the
  // mode, or it would take room for them off the frame. TSetMode applies the same rule.
  if ((mode & kTModeKind) == 0 || (mode & kTModeKind) == 3) mode &= ~kTModeBars;
  d->mode = mode;
  d->flags = (mode & kTModeKeepSel) ? kTextShown : 0;
  d->text = text;
  d->backColor = back;
  d->foreColor = fore;
  // The error of the font lookup is kept aside and put back after SetFrame, so it is what the
  // caller finds in gTextLastErr.
  int32 err = 0;
  FontNumber f = HeldFont(font);
  err = gTextLastErr;
  Rec(rec)->font = f;
  Rect fr = frame ? *frame : Rect{0, 0, 0, 0};
  SetFrame(rec, fr);
  gTextLastErr = err;
  return rec;
}

// Copies the record block byte for byte and then repairs what must not be shared. With shareText
// the copy uses the original's text handle and is marked as borrowing it, so the original has to
// outlive the copy; without it the text is copied too.
extern "C" TextRecord TDuplicate(TextRecord rec, int32 shareText) {
  if (!CheckRec(rec, 330)) return nullptr;
  Handle copy = rec;
  // DZCopyHandle replaces the handle through its argument. If copy still equals rec there is no
  // second record, and going on would change the original.
  if (DZCopyHandle(&copy) != kNoErr || copy == rec) return nullptr;
  Handle text = Rec(rec)->text;
  if (!shareText) {
    if (AZCopyHandle(&text) != kNoErr) {
      DZDisposeHandle(copy);
      return nullptr;
    }
  }
  TextRecordData* d = Rec(copy);
  d->text = text;
  // The copied bytes still name the original's line table. Without clearing this both records
  // would dispose of the same handle; the copy gets its own at its next layout.
  d->layout = nullptr;
  d->flags &= ~(kTextNoCaret | kTextActive | kTextShown | kTextWordDrag | kTextHexHalf | kTextBorrowed);
  if (shareText) d->flags |= kTextBorrowed;
  if (d->mode & kTModeKeepSel) d->flags |= kTextShown;
  int32 err = 0;
  // The byte copy duplicated the font numbers without counting them, so the copy takes one
  // reference per run and one for the current font. Errors are collected over the runs and joined
  // into gTextLastErr at the end, so a later run does not hide an earlier one's.
  for (uInt32 i = 0; i < d->runCount; ++i) {
    Runs(copy)[i].font = HeldFont(Runs(copy)[i].font);
    err |= gTextLastErr;
    gTextLastErr = 0;
  }
  Rec(copy)->font = HeldFont(Rec(copy)->font);
  gTextLastErr |= err;
  return copy;
}

// Makes a copy with its own text, scaled from one rectangle to the other: frame, bounds, bar sizes
// and fonts. The copy has no selection, since those fields hold its bar sizes, and the caller
// disposes of it.
extern "C" TextRecord TScaleText(TextRecord rec, const Rect* from, const Rect* to) {
  if (!CheckRec(rec, 360)) return nullptr;
  int32 bw, bh;
  BarSizes(rec, &bw, &bh);
  TextRecord c = TDuplicate(rec, 0);
  if (!c) {
    DbgPrintf("Failed to TDuplicate text in TScaleText");
    return nullptr;
  }
  TextRecordData* d = Rec(c);
  d->flags |= kTextScaledCopy;
  RectMap(&d->frame, from, to);
  Rect b;
  LongRectToRect(&d->bounds, &b);
  // Bounds may pass 16 bits: map them by hand.
  auto mapH = [&](int32 x) {
    // The product is taken in 64 bits because bounds can exceed 16 bits. From 0..100 to 0..50, x =
    // 30 gives 30 * 50 / 100 = 15. A source without width leaves x as it is, which also avoids a
    // division by zero.
    int32 sw = from->right - from->left;
    return sw ? to->left + int32((int64(x - from->left) * (to->right - to->left)) / sw) : x;
  };
  auto mapV = [&](int32 y) {
    int32 sh = from->bottom - from->top;
    return sh ? to->top + int32((int64(y - from->top) * (to->bottom - to->top)) / sh) : y;
  };
  d->bounds = {mapV(d->bounds.top), mapH(d->bounds.left), mapV(d->bounds.bottom), mapH(d->bounds.right)};
  // The bar sizes are mapped as a rectangle at the origin between two rectangles at the origin, so
  // only the scale acts on them and not the distance between from and to. Halving the size turns a
  // bar of 16 into one of about 8.
  Rect bars{0, 0, int16(bh), int16(bw)};
  Rect fromSize{0, 0, int16(from->bottom - from->top), int16(from->right - from->left)};
  Rect toSize{0, 0, int16(to->bottom - to->top), int16(to->right - to->left)};
  RectMap(&bars, &fromSize, &toSize);
  // From here on BarSizes answers these values for the copy, because kTextScaledCopy is set.
  d->selStart = bars.right;
  d->selEnd = bars.bottom;
  for (uInt32 i = 0; i < Rec(c)->runCount; ++i) {
    // The scaled font is made and stored while the old one is still held, and only then is the old
    // reference given up. The current font is treated the same way below.
    FontNumber old = Runs(c)[i].font;
    FontNumber s = TScaleFont(old, from, to);
    Runs(c)[i].font = s;
    TDisposeFont(old);
  }
  FontNumber old = Rec(c)->font;
  FontNumber s = TScaleFont(old, from, to);
  Rec(c)->font = s;
  TDisposeFont(old);
  TMarkChanged(c, -1, 0, 0);
  return c;
}

// Bounds are known only after a layout, so asking for them brings the lines up to date. Layout
// kind 3 sizes the frame itself to the text, so there the frame alone needs it as well; for other
// kinds the frame is answered without a layout.
extern "C" void TGetBounds(TextRecord rec, Rect* fullFrame, LongRect* bounds) {
  if (!CheckRec(rec, 400)) return;
  if (bounds || (Rec(rec)->mode & kTModeKind) == 3) TUpdateTextLayout(rec);
  if (fullFrame) *fullFrame = FullFrame(rec);
  if (bounds) *bounds = Rec(rec)->bounds;
}

extern "C" void TGetBoundsRect(TextRecord rec, Rect* fullFrame, Rect* bounds) {
  // For a null record TGetBounds returns without filling b, hence the test of rec before b is
  // converted to 16-bit coordinates.
  LongRect b;
  TGetBounds(rec, fullFrame, bounds ? &b : nullptr);
  if (bounds && rec) LongRectToRect(&b, bounds);
}

// The distance comes packed like a Point: v in the low half, h in the high half, both signed, so
// 0xFFFF0003 moves by h = -1 and v = 3. Frame and bounds move together and the lines stay valid,
// but the remembered column is an absolute position and is dropped.
extern "C" void TOffset(TextRecord rec, uInt32 d) {
  if (!CheckRec(rec, 420)) return;
  int16 h = int16(d >> 16), v = int16(d & 0xFFFF);
  TextRecordData* r = Rec(rec);
  r->frame.top = int16(r->frame.top + v);
  r->frame.bottom = int16(r->frame.bottom + v);
  r->frame.left = int16(r->frame.left + h);
  r->frame.right = int16(r->frame.right + h);
  LongRectOffset(&r->bounds, h, v);
  ForgetColumn(rec);
}

// frame is the outer rectangle, scroll bars included, as TGetBounds answers it. Nothing is drawn.
extern "C" void TSetBounds(TextRecord rec, const Rect* frame) {
  if (!CheckRec(rec, 440) || !frame) return;
  SetFrame(rec, *frame);
}

extern "C" uInt32 TGetMode(TextRecord rec) { return CheckRec(rec, 450) ? Rec(rec)->mode : 0; }

extern "C" void TSetMode(TextRecord rec, uInt32 mode, int32 redraw) {
  if (!CheckRec(rec, 460)) return;
  TextRecordData* d = Rec(rec);
  // The outer rectangle is taken while the old mode still holds. When bars come or go the outer
  // edges then stay where they were and the text area gives or gains the room.
  Rect full = FullFrame(rec);
  uInt32 old = d->mode;
  // Turning the keep-selection bit on marks the selection as shown; turning it off clears that
  // mark unless the text is active, because an active text shows its selection anyway.
  if ((mode ^ old) & kTModeKeepSel) {
    if (mode & kTModeKeepSel) d->flags |= kTextShown;
    else if (!(d->flags & kTextActive)) d->flags &= ~kTextShown;
  }
  if ((mode & kTModeKind) == 0 || (mode & kTModeKind) == 3) mode &= ~kTModeBars;
  d->mode = mode;
  // SetFrame gets the rectangle taken under the old mode. It runs only when one of the tested bits
  // changed, and it resets the scroll position; other mode changes keep that and just mark the
  // lines.
  if ((mode ^ old) & 0x30F2) SetFrame(rec, full);
  TMarkChanged(rec, -1, 0, 0);
  if (redraw) (void)TDraw(rec);
}

extern "C" void TGetStyle(TextRecord rec, uInt32* fore, uInt32* back) {
  if (!CheckRec(rec, 480)) return;
  if (fore) *fore = Rec(rec)->foreColor;
  if (back) *back = Rec(rec)->backColor;
}

// A null pointer leaves that colour alone. The fore colour goes through TSetForeColor and so
// follows the selection: with a part of the text selected it colours that part and not the whole
// text.
extern "C" void TSetStyle(TextRecord rec, const uInt32* fore, const uInt32* back, int32 redraw) {
  if (!CheckRec(rec, 490)) return;
  if (back) Rec(rec)->backColor = *back;
  if (fore) TSetForeColor(rec, *fore);
  if (redraw && Rec(rec)->layout) (void)TDraw(rec);
}

// The caller receives a reference of its own and has to release it with TDisposeFont.
extern "C" FontNumber TGetFontRef(TextRecord rec) {
  if (!CheckRec(rec, 500)) return -1;
  FontNumber f = Rec(rec)->font;
  if (FontEntry* e = TFontEntry(f)) ++e->refCount;
  return f;
}

// Answers the record's own handle and not a copy. Whoever changes the characters through it must
// tell the layout with TMarkChanged or TRecalc, or the old lines remain in use.
extern "C" Handle TGetText(TextRecord rec) { return CheckRec(rec, 510) ? Rec(rec)->text : nullptr; }

// Replaces all characters. Unchanged bytes return at once and keep styles, selection and lines.
// Otherwise styled text falls back to the style of its first run, and the selection is cut to the
// new length.
extern "C" MgErr TSetText(TextRecord rec, const uInt8* chars, uInt32 count) {
  if (!CheckRec(rec, 520)) return kErrBadArg;
  if (count == Count(rec) && (count == 0 || std::memcmp(Chars(rec), chars, count) == 0)) return kNoErr;
  if (count > 0x7FFFFFF0u) return kErrMemFull;
  // In one style only the bytes between the common head and tail are laid out again: a text
  // appended to on every display (a log, a table of rows) then costs its new lines only.
  const uInt32 was = Count(rec);
  // Lengths of the common start and end. From "one two" to "one big two" head is 4 and tail 3, so
  // the change is marked as 0 old and 4 new characters at 4. tail stops at least - head, which
  // keeps the two parts from overlapping in the shorter text.
  uInt32 head = 0, tail = 0;
  if (Rec(rec)->runCount == 0) {
    const uInt8* old = Chars(rec);
    const uInt32 least = was < count ? was : count;
    while (head < least && old[head] == chars[head]) ++head;
    while (tail < least - head && old[was - 1 - tail] == chars[count - 1 - tail]) ++tail;
  }
  // The resize comes before anything is written, so a failure leaves the old characters and their
  // count in place.
  if (MgErr e = AZSetHandleSize(Rec(rec)->text, int32(4 + count)); e != kNoErr) return e;
  *reinterpret_cast<uInt32*>(*Rec(rec)->text) = count;
  if (count) std::memmove(Chars(rec), chars, count);
  TextRecordData* d = Rec(rec);
  // Run 0's font reference passes to the record as it is, without counting up or down; the
  // references of the other runs are released. Then the block shrinks back to the bare header.
  const bool styled = d->runCount != 0;
  if (styled) {
    TDisposeFont(d->font);
    d->font = Runs(rec)[0].font;
    d->foreColor = Runs(rec)[0].color;
    for (uInt32 i = 1; i < d->runCount; ++i) TDisposeFont(Runs(rec)[i].font);
    d->runCount = 0;
    (void)DZSetHandleSize(rec, kTextHeaderSize);
  }
  // Fetched again because shrinking the record may have moved it.
  d = Rec(rec);
  if (d->selStart > int32(count)) d->selStart = int32(count);
  if (d->selEnd > int32(count)) d->selEnd = int32(count);
  d->flags &= ~(kTextWordDrag | kTextHexHalf);
  if (styled) TMarkChanged(rec, -1, 0, 0);
  else TMarkChanged(rec, int32(head), int32(was - head - tail), int32(count - head - tail));
  return kNoErr;
}

// A null record and an empty text both count as blank. Besides spaces, tabs and line breaks, form
// feeds and backspaces are ignored.
extern "C" int32 TIsBlank(TextRecord rec) {
  if (!CheckRec(rec, 540)) return 1;
  const uInt8* p = Chars(rec);
  for (uInt32 i = 0, n = Count(rec); i < n; ++i)
    if (!(p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n' || p[i] == '\f' || p[i] == '\b')) return 0;
  return 1;
}

extern "C" void TRecalc(TextRecord rec) {
  if (CheckRec(rec, 550)) TMarkChanged(rec, -1, 0, 0);
}

// Answers nonzero when the selection covers at least one character; equal ends are a caret. The
// values are handed out as stored, without clamping to the text.
extern "C" int32 TGetSelection(TextRecord rec, uInt32* start, uInt32* end) {
  if (!CheckRec(rec, 560)) return 0;
  if (start) *start = uInt32(Rec(rec)->selStart);
  if (end) *end = uInt32(Rec(rec)->selEnd);
  return Rec(rec)->selStart != Rec(rec)->selEnd;
}

// start is clamped into the text first and end then against start, so (5, 2) becomes a caret at 5.
// The current style follows the new selection. Nothing is drawn; callers that show the text redraw
// it themselves.
extern "C" void TSetSelection(TextRecord rec, int32 start, int32 end) {
  if (!CheckRec(rec, 570)) return;
  int32 n = int32(Count(rec));
  start = start < 0 ? 0 : start > n ? n : start;
  end = end < start ? start : end > n ? n : end;
  TextRecordData* d = Rec(rec);
  bool wasEmpty = d->selStart == d->selEnd;
  d->selStart = start;
  d->selEnd = end;
  // The caret restarts with the editing calls; the blinking text has none until then.
  (void)wasEmpty;
  TUpdateCurrentStyle(rec);
}

// Answers the table as it stands, even when it is out of date, and -1 when no layout was made yet.
// Call TUpdateTextLayout first for the current count.
extern "C" int32 TGetLineCount(TextRecord rec) {
  if (!CheckRec(rec, 590)) return -1;
  Handle lt = Rec(rec)->layout;
  return lt ? int32(Hdr(lt)->count) : -1;
}

// Selects a whole line including its line break and redraws. A line number out of range, or the
// empty last line after a final break, answers -1 for both ends, keeps the stored selection and
// hides it.
extern "C" void TSelectLine(TextRecord rec, int32 line, int32* start, int32* end) {
  if (!CheckRec(rec, 600)) return;
  TUpdateTextLayout(rec);
  Handle lt = Rec(rec)->layout;
  int32 s = -1, e = -1;
  int32 n = lt ? int32(Hdr(lt)->count) : 0;
  int32 count = int32(Count(rec));
  if (line >= 0 && line < n) {
    s = int32(Lines(lt)[line].start);
    e = line + 1 < n ? int32(Lines(lt)[line + 1].start) : count;
    // The last line of a longer text that starts and ends at the text's end holds no characters,
    // so it is treated as no line at all.
    if (line == n - 1 && n > 1 && s == count && s == e) s = e = -1;
  }
  if (s >= 0) {
    Rec(rec)->selStart = s;
    Rec(rec)->selEnd = e;
    Rec(rec)->flags |= kTextShown;
    TUpdateCurrentStyle(rec);
  } else {
    Rec(rec)->flags &= ~kTextShown;
  }
  if (start) *start = s;
  if (end) *end = e;
  (void)TDraw(rec);
}

// The colours used on a black-and-white port; gInverseText swaps the two standard colours.
extern "C" void TGetDefaultColors(TextColors* c) {
  if (!c) return;
  c->bwFore = gInverseText ? DStdBackColor() : DStdForeColor();
  c->bwBack = gInverseText ? DStdForeColor() : DStdBackColor();
}

// Records which characters changed so that TBreakLines can redo only the lines around them. Call
// it after the text has changed: from and newLength are in the new text, oldLength is what was
// replaced. A negative from marks the whole text. Without a line table there is nothing to mark,
// since the first layout covers everything.
extern "C" void TMarkChanged(TextRecord rec, int32 from, int32 oldLength, int32 newLength) {
  if (!rec) return;
  Handle lt = Rec(rec)->layout;
  if (!lt) return;
  TLineTableHdr* h = Hdr(lt);
  if (from < 0) {
    h->flags |= kLayoutStale;
    h->changeStart = 0;
    h->changeEnd = kWholeText;
    h->growth = 0;
    return;
  }
  if (oldLength == 0 && newLength == 0) return;
  int32 delta = newLength - oldLength;
  // The first change since the last layout is stored as it comes: 3 characters inserted at 10 give
  // start 10, end 13 and growth 3. changeStart is -1 after a finished layout.
  if (!(h->flags & kLayoutStale) || h->changeStart < 0) {
    h->flags |= kLayoutStale;
    h->changeStart = from;
    h->changeEnd = from + newLength;
    h->growth = delta;
    return;
  }
  // Once the whole text is marked, no single change can widen the range further.
  if (h->changeStart == 0 && h->changeEnd == kWholeText) return;
  // The marked range covers every change so far, in the coordinates of the newest text: a
  // change after it widens it up to its end.
  int32 s = h->changeStart, e = h->changeEnd;
  // Moves the old end by the change and takes the farther of it and the new characters' end. With
  // 10..13 marked at growth 3, deleting 2 characters at 4 gives end 13 - 2 = 11, start 4 and
  // growth 1. In the old text that is 4 to 11 - 1 = 10, as it should be.
  if (from < e) e = e + delta > from + newLength ? e + delta : from + newLength;
  else e = from + newLength;
  if (from < s) s = from;
  if (e < s) e = s;
  h->changeStart = s;
  h->changeEnd = e;
  h->growth += delta;
}

// ---- Style runs ----

extern "C" void TSplitRuns(TextRecord rec, int32 start, int32 end, int32 insertCount, int32* firstOut, int32* lastOut) {
  // Cuts the runs at start and end so that the range has entries of its own, first to last, which
  // the caller restyles. These first values mean failure: last below first keeps a loop over the
  // range from running, and callers also test first for a negative value.
  if (firstOut) *firstOut = -1;
  if (lastOut) *lastOut = -2;
  if (!CheckRec(rec, 700) || insertCount < 0 || end < start) return;
  if (Rec(rec)->runCount == 0) {
    if (DZSetHandleSize(rec, kTextHeaderSize + kTextRunSize) != kNoErr) return;
    TextRecordData* d = Rec(rec);
    // A text without runs gets one run with the current style. It takes its own font reference,
    // because the record's current font keeps the one it has.
    Runs(rec)[0] = {0, HeldFont(d->font), d->foreColor};
    Rec(rec)->runCount = 1;
  }
  int32 n = int32(Rec(rec)->runCount);
  int32 startRun = RunAt(rec, uInt32(start));
  // The run holding the range's last character (the start run for an empty range).
  int32 endRun = end > start ? RunAt(rec, uInt32(end - 1)) : startRun;
  // Two more entries are needed for the run split off at start and the rest that continues from
  // end, plus the spare entries the caller asked for.
  int32 grow = insertCount + 2;
  if (DZSetHandleSize(rec, kTextHeaderSize + (n + grow) * kTextRunSize) != kNoErr) return;
  TextRun* r = Runs(rec);
  // Both runs are copied before the array is shifted, because the new entries take their style
  // from them and their places change.
  TextRun startCopy = r[startRun], endCopy = r[endRun];
  // The runs after the range move first, then those inside it by one place. In the other order the
  // inner runs would overwrite the first run behind them. Moved entries keep their font
  // references; only the newly written ones take new ones.
  std::memmove(&r[endRun + 1 + grow], &r[endRun + 1], size_t(n - endRun - 1) * kTextRunSize);
  std::memmove(&r[startRun + 2], &r[startRun + 1], size_t(endRun - startRun) * kTextRunSize);
  r[startRun + 1] = {uInt32(start), HeldFont(startCopy.font), startCopy.color};
  // The inserted entries and the run at the range's end continue the end run's style.
  for (int32 i = 0; i <= insertCount; ++i) r[endRun + 2 + i] = {uInt32(end), HeldFont(endCopy.font), endCopy.color};
  // Example: one run and the range 3 to 7 without spare entries give runs at 0, 3 and 7, with
  // first and last both 1. A range that touches an edge leaves empty runs, so TCompactRuns has to
  // follow. An empty range answers last = first - 1, that is, nothing to restyle.
  Rec(rec)->runCount = uInt32(n + grow);
  if (firstOut) *firstOut = startRun + 1;
  if (lastOut) *lastOut = endRun + 1 + insertCount - (insertCount == 0 && start == end ? 1 : 0);
}

// Makes the current font and colour follow the selection; typed characters take these. A record
// with a single run is folded back to no runs at all, its font reference passing to the record.
extern "C" void TUpdateCurrentStyle(TextRecord rec) {
  if (!CheckRec(rec, 760)) return;
  TextRecordData* d = Rec(rec);
  if (d->runCount == 1) {
    TDisposeFont(d->font);
    d->font = Runs(rec)[0].font;
    d->foreColor = Runs(rec)[0].color;
    d->runCount = 0;
    (void)DZSetHandleSize(rec, kTextHeaderSize);
    return;
  }
  if (d->runCount == 0) return;
  int32 i = RunAt(rec, uInt32(d->selStart));
  // The test can hold only for an empty selection, since the run found starts at or before
  // selStart. A caret on the border between two runs so takes the style of the character before
  // it, while a selection takes that of its first character.
  if (i > 0 && uInt32(d->selEnd) == Runs(rec)[i].start) --i;
  TextRun run = Runs(rec)[i];
  if (!SameStyle(run.font, d->font)) {
    // The new font is held before the old one is released, so a font that both share does not drop
    // to no references in between.
    FontNumber f = HeldFont(run.font);
    TDisposeFont(Rec(rec)->font);
    Rec(rec)->font = f;
  }
  Rec(rec)->foreColor = run.color;
}

// Tidies the runs after a split, a deletion or a restyling: empty runs go, neighbours of one style
// merge, and a single run equal to the current style becomes no run. Afterwards the runs start at
// 0 and their starts rise strictly, which TLoadText demands of a stored record too.
extern "C" void TCompactRuns(TextRecord rec) {
  if (!CheckRec(rec, 800)) return;
  int32 n = int32(Rec(rec)->runCount);
  if (n == 0) return;
  // Taken before any run goes, so TextFontChanged can tell at the end whether the text became, or
  // ceased to be, a text in one font. The reference is released there.
  FontNumber before = HoldTextFont(rec);
  uInt32 count = Count(rec);
  TextRun* r = Runs(rec);
  int32 out = 0;
  // Kept runs are written to the front of the same array; out never passes i, so no unread run is
  // overwritten. For a text of 7 characters, the runs {0, A}, {3, B}, {7, A} lose the last one
  // because it starts at the text's end.
  for (int32 i = 0; i < n; ++i) {
    TextRun x = r[i];
    // An empty run (the next one starts at or before it) goes, the run after it stays: a run
    // split off at a range's edge keeps its new style. Runs past the text's end go too.
    bool drop = count == 0 || (i + 1 < n && r[i + 1].start <= x.start) || (out > 0 && x.start >= count) ||
                (out > 0 && x.start <= r[out - 1].start);
    if (!drop && out > 0 && SameStyle(r[out - 1].font, x.font) && r[out - 1].color == x.color) drop = true;
    if (drop) {
      TDisposeFont(x.font);
      continue;
    }
    // The first run kept must cover the start of the text, whatever was dropped before it.
    if (out == 0) x.start = 0;
    r[out++] = x;
  }
  TextRecordData* d = Rec(rec);
  d->runCount = uInt32(out);
  if (out == 1 && SameStyle(r[0].font, d->font) && r[0].color == d->foreColor) {
    TDisposeFont(r[0].font);
    d->runCount = 0;
  }
  (void)DZSetHandleSize(rec, kTextHeaderSize + int32(Rec(rec)->runCount) * kTextRunSize);
  TextFontChanged(rec, before);
}

// With a caret only the current colour changes, which typed characters then take; with the whole
// of an unstyled text selected that colour is the text's own. A partial selection is split into
// runs, coloured and tidied. Widths do not depend on colour, so no line is marked.
extern "C" void TSetForeColor(TextRecord rec, uInt32 color) {
  if (!CheckRec(rec, 840)) return;
  TextRecordData* d = Rec(rec);
  int32 n = int32(Count(rec));
  int32 s = d->selStart < 0 ? 0 : d->selStart > n ? n : d->selStart;
  int32 e = d->selEnd < 0 ? 0 : d->selEnd > n ? n : d->selEnd;
  if (e < s) return;
  if (s == e || (d->runCount == 0 && s == 0 && e == n)) {
    d->foreColor = color;
    return;
  }
  int32 first, last;
  TSplitRuns(rec, s, e, 0, &first, &last);
  // The split failed for lack of memory; the colours stay as they were.
  if (first < 0) return;
  for (int32 i = first; i <= last; ++i) Runs(rec)[i].color = color;
  Rec(rec)->foreColor = color;
  TCompactRuns(rec);
}

// Merges the attributes of font chosen by mask into the selected characters and into the current
// font. Lines of the selection are marked, runs are split only for a partial selection or a text
// that already has runs, and a change between one font and several marks the whole text at the
// end.
extern "C" void TSetFont(TextRecord rec, FontNumber font, uInt32 mask, int32 redraw) {
  if (!CheckRec(rec, 880)) return;
  FontNumber src = TValidFont(font);
  int32 err = gTextLastErr;
  TextRecordData* d = Rec(rec);
  auto styleOf = [](FontNumber f) -> int32 {
    FontEntry* e = TFontEntry(f);
    return e ? (e->style & 0x1F) : 0;
  };
  // Tells TMergeFont which style bits the toggling works against: those that both the current font
  // and src have. For runs it is narrowed to the bits held by all runs of the range: src bits 3
  // with runs of 1 and 3 give 3 & 1 & 3 = 1. Setting the style without toggling passes 0.
  int32 styleMask = 0;
  if ((mask & kFontMaskStyleSet) && (mask & kFontMaskToggle)) styleMask = styleOf(d->font) & styleOf(src);
  else if (!(mask & kFontMaskStyleSet) && (mask & kFontMaskStyle)) styleMask = -1;
  // Both fonts are held until the end so that they can still be compared after the record has
  // changed to others.
  FontNumber oldCurrent = HeldFont(d->font);
  FontNumber before = HoldTextFont(rec);
  gTextLastErr = err;
  int32 n = int32(Count(rec));
  int32 s = d->selStart < 0 ? 0 : d->selStart > n ? n : d->selStart;
  int32 e = d->selEnd < 0 ? 0 : d->selEnd > n ? n : d->selEnd;
  if (e > s) {
    // The length stays the same, only widths and heights may differ, hence equal old and new
    // lengths.
    TMarkChanged(rec, s, e - s, e - s);
    // An unstyled text selected as a whole needs no runs: the change of the current font further
    // down restyles all of it.
    if (!(d->runCount == 0 && s == 0 && e == n)) {
      int32 first, last;
      TSplitRuns(rec, s, e, 0, &first, &last);
      if (first >= 0) {
        int32 runMask = styleMask;
        if ((mask & kFontMaskStyleSet) && (mask & kFontMaskToggle)) {
          runMask = styleOf(src);
          for (int32 i = first; i <= last; ++i) runMask &= styleOf(Runs(rec)[i].font);
        }
        for (int32 i = first; i <= last; ++i) {
          FontNumber old = Runs(rec)[i].font;
          FontNumber f = TMergeFont(old, src, mask, runMask);
          Runs(rec)[i].font = f;
        }
      }
    }
  }
  // The runs split off first take the old current font; then the current font changes.
  // TMergeFont gives up the reference of the font it changes and answers one of the result.
  Rec(rec)->font = TMergeFont(Rec(rec)->font, src, mask, styleMask);
  // With runs the current font still counts in the height of the caret's line; without them it
  // is the whole text's font (below).
  if (e == s && n > 0 && Rec(rec)->runCount && !SameStyle(oldCurrent, Rec(rec)->font))
    TMarkChanged(rec, s < n ? s : n - 1, 1, 1);
  // Released after the comparison above, which still needs its entry.
  TDisposeFont(oldCurrent);
  ForgetColumn(rec);
  if (Rec(rec)->runCount) TCompactRuns(rec);
  TextFontChanged(rec, before);
  gTextLastErr = err;
  if (redraw && Rec(rec)->layout) (void)TDraw(rec);
}

// ---- Line layout ----

namespace {

// The range of lines the last layout rebuilt, which TLastLayoutRange hands out: after a partial
// layout first may be above 0 and made below the line count.
int32 gLayoutFirst, gLayoutMade;
// Set before a line table is written and cleared once the write is complete. TUpdateTextLayout
// reads it to decide whether the table may count as up to date.
bool gStoreFailed;

// The tops of the lines of the line table last asked about, relative to the text's top, with
// the total height as the last entry. Any write of a line table changes gLayoutStamp, which
// makes the cache rebuild on its next use.
struct LineTopCache {
  Handle lt = nullptr;
  uInt32 stamp = 0;
  std::vector<int32> tops;
};
// One table is cached at a time. Its stamp starts at 0 and gLayoutStamp at 1, so the first
// question rebuilds it.
LineTopCache gTops;
uInt32 gLayoutStamp = 1;

// Rebuilds in one pass over the lines when the table or the stamp differs, otherwise answers at
// once. The result belongs to the cache and changes with the next call for another table, so take
// values from it instead of keeping the reference.
const std::vector<int32>& LineTops(Handle lt) {
  if (gTops.lt != lt || gTops.stamp != gLayoutStamp) {
    const int32 nl = int32(Hdr(lt)->count);
    gTops.tops.resize(size_t(nl) + 1);
    const TextLine* l = Lines(lt);
    int32 t = 0;
    for (int32 i = 0; i < nl; ++i) {
      gTops.tops[size_t(i)] = t;
      t += l[i].height;
    }
    gTops.tops[size_t(nl)] = t;
    gTops.lt = lt;
    gTops.stamp = gLayoutStamp;
  }
  return gTops.tops;
}

int32 TotalHeight(Handle lt) { return LineTops(lt).back(); }

// The first line whose bottom lies below v (relative to the text's top); the line count when none.
int32 LineBelow(Handle lt, int32 v) {
  const std::vector<int32>& t = LineTops(lt);
  return int32(std::upper_bound(t.begin() + 1, t.end(), v) - (t.begin() + 1));
}

bool IsBreak(uInt8 c) { return c == '\r' || c == '\n'; }
bool IsBlank(uInt8 c) { return c == ' ' || c == '\t'; }

// The length of the line break at i (CR LF and LF CR count as one), 0 when none.
int32 BreakLen(const uInt8* t, int32 i, int32 n) {
  // Two equal break characters are two breaks: LF LF answers 1 and leaves an empty line between,
  // while CR LF answers 2.
  if (i >= n || !IsBreak(t[i])) return 0;
  if (i + 1 < n && IsBreak(t[i + 1]) && t[i + 1] != t[i]) return 2;
  return 1;
}

// The font of a text drawn in one font, or -1 when it has several runs.
FontNumber SingleFont(TextRecord r) {
  // Goes by the number of runs and not by their styles, and takes no reference. That makes it
  // cheaper but stricter than HoldTextFont: two runs that differ only in colour answer -1 here.
  TextRecordData* d = Rec(r);
  if (d->runCount == 0) return d->font;
  if (d->runCount == 1) return Runs(r)[0].font;
  return -1;
}

// Also serves a record without runs: with i = 0 there is no next run, and the whole text's length
// is answered.
int32 RunEnd(TextRecord r, int32 i) {
  return i + 1 < int32(Rec(r)->runCount) ? int32(Runs(r)[i + 1].start) : int32(Count(r));
}
FontNumber RunFont(TextRecord r, int32 i) { return Rec(r)->runCount ? Runs(r)[i].font : Rec(r)->font; }
uInt32 RunColor(TextRecord r, int32 i) { return Rec(r)->runCount ? Runs(r)[i].color : Rec(r)->foreColor; }

FontEntry* Entry(FontNumber f) { return TFontEntry(TValidFont(f)); }

// The display form of len characters at t, which lie at offset in the text (0 when shown as
// they are). Hex digits are grouped in pairs of bytes from the text's start, so a piece that
// begins at an odd offset begins with the second byte of a pair and its space.
uInt8* PieceForm(uInt32 mode, const uInt8* t, int32 offset, int32* len, FontNumber font) {
  // The caller disposes of the result, and null means the characters are shown as they are. *len
  // changes only when a buffer is answered.
  if (!(mode & kTModeHex) || offset % 2 == 0 || *len <= 0) return TDisplayString(mode, t, len, font);
  // The first byte is written by hand and the rest formed as if it began a pair. Bytes 12 34 56 at
  // offset 1 give "12 " and then "3456 ", 3 + 5 = 8 characters, so the spaces fall where they
  // would in the text displayed as a whole.
  int32 rest = *len - 1;
  uInt8* tail = TDisplayString(mode, t + 1, &rest, font);
  uInt8* out = DZNewPtr(3 + rest);
  if (out) {
    static const char kHex[] = "0123456789ABCDEF";
    out[0] = uInt8(kHex[t[0] >> 4]);
    out[1] = uInt8(kHex[t[0] & 15]);
    out[2] = ' ';
    if (rest > 0) std::memcpy(out + 3, tail, size_t(rest));
    *len = 3 + rest;
  }
  if (tail) DZDisposePtr(tail);
  return out;
}

// The width of len characters at t (at offset in the text) in the font, in the display form
// of the mode.
int32 PieceWidth(uInt32 mode, const uInt8* t, int32 offset, int32 len, FontNumber font) {
  // Measures what is drawn, so passwords are measured as stars and hex as digits. Errors of the
  // measurement are added to gTextLastErr and do not replace an earlier one.
  if (len <= 0) return 0;
  int32 n = len;
  uInt8* shown = PieceForm(mode, t, offset, &n, font);
  FontMetricsRec m{};
  int32 err = gTextLastErr;
  TFontMetrics(shown ? shown : t, n, font, &m);
  gTextLastErr |= err;
  if (shown) DZDisposePtr(shown);
  return m.width;
}

// A line gets the largest ascent of its fonts and, separately, the largest sum of descent and
// leading. Fonts with 10 + 3 and 8 + 5 give ascent 10 and height 15, so neither font is cut when
// both stand on one baseline.
void LineMetrics(TextRecord r, int32 start, int32 len, TextLine* line) {
  int32 asc = 0, rest = 0;
  auto take = [&](FontNumber f) {
    if (FontEntry* e = Entry(f)) {
      if (e->ascent > asc) asc = e->ascent;
      if (e->descent + e->leading > rest) rest = e->descent + e->leading;
    }
  };
  TextRecordData* d = Rec(r);
  if (d->runCount < 2) {
    take(SingleFont(r));
  } else {
    int32 i = RunAt(r, uInt32(start));
    // The run at the line's start counts even for an empty line, hence the test at the end of the
    // loop.
    do {
      take(Runs(r)[i].font);
      ++i;
    } while (i < int32(Rec(r)->runCount) && int32(Runs(r)[i].start) < start + len);
  }
  d = Rec(r);
  // When the whole selection lies on this line the current font counts too, so the line has room
  // for what is typed next. TSetFont therefore marks the caret's line when the current font
  // changes.
  if (d->selStart >= start && d->selEnd <= start + len) take(d->font);
  line->ascent = int16(asc);
  line->height = int16(asc + rest);
}

// How the lines of a record are broken.
struct Breaker {
  // Worked out once per layout, so that BreakOne need not look up fonts again for each line. fixed
  // and hexFixed replace measuring by arithmetic and hold only for a text in one font.
  TextRecord r;
  bool byWords;
  int32 avail;
  bool fixed = false;
  int32 adv = 0, over = 0;
  bool hexFixed = false;
  int32 bytesPerLine = 0, spaceW = 0;
  int32 baseBytes = 0;  // bytes per line before the allowance for a text one byte longer

  // In a fixed-width font each character adds adv, and over is what a piece of any length has on
  // top. Other texts are measured anew.
  int32 Width(int32 start, int32 len) const {
    if (fixed) return len <= 0 ? 0 : len * adv + over;
    return TTextRangeWidth(r, start, len);
  }
};

Breaker MakeBreaker(TextRecord r, bool byWords) {
  Breaker b{r, byWords, Rec(r)->bounds.right - Rec(r)->bounds.left};
  if (b.avail < 1) b.avail = 1;
  uInt32 mode = Rec(r)->mode;
  // Only the number is wanted, so the reference is given back at once.
  FontNumber f = HoldTextFont(r);
  if (f >= 0) TDisposeFont(f);  // the record still holds it
  FontEntry* e = f >= 0 ? Entry(f) : nullptr;
  if (e && e->fixedWidth && !(mode & kTModePassword) && !(mode & kTModeHex)) {
    FontMetricsRec m{};
    // Two characters are measured to split the width into advance and surplus. If they measure 17
    // and fixedWidth is 9, adv is 8 and over 1: one character gives 9 again, five give 41. An
    // advance of 0 or less leaves fixed off, and the lines are measured.
    TFontMetrics(reinterpret_cast<const uInt8*>("QX"), 2, f, &m);
    b.adv = m.width - e->fixedWidth;
    b.over = m.width - 2 * b.adv;
    if (b.adv > 0) b.fixed = true;
  }
  if (mode & kTModeHex) {
    FontNumber hf = f >= 0 ? f : Rec(r)->font;
    FontEntry* he = Entry(hf);
    FontMetricsRec m{};
    TFontMetrics(reinterpret_cast<const uInt8*>(" "), 1, hf, &m);
    b.spaceW = m.width > 0 ? m.width : 1;
    b.hexFixed = f >= 0 && he && (he->fixedWidth || (he->measureFlags & kMeasureDigitsAsSpace));
    // Two bytes are shown as four digits and a space, 5 columns, so 2 * avail / (5 * spaceW) bytes
    // fit. For 420 pixels and 8 per column that is 840 / 40 = 21, made even to 20. At least one
    // byte is put on a line so that breaking moves on.
    int32 bpl = (2 * b.avail) / (5 * b.spaceW);
    bpl &= ~1;
    if (bpl < 1) bpl = 1;
    b.baseBytes = bpl;
    // A text just one byte longer may keep that byte on its line, because the last byte needs only
    // two columns. With 20 bytes that is (50 + 2) * 8 = 416 pixels, which fits in 420. Hence the
    // text length changes how lines break, which TBreakLines has to consider.
    if (int32(Count(r)) == bpl + 1 && (bpl * 5 / 2 + 2) * b.spaceW <= b.avail) ++bpl;
    b.bytesPerLine = bpl;
  }
  return b;
}

// Columns of a hex line: 4 bytes take 10, 3 bytes take 7, as an odd last byte has two digits and
// no space after it.
int32 HexUnits(int32 bytes) { return bytes % 2 ? (bytes - 1) / 2 * 5 + 2 : bytes / 2 * 5; }

// Breaks one line from pos (pos < count); answers where the next line starts and fills line.
int32 BreakOne(const Breaker& b, int32 pos, TextLine* line) {
  // Three ways: a hex line takes a number of bytes, a password line is one long word, and other
  // text is filled word by word until a word does not fit. The line moves on by at least one
  // character, so the loops in TBreakLines come to an end.
  TextRecord r = b.r;
  const int32 n = int32(Count(r));
  uInt32 mode = Rec(r)->mode;
  line->start = uInt32(pos);
  if (mode & kTModeHex) {
    int32 take = b.bytesPerLine;
    // Without fixed digit widths the line grows by pairs of bytes while it fits, then shrinks
    // again if even the first pair is too wide, down to one byte.
    if (!b.hexFixed) {
      take = 2;
      while (pos + take < n && b.Width(pos, take + 2) <= b.avail) take += 2;
      while (take > 1 && b.Width(pos, take) > b.avail) take -= take > 2 ? 2 : 1;
    }
    if (take > n - pos) take = n - pos;
    if (take < 1) take = 1;
    LineMetrics(r, pos, take, line);
    int32 w = b.hexFixed ? HexUnits(take) * b.spaceW : b.Width(pos, take);
    // The line table stores 16-bit widths, so wider lines are recorded as 32767.
    line->width = line->trimmed = int16(w > 32767 ? 32767 : w);
    return pos + take;
  }
  const uInt8* t = Chars(r);
  // pe is the end of the paragraph, in front of its line break; a line does not reach past it.
  int32 pe = pos;
  while (pe < n && !IsBreak(t[pe])) ++pe;
  bool password = (mode & kTModePassword) != 0;
  // lineEnd is the last break position known to fit, blanks included, and k is where the next word
  // begins. They move together while words fit.
  int32 lineEnd = pos, k = pos;
  bool hard = true;
  while (k < pe) {
    int32 we;
    if (password) {
      we = pe;
    } else {
      we = k;
      // Looks no farther than avail + 1 bytes for the end of a word. A long stretch without blanks
      // is so taken in pieces and not scanned to its end again for each line.
      int32 cap = k + b.avail + 1;
      while (we < pe && we < cap) {
        uInt8 c = t[we];
        if (IsBlank(c) && we > k) break;
        // The step uses the font of the run at that place, since in a mixed text the character
        // length can change from run to run.
        we = TNextCharIndex(t, we, RunFont(r, RunAt(r, uInt32(we))));
        // A word also ends behind a comma, colon, slash or backslash, so long paths and lists can
        // break there and the mark stays on the upper line. It does not end the word when it is
        // its first character.
        if ((c == ',' || c == ':' || c == '/' || c == '\\') && we - 1 > k) break;
      }
      if (we > pe) we = pe;
    }
    // Blanks after the word go with it, but the width test below leaves them out: they may hang
    // over the right edge and do not push a fitting word to the next line.
    int32 be = we;
    if (!password)
      while (be < pe && IsBlank(t[be])) ++be;
    // Measured from the line's start and not added up word by word, so surplus and rounding count
    // once. With 5 units of room and one unit per character, "aaa bbb" takes "aaa " first (3
    // units) and then finds 7 units too wide.
    if (b.Width(pos, we - pos) <= b.avail) {
      lineEnd = be;
      k = be;
      continue;
    }
    hard = false;
    // Breaking by words ends the line in front of the word that did not fit, here after "aaa ". A
    // word that stands first on its line has nothing before it and is split by characters below,
    // as in the mode without words, where the example gives "aaa b".
    if (b.byWords && lineEnd > pos) break;
    // Character by character: the last boundary in the word that still fits, at least one
    // character on the line.
    int32 x = lineEnd, i = k;
    while (i < we) {
      int32 nx = TNextCharIndex(t, i, RunFont(r, RunAt(r, uInt32(i))));
      if (nx > we) nx = we;
      if (b.Width(pos, nx - pos) > b.avail) break;
      x = nx;
      i = nx;
    }
    // Not even one character fits: it is put on the line all the same, otherwise the next line
    // would start at the same place again.
    if (x == pos) x = TNextCharIndex(t, pos, RunFont(r, RunAt(r, uInt32(pos))));
    if (x > pe) x = pe;
    lineEnd = x;
    break;
  }
  // Reaching pe ends the paragraph, so the line break there belongs to this line and is skipped in
  // the answer. After a soft break the next line starts directly at lineEnd.
  if (lineEnd >= pe) hard = true;
  int32 len = (hard ? pe : lineEnd) - pos;
  LineMetrics(r, pos, len, line);
  int32 w = b.Width(pos, len);
  int32 trail = len;
  while (trail > 0 && IsBlank(t[pos + trail - 1])) --trail;
  // Width without trailing blanks, by which right and centred lines are placed. A fixed-width font
  // computes it afresh so that over stays in it; otherwise the width of the blanks is taken off.
  int32 tw = trail == len ? w : b.fixed ? b.Width(pos, trail) : w - TTextRangeWidth(r, pos + trail, len - trail);
  line->width = int16(w > 32767 ? 32767 : w);
  line->trimmed = int16(tw > 32767 ? 32767 : tw);
  if (!hard) return lineEnd;
  return pe + BreakLen(t, pe, n);
}

// The final empty line of a text that is empty or ends with a line break.
void FinalLine(TextRecord r, TextLine* line) {
  // The height comes from the current font when the caret is at the end, and from the last run's
  // font otherwise, so the empty line has the height of what is or will be typed there.
  TextRecordData* d = Rec(r);
  int32 n = int32(Count(r));
  FontNumber f = d->font;
  if (d->runCount && !(d->selStart >= n || n == 0)) f = Runs(r)[d->runCount - 1].font;
  FontEntry* e = Entry(f);
  line->start = uInt32(n);
  line->ascent = int16(e ? e->ascent : 0);
  line->height = int16(e ? e->ascent + e->descent + e->leading : 0);
  line->width = line->trimmed = 0;
}

bool NeedsFinalLine(TextRecord r) {
  int32 n = int32(Count(r));
  if (n == 0) return true;
  // In hex mode line breaks are bytes like others and call for no empty line after them. An empty
  // text gets this line in any mode, so its table has at least one line.
  return !(Rec(r)->mode & kTModeHex) && IsBreak(Chars(r)[n - 1]);
}

// Writes the lines into the record's table (room in steps of 128 lines); false leaves the old
// table, marked out of date, when memory is short.
bool StoreLines(TextRecord r, const std::vector<TextLine>& lines) {
  // Room is rounded up for the allocation, so 130 lines ask for 256; the handle is then set to the
  // size actually used.
  int32 room = (int32(lines.size()) + kLineRoomStep - 1) / kLineRoomStep * kLineRoomStep;
  if (room < kLineRoomStep) room = kLineRoomStep;
  gStoreFailed = true;
  // Raised before the table is touched, so cached line tops are not used again even if storing
  // fails halfway.
  ++gLayoutStamp;
  Handle lt = Rec(r)->layout;
  int32 size = int32(sizeof(TLineTableHdr)) + int32(lines.size()) * int32(sizeof(TextLine));
  if (!lt) {
    lt = AZNewHandleClear(int32(sizeof(TLineTableHdr)) + room * int32(sizeof(TextLine)));
    if (!lt) {
      DBFailure("textmgr", 2100, "no memory for a line table");
      return false;
    }
    Hdr(lt)->column = kNoColumn;
    Rec(r)->layout = lt;
  } else if (AZGetHandleSize(lt) < size) {
    if (AZSetHandleSize(lt, int32(sizeof(TLineTableHdr)) + room * int32(sizeof(TextLine))) != kNoErr) {
      DBFailure("textmgr", 2110, "no memory to grow a line table");
      Hdr(lt)->flags |= kLayoutStale;
      return false;
    }
  }
  // The lines go in first and the count is written last, after the table has the room for them.
  if (!lines.empty()) std::memcpy(Lines(lt), lines.data(), lines.size() * sizeof(TextLine));
  (void)AZSetHandleSize(lt, size);
  Hdr(lt)->count = uInt32(lines.size());
  gStoreFailed = false;
  return true;
}

}  // namespace

void TLastLayoutRange(int32* firstLine, int32* linesMade) {
  if (firstLine) *firstLine = gLayoutFirst;
  if (linesMade) *linesMade = gLayoutMade;
}

// Null means the text is displayed as it is, or that no memory was to be had; *length is unchanged
// then. Otherwise the caller disposes of the result, and *length is its new length, which may be
// smaller (stars) or larger (hex) than before.
extern "C" uInt8* TDisplayString(uInt32 mode, const uInt8* text, int32* length, FontNumber font) {
  int32 n = *length < 0 ? 0 : *length;
  if (mode & kTModePassword) {
    uInt8* out = DZNewPtr(n > 0 ? n : 1);
    if (!out) return nullptr;
    int32 k = 0;
    for (int32 i = 0; i < n;) {
      if (text && IsBreak(text[i])) {
        out[k++] = text[i++];
        continue;
      }
      out[k++] = '*';
      // One star per character and not per byte, so a double-byte character shows as one star.
      // Line breaks are copied, which keeps the lines of a hidden text in place.
      i = text ? TNextCharIndex(text, i, font) : i + 1;
    }
    *length = k;
    return out;
  }
  if (mode & kTModeHex) {
    // 3 bytes give (15 - 1) / 2 = 7 characters, "1234 56", and 4 bytes give 10, since a space
    // follows each full pair, the last one too.
    int32 len = (5 * n - n % 2) / 2;
    uInt8* out = DZNewPtr(len > 0 ? len : 1);
    if (!out) return nullptr;
    static const char kHex[] = "0123456789ABCDEF";
    int32 k = 0;
    for (int32 i = 0; i < n; ++i) {
      uInt8 c = text ? text[i] : 0;
      out[k++] = uInt8(kHex[c >> 4]);
      out[k++] = uInt8(kHex[c & 15]);
      if (i % 2 == 1) out[k++] = ' ';
    }
    *length = len;
    return out;
  }
  return nullptr;
}

// The copy has the length of the original, so offsets agree: tabs and zero bytes just become
// blanks. The caller disposes of it.
extern "C" uInt8* TMeasureCopy(const uInt8* text, int32 length) {
  uInt8* out = DZNewPtr(length > 0 ? length : 1);
  if (!out) return nullptr;
  for (int32 i = 0; i < length; ++i) out[i] = text[i] == '\t' || text[i] == 0 ? ' ' : text[i];
  return out;
}

// Width of a stretch of text as displayed. start and length are clamped into the text, and a text
// with several runs is the sum of its pieces, each measured in its own font. No layout is needed,
// which is why the line breaker can use it.
extern "C" int32 TTextRangeWidth(TextRecord rec, int32 start, int32 length) {
  if (!rec) return 0;
  int32 n = int32(Count(rec));
  if (start < 0) start = 0;
  if (start > n) start = n;
  if (length > n - start) length = n - start;
  if (length <= 0) return 0;
  uInt32 mode = Rec(rec)->mode;
  if (Rec(rec)->runCount < 2) return PieceWidth(mode, Chars(rec) + start, start, length, SingleFont(rec));
  int32 w = 0, end = start + length;
  for (int32 i = RunAt(rec, uInt32(start)), p = start; p < end; ++i) {
    int32 re = RunEnd(rec, i);
    if (re > end) re = end;
    w += PieceWidth(mode, Chars(rec) + p, p, re - p, Runs(rec)[i].font);
    p = re;
  }
  return w;
}

// line->start must be set; ascent, height and width are filled in. The answer is the full width,
// while the stored one stops at 32767, so layouts that need the widest line take the answer.
extern "C" int32 TMeasureLine(TextRecord rec, TextLine* line, int32 length) {
  if (!CheckRec(rec, 2200) || !line) return 0;
  int32 start = int32(line->start);
  LineMetrics(rec, start, length, line);
  int32 w = TTextRangeWidth(rec, start, length);
  line->width = int16(w > 32767 ? 32767 : w);
  return w;
}

// Gives the byte offsets of the characters, counted from start, with the length as one more entry.
// A single byte followed by a double-byte character gives 0, 1, 3 and answers 2. With
// kTextCountChars the entries are 0, 1, 2. The caller disposes of the array, which is null when
// memory was short although the count is still answered.
extern "C" int32 TCharOffsets(TextRecord rec, int32 start, int32 length, Handle* arrayOut) {
  if (arrayOut) *arrayOut = nullptr;
  if (!rec) return 0;
  int32 n = int32(Count(rec));
  if (start < 0) start = 0;
  if (start > n) start = n;
  if (length > n - start) length = n - start;
  if (length < 0) length = 0;
  std::vector<uInt32> pos;
  const uInt8* t = Chars(rec);
  bool hex = (Rec(rec)->mode & kTModeHex) != 0;
  for (int32 i = start; i < start + length;) {
    pos.push_back(uInt32(i - start));
    int32 nx = hex ? i + 1 : TNextCharIndex(t, i, RunFont(rec, RunAt(rec, uInt32(i))));
    i = nx > start + length ? start + length : nx;
  }
  int32 chars = int32(pos.size());
  pos.push_back(uInt32(length));
  if (Rec(rec)->flags & kTextCountChars)
    for (int32 i = 0; i <= chars; ++i) pos[size_t(i)] = uInt32(i);
  if (arrayOut) {
    Handle h = AZNewHandle(int32(pos.size() * 4));
    if (h) std::memcpy(*h, pos.data(), pos.size() * 4);
    *arrayOut = h;
  }
  return chars;
}

namespace {
// The start and length of a line without its final line break.
void LineSpan(TextRecord r, int32 line, int32* start, int32* len) {
  // A line's text runs to the start of the next line, so its own break is taken off here: one
  // character, or two when they differ. In hex mode the break characters are shown as data and
  // stay.
  Handle lt = Rec(r)->layout;
  int32 nl = int32(Hdr(lt)->count), n = int32(Count(r));
  int32 s = int32(Lines(lt)[line].start), e = line + 1 < nl ? int32(Lines(lt)[line + 1].start) : n;
  if (e > n) e = n;
  if (!(Rec(r)->mode & kTModeHex)) {
    const uInt8* t = Chars(r);
    if (e - s >= 2 && IsBreak(t[e - 1]) && IsBreak(t[e - 2]) && t[e - 1] != t[e - 2]) e -= 2;
    else if (e - s >= 1 && IsBreak(t[e - 1])) e -= 1;
  }
  *start = s;
  *len = e - s < 0 ? 0 : e - s;
}
}  // namespace

// Needs a layout and a line of it; anything else is reported and answers 0 with a null array.
extern "C" int32 TLineCharOffsets(TextRecord rec, int32 line, Handle* arrayOut) {
  if (arrayOut) *arrayOut = nullptr;
  if (!CheckRec(rec, 2300)) return 0;
  Handle lt = Rec(rec)->layout;
  if (!lt || line < 0 || line >= int32(Hdr(lt)->count)) {
    DBFailure("textmgr", 2305, "TLineCharOffsets: no such line");
    return 0;
  }
  int32 s, len;
  LineSpan(rec, line, &s, &len);
  return TCharOffsets(rec, s, len, arrayOut);
}

extern "C" void TFindRun(TextRecord rec, int32 offset, int32* startOut, int32* endOut, FontNumber* fontOut) {
  if (!CheckRec(rec, 2320)) return;
  int32 n = int32(Count(rec));
  if (offset < 0) offset = 0;
  if (offset > n) offset = n;
  int32 ls = 0, le = n;
  if (Handle lt = Rec(rec)->layout) {
    int32 nl = int32(Hdr(lt)->count);
    for (int32 i = nl - 1; i >= 0; --i)
      if (int32(Lines(lt)[i].start) <= offset) {
        ls = int32(Lines(lt)[i].start);
        le = i + 1 < nl ? int32(Lines(lt)[i + 1].start) : n;
        break;
      }
  }
  int32 ri = Rec(rec)->runCount ? RunAt(rec, uInt32(offset)) : 0;
  int32 rs = Rec(rec)->runCount ? int32(Runs(rec)[ri].start) : 0, re = RunEnd(rec, ri);
  if (startOut) *startOut = ls > rs ? ls : rs;
  if (endOut) *endOut = le < re ? le : re;
  if (fontOut) *fontOut = RunFont(rec, ri);
}

// Moves by one character, forward for a direction above 0 and back otherwise, and stays within the
// text. The font deciding about double-byte characters is that of the run at the neighbouring
// position.
extern "C" int32 TStepChar(TextRecord rec, int32 offset, int32 direction) {
  if (!CheckRec(rec, 2340)) return 0;
  int32 n = int32(Count(rec));
  if (direction > 0) {
    if (offset >= n) return n;
    if (offset < 0) offset = 0;
  } else {
    if (offset <= 0) return 0;
    if (offset > n) offset = n;
  }
  int32 d = direction > 0 ? 1 : -1;
  int32 at = offset + d < 0 ? 0 : offset + d > n ? n : offset + d;
  FontNumber f = RunFont(rec, Rec(rec)->runCount ? RunAt(rec, uInt32(at)) : 0);
  int32 r = d > 0 ? TNextCharIndex(Chars(rec), offset, f) : TPrevCharIndex(Chars(rec), offset, f);
  return r > n ? n : r;
}

// Layout without wrapping: a line per paragraph, or one line for all of a hex text. The bounds
// become as wide as the widest line and as high as all lines, so they can exceed the frame or fall
// short of it; TLayout then adjusts them by layout kind.
extern "C" void TLayoutLines(TextRecord rec) {
  if (!CheckRec(rec, 2400)) return;
  std::vector<TextLine> lines;
  const int32 n = int32(Count(rec));
  bool hex = (Rec(rec)->mode & kTModeHex) != 0;
  int32 p = 0;
  int32 widest = 0, total = 0;
  while (p < n) {
    int32 e = p;
    if (hex) e = n;
    else
      while (e < n && !IsBreak(Chars(rec)[e])) ++e;
    TextLine l{uInt32(p), 0, 0, 0, 0};
    int32 w = TMeasureLine(rec, &l, e - p);
    int32 trail = e;
    while (trail > p && IsBlank(Chars(rec)[trail - 1])) --trail;
    int32 tw = w - TTextRangeWidth(rec, trail, e - trail);
    l.trimmed = int16(tw);
    lines.push_back(l);
    if (w > widest) widest = w;
    total += l.height;
    p = e + (hex ? 0 : BreakLen(Chars(rec), e, n));
  }
  if (NeedsFinalLine(rec)) {
    TextLine l;
    FinalLine(rec, &l);
    lines.push_back(l);
    total += l.height;
  }
  gLayoutFirst = 0;
  gLayoutMade = int32(lines.size());
  // With no room for the table the bounds keep their old size, in step with the old lines.
  if (!StoreLines(rec, lines)) return;
  LongRect& b = Rec(rec)->bounds;
  b.bottom = b.top + total;
  b.right = b.left + widest;
}

// Breaks lines to the width of the bounds. When the table is valid but for a marked change, only
// the lines around the change are broken again and the rest is kept; otherwise all lines are made
// anew. The bounds get the new height, while their width is the given one and stays.
extern "C" void TBreakLines(TextRecord rec, int32 byWords) {
  if (!CheckRec(rec, 2450)) return;
  Breaker b = MakeBreaker(rec, byWords != 0);
  const int32 n = int32(Count(rec));
  Handle lt = Rec(rec)->layout;
  const int32 oldCount = lt ? int32(Hdr(lt)->count) : 0;
  int32 cs = lt ? Hdr(lt)->changeStart : -1, ce = lt ? Hdr(lt)->changeEnd : 0, g = lt ? Hdr(lt)->growth : 0;
  // Everything is broken anew without a table, without a marked range, or when the range covers
  // the whole text. A table that is not marked stale also goes this way, since there is no change
  // to work from.
  bool full =
      !lt || !(Hdr(lt)->flags & kLayoutStale) || cs < 0 || (cs == 0 && ce >= n) || ce == kWholeText || oldCount == 0;
  // A text one byte longer than a hex line takes that byte on its line: the lines of every
  // other length break differently.
  if (b.hexFixed && (n == b.baseBytes + 1 || n - g == b.baseBytes + 1)) full = true;
  if (full) {
    std::vector<TextLine> lines;
    Rec(rec)->bounds.bottom = Rec(rec)->bounds.top;
    for (int32 pos = 0; pos < n;) {
      TextLine l;
      pos = BreakOne(b, pos, &l);
      lines.push_back(l);
    }
    if (NeedsFinalLine(rec)) {
      TextLine l;
      FinalLine(rec, &l);
      lines.push_back(l);
    }
    gLayoutFirst = 0;
    gLayoutMade = int32(lines.size());
    if (!StoreLines(rec, lines)) return;
    Rec(rec)->bounds.bottom = Rec(rec)->bounds.top + TotalHeight(Rec(rec)->layout);
    return;
  }
  // Only the lines from the one before the change on are broken again, until a new line starts
  // where an old line after the change started; the old lines from there on are kept, moved by
  // the change in length. The table is edited in place (breaking may move it: it is reached
  // through its handle each time).
  auto oldStart = [&](int32 i) { return int32(Lines(lt)[i].start); };
  if (cs > n) cs = n;
  if (ce > n) ce = n;
  int32 lo = 0, hi = oldCount;  // the first old line starting after the change's start
  while (lo < hi) {
    int32 mid = lo + (hi - lo) / 2;
    if (oldStart(mid) <= cs) lo = mid + 1;
    else hi = mid;
  }
  int32 holder = lo > 0 ? lo - 1 : 0;
  // One line further back, because a word that became shorter may now fit at the end of the line
  // before. That line starts at or before the change, so its start is the same in the old and the
  // new text.
  const int32 first = holder > 0 ? holder - 1 : 0;
  int32 pos = oldStart(first);
  // The marked end without the growth: 3 characters inserted at 10 have ce = 13 and g = 3, so the
  // change ends at 10 in the old text.
  const int32 oldEnd = ce - g;          // the end of the changed part in the old text
  int32 next = first, meet = oldCount;  // the first old line kept after the new ones
  std::vector<TextLine> made;
  while (pos < n) {
    while (next < oldCount && (oldStart(next) < oldEnd || oldStart(next) + g < pos)) ++next;
    if (next < oldCount && oldStart(next) + g == pos && pos >= ce) {
      meet = next;
      break;
    }
    TextLine l;
    pos = BreakOne(b, pos, &l);
    made.push_back(l);
  }
  if (meet == oldCount && NeedsFinalLine(rec)) {
    TextLine l;
    FinalLine(rec, &l);
    made.push_back(l);
  }
  gLayoutFirst = first;
  gLayoutMade = int32(made.size());
  gStoreFailed = true;
  ++gLayoutStamp;
  // at is where the kept lines go: behind the unchanged ones in front and the newly made ones.
  const int32 kept = oldCount - meet, at = first + int32(made.size()), count = at + kept;
  const int32 size = int32(sizeof(TLineTableHdr)) + count * int32(sizeof(TextLine));
  // A growing table is enlarged before lines move and a shrinking one is cut only afterwards, so
  // the kept lines fit at both times. If there is no memory the old table stays complete and is
  // marked stale again.
  if (count > oldCount) {
    if (AZSetHandleSize(lt, size) != kNoErr) {
      DBFailure("textmgr", 2110, "no memory to grow a line table");
      Hdr(lt)->flags |= kLayoutStale;
      return;
    }
  }
  // Taken after the resize, which may have moved the table. The kept lines are then moved before
  // the new lines are copied in, as the new ones may cover their old places.
  TextLine* lines = Lines(lt);
  if (kept > 0 && at != meet) std::memmove(lines + at, lines + meet, size_t(kept) * sizeof(TextLine));
  if (g != 0)
    for (int32 i = at; i < count; ++i) lines[i].start = uInt32(int32(lines[i].start) + g);
  if (!made.empty()) std::memcpy(lines + first, made.data(), made.size() * sizeof(TextLine));
  if (count < oldCount) (void)AZSetHandleSize(lt, size);
  Hdr(lt)->count = uInt32(count);
  gStoreFailed = false;
  Rec(rec)->bounds.bottom = Rec(rec)->bounds.top + TotalHeight(lt);
}

// Chooses the way of breaking by layout kind and then corrects the scroll position. Kind 1 breaks
// at characters, 4 at words, 2 keeps paragraphs on one line and 3 fits the frame to the text; the
// rest lay the text out as a single line.
extern "C" void TLayout(TextRecord rec) {
  if (!CheckRec(rec, 2500)) return;
  TextRecordData* d = Rec(rec);
  switch (d->mode & kTModeKind) {
    case 1: TBreakLines(rec, 0); break;
    case 4: TBreakLines(rec, 1); break;
    case 2: {
      TLayoutLines(rec);
      LongRect& b = Rec(rec)->bounds;
      // Bounds narrower than the frame are widened to it, so right and centred lines are placed
      // within the frame and not within the widest line.
      int32 min = Width(Rec(rec)->frame) - 1;
      if (b.right - b.left < min) b.right = b.left + min;
      break;
    }
    // The frame follows the text: after the layout it is taken from the bounds, with the one pixel
    // on the left. Alignment decides which part of the old frame stays in place, its left edge,
    // right edge or centre.
    case 3: {
      Rect f = d->frame;
      d->bounds = {f.top, f.left + 1, f.bottom, f.right};
      TLayoutLines(rec);
      d = Rec(rec);
      LongRect& b = d->bounds;
      // Right alignment keeps the right edge. Centred: a frame of 0..100 and bounds of 1..41 shift
      // by 50 + (1 - 42) / 2 = 50 - 20 = 30, so the frame becomes 30..71.
      if (d->mode & kTModeRight) LongRectOffset(&b, f.right - b.right, 0);
      else if (d->mode & kTModeCenter) LongRectOffset(&b, (f.left + f.right) / 2 + (1 - b.right - b.left) / 2, 0);
      d->frame = {int16(b.top), int16(b.left - 1), int16(b.bottom), int16(b.right)};
      break;
    }
    // One line holds all characters, line breaks included, at the frame's top. TDraw can show such
    // a text with a single TBox when it is neither active nor scrolled.
    default: {
      TextLine l{0, 0, 0, 0, 0};
      int32 n = int32(Count(rec));
      (void)TMeasureLine(rec, &l, n);
      l.trimmed = l.width;
      std::vector<TextLine> one{l};
      gLayoutFirst = 0;
      gLayoutMade = 1;
      if (!StoreLines(rec, one)) return;
      d = Rec(rec);
      Rect f = d->frame;
      d->bounds = {f.top, f.left + 1, f.top + l.height, f.right};
      break;
    }
  }
  d = Rec(rec);
  LongRect& b = d->bounds;
  const Rect& f = d->frame;
  // Closes gaps that a shorter text or a larger frame leaves at the edges. Left and top come last
  // and win: with a frame of 0..100 and bounds of 0..50 the bottom rule moves the text to 50..100
  // and the top rule back to 0..50. A text larger than the frame keeps its scroll position.
  if (b.right < f.right) LongRectOffset(&b, f.right - b.right, 0);
  if (b.bottom < f.bottom) LongRectOffset(&b, 0, f.bottom - b.bottom);
  if (b.left > f.left + 1) LongRectOffset(&b, f.left + 1 - b.left, 0);
  if (b.top > f.top) LongRectOffset(&b, 0, f.top - b.top);
}

// The cheap way to make sure of valid lines: it returns at once unless a change was marked or no
// table exists. After a failed store the stale flag stays set, so the next call tries again.
extern "C" void TUpdateTextLayout(TextRecord rec) {
  if (!CheckRec(rec, 2550)) return;
  Handle lt = Rec(rec)->layout;
  if (lt && !(Hdr(lt)->flags & kLayoutStale)) return;
  gStoreFailed = false;
  TLayout(rec);
  if ((lt = Rec(rec)->layout) != nullptr && !gStoreFailed) {
    Hdr(lt)->flags &= ~kLayoutStale;
    Hdr(lt)->changeStart = -1;
    Hdr(lt)->changeEnd = 0;
    Hdr(lt)->growth = 0;
  }
}

// ---- Drawing, measuring and scrolling ----

namespace {

HDC PortDC() { return static_cast<HDC>(gPort.dc); }

void PaintBox(Rect* r, uInt32 back, uInt32 bwBack) {
  (void)DSelectNormPen(back, bwBack);
  (void)DPaintRect(r);
}

// The colour behind a text: its back colour, or for an active text with a transparent one the
// contrast of its text colour.
uInt32 BackOf(TextRecord r, bool* paint) {
  TextRecordData* d = Rec(r);
  *paint = true;
  if (d->backColor != kTransparent) return d->backColor;
  if (!(d->flags & kTextActive)) {
    *paint = false;
    return kTransparent;
  }
  return DarkAtOneBit(d->foreColor) ? 0xFFFFFF : 0;
}

// Colours here are 0xRRGGBB while the host wants blue in the high byte, so red and blue change
// places: 0x112233 becomes 0x332211, plus the palette-relative bit.
uInt32 HostColor(uInt32 c) { return kPaletteRelative | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }

}  // namespace

namespace {

// Writes a text whose font (and spacing) the context holds already.
void WriteSelected(HDC dc, int32 h, int32 v, uInt32 options, const void* hostRect, const uInt8* chars, int32 count,
                   const FontEntry* font) {
  // The spacing TMeasureText left in the context applies to this output and is then reset, so that
  // it does not spread to other text drawn there.
  ExtTextOutA(dc, h, v + font->ascentOffset, options, static_cast<const RECT*>(hostRect),
              reinterpret_cast<const char*>(chars), UINT(count), nullptr);
  SetTextCharacterExtra(dc, 0);
}

}  // namespace

// Measures first, which selects the font and leaves the spacing of a scaled font in the context,
// then writes. The answer is the width, by which TDrawLine moves on to the next piece.
extern "C" int32 TTextOut(void* dcIn, int32 h, int32 v, uInt32 options, const void* hostRect, const uInt8* chars,
                          int32 count, FontEntry* font) {
  HDC dc = static_cast<HDC>(dcIn);
  if (!dc || !font || count <= 0) return 0;
  int32 w = TMeasureText(dc, chars, uInt32(count), font, 1);
  WriteSelected(dc, h, v, options, hostRect, chars, count, font);
  return w;
}

// Draws text in a box without keeping a record. Layout kinds 0 and 8 are written directly as one
// line; other kinds go through a temporary record. While a picture is recorded the call is stored
// and nothing is drawn.
extern "C" int32 HostTBox(Rect* box, uInt32 mode, uInt8* chars, uInt32 count, FontNumber font, uInt32 fore, uInt32 back,
                          uInt32 bwFore, uInt32 bwBack) {
  if (gPort.recording) return RecordPictOp(kPictOpTBox, box, mode, chars, count, font, fore, back, bwFore, bwBack);
  bool disabled = (mode & kTModeEditKind) == kTModeDisabled;
  if (mode & 0xC0) {
    DBFailure("textmgr", 2441, "TBox: an unsupported mode");
    return 0;
  }
  PenRef saved;
  // Without characters only the background is painted, and with a transparent one nothing happens.
  if (count == 0) {
    if (back == kTransparent) return 0;
    DGetPenRef(&saved);
    PaintBox(box, back, bwBack);
    DSetPenRef(&saved);
    return 0;
  }
  uInt32 kind = mode & kTModeKind;
  if (kind != 0 && kind != 8) {
    if (kind == 3) {
      DBFailure("textmgr", 2752, "TBox: layout kind 3");
      return 0;
    }
    // The disabled bit is taken off the mode, so the temporary record is drawn as a plain text
    // with the given colours.
    TextRecord t = TNew(box, mode & ~kTModeDisabled, chars, count, font, fore, back);
    if (!t) return 0;
    (void)TDraw(t);
    TDispose(t);
    return 0;
  }
  int32 n = int32(count);
  uInt8* shown = TDisplayString(mode, chars, &n, font);
  const uInt8* text = shown ? shown : chars;
  if ((mode & kTModeAlign) != 0)
    while (n > 0 && IsBlank(text[n - 1])) --n;
  FontNumber f = TValidFont(font);
  FontEntry* e = TFontEntry(f);
  HDC dc = PortDC();
  if (!e || !dc) {
    if (shown) DZDisposePtr(shown);
    return 0;
  }
  // The width places a right or centred text; a left one is written without it.
  const bool aligned = (mode & (kTModeRight | kTModeCenter)) != 0;
  int32 w = n > 0 && aligned ? TMeasureText(dc, text, uInt32(n), e, 0) : 0;
  DGetPenRef(&saved);
  if (back != kTransparent) PaintBox(box, back, bwBack);
  // The room left beside the text; kind 8 keeps a pixel free like a laid-out text. In a box of 100
  // with a text of 40 that is 59, so right-aligned text starts at 59 and centred text at 29.
  int32 room = Width(*box) - (kind == 8 ? 1 : 0) - w;
  int32 off = (mode & kTModeRight) ? room : (mode & kTModeCenter) ? room / 2 : 0;
  bool bw = gPort.blackWhite != 0;
  bool engraved = false;
  // Disabled text is light gray, 0xCCCCCC. On a background of just that colour, or in black and
  // white, it could not be told apart, so it is written in black (white on a black-and-white port)
  // and grayed out afterwards.
  if (disabled) {
    if (bw || (back != kTransparent && (ColorToWinPaletteRGB(back) == ColorToWinPaletteRGB(0xCCCCCC)))) {
      engraved = true;
      fore = bwFore = bw ? 0xFFFFFF : 0;
    } else {
      fore = 0xCCCCCC;
    }
  }
  uInt32 tc = bw ? bwFore : fore;
  COLORREF oldColor = SetTextColor(dc, HostColor(tc & 0xFFFFFF));
  int oldMode = SetBkMode(dc, TRANSPARENT);
  // The host context counts from the port's origin, so it is taken off all coordinates handed to
  // the host; the Rects keep the port's own coordinates.
  RECT clip = {box->left - gPort.originH, box->top - gPort.originV, box->right - gPort.originH,
               box->bottom - gPort.originV};
  if (n > 0 && tc != kTransparent) {
    const int32 h = box->left - gPort.originH + off, v = box->top - gPort.originV;
    // A font without a spacing ratio writes as it measured: no second measure.
    if (e->ratio == 0) {
      // The measure above selected the font already.
      if (!aligned) TSelectFont(dc, e->hostFont);
      WriteSelected(dc, h, v, ETO_CLIPPED, &clip, text, n, e);
    } else {
      (void)TTextOut(dc, h, v, ETO_CLIPPED, &clip, text, n, e);
    }
  }
  // Background mode, text colour and pen are put back in turn, so drawing after this call is
  // unaffected by it.
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColor);
  if (engraved) (void)DGrayOutRect(box, 0xFFFFFF);
  DSetPenRef(&saved);
  if (shown) DZDisposePtr(shown);
  return 0;
}

// The shadow is drawn first, one pixel down and to the right, together with the background. The
// text itself follows on a transparent background, otherwise its box would wipe out the shadow.
extern "C" int32 TBoxWithShadow(Rect* box, uInt32 mode, uInt8* chars, uInt32 count, FontNumber font, uInt32 fore,
                                uInt32 back, uInt32 bwFore, uInt32 bwBack, uInt32 shadow, int32 withShadow) {
  if (!box) return 0;
  if (withShadow) {
    Rect s = {int16(box->top + 1), int16(box->left + 1), int16(box->bottom + 1), int16(box->right + 1)};
    (void)TBox(&s, mode, chars, count, font, shadow, back, bwFore, bwBack);
    back = kTransparent;
  }
  return TBox(box, mode, chars, count, font, fore, back, bwFore, bwBack);
}

// Draws one line of a laid-out record: background, then the pieces of each run from left to right
// on a common baseline. top is the line's top before clipping and may lie above the frame. A line
// wholly outside the frame is left out.
extern "C" void TDrawLine(TextRecord rec, const TextLine* line, int16 top, const uInt8* chars, int32 count) {
  if (!CheckRec(rec, 3300) || !line) return;
  TextRecordData* d = Rec(rec);
  bool paint;
  uInt32 back = BackOf(rec, &paint);
  TextColors dc{};
  TGetDefaultColors(&dc);
  Rect box = {top, d->frame.left, int16(top + line->height), d->frame.right};
  bool cut = false;
  if (box.top < d->frame.top) box.top = d->frame.top, cut = true;
  if (box.bottom > d->frame.bottom) box.bottom = d->frame.bottom, cut = true;
  if (box.bottom <= box.top) return;
  const LongRect& b = d->bounds;
  uInt32 mode = d->mode;
  // Clipping is asked for only when something could stick out: a line cut by the frame, a wide
  // line, a scrolled text, or an italic or underlined font, whose marks can pass the measured
  // width.
  bool clip = cut || line->width > Width(d->frame);
  if (mode & kTModeRight) clip = clip || b.left < d->frame.left;
  else if (mode & kTModeCenter) clip = clip || b.left < d->frame.left || b.right > d->frame.right;
  else clip = clip || b.right > d->frame.right || b.left < d->frame.left;
  int32 start = int32(line->start);
  int32 firstRun = d->runCount ? RunAt(rec, uInt32(start)) : 0;
  for (int32 i = firstRun; i < int32(Rec(rec)->runCount) && RunEnd(rec, i) <= start + count + 1; ++i) {
    FontEntry* e = Entry(Runs(rec)[i].font);
    if (e && (e->style & (kStyleItalic | kStyleUnderline))) clip = true;
    if (i + 1 >= int32(Rec(rec)->runCount) || int32(Runs(rec)[i + 1].start) >= start + count) break;
  }
  if (Rec(rec)->runCount == 0)
    if (FontEntry* e = Entry(d->font); e && (e->style & (kStyleItalic | kStyleUnderline))) clip = true;
  if (paint) PaintBox(&box, back, dc.bwBack);
  d = Rec(rec);
  int32 h;
  // Right and centred lines are placed by their width without trailing blanks, so blanks do not
  // push the visible text to the left.
  if (mode & kTModeRight) h = d->frame.right - line->trimmed;
  else if (mode & kTModeCenter) h = (d->frame.left + d->frame.right - line->trimmed) / 2;
  else h = b.left;
  // The bounds start one pixel inside the frame; with it taken off, an unscrolled left-aligned
  // line is written at the frame's left edge.
  h -= 1;
  int32 n = count;
  while (n > 0 && IsBreak(chars[n - 1])) --n;
  HDC hdc = PortDC();
  if (!hdc || n <= 0) return;
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  if (oldMode != TRANSPARENT && oldMode != OPAQUE) DBFailure("textmgr", 3436, "an unknown background mode");
  COLORREF oldColor = GetTextColor(hdc);
  RECT hr = {box.left - gPort.originH, box.top - gPort.originV, box.right - gPort.originH, box.bottom - gPort.originV};
  bool bw = gPort.blackWhite != 0;
  int32 p = 0;
  int32 ri = firstRun;
  while (p < n) {
    int32 end = n;
    if (Rec(rec)->runCount) {
      // Run ends are made relative to the line, because p and n count from its start. A run that
      // ends at or before p has nothing to draw and is skipped.
      int32 re = RunEnd(rec, ri) - start;
      if (re < end) end = re;
      if (end <= p) {
        ++ri;
        continue;
      }
    }
    FontNumber f = RunFont(rec, ri);
    uInt32 color = RunColor(rec, ri);
    FontEntry* e = Entry(f);
    int32 len = end - p;
    uInt8* shown = PieceForm(mode, chars + p, start + p, &len, f);
    const uInt8* t = shown ? shown : chars + p;
    if (e && color != kTransparent) {
      SetTextColor(hdc, HostColor((bw ? dc.bwFore : color) & 0xFFFFFF));
      // All pieces share one baseline: the line's ascent less the font's own gives the piece's
      // top. box.top may have been moved down to the frame, and the last term undoes this: a line
      // at 95 in a frame from 100 has 100 + (95 - 100) = 95.
      const int32 v = line->ascent - (e->ascent) + box.top - gPort.originV + (top < box.top ? top - box.top : 0);
      if (end == n && e->ratio == 0) {
        // The line's last piece in an unscaled font: nothing follows it, so it is drawn as
        // TTextOut draws it without measuring it first.
        TSelectFont(hdc, e->hostFont);
        ExtTextOutA(hdc, h - gPort.originH, v + e->ascentOffset, clip ? ETO_CLIPPED : 0, clip ? &hr : nullptr,
                    reinterpret_cast<const char*>(t), UINT(len), nullptr);
        SetTextCharacterExtra(hdc, 0);
      } else {
        h += TTextOut(hdc, h - gPort.originH, v, clip ? ETO_CLIPPED : 0, clip ? &hr : nullptr, t, len, e);
      }
    } else if (e) {
      // A transparent piece is not drawn, but its width still moves the pieces behind it.
      h += TMeasureText(hdc, t, uInt32(len), e, 0);
    }
    if (shown) DZDisposePtr(shown);
    p = end;
    ++ri;
  }
  SetTextColor(hdc, oldColor);
  SetBkMode(hdc, oldMode);
}

// Draws the visible lines, paints the rest of the frame below them and puts the selection or caret
// on top. Lines come from the table as it is, so the layout must be up to date.
extern "C" void TDrawLines(TextRecord rec) {
  if (!CheckRec(rec, 3030)) return;
  Handle lt = Rec(rec)->layout;
  if (!lt) {
    DBFailure("textmgr", 3035, "TDrawLines without a layout");
    return;
  }
  PenRef saved;
  DGetPenRef(&saved);
  int32 nl = int32(Hdr(lt)->count), n = int32(Count(rec));
  const Rect frame = Rec(rec)->frame;
  // Lines wholly above the frame are skipped.
  int32 i = LineBelow(lt, frame.top - Rec(rec)->bounds.top);
  int32 top = Rec(rec)->bounds.top + LineTops(lt)[size_t(i)];
  for (; i < nl && top < frame.bottom; ++i) {
    // The line is copied and the table reached through the record each time, so no pointer into
    // the table is held while a line is drawn.
    TextLine l = Lines(Rec(rec)->layout)[i];
    if (top + l.height > frame.top) {
      int32 e = i + 1 < nl ? int32(Lines(Rec(rec)->layout)[i + 1].start) : n;
      TDrawLine(rec, &l, int16(top), Chars(rec) + l.start, e - int32(l.start));
    }
    top += l.height;
  }
  bool paint;
  uInt32 back = BackOf(rec, &paint);
  if (top < frame.bottom && paint) {
    TextColors dc{};
    TGetDefaultColors(&dc);
    Rect rest = {int16(top < frame.top ? frame.top : top), frame.left, frame.bottom, frame.right};
    PaintBox(&rest, back, dc.bwBack);
  }
  if (Rec(rec)->flags & kTextShown) {
    // The fresh drawing has no highlight yet although the flag says shown. Clearing the flag first
    // lets TToggleCaret set it again and invert the pixels once, which brings both into step.
    Rec(rec)->flags &= ~kTextShown;
    TToggleCaret(rec);
  }
  DSetPenRef(&saved);
}

namespace {

// The state a scroll bar of the record shows: its strip, position, visible size and total size.
// The horizontal position is the one the scroll commands take (the text starts one pixel in).
struct BarView {
  Rect bar;
  int32 value, page, total;
};
BarView BarOf(TextRecord r, bool vertical) {
  const TextRecordData* d = Rec(r);
  const Rect& f = d->frame;
  const LongRect& b = d->bounds;
  int32 w, h;
  BarSizes(r, &w, &h);
  // The position is how far the text's start lies before the frame's: 0 when unscrolled. The
  // horizontal figures include the one-pixel inset, so the total width is one more than that of
  // the bounds.
  if (vertical) return {Rect{f.top, f.right, f.bottom, int16(f.right + w)}, f.top - b.top, Height(f), b.bottom - b.top};
  return {Rect{f.bottom, f.left, int16(f.bottom + h), f.right}, f.left + 1 - b.left, Width(f), b.right - b.left + 1};
}

}  // namespace

extern "C" void TDrawScrollBars(TextRecord rec) {
  if (!CheckRec(rec, 1660)) return;
  for (bool vertical : {true, false}) {
    if (!(Rec(rec)->mode & (vertical ? kTModeVScroll : kTModeHScroll))) continue;
    BarView v = BarOf(rec, vertical);
    ScrollDrawWhole(&v.bar, v.value, v.page, v.total, nullptr, nullptr, vertical ? 1 : 0);
  }
}

// Handles a press in a scroll bar until the mouse is released. It answers 1 for the vertical and 2
// for the horizontal bar, and 0 for a point elsewhere, so callers can go on with the text.
extern "C" int32 TScrollBarHit(TextRecord rec, uInt32 point) {
  if (!CheckRec(rec, 1670)) return 0;
  const int32 where = TPtInText(rec, point);
  if (where != 1 && where != 2) return 0;
  const bool vertical = where == 1;
  TUpdateTextLayout(rec);
  if (!Rec(rec)->layout) return where;
  Point p;
  p.h = int16(point >> 16);
  p.v = int16(point & 0xFFFF);
  for (;;) {
    // The bar's state is read afresh in each round since the command before may have scrolled. An
    // answer of 0 ends the tracking and 1 asks for nothing; anything else goes to TScrollCmd.
    const BarView before = BarOf(rec, vertical);
    const int32 r =
        ScrollTrackSelf(&before.bar, p, before.value, before.page, before.total, nullptr, nullptr, vertical ? 1 : 0);
    if (r == 0) break;
    if (r == 1) continue;
    // A part code is the scroll command of the same number; a flagged value an absolute position.
    const LongRect was = Rec(rec)->bounds;
    TScrollCmd(rec, r, 0);
    const LongRect now = Rec(rec)->bounds;
    // At the end of the range the bounds do not move, and there is nothing to draw.
    if (now.top == was.top && now.left == was.left) continue;
    // Such a text cannot repaint what lies behind it. TScrollBy with no distance has the window
    // redraw the area.
    if ((Rec(rec)->mode & kTModeOverDrawing) && !(Rec(rec)->flags & kTextActive)) {
      TScrollBy(rec, 0, 0, 0);  // the window redraws the area
      continue;
    }
    TDrawLines(rec);
    // Only what changed of the bar (a command moves along its own axis), so that a pressed
    // arrow stays pressed.
    const BarView after = BarOf(rec, vertical);
    ScrollDrawBar(&after.bar, after.value, after.page, after.total, before.value, before.page, before.total, nullptr,
                  nullptr, vertical ? 1 : 0);
  }
  return where;
}

// Brings the lines up to date when they matter and draws either line by line or, for a simple text
// of one line, with one TBox call. While a picture is recorded only the record's handle is passed
// on.
extern "C" int32 HostTDraw(Handle rec) {
  if (!CheckRec(rec, 980)) return 0;
  if (gPort.recording) return RecordPictOp(kPictOpTDraw, rec);
  TextRecordData* d = Rec(rec);
  uInt32 kind = d->mode & kTModeKind;
  bool active = (d->flags & kTextActive) != 0, keep = (d->mode & kTModeKeepSel) != 0;
  if (kind != 0 || d->runCount > 1 || keep || active) TUpdateTextLayout(rec);
  d = Rec(rec);
  if (Handle lt = d->layout) {
    bool scrolled = d->bounds.left != d->frame.left + 1 || d->bounds.top != d->frame.top;
    // Line drawing is needed for several lines, several styles, a selection or caret to show, a
    // frame that follows its text, or a scrolled text. A single plain line falls through to the
    // TBox call below.
    if ((kind != 0 && Hdr(lt)->count != 1) || kind == 3 || active || keep || d->runCount > 1 || scrolled) {
      TDrawLines(rec);
      TDrawScrollBars(rec);
      return 0;
    }
  }
  FontNumber f = d->runCount ? Runs(rec)[0].font : d->font;
  if (!TFontEntry(f)) {
    DBFailure("textmgr", 990, "TDraw: an invalid font");
    return 0;
  }
  TextColors c{};
  TGetDefaultColors(&c);
  Rect frame = d->frame;
  uInt32 fore = d->runCount ? Runs(rec)[0].color : d->foreColor;
  (void)TBox(&frame, (d->mode & ~0x7u) | 8, Chars(rec), Count(rec), f, fore, d->backColor, c.bwFore, c.bwBack);
  TDrawScrollBars(rec);
  return 0;
}

// Inverts the characters between a and b, or a one-pixel caret when they are equal. Inverting
// twice restores the pixels; TToggleCaret and the mouse tracking depend on it, so each call must
// be matched with what is on the screen.
extern "C" void TInvertSelection(TextRecord rec, int32 a, int32 b) {
  if (!CheckRec(rec, 3080)) return;
  Handle lt = Rec(rec)->layout;
  if (!lt) {
    DBFailure("textmgr", 3083, "TInvertSelection without a layout");
    return;
  }
  TextRecordData* d = Rec(rec);
  uInt32 fore = d->foreColor == kTransparent ? 0xFFFFFF : d->foreColor;
  uInt32 back = d->backColor != kTransparent ? d->backColor : DarkAtOneBit(d->foreColor) ? 0xFFFFFF : 0;
  TextColors c{};
  TGetDefaultColors(&c);
  const Rect frame = d->frame;
  auto clipTo = [&](Rect r, uInt32 sel) {
    if (r.top < frame.top) r.top = frame.top;
    if (r.bottom > frame.bottom) r.bottom = frame.bottom;
    if (r.left < frame.left) r.left = frame.left;
    if (r.right > frame.right) r.right = frame.right;
    if (r.right > r.left && r.bottom > r.top) (void)DInvertRect(&r, fore, back, c.bwFore, c.bwBack, sel);
  };
  if (a > b) std::swap(a, b);
  // A range that starts at a soft break begins on the lower line and one that ends there ends on
  // the upper line, hence affinity 0 for a and 1 for b. A caret takes 1, so the record's line flag
  // decides its place.
  uInt32 pa = TOffsetToPoint(rec, a, a == b ? 1 : 0), pb = TOffsetToPoint(rec, b, 1);
  int32 ha = int16(pa >> 16), va = int16(pa & 0xFFFF), hb = int16(pb >> 16), vb = int16(pb & 0xFFFF);
  auto lineOf = [&](int32 v, int32* top, int32* height) {
    int32 t = Rec(rec)->bounds.top;
    int32 nl = int32(Hdr(Rec(rec)->layout)->count);
    for (int32 i = 0; i < nl; ++i) {
      TextLine l = Lines(Rec(rec)->layout)[i];
      if (v < t + l.height || i == nl - 1) {
        *top = t;
        *height = l.height;
        return;
      }
      t += l.height;
    }
    *top = t;
    *height = 0;
  };
  int32 ta, haa, tb, hbb;
  lineOf(va, &ta, &haa);
  lineOf(vb, &tb, &hbb);
  if (a == b) {
    // The caret is the pixel column just left of the position, held within the bounds so that it
    // stays visible behind a full line.
    int32 right = ha > Rec(rec)->bounds.right ? Rec(rec)->bounds.right : ha;
    clipTo(Rect{int16(ta), int16(right - 1), int16(ta + haa), int16(right)}, 0);
    return;
  }
  if (ta == tb) {
    clipTo(Rect{int16(ta), int16(ha), int16(ta + haa), int16(hb)}, kTransparent);
    return;
  }
  // Three parts for a selection over several lines: from its start to the right edge, all whole
  // lines between as one rectangle, and the last line up to its end.
  clipTo(Rect{int16(ta), int16(ha), int16(ta + haa), frame.right}, kTransparent);
  if (tb > ta + haa) clipTo(Rect{int16(ta + haa), frame.left, int16(tb), frame.right}, kTransparent);
  clipTo(Rect{int16(tb), frame.left, int16(tb + hbb), int16(hb)}, kTransparent);
}

// Flips the flag and the pixels together. Flag and screen stay in step only if nothing else draws
// over the text in between without going through TDrawLines.
extern "C" void TToggleCaret(TextRecord rec) {
  if (!CheckRec(rec, 3060)) return;
  Rec(rec)->flags ^= kTextShown;
  TInvertSelection(rec, Rec(rec)->selStart, Rec(rec)->selEnd);
}

// Finds the first line that reaches below the frame's top. The answer is minus the visible height
// of that line: a line from 20 to 32 in a frame from 25 gives 25 - 32 = -7. Scrolling by it brings
// the next line to the top.
extern "C" int32 TGetScrollLine(TextRecord rec, uInt32* firstLine) {
  if (!CheckRec(rec, 1600)) return 0;
  Handle lt = Rec(rec)->layout;
  int32 top = Rec(rec)->bounds.top, ft = Rec(rec)->frame.top;
  uInt32 i = 0;
  if (lt)
    for (; i < Hdr(lt)->count; ++i) {
      int32 bottom = top + Lines(lt)[i].height;
      if (bottom > ft) {
        if (firstLine) *firstLine = i;
        return ft - bottom;
      }
      top = bottom;
    }
  if (firstLine) *firstLine = i;
  return ft - top;
}

// Positive distances move the text down and to the right; vertical comes first. There is no limit
// here, so callers have already held the distance within the text. Only the bounds move, the lines
// themselves stay valid.
extern "C" void TScrollBy(TextRecord rec, int32 dv, int32 dh, uInt16 drawBars) {
  if (!CheckRec(rec, 1650)) return;
  LongRectOffset(&Rec(rec)->bounds, dh, dv);
  TextRecordData* d = Rec(rec);
  if ((d->mode & kTModeOverDrawing) && !(d->flags & kTextActive)) {
    // The text lies over other drawing: its window redraws the area.
    Rect full = FullFrame(rec);
    if (gPort.window && (*gPort.window)->host) {
      HWND w = static_cast<HWND>((*gPort.window)->host);
      RECT r = {full.left - gPort.originH, full.top - gPort.originV, full.right - gPort.originH,
                full.bottom - gPort.originV};
      // The invalidated area is redrawn at once by UpdateWindow, so the screen is current before
      // the next scroll step.
      InvalidateRect(w, &r, FALSE);
      UpdateWindow(w);
    }
    return;
  }
  TDrawLines(rec);
  if (drawBars) TDrawScrollBars(rec);
}

// how 1 brings the line to the frame's top, 2 to its bottom, and 3 scrolls only when the line is
// not fully visible. Answers the distance moved, 0 for none. A line number equal to the count
// stands for the end of the text.
extern "C" int32 TScrollToLine(TextRecord rec, int32 line, int32 how, int32 redraw) {
  if (!CheckRec(rec, 1620)) return 0;
  Handle lt = Rec(rec)->layout;
  if (!lt) {
    DBFailure("textmgr", 1621, "TScrollToLine without a layout");
    return 0;
  }
  int32 nl = int32(Hdr(lt)->count);
  if (line < 0) line = 0;
  if (line > nl) line = nl;
  TextRecordData* d = Rec(rec);
  int32 top = d->bounds.top + LineTops(lt)[size_t(line)];
  // The line's own height (the last line's past the end).
  int32 lh = nl ? Lines(lt)[line < nl ? line : nl - 1].height : 0;
  int32 bottom = top + lh;
  const Rect& f = d->frame;
  // A visible line needs no scrolling; otherwise a line that ends above the frame's bottom goes to
  // the top and one further down to the bottom, the shorter way.
  if (how == 3) {
    if (top >= f.top && bottom <= f.bottom) return 0;
    how = bottom < f.bottom ? 1 : 2;
  }
  int32 dist = 0;
  // A text that fits in the frame is not scrolled. In both directions the distance is cut so that
  // no gap opens between the text's edge and the frame's.
  if (d->bounds.bottom - d->bounds.top > Height(f)) {
    if (how == 1) {
      dist = f.top - top;
      if (d->bounds.bottom + dist < f.bottom) dist = f.bottom - d->bounds.bottom;
    } else if (how == 2) {
      dist = f.bottom - bottom;
      if (d->bounds.top + dist > f.top) dist = f.top - d->bounds.top;
    }
  }
  if (dist != 0) {
    if (redraw) TScrollBy(rec, dist, 0, 1);
    else LongRectOffset(&Rec(rec)->bounds, 0, dist);
  }
  return dist;
}

extern "C" void TScroll(TextRecord rec, int32 command) {
  if (!CheckRec(rec, 1680)) return;
  TScrollCmd(rec, command, 1);
}

// Where a point lies: 0 outside, 1 in the vertical bar, 2 in the horizontal one, 3 in a text that
// can be selected and 4 in one that cannot. With both bars present the corner between them counts
// as the horizontal bar.
extern "C" int32 TPtInText(TextRecord rec, uInt32 point) {
  if (!CheckRec(rec, 1700)) return 0;
  int32 h = int16(point >> 16), v = int16(point & 0xFFFF);
  Rect full = FullFrame(rec);
  if (h < full.left || h >= full.right || v < full.top || v >= full.bottom) return 0;
  const Rect& f = Rec(rec)->frame;
  if ((Rec(rec)->mode & kTModeVScroll) && h >= f.right && v < f.bottom) return 1;
  if ((Rec(rec)->mode & kTModeHScroll) && v >= f.bottom) return 2;
  uInt32 edit = Rec(rec)->mode & kTModeEditKind;
  return edit == 0 || edit == kTModeDisabled ? 4 : 3;
}

// ---- Positions and scrolling ----

namespace {

// Each half is cut to 16 bits before packing, so a negative v does not spill into h.
uInt32 Pack(int32 h, int32 v) { return uInt32(uInt16(int16(h))) << 16 | uInt16(int16(v)); }

Handle NeedLayout(TextRecord r, int32 line) {
  Handle lt = Rec(r)->layout;
  if (!lt) DBFailure("textmgr", line, "a text without a line layout");
  return lt;
}

// The line holding an offset (soft-break rule with affinity), its top and the line's index.
int32 LineOfOffset(TextRecord r, int32 offset, int32 affinity, int32* topOut, bool* atPrevEnd) {
  Handle lt = Rec(r)->layout;
  int32 nl = int32(Hdr(lt)->count), top = Rec(r)->bounds.top, i = 0;
  // Walks to the last line that starts at or before offset and adds up the heights above it.
  for (; i + 1 < nl && int32(Lines(lt)[i + 1].start) <= offset; ++i) top += Lines(lt)[i].height;
  *atPrevEnd = false;
  if (affinity && offset > 0 && i > 0 && int32(Lines(lt)[i].start) == offset && !(Rec(r)->flags & kTextCaretNextLine)) {
    bool hexMode = (Rec(r)->mode & kTModeHex) != 0;
    if (hexMode || !IsBreak(Chars(r)[offset - 1])) {
      *atPrevEnd = true;
      --i;
      top -= Lines(lt)[i].height;
    }
  }
  *topOut = top;
  return i;
}

int32 JustifyShift(TextRecord r, const TextLine& l) {
  const LongRect& b = Rec(r)->bounds;
  // The same placing by trimmed width as in TDrawLine, so positions computed here agree with the
  // drawn characters.
  int32 room = b.right - b.left - l.trimmed;
  if (Rec(r)->mode & kTModeRight) return room;
  if (Rec(r)->mode & kTModeCenter) return room / 2;
  return 0;
}

// The horizontal scroll step: the width of an M in the current font, at least 1 so that a command
// does move the text. The error word is left as it was.
int32 ColumnWidth(TextRecord r) {
  FontMetricsRec m{};
  int32 err = gTextLastErr;
  TFontMetrics(reinterpret_cast<const uInt8*>("M"), 1, Rec(r)->font, &m);
  gTextLastErr = err;
  return m.width > 0 ? m.width : 1;
}

// The topmost line cut by the frame's top: its index, top and height (height 0: none cut).
void CutLineTop(TextRecord r, int32* top, int32* height) {
  // Finds the first line that reaches below the frame's top. A line that begins exactly at the top
  // is answered too, so callers compare its top with the frame's to learn whether it is cut.
  // Height 0 means all lines lie above.
  Handle lt = Rec(r)->layout;
  int32 t = Rec(r)->bounds.top, ft = Rec(r)->frame.top;
  *top = t;
  *height = 0;
  for (uInt32 i = 0; i < Hdr(lt)->count; ++i) {
    int32 h = Lines(lt)[i].height;
    if (t + h > ft) {
      *top = t;
      *height = h;
      return;
    }
    t += h;
  }
}

// Line up: the hidden part of the topmost cut line, or a whole line when none is cut.
int32 LineUpUnit(TextRecord r) {
  int32 top, h;
  CutLineTop(r, &top, &h);
  int32 ft = Rec(r)->frame.top;
  if (h == 0) return 0;
  if (top < ft) return ft - top;
  // No line cut: the whole line above the frame.
  Handle lt = Rec(r)->layout;
  // Remembers the height of the last line that ends at or above the frame's top. With lines of 10
  // scrolled by 15 the answer above is 5, the hidden part; scrolled by 20 it is this line's 10.
  int32 t = Rec(r)->bounds.top, prev = h;
  for (uInt32 i = 0; i < Hdr(lt)->count; ++i) {
    int32 lh = Lines(lt)[i].height;
    if (t + lh > ft) break;
    prev = lh;
    t += lh;
  }
  return prev;
}

// Line down (negative): a line height when no line is cut at the top, else what is still shown
// of the cut line, so that the next line comes to the top.
int32 LineDownUnit(TextRecord r) {
  int32 top, h;
  CutLineTop(r, &top, &h);
  int32 ft = Rec(r)->frame.top;
  if (h == 0) return 0;
  // With lines of 10 scrolled by 15, five pixels are hidden and the answer is 5 - 10 = -5; with
  // none hidden it is -10.
  return (ft - top) - h;
}

// The line unit at the bottom for page down: the part of the bottom line below the frame.
int32 BottomLineUnit(TextRecord r) {
  Handle lt = Rec(r)->layout;
  int32 t = Rec(r)->bounds.top, fb = Rec(r)->frame.bottom;
  for (uInt32 i = 0; i < Hdr(lt)->count; ++i) {
    int32 h = Lines(lt)[i].height;
    // The answer is how much of the cut bottom line shows above the frame's bottom. In a frame of
    // 100 with a line from 96 to 108 it is 4; page down then moves by 4 - 100 = -96, and the cut
    // line comes whole to the top.
    if (t + h > fb) return t < fb ? fb - t : 0;
    t += h;
  }
  return 0;
}

}  // namespace

// Answers the packed point on the baseline of the line that holds offset: h in the high half, v in
// the low. The layout must exist and be current; it is not brought up to date here.
extern "C" uInt32 TOffsetToPoint(TextRecord rec, int32 offset, int32 affinity) {
  if (!CheckRec(rec, 1800) || !NeedLayout(rec, 1801)) return 0;
  int32 n = int32(Count(rec));
  if (offset < 0) offset = 0;
  if (offset > n) offset = n;
  int32 top;
  bool prevEnd;
  int32 i = LineOfOffset(rec, offset, affinity, &top, &prevEnd);
  TextLine l = Lines(Rec(rec)->layout)[i];
  int32 h = Rec(rec)->bounds.left;
  // At the end of a line the stored width serves, trailing blanks included; elsewhere the
  // characters from the line's start are measured.
  if (prevEnd) {
    h += l.width;
  } else {
    TextLine m = l;
    h += TTextRangeWidth(rec, int32(l.start), offset - int32(l.start));
    (void)m;
  }
  h += JustifyShift(rec, l);
  return Pack(h, top + l.ascent);
}

// Finds the character border nearest to a point. Option 1 also records in kTextCaretNextLine on
// which side of a soft break the caret belongs; option 2, for dragging, takes points above or
// below the frame to the start or end of their line.
extern "C" int32 TPointToOffset(TextRecord rec, uInt32 point, uInt32 options) {
  if (!CheckRec(rec, 1850) || !NeedLayout(rec, 1851)) return 0;
  int32 h = int16(point >> 16), v = int16(point & 0xFFFF);
  TextRecordData* d = Rec(rec);
  const LongRect b = d->bounds;
  int32 n = int32(Count(rec));
  if (v < b.top) {
    if (options & 1) Rec(rec)->flags |= kTextCaretNextLine;
    return 0;
  }
  if (v >= b.bottom) {
    if (options & 1) Rec(rec)->flags &= ~kTextCaretNextLine;
    return n;
  }
  // Kept from before the clamping: a point at or past the right edge of the bounds goes to the end
  // of the line without measuring.
  int32 given = h;
  if (h < b.left) h = b.left;
  if (h > b.right) h = b.right;
  if (options & 2) {
    if (v < d->frame.top) h = b.left;
    else if (v >= d->frame.bottom) h = b.right;
  }
  Handle lt = d->layout;
  int32 nl = int32(Hdr(lt)->count), rest = v - b.top, i = 0;
  // Goes down the lines until the rest of the height falls into one; the last line takes whatever
  // is left.
  for (; i + 1 < nl && rest >= Lines(lt)[i].height; ++i) rest -= Lines(lt)[i].height;
  TextLine l = Lines(lt)[i];
  int32 rel = h - b.left - JustifyShift(rec, l);
  int32 ls, len;
  LineSpan(rec, i, &ls, &len);
  int32 chosen = len;
  if (given < b.right) {
    Handle offs = nullptr;
    int32 chars = TLineCharOffsets(rec, i, &offs);
    if (offs) {
      const uInt32* o = reinterpret_cast<const uInt32*>(*offs);
      bool hexMode = (Rec(rec)->mode & kTModeHex) != 0;
      chosen = int32(o[chars]);
      int32 prevW = 0;
      bool beforeNearer = false;
      // Borders at 10 and 20 and a point at 14: the second border is the first at or past it, 14 -
      // 10 = 4 is less than 20 - 14 = 6, so the border at 10 is chosen. At equal distance the
      // right one is taken.
      for (int32 k = 1; k <= chars; ++k) {
        int32 w = TTextRangeWidth(rec, ls, int32(o[k]));
        if (hexMode) w = TTextRangeWidth(rec, ls, int32(o[k]));
        if (w >= rel) {
          bool before = rel - prevW < w - rel;
          chosen = before ? int32(o[k - 1]) : int32(o[k]);
          beforeNearer = before;
          break;
        }
        prevW = w;
        if (k == chars) chosen = int32(o[chars]);
      }
      if (chars == 0) chosen = 0;
      // Left of the line's text the answer is its start. It then counts as coming from the left
      // border, so at a soft break the caret shows on this line and not at the end of the one
      // above.
      if (rel <= 0) chosen = 0, beforeNearer = true;
      if (options & 1) {
        if (beforeNearer) Rec(rec)->flags |= kTextCaretNextLine;
        else Rec(rec)->flags &= ~kTextCaretNextLine;
      }
      AZDisposeHandle(offs);
    }
  }
  return ls + chosen;
}

// Scrolls just far enough to show the line and characters at offset, and answers 1 when the text
// moved. It brings the layout up to date first. Without redraw only the bounds move, for callers
// that draw afterwards.
extern "C" int32 TScrollToOffset(TextRecord rec, int32 offset, int32 redraw) {
  if (!CheckRec(rec, 1900)) return 0;
  TUpdateTextLayout(rec);
  if (!NeedLayout(rec, 1902)) return 0;
  int32 n = int32(Count(rec));
  if (offset < 0) offset = 0;
  if (offset > n) offset = n;
  int32 top;
  bool prevEnd;
  int32 i = LineOfOffset(rec, offset, 1, &top, &prevEnd);
  TextLine l = Lines(Rec(rec)->layout)[i];
  TextRecordData* d = Rec(rec);
  const Rect f = d->frame;
  const LongRect b = d->bounds;
  int32 dv = 0, dh = 0;
  if (top + l.height > f.bottom) {
    dv = f.bottom - (top + l.height);
    // A line taller than the frame shows its top instead of its bottom.
    if (top + dv < f.top) dv = f.top - top;
  } else if (top < f.top) {
    dv = f.top - top;
  }
  // Sideways scrolling is wanted only for unwrapped text that is at least as wide as the frame.
  if ((d->mode & kTModeKind) == 2 && Width(f) <= b.right - b.left) {
    int32 ls = int32(l.start);
    // The characters on both sides of the offset are brought into view, not just the caret. When
    // the two together are wider than the frame, the left one is lined up with the frame's left
    // edge.
    int32 before = offset > ls ? TStepChar(rec, offset, -1) : ls;
    int32 after = TStepChar(rec, offset, 1);
    int32 shift = b.left + JustifyShift(rec, l);
    int32 left = shift + TTextRangeWidth(rec, ls, before - ls);
    int32 right = shift + TTextRangeWidth(rec, ls, after - ls);
    if (right > f.right) dh = right - left > Width(f) ? f.left - left : f.right - right;
    else if (left < f.left) dh = f.left - left;
  }
  if (dv == 0 && dh == 0) return 0;
  if (redraw) TScrollBy(rec, dv, dh, 1);
  else LongRectOffset(&Rec(rec)->bounds, dh, dv);
  if (dh) ForgetColumn(rec);
  return 1;
}

// Carries out a numbered command or, for a negative value, an absolute position. Distances are
// held at the text's edges and nothing is done for a direction in which the text fits. The layout
// must exist.
extern "C" void TScrollCmd(TextRecord rec, int32 command, int32 redraw) {
  if (!CheckRec(rec, 1950) || !NeedLayout(rec, 1951)) return;
  TextRecordData* d = Rec(rec);
  const Rect f = d->frame;
  const LongRect b = d->bounds;
  int32 vRange = (b.bottom - b.top) - Height(f), hRange = (b.right - b.left) - Width(f) + 1;
  int32 dv = 0, dh = 0;
  int32 col = ColumnWidth(rec);
  if (command < 0) {
    // Bit 30 chooses horizontal, the low 30 bits are the position. 0x80000019 is vertical position
    // 25: the distance f.top - b.top - 25 puts the text's top 25 pixels above the frame. BarOf
    // reports positions in the same terms.
    if (command & 0x40000000) {
      int32 p = command & 0x3FFFFFFF;
      if (p > hRange) p = hRange;
      dh = f.left - b.left - p + 1;
    } else {
      int32 p = command & 0x3FFFFFFF;
      if (p > vRange) p = vRange;
      dv = f.top - b.top - p;
    }
  } else {
    switch (command) {
      case 0:
      case 1: return;
      // Up and left move the text by positive distances cut with min, down and right by negative
      // ones cut with max, so the text stops at its edge.
      case 2: dv = std::min(LineUpUnit(rec), f.top - b.top); break;
      case 3: dv = std::max(LineDownUnit(rec), f.bottom - b.bottom); break;
      case 4: dh = std::min(col, f.left - b.left + 1); break;
      case 5: dh = std::max(-col, f.right - b.right); break;
      // Page up leaves the line at the top in view. With lines of 10 scrolled by 15 in a frame of
      // 100 it moves by -5 + 100 = 95, and the cut line then ends exactly at the frame's bottom.
      case 6: dv = std::min(LineDownUnit(rec) + Height(f), f.top - b.top); break;
      case 7: dv = std::max(BottomLineUnit(rec) - Height(f), f.bottom - b.bottom); break;
      case 8: dh = std::min(Width(f), f.left - b.left + 1); break;
      case 9: dh = std::max(-Width(f), f.right - b.right); break;
      default: DBFailure("textmgr", 1990, "TScrollCmd: an unknown command"); return;
    }
  }
  // A negative range means the text is smaller than the frame in that direction; whatever was
  // worked out for it is dropped.
  if (vRange < 0) dv = 0;
  if (hRange < 0) dh = 0;
  if (dv == 0 && dh == 0) return;
  if (redraw) TScrollBy(rec, dv, dh, 1);
  else LongRectOffset(&Rec(rec)->bounds, dh, dv);
  if (dh) ForgetColumn(rec);
}

// One scroll step toward a point outside the frame, for dragging. It answers 0 for a point inside
// and 1 outside, also when the text is already at its edge. Repeated calls keep the scrolling
// going.
extern "C" int32 TAutoScroll(TextRecord rec, uInt32 point) {
  if (!CheckRec(rec, 2000) || !NeedLayout(rec, 2001)) return 0;
  int32 h = int16(point >> 16), v = int16(point & 0xFFFF);
  TextRecordData* d = Rec(rec);
  const Rect f = d->frame;
  const LongRect b = d->bounds;
  bool inside = h >= f.left && h < f.right && v >= f.top && v < f.bottom;
  if (inside) return 0;
  int32 dv = 0, dh = 0;
  if (b.bottom - b.top > Height(f)) {
    if (v < f.top) dv = std::min(LineUpUnit(rec), f.top - b.top);
    else if (v >= f.bottom) dv = std::max(LineDownUnit(rec), f.bottom - b.bottom);
  }
  if (b.right - b.left > Width(f)) {
    int32 col = ColumnWidth(rec);
    if (h < f.left + 1) dh = std::min(col, f.left + 1 - b.left);
    else if (h >= f.right) dh = std::max(-col, f.right - b.right);
  }
  // The edge limits can turn the distance around; a step away from the point is dropped.
  if (dv < 0 && v < f.top) dv = 0;
  if (dv > 0 && v >= f.bottom) dv = 0;
  if (dv || dh) TScrollBy(rec, dv, dh, 1);
  return 1;
}

// Measures text and leaves the font selected in the context. For a font with a ratio the width is
// brought near that of the unscaled font times the ratio by extra character spacing. With
// keepSpacing the spacing stays set for the output that follows, and the caller must reset it.
extern "C" int32 TMeasureText(void* dcIn, const uInt8* chars, uInt32 count, FontEntry* font, int32 keepSpacing) {
  HDC dc = static_cast<HDC>(dcIn);
  if (!dc || !font) return 0;
  TSelectFont(dc, font->hostFont);
  if (font->ratio == 0 || count < 2) return PlainExtent(dc, chars, count);
  // The reference width: the text in the font the scaled font was made from, on the screen.
  HDC screen = static_cast<HDC>(TMeasureDC());
  int32 ref = 0;
  if (screen) {
    HGDIOBJ old = SelectObject(screen, font->baseHostFont);
    ref = PlainExtent(screen, chars, count);
    SelectObject(screen, old);
    if (screen == dc) TSelectFont(dc, font->hostFont);
  }
  float want = float(ref) * font->ratio;
  int32 w = PlainExtent(dc, chars, count);
  int32 extra = int32(want - float(w));
  // Spreads the missing pixels over the gaps: a wanted 50 against a measured 44 for 5 characters
  // gives 6 / 4 = 1 per gap. The loop then takes spacing back while the measured text is too wide.
  // Text that is already too wide is left as it is.
  if (extra > 0) {
    int32 e = extra / int32(count - 1);
    SetTextCharacterExtra(dc, e);
    w = PlainExtent(dc, chars, count);
    while (float(w) > want && e >= 1) {
      SetTextCharacterExtra(dc, --e);
      w = PlainExtent(dc, chars, count);
    }
    if (!keepSpacing) SetTextCharacterExtra(dc, 0);
  }
  return w;
}

// ---- Stored text records ----

extern "C" MgErr TSaveText(Cookie refnum, TextRecord record, int32 id, int32 withText) {
  // Saves a record as a resource in big-endian order and counts the fonts it uses. The record
  // itself is not changed: all conversion happens in a copy.
  if (!record) {
    MG_FAILURE("TSaveText of a null text record");
    return kErrBadArg;
  }
  // The font uses are counted for this save only: a collection left running would refuse every
  // later font.
  bool started = !TCollectingFontUses();
  if (!TBeginFontUses()) MG_FAILURE("no memory to collect font uses");
  MgErr err = kNoErr;
  Handle copy = nullptr;
  do {
    int32 size = DZGetHandleSize(record);
    uInt32 n = Rec(record)->runCount;
    uInt32 runBytes;
    // The run count is checked against the block's size, with overflow-checked arithmetic, before
    // that many bytes are copied.
    if (size < kTextHeaderSize || !BECheckedMul(n, kTextRunSize, &runBytes) ||
        runBytes > uInt32(size - kTextHeaderSize)) {
      MG_FAILURE("TSaveText: the record's runs pass its end");
      err = kErrBadArg;
      break;
    }
    Handle text = Rec(record)->text;
    int32 textSize = withText && text ? AZGetHandleSize(text) : 0;
    uInt32 total = kTextHeaderSize + runBytes;
    if (withText && (textSize < 4 || !BECheckedAdd(total, uInt32(textSize), &total))) {
      err = kErrRsrcAdd;
      break;
    }
    copy = AZNewHandle(int32(total));
    if (!copy) {
      err = kErrRsrcAdd;
      break;
    }
    std::memcpy(*copy, *record, kTextHeaderSize + runBytes);
    // The header is taken out in host order first, since the stored fields are written over the
    // same bytes.
    TextRecordData r = *reinterpret_cast<TextRecordData*>(*copy);
    uInt8* out = *copy;
    BEPut32(out + 0, r.flags & ~kSaveClearedFlags);
    BEPut32(out + 4, r.mode);
    BEPut32(out + 8, withText ? 0 : 1);  // nonzero: no text follows
    BEPut16(out + 12, uInt16(r.frame.top));
    BEPut16(out + 14, uInt16(r.frame.left));
    BEPut16(out + 16, uInt16(r.frame.bottom));
    BEPut16(out + 18, uInt16(r.frame.right));
    BEPut32(out + 20, uInt32(r.bounds.top));
    BEPut32(out + 24, uInt32(r.bounds.left));
    BEPut32(out + 28, uInt32(r.bounds.bottom));
    BEPut32(out + 32, uInt32(r.bounds.right));
    // Bytes 36 and 60 are stored as zero and not read back; TLoadText sets up the members they
    // stand for itself.
    BEPut32(out + 36, 0);
    BEPut32(out + 40, r.backColor);
    BEPut32(out + 44, uInt32(r.selStart));
    BEPut32(out + 48, uInt32(r.selEnd));
    BEPut16(out + 52, r.reserved[0]);
    BEPut16(out + 54, r.reserved[1]);
    BEPut32(out + 56, n);
    BEPut32(out + 60, 0);
    BEPut32(out + 64, uInt32(r.font));
    BEPut32(out + 68, r.foreColor);
    // The current font and each run's font are counted, also when they are the same one.
    TCountFontUse(r.font);
    for (uInt32 i = 0; i < n; ++i) {
      uInt8* run = out + kTextHeaderSize + i * kTextRunSize;
      TextRun v;
      std::memcpy(&v, run, sizeof v);
      BEPut32(run, v.start);
      BEPut32(run + 4, uInt32(v.font));
      BEPut32(run + 8, v.color);
      TCountFontUse(v.font);
    }
    if (withText) {
      uInt8* t = out + kTextHeaderSize + runBytes;
      std::memcpy(t, *text, size_t(textSize));
      uInt32 count = *reinterpret_cast<uInt32*>(t);
      // The count is cut to the bytes the text handle really has, and the copy shrinks to match.
      // CheckStored accepts a count only when that many bytes follow it.
      if (count > uInt32(textSize - 4)) count = uInt32(textSize - 4);
      BEPut32(t, count);
      (void)AZSetHandleSize(copy, int32(kTextHeaderSize + runBytes + 4 + count));
    }
    // After success the handle is given up to the resource file, so copy is set to null and the
    // cleanup below frees it only on a failure.
    if ((err = RAdd(copy, refnum, kTextRecordType, id, nullptr)) != kNoErr) break;
    copy = nullptr;
  } while (false);
  if (copy) AZDisposeHandle(copy);
  // A collection that was running before this call belongs to the caller and goes on.
  if (started) TEndFontUses();
  return err;
}

namespace {

// The loaded font of a stored reference, with a reference of its own.
FontNumber LoadedFont(Cookie refnum, uInt32 ref, bool haveTable) {
  // A reference that cannot be resolved gives the application's standard font in plain form, so a
  // text still loads when its fonts are unknown. The result goes into the record, and TDispose
  // releases it.
  FontNumber f = haveTable ? TConvertedReference(refnum, ref) : -1;
  if (FontEntry* e = TFontEntry(f)) {
    ++e->refCount;
    return f;
  }
  if (haveTable) DbgPrintf("Error loading text !!!!! %ld", long(ref));
  f = TChangeFont(StandardFontNumbers[kStdAppFont], nullptr, 0, 0, 0, 0);
  return f;
}

// Checks a stored record of size bytes: its runs, its text and its selection. 4 when corrupt.
MgErr CheckStored(const uInt8* p, uInt32 size, uInt32* runsOut, uInt32* textCountOut, bool* hasTextOut) {
  // Reads only within size bytes and changes nothing; the three results are set only when all
  // checks pass. TLoadText relies on that for its later unchecked reads.
  if (size < uInt32(kTextHeaderSize)) return kErrEOF;
  uInt32 n = BEGet32(p + 56), runBytes, end;
  if (!BECheckedMul(n, kTextRunSize, &runBytes) || !BECheckedAdd(kTextHeaderSize, runBytes, &end) || end > size)
    return kErrEOF;
  // A zero word at 8 announces a text, but it counts only when bytes follow the runs. Otherwise
  // the record loads with an empty text and a selection at 0.
  bool hasText = BEGet32(p + 8) == 0 && size > end;
  uInt32 count = 0;
  if (hasText) {
    if (size - end < 4) return kErrEOF;
    count = BEGet32(p + end);
    if (count > size - end - 4) return kErrEOF;
  }
  uInt32 prev = 0;
  for (uInt32 i = 0; i < n; ++i) {
    uInt32 start = BEGet32(p + kTextHeaderSize + i * kTextRunSize);
    // The first run must start at 0 and each later one behind its predecessor, inside the text
    // when there is one. Starts of 0, 4, 4 are refused, because the second run would be empty.
    if (i == 0 ? start != 0 : start <= prev || (hasText && start >= count)) return kErrEOF;
    prev = start;
  }
  int32 s0 = int32(BEGet32(p + 44)), s1 = int32(BEGet32(p + 48));
  if (hasText && (s0 < 0 || s0 > s1 || uInt32(s1) > count)) return kErrEOF;
  *runsOut = n;
  *textCountOut = count;
  *hasTextOut = hasText;
  return kNoErr;
}

}  // namespace

// Loads a stored record: find the resource, check it, copy it, resolve its fonts and convert it in
// place. *recordOut is null unless the answer is kNoErr. A text passed in replaces the stored one
// and then belongs to the record.
extern "C" MgErr TLoadText(Cookie refnum, Handle text, int32 id, TextRecord* recordOut, int32 ignored) {
  (void)ignored;
  *recordOut = nullptr;
  Handle r = nullptr;
  MgErr err = RGet(refnum, kTextRecordType, id, &r);
  // The older type is tried when the first fails. If both fail, the first error is the one
  // answered.
  if (err != kNoErr && RGet(refnum, kOldTextRecordType, id, &r) != kNoErr) {
    gTextLastErr |= kTextErrNoText;
    return err;
  }
  uInt32 size = uInt32(AZGetHandleSize(r));
  uInt32 n = 0, count = 0;
  bool hasText = false;
  err = CheckStored(*r, size, &n, &count, &hasText);
  TextRecord rec = nullptr;
  if (err == kNoErr) {
    // The record works on a copy, so the resource can be released at once, whatever happens later.
    rec = DZNewHandle(int32(size));
    if (rec) std::memcpy(*rec, *r, size);
    else err = kErrMemFull;
  }
  (void)RReleaseResource(r);
  if (err != kNoErr) return err;

  // The file's font table maps the stored font references; without one every font is the
  // application font.
  bool haveTable = false;
  int32 bits = 0;
  Handle table = nullptr;
  // A file without a font table is not an error: it is noted in the bits for gTextLastErr and the
  // standard font is used. Other failures end the loading.
  if (MgErr e = RGet(refnum, kFontTableRsrc, kFontTableRsrcID, &table); e == kErrRsrcNotFound) {
    bits |= kTextErrSubstitute;
  } else if (e != kNoErr) {
    err = e;
  } else {
    err = TConvertFontTable(refnum, table, nullptr, 0);
    bits |= gTextLastErr;
    (void)RReleaseResource(table);
    haveTable = err == kNoErr;
  }
  Handle body = nullptr;
  if (err == kNoErr) {
    // The text: the bytes after the runs, or an empty text.
    uInt32 textAt = kTextHeaderSize + n * kTextRunSize;
    // Five cleared bytes make an empty text: a count of 0 and one spare byte.
    body = hasText ? AZNewHandle(int32(4 + count)) : AZNewHandleClear(5);
    if (!body) {
      err = kErrMemFull;
    } else if (hasText) {
      *reinterpret_cast<uInt32*>(*body) = count;
      std::memcpy(*body + 4, *rec + textAt + 4, count);
    }
  }
  // At this point body is null, so only the record has to be freed.
  if (err != kNoErr) {
    DZDisposeHandle(rec);
    gTextLastErr = bits;
    return err;
  }
  // The new header is built aside and copied over the stored one at the end, since the stored
  // fields are still being read until then.
  uInt8* p = *rec;
  TextRecordData d{};
  d.flags = BEGet32(p) & ~(kLoadClearedFlags | kLiveOnlyFlags);
  d.mode = BEGet32(p + 4);
  d.frame = {int16(BEGet16(p + 12)), int16(BEGet16(p + 14)), int16(BEGet16(p + 16)), int16(BEGet16(p + 18))};
  d.bounds = {int32(BEGet32(p + 20)), int32(BEGet32(p + 24)), int32(BEGet32(p + 28)), int32(BEGet32(p + 32))};
  d.layout = nullptr;
  // Colour words from 0x1000000 up stand for transparent.
  auto colour = [](uInt32 c) { return c >= kTransparent ? kTransparent : c; };
  d.backColor = colour(BEGet32(p + 40));
  d.selStart = hasText ? int32(BEGet32(p + 44)) : 0;
  d.selEnd = hasText ? int32(BEGet32(p + 48)) : 0;
  d.reserved[0] = BEGet16(p + 52);
  d.reserved[1] = BEGet16(p + 54);
  d.runCount = n;
  d.singleStart = 0;
  uInt32 fontRef = BEGet32(p + 64);
  d.foreColor = colour(BEGet32(p + 68));
  for (uInt32 i = 0; i < n; ++i) {
    uInt8* run = *rec + kTextHeaderSize + i * kTextRunSize;
    TextRun v = {BEGet32(run), LoadedFont(refnum, BEGet32(run + 4), haveTable), colour(BEGet32(run + 8))};
    // The address is worked out from *rec again, since loading the font comes between reading the
    // run and writing it back.
    std::memcpy(*rec + kTextHeaderSize + i * kTextRunSize, &v, sizeof v);
  }
  d.font = LoadedFont(refnum, fontRef, haveTable);
  if (text) {
    AZDisposeHandle(body);
    body = text;
  }
  d.text = body;
  std::memcpy(*rec, &d, sizeof d);
  (void)DZSetHandleSize(rec, int32(kTextHeaderSize + n * kTextRunSize));
  *recordOut = rec;
  gTextLastErr = bits;
  return kNoErr;
}

extern "C" int32 TScrollTrackPen() { return gScrollTrackPen; }

// ---- Editing, selection and the caret ----

#include "device.h"
#include "support.h"
#include "window.h"

namespace {

constexpr uInt32 kCaretArmed = 0x2;  // caret state word: the caret timer is armed
constexpr uInt32 kEditFontMask = 0x8D;

// The occurrence is the timer and the handler ties it to CaretFired. CaretClock makes both on
// first use and TDisposeCaretClock frees them.
Occurrence gCaretOccurrence;
OccurHandler gCaretHandler;
// The window that was current when the caret was installed. The timer can fire while another
// window is current, so the caret has to be drawn in this one.
WindowRef gBlinkWindow;
uInt32 gCaretState;

void CaretFired(uInt32);

// The caret occurrence and its handler, made on first use.
bool CaretClock() {
  // If the occurrence is no longer valid both parts are made anew. False means no caret timer can
  // be had; the caret then simply does not blink.
  if (gCaretHandler && ValidateOccurrence(gCaretOccurrence) > 0) return true;
  gCaretOccurrence = NewOccurrence();
  if (!gCaretOccurrence) return false;
  gCaretHandler = NewOccurHandler(gCaretOccurrence, CaretFired, 0);
  return gCaretHandler != nullptr;
}

void CancelCaret() {
  // Does nothing unless the timer is armed, so it may be called at any time. What shows on the
  // screen is left as it is.
  if (gCaretState & kCaretArmed) {
    if (gCaretHandler) (void)CancelOccurHandler(gCaretHandler);
    gCaretState &= ~kCaretArmed;
  }
}

// Toggles the caret of a laid-out text in the window's port: the port is switched only when the
// window is not the current one already, and put back after.
void ToggleCaretIn(TextRecord r, WindowRec** window) {
  const bool setup = window && window != WCurrentWindow();
  WindowRec** saved = nullptr;
  if (setup) WSetup(window, &saved);
  if (Rec(r)->layout) TToggleCaret(r);
  if (setup) WDone(saved);
}

// The handler is armed at most once. A call while it is armed only moves the deadline, which is
// how each keystroke puts off the next blink.
void ArmCaret(int32 delay) {
  if (!CaretClock()) return;
  if (!(gCaretState & kCaretArmed)) {
    if (OnOccurrence(gCaretHandler, 1) != kNoErr) return;
    gCaretState |= kCaretArmed;
  }
  (void)SetOccurrenceTimeout(gCaretOccurrence, DeviceTicks() + uInt32(delay));
}

void CaretFired(uInt32) {
  // A firing uses up the arming, so the flag goes first. TCaretTimer then arms the timer again,
  // which it could not do with the flag still set.
  gCaretState &= ~kCaretArmed;
  TCaretTimer();
}

int32 Clamp(int32 v, int32 lo, int32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// The selection clamped to the text and ordered.
void SelRange(TextRecord r, int32* s, int32* e) {
  int32 n = int32(Count(r));
  *s = Clamp(Rec(r)->selStart, 0, n);
  *e = Clamp(Rec(r)->selEnd, 0, n);
  if (*e < *s) std::swap(*s, *e);
}

bool IsCurrentStyle(TextRecord r, FontNumber f, uInt32 color) {
  return TCompareFonts(f, Rec(r)->font, kEditFontMask) == 0 && color == Rec(r)->foreColor;
}

int32 EditKind(TextRecord r) { return int32(Rec(r)->mode & kTModeEditKind); }

// Which end of the selection moves when it is extended: nonzero for the start, 0 for the end. It
// is kept in the line table's header, so without a layout it reads as 0 and setting it does
// nothing.
uInt16 Anchor(TextRecord r) { return Rec(r)->layout ? Hdr(Rec(r)->layout)->anchor : 0; }
void SetAnchor(TextRecord r, uInt16 a) {
  if (Rec(r)->layout) Hdr(Rec(r)->layout)->anchor = a;
}

// Flag 0x400 after a move: set when the offset is 0 or follows a line break and the character
// at it is none.
void SetLineStartFlag(TextRecord r, int32 at) {
  // Decides on which line a caret at a soft break is shown after the move: without the flag
  // LineOfOffset puts it at the end of the upper line.
  int32 n = int32(Count(r));
  const uInt8* t = Chars(r);
  bool set = at == 0 || (at > 0 && at <= n && IsBreak(t[at - 1]) && (at == n || !IsBreak(t[at])));
  if (set) Rec(r)->flags |= kTextCaretNextLine;
  else Rec(r)->flags &= ~kTextCaretNextLine;
}

bool HexDigit(uInt8 c, uInt8* v) {
  if (c >= '0' && c <= '9') *v = uInt8(c - '0');
  else if (c >= 'a' && c <= 'f') *v = uInt8(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') *v = uInt8(c - 'A' + 10);
  else return false;
  return true;
}

// Runs fresh from another record's runs in [start, end), moved down by start.
void CopyRunsFrom(TextRecord clip, TextRecord src, int32 start, int32 end) {
  // For runs at 0, 5 and 9 and the range 6 to 12, the first is left out and the others become 0
  // and 3. clip must have no runs when this is called, since its entries are written over without
  // releasing any font.
  int32 n = int32(Rec(src)->runCount);
  if (n == 0) return;
  std::vector<TextRun> out;
  for (int32 i = 0; i < n; ++i) {
    TextRun x = Runs(src)[i];
    int32 s = int32(x.start);
    int32 next = i + 1 < n ? int32(Runs(src)[i + 1].start) : kWholeText;
    if (next <= start || s >= end) continue;
    out.push_back({uInt32(s < start ? 0 : s - start), x.font, x.color});
  }
  if (out.empty() || DZSetHandleSize(clip, kTextHeaderSize + int32(out.size()) * kTextRunSize) != kNoErr) return;
  for (size_t i = 0; i < out.size(); ++i) Runs(clip)[i] = {out[i].start, HeldFont(out[i].font), out[i].color};
  Rec(clip)->runCount = uInt32(out.size());
}

// The selection's characters removed from the text, the handle left at its size: an insertion
// that replaces the selection writes into the room it has already made.
void RemoveSelection(TextRecord rec) {
  // Run starts inside the removed part move to its start and later ones down by its length:
  // removing 3 to 6 takes a run at 4 to 3 and one at 8 to 5. Empty runs can remain, so
  // TCompactRuns should follow.
  int32 s, e;
  SelRange(rec, &s, &e);
  int32 n = int32(Count(rec)), len = e - s;
  Rec(rec)->selStart = Rec(rec)->selEnd = s;
  if (len <= 0) return;
  uInt8* t = Chars(rec);
  std::memmove(t + s, t + e, size_t(n - e));
  *reinterpret_cast<uInt32*>(*Rec(rec)->text) = uInt32(n - len);
  TMarkChanged(rec, s, len, 0);
  for (uInt32 i = 0; i < Rec(rec)->runCount; ++i) {
    TextRun& x = Runs(rec)[i];
    if (int32(x.start) > s && int32(x.start) < e) x.start = uInt32(s);
    else if (int32(x.start) >= e) x.start -= uInt32(len);
  }
}

}  // namespace

// Takes the selected characters out, gives their room back and leaves a caret. Runs are not tidied
// here: TKey and AfterTransfer call TCompactRuns afterwards.
extern "C" void TDeleteSelection(TextRecord rec) {
  if (!CheckRec(rec, 2500) || !Rec(rec)->text) return;
  RemoveSelection(rec);
  (void)AZSetHandleSize(Rec(rec)->text, 4 + int32(Count(rec)));
}

// Replaces the selection with count characters and puts the caret behind them. It answers the
// number inserted or an error code, so callers compare the answer with count. With styled the new
// characters get the current style; otherwise they join a neighbouring run and the caller restyles
// them.
extern "C" int32 TInsertChars(TextRecord rec, const uInt8* chars, uInt32 count, int32 styled) {
  if (!CheckRec(rec, 2530)) return 0;
  if (!Rec(rec)->text) {
    Handle t = AZNewHandle(4);
    if (!t) return kErrMemFull;
    *reinterpret_cast<uInt32*>(*t) = 0;
    Rec(rec)->text = t;
  }
  int32 s, e;
  SelRange(rec, &s, &e);
  int32 n = int32(Count(rec)), k = int32(count);
  // Grown first, so a failure leaves the text (selection included) as it was.
  if (MgErr err = AZSetHandleSize(Rec(rec)->text, 4 + n + k); err != kNoErr) return err;
  if (e > s) {
    // Runs emptied by the deletion go before the insertion moves run starts.
    RemoveSelection(rec);
    TCompactRuns(rec);
    n = int32(Count(rec));
  }
  int32 at = s;
  uInt8* t = Chars(rec);
  // The tail moves up first to open the gap, then the new characters fill it.
  std::memmove(t + at + k, t + at, size_t(n - at));
  if (k) std::memcpy(t + at, chars, size_t(k));
  *reinterpret_cast<uInt32*>(*Rec(rec)->text) = uInt32(n + k);
  // The room the replaced selection left over is given back (a shrink, which does not fail).
  if (e > s) (void)AZSetHandleSize(Rec(rec)->text, 4 + n + k);
  TMarkChanged(rec, at, 0, k);
  Rec(rec)->selStart = Rec(rec)->selEnd = at + k;
  int32 runs = int32(Rec(rec)->runCount);
  if (runs == 0 || k == 0) return k;
  // A run beginning at the insertion point keeps the new characters only in the current style;
  // otherwise they join the run before.
  for (int32 i = 1; i < runs; ++i) {
    TextRun& x = Runs(rec)[i];
    // Characters inserted at 5 move a run starting at 5 only if its style differs from the current
    // one; then they join the run in front. A run in the current style keeps its start and so
    // takes the new characters in.
    if (int32(x.start) > at || (int32(x.start) == at && !IsCurrentStyle(rec, x.font, x.color))) x.start += uInt32(k);
  }
  if (!styled) return k;
  TextRun holder = Runs(rec)[RunAt(rec, uInt32(at))];
  if (IsCurrentStyle(rec, holder.font, holder.color)) return k;
  // The inserted range is selected for a moment so that TSetFont and TSetForeColor restyle just
  // that part; then the caret returns behind it.
  Rec(rec)->selStart = at;
  Rec(rec)->selEnd = at + k;
  uInt32 color = Rec(rec)->foreColor;
  TSetFont(rec, Rec(rec)->font, kEditFontMask, 0);
  TSetForeColor(rec, color);
  Rec(rec)->selStart = Rec(rec)->selEnd = at + k;
  return k;
}

// Typed or programmed insertion in the current style. It also ends a half-entered hex byte and a
// word drag, which no longer fit the changed text.
extern "C" void TInsert(TextRecord rec, const uInt8* chars, uInt32 count) {
  if (!CheckRec(rec, 2580)) return;
  (void)TInsertChars(rec, chars, count, 1);
  ForgetColumn(rec);
  Rec(rec)->flags &= ~(kTextHexHalf | kTextWordDrag);
}

// Turns hex digits into bytes, skipping blanks and line breaks. Any other character refuses the
// whole input with 0 and leaves the text alone. An odd last digit becomes a byte of its own, "12
// 3" gives 12 03, and kTextHexHalf lets the next typed digit complete it.
extern "C" int32 TPasteHex(TextRecord rec, const uInt8* chars, uInt32 count) {
  if (!CheckRec(rec, 2600)) return 0;
  std::vector<uInt8> bytes;
  int32 pending = -1;
  for (uInt32 i = 0; i < count; ++i) {
    uInt8 c = chars[i], v;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (!HexDigit(c, &v)) return 0;
    if (pending < 0) {
      pending = v;
    } else {
      bytes.push_back(uInt8(pending << 4 | v));
      pending = -1;
    }
  }
  if (pending >= 0) bytes.push_back(uInt8(pending));
  if (pending >= 0) Rec(rec)->flags |= kTextHexHalf;
  else Rec(rec)->flags &= ~kTextHexHalf;
  if (!bytes.empty() && TInsertChars(rec, bytes.data(), uInt32(bytes.size()), 0) != int32(bytes.size())) return 0;
  return 1;
}

// Fills clip with the selected characters and their styles. Plain text takes its runs along;
// hidden or hex text is copied in the form it is displayed, so a password arrives as stars and not
// as its characters.
extern "C" void TCopySelection(TextRecord rec, TextRecord clip) {
  if (!CheckRec(rec, 2640) || !clip || clip == rec) return;
  int32 n = int32(Count(rec));
  int32 start = Clamp(Rec(rec)->selStart, 0, n), end = Clamp(Rec(rec)->selEnd, 0, n);
  if (end < start) end = start;
  const uInt8* t = Rec(rec)->text ? Chars(rec) : nullptr;
  // The characters are copied out before clip is changed.
  std::vector<uInt8> range(t ? t + start : t, t ? t + end : t);
  // The clip's runs go; it takes rec's current style.
  for (uInt32 i = 0; i < Rec(clip)->runCount; ++i) TDisposeFont(Runs(clip)[i].font);
  Rec(clip)->runCount = 0;
  (void)DZSetHandleSize(clip, kTextHeaderSize);
  // Held before clip's old font is released, as both may be the same.
  FontNumber f = HeldFont(Rec(rec)->font);
  TDisposeFont(Rec(clip)->font);
  Rec(clip)->font = f;
  Rec(clip)->foreColor = Rec(rec)->foreColor;
  uInt32 mode = Rec(rec)->mode;
  if (mode & (kTModePassword | kTModeHex)) {
    int32 len = int32(range.size());
    uInt8* shown = TDisplayString(mode, range.data(), &len, Rec(rec)->font);
    if (shown) {
      (void)TSetText(clip, shown, uInt32(len));
      DZDisposePtr(reinterpret_cast<Ptr>(shown));
    } else {
      (void)TSetText(clip, reinterpret_cast<const uInt8*>("*"), 1);
    }
  } else {
    (void)TSetText(clip, range.data(), uInt32(range.size()));
    // Only here do runs make sense: in the display form of the other branch, offsets no longer
    // match the source. It must follow TSetText, which would drop runs that clip already had.
    CopyRunsFrom(clip, rec, start, end);
  }
  int32 cn = int32(Count(clip));
  Rec(clip)->selStart = Rec(clip)->selEnd = cn;
  TMarkChanged(clip, -1, 0, 0);
  TCompactRuns(clip);
  TUpdateCurrentStyle(clip);
}

// ---- The caret ----

extern "C" void TInstallCaret(TextRecord rec) {
  // Only one text blinks at a time. Another one still installed is cancelled and removed first;
  // the new text then starts with no timer armed.
  if (gBlinkText && gBlinkText != rec) {
    DbgOutputLine("A some other text is still flashing in Install caret");
    CancelCaret();
    TRemoveCaret(gBlinkText);
  }
  if (!gBlinkText) {
    gBlinkText = rec;
    gBlinkWindow = WCurrentWindow();
    gCaretState = 0;
  }
}

extern "C" void TRemoveCaret(TextRecord rec) {
  // A wrong text and an armed timer are reported, and the state is reset all the same. Call
  // TStopCaret first, as TDeactivateCaret does; this routine changes nothing on the screen.
  if (gBlinkText != rec) DBFailure("textmgr", 1137, "removing the caret of a text that does not blink");
  if (gCaretState & kCaretArmed) {
    DBFailure("textmgr", 1139, "the caret timer is armed while its caret is removed");
    CancelCaret();
  }
  gBlinkText = nullptr;
  gBlinkWindow = nullptr;
  gCaretState = 0;
}

extern "C" void TDisposeCaretClock() {
  CancelCaret();
  if (gCaretHandler) (void)DisposeOccurHandler(gCaretHandler);
  if (gCaretOccurrence) (void)DisposeOccurrence(gCaretOccurrence);
  gCaretHandler = nullptr;
  gCaretOccurrence = 0;
  gCaretState &= ~kCaretArmed;
}

// Shows the caret or selection of the blinking text if it is hidden, then sets the timer. Only an
// empty selection in the two editing modes tested below blinks; for a range the timer is cancelled
// and the highlight stands still.
extern "C" void TRestartCaret(int32 delay) {
  TextRecord r = gBlinkText;
  if (!r) return;
  if (!(Rec(r)->flags & kTextShown) && Rec(r)->layout && !(Rec(r)->flags & kTextNoCaret)) TToggleCaret(r);
  int32 kind = EditKind(r);
  if (Rec(r)->selStart == Rec(r)->selEnd && (kind == 0x400 || kind == 0x500)) ArmCaret(delay);
  else CancelCaret();
}

// Stops the blinking; with hide it also takes the caret or highlight off the screen. Calls that
// change text or selection do this first, so that old pixels are not inverted at a new position.
extern "C" void TStopCaret(int32 hide) {
  TextRecord r = gBlinkText;
  if (!r) return;
  if (hide && (Rec(r)->flags & kTextShown) && Rec(r)->layout) TToggleCaret(r);
  CancelCaret();
}

// One blink: flip the caret in its own window and arm the timer for the next. A range must not
// blink, so it is reported and the timer stays off.
extern "C" void TCaretTimer() {
  TextRecord r = gBlinkText;
  if (!r) {
    DbgOutputLine("Flashing NULL text");
    return;
  }
  if (Rec(r)->selStart != Rec(r)->selEnd) {
    DBFailure("textmgr", 1101, "the caret timer fired for a selection");
    return;
  }
  // The delay between blinks is 500, against 1000 after an edit, so the caret stands still a
  // little longer while someone types.
  ToggleCaretIn(r, gBlinkWindow);
  ArmCaret(500);
}

extern "C" void THideCaret(TextRecord rec) {
  if (!CheckRec(rec, 2700)) return;
  if (gBlinkText == rec) TStopCaret(1);
  Rec(rec)->flags |= kTextNoCaret;
}

extern "C" void TShowCaret(TextRecord rec) {
  if (!CheckRec(rec, 2710)) return;
  Rec(rec)->flags &= ~kTextNoCaret;
  if (gBlinkText == rec) TRestartCaret(1000);
}

extern "C" void TActivateCaret(TextRecord rec) {
  if (!CheckRec(rec, 2720)) return;
  TUpdateTextLayout(rec);
  TInstallCaret(rec);
  TRestartCaret(1000);
}

// Takes the caret away. A selected range stays highlighted when the mode asks to keep it. The
// second branch serves a text that does not blink but still shows its caret or selection.
extern "C" void TDeactivateCaret(TextRecord rec) {
  if (!CheckRec(rec, 2730)) return;
  if (gBlinkText == rec) {
    bool keep = (Rec(rec)->mode & kTModeKeepSel) && Rec(rec)->selStart != Rec(rec)->selEnd;
    TStopCaret(keep ? 0 : 1);
    TRemoveCaret(rec);
  } else if ((Rec(rec)->flags & kTextShown) && Rec(rec)->layout &&
             !((Rec(rec)->mode & kTModeKeepSel) && Rec(rec)->selStart != Rec(rec)->selEnd)) {
    TToggleCaret(rec);
  }
}

// Does nothing for an active text. The flag is set before drawing because it changes how the text
// is drawn: BackOf then gives a transparent text a background.
extern "C" void TActivate(TextRecord rec, int32 redraw) {
  if (!CheckRec(rec, 2740) || (Rec(rec)->flags & kTextActive)) return;
  Rec(rec)->flags |= kTextActive;
  if (redraw) (void)TDraw(rec);
  TActivateCaret(rec);
}

extern "C" void TDeactivate(TextRecord rec, int32 redraw) {
  if (!CheckRec(rec, 2750) || !(Rec(rec)->flags & kTextActive)) return;
  if (!redraw) {
    // Without redraw nothing may be drawn, so the caret state is just dropped and the screen left
    // to the caller.
    if (gBlinkText == rec) {
      CancelCaret();
      gBlinkText = nullptr;
      gBlinkWindow = nullptr;
      gCaretState = 0;
    }
  } else {
    TDeactivateCaret(rec);
  }
  Rec(rec)->flags &= ~kTextActive;
  // A transparent text had a background painted while it was active, so its window has to draw the
  // area again to show what lies behind.
  if (redraw && (Rec(rec)->backColor == kTransparent || (Rec(rec)->mode & kTModeOverDrawing))) {
    if (WindowRef w = WCurrentWindow()) {
      Rect f = FullFrame(rec);
      WInvalRect(w, &f);
    }
  }
}

// ---- Cut, copy and paste ----

namespace {
// After a transfer: caret into view, drawing, and for an active text layout and caret.
void AfterTransfer(TextRecord r, int32 redraw) {
  // Runs are tidied before the current style is read from them, and the scroll position is settled
  // before drawing, so the text is drawn once at its final place.
  TCompactRuns(r);
  TUpdateCurrentStyle(r);
  if (Rec(r)->layout) (void)TScrollToOffset(r, Rec(r)->selStart, 0);
  ForgetColumn(r);
  Rec(r)->flags &= ~(kTextHexHalf | kTextWordDrag);
  if (redraw && Rec(r)->layout) (void)TDraw(r);
  if (Rec(r)->flags & kTextActive) {
    TUpdateTextLayout(r);
    if (gBlinkText == r) TRestartCaret(1000);
  }
}
}  // namespace

// Copies the selection when a clip is given, then deletes it; with a null clip it is a plain
// delete. The caret is stopped first, while lines and selection still match the screen.
extern "C" void TCut(TextRecord rec, TextRecord clip, int32 redraw) {
  if (!CheckRec(rec, 2800)) return;
  if (gBlinkText == rec) TStopCaret(redraw);
  if (clip) TCopySelection(rec, clip);
  TDeleteSelection(rec);
  AfterTransfer(rec, redraw);
}

// Replaces the selection with the clip's characters. Into a hex text they go as hex digits, and
// input that is not hex is answered with a beep, after the selection has gone already. Otherwise
// the clip's styles are laid over the inserted range.
extern "C" void TPaste(TextRecord rec, TextRecord clip, int32 redraw) {
  if (!CheckRec(rec, 2830)) return;
  if (gBlinkText == rec) TStopCaret(redraw);
  TDeleteSelection(rec);
  ForgetColumn(rec);
  Rec(rec)->flags &= ~kTextWordDrag;
  if (clip && clip != rec && Rec(clip)->text) {
    uInt32 k = Count(clip);
    std::vector<uInt8> chars(Chars(clip), Chars(clip) + k);
    if (Rec(rec)->mode & kTModeHex) {
      if (!TPasteHex(rec, chars.data(), k)) WBeep();
    } else {
      int32 at = Rec(rec)->selStart;
      // Restyling is needed for a clip of several runs, or for one whose single style differs from
      // the current one. The characters themselves go in unstyled.
      bool styled = Rec(clip)->runCount >= 2 || !IsCurrentStyle(rec, Rec(clip)->font, Rec(clip)->foreColor);
      if (TInsertChars(rec, chars.data(), k, 0) == int32(k) && styled && k > 0) {
        // The clip's runs (or its one style) replace the styles of the inserted range.
        std::vector<TextRun> src;
        if (Rec(clip)->runCount) src.assign(Runs(clip), Runs(clip) + Rec(clip)->runCount);
        else src.push_back({0, Rec(clip)->font, Rec(clip)->foreColor});
        // The split already yields one entry for the range, so a clip of two runs asks for one
        // spare.
        int32 insertCount = int32(src.size()) - 1;
        int32 first, last;
        TSplitRuns(rec, at, at + int32(k), insertCount, &first, &last);
        if (first >= 0) {
          // The split leaves first..last covering the range, with insertCount spare entries.
          int32 have = last - first + 1;
          // Each entry takes a clip run with its start moved by the insertion point: runs at 0 and
          // 4 pasted at 10 become 10 and 14. Entries beyond the clip's runs start at the end of
          // the range, are therefore empty, and go in TCompactRuns.
          for (int32 i = 0; i < have; ++i) {
            TextRun& x = Runs(rec)[first + i];
            TDisposeFont(x.font);
            const TextRun& c = src[size_t(i < int32(src.size()) ? i : int32(src.size()) - 1)];
            x = {uInt32(at) + (i < int32(src.size()) ? c.start : k), HeldFont(c.font), c.color};
          }
        }
        Rec(rec)->selStart = Rec(rec)->selEnd = at + int32(k);
      }
    }
  }
  AfterTransfer(rec, redraw);
}

// ---- Keys ----

extern "C" void TKey(TextRecord rec, int32 key, uInt32 character, uInt32 modifiers, int32 redraw) {
  if (!CheckRec(rec, 2900)) return;
  // Read before the flags are cleared: whether the key before left a hex byte with one digit. Any
  // key ends that state; a further digit uses this copy.
  bool hexPending = (Rec(rec)->flags & kTextHexHalf) != 0;
  Rec(rec)->flags &= ~(kTextHexHalf | kTextWordDrag);
  int32 n = int32(Count(rec));
  int32 s, e;
  SelRange(rec, &s, &e);
  FontNumber font = Rec(rec)->font;
  const uInt8* t = Rec(rec)->text ? Chars(rec) : nullptr;
  bool del = false, insert = false, moved = false, page = false;
  uInt8 bytes[2];
  uInt32 nBytes = 0;
  // The switch works out new ends s and e and what is to be done; deleting, inserting and
  // scrolling follow below, so the screen is handled the same for all keys. Up and down store
  // their selection themselves, and unknown keys return at once.
  switch (key) {
    case vkClear: del = e > s; break;
    case vkDelete:
      // With a caret, forward delete takes in the character behind it, held at the text's end.
      // Backspace below does the same to the front.
      if (e == s && t) e = TNextCharIndex(t, s, font) > n ? n : TNextCharIndex(t, s, font);
      del = true;
      break;
    case vkAscii:
      if (character == 8 || character == 127) {
        if (e == s && t) s = TPrevCharIndex(t, s, font);
        del = true;
      } else {
        bytes[0] = uInt8(character);
        nBytes = 1;
        insert = true;
      }
      break;
    case vk2ByteChar:
    case vk4ByteChar:
      // A double-byte character: its low byte, then its second byte (only these two belong).
      bytes[0] = uInt8(character);
      bytes[1] = uInt8(character >> 8);
      nBytes = 2;
      insert = true;
      break;
    case vkHome:
    case vkEnd:
      TStopCaret(redraw);
      s = e = key == vkHome ? 0 : n;
      moved = true;
      break;
    case vkPageUp:
    case vkPageDown:
      // Paging scrolls without moving the caret, and page keeps the end of this routine from
      // scrolling back to it.
      TScrollCmd(rec, key == vkPageUp ? 6 : 7, redraw);
      page = true;
      break;
    case vkLeft:
    case vkRight: {
      TStopCaret(redraw);
      bool left = key == vkLeft;
      if (modifiers & wmShift) {
        // Extending moves the end named by the anchor. If it passes the other end the two are
        // swapped and the anchor turns over: with 4..5 and the end moving, the left key gives
        // 4..4, then 3..4 with the start moving.
        bool startMoves = Anchor(rec) != 0;
        int32& end = startMoves ? s : e;
        end = left ? (t ? TPrevCharIndex(t, end, font) : 0) : (t ? TNextCharIndex(t, end, font) : 0);
        end = Clamp(end, 0, n);
        if (e < s) {
          std::swap(s, e);
          SetAnchor(rec, startMoves ? 0 : 1);
        }
      } else if (e > s) {
        // Without Shift an arrow only collapses a selected range to its left or right end.
        if (left) e = s;
        else s = e;
      } else {
        s = left ? (t ? TPrevCharIndex(t, s, font) : 0) : (t ? TNextCharIndex(t, s, font) : 0);
        s = e = Clamp(s, 0, n);
      }
      moved = true;
      break;
    }
    case vkUp:
    case vkDown: {
      TStopCaret(redraw);
      TUpdateTextLayout(rec);
      Handle lt = Rec(rec)->layout;
      if (!lt || !Hdr(lt)->count) return;
      bool up = key == vkUp, shift = (modifiers & wmShift) != 0;
      bool startMoves = shift && Anchor(rec) != 0;
      if (!shift && e > s) {
        if (up) e = s;
        else s = e;
      }
      int32 off = shift ? (startMoves ? s : e) : s;
      // The column is taken once and kept over a series of up and down keys, so passing a short
      // line does not lose the original position.
      if (Hdr(lt)->column == kNoColumn) Hdr(lt)->column = uInt16(int16(TOffsetToPoint(rec, off, 1) >> 16));
      int32 top;
      bool prevEnd;
      int32 line = LineOfOffset(rec, off, 1, &top, &prevEnd);
      int32 nl = int32(Hdr(lt)->count), target = up ? line - 1 : line + 1;
      // Up from the first line goes to the text's start and down from the last line to its end.
      // The column is dropped, as the caret no longer stands on it.
      if (target < 0) {
        off = 0;
        Rec(rec)->flags |= kTextCaretNextLine;
        Hdr(lt)->column = kNoColumn;
      } else if (target >= nl) {
        off = n;
        Rec(rec)->flags &= ~kTextCaretNextLine;
        Hdr(lt)->column = kNoColumn;
      } else {
        // Aims at the middle of the target line's height, so the point falls into that line
        // whatever the heights of its neighbours.
        int32 targetTop = up ? top - Lines(lt)[target].height : top + Lines(lt)[line].height;
        int32 v = targetTop + Lines(lt)[target].height / 2;
        int32 h = int16(Hdr(lt)->column);
        off = TPointToOffset(rec, uInt32(h) << 16 | uInt16(v), 0);
        // The border found may lie at either end of the target line. At its start the caret must
        // show on this line and at its end not on the following one, so the flag is set
        // accordingly.
        if (off == int32(Lines(lt)[target].start)) Rec(rec)->flags |= kTextCaretNextLine;
        else if (target + 1 < nl && off == int32(Lines(lt)[target + 1].start)) Rec(rec)->flags &= ~kTextCaretNextLine;
      }
      if (!shift) {
        s = e = off;
      } else {
        (startMoves ? s : e) = off;
        if (e < s) {
          std::swap(s, e);
          SetAnchor(rec, startMoves ? 0 : 1);
        }
      }
      // The selection is stored here and moved stays false, since the common path for moves would
      // forget the column that the next up or down key needs.
      Rec(rec)->selStart = s;
      Rec(rec)->selEnd = e;
      TUpdateCurrentStyle(rec);
      if (off == 0 || (off <= n && off > 0 && IsBreak(Chars(rec)[off - 1]) && (off == n || !IsBreak(Chars(rec)[off]))))
        Rec(rec)->flags |= kTextCaretNextLine;
      break;
    }
    default: return;
  }
  // Common end of the horizontal moves and Home and End: store the selection, drop the column,
  // take the style there and decide on which side of a line start the caret stands.
  if (moved) {
    Rec(rec)->selStart = s;
    Rec(rec)->selEnd = e;
    ForgetColumn(rec);
    TUpdateCurrentStyle(rec);
    SetLineStartFlag(rec, (modifiers & wmShift) && Anchor(rec) ? s : e);
  }
  bool edited = false;
  if (del) {
    // The caret is hidden while the old selection still stands, as it is drawn from that; only
    // then are the new ends stored and removed.
    TStopCaret(redraw);
    ForgetColumn(rec);
    Rec(rec)->selStart = s;
    Rec(rec)->selEnd = e;
    edited = e > s;
    TDeleteSelection(rec);
    TCompactRuns(rec);
    SetLineStartFlag(rec, Rec(rec)->selStart);
    TUpdateCurrentStyle(rec);
  }
  if (insert) {
    // Hex text takes single digits. The first becomes a whole byte with the value of the digit;
    // the second replaces that byte with both: 3 and then A give 03 and then 3A. Any other
    // character beeps.
    if (Rec(rec)->mode & kTModeHex) {
      uInt8 v;
      if (nBytes != 1 || !HexDigit(bytes[0], &v)) {
        WBeep();
        insert = false;
      } else {
        nBytes = 1;
        bytes[0] = v;
        if (hexPending && s > 0 && s == e && t) {
          bytes[0] = uInt8(t[s - 1] << 4 | v);
          // Selecting the half byte lets the insertion below replace it.
          Rec(rec)->selStart = s - 1;
          Rec(rec)->selEnd = s;
        } else {
          Rec(rec)->flags |= kTextHexHalf;
        }
      }
    }
    if (insert) {
      TStopCaret(redraw);
      bool replaced = Rec(rec)->selStart != Rec(rec)->selEnd;
      if (TInsertChars(rec, bytes, nBytes, 1) == int32(nBytes)) edited = true;
      if (replaced) TCompactRuns(rec);
    }
  }
  // After an edit the scrolling only moves the bounds, because the whole text is drawn next; a
  // plain move draws by itself when it scrolls.
  if (!page && Rec(rec)->layout) (void)TScrollToOffset(rec, Rec(rec)->selStart, !edited && redraw);
  if (edited && redraw && Rec(rec)->layout) (void)TDraw(rec);
  TRestartCaret(1000);
}

// ---- Words ----

namespace {
bool IsAlnum(uInt8 c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsWordChar(uInt8 c) { return IsAlnum(c) || c == '_'; }
}  // namespace

// Finds the word, number or single character around offset, for double clicks and word drags. A
// null anchor pointer also means that offset is taken as it is; with one, a caret at a line's end
// is first moved to the character before it.
extern "C" void TWordBounds(TextRecord rec, int32 offset, int32* start, int32* end, uInt16* anchor) {
  int32 s = 0, e = 0;
  if (!CheckRec(rec, 3000) || !Rec(rec)->text) {
    if (start) *start = 0;
    if (end) *end = 0;
    if (anchor) *anchor = 0;
    return;
  }
  int32 n = int32(Count(rec));
  const uInt8* t = Chars(rec);
  FontNumber font = Rec(rec)->font;
  int32 given = offset;
  if (offset > 0 && !(Rec(rec)->flags & kTextCaretNextLine) && anchor) offset = TPrevCharIndex(t, offset, font);
  if (offset >= n) offset = n - 1;
  if (offset < 0) offset = 0;
  uInt32 mode = Rec(rec)->mode;
  if (n == 0) {
    s = e = 0;
  } else if (mode & kTModePassword) {
    // Hidden text is taken by whole lines, since its word borders are not visible.
    for (s = offset; s > 0 && !IsBreak(t[s - 1]); --s) {}
    for (e = offset; e < n && !IsBreak(t[e]); ++e) {}
  } else if (mode & kTModeHex) {
    // Hex text is taken by displayed pairs of bytes: offsets 2 and 3 both give 2 to 4, cut at the
    // text's end.
    s = offset % 2 ? offset - 1 : offset;
    e = std::min(offset % 2 ? offset + 1 : offset + 2, n);
  } else {
    uInt8 dp = NumDecimalPoint();
    if (!dp) dp = '.';
    auto numChar = [dp](uInt8 c) { return c == '+' || c == '-' || c == dp || IsWordChar(c); };
    // Goes back over anything that could belong to a number, then reads a number forward from
    // there. It counts only if offset lies inside and no letter or underscore follows: "-12.5e3"
    // is taken whole, "12ab" is not a number and is taken as a word.
    int32 b = offset;
    while (b > 0 && numChar(t[b - 1])) --b;
    // A number from there: sign, digits, decimal part, exponent.
    int32 p = b;
    if (p < n && (t[p] == '+' || t[p] == '-')) ++p;
    while (p < n && IsDigit(t[p])) ++p;
    if (p < n && t[p] == dp)
      for (++p; p < n && IsDigit(t[p]); ++p) {}
    if (p > b && p < n && (t[p] == 'e' || t[p] == 'E')) {
      int32 q = p + 1;
      if (q < n && (t[q] == '+' || t[q] == '-')) ++q;
      if (q < n && IsDigit(t[q])) {
        while (q < n && IsDigit(t[q])) ++q;
        // The exponent belongs to the number only when at least one digit follows; otherwise p
        // stays in front of the e.
        p = q;
      }
    }
    bool number = b <= offset && offset < p && !(p < n && ((IsAlnum(t[p]) && !IsDigit(t[p])) || t[p] == '_'));
    if (number) {
      s = b;
      e = p;
    } else if (IsWordChar(t[offset])) {
      for (s = offset; s > 0 && IsWordChar(t[s - 1]); --s) {}
      for (e = offset; e < n && IsWordChar(t[e]); ++e) {}
    } else {
      s = e = offset;
    }
  }
  // The search went back byte by byte and may have stopped inside a double-byte character, so the
  // start is found again by stepping from the text's start.
  if (s < offset) {
    // Onto a character boundary (double-byte text).
    int32 i = 0;
    for (int32 j; i < s && (j = TNextCharIndex(t, i, font)) <= s;) i = j;
    s = i;
  }
  // Characters that belong to no word are selected one at a time.
  if (e == s && n > 0) {
    if (e < n) e = std::min(TNextCharIndex(t, e, font), n);
    else s = TPrevCharIndex(t, s, font);
  }
  if (start) *start = s;
  if (end) *end = e;
  // Tells which end should move if the selection is extended next: 1, the start, when the given
  // offset is at least as close to the end.
  if (anchor) *anchor = e - given <= given - s ? 1 : 0;
}

// ---- Mouse selection ----

namespace {

// The word a double click selected, which a word drag keeps selected.
TextRecord gWordText;
// These offsets are valid only for gWordText, which is cleared when that record is disposed of.
// TTrackSelection also compares the end with the text's length before using them.
int32 gWordStart, gWordEnd;

// Brings the screen from the selection (s0, e0) to (s1, e1) while the selection is shown: only
// what changes is inverted; an empty selection shows as the caret.
void ShowSelectionChange(TextRecord r, int32 s0, int32 e0, int32 s1, int32 e1, uInt32 oldLineFlag) {
  const uInt32 newLineFlag = Rec(r)->flags & kTextCaretNextLine;
  if (s0 == e0) {
    // The caret was drawn with the line choice of its own time.
    Rec(r)->flags = (Rec(r)->flags & ~kTextCaretNextLine) | oldLineFlag;
    // The old caret is inverted once more, which removes it; it has to be where it was drawn,
    // hence the old line flag for this call.
    TInvertSelection(r, s0, s0);
    Rec(r)->flags = (Rec(r)->flags & ~kTextCaretNextLine) | newLineFlag;
  }
  if (s0 != e0 && s1 != e1) {
    // Inverting is its own undo: the two boundary spans give exactly the changed characters.
    if (s0 != s1) TInvertSelection(r, std::min(s0, s1), std::max(s0, s1));
    if (e0 != e1) TInvertSelection(r, std::min(e0, e1), std::max(e0, e1));
  } else if (s0 != e0) {
    TInvertSelection(r, s0, e0);
  } else if (s1 != e1) {
    TInvertSelection(r, s1, e1);
  }
  if (s1 == e1) TInvertSelection(r, s1, s1);
}

// Hides what shows of the selection or caret and stops the blinking.
void HideSelection(TextRecord r) {
  // The blinking text goes through TStopCaret, which also cancels the timer; another text that
  // shows its selection is just toggled.
  if (gBlinkText == r) {
    TStopCaret(1);
  } else if ((Rec(r)->flags & kTextShown) && Rec(r)->layout) {
    TToggleCaret(r);
  }
}

// Shows the selection when it is not shown.
void ShowSelection(TextRecord r) {
  if (!(Rec(r)->flags & kTextShown) && Rec(r)->layout) TToggleCaret(r);
}

uInt32 PinnedInto(const Rect& f, uInt32 point) {
  // Right and bottom are exclusive, so a point is held one pixel inside them.
  int32 h = int16(point >> 16), v = int16(point & 0xFFFF);
  h = Clamp(h, f.left, f.right - 1);
  v = Clamp(v, f.top, f.bottom - 1);
  return uInt32(uInt16(int16(h))) << 16 | uInt16(int16(v));
}

}  // namespace

// Handles the press of the mouse: scroll bars, activation, and a first selection by click, double
// click, triple click or Shift. An answer of 5 means the caller should go on tracking; 3 is a
// finished selection, 4 a text that cannot be selected, and 1 or 2 a scroll bar.
extern "C" int32 TClickSelect(TextRecord rec, uInt32 point, uInt32 modifiers) {
  if (!CheckRec(rec, 3200)) return 0;
  const int32 where = TPtInText(rec, point);
  if (where == 0) return 0;
  if (where == 1 || where == 2) {
    (void)TScrollBarHit(rec, point);
    if ((Rec(rec)->mode & kTModeOverDrawing) && !(Rec(rec)->flags & kTextActive)) {
      if (WindowRef w = WCurrentWindow()) {
        Rect full = FullFrame(rec);
        WInvalRect(w, &full);
      }
    }
    return where;
  }
  if (where == 4) return 4;
  TUpdateTextLayout(rec);
  if (!Rec(rec)->layout) return 0;
  // The first click also activates the text. It is drawn only where activation changes its
  // background.
  if (!(Rec(rec)->flags & kTextActive)) {
    Rec(rec)->flags |= kTextActive;
    TInstallCaret(rec);
    if (Rec(rec)->backColor == kTransparent || (Rec(rec)->mode & kTModeOverDrawing)) (void)TDraw(rec);
  }
  const bool shift = (modifiers & wmShift) != 0;
  // A caret that shows stays as the anchor of a Shift extension: the flag flip leaves it drawn.
  if (shift && Rec(rec)->selStart == Rec(rec)->selEnd) Rec(rec)->flags ^= kTextShown;
  HideSelection(rec);
  const Rect f = Rec(rec)->frame;
  // The point is pulled into the frame, so a press on its edge picks a visible character;
  // scrolling then brings that place fully into view.
  int32 off = TPointToOffset(rec, PinnedInto(f, point), 1);
  (void)TScrollToOffset(rec, off, 1);
  if (!shift) {
    // A triple click selects all of the text. Tracking does not follow, so the blinking state is
    // settled here.
    if (modifiers & wmTripleClick) {
      Rec(rec)->flags &= ~(kTextWordDrag | kTextHexHalf);
      Rec(rec)->selStart = 0;
      Rec(rec)->selEnd = int32(Count(rec));
      ShowSelection(rec);
      Rec(rec)->flags |= kTextShown;
      TUpdateCurrentStyle(rec);
      TRestartCaret(1000);
      return 3;
    }
    int32 ws = off, we = off;
    uInt16 anchor = 0;
    if (modifiers & wmDoubleClick) TWordBounds(rec, off, &ws, &we, &anchor);
    if (we > ws) {
      Rec(rec)->selStart = ws;
      Rec(rec)->selEnd = we;
      Rec(rec)->flags = (Rec(rec)->flags | kTextWordDrag) & ~kTextHexHalf;
      SetAnchor(rec, anchor);
      // Remembered so that a following drag extends by words and keeps this word selected in both
      // directions.
      gWordText = rec;
      gWordStart = ws;
      gWordEnd = we;
      ShowSelection(rec);
      TRestartCaret(1000);
    } else {
      ForgetColumn(rec);
      Rec(rec)->selStart = Rec(rec)->selEnd = off;
      Rec(rec)->flags &= ~(kTextWordDrag | kTextHexHalf);
      SetAnchor(rec, 0);
      TShowCaret(rec);
      ShowSelection(rec);
    }
  } else if (Rec(rec)->selStart == Rec(rec)->selEnd) {
    // Shift with a caret: the end that will move is chosen by the side the click is on. The
    // selection itself is extended by the tracking that follows.
    SetAnchor(rec, off < Rec(rec)->selStart ? 1 : 0);
  } else {
    ShowSelection(rec);
  }
  Rec(rec)->flags |= kTextShown;
  return 5;
}

// One step of a drag: scroll if the point is outside, find the offset, work out the new selection
// and invert only the difference. Answers 1 when the selection changed. The blink timer is
// cancelled so it cannot flip pixels in between.
extern "C" int32 TTrackSelection(TextRecord rec, uInt32 point, WEvent* event) {
  if (!CheckRec(rec, 3250)) return 0;
  if (gBlinkText == rec) CancelCaret();
  if (!Rec(rec)->layout) return 0;
  const uInt32 at = event ? event->data[0] : point;
  const int32 h = int16(at >> 16), v = int16(at & 0xFFFF);
  const Rect full = FullFrame(rec);
  if (h < full.left || h >= full.right || v < full.top || v >= full.bottom) (void)TAutoScroll(rec, at);
  // Taken before TPointToOffset, which may change the flag; ShowSelectionChange needs it to remove
  // a caret where it was drawn.
  const uInt32 oldLineFlag = Rec(rec)->flags & kTextCaretNextLine;
  const int32 off = TPointToOffset(rec, at, 3);
  const int32 n = int32(Count(rec));
  const int32 s0 = Clamp(Rec(rec)->selStart, 0, n), e0 = Clamp(Rec(rec)->selEnd, 0, n);
  int32 s1, e1;
  if (Rec(rec)->flags & kTextWordDrag) {
    int32 ws = off, we = off;
    TWordBounds(rec, off, &ws, &we, nullptr);
    const bool kept = gWordText == rec && gWordEnd <= n;
    const int32 k0 = kept ? gWordStart : s0, k1 = kept ? gWordEnd : e0;
    // The selection covers the word of the double click and the word under the mouse, so it
    // shrinks back to the first word but not below it.
    s1 = std::min(ws, k0);
    e1 = std::max(we, k1);
    SetAnchor(rec, ws < k0 ? 1 : 0);
  } else {
    const bool startMoves = Anchor(rec) != 0;
    s1 = startMoves ? off : s0;
    e1 = startMoves ? e0 : off;
    // The mouse passed the fixed end: the ends swap and the other one moves from now on.
    if (e1 < s1) {
      std::swap(s1, e1);
      SetAnchor(rec, startMoves ? 0 : 1);
    }
  }
  // An unchanged range needs no drawing. A caret also counts as changed when only its line choice
  // at a soft break did.
  if (s1 == s0 && e1 == e0 && (s1 != e1 || (Rec(rec)->flags & kTextCaretNextLine) == oldLineFlag)) return 0;
  if (Rec(rec)->flags & kTextShown) ShowSelectionChange(rec, s0, e0, s1, e1, oldLineFlag);
  Rec(rec)->selStart = s1;
  Rec(rec)->selEnd = e1;
  return 1;
}

// A whole click with its drag. Events are taken until the button is released or an event outside
// the list arrives; the release itself is tracked first, so the selection ends where the mouse was
// let go. The timed wait keeps scrolling going while the mouse rests outside the text.
extern "C" int32 TClick(TextRecord rec, uInt32 point, uInt32 modifiers) {
  const int32 r = TClickSelect(rec, point, modifiers);
  if (r != 5) return r;
  WCaptureMouse();
  for (;;) {
    WEvent ev{};
    WGetMouseEvent(&ev, 100);
    const int32 code = ev.code;
    const bool tracked = code == weMouseDown || code == weMouseUp || code == weMouseMove || code == weMouseIdle ||
                         code == weKey || code == weKeyRepeat;
    if (tracked) (void)TTrackSelection(rec, point, &ev);
    if (!tracked || code == weMouseUp) break;
  }
  // The capture is given back before the caret restarts, so it is not held when this routine
  // returns.
  WReleaseMouse();
  Rec(rec)->flags |= kTextShown;
  TUpdateCurrentStyle(rec);
  TRestartCaret(1000);
  return 3;
}

// ---- The drop mark ----

namespace {
// State of the drop mark, a second caret shown while something is dragged over a text. gDropShown
// tells whether it is on the screen now, so it is flipped in pairs.
TextRecord gDropText;
WindowRef gDropWindow;
int32 gDropOffset;
bool gDropShown;

}  // namespace

namespace {
// Drops the state without touching the screen, for a text or window that is about to go.
void ForgetCaret() {
  CancelCaret();
  gBlinkText = nullptr;
  gBlinkWindow = nullptr;
  gCaretState = 0;
}
void ForgetDropMark() {
  gDropText = nullptr;
  gDropWindow = nullptr;
  gDropShown = false;
}
void ForgetDisposedText(TextRecord rec) {
  if (gWordText == rec) gWordText = nullptr;
  if (gBlinkText == rec) ForgetCaret();
  if (gDropText == rec) ForgetDropMark();
}
}  // namespace

// A window that is freed takes the caret and the drop mark of its texts with it: a text left
// blinking there (its key focus ended without deactivating it) would otherwise let the next caret
// firing set up the freed window and flip the caret in a text freed with its panel.
extern "C" void TForgetWindow(WindowRef w) {
  // Call this before the window is freed. Only the references are dropped: the texts themselves
  // stay and can be activated again in another window.
  if (w == nullptr) return;
  if (gBlinkWindow == w) ForgetCaret();
  if (gDropWindow == w) ForgetDropMark();
}

namespace {

// Flips the mark: the caret drawn at the mark's offset, the text's own selection and caret
// state put back afterwards.
void ToggleDropMark() {
  // Borrows the caret drawing: the selection becomes the mark's offset for a moment, the caret is
  // flipped, and selection and shown flag are restored. The flag must be restored too, since
  // TToggleCaret flips it as if the text's own caret had changed.
  TextRecord r = gDropText;
  if (!r || !Rec(r)->layout) return;
  int32 s = Rec(r)->selStart, e = Rec(r)->selEnd;
  uInt32 shown = Rec(r)->flags & kTextShown;
  Rec(r)->selStart = Rec(r)->selEnd = gDropOffset;
  ToggleCaretIn(r, gDropWindow);
  Rec(r)->selStart = s;
  Rec(r)->selEnd = e;
  Rec(r)->flags = (Rec(r)->flags & ~kTextShown) | shown;
  gDropShown = !gDropShown;
}
}  // namespace

// Shows the drop mark at the point. An earlier mark is ended first, and a blinking caret is hidden
// so that two carets are not seen together. Follow with TTrackDropCaret while the mouse moves and
// finish with TEndDropCaret.
extern "C" int32 TBeginDropCaret(TextRecord rec, uInt32 point, WindowRef window) {
  if (!CheckRec(rec, 3100)) return 0;
  if (gDropText) (void)TEndDropCaret();
  TUpdateTextLayout(rec);
  if (gBlinkText && Rec(gBlinkText)->selStart == Rec(gBlinkText)->selEnd) TStopCaret(1);
  gDropText = rec;
  gDropWindow = window;
  gDropOffset = TPointToOffset(rec, point, 0);
  gDropShown = false;
  ToggleDropMark();
  return 0;
}

// Moves the mark, but only for the text it was begun in. An unchanged offset returns at once, so
// the mark does not flicker.
extern "C" void TTrackDropCaret(TextRecord rec, uInt32 point) {
  if (!rec || rec != gDropText || !Rec(rec)->layout) return;
  int32 off = TPointToOffset(rec, point, 0);
  if (off == gDropOffset) return;
  // The old mark is removed while gDropOffset still names its place.
  if (gDropShown) ToggleDropMark();
  gDropOffset = off;
  ToggleDropMark();
}

// Removes the mark and lets the text's own caret blink again. gDropOffset is kept, so
// TGetDropCaretOffset still answers the drop position after this call.
extern "C" int32 TEndDropCaret() {
  if (gDropShown) ToggleDropMark();
  gDropText = nullptr;
  gDropWindow = nullptr;
  gDropShown = false;
  TRestartCaret(1000);
  return 0;
}

extern "C" int32 TGetDropCaretOffset() { return gDropOffset; }
