// Data operations of arrays and tables on their own selection (see fpselsup.h).
#include "fpselsup.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "arrays.h"
#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "fpselect.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelsup.h"
#include "rangebox.h"
#include "table.h"
#include "typemgr.h"
#include "window.h"

namespace {

constexpr int32 kSubCut = 24, kSubTrim = 25, kSubPaste = 26;
// Type differences that refuse a paste.
constexpr int32 kPasteRefused = 0x7FC0;

// The selected control's value: its descriptor, its handle slot (re-found after every call that
// can move memory) and its dimension count.
struct Value {
  ObjHeap heap = nullptr;
  ObjID obj = 0;
  const TypeDescriptor* td = nullptr;
  int32 dims = 0;
  Handle* Slot() const {
    Handle h = nullptr;
    const int32 at = OGetData(heap, obj, 0, kGetDataValue, &h);
    if (h == nullptr || *h == nullptr || at < 0 || int64(at) + 4 > DZGetHandleSize(h)) return nullptr;
    auto* slot = reinterpret_cast<Handle*>(static_cast<uInt8*>(*h) + at);
    return *slot != nullptr && **slot != nullptr ? slot : nullptr;
  }
  Handle Array() const {
    Handle* s = Slot();
    return s != nullptr ? *s : nullptr;
  }
  std::vector<int32> Sizes() const {
    std::vector<int32> s(size_t(dims), 0);
    Handle a = Array();
    if (a != nullptr && DZGetHandleSize(a) >= 4 * dims) std::memcpy(s.data(), *a, 4 * size_t(dims));
    return s;
  }
};

int32 DimsOf(const TypeDescriptor* td) {
  if (td == nullptr || td->code != kTDArray || td->size < 6) return 0;
  int16 n = 0;
  std::memcpy(&n, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  return n;
}

bool ViewValue(ObjHeap heap, ObjID obj, Value* v) {
  v->heap = heap;
  v->obj = obj;
  v->td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
  v->dims = DimsOf(v->td);
  return v->dims >= 1 && v->Array() != nullptr;
}

// The paste's source array: its descriptor (in the source heap) and its handle.
struct Source {
  const TypeDescriptor* td = nullptr;
  Handle data = nullptr;
};
bool SourceOf(const ObjReply* record, Source* s) {
  ObjHeap heap = reinterpret_cast<ObjHeap>(uintptr_t(record->words[2]));
  if (heap == nullptr || *heap == nullptr) return false;
  s->td = GetTypeDescByID(heap, TypeID(record->words[3]));
  s->data = reinterpret_cast<Handle>(uintptr_t(record->words[4]));
  return s->td != nullptr && s->data != nullptr && *s->data != nullptr;
}

// The source's dimension sizes, when it is an array of n dimensions that holds them.
bool SourceSizes(const Source& s, int32 n, std::vector<int32>* sizes) {
  if (DimsOf(s.td) != n || DZGetHandleSize(s.data) < 4 * n) return false;
  sizes->assign(static_cast<size_t>(n), 0);
  std::memcpy(sizes->data(), *s.data, 4 * size_t(n));
  return std::all_of(sizes->begin(), sizes->end(), [](int32 x) { return x >= 0; });
}

// Clamps every start and end to 0..size and puts reversed ends in order, from the last dimension.
void Normalise(const std::vector<int32>& sizes, int32* starts, int32* ends) {
  for (size_t k = sizes.size(); k-- > 0;) {
    starts[k] = std::clamp(starts[k], 0, std::max(sizes[k], 0));
    ends[k] = std::clamp(ends[k], 0, std::max(sizes[k], 0));
    if (starts[k] > ends[k]) std::swap(starts[k], ends[k]);
  }
}

// One insert or delete on the value: 0, 0x10 out of memory; other errors are reported and the
// operation goes on.
uInt32 InsertDelete(const Value& v, std::vector<int32> at, std::vector<int32> counts, const void* fill) {
  if (std::all_of(counts.begin(), counts.end(), [](int32 c) { return c == 0; })) return 0;
  Handle a = v.Array();
  if (a == nullptr) return kResNoMemory;
  const MgErr err = ArrayInsertDelete(v.td, a, at.data(), counts.data(), fill);
  if (err == kErrMemFull) return kResNoMemory;
  if (err != kNoErr) (void)MG_ERROR(err, "the selection's insert or delete failed");
  return 0;
}

// Writes the source over the block from the starts on, converted first when only the
// representation differs; a conversion that yields nothing beeps.
uInt32 WriteBlock(const Value& v, const Source& s, const std::vector<int32>& starts, int32 compare) {
  Handle a = v.Array();
  if (a == nullptr) return kResNoMemory;
  if (compare & kTCNumKind) {
    Handle converted = nullptr;
    const MgErr err = ConvertArrayData(s.td, v.td, s.data, &converted);
    if (err != kNoErr || converted == nullptr) {
      if (converted != nullptr) DZDisposeHandle(converted);
      WBeep();
      return err == kErrMemFull ? uInt32(kResNoMemory) : 0u;
    }
    const MgErr put = ReplaceArraySubset(v.td, v.Array(), starts.data(), converted);
    DZDisposeHandle(converted);
    if (put != kNoErr) (void)MG_ERROR(put, "the pasted block could not be written");
    return 0;
  }
  const MgErr put = ReplaceArraySubset(v.td, a, starts.data(), s.data);
  if (put != kNoErr) (void)MG_ERROR(put, "the pasted block could not be written");
  return 0;
}

// Compares the control's type with the source's before anything changes: a refused paste beeps
// and leaves the value and the selection as they were. -1 when refused.
int32 PasteCompare(const Value& v, const Source& s) {
  const int32 compare = TypeCompare(v.td, s.td);
  if (compare & kPasteRefused) {
    WBeep();
    return -1;
  }
  return compare;
}

// ---- Arrays ----

// The array's selection record in the panel's data space: {current index, starts, ends} handles
// of {count, one i32 per dimension}, then the element value that fills inserted elements.
struct ArraySelection {
  Handle start = nullptr, end = nullptr;
  int32 fillAt = 0;
  int32* Starts() const { return reinterpret_cast<int32*>(*start) + 1; }
  int32* Ends() const { return reinterpret_cast<int32*>(*end) + 1; }
};

bool ViewArraySelection(ObjHeap heap, ObjID array, const Value& v, ArraySelection* sel) {
  Handle ds = GetFPDataSpace(heap);
  const uInt32 rec = PanelObj<ArrayObject>(heap, array)->itemOffset;
  if (ds == nullptr || *ds == nullptr || rec == 0 || int64(rec) + 12 > DZGetHandleSize(ds)) return false;
  Handle words[3] = {};
  std::memcpy(words, static_cast<uInt8*>(*ds) + rec, sizeof words);
  for (Handle r : words) {
    if (r == nullptr || *r == nullptr || DZGetHandleSize(r) < 4 + 4 * int64(v.dims)) return false;
    int32 count = 0;
    std::memcpy(&count, *r, 4);
    if (count != v.dims) return false;
  }
  sel->start = words[1];
  sel->end = words[2];
  const auto* element =
      reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(v.td) + kTDHeadSize + 2 + 4 * v.dims);
  sel->fillAt = AlignDataOffset(element, int32(rec) + 12);
  if (sel->fillAt <= 0 || int64(sel->fillAt) + element->size > DZGetHandleSize(ds)) sel->fillAt = 0;
  return true;
}

uInt32 ArrayDataOperation(ObjHeap heap, ObjID array, int32 sub, const ObjReply* record) {
  Value v;
  ArraySelection sel;
  if (!ViewValue(heap, array, &v) || !ViewArraySelection(heap, array, v, &sel)) return 0;
  const int32 n = v.dims;
  std::vector<int32> sizes = v.Sizes();
  Normalise(sizes, sel.Starts(), sel.Ends());
  std::vector<int32> starts(sel.Starts(), sel.Starts() + n), ends(sel.Ends(), sel.Ends() + n);
  std::vector<int32> counts(static_cast<size_t>(n));
  uInt32 result = 0;
  if (sub == kSubCut) {
    bool anyWhole = false, anyPart = false;
    for (int32 k = 0; k < n; ++k) {
      counts[k] = starts[k] - ends[k];
      (sizes[k] + counts[k] == 0 ? anyWhole : anyPart) = true;
    }
    if (anyWhole && anyPart)
      for (int32 k = 0; k < n; ++k)
        if (sizes[k] + counts[k] == 0) counts[k] = 0;
    result = InsertDelete(v, starts, counts, nullptr);
    std::memcpy(sel.Ends(), sel.Starts(), 4 * size_t(n));
  } else if (sub == kSubTrim) {
    for (int32 k = 0; k < n; ++k) counts[k] = -starts[k];
    result = InsertDelete(v, std::vector<int32>(static_cast<size_t>(n), 0), counts, nullptr);
    std::vector<int32> from(static_cast<size_t>(n));
    for (int32 k = 0; k < n; ++k) {
      from[k] = ends[k] - starts[k];
      counts[k] = -(sizes[k] - ends[k]);
    }
    if (result == 0) result = InsertDelete(v, from, counts, nullptr);
    for (int32 k = 0; k < n; ++k) {
      sel.Starts()[k] = 0;
      sel.Ends()[k] = from[k];
    }
  } else {
    Source s;
    std::vector<int32> source;
    if (!SourceOf(record, &s)) return 0;
    const int32 compare = PasteCompare(v, s);
    if (compare < 0) return 0;
    if (!SourceSizes(s, n, &source)) {
      WBeep();
      return 0;
    }
    std::vector<int32> grow(static_cast<size_t>(n)), shrink(static_cast<size_t>(n));
    for (int32 k = 0; k < n; ++k) {
      const int32 length = ends[k] - starts[k];
      grow[k] = std::max(0, source[k] - length);
      shrink[k] = -std::max(0, length + grow[k] - source[k]);
    }
    Handle ds = GetFPDataSpace(heap);
    const void* fill = sel.fillAt != 0 ? static_cast<uInt8*>(*ds) + sel.fillAt : nullptr;
    result = InsertDelete(v, starts, grow, fill);
    if (result == 0) result = InsertDelete(v, starts, shrink, nullptr);
    if (result != 0) return result;
    for (int32 k = 0; k < n; ++k) sel.Ends()[k] = starts[k] + source[k];
    result = WriteBlock(v, s, starts, compare);
  }
  if (result & kResNoMemory) return result;
  if (sub != kSubTrim && (PanelObj<DataDisplayObject>(heap, array)->rangeWord & kRangeChecked))
    result |= uInt32(RangeCheckDisplay(heap, array, v.Slot()));
  return result | kResDataChanged;
}

// ---- Tables ----

uInt32 TableDataOperation(ObjHeap heap, ObjID table, int32 sub, const ObjReply* record) {
  Value v;
  Handle ds = GetFPDataSpace(heap);
  const int32 rec = int32(PanelObj<TableObject>(heap, table)->itemOffset);
  if (ds == nullptr || *ds == nullptr || rec <= 0 || int64(rec) + kTSSize > DZGetHandleSize(ds)) return 0;
  if (!ViewValue(heap, table, &v) || v.dims != 2) return 0;
  auto selection = [&] {
    return reinterpret_cast<int32*>(static_cast<uInt8*>(*GetFPDataSpace(heap)) + rec + kTSSelection);
  };
  const std::vector<int32> sizes = v.Sizes();
  // {start row, start column, end row, end column} as starts and ends.
  int32 starts[2] = {selection()[0], selection()[1]}, ends[2] = {selection()[2], selection()[3]};
  Normalise(sizes, starts, ends);
  auto store = [&](const int32* s, const int32* e) {
    int32* w = selection();
    w[0] = s[0], w[1] = s[1], w[2] = e[0], w[3] = e[1];
  };
  uInt32 result = 0;
  if (sub == kSubCut) {
    std::vector<int32> counts{starts[0] - ends[0], starts[1] - ends[1]};
    const bool allRows = sizes[0] + counts[0] == 0, allCols = sizes[1] + counts[1] == 0;
    if (allRows && !allCols) counts[0] = 0;
    if (allCols && !allRows) counts[1] = 0;
    result = InsertDelete(v, {starts[0], starts[1]}, counts, nullptr);
    for (int32 k = 0; k < 2; ++k)
      if (counts[k] != 0) ends[k] = starts[k];
    store(starts, ends);
  } else if (sub == kSubTrim) {
    if (ends[0] > starts[0] && ends[1] > starts[1]) {
      result = InsertDelete(v, {0, 0}, {-starts[0], -starts[1]}, nullptr);
      const int32 rows = ends[0] - starts[0], cols = ends[1] - starts[1];
      if (result == 0) result = InsertDelete(v, {rows, cols}, {-(sizes[0] - ends[0]), -(sizes[1] - ends[1])}, nullptr);
      const int32 s[2] = {0, 0}, e[2] = {rows, cols};
      store(s, e);
    } else {
      store(starts, ends);
    }
  } else {
    Source s;
    std::vector<int32> source;
    if (!SourceOf(record, &s)) return 0;
    const int32 compare = PasteCompare(v, s);
    if (compare < 0) return 0;
    if (compare & kTCNumKind) {
      DbgPrintf("TableOSelectMethod: a paste of another representation is not taken");
      return 0;
    }
    if (!SourceSizes(s, 2, &source)) {
      WBeep();
      return 0;
    }
    const int32 dr = source[0] - (ends[0] - starts[0]), dc = source[1] - (ends[1] - starts[1]);
    const std::vector<int32> at{starts[0], starts[1]};
    if ((dr < 0 && dc > 0) || (dr > 0 && dc < 0)) {
      result = InsertDelete(v, at, {dr, 0}, nullptr);
      if (result == 0) result = InsertDelete(v, at, {0, dc}, nullptr);
    } else {
      result = InsertDelete(v, at, {dr, dc}, nullptr);
    }
    if (result != 0) return result;
    const int32 e[2] = {starts[0] + source[0], starts[1] + source[1]};
    store(starts, e);
    result = WriteBlock(v, s, at, compare);
  }
  return result & kResNoMemory ? result : result | kResDataChanged;
}

bool DataSub(int32 sub) { return sub == kSubCut || sub == kSubTrim || sub == kSubPaste; }

}  // namespace

extern "C" {

uInt32 ArrayOSelectMethod(ObjHeap heap, ObjID array, int32 sub, ObjReply* record) {
  if (!ObjIDInUse(heap, array, int32(sizeof(ArrayObject))) || record == nullptr) return 0;
  if (!DataSub(sub) || !IsSelected(heap, array)) return 0;
  return ArrayDataOperation(heap, array, sub, record);
}

uInt32 TableOSelectMethod(ObjHeap heap, ObjID table, int32 sub, ObjReply* record) {
  if (!ObjIDInUse(heap, table, int32(sizeof(TableObject))) || record == nullptr) return 0;
  if (!DataSub(sub) || !IsSelected(heap, table)) return 0;
  return TableDataOperation(heap, table, sub, record);
}

}  // extern "C"
