// Increment and decrement arrows. One step routine per numeric representation answers the five
// operations the stepping needs (scale the step, may accelerate, step is zero, apply, defaults);
// IncDecStep drives them for one press or one repeat of a held arrow, IncDecClick fills the state
// from the control, IncDecApply writes and shows what the step gave.
#include "incdec.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "ansi.h"
#include "datatype.h"
#include "dbgtools.h"
#include "eventq.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelsup.h"
#include "rangebox.h"
#include "scale.h"
#include "support.h"
#include "support2.h"
#include "textmgr.h"
#include "typemgr.h"
#include "units.h"

namespace {

// Time source for the step timing; null means MilliTicks. IncDecStep reads its time through
// IncDecNow, so a clock set with IncDecSetClockSeam governs the repeat periods as well.
uInt32 (*gIncDecClock)() = nullptr;
uInt32 IncDecNow() { return gIncDecClock != nullptr ? gIncDecClock() : MilliTicks(); }

// The routine and the direction of the step under way, set at the start of every IncDecStep.
IncDecProc gIncDecProc = nullptr;
// 1 for up, -1 for down. DigitStep hands it to DateTimeDigitStep, so IncDecStep has to set it
// before it asks for a digit step.
int32 gIncDecSign = 1;

// Slots hold the native form; an extended keeps its ten significant bytes.
template <typename T> T Get(const uInt8* p) {
  // Starts from zero so that the bytes of an extended beyond the copied ones are defined; the copy
  // avoids an aligned read from a byte slot.
  T v{};
  std::memcpy(&v, p, std::is_same<T, floatExt>::value ? kIncDecSlot : sizeof(T));
  return v;
}
// Writes no more than the value's own bytes. The rest of the slot keeps its old content, so
// callers that build a fresh slot clear it first.
template <typename T> void Put(uInt8* p, T v) {
  std::memcpy(p, &v, std::is_same<T, floatExt>::value ? kIncDecSlot : sizeof(T));
}

// The five operations for an integer type T. The result is 1 or 0: for scaling and applying it
// means success, for the two questions it is the answer. The sign matters to scaling (up or down)
// and applying (add or subtract).
template <typename T> int32 IntStep(int32 op, int32 sign, IncDecState* st, uInt8* v) {
  const T s = Get<T>(st->step);
  const T f = T(st->radix > 1 ? st->radix : 10);
  switch (op) {
    case kIncDecScale: {
      // Scaling down truncates: a step of 1 becomes 0, which kIncDecStepIsZero then reports to end
      // the retries. Scaling up past T's range answers 0 and leaves the step alone, as with an
      // int8 step of 100 times 10.
      T r = s / f;
      if (sign > 0 && __builtin_mul_overflow(s, f, &r)) return 0;
      Put<T>(st->step, r);
      return 1;
    }
    case kIncDecMayAccelerate: {
      if (s <= 0) return 0;  // a negative step (signed) never accelerates: its remainder could trap
      T fs;
      // A tenfold (or radix-fold) step that T cannot hold rules out acceleration, so the scaling
      // up that follows a positive answer cannot overflow.
      if (__builtin_mul_overflow(f, s, &fs)) return 0;
      const T x = Get<T>(v);
      // The value, cut to a multiple of the step, must be a multiple of the larger step. With step
      // 1 and radix 10, 120 may accelerate and 123 may not; with step 10, 205 is cut to 200 and
      // may.
      return T(x - x % s) % fs == 0 ? 1 : 0;
    }
    case kIncDecStepIsZero: return s == 0 ? 1 : 0;
    case kIncDecApplyStep: {
      const T x = Get<T>(v), lo = Get<T>(st->minimum), hi = Get<T>(st->maximum);
      T r;
      // The builtins report whether the exact result fits T, so an unsigned 3 - 5 counts as
      // wrapped although the stored r looks like a large valid number.
      const bool wrapped = sign > 0 ? __builtin_add_overflow(x, s, &r) : __builtin_sub_overflow(x, s, &r);
      if (st->mode == kIncDecRing) {
        // The wrap test comes first because r means nothing after an overflow: in an unsigned ring
        // from 0 to 3, 0 - 1 must land on 3. Without overflow, 3 + 1 gives 4, above hi, and
        // returns to 0.
        if (wrapped) r = sign > 0 ? lo : hi;
        else if (r > hi) r = lo;
        else if (r < lo) r = hi;
        Put<T>(v, r);
        return 1;
      }
      // The result is stored even when it is out of range and 0 is answered, so the caller has to
      // pass a scratch copy if it wants to keep the old value.
      Put<T>(v, r);
      return !wrapped && r >= lo && r <= hi ? 1 : 0;
    }
    case kIncDecDefaults:
      // A ring's limits come from its item count, set in IncDecClick, and must not be widened
      // here.
      if (st->mode == kIncDecRing) return 1;
      // With the type's own limits in place the range test cannot fail, and overflow alone stops
      // the stepping.
      if ((st->rangeFlags & kRangeNoMinimum) != 0) Put<T>(st->minimum, std::numeric_limits<T>::lowest());
      if ((st->rangeFlags & kRangeNoMaximum) != 0) Put<T>(st->maximum, std::numeric_limits<T>::max());
      if ((st->rangeFlags & kRangeNoIncrement) != 0) Put<T>(st->increment, T(1));
      return 1;
    default: return 0;
  }
}

// Floats scale by the fixed factors 10 and 0.1; C is the type computed in (an extended is
// computed in double precision).
template <typename T, typename C> int32 FloatStep(int32 op, int32 sign, IncDecState* st, uInt8* v, C eps) {
  const C s = C(Get<T>(st->step));
  switch (op) {
    case kIncDecScale: Put<T>(st->step, T(sign > 0 ? s * C(10) : s * C(0.1))); return 1;
    // The whole steps in the value's magnitude are compared with a multiple of ten steps, eps
    // absorbing rounding. With step 0.5, the value 5 gives n = 10 and remainder 0, so it may
    // accelerate; 5.5 gives n = 11 and remainder 0.5, so it may not.
    case kIncDecMayAccelerate: {
      if (s == 0) return 0;
      const C fs = C(10) * s;
      const C n = std::trunc(std::fabs(C(Get<T>(v))) / s);
      return std::fabs(n * s - fs * std::trunc(n * s / fs)) < eps ? 1 : 0;
    }
    case kIncDecStepIsZero: return s == 0 ? 1 : 0;
    case kIncDecApplyStep: {
      const C x = C(Get<T>(v)), lo = C(Get<T>(st->minimum)), hi = C(Get<T>(st->maximum));
      C r = sign > 0 ? x + s : x - s;
      if (st->mode == kIncDecRing) {
        // NaN fails both comparisons below, so it is caught first and sent to the end the
        // direction leads to.
        if (std::isnan(r)) r = sign > 0 ? lo : hi;
        else if (r > hi) r = lo;
        else if (r < lo) r = hi;
        Put<T>(v, T(r));
        return 1;
      }
      Put<T>(v, T(r));
      return r >= lo && r <= hi ? 1 : 0;  // false for NaN
    }
    case kIncDecDefaults:
      if (st->mode == kIncDecRing) return 1;
      // Infinite limits let a finite result pass the range test whatever its size.
      if ((st->rangeFlags & kRangeNoMinimum) != 0) Put<T>(st->minimum, -std::numeric_limits<T>::infinity());
      if ((st->rangeFlags & kRangeNoMaximum) != 0) Put<T>(st->maximum, std::numeric_limits<T>::infinity());
      if ((st->rangeFlags & kRangeNoIncrement) != 0) Put<T>(st->increment, T(0.1));
      return 1;
    default: return 0;
  }
}

// Expects a code with the 0x10 bit already cleared, as LoadIncDecType leaves it. Null makes
// IncDecStep refuse the type; codes not listed are stepped as int32.
IncDecProc ProcFor(int32 type) {
  switch (type) {
    case kTDI8: return IncDecI8;
    case kTDI16: return IncDecI16;
    case kTDI64: return IncDecI64;
    case kTDU8: return IncDecU8;
    case kTDU16: return IncDecU16;
    case kTDU32: return IncDecU32;
    case kTDU64: return IncDecU64;
    case kTDSgl: return IncDecSgl;
    case kTDDbl: return IncDecDbl;
    case kTDExt: return IncDecExt;
    case 12:
    case 13:
    case 14: return nullptr;  // complex
    default: return IncDecI32;
  }
}

bool IsFloatType(int32 type) { return type == kTDSgl || type == kTDDbl || type == kTDExt; }

// A slot read as, and written from, a double (limits taken from scales and ring counts).
double SlotAsDouble(int32 type, const uInt8* p) {
  switch (type) {
    case kTDI8: return Get<int8>(p);
    case kTDI16: return Get<int16>(p);
    case kTDI64: return double(Get<int64>(p));
    case kTDU8: return Get<uInt8>(p);
    case kTDU16: return Get<uInt16>(p);
    case kTDU32: return Get<uInt32>(p);
    case kTDU64: return double(Get<uInt64>(p));
    case kTDSgl: return Get<float32>(p);
    case kTDDbl: return Get<float64>(p);
    case kTDExt: return double(Get<floatExt>(p));
    default: return Get<int32>(p);
  }
}
// Converts with saturation, since casting a double outside T's range is undefined. For uInt8, 300
// gives 255, -1 gives 0 and 2.9 gives 2. The upper test uses >= because the int64 maximum rounds
// up to 2^63 as a double, which no longer fits.
template <typename T> T Clamped(double d) {
  if (std::isnan(d)) return T(0);
  if (d <= double(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
  if (d >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return T(d);
}
void SlotFromDouble(int32 type, uInt8* p, double d) {
  switch (type) {
    case kTDI8: Put<int8>(p, Clamped<int8>(d)); break;
    case kTDI16: Put<int16>(p, Clamped<int16>(d)); break;
    case kTDI64: Put<int64>(p, Clamped<int64>(d)); break;
    case kTDU8: Put<uInt8>(p, Clamped<uInt8>(d)); break;
    case kTDU16: Put<uInt16>(p, Clamped<uInt16>(d)); break;
    case kTDU32: Put<uInt32>(p, Clamped<uInt32>(d)); break;
    case kTDU64: Put<uInt64>(p, Clamped<uInt64>(d)); break;
    case kTDSgl: Put<float32>(p, float32(d)); break;
    case kTDDbl: Put<float64>(p, d); break;
    case kTDExt: Put<floatExt>(p, floatExt(d)); break;
    default: Put<int32>(p, Clamped<int32>(d)); break;
  }
}

// Bounds the copies to and from slots: a size outside 1 to kIncDecSlot is replaced by the whole
// slot.
int32 SlotSize(int32 type) {
  const int32 n = NumTypeSize(type);
  return n > 0 && n <= kIncDecSlot ? n : kIncDecSlot;
}

// The step from the display unit into the data unit, less the unit's offset.
void ConvertStepUnit(ObjHeap heap, ObjID obj, int32 type, uInt8* step) {
  // Converted into a separate buffer so that the step stays as it was when ConvertUnitData answers
  // 0.
  uInt8 converted[16] = {};
  if (ConvertUnitData(heap, obj, step, 1, converted) == 0) return;
  std::memcpy(step, converted, size_t(SlotSize(type)));
  // A step is a difference, not a reading. With Celsius shown and kelvin stored, 1 converts to
  // 274.15; taking off the 273.15 that 0 converts to leaves a step of 1.
  SubtractUnitOffset(heap, obj, type, step);
}

// The text cursor rule of the time displays: a cursor after a non-digit moves one to the right;
// -1 when it still does not follow a digit.
int32 CursorAfterDigit(const uInt8* text, int32 len, int32 c) {
  if (c > len) c = len;
  if (c > 0 && IsDigit(text[c - 1])) return c;
  ++c;
  if (c <= len && c > 0 && IsDigit(text[c - 1])) return c;
  return -1;
}

// Whether the VI's type map describes the range at the position as a cluster of three members of
// the control's representation (enum and unit bits aside). A range stored otherwise (a damaged
// panel) is not read. Panels without a type map (made in memory) place their ranges themselves.
bool RangeDescribed(ObjHeap heap, uInt32 position, int32 type) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  Handle map = vi != nullptr && *vi != nullptr ? (*vi)->dsTypeMap : nullptr;
  if (map == nullptr || *map == nullptr || position == 0) return true;
  const uInt32 n = uInt32(AZGetHandleSize(map));
  // The position is compared with the map size first, so the unsigned subtraction cannot wrap; the
  // header and member count are read only when they lie inside the map.
  if (position > n || n - position < uInt32(kTDMembersOffset)) return false;
  const uInt8* p = reinterpret_cast<const uInt8*>(*map) + position;
  const auto* td = reinterpret_cast<const TypeDescriptor*>(p);
  const uInt32 size = uInt32(uInt16(td->size));
  int16 count;
  std::memcpy(&count, p + kTDHeadSize, 2);
  if (td->code != kTDCluster || size > n - position || count != 3) return false;
  uInt32 at = kTDMembersOffset;
  for (int32 i = 0; i < 3; ++i) {
    if (size - at < uInt32(kTDHeadSize)) return false;
    const auto* m = reinterpret_cast<const TypeDescriptor*>(p + at);
    // The member must hold at least its head and stay within the cluster before the walk moves on
    // by its size. The caller passes the type with bit 0x10 cleared, so the same bit is cleared
    // here.
    if (m->size < kTDHeadSize || uInt32(m->size) > size - at || (m->code & ~0x10) != type) return false;
    at += uInt32(m->size);
  }
  return true;
}

}  // namespace

extern "C" {

// The C entry points that ProcFor chooses from; they share one signature so that IncDecStep can
// drive any of them through gIncDecProc.
int32 IncDecI8(int32 op, int32 sign, IncDecState* st, uInt8* v) { return IntStep<int8>(op, sign, st, v); }
int32 IncDecI16(int32 op, int32 sign, IncDecState* st, uInt8* v) { return IntStep<int16>(op, sign, st, v); }
int32 IncDecI32(int32 op, int32 sign, IncDecState* st, uInt8* v) { return IntStep<int32>(op, sign, st, v); }
int32 IncDecI64(int32 op, int32 sign, IncDecState* st, uInt8* v) { return IntStep<int64>(op, sign, st, v); }
int32 IncDecU8(int32 op, int32 sign, IncDecState* st, uInt8* v) { return IntStep<uInt8>(op, sign, st, v); }
int32 IncDecU16(int32 op, int32 sign, IncDecState* st, uInt8* v) { return IntStep<uInt16>(op, sign, st, v); }
int32 IncDecU32(int32 op, int32 sign, IncDecState* st, uInt8* v) { return IntStep<uInt32>(op, sign, st, v); }
int32 IncDecU64(int32 op, int32 sign, IncDecState* st, uInt8* v) { return IntStep<uInt64>(op, sign, st, v); }
int32 IncDecSgl(int32 op, int32 sign, IncDecState* st, uInt8* v) {
  return FloatStep<float32, float32>(op, sign, st, v, 1e-6f);
}
int32 IncDecDbl(int32 op, int32 sign, IncDecState* st, uInt8* v) {
  return FloatStep<float64, float64>(op, sign, st, v, 1e-12);
}
// Steps and values pass through double here, so the extended's additional precision does not
// survive a step.
int32 IncDecExt(int32 op, int32 sign, IncDecState* st, uInt8* v) {
  return FloatStep<floatExt, float64>(op, sign, st, v, 1e-14);
}

// Stores 1 in the given type. The slot is cleared first because SlotFromDouble fills just the
// type's bytes; for a type outside kTDI8 to kTDExt the slot is left untouched.
void DefaultIncDecStep(int32 type, uInt8* slot) {
  if (type < kTDI8 || type > kTDExt) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "DefaultIncDecStep: not a real numeric type");
    return;
  }
  std::memset(slot, 0, kIncDecSlot);
  SlotFromDouble(type, slot, 1.0);
}

// Answers the code with its 0x10 bit still in place, so callers mask it; 0 means no usable type.
int32 ControlNumType(ObjHeap heap, ObjID obj) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return 0;
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
  int32 code = td != nullptr ? td->code : 0;
  // For a cluster the first member's code is taken, once the descriptor is known to be long enough
  // to hold that member's head.
  if (code == kTDCluster && td->size >= kTDMembersOffset + kTDHeadSize) {
    const auto* first = reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + kTDMembersOffset);
    code = first->code;
  }
  return code >= 1 && code <= 30 ? code : 0;
}

// Must run before WriteDataRange, which relies on the flags and type code set here. The flags are
// stored even when the type is refused.
int32 LoadIncDecType(ObjHeap heap, ObjID obj, IncDecState* st) {
  st->rangeFlags = PanelObj<DataDisplayObject>(heap, obj)->rangeWord;
  const int32 code = ControlNumType(heap, obj);
  if (code == 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "LoadIncDecType: not a numeric type");
    return 0;
  }
  st->typeCode = int16(code & ~0x10);
  return 1;
}

// Copies the range from the panel's data space into the state, not the other way. A limit whose
// "no" flag is set is left for IncDecClick or kIncDecDefaults to fill.
void WriteDataRange(ObjHeap heap, ObjID obj, ObjReply* reply, uInt32 rangeOffset) {
  IncDecState* st = &reply->incdec.state;
  const uInt16 all = kRangeNoMinimum | kRangeNoMaximum | kRangeNoIncrement;
  if (rangeOffset == 0 || (st->rangeFlags & all) == all) return;
  if (!RangeDescribed(heap, PanelObj<NumericObject>(heap, obj)->itemPosition, ControlNumType(heap, obj) & ~0x10)) {
    DbgPrintf("WriteDataRange: the range at %lu is no cluster of three of the type", (unsigned long)rangeOffset);
    return;
  }
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || *ds == nullptr) return;
  const int32 size = SlotSize(st->typeCode);
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
  // A range that does not lie inside the data space (a damaged panel) is taken as absent.
  const int32 dsSize = DZGetHandleSize(ds);
  // Checked as unsigned before the offset is narrowed to int32, so the offsets computed below
  // start from a value that is not negative.
  if (rangeOffset > uInt32(dsSize)) {
    DbgPrintf("WriteDataRange: range at %lu outside the data space", (unsigned long)rangeOffset);
    return;
  }
  // Minimum, maximum and increment lie one after another, aligned for the type. A double range at
  // 40 has them at 40, 48 and 56.
  int32 at[3];
  at[0] = int32(rangeOffset);
  for (int32 i = 1; i < 3; ++i) at[i] = td != nullptr ? AlignDataOffset(td, at[i - 1] + size) : at[i - 1] + size;
  // The increment is last, so if it fits the other two do too. With doubles at 40, 48 and 56 the
  // data space needs at least 64 bytes.
  if (at[2] > dsSize - size) {
    DbgPrintf("WriteDataRange: range at %ld outside the data space", long(rangeOffset));
    return;
  }
  const uInt8* base = reinterpret_cast<const uInt8*>(*ds);
  if ((st->rangeFlags & kRangeNoMinimum) == 0) std::memcpy(st->minimum, base + at[0], size_t(size));
  if ((st->rangeFlags & kRangeNoMaximum) == 0) std::memcpy(st->maximum, base + at[1], size_t(size));
  if ((st->rangeFlags & kRangeNoIncrement) == 0) std::memcpy(st->increment, base + at[2], size_t(size));
}

// Fills the state for a press. Mode and arrow are read here, so the caller sets them beforehand.
// Null means that no step can be made; otherwise the answer is the address OGetData gave.
void* IncDecClick(ObjHeap heap, ObjID obj, ObjReply* reply, int32 useSelection) {
  IncDecState* st = &reply->incdec.state;
  void* addr = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, obj, 0, 0, nullptr))));
  if (addr == nullptr) return nullptr;
  if (LoadIncDecType(heap, obj, st) == 0) return nullptr;
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
  // For a cluster type the address is not taken from OGetData: st->dataAddr must already point at
  // the value itself, or the check below gives up.
  if (td == nullptr || td->code != kTDCluster) st->dataAddr = uInt32(uintptr_t(addr));
  if (st->dataAddr == 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "IncDecClick: no data address");
    return nullptr;
  }
  const int32 type = st->typeCode;
  // Clears the slot so that the bytes past a short value are zero.
  std::memset(st->value, 0, kIncDecSlot);
  std::memcpy(st->value, reinterpret_cast<const void*>(uintptr_t(st->dataAddr)), size_t(SlotSize(type)));
  WriteDataRange(heap, obj, reply, PanelObj<NumericObject>(heap, obj)->itemOffset);

  // -1 means no digit was chosen. IncDecStep then uses the increment instead of asking DigitStep.
  st->selStart = st->selEnd = -1;
  st->displayText = nullptr;
  const ObjID display = OFindPart(heap, obj, kPartTextDisplay, 0);
  if (useSelection != 0 && display != 0 && ObjIDInUse(heap, display, int32(sizeof(LabelObject)))) {
    TextRecord text = PanelObj<LabelObject>(heap, display)->text;
    if (text != nullptr) {
      uInt32 s = 0, e = 0;
      (void)TGetSelection(text, &s, &e);
      st->selStart = int16(s);
      st->selEnd = int16(e);
      st->displayText = TGetText(text);
    }
  }
  // The radix is the factor by which integer steps grow and shrink, so that scaling moves by one
  // displayed digit, for example from 1 to 16 in hexadecimal.
  switch (PanelObj<NumericObject>(heap, obj)->displayWord) {
    case kFmtHex: st->radix = 16; break;
    case kFmtOct: st->radix = 8; break;
    case kFmtBin: st->radix = 2; break;
    default: st->radix = 10; break;
  }

  if (st->mode == kIncDecRing) {
    if (ObjClassOf(heap, obj) != kClassRing) {
      DBFailure(MG_SOURCE_FILE, __LINE__, "IncDecClick: ring mode on an object that is no ring");
      return nullptr;
    }
    // A ring may have pictures, texts or both; the larger count wins.
    int32 items = 0;
    const ObjID pictures = OFindPart(heap, obj, kPartItemPictures, 0);
    if (pictures != 0 && ObjIDInUse(heap, pictures, int32(sizeof(MultiCosmeticObject))))
      items = PanelObj<MultiCosmeticObject>(heap, pictures)->count;
    const ObjID texts = OFindPart(heap, obj, kPartItemTexts, 0);
    if (texts != 0 && ObjIDInUse(heap, texts, int32(sizeof(MultiLabelObject)))) {
      Handle list = PanelObj<MultiLabelObject>(heap, texts)->itemTexts;
      // The list is validated before its leading count is trusted.
      if (list != nullptr && *list != nullptr && StrListValidate(*list, AZGetHandleSize(list)) == kNoErr) {
        const int32 n = *reinterpret_cast<const int32*>(*list);
        if (n > items) items = n;
      }
    }
    // The range is cut to the existing items: with 5 items a stored maximum of 10 becomes 4, while
    // a stored maximum of 3 stays.
    if ((st->rangeFlags & kRangeNoMinimum) != 0 || SlotAsDouble(type, st->minimum) < 0)
      SlotFromDouble(type, st->minimum, 0);
    if ((st->rangeFlags & kRangeNoMaximum) != 0 || SlotAsDouble(type, st->maximum) > double(items - 1))
      SlotFromDouble(type, st->maximum, double(items - 1));
  } else if (st->mode == kIncDecSlide) {
    const int32 cls = ObjClassOf(heap, obj);
    double first = 0, last = 0;
    int16 p1 = 0, p2 = 0;
    const ObjID scale = OFindPart(heap, obj, kPartScale, 0);
    if ((cls != kClassSlide && cls != kClassKnob) || scale == 0 || ScaleMapOf(heap, scale) == nullptr) {
      DBFailure(MG_SOURCE_FILE, __LINE__, "IncDecClick: slide mode without a scale");
      return nullptr;
    }
    (void)GetScaleLimits(heap, obj, &first, &last, &p1, &p2);
    // A slide steps by its increment, so a digit selected in its text display is disregarded.
    st->selStart = st->selEnd = -1;
    // On a scale whose first end is the larger one, the arrows swap, so that up still leads
    // towards the scale's last end.
    if (first >= last) {
      if (st->arrow == kIncDecUp) st->arrow = kIncDecDown;
      else if (st->arrow == kIncDecDown) st->arrow = kIncDecUp;
    }
    const double low = first < last ? first : last, high = first < last ? last : first;
    // A missing limit takes the scale's end and loses its flag; with the flag kept,
    // kIncDecDefaults would replace it with the type's own limit. A stored limit can narrow the
    // scale but not widen it: on a scale of 0 to 10, a minimum of -5 becomes 0 and one of 2 stays.
    if ((st->rangeFlags & kRangeNoMinimum) != 0) {
      SlotFromDouble(type, st->minimum, low);
      st->rangeFlags = uInt16(st->rangeFlags & ~kRangeNoMinimum);
    } else if (SlotAsDouble(type, st->minimum) < low) {
      SlotFromDouble(type, st->minimum, low);
    }
    if ((st->rangeFlags & kRangeNoMaximum) != 0) {
      SlotFromDouble(type, st->maximum, high);
      st->rangeFlags = uInt16(st->rangeFlags & ~kRangeNoMaximum);
    } else if (SlotAsDouble(type, st->maximum) > high) {
      SlotFromDouble(type, st->maximum, high);
    }
    if ((st->rangeFlags & kRangeNoIncrement) != 0 && IsFloatType(type) &&
        (ObjHdr(heap, obj)->flags & kObjShowsScale) == 0) {
      // Clearing the flag makes IncDecStep take this increment rather than the default step.
      st->rangeFlags = uInt16(st->rangeFlags & ~kRangeNoIncrement);
      // The increment is the scale's extent divided by the distance between its end positions: 0
      // to 10 over 200 positions gives 0.05. The distance is at least 1 to avoid dividing by zero.
      int32 span = p2 > p1 ? p2 - p1 : p1 - p2;
      if (span < 1) span = 1;
      SlotFromDouble(type, st->increment, (high - low) / span);
    }
  }
  return addr;
}

// Called on the press and again while the arrow is held. It computes the next value ahead of time,
// marks it with kIncDecStepWaits and answers kResDataChanged when that value is due; 0 means there
// is nothing to write yet, or no step is possible.
int32 IncDecStep(ObjHeap heap, ObjID obj, ObjReply* reply) {
  IncDecState* st = &reply->incdec.state;
  const int32 type = st->typeCode;
  IncDecProc proc = ProcFor(type);
  if (proc == nullptr) {
    DbgPrintf("can't incdec complex's");
    return 0;
  }
  gIncDecProc = proc;
  gIncDecSign = st->arrow == kIncDecUp || st->arrow == kIncDecUpHeld ? 1 : -1;
  const bool first = st->arrow == kIncDecUp || st->arrow == kIncDecDown;
  const bool shift = (reply->incdec.event.data[2] & wmShift) != 0;

  if (first) {
    // A press restarts the timing and drops acceleration and any waiting step of an earlier press.
    st->lastTick = IncDecNow();
    st->stepCount = 0;
    st->stepFlags = kIncDecStarted;
    if ((st->rangeFlags & (kRangeNoMinimum | kRangeNoMaximum | kRangeNoIncrement)) != 0)
      (void)gIncDecProc(kIncDecDefaults, 0, st, st->value);
    // The step's origin is settled once per press. A cursor at 0 counts as no digit, like no
    // selection.
    if (st->selEnd < 1) {
      if ((st->rangeFlags & kRangeNoIncrement) != 0) {
        DefaultIncDecStep(type, st->step);
        ConvertStepUnit(heap, obj, type, st->step);
      } else {
        // A stored increment is used without unit conversion, unlike the default and digit steps,
        // which are expressed in the display unit.
        std::memcpy(st->step, st->increment, kIncDecSlot);
      }
    } else {
      DigitStep(heap, obj, st);
      ConvertStepUnit(heap, obj, type, st->step);
    }
  }

  // While a computed value waits for its time, no further step is added to it.
  if ((st->stepFlags & kIncDecStepWaits) == 0) {
    // Without Shift the count restarts and an accelerated step is divided by the factor again.
    // With Shift, more than five delivered steps are needed, and the value must sit on a multiple
    // of the larger step, before the step grows.
    if (!shift) {
      st->stepCount = 0;
      if ((st->stepFlags & kIncDecAccelerated) != 0) {
        (void)gIncDecProc(kIncDecScale, -1, st, st->value);
        st->stepFlags &= ~kIncDecAccelerated;
      }
    } else if (st->stepCount > 5 && gIncDecProc(kIncDecMayAccelerate, 0, st, st->value) != 0) {
      (void)gIncDecProc(kIncDecScale, 1, st, st->value);
      st->stepCount = 0;
      st->stepFlags |= kIncDecAccelerated;
    }
    uInt8 trial[kIncDecSlot];
    bool stepped = false;
    // A step that would leave the range is shrunk and tried again: at 95 with maximum 100, a step
    // of 10 fails and a step of 1 gives 96. The smaller step stays in the state. The trial copy is
    // needed because a failed apply still writes its result.
    for (int32 i = 0; i < kIncDecTries && !stepped; ++i) {
      if (gIncDecProc(kIncDecStepIsZero, 0, st, st->value) != 0) break;
      std::memcpy(trial, st->value, kIncDecSlot);
      if (gIncDecProc(kIncDecApplyStep, gIncDecSign, st, trial) != 0) stepped = true;
      else (void)gIncDecProc(kIncDecScale, -1, st, st->value);
    }
    // At the limit the value is left unchanged and nothing is marked as waiting.
    if (!stepped) return 0;
    std::memcpy(st->value, trial, kIncDecSlot);
    st->stepFlags |= kIncDecStepWaits;
  }

  const uInt32 period = shift ? kIncDecFastPeriod : kIncDecSlowPeriod;
  const uInt32 now = IncDecNow();
  // A press is reported at once, but its waiting flag stays set, so held calls add nothing until a
  // period has passed. The unsigned difference stays right when the clock wraps.
  if (now - st->lastTick < period) return first ? int32(kResDataChanged) : 0;
  st->lastTick = now;
  ++st->stepCount;
  // With the flag cleared, the next call computes a new value.
  st->stepFlags &= ~kIncDecStepWaits;
  return int32(kResDataChanged);
}

int32 IncDecApply(ObjHeap heap, ObjID obj, ObjReply* reply, void* value, int32 type) {
  (void)value;
  // Nothing is written or redrawn until IncDecStep says the value is due.
  if (IncDecStep(heap, obj, reply) != kResDataChanged) return 0;
  IncDecState* st = &reply->incdec.state;
  void* at = reinterpret_cast<void*>(uintptr_t(st->dataAddr));
  if (at == nullptr) return 0;
  // The value goes into the control's data before CheckDataRange, which is given just the object
  // and not the value.
  std::memcpy(at, st->value, size_t(SlotSize(type)));
  (void)CheckDataRange(heap, obj);
  int32 r = kResDataChanged;
  if (OFindPart(heap, obj, kPartTextDisplay, 0) != 0) r |= DisplayNumValue(heap, obj, at, nullptr);
  return r;
}

// Converting 0 yields the unit's offset, which is then taken off the step. Nothing changes when
// ConvertUnitData answers 0.
void SubtractUnitOffset(ObjHeap heap, ObjID obj, int32 type, uInt8* step) {
  uInt8 zero[16] = {}, converted[16] = {};
  if (ConvertUnitData(heap, obj, zero, 1, converted) == 0) return;
  SlotFromDouble(type, step, SlotAsDouble(type, step) - SlotAsDouble(type, converted));
}

// Derives the step from the digit before the cursor, choosing the parser by display format. The
// step is in the display unit; IncDecStep converts it.
void DigitStep(ObjHeap heap, ObjID obj, IncDecState* st) {
  const int32 type = st->typeCode;
  Handle h = st->displayText;
  const int32 w = PanelObj<NumericObject>(heap, obj)->displayWord;
  // The text handle starts with a 4-byte length; without room for it the default step is used.
  if (h == nullptr || *h == nullptr || AZGetHandleSize(h) < 4) {
    DefaultIncDecStep(type, st->step);
    return;
  }
  int32 len = *reinterpret_cast<const int32*>(*h);
  // A length that disagrees with the handle's size is treated as empty text, which leads to the
  // default step in the three parsers.
  if (len < 0 || len > AZGetHandleSize(h) - 4) len = 0;
  // The text may move while the step is computed: work on a copy.
  uInt8 buf[256];
  if (len > int32(sizeof buf)) len = int32(sizeof buf);
  std::memcpy(buf, *h + 4, size_t(len));
  const int32 cursor = st->selEnd > len ? len : st->selEnd;
  // The direction matters for dates alone, since a month forward and a month back can differ in
  // length.
  if (w >= kFormatDateTimeFirst && w <= kFormatDateTimeLast) DateTimeDigitStep(st, buf, len, cursor, w, gIncDecSign);
  else if (w >= kFormatElapsedFirst && w <= kFormatElapsedLast) ElapsedTimeDigitStep(st, buf, len, cursor);
  else NumberDigitStep(heap, obj, st, buf, len, cursor);
}

// Turns the number's digits to 0, puts a 1 at the cursor's digit and parses the result with the
// control's own format. "123.45" with the cursor at 2 becomes "010.00", a step of 10.
void NumberDigitStep(ObjHeap heap, ObjID obj, IncDecState* st, const uInt8* text, int32 len, int32 cursor) {
  const int32 type = st->typeCode;
  uInt8 copy[256];
  if (len > int32(sizeof copy)) len = int32(sizeof copy);
  int32 exponent = len;  // the position of the 'E', len when there is none
  for (int32 i = 0; i < len; ++i) {
    uInt8 c = text[i];
    // Digits after the 'E' are kept so that the step has the number's magnitude: "1.5E3" with the
    // cursor after the 5 becomes "0.1E3", a step of 100.
    if (i < exponent && IsDigit(c)) c = '0';
    else if (c == 'e' || c == 'E') {
      c = 'E';
      if (exponent == len) exponent = i;
    }
    // A leading minus is blanked to 0, because the step must be positive; the arrow supplies the
    // direction.
    if (i == 0 && c == '-') c = '0';
    copy[i] = c;
  }
  int32 at = -1;
  if (cursor <= 0) {
    if (len > 0 && copy[0] != 'E') at = 0;
  } else if (cursor <= exponent) {
    // Right after the decimal point the digit that follows is meant: "1.5" with the cursor at 2
    // gives 0.1.
    at = cursor >= 1 && text[cursor - 1] == '.' ? cursor : cursor - 1;
  } else {
    // A cursor within the exponent acts on the last mantissa digit.
    for (int32 i = exponent - 1; i >= 0; --i)
      if (IsDigit(copy[i])) {
        at = i;
        break;
      }
  }
  std::memset(st->step, 0, kIncDecSlot);
  // The position can equal len, as with the cursor at the end of "12."; that case, a failed parse
  // and a zero result end in the default step.
  if (at >= 0 && at < len) {
    copy[at] = '1';
    const int32 w = PanelObj<NumericObject>(heap, obj)->displayWord;
    if (TextToNumeric(copy, len, type, st->step, w, 0, nullptr) != 0 && SlotAsDouble(type, st->step) != 0) return;
  }
  DefaultIncDecStep(type, st->step);
}

// The step in seconds is the digit's place times its field's factor. In "1:23:45" a cursor after
// the 2 gives place 10 in the minutes, hence 600.
void ElapsedTimeDigitStep(IncDecState* st, const uInt8* text, int32 len, int32 cursor) {
  const int32 type = st->typeCode;
  const int32 c = CursorAfterDigit(text, len, cursor);
  if (c < 0) {
    DefaultIncDecStep(type, st->step);
    return;
  }
  // The place of the digit before the cursor within its number.
  double place = 1;
  int32 start = c;
  while (start > 0 && (IsDigit(text[start - 1]) || text[start - 1] == '.')) --start;
  int32 point = -1;
  for (int32 i = start; i < len && (IsDigit(text[i]) || text[i] == '.'); ++i)
    if (text[i] == '.') {
      point = i;
      break;
    }
  // After the point each digit up to the cursor divides the place by ten, so the 4 in "12.34"
  // stands for 0.01. Before it, the digits right of the cursor multiply the place.
  if (point >= 0 && point < c) {
    for (int32 i = point + 1; i < c; ++i) place *= 0.1;
  } else {
    for (int32 i = c; i < len && IsDigit(text[i]); ++i) place *= 10;
  }
  int32 k = 0;
  // Fields are counted from the right: no colon after the cursor means seconds, one minutes, two
  // hours. With more, the factor and so the step are 0, and IncDecStep makes no step.
  for (int32 i = c; i < len; ++i)
    if (text[i] == ':') ++k;
  const double factor = k == 2 ? 3600 : k == 1 ? 60 : k == 0 ? 1 : 0;
  std::memset(st->step, 0, kIncDecSlot);
  SlotFromDouble(type, st->step, place * factor);
}

// Finds the field that holds the cursor and gives its step in seconds. In "12:34", hours first, a
// cursor after the 3 is in field 1 with place 10, hence 600.
void DateTimeDigitStep(IncDecState* st, const uInt8* text, int32 len, int32 cursor, int32 format, int32 sign) {
  const int32 type = st->typeCode;
  const int32 c = CursorAfterDigit(text, len, cursor);
  if (c < 0) {
    DefaultIncDecStep(type, st->step);
    return;
  }
  int32 field = 0;
  // Starts at 100 so that a field's first digit has place 10 and its second 1. A point neither
  // starts a field nor resets the place, so the digits after it go on with 0.1.
  double place = 100;
  bool inSeparator = false;
  for (int32 i = 0; i < c; ++i) {
    const uInt8 ch = text[i];
    if (IsDigit(ch)) {
      inSeparator = false;
      place *= 0.1;
    } else if (ch != '.') {
      // A run of separators, such as a comma and a space, counts as one field boundary.
      if (!inSeparator) {
        ++field;
        place = 100;
      }
      inSeparator = true;
    }
  }
  const int32 f = format - kFormatDateTimeFirst;
  // Renumbers the fields so that 0 to 5 stand for hours, minutes, seconds, month, day and year
  // whichever parts are shown: without a time the count starts at 3, and without seconds the date
  // fields move up by one.
  if ((f & 0x4) == 0) field += 3;
  else if (field > 1 && (f & 0x10) == 0) field += 1;
  // Maps the displayed date order to month 3, day 4, year 5: the first branch reads year, month,
  // day, the second swaps day and month.
  if ((f & 0x20) != 0 && (f & 0x80) != 0 && (f & 0x100) != 0) {
    if (field == 3) field = 5;
    else if (field > 3) field -= 1;
  } else if ((f & 0x40) != 0) {
    if (field == 3) field = 4;
    else if (field == 4) field = 3;
  }
  double step = 0;
  switch (field) {
    // The hour steps by one whichever of its digits is selected, and so does the day below;
    // minutes and seconds follow the digit's place.
    case 0: step = 3600; break;
    case 1: step = place * 60; break;
    case 2: step = place; break;
    case 4: step = 86400; break;
    case 3:
    case 5: {
      // The seconds to the same time one month (3) or one year (5) later or earlier.
      const uInt32 secs = uInt32(SlotAsDouble(type, st->value));
      // Works on a copy of the record, as the month and year are changed below.
      TmRecord tm = *SecsToTm(&secs);
      if (field == 5) {
        tm.year += sign;
      } else {
        tm.mon += sign;
        // Months run from 0 to 11, so a step beyond either end carries into the year: December
        // plus one is January of the next year.
        if (tm.mon < 0) {
          tm.mon = 11;
          --tm.year;
        } else if (tm.mon > 11) {
          tm.mon = 0;
          ++tm.year;
        }
      }
      const uInt32 other = TmToSecs(&tm);
      // The magnitude is stored because applying the step adds the direction. From 15 January up
      // to 15 February it is 31 days, 2678400 seconds.
      step = other > secs ? double(other - secs) : double(secs - other);
      break;
    }
    default: step = 0; break;
  }
  std::memset(st->step, 0, kIncDecSlot);
  SlotFromDouble(type, st->step, step);
}

// Replaces the clock read by IncDecNow; null brings back MilliTicks.
void IncDecSetClockSeam(uInt32 (*clock)()) { gIncDecClock = clock; }

}  // extern "C"
