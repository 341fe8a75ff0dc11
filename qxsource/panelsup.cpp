// Object utilities of the panel layer: the panel's data space, label texts.
#include "panelsup.h"

#include <cstring>

#include "dbgtools.h"
#include "fpinval.h"
#include "listmenu.h"
#include "menusupp.h"
#include "palmenu.h"
#include "picc.h"
#include "save.h"
#include "support2.h"
#include "window.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "memory.h"
#include "panelobj.h"
#include "textmgr.h"

namespace {
// Byte 0 holds the length, so a text of 255 characters fills the 256 bytes exactly.
uInt8 gLabelBuffer[256];

// The codes after the space are backspace, form feed, line feed, carriage return and tab. A
// vertical tab (11) does not count as blank, so it ends the trimming.
bool IsBlank(uInt8 c) { return c == ' ' || c == 8 || c == 12 || c == 10 || c == 13 || c == 9; }

// The kind is the four bytes that follow the first four of the class record's tag. An object whose
// class has no record gives 0.
ResType KindOf(ObjHeap heap, ObjID id) {
  const ObjClassRecord* r = ClassRecordOf(ObjClassOf(heap, id));
  ResType k = 0;
  if (r != nullptr) std::memcpy(&k, r->tag + 4, 4);
  return k;
}
}  // namespace

extern "C" {

Handle GetFPDataSpace(ObjHeap heap) {
  if (heap == nullptr || *heap == nullptr || ObjHeapHdr(heap)->kind != kObjHeapFrontPanel) {
    (void)MG_FAILURE("GetFPDataSpace: not a front-panel heap");
    return nullptr;
  }
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  // The top object's id is checked against the size of a FrontPanelObject because the data-space
  // field is read through that type on the next line.
  if (root == nullptr || !ObjIDInUse(heap, root->top, int32(sizeof(FrontPanelObject)))) return nullptr;
  return PanelObj<FrontPanelObject>(heap, root->top)->dataSpace;
}

const uInt8* GetObjLabelText(ObjHeap heap, ObjID id) {
  // Emptying the buffer first lets every early return below hand back a valid empty string instead
  // of the text of the previous call.
  gLabelBuffer[0] = 0;
  if (id == 0 || !ObjIDInUse(heap, id, int32(sizeof(PanelObjHeader)))) return gLabelBuffer;
  if (KindOf(heap, id) == kKindController) {
    // The control's id is read out of a stored object, so it gets its own checks. Only one step is
    // followed: a controller that named another controller would fail the control test below.
    id = PanelObj<FPDataControllerObject>(heap, id)->control;
    if (id == 0 || !ObjIDInUse(heap, id, int32(sizeof(PanelObjHeader)))) return gLabelBuffer;
  }
  if (KindOf(heap, id) != kKindDDO) {
    (void)MG_FAILURE("label text of an object that is not a control");
    return gLabelBuffer;
  }
  ObjID label = OFindPart(heap, id, kPartLabel, 0);
  // Only a Label holds a text record where the text is read.
  if (label == 0 || !ObjIDInUse(heap, label, int32(sizeof(LabelObject))) || !IsKindOfClass(heap, label, kClassLabel))
    return gLabelBuffer;
  Handle rec = PanelObj<LabelObject>(heap, label)->text;
  if (rec == nullptr || *rec == nullptr) return gLabelBuffer;
  Handle text = reinterpret_cast<TextRecordData*>(*rec)->text;
  if (text == nullptr || *text == nullptr) return gLabelBuffer;
  // The text block is a 4-byte count followed by the characters. The count is unsigned, so a
  // damaged negative value reads as a huge one and is cut to what the block holds: a 10-byte block
  // claiming 50 characters gives 6.
  uInt32 count;
  std::memcpy(&count, *text, 4);
  int32 room = AZGetHandleSize(text) - 4;
  if (room < 0) room = 0;
  if (count > uInt32(room)) count = uInt32(room);
  // The cut to 255 comes before the trimming, so a text that starts with 255 blanks gives an empty
  // answer whatever follows them.
  if (count > 255) count = 255;
  const uInt8* chars = reinterpret_cast<const uInt8*>(*text) + 4;
  // The range runs from first up to, but not including, last. For two blanks, "Gain" and one
  // blank, count is 7, first ends at 2 and last at 6, so the length is 4. An all-blank text meets
  // at first == last and gives 0.
  uInt32 first = 0, last = count;
  while (first < last && IsBlank(chars[first])) ++first;
  while (last > first && IsBlank(chars[last - 1])) --last;
  gLabelBuffer[0] = uInt8(last - first);
  std::memcpy(gLabelBuffer + 1, chars + first, last - first);
  return gLabelBuffer;
}

}  // extern "C"

// ---- Ring items and item menus ----

namespace {

constexpr int32 kPictMenuAutoLimit = 5;  // above this many items a square grid is chosen

// The two item parts of a control, each 0 when absent or not of the class its id implies.
struct ItemParts {
  ObjID texts = 0;
  ObjID pictures = 0;
  bool big = false;  // the pictures are BigMultiCosmetic records
};

// Looks both parts up in the control's parts list at each call. The id found for the pictures may
// be replaced when that part is resized, so a caller that has inserted or deleted must call this
// again instead of keeping the old result.
ItemParts FindItemParts(ObjHeap heap, ObjID control) {
  ItemParts p;
  const ObjID t = OFindPart(heap, control, kPartItemTexts, 0);
  if (t != 0 && ObjIDInUse(heap, t, int32(sizeof(MultiLabelObject))) && IsKindOfClass(heap, t, kClassMultiLabel))
    p.texts = t;
  const ObjID c = OFindPart(heap, control, kPartItemPictures, 0);
  // The size asked for reaches only to the start of the item array, so a part whose last item has
  // been deleted is still recognised and can take new items.
  if (c != 0 && IsKindOfClass(heap, c, kClassBigMultiCosmetic) &&
      ObjIDInUse(heap, c, int32(offsetof(BigMultiCosmeticObject, items)))) {
    p.pictures = c;
    p.big = true;
  } else if (c != 0 && IsKindOfClass(heap, c, kClassMultiCosmetic) &&
             ObjIDInUse(heap, c, int32(offsetof(MultiCosmeticObject, pictures)))) {
    p.pictures = c;
  }
  return p;
}

int32 PictStride(bool big) { return big ? int32(sizeof(BigMultiItem)) : 4; }
int32 PictBase(bool big) {
  return big ? int32(offsetof(BigMultiCosmeticObject, items)) : int32(offsetof(MultiCosmeticObject, pictures));
}

// The picture count, held to the records the block holds (a stored count may claim more).
int32 PictCount(ObjHeap heap, ObjID part, bool big) {
  // The count is read through MultiCosmeticObject for both classes, which relies on the two
  // layouts keeping it at the same place. With 14 bytes behind the base and 4-byte codes, room is
  // 3, so a stored count of 5 answers 3.
  const int32 n = PanelObj<MultiCosmeticObject>(heap, part)->count;
  const int32 room = (ObjGetSize(heap, part) - PictBase(big)) / PictStride(big);
  if (n <= 0 || room <= 0) return 0;
  return n < room ? n : room;
}

// The index is not checked here, and the address is good only until the part is resized.
// DeletePicture may ask for the record just past the last one, but then moves zero bytes from it.
uInt8* PictRecord(ObjHeap heap, ObjID part, bool big, int32 i) {
  return reinterpret_cast<uInt8*>(ObjAddr(heap, part)) + PictBase(big) + i * PictStride(big);
}

// The item texts' string list when it is well formed, else 0.
Handle TextList(ObjHeap heap, ObjID texts) {
  // Accepting id 0 lets callers pass the texts field of a control that has only pictures.
  if (texts == 0) return nullptr;
  Handle list = PanelObj<MultiLabelObject>(heap, texts)->itemTexts;
  if (list == nullptr || *list == nullptr || StrListValidate(*list, AZGetHandleSize(list)) != kNoErr) return nullptr;
  return list;
}
// The first four bytes are read without a size check, so the list must come from TextList, which
// has validated it.
int32 TextCount(Handle list) {
  int32 n = 0;
  if (list != nullptr) std::memcpy(&n, *list, 4);
  return n;
}

// Resizes the picture part, storing its new id in the owner's parts list.
MgErr ResizePictPart(ObjHeap heap, ObjID control, ObjID* part, int32 size) {
  // ObjSetSize takes the id by address and may change it, so the old one is kept to find the entry
  // to replace. On failure the parts list is left untouched.
  const ObjID old = *part;
  if (MgErr e = ObjSetSize(heap, part, size); e != kNoErr) return e;
  if (*part != old) {
    const ObjID parts = PanelObj<DataDisplayObject>(heap, control)->parts;
    if (parts != 0) (void)OListReplace(heap, parts, old, *part);
  }
  return kNoErr;
}

// Takes the record out in a fixed order: note its picture, release it, close the gap, then shrink
// the block. Deleting index 1 of 4 moves two records down and leaves room for three.
void DeletePicture(ObjHeap heap, ObjID control, ObjID part, bool big, int32 index) {
  const int32 count = PictCount(heap, part, big);
  if (count <= 0) return;
  if (index > count - 1) index = count - 1;
  auto* m = PanelObj<MultiCosmeticObject>(heap, part);
  m->count = int16(count - 1);
  // Only deleting the last item moves the current index back: with 3 items, index 2 satisfies 2 <=
  // 2. The index stops at 0 and does not go negative.
  if (count - 1 <= index && m->word38 > 0) --m->word38;
  uInt32 picture = 0;
  if (big) {
    std::memcpy(&picture, PictRecord(heap, part, big, index) + offsetof(BigMultiItem, picture), 4);
  } else {
    std::memcpy(&picture, PictRecord(heap, part, big, index), 4);
  }
  if (picture != 0) (void)ReleasePictId(picture);
  const int32 stride = PictStride(big);
  // Source and destination overlap, hence memmove. For the last item the size is zero. The picture
  // number had to be read earlier, since this step overwrites its record.
  std::memmove(PictRecord(heap, part, big, index), PictRecord(heap, part, big, index + 1),
               size_t((count - 1 - index) * stride));
  ObjID id = part;
  // Shrinking never moves an object and cannot fail.
  (void)ResizePictPart(heap, control, &id, PictBase(big) + (count - 1) * stride);
  (void)CosmCheckSamePicts(heap, id);
}

// Item i of a picture part as a full record: a small part's items share its bounds and colours.
BigMultiItem ItemRecord(ObjHeap heap, ObjID part, bool big, int32 i) {
  BigMultiItem item{};
  if (big) {
    std::memcpy(&item, PictRecord(heap, part, true, i), sizeof item);
  } else {
    // A small part stores just the picture code, so the rest of the record is filled from the part
    // itself. This lets OCopyItems copy from a small part into a big one.
    const auto* m = PanelObj<MultiCosmeticObject>(heap, part);
    std::memcpy(&item.picture, PictRecord(heap, part, false, i), 4);
    item.rect = m->cosm.hdr.bounds;
    item.foreground = m->cosm.foreground;
    item.background = m->cosm.background;
  }
  return item;
}

}  // namespace

extern "C" {

MgErr OInsertItem(ObjHeap heap, ObjID control, ConstPStr text, const BigMultiItem* record, int32 index) {
  if (index < 0) index = 0;
  ItemParts p = FindItemParts(heap, control);
  if (p.texts == 0 && p.pictures == 0) {
    DbgPrintf("OInsertItem: the control has no item part");
    return kErrBadArg;
  }
  // A picture record is placed at the centre of the content part.
  ObjID content = 0;
  if (p.pictures != 0 && p.big) {
    // The content part is looked up before either item part is touched, so its absence leaves
    // texts and pictures as they were.
    content = OFindPart(heap, control, kContentRectID, 0);
    if (content == 0) {
      DbgPrintf("OInsertItem: a picture ring without its content part");
      return kErrBadArg;
    }
  }
  MgErr err = kNoErr;
  int32 textAt = -1;
  if (p.texts != 0) {
    Handle list = TextList(heap, p.texts);
    if (list == nullptr) {
      DbgPrintf("OInsertItem: the item texts are no string list");
      return kErrBadArg;
    }
    static const uInt8 kEmpty[] = {0};
    // The number of texts is taken before the insertion to work out where the new text lands:
    // index 9 in a list of 3 gives place 3. That place is needed if the picture part cannot grow
    // and the text must be removed again.
    const int32 n = TextCount(list);
    err = StrListInsert(list, text != nullptr ? text : kEmpty, index);
    if (err != kNoErr) return err;
    textAt = index < n ? index : n;
  }
  if (p.pictures == 0) return err;
  const int32 count = PictCount(heap, p.pictures, p.big);
  if (index > count) index = count;
  const int32 stride = PictStride(p.big);
  ObjID part = p.pictures;
  if (MgErr e = ResizePictPart(heap, control, &part, PictBase(p.big) + (count + 1) * stride); e != kNoErr) {
    // The parts stay parallel: the text goes again.
    if (textAt >= 0) (void)StrListDelete(TextList(heap, p.texts), textAt);
    return e;
  }
  // The address is taken only after the resize, and through the new id. Inserting at index 1 of 3
  // moves two records up; the freed slot is then zeroed, so a null record leaves a cleared item.
  uInt8* at = PictRecord(heap, part, p.big, index);
  std::memmove(at + stride, at, size_t((count - index) * stride));
  std::memset(at, 0, size_t(stride));
  auto* m = PanelObj<MultiCosmeticObject>(heap, part);
  m->count = int16(count + 1);
  m->word38 = int16(index);
  m->cosm.picture = 0;
  // A small part keeps only the picture code. The rectangle and colours of the given record are
  // dropped, because all its items share those of the part.
  if (!p.big) {
    if (record != nullptr) std::memcpy(at, &record->picture, 4);
    std::memcpy(&m->cosm.picture, at, 4);
    return err;
  }
  BigMultiItem item{};
  if (record != nullptr) item = *record;
  const Rect c = ObjHdr(heap, content)->bounds;
  // The rectangle is rebuilt around the content's centre; only the size of the given one is used.
  // With the centre at 50, a picture 21 high runs from 40 to 61: adding the full height to the top
  // keeps odd sizes exact. Without a picture the rectangle is empty at the centre.
  const int16 cv = int16((c.top + c.bottom) / 2), ch = int16((c.left + c.right) / 2);
  Rect r{cv, ch, cv, ch};
  if (item.picture != 0) {
    const int16 h = int16(item.rect.bottom - item.rect.top), w = int16(item.rect.right - item.rect.left);
    r = Rect{int16(cv - h / 2), int16(ch - w / 2), int16(cv - h / 2 + h), int16(ch - w / 2 + w)};
  }
  item.rect = r;
  std::memcpy(at, &item, sizeof item);
  auto* b = PanelObj<BigMultiCosmeticObject>(heap, part);
  b->cosm.hdr.bounds = r;
  b->cosm.picture = item.picture;
  return err;
}

void ODeleteItem(ObjHeap heap, ObjID control, int32 index) {
  if (index < 0) index = 0;
  ItemParts p = FindItemParts(heap, control);
  if (p.texts == 0 && p.pictures == 0) {
    DbgPrintf("ODeleteItem: the control has no item part");
    return;
  }
  if (Handle list = TextList(heap, p.texts); list != nullptr) (void)StrListDelete(list, index);
  if (p.pictures != 0) DeletePicture(heap, control, p.pictures, p.big, index);
}

MgErr OClearItems(ObjHeap heap, ObjID control) {
  ItemParts p = FindItemParts(heap, control);
  if (p.texts == 0 && p.pictures == 0) {
    DbgPrintf("OClearItems: the control has no item part");
    return kErrBadArg;
  }
  if (p.texts != 0) {
    // The list is not validated as a string list here, so a malformed one can still be cleared as
    // long as it has room for the count.
    Handle list = PanelObj<MultiLabelObject>(heap, p.texts)->itemTexts;
    if (list == nullptr || *list == nullptr || AZGetHandleSize(list) < 4) {
      DbgPrintf("OClearItems: the item texts are no string list");
      return kErrBadArg;
    }
    const uInt32 zero = 0;
    // The count becomes zero before the block shrinks, so the list already reads as empty if the
    // resize fails.
    std::memcpy(*list, &zero, 4);
    if (MgErr e = AZSetHandleSize(list, 4); e != kNoErr) return e;
  }
  // Deleting from the end means no records have to be moved. The parts are found again on each
  // pass, since the resize may have changed the picture part's id.
  for (;;) {
    p = FindItemParts(heap, control);
    if (p.pictures == 0) break;
    const int32 n = PictCount(heap, p.pictures, p.big);
    if (n <= 0) {
      // PictCount also answers 0 for a negative stored count or one without records behind it, so
      // the field is set to a true zero.
      PanelObj<MultiCosmeticObject>(heap, p.pictures)->count = 0;
      break;
    }
    DeletePicture(heap, control, p.pictures, p.big, n - 1);
  }
  return kNoErr;
}

MgErr OCopyItems(ObjHeap srcHeap, ObjID src, ObjHeap dstHeap, ObjID dst) {
  if (MgErr e = OClearItems(dstHeap, dst); e != kNoErr) return e;
  const ItemParts s = FindItemParts(srcHeap, src), d = FindItemParts(dstHeap, dst);
  const bool texts = s.texts != 0 && d.texts != 0, pictures = s.pictures != 0 && d.pictures != 0;
  if (!texts && !pictures) {
    DbgPrintf("OCopyItems: no item part in common");
    return kErrBadArg;
  }
  Handle list = TextList(srcHeap, s.texts);
  if (s.texts != 0 && list == nullptr) return kErrBadArg;
  const int32 pcount = s.pictures != 0 ? PictCount(srcHeap, s.pictures, s.big) : 0;
  // The texts decide the number of items when the source has them, otherwise the pictures do. The
  // test that follows makes sure the choice does not matter when both exist.
  const int32 n = s.texts != 0 ? TextCount(list) : pcount;
  if (s.texts != 0 && s.pictures != 0 && n != pcount) {
    DbgPrintf("OCopyItems: %ld texts and %ld pictures", long(n), long(pcount));
    return kErrBadArg;
  }
  for (int32 i = 0; i < n; ++i) {
    // The text is copied out of the source list before the insertion runs. A length byte of at
    // most 255 plus itself fits the 256 bytes.
    uInt8 text[256] = {0};
    if (texts) {
      const PStr t = StrListGet(TextList(srcHeap, s.texts), i);
      if (t != nullptr) std::memcpy(text, t, size_t(t[0]) + 1);
    }
    BigMultiItem item{};
    if (pictures) {
      const ItemParts now = FindItemParts(srcHeap, src);
      item = ItemRecord(srcHeap, now.pictures, now.big, i);
      // The copy is one more user of the picture.
      if (uInt32 ref = item.picture; ref != 0) {
        (void)RetainPictId(&ref);
        item.picture = ref;
      }
    }
    if (MgErr e = OInsertItem(dstHeap, dst, texts ? text : nullptr, pictures ? &item : nullptr, i); e != kNoErr) {
      // No record took the picture over, so the use added above is given back.
      if (item.picture != 0) (void)ReleasePictId(item.picture);
      return e;
    }
  }
  return kNoErr;
}

// Any word below 1 asks for the automatic choice. Five items give five columns in one row; seven
// try 2 (4 < 7) and then 3 (9 >= 7). An empty menu still gets one column.
int32 RingPictColumns(int32 columnWord, int32 count) {
  if (columnWord >= 1) return columnWord;
  if (count <= kPictMenuAutoLimit) return count > 0 ? count : 1;
  int32 c = 2;
  while (c * c < count) ++c;
  return c;
}

int32 RingTextPopup(ObjHeap heap, ObjID ring, ObjID textPart, int32 current) {
  const ObjID main = OFindPart(heap, ring, kPartMain, 0);
  const Rect bounds = main != 0 ? ObjHdr(heap, main)->bounds : ObjHdr(heap, ring)->bounds;
  if (textPart == 0 || !ObjIDInUse(heap, textPart, int32(sizeof(MultiLabelObject))) ||
      !IsKindOfClass(heap, textPart, kClassMultiLabel)) {
    DbgPrintf("RingTextPopup: no item texts");
    return 0;
  }
  Handle list = TextList(heap, textPart);
  if (list == nullptr) return 0;
  const int32 id = NewMenuID4();
  if (id <= 0) return 0;
  MenuHandle menu = nullptr;
  static const uInt8 kNoTitle[] = {0};
  if (LMNewListMenu(&menu, kNoTitle, id) != kNoErr || menu == nullptr) {
    ReleaseMenuID(id);
    return 0;
  }
  LMDeleteAllItems(menu);
  const int32 n = TextCount(list);
  for (int32 i = 0; i < n; ++i) {
    // Each item begins with two underscores, so the text starts at byte 3 and is cut to 253
    // characters: 2 + 253 just fits the length byte. Tabs become spaces.
    uInt8 item[256] = {2, '_', '_'};
    const PStr t = StrListGet(TextList(heap, textPart), i);
    const int32 len = t != nullptr ? (t[0] < 253 ? t[0] : 253) : 0;
    for (int32 k = 0; k < len; ++k) item[3 + k] = t[1 + k] == '\t' ? ' ' : t[1 + k];
    item[0] = uInt8(2 + len);
    // Items are numbered from 1, which leaves 0 free to mean that nothing was chosen. If an
    // insertion fails, the menu is shown with the items it has so far.
    if (LMInsertItem(menu, item, i == current ? 1 : 0, nullptr, 0, -1, i + 1) != kNoErr) break;
  }
  if (TextRecord rec = PanelObj<LabelObject>(heap, textPart)->text; rec != nullptr && *rec != nullptr)
    (void)MSetMenuFont(menu, TGetFontRef(rec));
  MSetMenuMinWidth(menu, bounds.right - bounds.left);
  int32 menuId = 0, chosen = 0;
  (void)MPopUp(menu, &bounds, &menuId, &chosen, kPlacePullDown, current + 1, 0);
  MDisposeMenu(menu);
  ReleaseMenuID(id);
  return menuId == id && chosen > 0 ? chosen : 0;
}

int32 RingPictPopup(ObjHeap heap, ObjID ring, Point where, int32 current) {
  const ItemParts p = FindItemParts(heap, ring);
  if (p.pictures == 0) {
    DbgPrintf("RingPictPopup: no item pictures");
    return 0;
  }
  const int32 count = PictCount(heap, p.pictures, p.big);
  const int32 word = ObjIDInUse(heap, ring, int32(sizeof(RingObject))) ? PanelObj<RingObject>(heap, ring)->word56 : 0;
  int32 columns = RingPictColumns(word, count);
  int32 fit = PMColumnsForScreen(where, columns);
  // The result is compared with the number of items. If too few fit, one more column is tried,
  // once, before giving up. No menu id has been taken yet, so there is nothing to release.
  if (fit < count) fit = PMColumnsForScreen(where, ++columns);
  if (fit < count) {
    DbgPrintf("Too many picts to make menu (>%ld)", long(fit));
    WBeep();
    return 0;
  }
  const int32 id = NewMenuID4();
  if (id <= 0) return 0;
  MenuHandle menu = nullptr;
  static const uInt8 kNoTitle[] = {0};
  if (PMNewPaletteMenu(&menu, kNoTitle, id, columns) != kNoErr || menu == nullptr) {
    ReleaseMenuID(id);
    return 0;
  }
  for (int32 i = 0; i < count; ++i) {
    uInt8 label[256] = {0};
    // The texts only label the pictures: a control without them, or with fewer texts than
    // pictures, gets empty labels for the rest.
    if (Handle list = TextList(heap, p.texts); list != nullptr && i < TextCount(list)) {
      const PStr t = StrListGet(list, i);
      if (t != nullptr) {
        for (int32 k = 1; k <= t[0]; ++k) label[k] = t[k] == '\t' ? ' ' : t[k];
        label[0] = t[0];
      }
    }
    const BigMultiItem item = ItemRecord(heap, p.pictures, p.big, i);
    const RGBColor colors[4] = {item.foreground, item.background, kBlack, kWhite};
    // The picture keeps its size inside its cell.
    const Rect fit{0, 0, int16(item.rect.bottom - item.rect.top), int16(item.rect.right - item.rect.left)};
    if (PMAppendItem(menu, label, int32(PictRefImage(item.picture)), colors, &fit,
                     i == current ? kPMItemSelected : 0, nullptr, 0, i + 1) != kNoErr)
      break;
  }
  int32 menuId = 0, chosen = 0;
  (void)MPopUpAt(menu, where, &menuId, &chosen, 0, current + 1, 0);
  MDisposeMenu(menu);
  ReleaseMenuID(id);
  return menuId == id && chosen > 0 ? chosen : 0;
}

}  // extern "C"
