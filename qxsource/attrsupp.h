// Attribute access from compiled code: the request record, the entry of the routine table, the
// object path of a request, the level walk of every class's oAttr method and the handlers of the
// control (DataDisplayObject) level.
#pragma once

#include <cstddef>

#include "datatype.h"
#include "objheap.h"
#include "panelobj.h"

// The request that CtlAttrAccess builds and the oAttr methods serve.
struct MG_PACKED ObjAttrRequest {
  uInt32 reserved0;
  int32 replyPartId;   // 0 before the target's oAttr; the changed part's id
  int32 replyPartOrd;  // and its ordinal
  Handle typeBlock;    // holds the caller's descriptors
  int32 typeOffset;    // of the value's descriptor inside typeBlock's data
  int32 get;           // nonzero: read into data; 0: write from data
  int32 updateNow;     // 0 while a deferred update is pending
  int32 index;         // rebased level by level; -1 once served
  Ptr data;            // the value, laid out as the descriptor says
  uInt32 reserved36, reserved40;
  uInt32 hiddenOnPath;  // the target or an owner below the Front Panel is hidden
  uInt32 greyedOnPath;  // or greyed
};
static_assert(sizeof(ObjAttrRequest) == 52);
static_assert(offsetof(ObjAttrRequest, replyPartId) == 4 && offsetof(ObjAttrRequest, replyPartOrd) == 8 &&
              offsetof(ObjAttrRequest, typeBlock) == 12 && offsetof(ObjAttrRequest, typeOffset) == 16 &&
              offsetof(ObjAttrRequest, get) == 20 && offsetof(ObjAttrRequest, updateNow) == 24 &&
              offsetof(ObjAttrRequest, index) == 28 && offsetof(ObjAttrRequest, data) == 32 &&
              offsetof(ObjAttrRequest, hiddenOnPath) == 44 && offsetof(ObjAttrRequest, greyedOnPath) == 48);

// Reply bits that no attribute handler may answer.
constexpr uInt32 kAttrForbiddenReply = 0x2 | 0x4 | 0x20 | 0x400 | 0x4000 | 0x8000 | 0x40000 | 0x80000;
// Set in the owning VI's flags while a request runs.
constexpr uInt32 kVIFlagInAttrAccess = 0x2000000;

// The attribute levels, each with the built-in descriptor that lists its attributes.
enum AttrLevel : int32 {
  kAttrLevelDDO,
  kAttrLevelBoolean,
  kAttrLevelString,
  kAttrLevelPath,
  kAttrLevelNumeric,
  kAttrLevelRing,
  kAttrLevelSlide,
  kAttrLevelSlideOnly,
  kAttrLevelArray,
  kAttrLevelColorRamp,
  kAttrLevelColorBox,
  kAttrLevelPicture,
  kAttrLevelTable,
  kAttrLevelListbox,
  kAttrLevelIChart,
  kAttrLevelChart,
  kAttrLevelIGraph,
  kAttrLevelGraph,
  kAttrLevelCursor,
  kAttrLevelCount
};
// A level's handler: serves the request's (rebased) index of its level; answers reply bits.
using AttrHandler = uInt32 (*)(ObjHeap heap, ObjID id, ObjAttrRequest* req);

extern "C" {
// Entry 1038 of the routine table: reads (get nonzero) or writes attribute `index` of the panel
// object. Bad requests (no front-panel heap, a bad object, a descriptor outside its block)
// change nothing.
void CtlAttrAccess(ObjHeap heap, ObjID object, Handle typeBlock, int32 typeOffset, int32 get, int32 updateNow,
                   int32 index, Ptr data);

// Writes the path from the Front Panel down to the object into the current path; hidden and
// greyed (each may be null) receive whether the object or an owner below the panel is hidden or
// greyed. 1, or 0 when the object is no control, decoration or scale.
int32 GetPanelObjRef(ObjHeap heap, ObjID object, uInt32* hidden, uInt32* greyed);
// 1 when the path designates the panel's key-focus object.
int32 SameObjRefPath(ObjHeap heap, const ObjPathFrame* path);
// The number of attribute indexes a level's cluster descriptor lists (members of nested
// clusters counted too).
int32 AttrCountFromType(const TypeDescriptor* td);

// The oAttr methods (slot 11): op 1 serves, op 0 answers 0 and leaves the index alone.
uInt32 DDOOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 BoolOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 NumOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 RingOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 CBoxOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 CRampOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 SlideCommonOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 SlideOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 KnobOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 StringOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 PathOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 ArrayOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 PictOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 TableOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 ListboxOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);
uInt32 GraphOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op);

// The control level's handler.
uInt32 ddoattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);

// The Boolean and array levels' handlers.
uInt32 boolattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);
uInt32 arrayattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);

// The string and path levels' handlers.
uInt32 stringattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);
uInt32 pathattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);
uInt32 pictattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);

// The numeric-family levels' handlers.
uInt32 snumattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);
uInt32 ringattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);
uInt32 colorNum(ObjHeap heap, ObjID id, ObjAttrRequest* req);
uInt32 sRampattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);
uInt32 slideattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);
uInt32 moreslideattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);

// Routines shared by the levels. `which`: 0 the pair as a cluster, 1 its first, 2 its second
// member. The part is the object's part with that id and ordinal; without one nothing is read
// or written (reply 0). Reads convert from the attribute's numeric type to the caller's.
void AttrGetPartSize(ObjHeap heap, ObjID id, int32 partId, int32 ordinal, int32 which, const TypeDescriptor* td,
                     Ptr data);
uInt32 AttrSetPartSize(ObjHeap heap, ObjID id, int32 partId, int32 which, const TypeDescriptor* td, Ptr data);
// The same on the part with that ordinal.
uInt32 AttrSetPartSizeOrdinal(ObjHeap heap, ObjID id, int32 partId, int32 ordinal, int32 which,
                              const TypeDescriptor* td, Ptr data);
// Part 28 (a cell) with the ordinal (negative counts as 0); the frame part 9 grows with it.
uInt32 AttrSetCellSize(ObjHeap heap, ObjID id, int32 ordinal, int32 which, const TypeDescriptor* td, Ptr data);
// The ordinal of the cell whose frame is being laid out by AttrSetCellSize, else -1.
int32 AttrCellBeingSized();
void AttrGetTextColors(ObjHeap heap, ObjID id, int32 partId, int32 ordinal, int32 which, const TypeDescriptor* td,
                       Ptr data);
uInt32 AttrSetTextColors(ObjHeap heap, ObjID id, int32 partId, int32 ordinal, int32 which, const TypeDescriptor* td,
                         Ptr data);
void AttrGetPartColors(ObjHeap heap, ObjID id, int32 partId, int32 ordinal, int32 which, const TypeDescriptor* td,
                       Ptr data);
uInt32 AttrSetPartColors(ObjHeap heap, ObjID id, int32 partId, int32 ordinal, int32 which, const TypeDescriptor* td,
                         Ptr data, ObjAttrRequest* req);
// Shows (TRUE) or hides every part with the id; 0x30080 when that changed something.
uInt32 AttrSetPartVisible(ObjHeap heap, ObjID id, int32 partId, const uInt16* value);
// The format attribute of a numeric, ring or colour ramp: {u8 kind, u8 precision}.
uInt32 AttrFormat(ObjHeap heap, ObjID id, int32 which, const TypeDescriptor* td, Ptr data, int32 get);
// False for a floating or complex numeric type with an integer-only format code.
int32 AttrFormatFitsType(int32 numType, int32 code);

// The deferred-update pending flag (process-wide).
int32 AttrUpdatePending();
}

// The caller's value of a request: its descriptor, and numbers (converted to or from the numeric
// type `type`), Booleans and pairs {a, b} of numbers read or written through it; false when the
// value is not of that kind.
const TypeDescriptor* AttrRequestType(const ObjAttrRequest* req);
bool AttrGetNum(const TypeDescriptor* td, const void* p, int32 type, void* out);
bool AttrPutNum(const TypeDescriptor* td, void* p, int32 type, const void* in);
bool AttrGetBool(const TypeDescriptor* td, const void* p, bool* out);
bool AttrPutBool(const TypeDescriptor* td, void* p, bool v);
bool AttrGetPair(const ObjAttrRequest* req, int32 type, void* a, void* b);
bool AttrPutPair(const ObjAttrRequest* req, int32 type, const void* a, const void* b);
// Member n of a cluster value: its descriptor and data address; false when the value is not a
// cluster of more than n members.
bool AttrMemberAt(const TypeDescriptor* td, Ptr data, int32 n, const TypeDescriptor** mtd, Ptr* mp);
// The built-in descriptor of a level.
int32 AttrLevelType(AttrLevel level);
// Test seam: replaces a level's handler (null puts the built one back); answers the previous.
AttrHandler SetAttrHandlerSeam(AttrLevel level, AttrHandler handler);
// Test seam: the probe is told the thread of every level handler that runs (null: none).
void SetAttrServeProbe(void (*probe)(uInt32 threadId));
