// Object classes and messages: the class records with their 63 method slots, the class-id table,
// the message numbers, the dispatcher and one sender per message.
#pragma once

#include <cstdarg>
#include <tuple>

#include "objheap.h"

// Message numbers (method slots). Numbers without a name are sent by no part of the system.
enum ObjMsgSlot : int32 {
  oError = 0,
  oStandardize = 1,
  oPrImage = 2,
  oPrDraw = 3,
  oInit = 5,
  oEvent = 7,
  oDoit = 8,
  oAttr = 11,
  oLoad = 12,
  oUnload = 13,
  oAddObject = 16,
  oDraw = 18,
  oSetColors = 19,
  oMarkUpdate = 21,
  oInval = 22,
  oGetBounds = 23,
  oSetBounds = 25,
  oOffset = 26,
  oCopy = 27,
  oSelect = 29,
  oDragOutline = 30,
  oGetData = 36,
  oHelp = 37,
  oDisplayVal = 38,
  oGetType = 39,
  oSetIndicator = 41,
  oPopup = 43,
  oBlink = 48,
  oAllocData = 55,
};
constexpr int32 kObjMsgSlots = 63;
constexpr int32 kObjLastSlot = 62;

// A method: the receiver and the message's further arguments (all 32-bit words).
using ObjMethod = int32 (*)(ObjHeap heap, ObjID id, ...);

struct ObjMethodTable {
  ObjMethod slot[kObjMsgSlots];
};

// A method written with its own parameter list, (heap, id, 32-bit words...), as a table entry:
// kObjMethod<NumOInitMethod>. The words are taken from the message's arguments in order; the
// address is a constant, so the class records stay constant data.
template <typename T> T ObjMethodNextArg(va_list& ap) { return va_arg(ap, T); }
template <auto F> struct ObjMethodAdapter;
template <typename R, typename... A, R (*F)(ObjHeap, ObjID, A...)> struct ObjMethodAdapter<F> {
  static_assert(((sizeof(A) == 4) && ...), "method arguments are 32-bit words");
  static int32 Call(ObjHeap heap, ObjID id, ...) {
    va_list ap;
    va_start(ap, id);
    std::tuple<A...> args{ObjMethodNextArg<A>(ap)...};  // braces: taken left to right
    va_end(ap);
    return int32(std::apply([&](A... a) { return F(heap, id, a...); }, args));
  }
};
template <auto F> constexpr ObjMethod kObjMethod = &ObjMethodAdapter<F>::Call;

// A class record: static, one per class, never changed at run time.
struct MG_PACKED ObjClassRecord {
  uInt8 name[32];        // PStr, zero-filled
  uInt8 parentName[32];  // PStr; empty for a root class
  int32 parentId;        // -1 for a root class
  uInt32 instanceSize;   // bytes of a new object of the class
  uInt32 reserved72;
  uInt32 lastSlot;        // 62; 0 for the placeholder class
  char tag[8];            // family and kind, four characters each
  uInt32 controllerType;  // bits 16..23: type code of a data controller's data
  uInt32 reserved92, reserved96;
  ObjMethodTable methods;
};
static_assert(sizeof(ObjClassRecord) == 100 + 4 * kObjMsgSlots);
static_assert(offsetof(ObjClassRecord, parentName) == 32 && offsetof(ObjClassRecord, parentId) == 64 &&
              offsetof(ObjClassRecord, instanceSize) == 68 && offsetof(ObjClassRecord, lastSlot) == 76 &&
              offsetof(ObjClassRecord, tag) == 80 && offsetof(ObjClassRecord, controllerType) == 88 &&
              offsetof(ObjClassRecord, methods) == 100);

// Class ids: part of the stored form of every front panel.
enum ObjClassId : int32 {
  kClassLInfo = 1,
  kClassLName = 2,
  kClassPrVIPartList = 5,
  kClassGenericObject = 6,
  kClassList = 7,
  kClassDataObject = 8,
  kClassCosmetic = 9,
  kClassLabel = 10,
  kClassMultiCosmetic = 11,
  kClassBigMultiCosmetic = 12,
  kClassMultiLabel = 13,
  kClassBigMultiLabel = 14,
  kClassDataController = 17,
  kClassFPDataController = 18,
  kClassFrontPanel = 76,
  kClassDataDisplayObject = 77,
  kClassBoolean = 79,
  kClassNumeric = 80,
  kClassString = 81,
  kClassArray = 82,
  kClassCluster = 83,
  kClassRefNum = 85,
  kClassColorBox = 86,
  kClassRing = 87,
  kClassSlide = 88,
  kClassKnob = 89,
  kClassPath = 91,
  kClassTable = 92,
  kClassGraphChart = 94,
  kClassPicture = 95,
  kClassUserItem = 97,
  kClassTypeDefinition = 100,
  kClassColorRamp = 101,
  kClassAnnex = 104,
  kClassListbox = 105,
  kClassObjHeapHdrExtension = 126,
  kClassInstrumentTypeRecord = 130,
  kClassTypeDescriptor = 131,
  kClassScale = 143,
};
constexpr int32 kObjClassCount = 167;       // ids 0..166 of the class-id table
constexpr int32 kObjClassRecordCount = 39;  // the built-in classes
// Ids kObjClassCount + k (167..205) read the k-th built-in record of the list behind the table.
constexpr int32 kObjClassTableLength = kObjClassCount + kObjClassRecordCount;

extern "C" {
// Record addresses by class id: 0..166 the class-id table (unbound ids and 0 lead to the
// placeholder BadProc), 167..205 the built-in records in record order. Changed only through
// ObjSetClassRecordSeam.
extern const ObjClassRecord* gObjClassTable[kObjClassTableLength];
// The built-in records in record order (ObjHeapHdrExtension first, TypeDescriptor last).
extern const ObjClassRecord gObjClassRecords[kObjClassRecordCount];
// The placeholder record of unbound ids: every message ends in ErrorMethod.
extern const ObjClassRecord gBadProcClass;

// The common body of all senders: calls the method in slot m of the receiver's class with the
// arguments the sender received and answers its result. A message beyond the class's last slot
// goes to that slot; a class word outside the table counts as unbound.
int32 ObjMsgDispatch(int32 m, ObjHeap heap, ObjID id, ...);
// Called by the dispatcher before every message; answers the message number to dispatch (the
// one it was given). The two caller words are 0.
int32 ObjMsgHook(void* returnAddress, ObjHeap heap, ObjID id, uInt32 a3, int32 m, uInt32 callerArg1, uInt32 callerArg2);
// Records the number of class ids and keeps a table of 8 bytes per id; 0 or 2.
[[nodiscard]] MgErr ObjMsgInit(int32 count);

// Test seam: puts a record at a class id of the table (0..205) and answers the one it held;
// null for an id outside the table (nothing changed). Tests restore the old record.
const ObjClassRecord* ObjSetClassRecordSeam(int32 classId, const ObjClassRecord* record);

// The record of a class id from 0 to 166 (unbound ids give BadProc), else 0.
const ObjClassRecord* ClassRecordOf(int32 classId);
// The first class id from 0 to 166 whose record carries the name (case-sensitive), else 0.
int32 FindClassByName(ConstPStr name);
// 1 when the object's class is the class or derives from it (parent ids followed to the root).
Bool32 IsKindOfClass(ObjHeap heap, ObjID id, int32 classId);

// Senders: (heap, id, the message's further arguments) -> the method's result.
int32 OError(ObjHeap heap, ObjID id, ...);
int32 OStandardize(ObjHeap heap, ObjID id, ...);
int32 OPrImage(ObjHeap heap, ObjID id, ...);
int32 OPrDraw(ObjHeap heap, ObjID id, ...);
int32 OMsg4(ObjHeap heap, ObjID id, ...);
int32 OInit(ObjHeap heap, ObjID id, ...);
int32 OPrInit(ObjHeap heap, ObjID id, ...);
int32 OMsg6(ObjHeap heap, ObjID id, ...);
int32 OEvent(ObjHeap heap, ObjID id, ...);
int32 ODoit(ObjHeap heap, ObjID id, ...);
int32 OMsg9(ObjHeap heap, ObjID id, ...);
int32 OMsg10(ObjHeap heap, ObjID id, ...);
int32 OAttr(ObjHeap heap, ObjID id, ...);
int32 OLoad(ObjHeap heap, ObjID id, ...);
int32 OUnload(ObjHeap heap, ObjID id, ...);
int32 OMsg14(ObjHeap heap, ObjID id, ...);
int32 OMsg15(ObjHeap heap, ObjID id, ...);
int32 OAddObject(ObjHeap heap, ObjID id, ...);
int32 OMsg17(ObjHeap heap, ObjID id, ...);
int32 ODraw(ObjHeap heap, ObjID id, ...);
int32 OSetColors(ObjHeap heap, ObjID id, ...);
int32 OMsg20(ObjHeap heap, ObjID id, ...);
int32 OMarkUpdate(ObjHeap heap, ObjID id, ...);
int32 OInval(ObjHeap heap, ObjID id, ...);
int32 OGetBounds(ObjHeap heap, ObjID id, ...);
int32 OMsg24(ObjHeap heap, ObjID id, ...);
int32 OSetBounds(ObjHeap heap, ObjID id, ...);
int32 OOffset(ObjHeap heap, ObjID id, ...);
int32 OCopy(ObjHeap heap, ObjID id, ...);
int32 OMsg28(ObjHeap heap, ObjID id, ...);
int32 OSelect(ObjHeap heap, ObjID id, ...);
int32 ODragOutline(ObjHeap heap, ObjID id, ...);
int32 OMsg31(ObjHeap heap, ObjID id, ...);
int32 OMsg32(ObjHeap heap, ObjID id, ...);
int32 OMsg33(ObjHeap heap, ObjID id, ...);
int32 OMsg34(ObjHeap heap, ObjID id, ...);
int32 OMsg35(ObjHeap heap, ObjID id, ...);
int32 OGetData(ObjHeap heap, ObjID id, ...);
int32 OHelp(ObjHeap heap, ObjID id, ...);
int32 ODisplayVal(ObjHeap heap, ObjID id, ...);
int32 OGetType(ObjHeap heap, ObjID id, ...);
int32 OMsg40(ObjHeap heap, ObjID id, ...);
int32 OSetIndicator(ObjHeap heap, ObjID id, ...);
int32 OMsg42(ObjHeap heap, ObjID id, ...);
int32 OPopup(ObjHeap heap, ObjID id, ...);
int32 OMsg44(ObjHeap heap, ObjID id, ...);
int32 OMsg45(ObjHeap heap, ObjID id, ...);
int32 OMsg46(ObjHeap heap, ObjID id, ...);
int32 OMsg47(ObjHeap heap, ObjID id, ...);
int32 OBlink(ObjHeap heap, ObjID id, ...);
int32 OMsg49(ObjHeap heap, ObjID id, ...);
int32 OMsg50(ObjHeap heap, ObjID id, ...);
int32 OMsg51(ObjHeap heap, ObjID id, ...);
int32 OMsg52(ObjHeap heap, ObjID id, ...);
int32 OMsg53(ObjHeap heap, ObjID id, ...);
int32 OMsg54(ObjHeap heap, ObjID id, ...);
int32 OAllocData(ObjHeap heap, ObjID id, ...);
int32 OMsg56(ObjHeap heap, ObjID id, ...);
int32 OMsg57(ObjHeap heap, ObjID id, ...);
int32 OMsg58(ObjHeap heap, ObjID id, ...);
int32 OMsg59(ObjHeap heap, ObjID id, ...);
int32 OMsg60(ObjHeap heap, ObjID id, ...);
int32 OMsg61(ObjHeap heap, ObjID id, ...);
}
