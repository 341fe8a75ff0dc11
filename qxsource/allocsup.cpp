// Item descriptors of the data-space layout and the item routines they serve.
#include "allocsup.h"
#include "panelobj.h"

#include <initializer_list>

#include "allocate.h"
#include "dbgtools.h"
#include "gencode.h"
#include "memory.h"
#include "numkernel.h"
#include "typemgr.h"

namespace {

// Descriptor sizes are 16-bit words and even.
constexpr int32 kMaxDescSize = 0x7FFE;

// A member of a cluster being built: its descriptor and the flags it gets (set, then cleared).
struct Member {
  const TypeDescriptor* td;
  uInt8 set;
  uInt8 clear;
};

Handle BuildCluster(std::initializer_list<Member> members) {
  int32 size = kTDMembersOffset;
  for (const Member& m : members) {
    // The limit is checked by subtraction before the sum grows, so size stays within 0x7FFE. One
    // null, too short or too large member refuses the whole cluster before a handle exists, which
    // leaves nothing to dispose of.
    if (m.td == nullptr || m.td->size < kTDHeadSize || m.td->size > kMaxDescSize - size) return nullptr;
    size += m.td->size;
  }
  Handle h = AZNewHandleClear(size);
  if (h == nullptr) return nullptr;
  DSPut16(*h, uInt16(size));
  (*h)[2] = kTDCluster;
  (*h)[3] = 0;
  DSPut16(*h + kTDHeadSize, uInt16(members.size()));
  int32 at = kTDMembersOffset;
  for (const Member& m : members) {
    // The flags are changed in the copy just made, not in the source, so one descriptor can serve
    // as several members with different flags.
    MoveBlock(m.td, *h + at, m.td->size);
    (*h)[at + 3] = uInt8(((*h)[at + 3] | m.set) & ~m.clear);
    at += m.td->size;
  }
  return h;
}

// After the head come a 16-bit dimension count and 4 bytes per dimension; the element descriptor
// follows. For two dimensions it starts 2 + 8 = 10 bytes after the head.
const TypeDescriptor* ArrayElem(const TypeDescriptor* td) {
  int16 dims = int16(DSGet16(reinterpret_cast<const uInt8*>(td) + kTDHeadSize));
  return reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + kTDHeadSize + 2 + 4 * dims);
}

struct MG_PACKED ScalarDesc {
  int16 size;
  uInt8 code;
  uInt8 flags;
};

// Must stay packed: length sits at byte 6 (2 + 1 + 1 + 2), where natural alignment would move it
// to 8. With the 4-byte element the sum is 14, which the assertion below holds.
struct MG_PACKED FixedArrayDesc {
  int16 size;
  uInt8 code;
  uInt8 flags;
  int16 dims;
  int32 length;
  ScalarDesc elem;
};
static_assert(sizeof(FixedArrayDesc) == 14);

}  // namespace

extern "C" {

Handle DCOItemType(const TypeDescriptor* t) {
  if (t == nullptr) return nullptr;
  // A local descriptor is enough, because BuildCluster copies its bytes into the new handle before
  // this returns.
  const ScalarDesc status = {4, kTDI32, 0};
  auto st = reinterpret_cast<const TypeDescriptor*>(&status);
  if (TypeHandleKind(t) != 0)
    return BuildCluster(
        {{st, 0, 0}, {t, kTDFlagKeep, kTDFlagDefault}, {t, kTDFlagKeep | kTDFlagDefault, 0}, {t, 0, kTDFlagDefault}});
  return BuildCluster({{st, 0, 0}, {t, kTDFlagKeep, kTDFlagDefault}, {t, kTDFlagKeep | kTDFlagDefault, 0}});
}

// Each array member takes 14 bytes whatever n is, since n is stored in the descriptor as a length
// and not as repeated members.
Handle ArrayIndexItemType(const TypeDescriptor* elem, int32 n) {
  if (elem == nullptr || n < 0) return nullptr;
  const FixedArrayDesc a = {int16(sizeof(FixedArrayDesc)), kTDArray, 0, 1, n, {4, kTDI32, 0}};
  auto at = reinterpret_cast<const TypeDescriptor*>(&a);
  return BuildCluster({{at, 0, 0}, {at, 0, 0}, {at, 0, 0}, {elem, 0, 0}});
}

Handle NumItemType(const TypeDescriptor* t) {
  if (t == nullptr) return nullptr;
  uInt8 code = t->code;
  if (code == kTDCluster) {
    // An empty cluster has no first member whose representation could be taken, so it is refused
    // before TypeNthElem is asked for member 0.
    if (int16(DSGet16(reinterpret_cast<const uInt8*>(t) + kTDHeadSize)) <= 0) return nullptr;
    code = TypeNthElem(t, 0)->code;
  }
  // Enums and unit types are stored as their plain representation.
  const ScalarDesc num = {4, uInt8(code & ~0x10), 0};
  auto nt = reinterpret_cast<const TypeDescriptor*>(&num);
  return BuildCluster({{nt, 0, 0}, {nt, 0, 0}, {nt, 0, 0}});
}

Handle TableItemType(const TypeDescriptor* t) {
  if (t == nullptr || t->code != kTDArray) return nullptr;
  const TypeDescriptor* head = BuiltinType(kBuiltinTableItem);
  // Callers rely on the element starting after a 60-byte head, so a built-in descriptor of another
  // size is reported and refused.
  if (head == nullptr || TypeDataSize(head) != kTableItemDataSize) {
    (void)MG_FAILURE("TableItemType: the table item descriptor has the wrong size");
    return nullptr;
  }
  return BuildCluster({{head, 0, 0}, {ArrayElem(t), 0, 0}});
}

void AllocObjItem(ObjHeap heap, ObjID obj, Handle item, int32 storedDefault, uInt32 offsetField, uInt32 positionField,
                  int32 minBytes) {
  // With no descriptor the object's offset and position fields keep their old values.
  if (item == nullptr) {
    CompileStatus |= kCompileItemDescFailed;
    return;
  }
  int32 position = 0;
  int32 off = DSAllocItem(reinterpret_cast<const TypeDescriptor*>(*item), &position, storedDefault);
  // The descriptor lies inside this handle, so it is disposed of after DSAllocItem has used it.
  AZDisposeHandle(item);
  // The object's address is computed afresh for each store and not held across the allocation.
  DSPut32(ObjAddr(heap, obj) + offsetField, uInt32(off));
  DSPut32(ObjAddr(heap, obj) + positionField, uInt32(position));
  if (off < kDataSpaceHeaderSize) (void)MG_FAILURE("AllocObjItem: item inside the data-space header");
  // A negative minBytes turns the check off. Both checks report after the fields are stored and do
  // not undo them.
  if (minBytes >= 0 && DSAllocState.dataSize - off < minBytes)
    (void)MG_FAILURE("AllocObjItem: the data space does not cover the item");
}

void FPDCOAllocItem(ObjHeap heap, ObjID obj) {
  // Nonzero means allocated: item offsets start beyond the 200-byte header, so 0 can stand for
  // none.
  if (DSGet32(ObjAddr(heap, obj) + offsetof(FPDataControllerObject, itemOffset)) != 0) return;
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(DSGet32(ObjAddr(heap, obj) + kDCOTypeID)));
  AllocObjItem(heap, obj, td ? DCOItemType(td) : nullptr, 0, offsetof(FPDataControllerObject, itemOffset),
               offsetof(FPDataControllerObject, itemPosition), -1);
}

void ArrayOAllocItem(ObjHeap heap, ObjID obj) {
  if (DSGet32(ObjAddr(heap, obj) + offsetof(ArrayObject, itemOffset)) != 0) return;
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(DSGet32(ObjAddr(heap, obj) + kDDOTypeID)));
  Handle item = nullptr;
  int32 need = -1;
  if (td != nullptr && td->code == kTDArray) {
    const TypeDescriptor* elem = ArrayElem(td);
    item = ArrayIndexItemType(elem, int16(DSGet16(reinterpret_cast<const uInt8*>(td) + kTDHeadSize)));
    // With one dimension the three index arrays take 3 * 4 = 12 bytes before the element, and more
    // dimensions take more, so this is a lower bound. A type that is no array leaves item null,
    // and AllocObjItem then records the failure.
    need = TypeDataSize(elem) + kArrayItemBytes;
  }
  AllocObjItem(heap, obj, item, 1, offsetof(ArrayObject, itemOffset), offsetof(ArrayObject, itemPosition), need);
}

}  // extern "C"
