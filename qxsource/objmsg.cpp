// The class records of the 39 built-in classes, the class-id table, class look-ups and the
// message hook. The dispatcher and the senders are objdisp.S.
//
// Every method table starts from the class's default: NoOpMethod in the slots the class
// ignores, ErrorMethod in every other slot. A class's own methods replace defaults in its entry
// of gObjClassRecords (Methods(index, {{slot, method}, ...})); a subclass that inherits a method
// names the same routine. No slot is ever empty, so dispatch never checks.
#include "objmsg.h"

#include <initializer_list>

#include "allocate.h"
#include "attrsupp.h"
#include "blink.h"
#include "cmenu.h"
#include "colorchg.h"
#include "copy.h"
#include "ctrlop.h"
#include "data.h"
#include "datatype.h"
#include "fpinit.h"
#include "fpinval.h"
#include "fppopup.h"
#include "fpselect.h"
#include "fpselsup.h"
#include "help.h"
#include "listbox.h"
#include "load.h"
#include "scale.h"
#include "size.h"
#include "standard.h"
#include "table.h"
#include "memory.h"
#include "oheapmgr.h"
#include "panldisp.h"
#include "panldraw.h"
#include "panel.h"
#include "panel2.h"
#include "panelobj.h"
#include "printvi.h"

namespace {

// The built-in classes in record order; also their bit in a ClassSet.
enum ClassIndex : int32 {
  // Value 0, so bit 0 of a ClassSet. Each value also indexes kIdOf and gObjClassRecords, so a new
  // class must go in at the same position in the enum and in both arrays. The static_assert below
  // compares counts only: two swapped entries would still compile and give each class the other's
  // record.
  kiHdrExt,
  // Its one row in the class tables is in kStandardize. The rest of its slots hold NoOpMethod
  // where a kIgnored row names it and ErrorMethod elsewhere.
  kiGeneric,
  kiDataObject,
  // Its record adds a single method of its own, for slot 22. No kIgnored row for slot 22 names
  // this class, so without that entry the message would reach ErrorMethod.
  kiList,
  // Has the same tag and size (36) in its record as Cosmetic, yet it is no subclass of it and is
  // not part of kCosmetics. Rows of kIgnored that should cover both have to name kiAnnex
  // separately.
  kiAnnex,
  // Value 5, the lowest bit of kCosmetics and the root of the cosmetic and label classes in the
  // parent chain.
  kiCosmetic,
  kiMultiCosmetic,
  kiBigMultiCosmetic,
  // Label descends straight from Cosmetic, not from the two classes listed before it: record order
  // is not a class hierarchy. The hierarchy is held by the parent ids in the records.
  kiLabel,
  kiMultiLabel,
  kiBigMultiLabel,
  // Belongs to neither kCosmetics nor kDisplays, so each kIgnored row that covers it names it. Its
  // event, command, selection and pop-up methods come from the list in its own record, not from
  // kEventDoit, kSelectMethods or kPopupMethods.
  kiScale,
  // Root of the twenty display classes: the others reach it through their parent ids, directly or
  // by way of Numeric, Slide or Cluster. The parent link hands down no methods, because
  // DefaultMethods looks at the class's own index alone. A routine added for kiDDO therefore
  // reaches a subclass only when that subclass gets a row of its own.
  kiDDO,
  kiBoolean,
  // Parent of Ring, Color Box, Slide and Color Ramp. Where these share a Numeric routine, such as
  // NumOCopyMethod for Ring, the tables repeat the routine in a row for each of them.
  kiNumeric,
  kiString,
  kiPath,
  kiListbox,
  kiTable,
  // The record's name is "Graph/Chart", slash included, and that is the spelling FindClassByName
  // has to be given.
  kiGraph,
  kiPicture,
  kiCluster,
  kiArray,
  kiRefNum,
  kiUserItem,
  // The record's name is "Type Definition", with a space. It is a display class and is unrelated
  // to kiTypeDesc, a root class of size 2.
  kiTypeDef,
  kiRing,
  kiColorBox,
  kiSlide,
  kiColorRamp,
  // Value 30. It descends from Cluster but differs from the other displays in many slots, for
  // example by taking added objects, which is why kDisplaysButFrontPanel exists. Its slots 22 and
  // 36 stay NoOpMethod, since its record supplies no method for them.
  kiFrontPanel,
  // The deepest parent chain in the records: Knob, Slide, Numeric, DataDisplayObject. Value 31,
  // the last bit that fits in the low 32 bits of a ClassSet.
  kiKnob,
  // Value 32, the first bit above the low half of a ClassSet. A mask held or shifted in 32 bits
  // would lose both controllers and the classes after them.
  kiDataController,
  // Descends from DataController but inherits nothing by itself. Its drawing, loading, event and
  // command methods are separate rows, while the plain controller keeps NoOpMethod for those
  // messages.
  kiFPDataController,
  // No class table has a row for it and its record adds no method. Slots 1 and 2 hold NoOpMethod
  // and the others ErrorMethod; the same holds for kiLName.
  kiLInfo,
  kiLName,
  // Its three methods (oPrImage, oPrDraw and oInit) are given in its record. Slots 1 and 4 are
  // ignored, and the remaining ones hold ErrorMethod.
  kiPrVIPartList,
  // Ignores messages 3 and 13 only and has no methods, so any other message sent to it ends in
  // ErrorMethod, byte-order conversion included.
  kiInstrType,
  // Value 38, the last class. It shares TypeDescOStandardizeMethod with kiDataObject.
  kiTypeDesc,
  // The number of classes, 39, and so one past the last index. It also dimensions kIdOf: an
  // enumerator added without an id there would leave the array's last entry 0, which RecordForId
  // would then take for class id 0.
  kiCount
};
static_assert(kiCount == kObjClassRecordCount);

// The class id of each record.
// clang-format off
constexpr int32 kIdOf[kiCount] = {
    kClassObjHeapHdrExtension, kClassGenericObject, kClassDataObject, kClassList, kClassAnnex,
    kClassCosmetic, kClassMultiCosmetic, kClassBigMultiCosmetic, kClassLabel, kClassMultiLabel,
    kClassBigMultiLabel, kClassScale,
    kClassDataDisplayObject, kClassBoolean, kClassNumeric, kClassString, kClassPath, kClassListbox,
    kClassTable, kClassGraphChart, kClassPicture, kClassCluster, kClassArray, kClassRefNum,
    kClassUserItem, kClassTypeDefinition, kClassRing, kClassColorBox, kClassSlide, kClassColorRamp,
    kClassFrontPanel, kClassKnob,
    kClassDataController, kClassFPDataController,
    kClassLInfo, kClassLName, kClassPrVIPartList, kClassInstrumentTypeRecord, kClassTypeDescriptor,
};
// clang-format on

using ClassSet = uInt64;
// Builds a mask with one bit per listed class by or-ing them together, so order and repeats don't
// matter and an empty list gives 0. Masks are combined with | and & ~, and tested with ClassSet(1)
// << k. A ClassSet has room for 64 classes, of which 39 are in use.
constexpr ClassSet Set(std::initializer_list<ClassIndex> ks) {
  ClassSet s = 0;
  // The 1 has to be widened to ClassSet before the shift. For kiDataController the shift count is
  // 32, which is undefined for a 32-bit int; widened, it gives 0x100000000.
  for (ClassIndex k : ks) s |= ClassSet(1) << k;
  return s;
}
// Bits 5 to 10, 0x7E0. Annex (4) and Scale (11) sit on either side and are not included.
constexpr ClassSet kCosmetics =
    Set({kiCosmetic, kiLabel, kiMultiCosmetic, kiBigMultiCosmetic, kiMultiLabel, kiBigMultiLabel});
// Bits 12 to 31, 0xFFFFF000: the twenty classes that are DataDisplayObject or descend from it. The
// mask is written out by hand and not derived from the parent ids, so a new display class must be
// added here as well as to the records.
constexpr ClassSet kDisplays =
    Set({kiDDO,   kiBoolean, kiNumeric,  kiString,  kiPath, kiListbox,  kiTable, kiGraph,     kiPicture,    kiCluster,
         kiArray, kiRefNum,  kiUserItem, kiTypeDef, kiRing, kiColorBox, kiSlide, kiColorRamp, kiFrontPanel, kiKnob});
// Bits 32 and 33, 0x300000000. Rows that should cover just one of the two name it alone, as slot
// 37 does with kiDataController.
constexpr ClassSet kControllers = Set({kiDataController, kiFPDataController});
// kDisplays with bit 30 cleared, 0xBFFFF000. It decides who gets DDOOHelpMethod by default, who
// ignores message 61 and, together with kControllers, who gets NoAddObjectMethod.
constexpr ClassSet kDisplaysButFrontPanel = kDisplays & ~Set({kiFrontPanel});

// The classes that ignore a message (their slot holds NoOpMethod), by message number.
struct Ignored {
  // Message number, used directly as the index into ObjMethodTable::slot, so it must be below
  // kObjMsgSlots. A number without a row, such as 47, is ignored by no class and keeps ErrorMethod
  // unless a method is supplied for it.
  int32 slot;
  // A class listed here can still have a real method: DefaultMethods applies these rows first, and
  // later tables overwrite the slot. Cosmetic is in the mask for slot 18 and ends up with
  // CosmODrawMethod, while Annex, in the same mask, keeps NoOpMethod.
  ClassSet classes;
};
// clang-format off
constexpr Ignored kIgnored[] = {
    {1, Set({kiLInfo, kiLName, kiPrVIPartList})},
    {2, Set({kiGeneric, kiDataObject, kiLInfo, kiLName, kiTypeDesc})},
    {3, kCosmetics | kDisplays |
            Set({kiDataController, kiHdrExt, kiGeneric, kiDataObject, kiList, kiInstrType, kiTypeDesc, kiScale})},
    {4, Set({kiPrVIPartList})},
    {5, Set({kiGeneric, kiDataObject, kiList, kiTypeDesc})},
    {6, kControllers | Set({kiAnnex})},
    // Events and commands: ignored by every panel object but where a class's own method below takes them.
    {7, kCosmetics | kDisplays | kControllers | Set({kiGeneric, kiDataObject, kiList, kiAnnex})},
    {8, kCosmetics | kDisplays | kControllers | Set({kiGeneric, kiDataObject, kiList, kiAnnex})},
    {9, Set({kiScale, kiDataController})},
    {10, Set({kiMultiCosmetic, kiBigMultiCosmetic, kiMultiLabel, kiBigMultiLabel, kiAnnex, kiScale, kiPath,
              kiListbox, kiPicture, kiRefNum, kiUserItem, kiTypeDef})},
    {11, Set({kiHdrExt, kiAnnex})},
    {12, Set({kiHdrExt, kiGeneric, kiDataObject, kiList, kiDataController, kiTypeDesc})},
    {13, kControllers |
             Set({kiHdrExt, kiGeneric, kiDataObject, kiList, kiInstrType, kiTypeDesc, kiAnnex, kiScale})},
    {14, kControllers |
             Set({kiHdrExt, kiGeneric, kiDataObject, kiList, kiAnnex, kiScale, kiFrontPanel, kiTypeDesc})},
    {15, Set({kiGeneric, kiDataObject})},
    {16, kCosmetics | Set({kiAnnex})},
    {17, kCosmetics | Set({kiAnnex, kiScale})},
    // Drawing: a class without its own draw method draws nothing.
    {18, kCosmetics | kDisplays | kControllers | Set({kiAnnex})},
    {19, Set({kiAnnex})},
    {20, Set({kiAnnex, kiFrontPanel, kiDataController})},
    {21, Set({kiAnnex})},
    {22, Set({kiAnnex, kiFrontPanel, kiDataController})},
    {23, Set({kiDataController})},
    {24, kCosmetics | kDisplays | kControllers | Set({kiAnnex, kiScale})},
    {25, kControllers | Set({kiFrontPanel})},
    {26, Set({kiAnnex, kiDataController})},
    {27, Set({kiGeneric, kiDataObject, kiList, kiFrontPanel, kiFPDataController})},
    {28, Set({kiAnnex, kiDataController})},
    {29, Set({kiDataController})},
    // Outlines: the classes without an outline method of their own draw none.
    {30, kControllers | kDisplays | Set({kiAnnex})},
    {31, kControllers | Set({kiAnnex, kiFrontPanel})},
    {32, kCosmetics | Set({kiAnnex, kiScale, kiDataController})},
    {33, Set({kiCosmetic, kiMultiCosmetic, kiBigMultiCosmetic, kiAnnex, kiDataController})},
    {34, Set({kiCosmetic, kiMultiCosmetic, kiBigMultiCosmetic, kiAnnex, kiDataController})},
    {35, Set({kiDDO, kiBoolean, kiString, kiPath, kiTable, kiPicture, kiUserItem, kiFrontPanel, kiAnnex,
              kiDataController})},
    {36, Set({kiHdrExt, kiAnnex, kiFrontPanel, kiDataController})},
    {37, Set({kiDataController})},
    {38, Set({kiCosmetic, kiDDO, kiRefNum, kiAnnex, kiArray})},
    {39, Set({kiFrontPanel})},
    {40, kCosmetics | kDisplays | kControllers | Set({kiGeneric, kiDataObject, kiList, kiAnnex, kiScale})},
    {41, Set({kiFrontPanel})},
    {42, Set({kiFrontPanel})},
    // Pop-up menus: the classes without a level of their own (the Front Panel, the Annex, the
    // plain data controller) add nothing.
    {43, kCosmetics | kDisplays | kControllers | Set({kiAnnex})},
    {44, kControllers |
             Set({kiDDO, kiString, kiPath, kiListbox, kiGraph, kiPicture, kiRefNum, kiUserItem})},
    {45, Set({kiFrontPanel, kiDataController})},
    {46, kCosmetics | Set({kiAnnex, kiScale, kiDataController})},
    {48, Set({kiCluster, kiArray, kiRefNum, kiFrontPanel})},
    {50, kControllers},
    {55, kCosmetics | Set({kiAnnex, kiDDO, kiBoolean, kiString, kiPath, kiPicture, kiUserItem})},
    {56, kCosmetics | Set({kiHdrExt, kiGeneric, kiDataObject, kiList, kiAnnex, kiDDO, kiBoolean, kiString,
                           kiPath, kiPicture, kiCluster, kiRefNum, kiUserItem, kiTypeDef, kiFrontPanel})},
    {58, Set({kiDDO, kiNumeric, kiString, kiPath, kiListbox, kiTable, kiPicture, kiRefNum, kiUserItem, kiRing,
              kiColorBox, kiSlide, kiColorRamp, kiKnob})},
    {61, kDisplaysButFrontPanel},
};
// clang-format on

// Initialisation (5), bounds (25), moving (26), type (39) and indicator switching (41): one row
// per class and slot.
struct ClassMethod {
  // The single class the row applies to. Subclasses aren't covered by it, so a shared routine is
  // repeated in one row per class.
  ClassIndex k;
  // Index of the slot to fill. The rows use the named message constants, while kIgnored and many
  // of the record lists use plain numbers for the same slots.
  int32 slot;
  // The routine in the common ObjMethod form. Most rows get it through kObjMethod<...>; those of
  // kStandardize name their routines directly, so those routines must already have a type that
  // converts to ObjMethod.
  ObjMethod method;
};
// A class without a row for one of these slots falls back to kIgnored. The Front Panel has no
// bounds, type or indicator row, and its slots 25, 39 and 41 therefore do nothing. Generic has no
// initialisation row and ignores 5, while the heap header extension is in neither place and
// answers 5 with ErrorMethod. The order of rows for different slots or classes has no effect.
constexpr ClassMethod kInitAndLayout[] = {
    {kiFrontPanel, oInit, kObjMethod<FPOInitMethod>},
    {kiFPDataController, oInit, kObjMethod<FPDCOOInitMethod>},
    {kiDataController, oInit, kObjMethod<DCOOInitMethod>},
    {kiDDO, oInit, kObjMethod<DDOOInitMethod>},
    {kiNumeric, oInit, kObjMethod<NumOInitMethod>},
    {kiColorBox, oInit, kObjMethod<NumOInitMethod>},
    {kiColorRamp, oInit, kObjMethod<NumOInitMethod>},
    {kiRing, oInit, kObjMethod<RingOInitMethod>},
    {kiListbox, oInit, kObjMethod<ListboxOInitMethod>},
    {kiBoolean, oInit, kObjMethod<BoolOInitMethod>},
    {kiUserItem, oInit, kObjMethod<UserItemOInitMethod>},
    {kiString, oInit, kObjMethod<StringOInitMethod>},
    {kiCosmetic, oInit, kObjMethod<CosmOInitMethod>},
    {kiMultiCosmetic, oInit, kObjMethod<MultiCosmOInitMethod>},
    {kiBigMultiCosmetic, oInit, kObjMethod<BigMultiCosmOInitMethod>},
    {kiLabel, oInit, kObjMethod<LabelOInitMethod>},
    {kiMultiLabel, oInit, kObjMethod<MultiLabelOInitMethod>},
    {kiBigMultiLabel, oInit, kObjMethod<BigMultiLabelOInitMethod>},
    {kiCluster, oInit, kObjMethod<NoTemplateOInitMethod>},
    {kiRefNum, oInit, kObjMethod<NoTemplateOInitMethod>},
    {kiPicture, oInit, kObjMethod<NoTemplateOInitMethod>},
    {kiArray, oInit, kObjMethod<NoTemplateOInitMethod>},
    {kiTable, oInit, kObjMethod<NoTemplateOInitMethod>},
    {kiPath, oInit, kObjMethod<NoTemplateOInitMethod>},
    {kiScale, oInit, kObjMethod<NoTemplateOInitMethod>},
    {kiGraph, oInit, kObjMethod<GraphOInitMethod>},
    {kiSlide, oInit, kObjMethod<KeepNoTemplateOInitMethod>},
    {kiKnob, oInit, kObjMethod<KeepNoTemplateOInitMethod>},
    {kiTypeDef, oInit, kObjMethod<KeepNoTemplateOInitMethod>},
    {kiAnnex, oInit, kObjMethod<KeepNoTemplateOInitMethod>},

    {kiDDO, oSetBounds, kObjMethod<DDOOSetBoundsMethod>},
    {kiTable, oSetBounds, kObjMethod<DDOOSetBoundsMethod>},
    {kiCluster, oSetBounds, kObjMethod<DDOOSetBoundsMethod>},
    {kiUserItem, oSetBounds, kObjMethod<DDOOSetBoundsMethod>},
    {kiTypeDef, oSetBounds, kObjMethod<DDOOSetBoundsMethod>},
    {kiGraph, oSetBounds, kObjMethod<GraphOSetBoundsMethod>},
    {kiSlide, oSetBounds, kObjMethod<SlideOSetBoundsMethod>},
    {kiKnob, oSetBounds, kObjMethod<KnobOSetBoundsMethod>},
    {kiScale, oSetBounds, kObjMethod<ScaleOSetBoundsMethod>},
    {kiArray, oSetBounds, kObjMethod<ArrayOSetBoundsMethod>},
    {kiListbox, oSetBounds, kObjMethod<ListboxOSetBoundsMethod>},
    {kiPicture, oSetBounds, kObjMethod<PictOSetBoundsMethod>},
    {kiNumeric, oSetBounds, kObjMethod<StdNumOSetBoundsMethod>},
    {kiColorBox, oSetBounds, kObjMethod<StdNumOSetBoundsMethod>},
    {kiColorRamp, oSetBounds, kObjMethod<StdNumOSetBoundsMethod>},
    {kiRefNum, oSetBounds, kObjMethod<RefNumOSetBoundsMethod>},
    {kiString, oSetBounds, kObjMethod<StringOSetBoundsMethod>},
    {kiPath, oSetBounds, kObjMethod<PathOSetBoundsMethod>},
    {kiRing, oSetBounds, kObjMethod<RingOSetBoundsMethod>},
    {kiBoolean, oSetBounds, kObjMethod<BoolOSetBoundsMethod>},
    {kiCosmetic, oSetBounds, kObjMethod<CosmOSetBoundsMethod>},
    {kiMultiCosmetic, oSetBounds, kObjMethod<CosmOSetBoundsMethod>},
    {kiBigMultiCosmetic, oSetBounds, kObjMethod<BigMultiCosmOSetBoundsMethod>},
    {kiLabel, oSetBounds, kObjMethod<LabelOSetBoundsMethod>},
    {kiMultiLabel, oSetBounds, kObjMethod<MultiLabelOSetBoundsMethod>},
    {kiBigMultiLabel, oSetBounds, kObjMethod<BigMultiLabelOSetBoundsMethod>},

    {kiCosmetic, oOffset, kObjMethod<CosmOOffsetMethod>},
    {kiMultiCosmetic, oOffset, kObjMethod<CosmOOffsetMethod>},
    {kiBigMultiCosmetic, oOffset, kObjMethod<BigMultiCosmOOffsetMethod>},
    {kiLabel, oOffset, kObjMethod<LabelOOffsetMethod>},
    {kiMultiLabel, oOffset, kObjMethod<LabelOOffsetMethod>},
    {kiBigMultiLabel, oOffset, kObjMethod<BigMultiLabelOOffsetMethod>},
    {kiScale, oOffset, kObjMethod<ScaleOOffsetMethod>},
    {kiDDO, oOffset, kObjMethod<DDOOOffsetMethod>},
    {kiBoolean, oOffset, kObjMethod<DDOOOffsetMethod>},
    {kiNumeric, oOffset, kObjMethod<DDOOOffsetMethod>},
    {kiString, oOffset, kObjMethod<DDOOOffsetMethod>},
    {kiPath, oOffset, kObjMethod<DDOOOffsetMethod>},
    {kiTable, oOffset, kObjMethod<DDOOOffsetMethod>},
    {kiUserItem, oOffset, kObjMethod<DDOOOffsetMethod>},
    {kiTypeDef, oOffset, kObjMethod<DDOOOffsetMethod>},
    {kiRing, oOffset, kObjMethod<DDOOOffsetMethod>},
    {kiColorBox, oOffset, kObjMethod<DDOOOffsetMethod>},
    {kiColorRamp, oOffset, kObjMethod<DDOOOffsetMethod>},
    {kiCluster, oOffset, kObjMethod<ClusterOOffsetMethod>},
    {kiFrontPanel, oOffset, kObjMethod<ClusterOOffsetMethod>},
    {kiArray, oOffset, kObjMethod<ArrayOOffsetMethod>},
    {kiRefNum, oOffset, kObjMethod<RefNumOOffsetMethod>},
    {kiSlide, oOffset, kObjMethod<SlideOOffsetMethod>},
    {kiKnob, oOffset, kObjMethod<SlideOOffsetMethod>},
    {kiGraph, oOffset, kObjMethod<GraphOOffsetMethod>},
    {kiPicture, oOffset, kObjMethod<PictOOffsetMethod>},
    {kiListbox, oOffset, kObjMethod<ListboxOOffsetMethod>},
    {kiFPDataController, oOffset, kObjMethod<FPDCOOOffsetMethod>},

    {kiDDO, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiBoolean, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiNumeric, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiString, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiPath, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiListbox, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiTable, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiGraph, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiPicture, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiCluster, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiArray, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiRefNum, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiUserItem, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiTypeDef, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiRing, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiColorBox, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiSlide, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiColorRamp, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiKnob, oGetType, kObjMethod<DDOOTypeIDMethod>},
    {kiDataController, oGetType, kObjMethod<DCOOTypeIDMethod>},
    {kiFPDataController, oGetType, kObjMethod<DCOOTypeIDMethod>},

    {kiDataController, oSetIndicator, kObjMethod<DCOOSetIndicatorMethod>},
    {kiDDO, oSetIndicator, kObjMethod<DDOOSetIndicatorMethod>},
    {kiBoolean, oSetIndicator, kObjMethod<DDOOSetIndicatorMethod>},
    {kiListbox, oSetIndicator, kObjMethod<DDOOSetIndicatorMethod>},
    {kiTable, oSetIndicator, kObjMethod<DDOOSetIndicatorMethod>},
    {kiPicture, oSetIndicator, kObjMethod<DDOOSetIndicatorMethod>},
    {kiUserItem, oSetIndicator, kObjMethod<DDOOSetIndicatorMethod>},
    {kiFPDataController, oSetIndicator, kObjMethod<FPDCOOSetIndicatorMethod>},
    {kiCluster, oSetIndicator, kObjMethod<ClusterOSetIndicatorMethod>},
    {kiArray, oSetIndicator, kObjMethod<ArrayOSetIndicatorMethod>},
    {kiString, oSetIndicator, kObjMethod<StringOSetIndicatorMethod>},
    {kiPath, oSetIndicator, kObjMethod<PathOSetIndicatorMethod>},
    {kiNumeric, oSetIndicator, kObjMethod<NumOSetIndicatorMethod>},
    {kiRing, oSetIndicator, kObjMethod<NumOSetIndicatorMethod>},
    {kiColorBox, oSetIndicator, kObjMethod<NumOSetIndicatorMethod>},
    {kiColorRamp, oSetIndicator, kObjMethod<NumOSetIndicatorMethod>},
    {kiSlide, oSetIndicator, kObjMethod<SlideOSetIndicatorMethod>},
    {kiKnob, oSetIndicator, kObjMethod<SlideOSetIndicatorMethod>},
    {kiGraph, oSetIndicator, kObjMethod<GraphOSetIndicatorMethod>},
    {kiRefNum, oSetIndicator, kObjMethod<RefNumOSetIndicatorMethod>},
    {kiTypeDef, oSetIndicator, kObjMethod<TypeDefOSetIndicatorMethod>},
};

// Byte-order conversion (1): one row per class.
constexpr ClassMethod kStandardize[] = {
    {kiHdrExt, oStandardize, HdrExtOStandardizeMethod},
    {kiGeneric, oStandardize, GenericOStandardizeMethod},
    {kiDataObject, oStandardize, TypeDescOStandardizeMethod},
    {kiTypeDesc, oStandardize, TypeDescOStandardizeMethod},
    {kiList, oStandardize, ListOStandardizeMethod},
    {kiAnnex, oStandardize, AnnexOStandardizeMethod},
    {kiCosmetic, oStandardize, CosmOStandardizeMethod},
    {kiMultiCosmetic, oStandardize, MultiCosmOStandardizeMethod},
    {kiBigMultiCosmetic, oStandardize, BigMultiCosmOStandardizeMethod},
    {kiLabel, oStandardize, LabelOStandardizeMethod},
    {kiMultiLabel, oStandardize, MultiLabelOStandardizeMethod},
    {kiBigMultiLabel, oStandardize, BigMultiLabelOStandardizeMethod},
    {kiScale, oStandardize, ScaleOStandardizeMethod},
    {kiDDO, oStandardize, DDOOStandardizeMethod},
    {kiBoolean, oStandardize, DDOOStandardizeMethod},
    {kiString, oStandardize, DDOOStandardizeMethod},
    {kiPath, oStandardize, DDOOStandardizeMethod},
    {kiUserItem, oStandardize, DDOOStandardizeMethod},
    {kiNumeric, oStandardize, StdNumOStandardizeMethod},
    {kiColorRamp, oStandardize, StdNumOStandardizeMethod},
    {kiRing, oStandardize, RingOStandardizeMethod},
    {kiColorBox, oStandardize, ColorBoxOStandardizeMethod},
    {kiSlide, oStandardize, SlideOStandardizeMethod},
    {kiKnob, oStandardize, KnobOStandardizeMethod},
    {kiPicture, oStandardize, PictOStandardizeMethod},
    {kiRefNum, oStandardize, RefNumOStandardizeMethod},
    {kiTypeDef, oStandardize, TypeDefOStandardizeMethod},
    {kiCluster, oStandardize, ClusterOStandardizeMethod},
    {kiFrontPanel, oStandardize, FPOStandardizeMethod},
    {kiArray, oStandardize, ArrayOStandardizeMethod},
    {kiTable, oStandardize, TableOStandardizeMethod},
    {kiListbox, oStandardize, ListboxOStandardizeMethod},
    {kiGraph, oStandardize, GraphOStandardizeMethod},
    {kiDataController, oStandardize, DCOOStandardizeMethod},
    {kiFPDataController, oStandardize, FPDCOOStandardizeMethod},
};

// Loading (12) and unloading (13): one row per class and slot.
constexpr ClassMethod kLoadUnload[] = {
    {kiDDO, oLoad, kObjMethod<DDOOLoadMethod>},
    {kiTypeDef, oLoad, kObjMethod<DDOOLoadMethod>},
    {kiCluster, oLoad, kObjMethod<ClusterOLoadMethod>},
    {kiRefNum, oLoad, kObjMethod<RefNumOLoadMethod>},
    {kiBoolean, oLoad, kObjMethod<BooleanOLoadMethod>},
    {kiString, oLoad, kObjMethod<StringOLoadMethod>},
    {kiPath, oLoad, kObjMethod<PathOLoadMethod>},
    {kiUserItem, oLoad, kObjMethod<UserItemOLoadMethod>},
    {kiPicture, oLoad, kObjMethod<PictureOLoadMethod>},
    {kiNumeric, oLoad, kObjMethod<StdNumOLoadMethod>},
    {kiColorBox, oLoad, kObjMethod<StdNumOLoadMethod>},
    {kiColorRamp, oLoad, kObjMethod<ColorRampOLoadMethod>},
    {kiRing, oLoad, kObjMethod<RingOLoadMethod>},
    {kiSlide, oLoad, kObjMethod<SlideOLoadMethod>},
    {kiKnob, oLoad, kObjMethod<SlideOLoadMethod>},
    {kiArray, oLoad, kObjMethod<IndArrOLoadMethod>},
    {kiListbox, oLoad, kObjMethod<ListboxOLoadMethod>},
    {kiTable, oLoad, kObjMethod<TableOLoadMethod>},
    {kiGraph, oLoad, kObjMethod<GraphOLoadMethod>},
    {kiFrontPanel, oLoad, kObjMethod<FrontPanelOLoadMethod>},
    {kiFPDataController, oLoad, kObjMethod<FPDCOLoadMethod>},
    {kiScale, oLoad, kObjMethod<ScaleOLoadMethod>},
    {kiCosmetic, oLoad, kObjMethod<CosmeticOLoadMethod>},
    {kiMultiCosmetic, oLoad, kObjMethod<MultiCosmeticOLoadMethod>},
    {kiBigMultiCosmetic, oLoad, kObjMethod<BigMultiCosmeticOLoadMethod>},
    {kiLabel, oLoad, kObjMethod<LabelOLoadMethod>},
    {kiMultiLabel, oLoad, kObjMethod<MultiLabelOLoadMethod>},
    {kiBigMultiLabel, oLoad, kObjMethod<MultiLabelOLoadMethod>},
    {kiAnnex, oLoad, kObjMethod<AnnexOLoadMethod>},

    {kiDDO, oUnload, kObjMethod<DDOOUnloadMethod>},
    {kiBoolean, oUnload, kObjMethod<DDOOUnloadMethod>},
    {kiNumeric, oUnload, kObjMethod<DDOOUnloadMethod>},
    {kiString, oUnload, kObjMethod<DDOOUnloadMethod>},
    {kiPath, oUnload, kObjMethod<DDOOUnloadMethod>},
    {kiListbox, oUnload, kObjMethod<DDOOUnloadMethod>},
    {kiTable, oUnload, kObjMethod<TableOUnloadMethod>},
    {kiCluster, oUnload, kObjMethod<DDOOUnloadMethod>},
    {kiArray, oUnload, kObjMethod<DDOOUnloadMethod>},
    {kiRefNum, oUnload, kObjMethod<DDOOUnloadMethod>},
    {kiUserItem, oUnload, kObjMethod<DDOOUnloadMethod>},
    {kiTypeDef, oUnload, kObjMethod<DDOOUnloadMethod>},
    {kiRing, oUnload, kObjMethod<DDOOUnloadMethod>},
    {kiColorBox, oUnload, kObjMethod<DDOOUnloadMethod>},
    {kiColorRamp, oUnload, kObjMethod<DDOOUnloadMethod>},
    {kiGraph, oUnload, kObjMethod<GraphOUnloadMethod>},
    {kiPicture, oUnload, kObjMethod<PictureOUnloadMethod>},
    {kiSlide, oUnload, kObjMethod<SlideOUnloadMethod>},
    {kiKnob, oUnload, kObjMethod<SlideOUnloadMethod>},
    {kiFrontPanel, oUnload, kObjMethod<FrontPanelOUnloadMethod>},
    {kiCosmetic, oUnload, kObjMethod<CosmeticOUnloadMethod>},
    {kiMultiCosmetic, oUnload, kObjMethod<MultiCosmeticOUnloadMethod>},
    {kiBigMultiCosmetic, oUnload, kObjMethod<BigMultiCosmeticOUnloadMethod>},
    {kiLabel, oUnload, kObjMethod<LabelOUnloadMethod>},
    {kiMultiLabel, oUnload, kObjMethod<MultiLabelOUnloadMethod>},
    {kiBigMultiLabel, oUnload, kObjMethod<MultiLabelOUnloadMethod>},
};

// Drawing (18) and value display (38): one row per class and slot.
constexpr ClassMethod kDrawDisplay[] = {
    {kiFrontPanel, oDraw, kObjMethod<FPODrawMethod>},
    {kiFPDataController, oDraw, kObjMethod<FPDCODrawMethod>},
    {kiDDO, oDraw, kObjMethod<DDOODrawMethod>},
    {kiCluster, oDraw, kObjMethod<ClusterODrawMethod>},
    {kiRefNum, oDraw, kObjMethod<RefNumODrawMethod>},
    {kiArray, oDraw, kObjMethod<ArrayODrawMethod>},
    {kiTypeDef, oDraw, kObjMethod<TypeDefODrawMethod>},
    {kiUserItem, oDraw, kObjMethod<UserItemODrawMethod>},
    {kiCosmetic, oDraw, kObjMethod<CosmODrawMethod>},
    {kiMultiCosmetic, oDraw, kObjMethod<MultiCosmODrawMethod>},
    {kiBigMultiCosmetic, oDraw, kObjMethod<BigMultiCosmODrawMethod>},
    {kiLabel, oDraw, kObjMethod<LabelODrawMethod>},
    {kiMultiLabel, oDraw, kObjMethod<MultiLabelODrawMethod>},
    {kiBigMultiLabel, oDraw, kObjMethod<MultiLabelODrawMethod>},
    {kiBoolean, oDraw, kObjMethod<BoolODrawMethod>},
    {kiNumeric, oDraw, kObjMethod<StdNumODrawMethod>},
    {kiColorBox, oDraw, kObjMethod<StdNumODrawMethod>},
    {kiString, oDraw, kObjMethod<StringODrawMethod>},
    {kiRing, oDraw, kObjMethod<RingODrawMethod>},
    {kiPath, oDraw, kObjMethod<PathODrawMethod>},
    {kiColorRamp, oDraw, kObjMethod<ColorRampODrawMethod>},
    {kiSlide, oDraw, kObjMethod<SlideODrawMethod>},
    {kiKnob, oDraw, kObjMethod<SlideODrawMethod>},
    {kiScale, oDraw, kObjMethod<ScaleODrawMethod>},
    {kiPicture, oDraw, kObjMethod<PictODrawMethod>},
    {kiTable, oDraw, kObjMethod<TableODrawMethod>},
    {kiListbox, oDraw, kObjMethod<ListboxODrawMethod>},
    {kiGraph, oDraw, kObjMethod<GraphODrawMethod>},

    {kiMultiCosmetic, oDisplayVal, kObjMethod<MultiCosmODisplayValMethod>},
    {kiBigMultiCosmetic, oDisplayVal, kObjMethod<BigMultiCosmODisplayValMethod>},
    {kiLabel, oDisplayVal, kObjMethod<LabelODisplayValMethod>},
    {kiMultiLabel, oDisplayVal, kObjMethod<MultiLabelODisplayValMethod>},
    {kiBigMultiLabel, oDisplayVal, kObjMethod<MultiLabelODisplayValMethod>},
    {kiFrontPanel, oDisplayVal, kObjMethod<FPODisplayValMethod>},
    {kiFPDataController, oDisplayVal, kObjMethod<FPDCODisplayValMethod>},
    {kiCluster, oDisplayVal, kObjMethod<ClusterODisplayValMethod>},
    {kiArray, oDisplayVal, kObjMethod<ArrayODisplayValMethod>},
    {kiTypeDef, oDisplayVal, kObjMethod<TypeDefODisplayValMethod>},
    {kiNumeric, oDisplayVal, kObjMethod<StdNumODisplayValMethod>},
    {kiRing, oDisplayVal, kObjMethod<RingODisplayValMethod>},
    {kiColorBox, oDisplayVal, kObjMethod<ColorBoxODisplayValMethod>},
    {kiSlide, oDisplayVal, kObjMethod<SlideODisplayValMethod>},
    {kiKnob, oDisplayVal, kObjMethod<SlideODisplayValMethod>},
    {kiColorRamp, oDisplayVal, kObjMethod<ColorRampODisplayValMethod>},
    {kiString, oDisplayVal, kObjMethod<StringODisplayValMethod>},
    {kiPath, oDisplayVal, kObjMethod<PathODisplayValMethod>},
    {kiBoolean, oDisplayVal, kObjMethod<BoolODisplayValMethod>},
    {kiUserItem, oDisplayVal, kObjMethod<UserItemODisplayValMethod>},
    {kiPicture, oDisplayVal, kObjMethod<PictODisplayValMethod>},
    {kiTable, oDisplayVal, kObjMethod<TableODisplayValMethod>},
    {kiListbox, oDisplayVal, kObjMethod<ListboxODisplayValMethod>},
    {kiGraph, oDisplayVal, kObjMethod<GraphODisplayValMethod>},
};

// Attribute access (11): one row per class.
// Events and commands (7, 8): one row per slot and class.
constexpr ClassMethod kEventDoit[] = {
    {kiDDO, oEvent, kObjMethod<DDOOEventMethod>},
    {kiDDO, oDoit, kObjMethod<DDOODoitMethod>},
    {kiBoolean, oEvent, kObjMethod<DDOOEventMethod>},
    {kiBoolean, oDoit, kObjMethod<BoolODoitMethod>},
    {kiPicture, oEvent, kObjMethod<PictOEventMethod>},
    {kiPicture, oDoit, kObjMethod<DDOODoitMethod>},
    {kiCosmetic, oEvent, kObjMethod<CosmOEventMethod>},
    {kiCosmetic, oDoit, kObjMethod<CosmODoitMethod>},
    {kiMultiCosmetic, oEvent, kObjMethod<CosmOEventMethod>},
    {kiMultiCosmetic, oDoit, kObjMethod<CosmODoitMethod>},
    {kiBigMultiCosmetic, oEvent, kObjMethod<CosmOEventMethod>},
    {kiBigMultiCosmetic, oDoit, kObjMethod<CosmODoitMethod>},
    {kiLabel, oEvent, kObjMethod<LabelOEventMethod>},
    {kiLabel, oDoit, kObjMethod<LabelODoitMethod>},
    {kiMultiLabel, oEvent, kObjMethod<MultiLabelOEventMethod>},
    {kiMultiLabel, oDoit, kObjMethod<MultiLabelODoitMethod>},
    {kiBigMultiLabel, oEvent, kObjMethod<MultiLabelOEventMethod>},
    {kiBigMultiLabel, oDoit, kObjMethod<MultiLabelODoitMethod>},
    {kiFrontPanel, oDoit, kObjMethod<FPODoitMethod>},
    {kiFPDataController, oDoit, kObjMethod<FPDCOODoitMethod>},
    {kiColorBox, oEvent, kObjMethod<ColorBoxOEventMethod>},
    {kiColorBox, oDoit, kObjMethod<ColorBoxODoitMethod>},
    {kiNumeric, oEvent, kObjMethod<StdNumOEventMethod>},
    {kiNumeric, oDoit, kObjMethod<StdNumODoitMethod>},
    {kiString, oEvent, kObjMethod<StringOEventMethod>},
    {kiString, oDoit, kObjMethod<StringODoitMethod>},
    {kiCluster, oEvent, kObjMethod<ClusterOEventMethod>},
    {kiCluster, oDoit, kObjMethod<ClusterODoitMethod>},
    {kiArray, oEvent, kObjMethod<IndArrOEventMethod>},
    {kiArray, oDoit, kObjMethod<IndArrODoitMethod>},
    {kiRefNum, oEvent, kObjMethod<RefNumOEventMethod>},
    {kiRefNum, oDoit, kObjMethod<RefNumODoitMethod>},
    // The display objects' command walk (attribute requests travel it) in the classes without
    // a command method of their own.
    {kiUserItem, oEvent, kObjMethod<UserItemOEventMethod>},
    {kiUserItem, oDoit, kObjMethod<UserItemODoitMethod>},
    {kiTypeDef, oEvent, kObjMethod<TypeDefOEventMethod>},
    {kiTypeDef, oDoit, kObjMethod<TypeDefODoitMethod>},
    {kiRing, oEvent, kObjMethod<RingOEventMethod>},
    {kiRing, oDoit, kObjMethod<RingODoitMethod>},
    {kiSlide, oEvent, kObjMethod<SlideOEventMethod>},
    {kiSlide, oDoit, kObjMethod<SlideODoitMethod>},
    {kiKnob, oEvent, kObjMethod<KnobOEventMethod>},
    {kiKnob, oDoit, kObjMethod<SlideODoitMethod>},
    {kiColorRamp, oEvent, kObjMethod<ColorRampOEventMethod>},
    {kiColorRamp, oDoit, kObjMethod<ColorRampODoitMethod>},
    {kiPath, oEvent, kObjMethod<PathOEventMethod>},
    {kiPath, oDoit, kObjMethod<StdPathODoitMethod>},
    {kiListbox, oEvent, kObjMethod<ListboxOEventMethod>},
    {kiTable, oEvent, kObjMethod<TableOEventMethod>},
    {kiListbox, oDoit, kObjMethod<ListboxODoitMethod>},
    {kiTable, oDoit, kObjMethod<TableODoitMethod>},
    {kiGraph, oEvent, kObjMethod<GraphOEventMethod>},
    {kiGraph, oDoit, kObjMethod<GraphODoitMethod>},
};

// Pop-up menus (43): one row per class.
constexpr ClassMethod kPopupMethods[] = {
    {kiDDO, oPopup, kObjMethod<DDOOPopupMethod>},
    {kiUserItem, oPopup, kObjMethod<DDOOPopupMethod>},
    {kiListbox, oPopup, kObjMethod<ListboxOPopupMethod>},
    {kiTable, oPopup, kObjMethod<TableOPopupMethod>},
    {kiGraph, oPopup, kObjMethod<GraphOPopupMethod>},
    {kiBoolean, oPopup, kObjMethod<BoolOPopupMethod>},
    {kiString, oPopup, kObjMethod<StringOPopupMethod>},
    {kiPath, oPopup, kObjMethod<PathOPopupMethod>},
    {kiColorBox, oPopup, kObjMethod<ColorBoxOPopupMethod>},
    {kiNumeric, oPopup, kObjMethod<StdNumOPopupMethod>},
    {kiRing, oPopup, kObjMethod<RingOPopupMethod>},
    {kiColorRamp, oPopup, kObjMethod<ColorRampOPopupMethod>},
    {kiSlide, oPopup, kObjMethod<SlideOPopupMethod>},
    {kiKnob, oPopup, kObjMethod<SlideOPopupMethod>},
    {kiCluster, oPopup, kObjMethod<ClusterOPopupMethod>},
    {kiArray, oPopup, kObjMethod<ArrayOPopupMethod>},
    {kiRefNum, oPopup, kObjMethod<RefNumOPopupMethod>},
    {kiPicture, oPopup, kObjMethod<PictOPopupMethod>},
    {kiTypeDef, oPopup, kObjMethod<TypeDefOPopupMethod>},
    {kiFPDataController, oPopup, kObjMethod<FPDCOOPopupMethod>},
    {kiCosmetic, oPopup, kObjMethod<CosmOPopupMethod>},
    {kiLabel, oPopup, kObjMethod<LabelOPopupMethod>},
    {kiMultiCosmetic, oPopup, kObjMethod<MultiCosmOPopupMethod>},
    {kiBigMultiCosmetic, oPopup, kObjMethod<BigMultiCosmOPopupMethod>},
    {kiMultiLabel, oPopup, kObjMethod<MultiLabelOPopupMethod>},
    {kiBigMultiLabel, oPopup, kObjMethod<MultiLabelOPopupMethod>},
};

// clang-format off
constexpr ClassMethod kAttrMethods[] = {
    {kiDDO, oAttr, kObjMethod<DDOOAttrMethod>},
    {kiCluster, oAttr, kObjMethod<DDOOAttrMethod>},
    {kiRefNum, oAttr, kObjMethod<DDOOAttrMethod>},
    {kiUserItem, oAttr, kObjMethod<DDOOAttrMethod>},
    {kiTypeDef, oAttr, kObjMethod<DDOOAttrMethod>},
    {kiFrontPanel, oAttr, kObjMethod<DDOOAttrMethod>},
    {kiBoolean, oAttr, kObjMethod<BoolOAttrMethod>},
    {kiNumeric, oAttr, kObjMethod<NumOAttrMethod>},
    {kiRing, oAttr, kObjMethod<RingOAttrMethod>},
    {kiColorBox, oAttr, kObjMethod<CBoxOAttrMethod>},
    {kiColorRamp, oAttr, kObjMethod<CRampOAttrMethod>},
    {kiSlide, oAttr, kObjMethod<SlideOAttrMethod>},
    {kiKnob, oAttr, kObjMethod<KnobOAttrMethod>},
    {kiString, oAttr, kObjMethod<StringOAttrMethod>},
    {kiPath, oAttr, kObjMethod<PathOAttrMethod>},
    {kiArray, oAttr, kObjMethod<ArrayOAttrMethod>},
    {kiPicture, oAttr, kObjMethod<PictOAttrMethod>},
    {kiTable, oAttr, kObjMethod<TableOAttrMethod>},
    {kiListbox, oAttr, kObjMethod<ListboxOAttrMethod>},
    {kiGraph, oAttr, kObjMethod<GraphOAttrMethod>},
};
// clang-format on

// Set-colours (19): one row per class.
constexpr ClassMethod kSetColorsMethods[] = {
    {kiCosmetic, oSetColors, kObjMethod<CosmOSetColorsMethod>},
    {kiMultiCosmetic, oSetColors, kObjMethod<CosmOSetColorsMethod>},
    {kiBigMultiCosmetic, oSetColors, kObjMethod<BigMultiCosmOSetColorsMethod>},
    {kiLabel, oSetColors, kObjMethod<LabelOSetColorsMethod>},
    {kiMultiLabel, oSetColors, kObjMethod<LabelOSetColorsMethod>},
    {kiBigMultiLabel, oSetColors, kObjMethod<LabelOSetColorsMethod>},
    {kiScale, oSetColors, kObjMethod<ScaleOSetColorsMethod>},
    {kiColorRamp, oSetColors, kObjMethod<ColorRampOSetColorsMethod>},
    {kiNumeric, oSetColors, kObjMethod<NumOSetColorsMethod>},
    {kiRing, oSetColors, kObjMethod<NumOSetColorsMethod>},
    {kiColorBox, oSetColors, kObjMethod<NumOSetColorsMethod>},
    {kiSlide, oSetColors, kObjMethod<SlideOSetColorsMethod>},
    {kiKnob, oSetColors, kObjMethod<SlideOSetColorsMethod>},
    {kiArray, oSetColors, kObjMethod<ArrayOSetColorsMethod>},
    {kiBoolean, oSetColors, kObjMethod<BoolOSetColorsMethod>},
    {kiGraph, oSetColors, kObjMethod<GraphOSetColorsMethod>},
    {kiPicture, oSetColors, kObjMethod<PictOSetColorsMethod>},
    {kiListbox, oSetColors, kObjMethod<ListboxOSetColorsMethod>},
    {kiDDO, oSetColors, kObjMethod<DDOOSetColorsMethod>},
    {kiString, oSetColors, kObjMethod<DDOOSetColorsMethod>},
    {kiPath, oSetColors, kObjMethod<DDOOSetColorsMethod>},
    {kiTable, oSetColors, kObjMethod<DDOOSetColorsMethod>},
    {kiCluster, oSetColors, kObjMethod<DDOOSetColorsMethod>},
    {kiRefNum, oSetColors, kObjMethod<DDOOSetColorsMethod>},
    {kiUserItem, oSetColors, kObjMethod<DDOOSetColorsMethod>},
    {kiTypeDef, oSetColors, kObjMethod<DDOOSetColorsMethod>},
    {kiFrontPanel, oSetColors, kObjMethod<DDOOSetColorsMethod>},
};

// Selection messages (29): one row per class (the Scale has its own in its record).
constexpr ClassMethod kSelectMethods[] = {
    {kiFrontPanel, oSelect, kObjMethod<FPOSelectMethod>},
    {kiFPDataController, oSelect, kObjMethod<FPDCOOSelectMethod>},
    {kiDDO, oSelect, kObjMethod<DDOOSelectMethod>},
    {kiBoolean, oSelect, kObjMethod<DDOOSelectMethod>},
    {kiPicture, oSelect, kObjMethod<DDOOSelectMethod>},
    {kiUserItem, oSelect, kObjMethod<DDOOSelectMethod>},
    {kiArray, oSelect, kObjMethod<DDOOSelectMethod>},
    {kiTable, oSelect, kObjMethod<DDOOSelectMethod>},
    {kiCosmetic, oSelect, kObjMethod<CosmOSelectMethod>},
    {kiMultiCosmetic, oSelect, kObjMethod<CosmOSelectMethod>},
    {kiBigMultiCosmetic, oSelect, kObjMethod<CosmOSelectMethod>},
    {kiAnnex, oSelect, kObjMethod<AnnexOSelectMethod>},
    {kiLabel, oSelect, kObjMethod<LabelOSelectMethod>},
    {kiMultiLabel, oSelect, kObjMethod<MultiLabelOSelectMethod>},
    {kiBigMultiLabel, oSelect, kObjMethod<MultiLabelOSelectMethod>},
    {kiNumeric, oSelect, kObjMethod<StdNumOSelectMethod>},
    {kiRing, oSelect, kObjMethod<StdNumOSelectMethod>},
    {kiColorBox, oSelect, kObjMethod<StdNumOSelectMethod>},
    {kiColorRamp, oSelect, kObjMethod<StdNumOSelectMethod>},
    {kiSlide, oSelect, kObjMethod<SlideOSelectMethod>},
    {kiKnob, oSelect, kObjMethod<SlideOSelectMethod>},
    {kiString, oSelect, kObjMethod<StringOSelectMethod>},
    {kiPath, oSelect, kObjMethod<PathOSelectMethod>},
    {kiGraph, oSelect, kObjMethod<GraphOSelectMethod>},
    {kiCluster, oSelect, kObjMethod<ClusterOSelectMethod>},
    {kiListbox, oSelect, kObjMethod<ListboxOSelectMethod>},
    {kiRefNum, oSelect, kObjMethod<RefNumOSelectMethod>},
    {kiTypeDef, oSelect, kObjMethod<TypeDefOSelectMethod>},
};

// Outlines (30): the selection hilite and the key-focus frame.
constexpr ClassMethod kOutlineMethods[] = {
    {kiCosmetic, oDragOutline, kObjMethod<CosmODragOutlineMethod>},
    {kiMultiCosmetic, oDragOutline, kObjMethod<CosmODragOutlineMethod>},
    {kiBigMultiCosmetic, oDragOutline, kObjMethod<CosmODragOutlineMethod>},
    {kiLabel, oDragOutline, kObjMethod<CosmODragOutlineMethod>},
    {kiMultiLabel, oDragOutline, kObjMethod<CosmODragOutlineMethod>},
    {kiBigMultiLabel, oDragOutline, kObjMethod<CosmODragOutlineMethod>},
    {kiScale, oDragOutline, kObjMethod<ScaleODragOutlineMethod>},
    {kiDDO, oDragOutline, kObjMethod<DDOODragOutlineMethod>},
    {kiBoolean, oDragOutline, kObjMethod<DDOODragOutlineMethod>},
    {kiPath, oDragOutline, kObjMethod<DDOODragOutlineMethod>},
    {kiTable, oDragOutline, kObjMethod<DDOODragOutlineMethod>},
    {kiListbox, oDragOutline, kObjMethod<ListboxODragOutlineMethod>},
    {kiPicture, oDragOutline, kObjMethod<DDOODragOutlineMethod>},
    {kiCluster, oDragOutline, kObjMethod<DDOODragOutlineMethod>},
    {kiArray, oDragOutline, kObjMethod<DDOODragOutlineMethod>},
    {kiRefNum, oDragOutline, kObjMethod<DDOODragOutlineMethod>},
    {kiUserItem, oDragOutline, kObjMethod<DDOODragOutlineMethod>},
    {kiTypeDef, oDragOutline, kObjMethod<DDOODragOutlineMethod>},
    {kiNumeric, oDragOutline, kObjMethod<StdNumODragOutlineMethod>},
    {kiRing, oDragOutline, kObjMethod<StdNumODragOutlineMethod>},
    {kiColorBox, oDragOutline, kObjMethod<StdNumODragOutlineMethod>},
    {kiSlide, oDragOutline, kObjMethod<StdNumODragOutlineMethod>},
    {kiKnob, oDragOutline, kObjMethod<StdNumODragOutlineMethod>},
    {kiColorRamp, oDragOutline, kObjMethod<StdNumODragOutlineMethod>},
    {kiString, oDragOutline, kObjMethod<StringODragOutlineMethod>},
    {kiGraph, oDragOutline, kObjMethod<GraphODragOutlineMethod>},
};

// Blinking (48): one row per class.
// clang-format off
constexpr ClassMethod kBlinkMethods[] = {
    {kiDDO, oBlink, kObjMethod<DDOOBlinkMethod>},
    {kiPicture, oBlink, kObjMethod<DDOOBlinkMethod>},
    {kiUserItem, oBlink, kObjMethod<DDOOBlinkMethod>},
    {kiTypeDef, oBlink, kObjMethod<DDOOBlinkMethod>},
    {kiBoolean, oBlink, kObjMethod<BoolOBlinkMethod>},
    {kiNumeric, oBlink, kObjMethod<NumOBlinkMethod>},
    {kiColorBox, oBlink, kObjMethod<NumOBlinkMethod>},
    {kiString, oBlink, kObjMethod<StringOBlinkMethod>},
    {kiPath, oBlink, kObjMethod<PathOBlinkMethod>},
    {kiSlide, oBlink, kObjMethod<SlideOBlinkMethod>},
    {kiKnob, oBlink, kObjMethod<SlideOBlinkMethod>},
    {kiColorRamp, oBlink, kObjMethod<ColorRampOBlinkMethod>},
    {kiRing, oBlink, kObjMethod<RingOBlinkMethod>},
    {kiListbox, oBlink, kObjMethod<ListboxOBlinkMethod>},
    {kiTable, oBlink, kObjMethod<TableOBlinkMethod>},
    {kiGraph, oBlink, kObjMethod<GraphOBlinkMethod>},
};
// clang-format on

// Events (7) and commands (8) of the classes that take them.
// Copying (27): one row per class.
constexpr ClassMethod kCopy[] = {
    {kiAnnex, oCopy, kObjMethod<AnnexOCopyMethod>},
    {kiCosmetic, oCopy, kObjMethod<CosmOCopyMethod>},
    {kiMultiCosmetic, oCopy, kObjMethod<MultiCosmOCopyMethod>},
    {kiBigMultiCosmetic, oCopy, kObjMethod<BigMultiCosmOCopyMethod>},
    {kiLabel, oCopy, kObjMethod<LabelOCopyMethod>},
    {kiMultiLabel, oCopy, kObjMethod<MultiLabelOCopyMethod>},
    {kiBigMultiLabel, oCopy, kObjMethod<BigMultiLabelOCopyMethod>},
    {kiScale, oCopy, kObjMethod<ScaleOCopyMethod>},
    {kiDataController, oCopy, kObjMethod<DCOOCopyMethod>},
    {kiDDO, oCopy, kObjMethod<DDOOCopyMethod>},
    {kiBoolean, oCopy, kObjMethod<DDOOCopyMethod>},
    {kiString, oCopy, kObjMethod<DDOOCopyMethod>},
    {kiPath, oCopy, kObjMethod<DDOOCopyMethod>},
    {kiUserItem, oCopy, kObjMethod<DDOOCopyMethod>},
    {kiGraph, oCopy, kObjMethod<GraphOCopyMethod>},
    {kiCluster, oCopy, kObjMethod<ClusterOCopyMethod>},
    {kiArray, oCopy, kObjMethod<ArrayOCopyMethod>},
    {kiTable, oCopy, kObjMethod<TableOCopyMethod>},
    {kiListbox, oCopy, kObjMethod<ListboxOCopyMethod>},
    {kiNumeric, oCopy, kObjMethod<NumOCopyMethod>},
    {kiRing, oCopy, kObjMethod<NumOCopyMethod>},
    {kiColorBox, oCopy, kObjMethod<NumOCopyMethod>},
    {kiColorRamp, oCopy, kObjMethod<NumOCopyMethod>},
    {kiSlide, oCopy, kObjMethod<SlideOCopyMethod>},
    {kiKnob, oCopy, kObjMethod<SlideOCopyMethod>},
    {kiPicture, oCopy, kObjMethod<PictOCopyMethod>},
    {kiRefNum, oCopy, kObjMethod<RefNumOCopyMethod>},
    {kiTypeDef, oCopy, kObjMethod<TypeDefOCopyMethod>},
};

// Help (37): every display but the Front Panel and the graph shows its label and description.
constexpr ObjMethod HelpMethodOf(ClassIndex k) {
  // Graph is also in kDisplaysButFrontPanel, so this test must come before the mask test at the
  // end; after it, the graph would get DDOOHelpMethod.
  if (k == kiGraph) return kObjMethod<GraphOHelpMethod>;
  // The Front Panel is outside the mask below. Without this line it would get nullptr, and its
  // help slot would stay ErrorMethod.
  if (k == kiFrontPanel) return kObjMethod<FPOHelpMethod>;
  // The one non-display class with a help method. The plain DataController falls through to
  // nullptr and keeps the NoOpMethod that kIgnored gave its slot 37.
  if (k == kiFPDataController) return kObjMethod<FPDCOHelpMethod>;
  // Answers nullptr to mean "leave the slot as it is", not "empty slot". For kiLabel, bit 8 is not
  // in 0xBFFFF000, so the result is nullptr and the caller keeps ErrorMethod.
  return (kDisplaysButFrontPanel & (ClassSet(1) << k)) ? kObjMethod<DDOOHelpMethod> : nullptr;
}

// Builds the table in layers, each overwriting the one before: ErrorMethod everywhere, NoOpMethod
// from kIgnored, then the rows of the class tables. Methods adds the record's own list on top. The
// layers must keep this order, because a slot simply holds whatever was written last. It all runs
// during constant evaluation, so scanning every table for each class costs nothing at run time.
constexpr ObjMethodTable DefaultMethods(ClassIndex k) {
  // Value-initialised, which makes each slot null until the loop below fills it; constant
  // evaluation would reject reading an uninitialised slot.
  ObjMethodTable t{};
  // Covers all kObjMsgSlots slots before anything else, and this is what guarantees that none is
  // left null. A message that no table mentions for the class ends here.
  for (int32 m = 0; m < kObjMsgSlots; ++m) t.slot[m] = ErrorMethod;
  // Has to run before the class tables. Run after them, it would wipe out real methods: every
  // cosmetic is in the mask for slot 18, so all six would lose their draw method.
  for (const Ignored& row : kIgnored) {
    // Tests the class's bit in the mask. For kiScale (11) and slot 9 the bit is set, so the slot
    // becomes NoOpMethod; for slot 18 it is clear and the slot stays ErrorMethod until
    // kDrawDisplay supplies ScaleODrawMethod.
    if (row.classes & (ClassSet(1) << k)) t.slot[row.slot] = NoOpMethod;
  }
  // The loops over the class tables all work this way: a full scan that takes the rows of this
  // class. If a table held two rows for one class and slot, the later row would win without any
  // diagnostic.
  for (const ClassMethod& row : kInitAndLayout) {
    if (row.k == k) t.slot[row.slot] = row.method;
  }
  // LInfo, LName and PrVIPartList have no row here and keep NoOpMethod from kIgnored's slot 1.
  // InstrumentTypeRecord is in neither table, so conversion of one reaches ErrorMethod.
  for (const ClassMethod& row : kStandardize) {
    if (row.k == k) t.slot[row.slot] = row.method;
  }
  // Loading and unloading are not symmetric: Annex, Scale and FrontPanelDataController have a load
  // row but no unload row, and their slot 13 stays NoOpMethod.
  for (const ClassMethod& row : kLoadUnload) {
    if (row.k == k) t.slot[row.slot] = row.method;
  }
  // The Front Panel and its data controller have no copy row, so message 27 does nothing for them.
  // The heap header extension has no row and is not ignored either, which leaves ErrorMethod.
  for (const ClassMethod& row : kCopy) {
    if (row.k == k) t.slot[row.slot] = row.method;
  }
  // Adding objects: only the Front Panel takes them.
  if (k == kiFrontPanel) t.slot[oAddObject] = kObjMethod<FPOAddObjectMethod>;
  else if ((kDisplaysButFrontPanel | kControllers) & (ClassSet(1) << k))
    t.slot[oAddObject] = kObjMethod<NoAddObjectMethod>;
  // Array is in kIgnored for slot 38 but has a row here, which wins. Cosmetic, DataDisplayObject,
  // RefNum and Annex have no display row and keep the NoOpMethod.
  for (const ClassMethod& row : kDrawDisplay) {
    if (row.k == k) t.slot[row.slot] = row.method;
  }
  // Covers the twenty display classes. Outside them, Annex and the heap header extension ignore
  // message 11, and the rest answer it with ErrorMethod.
  for (const ClassMethod& row : kAttrMethods) {
    if (row.k == k) t.slot[row.slot] = row.method;
  }
  // Covers the cosmetics, the Scale and all displays. Annex keeps its NoOpMethod in slot 19; the
  // data controllers are left with ErrorMethod.
  for (const ClassMethod& row : kSetColorsMethods) {
    if (row.k == k) t.slot[row.slot] = row.method;
  }
  // Sixteen displays have a blink row. The other four (Cluster, Array, RefNum and the Front Panel)
  // are exactly the set kIgnored lists for slot 48, so no display is left with ErrorMethod here.
  // Cosmetics are in neither list and do keep it.
  for (const ClassMethod& row : kBlinkMethods) {
    if (row.k == k) t.slot[row.slot] = row.method;
  }
  // Gives an outline to nineteen of the twenty displays. The Front Panel, both data controllers
  // and Annex have no row and stay with the NoOpMethod of slot 30.
  for (const ClassMethod& row : kOutlineMethods) {
    if (row.k == k) t.slot[row.slot] = row.method;
  }
  // Array and Table receive DDOOSelectMethod here, but not for good: their records name slot 29
  // again, and Methods then puts ArrayOSelectMethod and TableOSelectMethod in its place.
  for (const ClassMethod& row : kSelectMethods) {
    if (row.k == k) t.slot[row.slot] = row.method;
  }
  // The Front Panel and its data controller get just their command method from this table. Their
  // event slot is still NoOpMethod at this point and is filled from the record's own list. Annex
  // and the plain DataController keep NoOpMethod in both slots.
  for (const ClassMethod& row : kEventDoit) {
    if (row.k == k) t.slot[row.slot] = row.method;
  }
  // Classes that are neither in this table nor in slot 43 of kIgnored, List for example, keep
  // ErrorMethod. The Scale's pop-up method arrives later, from its record.
  for (const ClassMethod& row : kPopupMethods) {
    if (row.k == k) t.slot[row.slot] = row.method;
  }
  // A null answer must not be stored, or the class would have an empty slot that dispatch would
  // call. Skipping it keeps the NoOpMethod or ErrorMethod already there.
  if (ObjMethod help = HelpMethodOf(k)) t.slot[oHelp] = help;
  return t;
}

// One entry of the list written inside a record. Unlike ClassMethod it has no class field, since
// the record it stands in already settles that.
struct OwnMethod {
  // Either a named message constant or the plain number: the records mix the two, for example 21
  // beside oAllocData. It isn't range-checked here, but an index outside the slot array fails
  // constant evaluation and so stops the build.
  int32 slot;
  // Must not be null, because Methods stores it unconditionally over a default that was callable.
  ObjMethod method;
};
// The class's table: its defaults with its own (and inherited) methods in their slots.
constexpr ObjMethodTable Methods(ClassIndex k, std::initializer_list<OwnMethod> own = {}) {
  // Starts from the complete table, so a record needs to list only what the shared tables don't
  // give. The plain DataController passes no list and uses these defaults unchanged.
  ObjMethodTable t = DefaultMethods(k);
  // Runs last, so the record has the final say over every shared table. For kiTable, slot 29 goes
  // from ErrorMethod to DDOOSelectMethod in the defaults and to TableOSelectMethod here. With a
  // slot listed twice, the later entry wins.
  for (const OwnMethod& o : own) t.slot[o.slot] = o.method;
  return t;
}

// Converts a C string to a Pascal string: the length in byte 0, the characters from byte 1, no
// terminator. "List" becomes 4, 'L', 'i', 's', 't'. The parameter is a reference to an array of
// exactly 32 bytes, so a buffer of any other size is refused by the compiler.
constexpr void PutPStr(uInt8 (&out)[32], const char* s) {
  // Both the read index and the final length. It stops at 31, so it cannot overflow a byte.
  uInt8 n = 0;
  // A null string yields length 0, which is how a class without a parent gets an empty parentName.
  // The limit of 31 leaves room for the length byte in the 32; a longer name would be cut off
  // without notice. The longest one in use, "FrontPanelDataController", has 24 characters.
  if (s != nullptr)
    while (s[n] != 0 && n < 31) {
      // Shifted by one because byte 0 is reserved for the length.
      out[1 + n] = uInt8(s[n]);
      ++n;
    }
  // Written after the loop, when the number of characters copied is known. Bytes past the length
  // keep the zeros Record put there.
  out[0] = n;
}

// Assembles one class record as a constant. Parent name and parent id are passed separately and
// nothing compares them, so they have to be kept in agreement by hand: "Slide" goes with
// kClassSlide. A root class passes nullptr and -1.
constexpr ObjClassRecord Record(const char* name, const char* parent, int32 parentId, uInt32 size, const char* tag,
                                const ObjMethodTable& methods, uInt32 lastSlot = kObjLastSlot) {
  // Zeroes the record first, so the unused bytes of both names, and the tag when none is given,
  // have a defined value.
  ObjClassRecord r{};
  PutPStr(r.name, name);
  PutPStr(r.parentName, parent);
  // A class id, not an index into gObjClassRecords. IsKindOfClass uses it to look up the parent in
  // gObjClassTable, and -1 ends that walk.
  r.parentId = parentId;
  // In the records below a subclass is at least as large as its parent: Knob 64, Slide 60, Numeric
  // 52, DataDisplayObject 40. Code that treats an object as its parent class depends on this
  // staying so.
  r.instanceSize = size;
  // kObjLastSlot unless the caller says otherwise; the BadProc record passes 0.
  r.lastSlot = lastSlot;
  // Copies exactly eight characters and no terminator, so tags are padded with blanks to that
  // length, as in "QXCTDDO ". A literal too short to supply eight would be read past its end,
  // which constant evaluation rejects. A null tag skips the loop and leaves zeros.
  for (int i = 0; i < 8 && tag != nullptr; ++i) r.tag[i] = tag[i];
  // The whole table is copied into the record, so dispatch finds a method through the record
  // itself without a further pointer, and classes do not share table memory.
  r.methods = methods;
  return r;
}

// The table of the stand-by class for ids that have no record. It can't come from DefaultMethods,
// because this class has no ClassIndex and so no bit in any mask.
constexpr ObjMethodTable BadProcMethods() {
  // Value-initialised for the same reason as in DefaultMethods: constant evaluation needs each
  // slot to have a value.
  ObjMethodTable t{};
  for (int32 m = 0; m < kObjMsgSlots; ++m) t.slot[m] = ErrorMethod;  // only slot 0 is reachable
  return t;
}

}  // namespace

extern "C" {

// One shared object, recognised by its address: FindClassByName and IsKindOfClass compare against
// &gBadProcClass to spot an id without a class. It has to stay a single instance, and a copy
// placed in gObjClassTable would be taken for a real class. constinit makes the compiler prove
// that no start-up code is needed to build it.
constinit const ObjClassRecord gBadProcClass = Record("BadProc", nullptr, -1, 8, nullptr, BadProcMethods(), 0);

// clang-format off
constinit const ObjClassRecord gObjClassRecords[kObjClassRecordCount] = {
    Record("ObjHeapHdrExtension", nullptr, -1, 132, "OBDPGNRC", Methods(kiHdrExt)),
    Record("GenericObject", nullptr, -1, 2, "OBDPGNRC", Methods(kiGeneric)),
    Record("DataObject", nullptr, -1, 2, "OBDPGNRC", Methods(kiDataObject)),
    Record("List", nullptr, -1, 8, "OBDPLIST", Methods(kiList, {{22, kObjMethod<ListOInvalMethod>}})),
    Record("Annex", nullptr, -1, 36, "OBDPCOSM", Methods(kiAnnex, {{23, kObjMethod<AnnexOGetBoundsMethod>}})),
    Record("Cosmetic", nullptr, -1, 36, "OBDPCOSM", Methods(kiCosmetic, {{21, kObjMethod<CosmOMarkUpdateMethod>}, {22, kObjMethod<CosmOInvalMethod>}, {23, kObjMethod<CosmOGetBoundsMethod>}})),
    Record("MultiCosmetic", "Cosmetic", kClassCosmetic, 44, "OBDPCOSM", Methods(kiMultiCosmetic, {{21, kObjMethod<MultiCosmOMarkUpdateMethod>}, {22, kObjMethod<CosmOInvalMethod>}, {23, kObjMethod<CosmOGetBoundsMethod>}})),
    Record("BigMultiCosmetic", "Cosmetic", kClassCosmetic, 60, "OBDPCOSM", Methods(kiBigMultiCosmetic, {{21, kObjMethod<BigMultiCosmOMarkUpdateMethod>}, {22, kObjMethod<CosmOInvalMethod>}, {23, kObjMethod<BigMultiCosmOGetBoundsMethod>}})),
    Record("Label", "Cosmetic", kClassCosmetic, 40, "OBDPCOSM", Methods(kiLabel, {{21, kObjMethod<LabelOMarkUpdateMethod>}, {22, kObjMethod<CosmOInvalMethod>}, {23, kObjMethod<CosmOGetBoundsMethod>}})),
    Record("MultiLabel", "Label", kClassLabel, 48, "OBDPCOSM", Methods(kiMultiLabel, {{21, kObjMethod<LabelOMarkUpdateMethod>}, {22, kObjMethod<CosmOInvalMethod>}, {23, kObjMethod<CosmOGetBoundsMethod>}})),
    Record("BigMultiLabel", "MultiLabel", kClassMultiLabel, 68, "OBDPCOSM", Methods(kiBigMultiLabel, {{21, kObjMethod<LabelOMarkUpdateMethod>}, {22, kObjMethod<CosmOInvalMethod>}, {23, kObjMethod<CosmOGetBoundsMethod>}})),
    Record("Scale", nullptr, -1, 52, "QXCTSCLE",
           Methods(kiScale, {{21, kObjMethod<ScaleOMarkUpdateMethod>}, {22, kObjMethod<ScaleOInvalMethod>}, {23, kObjMethod<ScaleOGetBoundsMethod>}, {oAllocData, kObjMethod<ScaleOAllocMethod>},
                             {oEvent, kObjMethod<ScaleOEventMethod>}, {oDoit, kObjMethod<ScaleODoitMethod>}, {29, kObjMethod<ScaleOSelMsgMethod>},
                             {36, kObjMethod<ScaleODataLocMethod>}, {43, kObjMethod<ScaleOPopupMethod>}})),
    Record("DataDisplayObject", nullptr, -1, 40, "QXCTDDO ", Methods(kiDDO, {{21, kObjMethod<DDOOMarkUpdateMethod>}, {22, kObjMethod<DDOOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<DDOOGetDataMethod>}})),
    Record("Boolean", "DataDisplayObject", kClassDataDisplayObject, 40, "QXCTDDO ", Methods(kiBoolean, {{21, kObjMethod<BoolOMarkUpdateMethod>}, {22, kObjMethod<BoolOInvalMethod>}, {23, kObjMethod<BoolOGetBoundsMethod>}, {36, kObjMethod<BoolOGetDataMethod>}})),
    Record("Numeric", "DataDisplayObject", kClassDataDisplayObject, 52, "QXCTDDO ",
           Methods(kiNumeric, {{21, kObjMethod<DDOOMarkUpdateMethod>}, {22, kObjMethod<NumOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<NumOGetDataMethod>}, {oAllocData, kObjMethod<NumOAllocMethod>}})),
    Record("String", "DataDisplayObject", kClassDataDisplayObject, 40, "QXCTDDO ", Methods(kiString, {{21, kObjMethod<DDOOMarkUpdateMethod>}, {22, kObjMethod<StringOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<DDOOGetDataMethod>}})),
    Record("Path", "DataDisplayObject", kClassDataDisplayObject, 40, "QXCTDDO ", Methods(kiPath, {{21, kObjMethod<DDOOMarkUpdateMethod>}, {22, kObjMethod<DDOOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<DDOOGetDataMethod>}})),
    Record("Listbox", "DataDisplayObject", kClassDataDisplayObject, 60, "QXCTDDO ",
           Methods(kiListbox, {{21, kObjMethod<DDOOMarkUpdateMethod>}, {22, kObjMethod<ListboxOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<DDOOGetDataMethod>}, {oAllocData, kObjMethod<ListboxOAllocMethod>}})),
    Record("Table", "DataDisplayObject", kClassDataDisplayObject, 76, "QXCTDDO ",
           Methods(kiTable, {{21, kObjMethod<TableOMarkUpdateMethod>}, {22, kObjMethod<DDOOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<TableOGetDataMethod>}, {oAllocData, kObjMethod<TableOAllocMethod>}, {29, kObjMethod<TableOSelectMethod>}})),
    Record("Graph/Chart", "DataDisplayObject", kClassDataDisplayObject, 100, "QXCTDDO ",
           Methods(kiGraph, {{21, kObjMethod<GraphOMarkUpdateMethod>}, {22, kObjMethod<DDOOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<GraphOGetDataMethod>}, {oAllocData, kObjMethod<GraphOAllocMethod>}})),
    Record("Picture", "DataDisplayObject", kClassDataDisplayObject, 44, "QXCTDDO ", Methods(kiPicture, {{21, kObjMethod<DDOOMarkUpdateMethod>}, {22, kObjMethod<DDOOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<DDOOGetDataMethod>}})),
    Record("Cluster", "DataDisplayObject", kClassDataDisplayObject, 48, "QXCTDDO ",
           Methods(kiCluster, {{21, kObjMethod<ClusterOMarkUpdateMethod>}, {22, kObjMethod<DDOOInvalMethod>}, {23, kObjMethod<ClusterOGetBoundsMethod>}, {36, kObjMethod<ClusterOGetDataMethod>}, {oAllocData, kObjMethod<ClusterOAllocMethod>}})),
    Record("Array", "DataDisplayObject", kClassDataDisplayObject, 60, "QXCTDDO ",
           Methods(kiArray, {{21, kObjMethod<ArrayOMarkUpdateMethod>}, {22, kObjMethod<DDOOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<ArrayOGetDataMethod>}, {oAllocData, kObjMethod<ArrayOAllocMethod>}, {29, kObjMethod<ArrayOSelectMethod>}})),
    Record("RefNum", "DataDisplayObject", kClassDataDisplayObject, 44, "QXCTDDO ",
           Methods(kiRefNum, {{21, kObjMethod<DDOOMarkUpdateMethod>}, {22, kObjMethod<DDOOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<RefNumOGetDataMethod>}, {oAllocData, kObjMethod<RefNumOAllocMethod>}})),
    Record("UserItem", "DataDisplayObject", kClassDataDisplayObject, 40, "QXCTDDO ", Methods(kiUserItem, {{21, kObjMethod<DDOOMarkUpdateMethod>}, {22, kObjMethod<DDOOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<DDOOGetDataMethod>}})),
    Record("Type Definition", "DataDisplayObject", kClassDataDisplayObject, 52, "QXCTDDO ",
           Methods(kiTypeDef, {{21, kObjMethod<DDOOMarkUpdateMethod>}, {22, kObjMethod<DDOOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<DDOOGetDataMethod>}, {oAllocData, kObjMethod<TypeDefOAllocMethod>}})),
    Record("Ring", "Numeric", kClassNumeric, 60, "QXCTDDO ",
           Methods(kiRing, {{21, kObjMethod<RingOMarkUpdateMethod>}, {22, kObjMethod<NumOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<RingOGetDataMethod>}, {oAllocData, kObjMethod<NumOAllocMethod>}})),
    Record("Color Box", "Numeric", kClassNumeric, 56, "QXCTDDO ",
           Methods(kiColorBox, {{21, kObjMethod<DDOOMarkUpdateMethod>}, {22, kObjMethod<NumOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<NumOGetDataMethod>}, {oAllocData, kObjMethod<NumOAllocMethod>}})),
    Record("Slide", "Numeric", kClassNumeric, 60, "QXCTDDO ",
           Methods(kiSlide, {{21, kObjMethod<SlideOMarkUpdateMethod>}, {22, kObjMethod<SlideOInvalMethod>}, {23, kObjMethod<DDOOGetBoundsMethod>}, {36, kObjMethod<SlideOGetDataMethod>}, {oAllocData, kObjMethod<NumOAllocMethod>}})),
    Record("Color Ramp", "Numeric", kClassNumeric, 68, "QXCTDDO ",
           Methods(kiColorRamp, {{21, kObjMethod<DDOOMarkUpdateMethod>}, {22, kObjMethod<NumOInvalMethod>}, {23, kObjMethod<CRampOGetBoundsMethod>}, {36, kObjMethod<CRampOGetDataMethod>}, {oAllocData, kObjMethod<NumOAllocMethod>}})),
    Record("Front Panel", "Cluster", kClassCluster, 76, "QXCTFPSC",
           Methods(kiFrontPanel, {{oEvent, kObjMethod<FPOEventMethod>}, {21, kObjMethod<FPOMarkUpdateMethod>}, {23, kObjMethod<FPOGetBoundsMethod>}, {oAllocData, kObjMethod<FPOAllocMethod>}})),
    Record("Knob", "Slide", kClassSlide, 64, "QXCTDDO ",
           Methods(kiKnob, {{21, kObjMethod<SlideOMarkUpdateMethod>}, {22, kObjMethod<SlideOInvalMethod>}, {23, kObjMethod<KnobOGetBoundsMethod>}, {36, kObjMethod<SlideOGetDataMethod>}, {oAllocData, kObjMethod<NumOAllocMethod>}})),
    Record("DataController", nullptr, -1, 20, "QXCTDCO ", Methods(kiDataController)),
    Record("FrontPanelDataController", "DataController", kClassDataController, 36, "QXCTDCO ",
           Methods(kiFPDataController, {{oEvent, kObjMethod<FPDCOOEventMethod>}, {21, kObjMethod<FPDCOOMarkUpdateMethod>}, {22, kObjMethod<FPDCOOInvalMethod>}, {23, kObjMethod<FPDCOOGetBoundsMethod>}, {36, kObjMethod<FPDCOOGetDataMethod>}, {oAllocData, kObjMethod<FPDCOAllocMethod>}})),
    Record("LInfo", nullptr, -1, 4, "OBDPOBDP", Methods(kiLInfo)),
    Record("LName", nullptr, -1, 4, "OBDPOBDP", Methods(kiLName)),
    Record("PrVIPartList", nullptr, -1, 48, "OBDPOBDP", Methods(kiPrVIPartList, {{oPrImage, kObjMethod<PrVIPartListPrImage>}, {oPrDraw, kObjMethod<PrVIPartListPrDraw>}, {oInit, kObjMethod<PrVIPartListInit>}})),
    Record("InstrumentTypeRecord", nullptr, -1, 12, "OBDPGNRC", Methods(kiInstrType)),
    Record("TypeDescriptor", nullptr, -1, 2, "OBDPGNRC", Methods(kiTypeDesc)),
};
// clang-format on

}  // extern "C"

namespace {
// Maps an id to its record while gObjClassTable is being built. The result is never null: an id
// that matches nothing yields gBadProcClass, so entries of the table can be followed without a
// null test.
constexpr const ObjClassRecord* RecordForId(int32 id) {
  // Ids from kObjClassCount up are the tail of the table, which lists the records directly in
  // record order: kObjClassCount + 0 is ObjHeapHdrExtension and kObjClassCount + 3 is List. The
  // highest id is 205 and the highest record index 38, so the subtraction stays in range only
  // while kObjClassCount is at least 167.
  if (id >= kObjClassCount) return &gObjClassRecords[id - kObjClassCount];
  // A linear search is enough, because it runs at compile time, once for each of the table's
  // entries. If two classes were given the same id, the lower index would win and the other record
  // could be reached only through the tail.
  for (int32 k = 0; k < kiCount; ++k) {
    // The position in kIdOf is the position in gObjClassRecords, which is why the two must list
    // the classes in the same order.
    if (kIdOf[k] == id) return &gObjClassRecords[k];
  }
  // Reached for ids below kObjClassCount that no built-in class uses.
  return &gBadProcClass;
}
}  // namespace

// An array initialiser can't loop, so these macros spell out the entries one by one. The argument
// arrives as a sum such as 100 + 20 + 3.
#define QX_R1(i) RecordForId(i)
// Ten consecutive ids starting at b. The sums carry no parentheses, which works because plain
// additions are all that is ever passed in.
#define QX_R10(b)                                                                                                 \
  QX_R1(b + 0), QX_R1(b + 1), QX_R1(b + 2), QX_R1(b + 3), QX_R1(b + 4), QX_R1(b + 5), QX_R1(b + 6), QX_R1(b + 7), \
      QX_R1(b + 8), QX_R1(b + 9)
// A hundred ids in ten groups: with b = 100, the group b + 20 followed by + 3 gives id 123.
#define QX_R100(b)                                                                                               \
  QX_R10(b + 0), QX_R10(b + 10), QX_R10(b + 20), QX_R10(b + 30), QX_R10(b + 40), QX_R10(b + 50), QX_R10(b + 60), \
      QX_R10(b + 70), QX_R10(b + 80), QX_R10(b + 90)

extern "C" {

// Indexed by class id. The entries are two blocks of a hundred and six single ones, 206 in all.
// The records are const but the pointers are not, since ObjSetClassRecordSeam replaces them at run
// time; each look-up below therefore sees the current record and not necessarily the built-in one.
constinit const ObjClassRecord* gObjClassTable[kObjClassTableLength] = {
    QX_R100(0), QX_R100(100), QX_R1(200), QX_R1(201), QX_R1(202), QX_R1(203), QX_R1(204), QX_R1(205),
};
// Ties the constant to the number of entries written above. If the length were raised without
// adding entries, the array would be filled up with null pointers, and the look-ups dereference
// entries without testing them. Extend the initialiser together with this number.
static_assert(kObjClassTableLength == 206);

}  // extern "C"

#undef QX_R1
#undef QX_R10
#undef QX_R100

namespace {
int32 gClassIdCount;
Ptr gClassIdWords;  // 8 bytes per class id, read by nothing
}  // namespace

extern "C" {

// Answers the message number it was given and uses none of its other six arguments, so passing a
// message through this hook leaves it unchanged.
int32 ObjMsgHook(void*, ObjHeap, ObjID, uInt32, int32 m, uInt32, uInt32) { return m; }

// Succeeds with kNoErr, refuses a negative count with kErrBadArg before touching any state, and
// reports kErrMemFull when there is no block for a count above 0. The class table needs no set-up
// here, because it is initialised statically.
MgErr ObjMsgInit(int32 count) {
  if (count < 0) return kErrBadArg;
  // Stored ahead of the allocation, so the new count remains even when the call then fails with
  // kErrMemFull.
  gClassIdCount = count;
  // Allocates on the first call that succeeds and keeps that block from then on; a later call
  // changes the count but not the block. After a failed attempt the pointer is still null, so the
  // next call tries again.
  if (gClassIdWords == nullptr) gClassIdWords = AZNewPtrClear(count * 8);
  // A null block counts as failure only when entries were asked for. With count 0 the result is
  // kNoErr whatever the allocator returned.
  return gClassIdWords != nullptr || count == 0 ? kNoErr : kErrMemFull;
}

// Swaps the record of one class id and hands back the previous one, so a caller can put it back
// with a second call. A null result means that nothing was changed.
const ObjClassRecord* ObjSetClassRecordSeam(int32 classId, const ObjClassRecord* record) {
  // The upper limit is the full table length, so the tail entries can be replaced too, although
  // ClassRecordOf doesn't reach them. Null is refused because the look-ups follow table entries
  // unchecked.
  if (classId < 0 || classId >= kObjClassTableLength || record == nullptr) return nullptr;
  const ObjClassRecord* old = gObjClassTable[classId];
  // Stores the pointer itself, not a copy, so the caller's record must stay alive for as long as
  // it is installed. An id below kObjClassCount and its class's entry in the tail are separate:
  // replacing one leaves the other as it was.
  gObjClassTable[classId] = record;
  return old;
}

// Null means that the id is outside 0..kObjClassCount - 1. An id in range without a class gives
// &gBadProcClass, so callers who need a real class have to test for that as well.
const ObjClassRecord* ClassRecordOf(int32 classId) {
  // Stops at kObjClassCount, not at the table length, and so keeps the tail entries out of reach.
  if (classId < 0 || classId >= kObjClassCount) return nullptr;
  return gObjClassTable[classId];
}

// Finds a class id by comparing Pascal strings byte for byte, so case, blanks and punctuation must
// match exactly: "Color Box" is found, "ColorBox" is not. The result 0 stands for "not found" and
// for a null name, and can't be told apart from a match at id 0.
int32 FindClassByName(ConstPStr name) {
  if (name == nullptr) return 0;
  // Goes upward and stops below kObjClassCount. A name carried by two ids gives the lower one, and
  // the tail, which repeats the same records, is not searched.
  for (int32 id = 0; id < kObjClassCount; ++id) {
    const ObjClassRecord* r = gObjClassTable[id];
    // Skips ids without a class, so asking for "BadProc" finds nothing. Nameless records are
    // skipped too, which means an empty name never matches. Comparing the length bytes first
    // settles most candidates cheaply and guarantees that both strings have the characters the
    // next loop reads.
    if (r == &gBadProcClass || r->name[0] == 0 || r->name[0] != name[0]) continue;
    bool same = true;
    // Starts at 1 because byte 0, the length, has been compared already, and includes name[0]
    // because the characters occupy 1..length. The first difference clears same and ends the loop.
    for (int32 i = 1; i <= name[0] && same; ++i) same = r->name[i] == name[i];
    if (same) return id;
  }
  return 0;
}

// Walks from the object's class up the parent ids until it meets classId. For a Knob and
// kClassNumeric it visits Knob, then Slide, then Numeric and answers 1; for kClassCluster it goes
// on to DataDisplayObject, whose parent is -1, and answers 0.
Bool32 IsKindOfClass(ObjHeap heap, ObjID id, int32 classId) {
  // A negative class skips the loop entirely, and the answer is 0.
  int32 c = ObjClassOf(heap, id);
  // The parent chains are at most a few levels deep; the bound guards a class word from a file.
  for (int32 depth = 0; depth <= kObjClassRecordCount && c >= 0; ++depth) {
    // Compared before the range and record tests, so a class counts as its own kind even if it has
    // no record.
    if (c == classId) return 1;
    // Guards the table access below. The limit is the table length and not kObjClassCount, so an
    // id from the tail can be followed to its parents as well.
    if (c >= kObjClassTableLength) return 0;
    const ObjClassRecord* r = gObjClassTable[c];
    // An id without a class has no parent to go on to.
    if (r == &gBadProcClass) return 0;
    // A root class gives -1, which ends the loop through its c >= 0 condition. The parent is
    // looked up by id on the next pass, so a record that was swapped in takes part with its own
    // parentId.
    c = r->parentId;
  }
  // Reached when the chain ran out at a root class without a match, or when the depth limit cut
  // off a chain that leads back to itself.
  return 0;
}

}  // extern "C"
