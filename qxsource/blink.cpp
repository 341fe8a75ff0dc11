// Blinking: the blink table and the drawing code's questions.
#include "blink.h"

#include "dbgtools.h"
#include "instr.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "qxinit.h"

namespace {

BlinkSlot gBlinkSlots[kBlinkSlots] = {{0, 0, kBlinkPhaseNormal}};

constexpr int16 kBoolParts[] = {kPartBoolean1, kPartBoolean2, 25, 0};
constexpr int16 kNumParts[] = {kPartTextDisplay, kPartColor, 0};
constexpr int16 kTextParts[] = {kPartText, 0};
constexpr int16 kRingParts[] = {kPartTextDisplay, kPartItemPictures, kPartItemTexts, 0};
constexpr int16 kSlideParts[] = {kPartValueDisplay, kPartNeedle, kPartSlideFill, 0};
constexpr int16 kCellParts[] = {kPartValueDisplay, 0};

// The VI of a front-panel heap, null for any other heap.
VIRecordHandle PanelVI(ObjHeap heap) {
  if (heap == nullptr || ObjHeapHdr(heap)->kind != kObjHeapFrontPanel) return nullptr;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
}

// The panel's blink list of the slot. The root record keeps no blink lists yet (the record that
// stores them comes with blinking itself), so every panel's lists are empty.
ObjID BlinkList(ObjHeap heap, int32 slot) {
  (void)heap;
  (void)slot;
  return 0;
}

}  // namespace

extern "C" {

void BlinkInit() {
  for (BlinkSlot& s : gBlinkSlots) s = BlinkSlot{0, 0, kBlinkPhaseNormal};
}

BlinkSlot* BlinkSlotRecord(int32 slot) { return slot >= 1 && slot <= kBlinkSlots ? &gBlinkSlots[slot - 1] : nullptr; }

int32 BlinkGetSlot(ObjHeap heap, ObjID obj) {
  VIRecordHandle vi = PanelVI(heap);
  if (vi == nullptr || (*vi)->kind != kVIKindVI) return 0;
  for (int32 slot = 1; slot <= kBlinkSlots; ++slot) {
    const ObjID list = BlinkList(heap, slot);
    if (list != 0 && OListFind(heap, list, obj) >= 0) return slot;
  }
  return 0;
}

int32 IsObjBlinking(ObjHeap heap, ObjID obj) { return BlinkGetSlot(heap, obj) != 0 ? 1 : 0; }

int32 BlinkState(ObjHeap heap, ObjID obj, int32 mode) {
  if (mode == kDrawBlinkOn || mode == kDrawBlinkOff) return mode;
  if (mode != kDrawNormal) {
    (void)MG_FAILURE("BlinkState: not a draw mode");
    return mode;
  }
  const int32 slot = BlinkGetSlot(heap, obj);
  if (slot == 0) return kDrawNormal;
  VIRecordHandle vi = PanelVI(heap);
  // The low nibble's bits 1 and 3: the VI runs.
  if (((*vi)->state & 0xA) == 0) return kDrawNormal;
  return gBlinkSlots[slot - 1].phase == kBlinkPhaseBlink ? kDrawBlinkOn : kDrawBlinkOff;
}

const int16* BlinkPartList(int32 classId) {
  switch (classId) {
    case kClassBoolean: return kBoolParts;
    case kClassNumeric:
    case kClassColorBox:
    case kClassColorRamp: return kNumParts;
    case kClassString:
    case kClassPath: return kTextParts;
    case kClassRing: return kRingParts;
    case kClassSlide:
    case kClassKnob: return kSlideParts;
    case kClassTable:
    case kClassGraphChart: return kCellParts;
    case kClassListbox: return nullptr;
    default:
      (void)MG_FAILURE("BlinkPartList: a class without blinkable parts");
      return nullptr;
  }
}

int32 BlinkIsBlinkPart(ObjHeap heap, ObjID obj, int32 partId) {
  const int16* list = BlinkPartList(ObjClassOf(heap, obj));
  for (; list != nullptr && *list != 0; ++list)
    if (*list == partId) return 1;
  return 0;
}

int32 BlinkIsActiveSlider(ObjHeap heap, ObjID slide, ObjID part) {
  if (!ObjIDInUse(heap, slide, int32(sizeof(SlideObject))) || !ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader))))
    return 0;
  return uInt32(int32(ObjHdr(heap, part)->ordinal)) == PanelObj<SlideObject>(heap, slide)->needleIndex ? 1 : 0;
}

RGBColor BlinkForeColor() { return gQXPrefs[kPrefBlinkFG]; }
RGBColor BlinkBackColor() { return gQXPrefs[kPrefBlinkBG]; }

}  // extern "C"
