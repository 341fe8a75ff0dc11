// Text manager: character stepping, text records, measuring and the stored text records 'TRec'.
#include "textmgr.h"

#include <windows.h>

#include <cstring>

#include "FONTMGR.h"
#include "bigend.h"
#include "dbgtools.h"
#include "memory.h"
#include "resource.h"

namespace {
// True when the font's character set is not ANSI: its text may hold double-byte characters.
bool IsDoubleByteFont(FontNumber font) {
  FontEntry* e = TFontEntry(font);
  return e && (e->measureFlags & kMeasureNotAnsi);
}

// The host's lead-byte rule for the byte that begins a character of a double-byte font.
bool IsLeadByte(uInt8 b) { return IsDBCSLeadByte(b) != 0; }

TextRecordData* Rec(TextRecord r) { return reinterpret_cast<TextRecordData*>(*r); }
TextRun* Runs(TextRecord r) { return reinterpret_cast<TextRun*>(*r + kTextHeaderSize); }

int32 PlainExtent(HDC dc, const uInt8* chars, uInt32 count) {
  SIZE sz{};
  if (count == 0) return 0;
  if (count > 0x7FFFFFFF || !GetTextExtentPoint32A(dc, reinterpret_cast<const char*>(chars), int(count), &sz))
    return 0;
  return sz.cx;
}

// Flags that only a live record has; never taken from a file.
constexpr uInt32 kLiveOnlyFlags = kTextActive | kTextShown | kTextWordDrag | kTextScaledCopy | kTextBorrowed;
constexpr uInt32 kSaveClearedFlags = 0x900;
constexpr uInt32 kLoadClearedFlags = 0x1040;
}  // namespace

extern "C" int32 TNextCharIndex(const uInt8* text, int32 index, FontNumber font) {
  if (IsDoubleByteFont(font) && text[index] != 0 && IsLeadByte(text[index])) return index + 2;
  return index + 1;
}

extern "C" int32 TPrevCharIndex(const uInt8* text, int32 index, FontNumber font) {
  if (index < 0) {
    MG_FAILURE("negative character index");
    return 0;
  }
  if (index == 0) return 0;
  if (!IsDoubleByteFont(font)) return index - 1;
  // Walk forward from the start: a trail byte cannot be told from a lead byte looking backwards.
  int32 i = 0, prev = 0;
  while (i < index) {
    prev = i;
    i = TNextCharIndex(text, i, font);
  }
  return prev;
}

extern "C" int32 TMgrInit() {
  TFontMgrInit();
  return 0;
}

extern "C" void TMgrFinish() { TXFinishFonts(); }

extern "C" void TDispose(TextRecord rec) {
  if (!rec) {
    MG_FAILURE("TDispose of a null text record");
    return;
  }
  if (Rec(rec)->flags & kTextActive) {
    MG_FAILURE("TDispose of an active text record");
    Rec(rec)->flags &= ~(kTextActive | kTextShown);
  }
  TextRecordData* r = Rec(rec);
  if (r->layout) (void)AZDisposeHandle(r->layout);
  if (r->text && !(r->flags & kTextBorrowed)) (void)AZDisposeHandle(r->text);
  uInt32 n = r->runCount;
  uInt32 room = uInt32(DZGetHandleSize(rec) - kTextHeaderSize) / kTextRunSize;
  if (n > room) n = room;
  for (uInt32 i = 0; i < n; ++i) TDisposeFont(Runs(rec)[i].font);
  TDisposeFont(Rec(rec)->font);
  (void)DZDisposeHandle(rec);
}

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
      if (count > uInt32(textSize - 4)) count = uInt32(textSize - 4);
      BEPut32(t, count);
      (void)AZSetHandleSize(copy, int32(kTextHeaderSize + runBytes + 4 + count));
    }
    if ((err = RAdd(copy, refnum, kTextRecordType, id, nullptr)) != kNoErr) break;
    copy = nullptr;
  } while (false);
  if (copy) (void)AZDisposeHandle(copy);
  if (started) TEndFontUses();
  return err;
}

namespace {

// The loaded font of a stored reference, with a reference of its own.
FontNumber LoadedFont(Cookie refnum, uInt32 ref, bool haveTable) {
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
  if (size < uInt32(kTextHeaderSize)) return kErrEOF;
  uInt32 n = BEGet32(p + 56), runBytes, end;
  if (!BECheckedMul(n, kTextRunSize, &runBytes) || !BECheckedAdd(kTextHeaderSize, runBytes, &end) || end > size)
    return kErrEOF;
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

extern "C" MgErr TLoadText(Cookie refnum, Handle text, int32 id, TextRecord* recordOut, int32 ignored) {
  (void)ignored;
  *recordOut = nullptr;
  Handle r = nullptr;
  MgErr err = RGet(refnum, kTextRecordType, id, &r);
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
    body = hasText ? AZNewHandle(int32(4 + count)) : AZNewHandleClear(5);
    if (!body) {
      err = kErrMemFull;
    } else if (hasText) {
      *reinterpret_cast<uInt32*>(*body) = count;
      std::memcpy(*body + 4, *rec + textAt + 4, count);
    }
  }
  if (err != kNoErr) {
    (void)DZDisposeHandle(rec);
    gTextLastErr = bits;
    return err;
  }
  uInt8* p = *rec;
  TextRecordData d{};
  d.flags = BEGet32(p) & ~(kLoadClearedFlags | kLiveOnlyFlags);
  d.mode = BEGet32(p + 4);
  d.frame = {int16(BEGet16(p + 12)), int16(BEGet16(p + 14)), int16(BEGet16(p + 16)), int16(BEGet16(p + 18))};
  d.bounds = {int32(BEGet32(p + 20)), int32(BEGet32(p + 24)), int32(BEGet32(p + 28)), int32(BEGet32(p + 32))};
  d.layout = nullptr;
  d.backColor = BEGet32(p + 40);
  d.selStart = hasText ? int32(BEGet32(p + 44)) : 0;
  d.selEnd = hasText ? int32(BEGet32(p + 48)) : 0;
  d.reserved[0] = BEGet16(p + 52);
  d.reserved[1] = BEGet16(p + 54);
  d.runCount = n;
  d.singleStart = 0;
  uInt32 fontRef = BEGet32(p + 64);
  d.foreColor = BEGet32(p + 68);
  for (uInt32 i = 0; i < n; ++i) {
    uInt8* run = *rec + kTextHeaderSize + i * kTextRunSize;
    TextRun v = {BEGet32(run), LoadedFont(refnum, BEGet32(run + 4), haveTable), BEGet32(run + 8)};
    std::memcpy(*rec + kTextHeaderSize + i * kTextRunSize, &v, sizeof v);
  }
  d.font = LoadedFont(refnum, fontRef, haveTable);
  if (text) {
    (void)AZDisposeHandle(body);
    body = text;
  }
  d.text = body;
  std::memcpy(*rec, &d, sizeof d);
  (void)DZSetHandleSize(rec, int32(kTextHeaderSize + n * kTextRunSize));
  *recordOut = rec;
  gTextLastErr = bits;
  return kNoErr;
}
