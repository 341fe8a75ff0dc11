// Object initialisation (message 5): every class's oInit fills a new object from its style
// template and builds its parts; NewPanelObject makes a control or a decoration at a point.
//
// oInit (heap, object, argument, style) answers the object's ObjID (a multi-picture cosmetic
// may move when it resizes itself) or 0; on failure the object, its parts, its parts list and
// its text records are disposed, so a failed initialisation leaves the heap as it was. The
// argument is the position (a Point as one word) for controls, parts and cosmetics, the control
// for a front-panel data controller and a TypeID (0: the class's own) for a data controller.
#pragma once

#include "objheap.h"
#include "support2.h"

// The style of the Boolean that may become its panel's default button.
constexpr int32 kDefaultButtonStyle = 3130;
// Built-in picture codes of the default colours.
constexpr int32 kFirstDefaultColorPict = 272, kLastDefaultColorPict = 275;

extern "C" {
// The heap a control is being replaced or converted from while it is added to a panel, else 0.
extern ObjHeap gCopySourceHeap;

ObjID FPOInitMethod(ObjHeap heap, ObjID id, uInt32 arg, int32 style);
ObjID FPDCOOInitMethod(ObjHeap heap, ObjID id, uInt32 control, int32 style);
ObjID DCOOInitMethod(ObjHeap heap, ObjID id, uInt32 typeId, int32 style);
ObjID DDOOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style);
ObjID NumOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style);
ObjID RingOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style);
ObjID ListboxOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style);
ObjID BoolOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style);
ObjID UserItemOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style);
ObjID StringOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style);
ObjID CosmOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style);
ObjID MultiCosmOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style);
ObjID BigMultiCosmOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style);
ObjID LabelOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style);
ObjID MultiLabelOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style);
ObjID BigMultiLabelOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style);
// The classes not made from templates: an internal failure; the first answers 0 (the object
// disposed), the second the object unchanged.
ObjID NoTemplateOInitMethod(ObjHeap heap, ObjID id, uInt32 arg, int32 style);
ObjID KeepNoTemplateOInitMethod(ObjHeap heap, ObjID id, uInt32 arg, int32 style);

// oAddObject of the Front Panel (panel, object, position in the data-controller list): a control
// gets its own FrontPanelDataController, inserted at the position of the data-controller list
// (kOListAppend appends), and the item (controller or decoration) goes to the front of the item
// list. kAddDone, kAddNoMemory (both lists as before; the caller disposes of the object), or
// kAddRefused for an object that is neither a control nor a decoration (internal failure).
constexpr int32 kAddRefused = 0, kAddDone = 1, kAddNoMemory = 2;
int32 FPOAddObjectMethod(ObjHeap heap, ObjID panel, ObjID obj, int32 position);
// oAddObject of the other containers, controls and controllers: an internal failure, answers 1.
int32 NoAddObjectMethod(ObjHeap heap, ObjID id, ObjID obj, int32 position);

// A control (family 'DDO ', its main part centred on the point) or a decoration ('COSM') of the
// named class, initialised with the style; 0 when it could not be made. Another family is an
// internal failure. The VI is reported modified.
ObjID NewPanelObject(ObjHeap heap, Point where, ResType family, ConstPStr className, uInt32 unused, int32 style);
// True for the label classes 10, 13, 14, 15 and 16.
Bool32 IsLabelPartClass(int32 classId);
// True when every colour of the object's part 21 is a default colour (built-in pictures 272 to
// 275); a part 21 that is not a multi-picture cosmetic is an internal failure.
Bool32 HasOnlyDefaultColors(ObjHeap heap, ObjID id);
// Whether part 9, 10 or 11 is painted with the built-in picture 300, 301 or 302.
Bool32 IsDefaultColor300(ObjHeap heap, ObjID id);
Bool32 IsDefaultColor301(ObjHeap heap, ObjID id);
Bool32 IsDefaultColor302(ObjHeap heap, ObjID id);
// Disposes what initialisation gave an object (parts and their list, text records, string
// lists, lists, a listbox's label) and then the object.
void DisposeInitialisedObj(ObjHeap heap, ObjID id);
}
