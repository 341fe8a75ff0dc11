// Set-colours methods. Whoever changes a part's colours sends oSetColors to the part (part id 0)
// and then to its owner with the part's id and ordinal; the owner passes the change on to the
// parts whose colours it keeps alike. Two marks on the panel's top object follow transparency:
// kFPMarksStale2 (the panel holds transparent cosmetics) and kFPMarksStale (re-checked since).
#include "colorchg.h"

#include "color.h"
#include "fpinval.h"
#include "graphcr2.h"
#include "image.h"
#include "listbox.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "textmgr.h"

namespace {

// Colour words are compared with this value whole, so a word that merely has this bit among others
// does not count as transparent.
constexpr uInt32 kTransparentColor = 0x1000000;
// Has this meaning on the slide object only: in a needle's flags the same bit belongs to the
// two-bit field DisplayModeFromFlags reads.
constexpr uInt32 kSlideFillsBetween = 0x800000;  // a slide's flag: fills between two sliders

// The order matters: the handle and its pointer are tested before ObjIDInUse gets the heap, and id
// 0 means "no object". Callers pass the size of the type they are about to cast to.
bool Usable(ObjHeap heap, ObjID id, size_t size) {
  return heap != nullptr && *heap != nullptr && id != 0 && ObjIDInUse(heap, id, int32(size));
}
// Reads the heap header without a null test, so the heap must already have passed Usable.
bool FrontPanelHeap(ObjHeap heap) { return ObjHeapHdr(heap)->kind == kObjHeapFrontPanel && HeapRoot(heap) != nullptr; }
// The panel's top object, 0 when the heap has none.
ObjID Top(ObjHeap heap) {
  if (!FrontPanelHeap(heap)) return 0;
  const ObjID top = HeapRoot(heap)->top;
  return Usable(heap, top, sizeof(PanelObjHeader)) ? top : 0;
}
// Only ever sets bits, and does nothing when the panel has no usable top object.
void MarkTop(ObjHeap heap, uInt32 bit) {
  if (const ObjID top = Top(heap)) ObjHdr(heap, top)->flags |= bit;
}
bool TopMarked(ObjHeap heap) {
  const ObjID top = Top(heap);
  return top != 0 && (ObjHdr(heap, top)->flags & kFPMarksStale2) != 0;
}

// Steps 1 to 3 of a cosmetic on one colour pair: 0x100 when a word changed.
uInt32 SetPair(ObjHeap heap, uInt32* fg, uInt32* bg, uInt32 fore, uInt32 back, uInt32 flags) {
  // Looks at the old colours, before they are overwritten. A foreground going from 0x1000000 to
  // 0xFF therefore still marks the panel, although the new pair may be opaque.
  if ((flags & kSetMarkBefore) && FrontPanelHeap(heap) && (*fg == kTransparentColor || *bg == kTransparentColor))
    MarkTop(heap, kFPMarksStale2);
  // A colour equal to the stored one leaves this 0, which spares the callers a redraw.
  uInt32 r = 0;
  if ((flags & kSetFore) && *fg != fore) {
    *fg = fore;
    r = kSetColorsChanged;
  }
  if ((flags & kSetBack) && *bg != back) {
    *bg = back;
    r = kSetColorsChanged;
  }
  return r;
}

// The passing-on rules read "to part P": SetPartColors with the received ordinal and flags
// unless a rule names others.
struct Pass {
  // Holds ids and no pointers into the heap, so one Pass stays valid over several sends.
  ObjHeap heap;
  ObjID obj;
  uInt32 fore, back;
  uInt32 To(int32 part, int32 ordinal, uInt32 flags) const {
    return SetPartColors(heap, obj, part, ordinal, fore, back, flags);
  }
  // For rules that send other colours than those received, such as the background in both roles.
  uInt32 To(int32 part, int32 ordinal, uInt32 f, uInt32 b, uInt32 flags) const {
    return SetPartColors(heap, obj, part, ordinal, f, b, flags);
  }
  // To part 9 of the object's part `holder` (a scale of a control), ordinal 0.
  uInt32 ToFrameOf(int32 holder, uInt32 flags) const {
    // Two steps down: the holder is a part of this object, and part 9 is looked up among the
    // holder's own parts. A missing holder counts as no change.
    const ObjID h = OFindPart(heap, obj, holder, 0);
    return h != 0 ? SetPartColors(heap, h, 9, 0, fore, back, flags) : 0;
  }
};

// The scale's and the colour ramp's links of parts 41, 69, 8012 and 8013 (foregrounds only).
uInt32 ScaleLinks(ObjHeap heap, ObjID obj, int32 partId, uInt32 fore, uInt32 back, uInt32 flags) {
  if (!(flags & kSetFore)) return 0;
  const Pass p{heap, obj, fore, back};
  uInt32 r = 0;
  // Whichever linked part changed, the others get its foreground and the part itself is left out.
  // A change of 41 goes to part 9 of 8013 and of 8012, then to 69; a change of 8012 goes to part 9
  // of 8013, then to 41 and 69.
  if (partId == 41 || partId == 69) {
    r |= p.ToFrameOf(8013, kSetFore);
    r |= p.ToFrameOf(8012, kSetFore);
    r |= p.To(partId == 41 ? 69 : 41, 0, kSetFore);
  } else if (partId == 8012 || partId == 8013) {
    r |= p.ToFrameOf(partId == 8012 ? 8013 : 8012, kSetFore);
    r |= p.To(41, 0, kSetFore);
    r |= p.To(69, 0, kSetFore);
  }
  return r;
}

}  // namespace

extern "C" {

// Hidden wins over the mode bits. Otherwise bits 22 and 23 give 1 to 4: flags 0 give 1, 0x400000
// gives 2, 0xC00000 gives 4.
int32 DisplayModeFromFlags(uInt32 flags) {
  if (flags & kObjHidden) return 5;
  return int32((flags & 0xC00000u) >> 22) + 1;
}

// Sends to the first part in list order with this id; a negative ordinal accepts whichever comes
// first. The message carries part id 0, addressing the part itself, so links that run both ways (2
// to 3 and 3 to 2) do not bounce between the parts.
uInt32 SetPartColors(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back, uInt32 flags) {
  // Empty flags end it here, so the rules can mask the flags down and send without testing what is
  // left.
  if (flags == 0 || !Usable(heap, obj, sizeof(DataDisplayObject))) return 0;
  const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
  if (parts == 0) return 0;
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!Usable(heap, part, sizeof(PanelObjHeader))) continue;
    const PanelObjHeader* h = ObjHdr(heap, part);
    if (h->partId == partId && (ordinal < 0 || h->ordinal == ordinal))
      return uInt32(OSetColors(heap, part, 0, 0, fore, back, flags));
  }
  return 0;
}

// Ignores the part id and ordinal: a cosmetic has one colour pair. The pair is worked on in local
// copies and the object's pointer is taken again after SetPair, which may write to the top object.
uInt32 CosmOSetColorsMethod(ObjHeap heap, ObjID obj, int32, int32, uInt32 fore, uInt32 back, uInt32 flags) {
  if (!Usable(heap, obj, sizeof(CosmeticObject))) return 0;
  CosmeticObject* c = PanelObj<CosmeticObject>(heap, obj);
  uInt32 fg = c->foreground, bg = c->background;
  const uInt32 r = SetPair(heap, &fg, &bg, fore, back, flags);
  c = PanelObj<CosmeticObject>(heap, obj);
  c->foreground = fg;
  c->background = bg;
  // Judges the new colours, after they are stored. The re-check depends on the top's mark and not
  // on this pair, so a change to opaque colours is re-checked too while the panel is marked.
  if ((flags & kSetMarkAfter) && FrontPanelHeap(heap)) {
    c = PanelObj<CosmeticObject>(heap, obj);
    if (c->foreground == kTransparentColor || c->background == kTransparentColor) MarkTop(heap, kFPMarksStale2);
    if (TopMarked(heap)) {
      (void)CosmCheckPartsFlag(heap, ObjHdr(heap, obj)->owner, obj);
      MarkTop(heap, kFPMarksStale);
    }
  }
  if (r == kSetColorsChanged) (void)OInval(heap, obj, 0);
  return r;
}

// Changes one entry's pair and leaves redrawing to the caller, since the entry may not be the one
// on show.
uInt32 BigMultiCosmSetEntryColors(ObjHeap heap, ObjID obj, uInt32 fore, uInt32 back, uInt32 flags, int32 entry) {
  if (!Usable(heap, obj, sizeof(BigMultiCosmeticObject))) return 0;
  BigMultiCosmeticObject* m = PanelObj<BigMultiCosmeticObject>(heap, obj);
  const int32 count = m->count;
  // The count comes from the object itself, so the object's real size must cover that many items
  // before one is indexed.
  if (entry < 0 || entry >= count ||
      ObjGetSize(heap, obj) < int32(offsetof(BigMultiCosmeticObject, items) + sizeof(BigMultiItem) * size_t(count)))
    return 0;
  uInt32 fg = m->items[entry].foreground, bg = m->items[entry].background;
  const uInt32 r = SetPair(heap, &fg, &bg, fore, back, flags);
  m = PanelObj<BigMultiCosmeticObject>(heap, obj);
  m->items[entry].foreground = fg;
  m->items[entry].background = bg;
  // The current entry's colours are kept twice, in the item and in the cosmetic's own fields; both
  // must change together.
  if (entry == m->current) {
    m->cosm.foreground = m->items[entry].foreground;
    m->cosm.background = m->items[entry].background;
  }
  if ((flags & kSetMarkAfter) && FrontPanelHeap(heap)) {
    const BigMultiItem& now = PanelObj<BigMultiCosmeticObject>(heap, obj)->items[entry];
    if (now.foreground == kTransparentColor || now.background == kTransparentColor) MarkTop(heap, kFPMarksStale2);
    if (TopMarked(heap)) {
      (void)CosmCheckSamePicts(heap, obj);
      MarkTop(heap, kFPMarksStale);
    }
  }
  return r;
}

// Recolours the current entry only. A current number outside the items gives 0 and no redraw.
uInt32 BigMultiCosmOSetColorsMethod(ObjHeap heap, ObjID obj, int32, int32, uInt32 fore, uInt32 back, uInt32 flags) {
  if (!Usable(heap, obj, sizeof(BigMultiCosmeticObject))) return 0;
  const uInt32 r =
      BigMultiCosmSetEntryColors(heap, obj, fore, back, flags, PanelObj<BigMultiCosmeticObject>(heap, obj)->current);
  if (r == kSetColorsChanged) (void)OInval(heap, obj, 0);
  return r;
}

uInt32 LabelOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                             uInt32 flags) {
  // A label that is itself part 80 keeps its colours, in the text as well as in the cosmetic.
  if (!Usable(heap, obj, sizeof(LabelObject)) || ObjHdr(heap, obj)->partId == 80) return 0;
  const LabelObject* l = PanelObj<LabelObject>(heap, obj);
  // Must come before the cosmetic's method: that stores the new background, after which this
  // comparison would find no difference and the text would keep its old one.
  if ((flags & kSetBack) && l->cosm.background != back && l->text != nullptr) {
    const uInt32 b = back;
    TSetStyle(l->text, nullptr, &b, 0);
  }
  return CosmOSetColorsMethod(heap, obj, partId, ordinal, fore, back, flags);
}

// The ordinal is dropped because the linked parts are addressed with ordinal 0. The background
// travels along unused, as each link sends kSetFore alone.
uInt32 ScaleOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32, uInt32 fore, uInt32 back, uInt32 flags) {
  return ScaleLinks(heap, obj, partId, fore, back, flags);
}
uInt32 ColorRampOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32, uInt32 fore, uInt32 back, uInt32 flags) {
  return ScaleLinks(heap, obj, partId, fore, back, flags);
}

uInt32 NumOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                           uInt32 flags) {
  const Pass p{heap, obj, fore, back};
  switch (partId) {
    case 2: return p.To(3, ordinal, flags);
    case 3: return p.To(2, ordinal, flags);
    case 9: return p.To(15, 0, kSetBack);
    // Part 9 gets the background in both roles: with back 0x808080 its foreground and background
    // both become 0x808080.
    case 15: return (flags & kSetBack) ? p.To(9, 0, back, back, kSetFore | kSetBack) : 0;
    default: return 0;
  }
}

// Finds the sliders (parts 31) that take part in the fill, through the needle (part 23) of the
// same ordinal: *a is the first whose needle has mode 2, *b the first with mode 1. Each stays -1
// when there is none, and a hidden needle (mode 5) counts for neither.
void SlideFillSliderOrdinals(ObjHeap heap, ObjID slide, int32* a, int32* b) {
  *a = *b = -1;
  if (!Usable(heap, slide, sizeof(DataDisplayObject)) || !(ObjHdr(heap, slide)->flags & kSlideFillsBetween)) return;
  const ObjID parts = PanelObj<DataDisplayObject>(heap, slide)->parts;
  // Stops as soon as both are found; until then later matches never replace an earlier one.
  for (int32 i = 0, n = parts != 0 ? OListCount(heap, parts) : 0; i < n && (*a == -1 || *b == -1); ++i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!Usable(heap, part, sizeof(PanelObjHeader)) || ObjHdr(heap, part)->partId != 31) continue;
    const int32 k = ObjHdr(heap, part)->ordinal;
    const ObjID needle = OFindPart(heap, slide, 23, k);
    if (needle == 0) continue;
    const int32 mode = DisplayModeFromFlags(ObjHdr(heap, needle)->flags);
    if (mode == 2 && *a == -1) *a = k;
    if (mode == 1 && *b == -1) *b = k;
  }
}

uInt32 SlideOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                             uInt32 flags) {
  if (!Usable(heap, obj, sizeof(DataDisplayObject))) return 0;
  const bool between = (ObjHdr(heap, obj)->flags & kSlideFillsBetween) != 0;
  int32 a = -1, b = -1;
  // From here on slider a belongs to end part 6 and slider b to end part 7.
  if (between) SlideFillSliderOrdinals(heap, obj, &a, &b);
  const Pass p{heap, obj, fore, back};
  uInt32 r = 0;
  switch (partId) {
    case 6:
    case 7: {
      // The slider on this end takes the background; the other parts take what is left.
      const int32 mine = partId == 6 ? a : b, theirs = partId == 6 ? b : a;
      // Example with a = 0, b = 1 and both colours set on part 6: slider 0 gets the background,
      // then parts 8 and 7 get the foreground only. With a = -1, part 8 gets both colours, but
      // part 7 still only the foreground, because slider b governs its background. Without the
      // fill, part 7 gets everything and part 8 nothing.
      uInt32 f = flags;
      if (between) {
        if (mine != -1) {
          if (f & kSetBack) r |= p.To(31, mine, back, back, kSetFore | kSetBack);
          // Leaves the foreground bit alone, so the mark flags are dropped along with the
          // background.
          f &= kSetFore;
        }
        r |= p.To(8, ordinal, f);
        if (theirs != -1) f &= kSetFore;
      }
      return r | p.To(partId == 6 ? 7 : 6, ordinal, f);
    }
    case 8:
      if (!between) return 0;
      // An end that has a slider keeps its background; only an end without one follows part 8
      // fully.
      r |= p.To(6, ordinal, a != -1 ? flags & kSetFore : flags);
      return r | p.To(7, ordinal, b != -1 ? flags & kSetFore : flags);
    case 9: return p.To(44, ordinal, flags);
    case 44: return p.To(9, ordinal, flags);
    case 23: {
      const ObjID needle = OFindPart(heap, obj, 23, ordinal);
      if (needle == 0 || !IsKindOfClass(heap, needle, kClassBigMultiCosmetic) ||
          !Usable(heap, needle, sizeof(BigMultiCosmeticObject)))
        return 0;
      // Writes the needle's items directly, so that they are alike whichever is current. No
      // message is sent and nothing is redrawn or marked here.
      BigMultiCosmeticObject* m = PanelObj<BigMultiCosmeticObject>(heap, needle);
      const int32 count = m->count;
      if (ObjGetSize(heap, needle) <
          int32(offsetof(BigMultiCosmeticObject, items) + sizeof(BigMultiItem) * size_t(count)))
        return 0;
      for (int32 k = 0; k < count; ++k) {
        if (flags & kSetFore) m->items[k].foreground = fore;
        if (flags & kSetBack) m->items[k].background = back;
      }
      // Tells that colours were set, without comparing them with the old ones.
      return (flags & (kSetFore | kSetBack)) ? kSetColorsChanged : 0;
    }
    case 31:
      if (!between) return 0;
      // The reverse of the rule for the ends: a slider hands its background back to its own end. A
      // foreground change leaves empty flags, which SetPartColors answers with 0.
      if (ordinal == b) return p.To(7, 0, flags & kSetBack);
      if (ordinal == a) return p.To(6, 0, flags & kSetBack);
      return 0;
    default: return 0;
  }
}

uInt32 ArrayOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32, uInt32 fore, uInt32 back, uInt32 flags) {
  const Pass p{heap, obj, fore, back};
  if (partId == 30) return p.To(9, 0, flags);
  if (partId == 9) return p.To(30, 0, flags);
  return 0;
}

uInt32 BoolOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                            uInt32 flags) {
  if (partId != 21) return 0;
  const ObjID button = OFindPart(heap, obj, 21, ordinal);
  if (button == 0 || !IsKindOfClass(heap, button, kClassBigMultiCosmetic) ||
      !Usable(heap, button, sizeof(BigMultiCosmeticObject)))
    return 0;
  // The dark companions of the state's colours go to the entry two on.
  RGBColor light, darkFore, darkBack;
  DCalc3DColors(fore, &light, &darkFore);
  DCalc3DColors(back, &light, &darkBack);
  // Current 0 leads to entry 2 and current 1 to entry 3. An entry past the button's count is
  // refused by BigMultiCosmSetEntryColors, so a button with two entries is left as it is.
  const int32 entry = PanelObj<BigMultiCosmeticObject>(heap, button)->current + 2;
  return BigMultiCosmSetEntryColors(heap, button, darkFore, darkBack, flags, entry);
}

uInt32 GraphOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32, uInt32 fore, uInt32 back, uInt32 flags) {
  if (!Usable(heap, obj, sizeof(GraphObject))) return 0;
  const Pass p{heap, obj, fore, back};
  const int32 kind = PanelObj<GraphObject>(heap, obj)->kind;
  // For these kinds the background goes to part 18 and the method ends; other kinds fall through
  // to the foreground links.
  if (partId == 9 && kind >= 101 && kind <= 199 && (flags & kSetBack)) return p.To(18, 0, kSetBack);
  // The plot area's background also goes to the style buttons of the cursor list.
  if (partId == kContentRectID && (flags & kSetBack)) SendCursorPlotMsg(heap, obj, back);
  if (!(flags & kSetFore)) return 0;
  uInt32 r = 0;
  // The links of ScaleLinks without part 41.
  if (partId == 69) {
    r |= p.ToFrameOf(8013, kSetFore);
    r |= p.ToFrameOf(8012, kSetFore);
  } else if (partId == 8012 || partId == 8013) {
    r |= p.ToFrameOf(partId == 8012 ? 8013 : 8012, kSetFore);
    r |= p.To(69, 0, kSetFore);
  }
  return r;
}

// The colours are not used: a change of part 28 only releases the image the picture holds.
uInt32 PictOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32, uInt32, uInt32, uInt32) {
  if (partId != 28 || !Usable(heap, obj, sizeof(PictureObject))) return 0;
  PictureObject* pict = PanelObj<PictureObject>(heap, obj);
  if (pict->word40 != 0) (void)IDispose(ImageNumber(pict->word40));
  // Cleared after the release, through a fresh pointer, so the next change does not dispose the
  // same image again.
  PanelObj<PictureObject>(heap, obj)->word40 = 0;
  return 0;
}

uInt32 ListboxOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32, uInt32 fore, uInt32 back, uInt32 flags) {
  if (partId != 26 || !Usable(heap, obj, sizeof(Listbox))) return 0;
  // The label is held by id in the list box's own field, so it is addressed directly and not
  // searched for among the parts.
  const ObjID owned = PanelObj<Listbox>(heap, obj)->itemLabel;
  if (!Usable(heap, owned, sizeof(PanelObjHeader))) return 0;
  return uInt32(OSetColors(heap, owned, 26, 0, fore, back, flags));
}

// Links no parts: the 0 reports that nothing further changed.
uInt32 DDOOSetColorsMethod(ObjHeap, ObjID, int32, int32, uInt32, uInt32, uInt32) { return 0; }

}  // extern "C"
