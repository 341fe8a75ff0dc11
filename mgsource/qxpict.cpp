// Picture recording and replay.
#include "qxpict.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "FONTMGR.h"
#include "bigend.h"
#include "dbgtools.h"
#include "drawport.h"
#include "memory.h"
#include "support2.h"

namespace {

// The definition list is a 4-byte count followed by entries of this size, so a list of 3
// definitions takes 4 + 3 * 8 = 28 bytes.
constexpr int32 kDefEntrySize = 8;  // {u32 opcode, u32 offset of the record}
// Must equal what PutPenState writes: 4 + 4 + 8 + 2 + 2 + 4 + 4 = 28 bytes.
constexpr uInt32 kNewPenSize = 28;
// Point and character counts are checked against this before they are multiplied, so the size sums
// in DataSize stay inside 32 bits and below the sizes that the host's signed handle lengths can
// hold.
constexpr uInt32 kMaxRecordData = 0x7FFF0000;

// clang-format off
const char* const kOpNames[kPictOpLast + 1] = {
    "Zero:Invalid Op", "DSelectNormPen", "DSelectPen", "DSetPenState", "DSetPixel", "DMove", "DMoveTo",
    "DLine", "DLineTo", "DFrameRect", "DPaintRect", "DFrameOval", "DPaintOval", "DFrameArc",
    "DPaintArc", "DGrayOutRect", "DPolyLine", "DPaintPoly", "TBox", "TDraw", "IDraw", "WLimitClip",
    "WSetClip", "WRestoreClip", "DFrameRoundRect", "DPaintRoundRect", "DFrameRgn", "DPaintRgn",
    "FlushTables", "CopyBits", "NewPen", "NewFont", "NewText", "NewImage", "DMHLineTo", "DPolyPatt",
};
// clang-format on

// The picture whose PictRec holds the recorder's definition list instead of the count.
ImageNumber gDefListOwner = 0;

// Records and PictRec keep handles as 32-bit words; H and W convert both ways, which loses nothing
// as long as handle values fit in 32 bits.
Handle H(uInt32 word) { return reinterpret_cast<Handle>(uintptr_t(word)); }
uInt32 W(const void* p) { return uInt32(uintptr_t(p)); }

// A handle may come from either of two memory zones, and each zone has its own size calls, so the
// zone is asked first. Use this pair for stream handles instead of calling one zone directly.
int32 HandleSize(Handle h) { return AZIsHandle(h) ? AZGetHandleSize(h) : DZGetHandleSize(h); }
MgErr SetHandleSize(Handle h, int32 size) {
  return AZIsHandle(h) ? AZSetHandleSize(h, size) : DZSetHandleSize(h, size);
}

// The records of a stream: its length word bounded by the handle.
uInt32 RecordBytes(Handle stream) {
  // A null stream or one too short for its length word counts as empty. A length word of 500 in a
  // 104-byte handle gives 100, so walkers that use this result stay inside the block.
  int32 size = stream ? HandleSize(stream) : 0;
  if (size < 4) return 0;
  uInt32 length = *reinterpret_cast<const uInt32*>(*stream);
  return length > uInt32(size) - 4 ? uInt32(size) - 4 : length;
}

// Rounds odd byte counts up for padding: 7 becomes 8, and 8 stays 8.
uInt32 Even(uInt32 n) { return n + (n & 1); }

// The result points into a handle's block, so fetch it again after any call that may allocate or
// move memory, as PictDefineResource and PictFinishRecording do.
PictRec* Rec(const ImageEntry& e) { return e.data2 ? reinterpret_cast<PictRec*>(*H(e.data2)) : nullptr; }

// ---- Writing ----

// Room for n more bytes at the stream's end: the handle grows by at least half again, so that
// a long recording appends in amortised constant time; from a quarter megabyte on it grows
// fourfold: the host moves a block that large to fresh pages on every growth, copying all of it,
// while the pages of the unused tail are not touched until written, and the finished recording is
// trimmed to its length. Answers the write position.
MgErr Reserve(Handle stream, uInt32 n, uInt8** at) {
  // The leading length word counts record bytes and leaves itself out, which is why 4 is added
  // both here and in the write position.
  uInt32 used = *reinterpret_cast<uInt32*>(*stream);
  int32 size = HandleSize(stream);
  // Summed in 64 bits so that a large n cannot wrap past the limit test that follows.
  uInt64 need = uInt64(used) + 4 + n;
  if (need > 0x7FFFFFFF) return kErrMemFull;
  if (need > uInt64(size)) {
    // With a 104-byte handle that needs 120 bytes, the new size is 104 + 52 + 64 = 220. At 0x40000
    // bytes the factor changes, and 262144 grows to 4 * 262144 + 64 = 1048640.
    uInt64 grown = uInt64(size) + (size >= 0x40000 ? 3 * uInt64(size) : uInt64(size) / 2) + 64;
    if (grown < need) grown = need;
    if (grown > 0x7FFFFFFF) grown = need;
    // If the generous size is refused, the exact need is tried before giving up, so a recording
    // can go on when memory is tight.
    if (SetHandleSize(stream, int32(grown)) != kNoErr && SetHandleSize(stream, int32(need)) != kNoErr)
      return kErrMemFull;
  }
  *at = *stream + 4 + used;
  return kNoErr;
}

// A record appended: header and data written by fill into exactly n bytes.
template <typename F> MgErr AppendRecord(Handle stream, uInt16 op, uInt32 n, F fill) {
  // The write position is valid only until the handle moves again, so fill must write through w
  // without doing anything that could resize the stream.
  uInt8* at = nullptr;
  MG_TRY(Reserve(stream, n + kPictRecordHead, &at));
  BEWriter w(at, n + kPictRecordHead);
  (void)w.U16(op);
  (void)w.U32(n);
  // The length word is raised after fill has run. If Reserve fails, the stream still ends at its
  // last whole record, and a reader never sees a half-written one.
  fill(w);
  *reinterpret_cast<uInt32*>(*stream) += n + kPictRecordHead;
  return kNoErr;
}

// A null rectangle is written as four zeros. Replay of an IDraw record turns an all-zero source
// back into null, so the optional source rectangle survives the round trip.
void PutRect(BEWriter& w, const Rect* r) {
  Rect z{};
  if (!r) r = &z;
  (void)w.I16(r->top);
  (void)w.I16(r->left);
  (void)w.I16(r->bottom);
  (void)w.I16(r->right);
}
// The arguments come as h, v but the record holds v first, matching ReadPoint. Both are cut to 16
// bits.
void PutPoint(BEWriter& w, int32 h, int32 v) {
  (void)w.I16(int16(v));
  (void)w.I16(int16(h));
}
// Writes the full pen, every field in fixed order. PictDefineResource also uses these bytes to
// compare pens, so a change of order or width affects matching as well as the NewPen record and
// its reader.
void PutPenState(BEWriter& w, const PenState& s) {
  (void)w.U32(s.fore);
  (void)w.U32(s.back);
  (void)w.Bytes(s.pattern, 8);
  (void)w.U16(s.width);
  (void)w.U16(s.mode);
  (void)w.U32(s.style);
  (void)w.U32(s.fillRule);
}

// Must agree field by field with the kPictOpSetPenState case in RecordPictOp and with its reader.
// The fill rule takes 2 bytes here, not the 4 it has in a NewPen record. Fore, pattern and width
// together give 4 + 8 + 2 = 14.
uInt32 PenStateFieldsSize(uInt32 mask) {
  uInt32 n = 0;
  if (mask & kPenFore) n += 4;
  if (mask & kPenBack) n += 4;
  if (mask & kPenPattern) n += 8;
  if (mask & kPenWidth) n += 2;
  if (mask & kPenMode) n += 2;
  if (mask & kPenStyle) n += 4;
  if (mask & kPenFillRule) n += 2;
  return n;
}

// Computes a record's data size by walking the same arguments that RecordPictOp later writes, and
// hands back the pen, font, text or image it refers to through ref. UINT32_MAX means a count out
// of range. Any change to a record's layout must be made here, in the writer and in ReplayRecord
// together.
uInt32 DataSize(int16 op, uInt32* ref, va_list ap) {
  if (ref) *ref = 0;
  switch (op) {
    case kPictOpSelectNormPen: return 8;
    case kPictOpSelectPen:
      if (ref) *ref = va_arg(ap, uInt32);
      return 12;
    case kPictOpSetPenState: {
      uInt32 pen = va_arg(ap, uInt32);
      if (ref) *ref = pen;
      // The 8 fixed bytes are the pen reference and the mask; the fields chosen by the mask
      // follow.
      return 8 + PenStateFieldsSize(va_arg(ap, uInt32));
    }
    case kPictOpSetPixel:
    case kPictOpMove:
    case kPictOpMoveTo:
    case kPictOpLine:
    case kPictOpLineTo: return 4;
    case kPictOpFrameRect:
    case kPictOpPaintRect:
    case kPictOpFrameOval:
    case kPictOpPaintOval:
    case kPictOpLimitClip:
    case kPictOpSetClip: return 8;
    case kPictOpFrameArc:
    case kPictOpPaintArc:
    case kPictOpGrayOutRect:
    case kPictOpFrameRoundRect:
    case kPictOpPaintRoundRect: return 12;
    case kPictOpPolyLine:
    case kPictOpPaintPoly: {
      (void)va_arg(ap, Point*);
      int32 n = va_arg(ap, int32);
      if (n < 0 || n > int32((kMaxRecordData - 12) / 4)) return UINT32_MAX;
      // n counts segments, so n + 1 points are stored. For a polyline with n = 3 that is 4 bytes
      // of count and 4 points of 4 bytes, 20 in all, equal to 4 * 3 + 8. A painted polygon has one
      // more 4-byte word.
      return 4 * uInt32(n) + (op == kPictOpPolyLine ? 8 : 12);
    }
    case kPictOpTBox: {
      (void)va_arg(ap, Rect*);
      (void)va_arg(ap, uInt32);
      (void)va_arg(ap, uInt8*);
      uInt32 count = va_arg(ap, uInt32);
      if (ref) *ref = va_arg(ap, uInt32);
      if (count > kMaxRecordData - 64) return UINT32_MAX;
      // The 36 fixed bytes are count 4, box 8, mode 4, font reference 4 and four colours 16.
      // Characters are padded to an even length, so 5 characters give 6 + 36 = 42.
      return Even(count) + 36;
    }
    case kPictOpTDraw:
      if (ref) *ref = va_arg(ap, uInt32);
      return 4;
    case kPictOpIDraw:
      if (ref) *ref = va_arg(ap, uInt32);
      // Image 4, source and destination rectangles 8 each, four colours 16.
      return 36;
    case kPictOpRestoreClip: return 0;
    case kPictOpFrameRgn:
    case kPictOpPaintRgn: return 4;
    case kPictOpMHLineTo: return 8;
    case kPictOpPolyPatt: {
      (void)va_arg(ap, uInt8*);
      int32 n = va_arg(ap, int32);
      if (n < 0 || n > int32((kMaxRecordData - 17) / 4)) return UINT32_MAX;
      // Pattern 5, count 4, bounds 8, and for each point one 16-bit h and one 16-bit v.
      return 4 * uInt32(n) + 17;
    }
    default: return 0;
  }
}

// ---- Definitions ----

bool IsSpecialFont(FontNumber f) {
  // Fonts in this table are not stored as definitions; PictDefineResource gives them a negative
  // reference instead.
  for (FontNumber s : StandardFontNumbers)
    if (s == f) return true;
  return false;
}

bool SameFlatFont(const uInt8* a, uInt32 avail, const uInt8* b) {
  // Size, style and weight exactly, the face ignoring case (the comparison of fonts by face,
  // style, size and weight).
  if (avail < kFlatFontHeader || a[0] > avail || a[0] < kFlatFontHeader || a[8] + kFlatFontHeader > a[0]) return false;
  // Byte 0 is the flattened length and byte 8 the face length, with the face text from byte 9. The
  // lengths of a were checked against avail above, since a lies in the stream; b is the font just
  // flattened and is taken as well formed.
  if (memcmp(a + 2, b + 2, 6) != 0 || a[8] != b[8]) return false;
  for (uInt32 i = 0; i < a[8]; ++i)
    if (tolower(a[9 + i]) != tolower(b[9 + i])) return false;
  return true;
}

// ---- Replay ----

struct Replay {
  // State carried from record to record during one replay. The last-used colours and font resolve
  // records that say "same as before", so records must be replayed in order and none can be
  // skipped without affecting later ones.
  ImageEntry pict;
  Rect bounds, dst;
  int32 offH, offV;
  Rect keptClip;
  // With liveRefs, pen and font references are used as numbers directly. With liveHandles, text,
  // image and region words in records name objects of this process and may be drawn.
  bool liveRefs, liveHandles;
  // Definitions read so far: {opcode, pen or font}; never more than the picture's count.
  std::vector<std::pair<uInt16, int32>> defs;
  uInt32 defLimit;
  // Black on white stands until a record sets a colour; IDrawPicture fills in the black-and-white
  // pair and the font before the first record.
  uInt32 lastFore = kBlack, lastBack = kWhite, lastBWFore, lastBWBack;
  FontNumber lastFont;
  // The font of the last TBox record and its scaled version. They are kept so that a run of text
  // boxes in one font scales it once; haveScaled tells whether scaledFont must be disposed.
  bool prevBoxFont = false;
  FontNumber boxFont = 0, scaledFont = 0;
  bool haveScaled = false;
  // Becomes true once a pen has been selected for this replay, after which PlacePen does nothing.
  bool placed = false;
};

// The words go through locals: the records are packed.
bool ReadRect(BEReader& r, Rect* out) {
  int16 top = 0, left = 0, bottom = 0, right = 0;
  if (r.I16(&top) != kNoErr || r.I16(&left) != kNoErr || r.I16(&bottom) != kNoErr || r.I16(&right) != kNoErr)
    return false;
  out->top = top, out->left = left, out->bottom = bottom, out->right = right;
  return true;
}
// Reads v before h, as PutPoint writes them. The point is left untouched if the data is too short.
bool ReadPoint(BEReader& r, Point* p) {
  int16 v = 0, h = 0;
  if (r.I16(&v) != kNoErr || r.I16(&h) != kNoErr) return false;
  p->v = v, p->h = h;
  return true;
}

void MapPoint(const Replay& s, Point* p) { PointMap(p, &s.bounds, &s.dst); }
void MapRect(const Replay& s, Rect* r) { RectMap(r, &s.bounds, &s.dst); }
// A distance (dh, dv) scaled as the rectangle from (0, 0) to it.
void MapDistance(const Replay& s, Point* p) {
  // Both rectangles start at zero so that the distance is scaled but not shifted. If the picture
  // is 100 by 100 and the destination 200 by 200 placed at (50, 50), a move of (5, 5) becomes (10,
  // 10), without the 50 being added.
  Rect from{0, 0, int16(s.bounds.bottom - s.bounds.top), int16(s.bounds.right - s.bounds.left)};
  Rect to{0, 0, int16(s.dst.bottom - s.dst.top), int16(s.dst.right - s.dst.left)};
  PointMap(p, &from, &to);
}

// A copy of a region mapped from the picture's bounds to the destination (null on failure).
void* MapRegion(const Replay& s, void* region) {
  // The caller disposes the returned region. The recorded one is copied first because it stays in
  // the record and may be drawn again at another size.
  void* copy = DNewRectRgn(nullptr);
  if (!copy) return nullptr;
  (void)DCombineRgn(copy, region, nullptr, 1);
  const int32 bw = s.bounds.right - s.bounds.left, bh = s.bounds.bottom - s.bounds.top;
  const int32 dw = s.dst.right - s.dst.left, dh = s.dst.bottom - s.dst.top;
  if (bw != dw || bh != dh) {
    // Scaled through the host's region transform, then placed.
    DWORD n = GetRegionData(static_cast<HRGN>(copy), 0, nullptr);
    std::vector<uInt8> data(n ? n : 1);
    HRGN scaled = nullptr;
    if (n && GetRegionData(static_cast<HRGN>(copy), n, reinterpret_cast<RGNDATA*>(data.data())) == n) {
      // Bounds 100 wide drawn into 200 give a factor of 2. IDrawPicture has already refused bounds
      // of zero width or height, so neither division is by zero.
      XFORM x{float(dw) / float(bw), 0, 0, float(dh) / float(bh), 0, 0};
      scaled = ExtCreateRegion(&x, n, reinterpret_cast<RGNDATA*>(data.data()));
    }
    if (!scaled) {
      DDisposeRgn(copy);
      return nullptr;
    }
    (void)DCombineRgn(copy, scaled, nullptr, 1);
    DeleteObject(scaled);
  }
  // Scaling worked about (0, 0), so the shift still needed is wherever the picture's own (0, 0)
  // lands in the destination.
  Point origin{0, 0};
  MapPoint(s, &origin);
  DOffsetRgn(copy, origin.h, origin.v);
  return copy;
}

bool Usable(const Rect& r) { return r.top < r.bottom && r.left < r.right; }

Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom), std::min(a.right, b.right)};
  // Rectangles that do not meet would give an inverted result. Spans 0 to 10 and 20 to 30 give top
  // 20 and bottom 10, which is replaced by an empty rectangle at 20.
  if (!Usable(r)) r = {r.top, r.left, r.top, r.left};
  return r;
}

// The pen or font a reference names: from the definitions read so far, or (pictures with live
// references) the number itself. False for a reference outside them.
bool DefinedRef(const Replay& s, uInt16 defOp, int32 ref, int32* out) {
  if (s.liveRefs) {
    *out = ref;
    return true;
  }
  // The index runs over all definitions in stream order, pens and fonts together, so the opcode is
  // compared too: a font's index used as a pen is refused.
  if (ref < 0 || uInt32(ref) >= s.defs.size() || s.defs[size_t(ref)].first != defOp) return false;
  *out = s.defs[size_t(ref)].second;
  return true;
}

// Turns a TBox font reference into a font number. References -1 to -4 have fixed meanings, other
// negative ones are special fonts, and the rest index the definitions.
bool ResolveFont(Replay& s, int32 ref, FontNumber* out) {
  switch (ref) {
    case -1: *out = s.lastFont; return true;
    case -2: *out = StandardFontNumbers[kStdAppFont]; return true;
    case -3: *out = StandardFontNumbers[kStdSystemFont]; return true;
    case -4: *out = StandardFontNumbers[kStdDialogFont]; return true;
    default:
      // Undoes the - 100 of PictDefineResource: a special font numbered 5 is written as -95 and
      // read back as 5.
      if (ref < 0) {
        *out = ref + 100;
        return true;
      }
      return DefinedRef(s, kPictOpNewFont, ref, out);
  }
}

// Gives a picture that draws before selecting a pen a known starting pen. Operations that depend
// on the pen's position also get it moved to the destination's top left, while plain rectangles
// and ovals just need the pen. Opcodes not listed leave placed unset, so a later record can still
// trigger this.
void PlacePen(Replay& s, int16 op) {
  if (s.placed) return;
  switch (op) {
    case kPictOpSetPixel:
    case kPictOpMove:
    case kPictOpMoveTo:
    case kPictOpLine:
    case kPictOpLineTo:
    case kPictOpFrameArc:
    case kPictOpPaintArc:
    case kPictOpPolyLine:
    case kPictOpPaintPoly:
    case kPictOpFrameRoundRect:
    case kPictOpPaintRoundRect:
    case kPictOpFrameRgn:
    case kPictOpPaintRgn:
    case kPictOpMHLineTo:
    case kPictOpPolyPatt:
      (void)PictMoveToPoint(&s.dst);
      s.placed = true;
      break;
    case kPictOpFrameRect:
    case kPictOpPaintRect:
    case kPictOpFrameOval:
    case kPictOpPaintOval:
      (void)DSelectNormPen(kBlack, DStdForeColor());
      s.placed = true;
      break;
    default: break;
  }
}

// kNext goes on with the following record, even when this one was skipped; kEnd stops the whole
// replay.
enum class Step { kNext, kEnd };

// A damaged record ends the replay, since later records may rely on a definition or state it
// should have set. Whatever was drawn before it stays.
Step Malformed(int16 op, const char* what) {
  DbgPrintf("IDrawPicture: malformed %s record (opcode=%d): %s", PictOpName(op), int(op), what);
  return Step::kEnd;
}

// One record; r reads exactly its data.
Step ReplayRecord(Replay& s, int16 op, BEReader& r) {
  // Must come before the operation itself, which would otherwise draw with whatever pen the port
  // was left with.
  PlacePen(s, op);
  switch (op) {
    case kPictOpSelectNormPen: {
      uInt32 c, bw;
      // The read calls return an error code that is zero on success, so a nonzero result in these
      // conditions means the data ran out.
      if (r.U32(&c) || r.U32(&bw)) return Malformed(op, "short");
      c = PictResolveColor(c, s.lastFore);
      s.lastFore = c;
      (void)DSelectNormPen(c, PictResolveBWColor(bw, s.lastBWFore, kBlack));
      // The first pen selection also moves to the destination's top left; later ones keep the
      // current position.
      if (!s.placed) (void)DMoveTo(s.dst.left, s.dst.top);
      s.placed = true;
      return Step::kNext;
    }
    case kPictOpSelectPen: {
      int32 ref, pen;
      uInt32 fore, back;
      if (r.I32(&ref) || r.U32(&fore) || r.U32(&back)) return Malformed(op, "short");
      if (!DefinedRef(s, kPictOpNewPen, ref, &pen)) return Malformed(op, "pen not defined");
      // The colours are resolved and remembered before the pen is selected, so that a later "last
      // colour" refers to the colour really used.
      s.lastBWFore = fore = PictResolveBWColor(fore, s.lastBWFore, kBlack);
      s.lastBWBack = back = PictResolveBWColor(back, s.lastBWBack, kWhite);
      (void)DSelectPen(pen, fore, back);
      if (!s.placed) (void)DMoveTo(s.dst.left, s.dst.top);
      s.placed = true;
      return Step::kNext;
    }
    case kPictOpSetPenState: {
      int32 ref, pen = kCurrentPen;
      uInt32 mask;
      PenState st{};
      if (r.I32(&ref) || r.U32(&mask)) return Malformed(op, "short");
      // A reference of -1 stands for the current pen, which pen already holds; any other must name
      // a NewPen definition.
      if (ref != -1 && !DefinedRef(s, kPictOpNewPen, ref, &pen)) return Malformed(op, "pen not defined");
      bool ok = true;
      uInt32 fore = 0, back = 0, style = 0;
      uInt16 width = 0, mode = 0;
      // Fields are present only for the bits set in the mask and follow this fixed order. After
      // one short read, ok stays false and nothing more is read.
      if (mask & kPenFore) ok = ok && r.U32(&fore) == kNoErr;
      if (mask & kPenBack) ok = ok && r.U32(&back) == kNoErr;
      if (mask & kPenPattern) ok = ok && r.Bytes(st.pattern, 8) == kNoErr;
      if (mask & kPenWidth) ok = ok && r.U16(&width) == kNoErr;
      if (mask & kPenMode) ok = ok && r.U16(&mode) == kNoErr;
      if (mask & kPenStyle) ok = ok && r.U32(&style) == kNoErr;
      st.fore = fore, st.back = back, st.width = width, st.mode = mode, st.style = style;
      int16 rule = 0;
      if (mask & kPenFillRule) ok = ok && r.I16(&rule) == kNoErr;
      if (!ok) return Malformed(op, "short");
      // The rule was stored in 16 bits and is widened with its sign, so a stored 0xFFFF becomes
      // 0xFFFFFFFF again.
      st.fillRule = uInt32(int32(rule));
      // A mask without any known field changes nothing and is not an error.
      if (!(mask & kPenAll)) return Step::kNext;
      if (mask & kPenFore) s.lastFore = st.fore = PictResolveColor(st.fore, s.lastFore);
      if (mask & kPenBack) s.lastBack = st.back = PictResolveColor(st.back, s.lastBack);
      (void)DSetPenState(pen, mask & kPenAll, &st);
      return Step::kNext;
    }
    case kPictOpSetPixel:
    case kPictOpMoveTo:
    case kPictOpLineTo:
    case kPictOpMHLineTo:
    case kPictOpMove:
    case kPictOpLine: {
      Point p;
      uInt32 flag = 0;
      if (!ReadPoint(r, &p) || (op == kPictOpMHLineTo && r.U32(&flag))) return Malformed(op, "short");
      // DMove and DLine take distances and are scaled; the others take positions and are scaled
      // and shifted.
      if (op == kPictOpMove || op == kPictOpLine) MapDistance(s, &p);
      else MapPoint(s, &p);
      switch (op) {
        case kPictOpSetPixel: (void)DSetPixel(p.h, p.v); break;
        case kPictOpMoveTo: (void)DMoveTo(p.h, p.v); break;
        case kPictOpLineTo: (void)DLineTo(p.h, p.v); break;
        case kPictOpMove: (void)DMove(p.h, p.v); break;
        case kPictOpLine: (void)DLine(p.h, p.v); break;
        default: (void)DMHLineTo(p.h, p.v, int32(flag)); break;
      }
      return Step::kNext;
    }
    case kPictOpFrameRect:
    case kPictOpPaintRect:
    case kPictOpFrameOval:
    case kPictOpPaintOval:
    case kPictOpFrameArc:
    case kPictOpPaintArc:
    case kPictOpFrameRoundRect:
    case kPictOpPaintRoundRect:
    case kPictOpGrayOutRect: {
      Rect rc;
      int16 a = 0, b = 0;
      uInt32 color = 0;
      if (!ReadRect(r, &rc)) return Malformed(op, "short");
      bool two =
          op == kPictOpFrameArc || op == kPictOpPaintArc || op == kPictOpFrameRoundRect || op == kPictOpPaintRoundRect;
      if (two && (r.I16(&a) || r.I16(&b))) return Malformed(op, "short");
      if (op == kPictOpGrayOutRect && r.U32(&color)) return Malformed(op, "short");
      MapRect(s, &rc);
      // Mapping into a small destination can shrink a thin rectangle to nothing. That is no damage
      // to the record, so the shape is skipped and the replay continues.
      if (!Usable(rc)) {
        DbgPrintf("IDrawPicture: empty or invalid rect bounds");
        return Step::kNext;
      }
      switch (op) {
        case kPictOpFrameRect: (void)DFrameRect(&rc); break;
        case kPictOpPaintRect: (void)DPaintRect(&rc); break;
        case kPictOpFrameOval: (void)DFrameOval(&rc); break;
        case kPictOpPaintOval: (void)DPaintOval(&rc); break;
        case kPictOpFrameArc: (void)DFrameArc(&rc, a, b); break;
        case kPictOpPaintArc: (void)DPaintArc(&rc, a, b); break;
        case kPictOpFrameRoundRect: (void)DFrameRoundRect(&rc, a, b); break;
        case kPictOpPaintRoundRect: (void)DPaintRoundRect(&rc, a, b); break;
        default:
          s.lastFore = color = PictResolveColor(color, s.lastFore);
          (void)DGrayOutRect(&rc, color);
          break;
      }
      return Step::kNext;
    }
    case kPictOpPolyLine:
    case kPictOpPaintPoly: {
      uInt32 n, extra = 0;
      if (r.U32(&n) || (op == kPictOpPaintPoly && r.U32(&extra))) return Malformed(op, "short");
      // n + 1 points of 4 bytes must lie inside the record.
      if (n >= r.Remaining() / 4) return Malformed(op, "point count past the record");
      std::vector<Point> pts;
      try {
        pts.resize(size_t(n) + 1);
      } catch (...) { return Step::kNext; }
      for (Point& p : pts) {
        (void)ReadPoint(r, &p);
        MapPoint(s, &p);
      }
      if (op == kPictOpPolyLine) (void)DPolyLine(pts.data(), int32(n));
      else (void)DPaintPoly(pts.data(), int32(n), int32(extra));
      return Step::kNext;
    }
    case kPictOpTBox: {
      uInt32 count, mode;
      Rect box;
      if (r.U32(&count) || !ReadRect(r, &box) || r.U32(&mode)) return Malformed(op, "short");
      // The first test keeps the second from wrapping: Even(0xFFFFFFFF) is 0, which would pass the
      // length check by itself. The 20 bytes are the font reference and four colours after the
      // text.
      if (count > r.Remaining() || Even(count) + 20 > r.Remaining())
        return Malformed(op, "character count past the record");
      std::vector<uInt8> chars(count ? count : 1);
      if (count) (void)r.Bytes(chars.data(), count);
      // Skips the padding byte of an odd count, which RecordPictOp writes as zero.
      if (count & 1) (void)r.Skip(1);
      int32 ref = -1;
      uInt32 c[4] = {};  // the length check above holds them all
      (void)r.I32(&ref);
      for (uInt32& x : c) (void)r.U32(&x);
      FontNumber font;
      if (!ResolveFont(s, ref, &font)) return Malformed(op, "font not defined");
      // The mapping is the same for the whole replay, so the scaled font depends on the font
      // number alone and is replaced when that changes.
      if (!s.prevBoxFont || font != s.boxFont) {
        if (s.haveScaled) TDisposeFont(s.scaledFont);
        s.scaledFont = TScaleFont(font, &s.bounds, &s.dst);
        s.haveScaled = true;
        s.boxFont = font;
        s.prevBoxFont = true;
      }
      // The unscaled font is remembered, because a later -1 reference goes through this scaling
      // step again.
      s.lastFont = font;
      MapRect(s, &box);
      (void)TBox(&box, mode, chars.data(), count, s.scaledFont, PictResolveColor(c[0], s.lastFore),
                 PictResolveColor(c[1], s.lastBack), PictResolveBWColor(c[2], s.lastBWFore, kBlack),
                 PictResolveBWColor(c[3], s.lastBWBack, kWhite));
      return Step::kNext;
    }
    case kPictOpTDraw: {
      uInt32 h;
      if (r.U32(&h)) return Malformed(op, "short");
      // A stored picture's text word is a handle value from another process and must not be
      // dereferenced, so the record is passed over and the replay goes on.
      if (!s.liveHandles) {
        DbgPrintf("IDrawPicture: a stored picture's %s record is not drawn", PictOpName(op));
        return Step::kNext;
      }
      if (!h) return Step::kNext;
      // The recorded text is left as it is; a scaled version is made for this drawing and disposed
      // at once.
      if (TextRecord scaled = TScaleText(H(h), &s.bounds, &s.dst)) {
        (void)TDraw(scaled);
        TDispose(scaled);
      }
      return Step::kNext;
    }
    case kPictOpIDraw: {
      uInt32 image, c[4];
      Rect src, to;
      if (r.U32(&image) || !ReadRect(r, &src) || !ReadRect(r, &to)) return Malformed(op, "short");
      for (uInt32& x : c)
        if (r.U32(&x)) return Malformed(op, "short");
      if (!s.liveHandles) {
        DbgPrintf("IDrawPicture: a stored picture's %s record is not drawn", PictOpName(op));
        return Step::kNext;
      }
      ImageEntry ie;
      // Zero marks an image that could not be duplicated while recording. The range test comes
      // before the conversion to ImageNumber, which could otherwise turn a bad value into some
      // other image's number.
      if (!image || image > 0xFFFF || !IGetEntry(ImageNumber(image), &ie)) return Step::kNext;
      MapRect(s, &to);
      bool none = src.top == 0 && src.left == 0 && src.bottom == 0 && src.right == 0;
      (void)IDraw(ImageNumber(image), none ? nullptr : &src, &to, PictResolveColor(c[0], s.lastFore),
                  PictResolveColor(c[1], s.lastBack), PictResolveBWColor(c[2], s.lastBWFore, kBlack),
                  PictResolveBWColor(c[3], s.lastBWBack, kWhite));
      return Step::kNext;
    }
    case kPictOpLimitClip:
    case kPictOpSetClip: {
      Rect rc;
      if (!ReadRect(r, &rc)) return Malformed(op, "short");
      MapRect(s, &rc);
      // Clips are held inside the clip in force when the replay began, so a picture cannot draw
      // where its caller could not. kPictOpLimitClip also narrows the current clip, while
      // kPictOpSetClip replaces it and may widen it again up to that limit.
      Rect c = Intersect(rc, s.keptClip);
      if (op == kPictOpLimitClip) c = Intersect(c, gPort.clipRect);
      (void)DSetClip(&c);
      return Step::kNext;
    }
    case kPictOpRestoreClip: return Step::kNext;
    case kPictOpFrameRgn:
    case kPictOpPaintRgn: {
      uInt32 h;
      if (r.U32(&h)) return Malformed(op, "short");
      // A stored region number names nothing of this process: only pictures recorded here draw it.
      if (!s.liveHandles) {
        DbgPrintf("IDrawPicture: a stored picture's %s record is not drawn", PictOpName(op));
        return Step::kNext;
      }
      void* rgn = reinterpret_cast<void*>(uintptr_t(h));
      // The record holds the region's handle, not a copy, so the region may be gone by now; the
      // object type is asked before it is used.
      if (!h || GetObjectType(static_cast<HGDIOBJ>(rgn)) != OBJ_REGION) return Step::kNext;
      if (void* mapped = MapRegion(s, rgn)) {
        if (op == kPictOpFrameRgn) DFrameRgn(mapped);
        else DPaintRgn(mapped);
        DDisposeRgn(mapped);
      }
      return Step::kNext;
    }
    case kPictOpCopyBits: {
      PictBitsRecord br{};
      Rect b;
      uInt16 depth;
      int16 t;
      uInt32 fore, back, pixelBytes;
      if (r.U32(&pixelBytes) || !ReadRect(r, &b) || r.U16(&depth) || r.U32(&fore) || r.U32(&back) || r.I16(&t))
        return Malformed(op, "short");
      br.pixelBytes = pixelBytes;
      uInt16 tableWord = 0;
      const uInt8* table = nullptr;
      if (t != 0) {
        // t is the index of the last table entry: 0 means no table, and 1 means two entries, 2 * 8
        // = 16 bytes. Negative values are refused before the size is computed.
        if (t < 0 || r.U16(&tableWord) || r.View(uInt32(t + 1) * 8, &table))
          return Malformed(op, "colour table past the record");
      }
      const uInt8* pixels = nullptr;
      if (r.View(br.pixelBytes, &pixels)) return Malformed(op, "pixel bytes past the record");
      // The bitmap's own coordinates start at zero; where it goes is in b, which is mapped to the
      // destination.
      br.src = {0, 0, int16(b.bottom - b.top), int16(b.right - b.left)};
      br.dst = b;
      MapRect(s, &br.dst);
      br.depth = depth;
      br.fore = PictResolveColor(fore, s.lastFore);
      br.back = PictResolveColor(back, s.lastBack);
      br.colorCount = uInt16(t ? t + 1 : 0);
      br.tableWord = tableWord;
      // While another picture is being recorded, the bits are wrapped in an image and drawn
      // through IDraw; otherwise they are copied straight to the port.
      if (gPort.recording) IDrawPictBits(&br, table, pixels);
      else (void)DCopyBits(&br, const_cast<uInt8*>(table), const_cast<uInt8*>(pixels));
      return Step::kNext;
    }
    case kPictOpNewPen:
    case kPictOpNewFont:
    case kPictOpNewText:
    case kPictOpNewImage: {
      // Checked before a pen or font is created, so the list cannot outgrow the count that bounded
      // its reservation.
      if (s.defs.size() >= s.defLimit) return Malformed(op, "more definitions than the picture counts");
      int32 value = 0;
      if (op == kPictOpNewPen) {
        PenState st{};
        uInt32 fore = 0, back = 0, style = 0, fillRule = 0;
        uInt16 width = 0, mode = 0;
        if (r.U32(&fore) || r.U32(&back) || r.Bytes(st.pattern, 8) || r.U16(&width) || r.U16(&mode) || r.U32(&style) ||
            r.U32(&fillRule))
          return Malformed(op, "short");
        st.fore = fore, st.back = back, st.width = width, st.mode = mode, st.style = style, st.fillRule = fillRule;
        st.fore = PictResolveColor(st.fore, s.lastFore);
        st.back = PictResolveColor(st.back, s.lastBack);
        // A pen made for this replay. IDrawPicture disposes it at the end, skipping a zero value.
        value = DNewPen(-1, kPenAll, &st);
      } else if (op == kPictOpNewFont) {
        FontNumber f;
        (void)TUnflattenChecked(r.Data() + r.Pos(), r.Remaining(), &f);
        value = f;
        s.lastFont = f;
      } else {
        // Text and image definitions are not used by any reference here, but they must still take
        // a place in the list, or every later index would be off by one.
        value = op == kPictOpNewText ? 0 : -1;
      }
      s.defs.emplace_back(uInt16(op), value);
      return Step::kNext;
    }
    case kPictOpPolyPatt: {
      uInt8 pattern[5];
      uInt32 n;
      if (r.Bytes(pattern, 5) || r.U32(&n)) return Malformed(op, "short");
      // The last 8 bytes are the bounds rectangle and are set aside first, without letting the
      // subtraction go below zero. With 48 bytes left, n may be up to 40 / 4 = 10.
      if (n > (r.Remaining() - std::min<uInt32>(r.Remaining(), 8)) / 4) return Malformed(op, "count past the record");
      std::vector<int16> hs, vs;
      try {
        hs.resize(n ? n : 1);
        vs.resize(n ? n : 1);
      } catch (...) { return Step::kNext; }
      // All h values come first and then all v values, unlike the paired points of a polyline.
      for (uInt32 i = 0; i < n; ++i) (void)r.I16(&hs[i]);
      for (uInt32 i = 0; i < n; ++i) (void)r.I16(&vs[i]);
      Rect bounds;
      if (!ReadRect(r, &bounds)) return Malformed(op, "short");
      for (uInt32 i = 0; i < n; ++i) {
        Point p{vs[i], hs[i]};
        MapPoint(s, &p);
        hs[i] = p.h;
        vs[i] = p.v;
      }
      MapRect(s, &bounds);
      if (n) DPolyPatt(pattern, int32(n), hs.data(), vs.data(), &bounds);
      return Step::kNext;
    }
    default: DbgPrintf("IDrawPicture: invalid opcode"); return Step::kEnd;
  }
}

}  // namespace

extern "C" {

// Opcodes outside the table give an empty string, so the result can go straight into a message.
const char* PictOpName(int32 opcode) { return opcode >= 0 && opcode <= kPictOpLast ? kOpNames[opcode] : ""; }

// The extra arguments must be those RecordPictOp takes for the opcode, with the same types.
// Opcodes below 1 give 0, and UINT32_MAX reports a count out of range.
uInt32 PictOpDataSize(int16 opcode, uInt32* reference, ...) {
  va_list ap;
  va_start(ap, reference);
  uInt32 n = opcode < 1 ? 0 : DataSize(opcode, reference, ap);
  va_end(ap);
  return n;
}

// Accepts plain 24-bit colours, the transparent value and "same as last"; any other value with
// bits above 0xFFFFFF becomes black.
uInt32 PictResolveColor(uInt32 color, uInt32 last) {
  if (color == kPictLastColor) return last;
  if (color == kTransparent || color <= 0xFFFFFF) return color;
  return kBlack;
}

// Black-and-white ports take just two colours, so every other value falls back to deflt, which
// callers set to black for the foreground and white for the background.
uInt32 PictResolveBWColor(uInt32 color, uInt32 last, uInt32 deflt) {
  if (color == kPictLastColor) return last;
  if (color == kBlack || color == kWhite) return color;
  return deflt;
}

// Finds or appends the definition of a pen or font in the picture being recorded and returns the
// reference to store. Results below -1 are special fonts and are valid; -1 is failure, so callers
// defining fonts must compare with -1 and not test for a negative number.
int32 PictDefineResource(uInt16 defOp, uInt32 value) {
  if (defOp == kPictOpNewFont && IsSpecialFont(FontNumber(value))) return int32(value) - 100;
  ImageEntry e;
  if (!IGetEntry(gPort.image, &e) || !Rec(e) || !e.data1) return -1;
  Handle stream = H(e.data1);
  PictRec* pr = Rec(e);
  // While this picture owns the list, defCount holds a handle and not a number.
  // PictFinishRecording turns it back into a count.
  Handle list = gDefListOwner == gPort.image ? H(pr->defCount) : nullptr;
  uInt8 flat[kFlatFontHeader + 256];
  PenState pen{};
  if (defOp == kPictOpNewPen) {
    if (DGetPenState(int32(value), kPenAll, &pen) != kNoErr) return -1;
  } else {
    TFlattenFont(FontNumber(value), flat);
  }
  if (!list) {
    // Definitions already in the stream (a picture opened again) keep their indexes.
    list = AZNewHandleClear(4);
    if (!list) {
      DBFailure("qxpict", 1803, "PictDefineResource: no definition list");
      return -1;
    }
    *reinterpret_cast<uInt32*>(*list) = 0;
    // Allocating the list may have moved the picture's record, so the pointer is fetched again
    // before the write.
    pr = Rec(e);
    pr->defCount = W(list);
    gDefListOwner = gPort.image;
  } else {
    // Looks for an equal definition already in the stream, so that repeated use of a pen or font
    // is stored once and keeps its index.
    uInt32 count = *reinterpret_cast<uInt32*>(*list);
    uInt32 length = RecordBytes(stream);
    for (uInt32 i = 0; i < count; ++i) {
      const uInt8* ent = reinterpret_cast<const uInt8*>(*list) + 4 + i * kDefEntrySize;
      uInt32 op, off;
      memcpy(&op, ent, 4);
      memcpy(&off, ent + 4, 4);
      // off is compared with length first, so the subtraction cannot wrap. An entry that does not
      // lead to a whole record is passed over.
      if (op != defOp || off > length || length - off < kPictRecordHead) continue;
      const uInt8* rec = reinterpret_cast<const uInt8*>(*stream) + 4 + off;
      uInt32 n = BEGet32(rec + 2);
      if (n > length - off - kPictRecordHead) continue;
      const uInt8* d = rec + kPictRecordHead;
      if (defOp == kPictOpNewPen) {
        // The pen is written out in record form and compared as bytes, which avoids reading the
        // stored one back field by field.
        uInt8 mine[kNewPenSize];
        BEWriter w(mine, sizeof mine);
        PutPenState(w, pen);
        if (n == kNewPenSize && memcmp(d, mine, kNewPenSize) == 0) return int32(i);
      } else if (SameFlatFont(d, n, flat)) {
        return int32(i);
      }
    }
  }
  // Taken before appending, since the current length is exactly where the new record will begin.
  uInt32 offset = *reinterpret_cast<uInt32*>(*stream);
  MgErr err;
  if (defOp == kPictOpNewPen) {
    err = AppendRecord(stream, kPictOpNewPen, kNewPenSize, [&](BEWriter& w) { PutPenState(w, pen); });
  } else {
    // flat[0] is the real length and n the padded one. SameFlatFont reads the length from the
    // data, so the padding byte does not affect the comparison.
    uInt32 n = Even(flat[0]);
    err = AppendRecord(stream, kPictOpNewFont, n, [&](BEWriter& w) {
      (void)w.Bytes(flat, flat[0]);
      if (n != flat[0]) (void)w.U8(0);
    });
  }
  if (err != kNoErr) return -1;
  uInt32 count = *reinterpret_cast<uInt32*>(*list);
  if (AZSetHandleSize(list, int32(4 + (count + 1) * kDefEntrySize)) != kNoErr) return -1;
  uInt8* ent = reinterpret_cast<uInt8*>(*list) + 4 + count * kDefEntrySize;
  uInt32 op32 = defOp;
  memcpy(ent, &op32, 4);
  memcpy(ent + 4, &offset, 4);
  *reinterpret_cast<uInt32*>(*list) = count + 1;
  // The old count is the new definition's index: the first is 0, which matches the order in which
  // replay fills defs.
  return int32(count);
}

// Appends one drawing operation to the port's current picture. It sizes the record, then adds any
// pen or font definition it needs, then duplicates what the record must own, and finally writes
// the record. The arguments after opcode must match the case for that opcode in type and order.
MgErr RecordPictOp(int32 opcode, ...) {
  ImageEntry e;
  if (!gPort.image || !IGetEntry(gPort.image, &e) || !e.data1) {
    DBFailure("qxpict", 1144, "RecordPictOp: no picture to record into");
    return kErrBadArg;
  }
  // Set before any record is written, because from now on the stream may contain handles that mean
  // something in this process alone. Replay draws text, image and region records when this flag or
  // ImgRecordedHere is present.
  if (!(e.flags & ImgLiveHandles)) {
    e.flags |= ImgLiveHandles;
    (void)ISetEntry(gPort.image, &e);
  }
  const bool liveRefs = (e.flags & ImgRecordedHere) != 0;
  Handle stream = H(e.data1);
  // A new stream gets its length word before anything reads or raises it.
  if (HandleSize(stream) < 4) {
    if (SetHandleSize(stream, 4) != kNoErr) return kErrMemFull;
    *reinterpret_cast<uInt32*>(*stream) = 0;
  }
  va_list ap;
  va_start(ap, opcode);
  va_list sizing;
  // Sizing uses up its own copy of the argument list, so the writer below can start again from the
  // first argument. Each path out of the function ends ap.
  va_copy(sizing, ap);
  uInt32 ref = 0;
  uInt32 n = DataSize(int16(opcode), &ref, sizing);
  va_end(sizing);
  if (n == UINT32_MAX || opcode < 1 || opcode > kPictOpLast) {
    va_end(ap);
    return kErrBadArg;
  }
  // Definitions are appended before the record that refers to them.
  uInt32 refOut = ref;
  if ((opcode == kPictOpSelectPen || opcode == kPictOpSetPenState) && !liveRefs) {
    int32 pen = int32(ref);
    if (pen == -1 || pen == kCurrentPen) {
      refOut = uInt32(-1);
    } else {
      int32 d = PictDefineResource(kPictOpNewPen, ref);
      if (d < 0) {
        va_end(ap);
        return kErrMemFull;
      }
      refOut = uInt32(d);
    }
  } else if (opcode == kPictOpTBox && !liveRefs && int32(ref) != -1) {
    int32 d = PictDefineResource(kPictOpNewFont, ref);
    // Other negative values are references to special fonts, so only -1 is a failure here.
    if (d == -1) {
      va_end(ap);
      return kErrMemFull;
    }
    refOut = uInt32(d);
  }
  // Records that hold a handle of their own make it first.
  uInt32 owned = 0;
  if (opcode == kPictOpTDraw) {
    // The caller's text may change or be disposed after this call, so the record gets a duplicate
    // of its own.
    TextRecord copy = TDuplicate(reinterpret_cast<TextRecord>(uintptr_t(ref)), 0);
    if (!copy) {
      va_end(ap);
      return kErrMemFull;
    }
    owned = W(copy);
  } else if (opcode == kPictOpIDraw) {
    owned = ref;
    ImageEntry drawn;
    // An image whose data is borrowed, or any image when the picture embeds its images, is
    // duplicated so the record does not depend on the caller keeping it. Other images are recorded
    // by number and stay shared.
    if (IGetEntry(ImageNumber(ref), &drawn) && ((drawn.flags & ImgBorrowedData) || (e.flags & ImgEmbedImages))) {
      ImageNumber dup = 0;
      if (IDuplicate(ImageNumber(ref), &dup) == kNoErr && dup) {
        ImageEntry de;
        (void)IGetEntry(dup, &de);
        // The owned flag lets PictDuplicateContents tell this private copy from a shared image
        // when the picture is duplicated.
        de.flags = uInt16((de.flags | ImgOwnedByPicture) & ~ImgBorrowedData);
        (void)ISetEntry(dup, &de);
        owned = dup;
      } else {
        // Without a duplicate the record is still written, with zero as its image, and replay
        // skips it.
        owned = 0;
      }
    }
  }
  // The cases must take each argument in order, including those already known from sizing, which
  // are read and dropped so that the next va_arg finds the right one. The bytes written must add
  // up to the n from DataSize.
  MgErr err = AppendRecord(stream, uInt16(opcode), n, [&](BEWriter& w) {
    switch (opcode) {
      case kPictOpSelectNormPen:
        (void)w.U32(va_arg(ap, uInt32));
        (void)w.U32(va_arg(ap, uInt32));
        break;
      case kPictOpSelectPen:
        (void)va_arg(ap, uInt32);
        (void)w.U32(refOut);
        (void)w.U32(va_arg(ap, uInt32));
        (void)w.U32(va_arg(ap, uInt32));
        break;
      case kPictOpSetPenState: {
        (void)va_arg(ap, uInt32);
        uInt32 mask = va_arg(ap, uInt32);
        const PenState* s = va_arg(ap, const PenState*);
        (void)w.U32(refOut);
        (void)w.U32(mask);
        if (mask & kPenFore) (void)w.U32(s->fore);
        if (mask & kPenBack) (void)w.U32(s->back);
        if (mask & kPenPattern) (void)w.Bytes(s->pattern, 8);
        if (mask & kPenWidth) (void)w.U16(s->width);
        if (mask & kPenMode) (void)w.U16(s->mode);
        if (mask & kPenStyle) (void)w.U32(s->style);
        if (mask & kPenFillRule) (void)w.U16(uInt16(s->fillRule));
        break;
      }
      case kPictOpSetPixel:
      case kPictOpMove:
      case kPictOpMoveTo:
      case kPictOpLine:
      case kPictOpLineTo:
      case kPictOpMHLineTo: {
        int32 h = va_arg(ap, int32), v = va_arg(ap, int32);
        PutPoint(w, h, v);
        if (opcode == kPictOpMHLineTo) (void)w.U32(va_arg(ap, uInt32));
        break;
      }
      case kPictOpFrameRect:
      case kPictOpPaintRect:
      case kPictOpFrameOval:
      case kPictOpPaintOval:
      case kPictOpLimitClip:
      case kPictOpSetClip: PutRect(w, va_arg(ap, Rect*)); break;
      case kPictOpFrameArc:
      case kPictOpPaintArc:
      case kPictOpFrameRoundRect:
      case kPictOpPaintRoundRect: {
        PutRect(w, va_arg(ap, Rect*));
        (void)w.I16(int16(va_arg(ap, int32)));
        (void)w.I16(int16(va_arg(ap, int32)));
        break;
      }
      case kPictOpGrayOutRect:
        PutRect(w, va_arg(ap, Rect*));
        (void)w.U32(va_arg(ap, uInt32));
        break;
      case kPictOpPolyLine:
      case kPictOpPaintPoly: {
        const Point* pts = va_arg(ap, const Point*);
        int32 segs = va_arg(ap, int32);
        (void)w.U32(uInt32(segs));
        if (opcode == kPictOpPaintPoly) (void)w.U32(va_arg(ap, uInt32));
        // Runs to segs inclusive, since a line of segs segments has segs + 1 points.
        for (int32 i = 0; i <= segs; ++i) PutPoint(w, pts[i].h, pts[i].v);
        break;
      }
      case kPictOpTBox: {
        const Rect* box = va_arg(ap, const Rect*);
        uInt32 mode = va_arg(ap, uInt32);
        const uInt8* chars = va_arg(ap, const uInt8*);
        uInt32 count = va_arg(ap, uInt32);
        (void)va_arg(ap, uInt32);
        (void)w.U32(count);
        PutRect(w, box);
        (void)w.U32(mode);
        if (count) (void)w.Bytes(chars, count);
        if (count & 1) (void)w.U8(0);
        (void)w.U32(refOut);
        for (int i = 0; i < 4; ++i) (void)w.U32(va_arg(ap, uInt32));
        break;
      }
      case kPictOpTDraw: (void)w.U32(owned); break;
      case kPictOpIDraw: {
        (void)va_arg(ap, uInt32);
        (void)w.U32(owned);
        PutRect(w, va_arg(ap, const Rect*));
        PutRect(w, va_arg(ap, const Rect*));
        for (int i = 0; i < 4; ++i) (void)w.U32(va_arg(ap, uInt32));
        break;
      }
      case kPictOpFrameRgn:
      case kPictOpPaintRgn: (void)w.U32(W(va_arg(ap, void*))); break;
      case kPictOpPolyPatt: {
        const uInt8* pattern = va_arg(ap, const uInt8*);
        int32 count = va_arg(ap, int32);
        const int16* hs = va_arg(ap, const int16*);
        const int16* vs = va_arg(ap, const int16*);
        const Rect* bounds = va_arg(ap, const Rect*);
        (void)w.Bytes(pattern, 5);
        (void)w.U32(uInt32(count));
        for (int32 i = 0; i < count; ++i) (void)w.I16(hs[i]);
        for (int32 i = 0; i < count; ++i) (void)w.I16(vs[i]);
        PutRect(w, bounds);
        break;
      }
      default: break;
    }
  });
  va_end(ap);
  if (err != kNoErr) {
    // What this record would have owned goes with it.
    if (opcode == kPictOpTDraw) TDispose(H(owned));
    // Disposes the image when it is a duplicate made above; if owned equals ref it belongs to the
    // caller and is left alone.
    if (opcode == kPictOpIDraw && owned && owned != ref) (void)IDispose(ImageNumber(owned));
  }
  return err;
}

// Ends recording into a picture. The definition list becomes a plain count, which replay needs,
// and the spare room left by Reserve is given back.
void PictFinishRecording(ImageNumber picture) {
  ImageEntry e;
  if (!IGetEntry(picture, &e) || (e.kind != ImgPict && e.kind != ImgPictResource)) return;
  if (gDefListOwner == picture) {
    gDefListOwner = 0;
    if (PictRec* pr = Rec(e)) {
      Handle list = H(pr->defCount);
      // The count must be read before the list is disposed, and the record is fetched again
      // afterwards in case the memory moved.
      uInt32 count = *reinterpret_cast<uInt32*>(*list);
      AZDisposeHandle(list);
      Rec(e)->defCount = count;
    }
  }
  if (Handle stream = H(e.data1); stream && HandleSize(stream) >= 4) {
    uInt32 length = RecordBytes(stream);
    // A stream with 1000 bytes of records in a 1600-byte handle is cut to 1004.
    if (uInt32(HandleSize(stream)) > length + 4) (void)SetHandleSize(stream, int32(length + 4));
  }
}

// Works on a stream that has just been copied from another picture. Its text and owned-image words
// still name the first picture's objects, so each is replaced by a duplicate; otherwise both
// pictures would share them.
void PictDuplicateContents(Handle stream) {
  uInt32 length = RecordBytes(stream);
  uInt32 pos = 0;
  while (length - pos >= kPictRecordHead) {
    const uInt8* at = reinterpret_cast<const uInt8*>(*stream) + 4 + pos;
    uInt16 op = BEGet16(at);
    uInt32 n = BEGet32(at + 2);
    if (n > length - pos - kPictRecordHead) break;
    // Kept as an offset from the block's start, because duplicating may move the stream; *stream
    // is read again for each access.
    uInt32 field = pos + 4 + kPictRecordHead;
    if ((op == kOpTextDraw || op == kOpImageDraw) && n >= 4) {
      uInt32 word = BEGet32(*stream + field);
      uInt32 copy = 0;
      if (op == kOpTextDraw && word) {
        copy = W(TDuplicate(H(word), 0));
      } else if (op == kOpImageDraw && word && word <= 0xFFFF) {
        ImageEntry ie;
        // An image that the picture does not own stays shared, so its number is kept as it is.
        // Only an owned one is duplicated, and it becomes zero if that fails.
        copy = word;
        if (IGetEntry(ImageNumber(word), &ie) && (ie.flags & ImgOwnedByPicture)) {
          ImageNumber dup = 0;
          copy = 0;
          if (IDuplicate(ImageNumber(word), &dup) == kNoErr && dup) {
            (void)IGetEntry(dup, &ie);
            ie.flags = uInt16(ie.flags | ImgOwnedByPicture);
            (void)ISetEntry(dup, &ie);
            copy = dup;
          }
        }
      }
      // A copy that could not be made leaves the record naming nothing (drawn as nothing).
      BEPut32(*stream + field, copy);
    }
    // n was checked against what is left, so pos cannot pass length and the subtraction in the
    // loop condition cannot wrap.
    pos += kPictRecordHead + n;
  }
}

// Selects the standard pen and moves it to the rectangle's top left, the starting state that
// PlacePen gives to position-dependent operations.
int32 PictMoveToPoint(Rect* dst) {
  (void)DSelectNormPen(kBlack, DStdForeColor());
  (void)DMoveTo(dst->left, dst->top);
  return 1;
}

// Replays a picture scaled from its bounds into dst. Setup checks the picture and narrows the
// port's clip, the loop hands over one record at a time, and the end disposes the pens and fonts
// made on the way and restores the clip.
void IDrawPicture(ImageNumber picture, uInt32, Rect* dst, uInt32) {
  Replay s;
  if (!IGetEntry(picture, &s.pict) || (s.pict.kind != ImgPict && s.pict.kind != ImgPictResource) || !dst) return;
  Handle stream = H(s.pict.data1);
  PictRec* pr = Rec(s.pict);
  if (!stream || !pr || HandleSize(stream) < 4) return;
  s.bounds = pr->bounds;
  s.dst = *dst;
  // The mapping divides by the bounds' size.
  if (s.bounds.bottom == s.bounds.top || s.bounds.right == s.bounds.left) {
    DbgPrintf("IDrawPicture: the picture has empty bounds");
    return;
  }
  // While the picture is still being recorded, defCount is a handle and would be a meaningless
  // limit, so 0 is used instead.
  s.defLimit = gDefListOwner == picture ? 0 : pr->defCount;
  // The count is part of the picture's data, so the reservation made from it is capped at 65536
  // entries.
  if (s.defLimit > 0x10000) s.defLimit = 0x10000;
  s.liveRefs = (s.pict.flags & ImgRecordedHere) != 0;
  s.liveHandles = (s.pict.flags & (ImgRecordedHere | ImgLiveHandles)) != 0;
  s.offH = dst->left - s.bounds.left;
  s.offV = dst->top - s.bounds.top;
  s.lastBWFore = DStdForeColor();
  s.lastBWBack = DStdBackColor();
  s.lastFont = StandardFontNumbers[kStdAppFont];
  try {
    s.defs.reserve(s.defLimit);
  } catch (...) { return; }
  // The clip is limited to the destination for the replay.
  Rect savedClip = gPort.clipRect;
  // This is the caller's whole clip, not the part inside dst; clip records in the picture are
  // limited by it.
  s.keptClip = savedClip;
  Rect limit = Intersect(*dst, savedClip);
  (void)DSetClip(&limit);

  // Signed 64 bits let remaining go below zero when a record claims more than is left, even for a
  // size of 0xFFFFFFFF, instead of wrapping.
  const int64_t declared = int64_t(*reinterpret_cast<const uInt32*>(*stream));
  const uInt32 avail = uInt32(HandleSize(stream)) - 4;
  int64_t remaining = declared;
  uInt32 pos = 0;
  std::vector<uInt8> record;
  while (remaining > 0) {
    // The declared length and the handle's real size are followed separately, since the length
    // word may promise more than the block holds.
    if (avail - pos < kPictRecordHead) {
      DbgPrintf("IDrawPicture: the picture's data ends inside a record header");
      break;
    }
    const uInt8* at = reinterpret_cast<const uInt8*>(*stream) + 4 + pos;
    int16 op = int16(BEGet16(at));
    uInt32 n = BEGet32(at + 2);
    remaining -= int64_t(n) + kPictRecordHead;
    if (remaining < 0 || n > avail - pos - kPictRecordHead) {
      DbgPrintf(
          "IDrawPicture: opcode's datasize larger than the picture's data...  opcode=%d dataSize=%ld(+6)  pictSize=%ld",
          int(op), long(n), long(declared));
      break;
    }
    // The record is read from a copy: drawing may move the stream's handle.
    record.assign(at + kPictRecordHead, at + kPictRecordHead + n);
    BEReader r(record.data(), n);
    if (ReplayRecord(s, op, r) == Step::kEnd) break;
    pos += kPictRecordHead + n;
  }
  for (const auto& d : s.defs) {
    // These were created by NewPen and NewFont records for this replay alone, and nothing refers
    // to them after the last record.
    if (d.first == kPictOpNewPen && d.second) DDisposePen(d.second);
    if (d.first == kPictOpNewFont) TDisposeFont(d.second);
  }
  (void)DSetClip(&savedClip);
  if (s.haveScaled) TDisposeFont(s.scaledFont);
}

// Wraps raw bits in a temporary bitmap image, so that drawing them goes through IDraw like any
// other image. The image is disposed right after.
void IDrawPictBits(PictBitsRecord* rec, const uInt8* table, const uInt8* pixels) {
  Handle px = AZNewHandle(int32(rec->pixelBytes));
  Handle bm = AZNewHandleClear(sizeof(BitmapRec));
  if (!px || !bm) {
    // Either allocation may have failed alone, so both handles are given back.
    AZDisposeHandle(px);
    AZDisposeHandle(bm);
    return;
  }
  if (rec->pixelBytes) memcpy(*px, pixels, rec->pixelBytes);
  BitmapRec* b = reinterpret_cast<BitmapRec*>(*bm);
  b->pixels = W(px);
  b->bounds = rec->src;
  b->depth = rec->depth;
  (void)table;
  ImageNumber image = 0;
  if (INewImageOfKind(ImgBitmap, W(bm), &image) != kNoErr) {
    DBFailure("qxpict", 900, "IDrawPictBits: no image entry");
    // No image took over the two handles, so they must be disposed here.
    AZDisposeHandle(px);
    AZDisposeHandle(bm);
    return;
  }
  (void)IDraw(image, &rec->src, &rec->dst, rec->fore, rec->back, kBlack, kWhite);
  (void)IDispose(image);
}

}  // extern "C"
