// Object support (see osupport.h).
#include "osupport.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "FONTMGR.h"
#include "blink.h"
#include "ctrlop.h"
#include "drawmgr.h"
#include "dbgtools.h"
#include "gencode.h"
#include "instr.h"
#include "filemgr.h"
#include "fpinval.h"
#include "menu.h"
#include "menusupp.h"
#include "keytrans.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panldraw.h"
#include "picc.h"
#include "resource.h"
#include "setstate.h"
#include "size.h"
#include "statepnl.h"
#include "stdgraph.h"
#include "support.h"
#include "support2.h"
#include "textmgr.h"
#include "transact.h"
#include "typemgr.h"
#include "units.h"
#include "window.h"

namespace {

// A panel object (header and all) that the lookups may read, else null.
PanelObjHeader* Hdr(ObjHeap heap, ObjID id) {
  // Asking for a full header's size lets callers read any header field once the result is not
  // null. The pointer points into the heap, so it goes stale when a method call moves the heap;
  // code below fetches the header again after such calls.
  return ObjIDInUse(heap, id, int32(sizeof(PanelObjHeader))) ? ObjHdr(heap, id) : nullptr;
}

// The parts list of a control, 0 for none (or an object too short to have one).
ObjID PartsOf(ObjHeap heap, ObjID obj) {
  // The four bytes past the header cover the parts word. Callers hand a 0 on to the list calls
  // without testing it themselves.
  if (!ObjIDInUse(heap, obj, int32(sizeof(PanelObjHeader)) + 4)) return 0;
  return PanelObj<DataDisplayObject>(heap, obj)->parts;
}

// A word of an object at a byte offset, 0 when the object is shorter.
ObjID WordAt(ObjHeap heap, ObjID obj, size_t off) {
  // The whole word must fit: offset 40 needs an object of 44 bytes. Callers can thus read one
  // field of a class without proving that the whole struct is there, and a missing field reads
  // like an empty link.
  if (!ObjIDInUse(heap, obj, int32(off) + 4)) return 0;
  ObjID v;
  std::memcpy(&v, ObjAddr(heap, obj) + off, 4);
  return v;
}

// The frame's thickness as its top-left corner shows it against the content part.
void FrameThickness(ObjHeap heap, ObjID obj, const Rect& frame, int32* dh, int32* dv) {
  *dh = *dv = 0;
  // With the frame's left at 10 and the content's at 14, dh is 4. Without a content part both stay
  // 0, so callers grow their rectangle by nothing for the frame.
  if (const PanelObjHeader* content = Hdr(heap, OFindPart(heap, obj, kContentRectID, 0))) {
    *dh = content->bounds.left - frame.left;
    *dv = content->bounds.top - frame.top;
  }
}

// Gives the container's frame part the rectangle, with the container invalidated before and
// after and laid out again from its parts.
void SetFrameBounds(ObjHeap heap, ObjID obj, ObjID framePart, const Rect& r, int32 partId) {
  (void)OInval(heap, obj, 0);
  // The new bounds go in between the two OInval calls: the first must still see the old rectangle
  // and the second the new one, or one of the two areas would stay unpainted. OSetBounds gets no
  // rectangle, only the part whose bounds were just written.
  ObjHdr(heap, framePart)->bounds = r;
  (void)OSetBounds(heap, obj, nullptr, partId);
  (void)OInval(heap, obj, 0);
}

// An array's element cell: the element control's bounds, one pixel larger on each side when
// the array asks for it. False without an element control.
bool ElementCell(ObjHeap heap, ObjID array, ObjID* elem, Rect* cell) {
  *elem = WordAt(heap, array, offsetof(ArrayObject, element));
  // The element id is written even when the answer is false, the cell only when it is true, so
  // callers leave at once on false.
  const PanelObjHeader* e = Hdr(heap, *elem);
  if (e == nullptr || !ObjIDInUse(heap, array, int32(sizeof(ArrayObject)))) return false;
  *cell = e->bounds;
  // A negative inset grows the rectangle: an element 20 high and 50 wide gives a cell of 22 by 52.
  // The grid methods below use this larger size as the distance from cell to cell.
  if (ObjHdr(heap, array)->flags & kObjArrayCellMargin) RectInset(cell, -1, -1);
  return true;
}

}  // namespace

extern "C" {

// Two searches share this method. For kPartMain it walks the list from the end, ignores the
// ordinal and takes the first part that is anchored to nothing and not marked kPartNotMain. For
// other ids it walks forward and matches id and ordinal. Entries whose object cannot be read are
// passed over, and 0 means no match.
ObjID OFindPart(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal) {
  const ObjID parts = PartsOf(heap, obj);
  const int32 n = OListCount(heap, parts);
  if (partId == kPartMain) {
    for (int32 i = n - 1; i >= 0; --i) {
      const ObjID p = OListAt(heap, parts, i);
      const PanelObjHeader* h = Hdr(heap, p);
      if (h != nullptr && h->anchorPartId == 0 && h->partId != kPartNotMain) return p;
    }
    return 0;
  }
  ObjID best = 0;
  int32 bestOrdinal = 0;
  for (int32 i = 0; i < n; ++i) {
    const ObjID p = OListAt(heap, parts, i);
    const PanelObjHeader* h = Hdr(heap, p);
    if (h == nullptr || h->partId != partId) continue;
    // kOrdinalLast asks for the highest ordinal, so the whole list has to be read: ordinals 0, 2,
    // 1 give the part with 2. Testing best for 0 lets the first match in whatever its ordinal is,
    // and equal ordinals keep the earlier part.
    if (ordinal != kOrdinalLast) {
      if (h->ordinal == ordinal) return p;
    } else if (best == 0 || h->ordinal > bestOrdinal) {
      best = p;
      bestOrdinal = h->ordinal;
    }
  }
  return best;
}

// A control with no part of this id also answers 1, so the result does not prove that such a part
// exists.
int32 PartsAllHidden(ObjHeap heap, ObjID obj, int32 partId) {
  const ObjID parts = PartsOf(heap, obj);
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
    const PanelObjHeader* h = Hdr(heap, OListAt(heap, parts, i));
    if (h != nullptr && h->partId == partId && (h->flags & kObjHidden) == 0) return 0;
  }
  return 1;
}

// Changes each part of the id, whatever its ordinal, and answers 1 when at least one flag really
// changed. Parts already in the wanted state are not invalidated.
int32 SetPartsVisible(ObjHeap heap, ObjID obj, int32 partId, int32 show) {
  const ObjID parts = PartsOf(heap, obj);
  int32 changed = 0;
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
    const ObjID p = OListAt(heap, parts, i);
    const PanelObjHeader* h = Hdr(heap, p);
    if (h == nullptr || h->partId != partId) continue;
    const bool hidden = (h->flags & kObjHidden) != 0;
    if (show != 0 && hidden) {
      // The flag is cleared before OInval here and set after it in the branch below, so in both
      // directions the part counts as shown while its area is marked for repaint.
      ObjHdr(heap, p)->flags &= ~kObjHidden;
      (void)OInval(heap, p, 0);
      changed = 1;
    } else if (show == 0 && !hidden) {
      (void)OInval(heap, p, 0);
      ObjHdr(heap, p)->flags |= kObjHidden;  // re-read: the method may have moved the heap
      changed = 1;
    }
  }
  return changed;
}

int32 PartHasDependents(ObjHeap heap, ObjID obj, int32 partId) {
  // An anchorPartId of 0 means anchored to nothing, so without this test every free-standing part
  // would count as a dependent of id 0.
  if (partId == 0) return 0;
  const ObjID parts = PartsOf(heap, obj);
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
    const PanelObjHeader* h = Hdr(heap, OListAt(heap, parts, i));
    if (h != nullptr && h->anchorPartId == partId) return 1;
  }
  return 0;
}

// The element's position in the cluster's list serves as its index in the type descriptor, so the
// two must be in the same order. The result points into the caller's data block; null means no
// data, no such element or a type that is not a cluster.
void* ClusterElemDataAddr(ObjHeap heap, ObjID cluster, ObjID element, void* data, int32) {
  if (data == nullptr || !ObjIDInUse(heap, cluster, int32(sizeof(ClusterObject)))) return nullptr;
  const int32 n = OListFind(heap, PanelObj<ClusterObject>(heap, cluster)->elements, element);
  if (n < 0) return nullptr;
  const TypeDescriptor* td = GetTypeDescByID(heap, PanelObj<DataDisplayObject>(heap, cluster)->typeId);
  if (td == nullptr || td->code != kTDCluster) return nullptr;
  const int16 count = *reinterpret_cast<const int16*>(reinterpret_cast<const uInt8*>(td) + kTDHeadSize);
  // The list can be longer than the type's count. Answering null here keeps ClusterElemOffset from
  // reporting an internal failure for such an element.
  if (n >= count) return nullptr;
  return static_cast<uInt8*>(data) + ClusterElemOffset(&td, 0, n);
}

// Starts at the cluster's own offset and steps over n elements, rounding up for the next one each
// time. If the first takes 1 byte and the second aligns to 4, element 1 of a cluster at 0 gives 0
// + 1 = 1, rounded to 4. On success desc is changed to the element's type; on a failure desc is
// left alone and the offset reached so far comes back.
int32 ClusterElemOffset(const TypeDescriptor** desc, int32 offset, int32 n) {
  const TypeDescriptor* td = *desc;
  if (td == nullptr || td->code != kTDCluster) return offset;
  int16 count;
  std::memcpy(&count, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  if (n < 0 || n >= count) {
    (void)MG_FAILURE("cluster element out of range");
    return offset;
  }
  const TypeDescriptor* elem = TypeNthElem(td, 0);
  // The loop rounds only between elements, so the offset passed in must already suit the first
  // one. Otherwise all later offsets would be counted from a wrong start.
  if (elem == nullptr || AlignDataOffset(elem, offset) != offset) {
    (void)MG_FAILURE("cluster data not aligned");
    return offset;
  }
  for (int32 i = 0; i < n; ++i) {
    offset += TypeDataSize(elem);
    elem = TypeNthElem(td, i + 1);
    if (elem == nullptr) return offset;
    offset = AlignDataOffset(elem, offset);
  }
  *desc = elem;
  return offset;
}

// Fits the container's frame around its shown items and answers 1 only when the frame changed.
// Hidden items do not count, and with no shown item the frame stays as it is rather than
// collapsing.
int32 UnionShownPartRects(ObjHeap heap, ObjID cluster, int32 margin) {
  const ObjID items = WordAt(heap, cluster, offsetof(ClusterObject, items));
  const ObjID frame = OFindPart(heap, cluster, kPartContainerFrame, 0);
  if (frame == 0) return 0;
  Rect u{0, 0, 0, 0};
  bool any = false;
  for (int32 i = 0, n = OListCount(heap, items); i < n; ++i) {
    const ObjID item = OListAt(heap, items, i);
    if (!ObjIDInUse(heap, item, 4) || (ObjHdr(heap, item)->flags & kObjHidden) != 0) continue;
    Rect r{0, 0, 0, 0};
    (void)OGetBounds(heap, item, &r, 0);
    // The first rectangle is copied, not united, so the starting 0,0,0,0 does not stretch the
    // result to the panel's origin.
    if (!any) u = r;
    else RectUnion(&r, &u);
    any = true;
  }
  if (!any) return 0;
  const Rect old = ObjHdr(heap, frame)->bounds;
  int32 dh, dv;
  FrameThickness(heap, cluster, old, &dh, &dv);
  // The union is what the frame must enclose, so it grows by the margin and by the frame's own
  // thickness. Items from 20 to 80 across, with margin 5 and dh 3, give a frame from 12 to 88.
  RectInset(&u, -(margin + dh), -(margin + dv));
  const uInt32 flags = ObjHdr(heap, cluster)->flags;
  // An axis without its follow flag keeps the old edges, so a container can follow its items in
  // one direction only.
  if ((flags & kObjFollowItemsH) == 0) u.left = old.left, u.right = old.right;
  if ((flags & kObjFollowItemsV) == 0) u.top = old.top, u.bottom = old.bottom;
  // An unchanged frame returns before SetFrameBounds, which would otherwise repaint and lay out
  // the container for nothing.
  if (RectEqual(&u, &old)) return 0;
  SetFrameBounds(heap, cluster, frame, u, kPartContainerFrame);
  return 1;
}

// Sizes the array's frame from the element's cell and the stored row and column, so the element
// stays put and the frame moves around it. Answers 1 only when the frame's rectangle changed.
int32 CalcElementRect(ObjHeap heap, ObjID array) {
  ObjID elem;
  Rect cell;
  if (!ElementCell(heap, array, &elem, &cell)) return 0;
  const ObjID frame = OFindPart(heap, array, kPartContainerFrame, 0);
  if (frame == 0) return 0;
  const ArrayObject* a = PanelObj<ArrayObject>(heap, array);
  const int32 h = cell.bottom - cell.top, w = cell.right - cell.left;
  // Steps back from the element's cell to the first one. A cell with top 100 and height 20 in row
  // 2 puts the grid's top at 60. The visible counts are stored one less than the number shown, so
  // visibleRows 3 puts the bottom at 60 + 20 * 4 = 140.
  const int32 top = cell.top - h * a->elemRow, left = cell.left - w * a->elemCol;
  Rect grid;
  RectSet(&grid, left, top, left + w * (a->visibleCols + 1), top + h * (a->visibleRows + 1));
  const Rect old = ObjHdr(heap, frame)->bounds;
  int32 dh, dv;
  FrameThickness(heap, array, old, &dh, &dv);
  RectInset(&grid, -dh, -dv);
  if (RectEqual(&grid, &old)) return 0;
  SetFrameBounds(heap, array, frame, grid, kPartContainerFrame);
  return 1;
}

// Fills the grid from the content part when there is one, else by stepping back from the element.
// On a 0 answer the grid is left empty with element 0, the mark that ArrayClampCurrentCell tests
// for.
int32 GetArrayGrid(ObjHeap heap, ObjID array, ArrayGrid* grid) {
  ObjID elem;
  Rect cell;
  *grid = ArrayGrid{};
  if (!ElementCell(heap, array, &elem, &cell)) return 0;
  const ArrayObject* a = PanelObj<ArrayObject>(heap, array);
  grid->element = elem;
  // A size of at least 1 keeps the divisions below from dividing by zero when the element has an
  // empty rectangle.
  grid->w = std::max<int32>(1, cell.right - cell.left);
  grid->h = std::max<int32>(1, cell.bottom - cell.top);
  int32 rows = int32(a->visibleRows) + 1, cols = int32(a->visibleCols) + 1;
  const PanelObjHeader* content = Hdr(heap, OFindPart(heap, array, kContentRectID, 0));
  if (content != nullptr) {
    grid->content = OFindPart(heap, array, kContentRectID, 0);
    // Only whole cells that fit in the content part count: a height of 70 with cells of 20 gives 3
    // rows even if the array stores more. One row is kept however small the content is.
    rows = std::min(rows, std::max<int32>(1, (content->bounds.bottom - content->bounds.top) / grid->h));
    cols = std::min(cols, std::max<int32>(1, (content->bounds.right - content->bounds.left) / grid->w));
    grid->origin = Point{content->bounds.top, content->bounds.left};
  } else {
    grid->origin = Point{int16(cell.top - grid->h * a->elemRow), int16(cell.left - grid->w * a->elemCol)};
  }
  grid->rows = std::max<int32>(1, rows);
  grid->cols = std::max<int32>(1, cols);
  return 1;
}

// Brings the stored current cell back into the grid and moves the element there. The grid must
// come from GetArrayGrid for this same array, whose counts of at least 1 keep the upper limits
// below from falling under 0, as std::clamp requires.
void ArrayClampCurrentCell(ObjHeap heap, ObjID array, const ArrayGrid* grid) {
  if (grid->element == 0) return;
  ArrayObject* a = PanelObj<ArrayObject>(heap, array);
  const int32 row = std::clamp<int32>(a->elemRow, 0, grid->rows - 1);
  const int32 col = std::clamp<int32>(a->elemCol, 0, grid->cols - 1);
  if (row == a->elemRow && col == a->elemCol) return;
  // The stored cell cannot be trusted to say where the element stands: it is placed in its cell.
  const int32 gap = (ObjHdr(heap, array)->flags & kObjArrayCellMargin) ? 1 : 0;
  const Rect eb = ObjHdr(heap, grid->element)->bounds;
  // With a content part the move is measured from where the element really stands. Origin 100, row
  // 2 and height 20 want a cell top of 140; an element at 111 with gap 1 has its cell at 110, so
  // dv is 30. Without one, only the difference in rows or columns is known.
  const int32 dv = grid->content != 0 ? grid->origin.v + row * grid->h - (eb.top - gap) : (row - a->elemRow) * grid->h;
  const int32 dh = grid->content != 0 ? grid->origin.h + col * grid->w - (eb.left - gap) : (col - a->elemCol) * grid->w;
  // Stored before OOffset, because that method may move the heap and leave the array pointer
  // stale.
  a->elemRow = int16(row);
  a->elemCol = int16(col);
  if (dv != 0 || dh != 0) (void)OOffset(heap, grid->element, PackPoint(dv, dh));
}

// Makes the frame enclose the inner object with a fixed margin, and answers 1 when it set the
// frame's bounds.
int32 RefNumFitFrame(ObjHeap heap, ObjID refnum) {
  const PanelObjHeader* inner = Hdr(heap, WordAt(heap, refnum, offsetof(RefNumObject, inner)));
  if (inner == nullptr) return 0;
  Rect r = inner->bounds;
  const PanelObjHeader* content = Hdr(heap, OFindPart(heap, refnum, kContentRectID, 0));
  // The content part already matches the inner object, so no layout is needed and the control is
  // only invalidated.
  if (content != nullptr && RectEqual(&r, &content->bounds)) {
    (void)OInval(heap, refnum, 1);
    return 0;
  }
  const ObjID frame = OFindPart(heap, refnum, kPartContainerFrame, 0);
  if (frame == 0) return 0;
  RectInset(&r, -kRefNumFrameMargin, -kRefNumFrameMargin);
  ObjHdr(heap, frame)->bounds = r;
  (void)OSetBounds(heap, refnum, nullptr, kPartContainerFrame);
  (void)OInval(heap, refnum, 0);
  return 1;
}

// Moves the element control to the cell under the event's point and answers the packed distance,
// or 0 when it did not move. The array has a single element control, so reaching another cell
// means shifting that control and storing the new row and column.
uInt32 ArrayMoveElementToPoint(ObjHeap heap, ObjID array, ObjEvent* event) {
  ObjID elem;
  Rect cell;
  if (event == nullptr || !ElementCell(heap, array, &elem, &cell)) return 0;
  const int32 h = cell.bottom - cell.top, w = cell.right - cell.left;
  if (h <= 0 || w <= 0) return 0;
  Point d;
  PointToGridCell(event->where, &cell, &d);
  // The step is counted in cells from the current one, so 0,0 means that the point is already in
  // the element's cell.
  if (d.v == 0 && d.h == 0) return 0;
  const int32 dv = d.v * h, dh = d.h * w;
  // A drag stays with the current cell: the point is shifted instead of the element. Three rows
  // down with height 20 takes 60 from where.v. The answer is 0 although the event was changed.
  if (event->mode == kObjEventDrag) {
    event->where.v = int16(event->where.v - dv);
    event->where.h = int16(event->where.h - dh);
    return 0;
  }
  // An edit under way belongs to the cell being left, so it ends before the element moves.
  // Hovering leaves the focus alone. The array pointer is fetched only afterwards, since ending
  // the edit may move the heap.
  if ((event->mode & kObjEventHoverBit) == 0) (void)ForceEndKeyFocus(heap);
  ArrayObject* a = PanelObj<ArrayObject>(heap, array);
  a->elemRow = int16(a->elemRow + d.v);
  a->elemCol = int16(a->elemCol + d.h);
  const uInt32 offset = PackPoint(dv, dh);
  (void)OOffset(heap, elem, offset);
  return offset;
}

void ArrayStackIndexDisplays(ObjHeap heap, ObjID array, ObjID source) {
  // The edited display's text is shared with the others once text records are copied by the
  // text layer; the stacking below does not depend on it.
  (void)source;
  // Index displays are taken from the end of the parts list to its start. The first one met stays
  // where it is, and each later one with a nonzero ordinal is moved up or down to touch the one
  // before it.
  const ObjID parts = PartsOf(heap, array);
  bool met = false;
  int32 bottom = 0;
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID p = OListAt(heap, parts, i);
    const PanelObjHeader* h = Hdr(heap, p);
    if (h == nullptr || h->partId != kPartIndexDisplay) continue;
    // If the previous display ends at 40 and this one starts at 45, it moves by -5.
    if (met && h->ordinal != 0 && h->bounds.top != bottom) (void)OOffset(heap, p, PackPoint(bottom - h->bounds.top, 0));
    // Read again after the move, so that the next display stacks on the new bottom and not on a
    // stale header.
    bottom = ObjHdr(heap, p)->bounds.bottom;
    met = true;
  }
  const ObjID frame = OFindPart(heap, array, kPartIndexFrame, 0);
  if (frame == 0) return;
  // The index frame ends a fixed gap below the display handled last; its other edges are not
  // touched. With no display met there is no bottom to follow and the frame is only repainted.
  if (met && ObjHdr(heap, frame)->bounds.bottom != bottom + kIndexFrameGap) {
    ObjHdr(heap, frame)->bounds.bottom = int16(bottom + kIndexFrameGap);
    (void)OSetBounds(heap, array, nullptr, kPartIndexFrame);
  }
  (void)OInval(heap, frame, 0);
}

// Checks that a chart's data type can be registered with the VI, then hides the value displays
// that the plots do not need. It answers 0 or an error code. On an error from the type check no
// display has been hidden yet, but the out-of-range flag is already cleared.
int32 ChartCheckDataType(ObjHeap heap, ObjID graph, TypeID type, int32) {
  if (!ObjIDInUse(heap, graph, int32(sizeof(GraphObject)))) return 0;
  PanelObj<GraphObject>(heap, graph)->ddo.hdr.flags &= ~kObjIndOutOfRange;
  int32 needed = 1;
  if (GraphKindIsChart(PanelObj<GraphObject>(heap, graph)->kind)) {
    // Type 0 stands for the type that the graph already has.
    if (type == 0) type = TypeID(PanelObj<GraphObject>(heap, graph)->ddo.typeId);
    const TypeDescriptor* td = GetTypeDescByID(heap, type);
    int16 dims = 0;
    if (td != nullptr && td->code == kTDArray) {
      // For an array of one or two dimensions the element type is looked at instead. It follows
      // the head, the two-byte dimension count and four bytes for each dimension, so 10 bytes past
      // the head for two. An array with another number of dimensions is kept as it is and treated
      // like a single value.
      std::memcpy(&dims, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
      if (dims == 1 || dims == 2)
        td = reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + kTDHeadSize + 2 + 4 * dims);
      else dims = 0;
    }
    // A cluster needs one display for each element and is checked by its first element's type. A
    // two-dimensional array takes the graph's plot count, and anything else keeps the single
    // display set above.
    const TypeDescriptor* reached = td;
    if (td != nullptr && td->code == kTDCluster) {
      int16 count;
      std::memcpy(&count, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
      needed = count;
      if (count > 0) reached = TypeNthElem(td, 0);
    } else if (dims == 2) {
      needed = CountGraphPlots(heap, graph);
    }
    if (reached != nullptr) {
      // Registering and naming a copy proves the type fits the VI's type list.
      TypeID id = AddTypeDesc(heap, reached);
      if (id == 0) return kErrMemFull;
      if (MgErr err = TypeSetName(heap, &id, nullptr); err != kNoErr) {
        ClearTypeSlot(heap, id);
        return err;
      }
      ClearTypeSlot(heap, id);
    }
  }
  // On a copy of the parts list: invalidation may change the list.
  const ObjID parts = PartsOf(heap, graph);
  const int32 n = OListCount(heap, parts);
  if (n == 0) return 0;
  Ptr copy = AZNewPtr(n * 4);
  if (copy == nullptr) return kErrMemFull;
  for (int32 i = 0; i < n; ++i) {
    const ObjID p = OListAt(heap, parts, i);
    std::memcpy(copy + 4 * i, &p, 4);
  }
  for (int32 i = 0; i < n; ++i) {
    ObjID p;
    std::memcpy(&p, copy + 4 * i, 4);
    const PanelObjHeader* h = Hdr(heap, p);
    // Ordinals count from 0, so with 3 needed the displays 0, 1 and 2 stay as they are and those
    // from 3 up are hidden. Hidden displays that are needed again are not shown here.
    if (h == nullptr || h->partId != kPartValueDisplay || h->ordinal < needed) continue;
    // Invalidated while still marked as shown; the header is then read anew because the method may
    // have moved the heap.
    if ((h->flags & kObjHidden) == 0) (void)OInval(heap, p, 0);
    ObjHdr(heap, p)->flags |= kObjHidden;
  }
  AZDisposePtr(copy);
  return 0;
}

// Empties the histories without freeing them: the records and their array handles stay allocated,
// and each array ends as a lone count word.
void ClearPlotHistories(Handle histories) {
  if (histories == nullptr || *histories == nullptr) return;
  constexpr int32 kRecordSize = 60, kLengthAt = 20, kFirstArrayAt = 24, kSecondArrayAt = 28;
  const int32 size = DZGetHandleSize(histories);
  if (size < 4) return;
  int32 count;
  std::memcpy(&count, *histories, 4);
  // The stored count is cut to the records that the handle really holds, so a damaged count cannot
  // lead past its end. A size of 184 allows (184 - 4) / 60 = 3, and a negative count becomes 0.
  if (count < 0 || count > (size - 4) / kRecordSize) count = count < 0 ? 0 : (size - 4) / kRecordSize;
  for (int32 i = 0; i < count; ++i) {
    const int32 zero = 0;
    std::memcpy(*histories + 4 + i * kRecordSize + kLengthAt, &zero, 4);
    for (int32 at : {kFirstArrayAt, kSecondArrayAt}) {
      Handle a;
      std::memcpy(&a, *histories + 4 + i * kRecordSize + at, 4);
      if (a == nullptr) continue;
      if (DZGetHandleSize(a) >= 4) std::memcpy(*a, &zero, 4);
      (void)DZSetHandleSize(a, 4);  // shrinking cannot fail
    }
  }
}

// Once the image table has changed, a remembered number may be gone or name another picture. Each
// cached number is compared with its entry and set to 0 when it no longer fits. The generation
// test keeps this cheap enough to run on each lookup.
void ForgetStalePictImages() {
  static uInt32 checked;  // the image table the entries were last checked against
  if (checked == IMgrGeneration()) return;
  checked = IMgrGeneration();
  // A built-in picture must match in kind, drawing procedure and parameter. The other two tables
  // pass no record, so for them the kind alone decides.
  auto forget = [](ImageNumber& n, uInt16 kind, const PictCodeRecord* rec) {
    ImageEntry e{};
    if (n == 0) return;
    if (IGetEntry(n, &e) && e.kind == kind &&
        (rec == nullptr || (e.data1 == uInt32(uintptr_t(rec->proc)) && e.data2 == rec->param)))
      return;
    n = 0;
  };
  for (int32 i = 0; i < kPictCodeCount; ++i) forget(gBuiltinPictImages[i], ImgProcPict, &PictCodeTable[i]);
  for (ImageNumber& n : gSheetPictImages) forget(n, ImgSubImage, nullptr);
  for (ImageNumber& n : gResPictImages) forget(n, ImgIconFamily, nullptr);
  ImageEntry e{};
  if (const ImageNumber check = MGetCheckImage(nullptr); check != 0 && !IGetEntry(check, &e)) MSetCheckImage(0);
}

// Only the low 16 bits hold the image number: 0x00050012 asks for image 0x12. A number without an
// entry in the table gives 0, so callers do not get a dead image.
ImageNumber PictRefImage(uInt32 ref) {
  ImageEntry e{};
  const ImageNumber n = ImageNumber(ref & 0xFFFF);
  return n != 0 && IGetEntry(n, &e) ? n : 0;
}

// Maps a picture code to a cached image number, 0 when the code is unknown or its image has not
// been loaded. Stale numbers are dropped first, because the tables are read directly below.
ImageNumber LookupPictCode(int32 code) {
  if (code == 0) return 0;
  ForgetStalePictImages();
  // Kept so that the debug line shows the code the caller passed and not the shifted one.
  const int32 given = code;
  // Small codes count the sheet pictures from 1, so code 1 becomes kSheetPictFirst.
  if (code < kPictCodeFirst) code += kSheetPictFirst - 1;
  // Codes from 1000 to 1999 name no table.
  if (code >= 1000 && code < 2000) code += 7000;
  if (code >= kPictCodeFirst && code <= kPictCodeLast) return gBuiltinPictImages[code - kPictCodeFirst];
  if (code >= kSheetPictFirst && code < kSheetPictFirst + kSheetPictCount)
    return gSheetPictImages[code - kSheetPictFirst];
  if (code >= kResPictFirst && code < kResPictFirst + kResPictCount) return gResPictImages[code - kResPictFirst];
  DbgPrintf("index %ld", long(given));
  return 0;
}

}  // extern "C"

// ---- Support of key focus, arrays and needles ----

namespace {

// The path-validity menu (string list 77 names it and its items).
constexpr int32 kPathValidityMenuID = 77, kPathValidItem = 1, kNotAPathItem = 2;

// Owner chains of a damaged heap could loop: a walk gives up after this many steps.
constexpr int32 kMaxOwnerDepth = 4096;

WindowRef PanelWindow(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? root->window : nullptr;
}

bool InUse(ObjHeap heap, ObjID id) { return id != 0 && ObjIDInUse(heap, id, int32(sizeof(PanelObjHeader))); }

// Compares the second four characters of the class tag, so the kind passed in must have four
// characters, padded with spaces as in "DCO ". A class id outside the table or without a record
// matches no kind.
bool KindIs(ObjHeap heap, ObjID id, const char* kind) {
  const int32 cls = ObjClassOf(heap, id);
  if (cls < 0 || cls >= kObjClassTableLength || gObjClassTable[cls] == nullptr) return false;
  return std::memcmp(gObjClassTable[cls]->tag + 4, kind, 4) == 0;
}

// Marks the rectangle for repaint in the panel's window, cut to the frame when one is given.
void InvalCut(ObjHeap heap, Rect r, const Rect* frame) {
  // A panel without a window has nothing to repaint. With a frame given, a rectangle that lies
  // wholly outside it is dropped.
  WindowRef w = PanelWindow(heap);
  if (w == nullptr) return;
  if (frame != nullptr && !RectSect(&r, frame, &r)) return;
  WInvalRect(w, &r);
}

}  // namespace

extern "C" {

void InvalObjRect(ObjHeap heap, ObjID obj) {
  if (!InUse(heap, obj)) return;
  (void)OInval(heap, obj, 2);
  // Besides what the object's own method marks, the pixel at its top-left corner is marked: bounds
  // starting at 10,20 give 10,20 to 11,21. The window thus has something to update even when the
  // method marks nothing. The bounds are read after the call, which may move the heap.
  const Rect b = ObjHdr(heap, obj)->bounds;
  InvalCut(heap, Rect{b.top, b.left, int16(b.top + 1), int16(b.left + 1)}, nullptr);
}

// The search begins at the owner, so an array does not count as enclosing itself. It stops at the
// first object of kind "DCO ", so an array beyond that object is not found; 0 means none.
ObjID FindEnclosingArray(ObjHeap heap, ObjID obj) {
  if (!InUse(heap, obj)) return 0;
  ObjID o = ObjHdr(heap, obj)->owner;
  for (int32 depth = 0; depth < kMaxOwnerDepth && InUse(heap, o); ++depth) {
    if (KindIs(heap, o, "DCO ")) return 0;
    if (ObjClassOf(heap, o) == kClassArray) return o;
    o = ObjHdr(heap, o)->owner;
  }
  return 0;
}

// A cluster type gives one needle for each element, and any other or missing type gives one. An
// empty cluster gives 0, so callers must not assume at least one.
int32 SlideNeedleCount(ObjHeap heap, ObjID slide) {
  if (!ObjIDInUse(heap, slide, int32(sizeof(DataDisplayObject)))) return 1;
  const TypeID type = TypeID(PanelObj<DataDisplayObject>(heap, slide)->typeId);
  const TypeDescriptor* td = type != 0 ? GetTypeDescByID(heap, type) : nullptr;
  // Six bytes are the four-byte head plus the two-byte element count read below.
  if (td == nullptr || td->code != kTDCluster || td->size < 6) return 1;
  int16 count = 0;
  std::memcpy(&count, reinterpret_cast<const uInt8*>(td) + 4, 2);
  return count;
}

void SlideSelectNeedle(ObjHeap heap, ObjID slide, int32 n) {
  if (!ObjIDInUse(heap, slide, int32(sizeof(SlideObject)))) return;
  const int32 count = SlideNeedleCount(heap, slide);
  // With 3 needles a request for 5 becomes 2, the last one. A count of 0 selects needle 0.
  n = count > 0 ? PinRange(n, 0, count - 1) : 0;
  const int32 old = int32(PanelObj<SlideObject>(heap, slide)->needleIndex);
  PanelObj<SlideObject>(heap, slide)->needleIndex = uInt32(n);
  ObjID oldFill = 0;
  // Only while the slide is blinking are the old needle's value display and fill repainted as
  // well.
  if (IsObjBlinking(heap, slide)) {
    const ObjID display = OFindPart(heap, slide, kPartValueDisplay, old);
    if (display != 0 && (ObjHdr(heap, display)->flags & kObjHidden) == 0) (void)OInval(heap, display, 0);
    oldFill = OFindPart(heap, slide, kPartSlideFill, old);
  }
  Rect frame;
  const bool framed = GetObjFrameRect(heap, slide, nullptr, &frame) != 0 || OFindPart(heap, slide, kPartFrame, 0) != 0;
  const Rect* cut = framed ? &frame : nullptr;
  if (oldFill != 0 && (ObjHdr(heap, oldFill)->flags & kObjHidden) == 0)
    InvalCut(heap, ObjHdr(heap, oldFill)->bounds, cut);
  // The needle losing the selection and the one gaining it are both marked. When they are the
  // same, it is simply marked twice.
  for (const int32 ordinal : {old, n}) {
    const ObjID needle = OFindPart(heap, slide, kPartNeedle, ordinal);
    if (needle != 0) InvalCut(heap, ObjHdr(heap, needle)->bounds, cut);
  }
}

// Stores the length of the needle as its bounding rectangle shows it, so the needle's bounds must
// be up to date before the call. Without a needle of that ordinal the stored radius stays.
void KnobSetNeedleRadius(ObjHeap heap, ObjID knob, int32 ordinal) {
  if (!ObjIDInUse(heap, knob, int32(sizeof(KnobObject)))) return;
  const ObjID needle = OFindPart(heap, knob, kPartNeedle, ordinal);
  if (needle == 0) return;
  const Rect r = ObjHdr(heap, needle)->bounds;
  const int32 w = r.right - r.left, h = r.bottom - r.top;
  uInt32 radius;
  // A rectangle at most one pixel wide or high is an upright or level needle, and its long side is
  // the length. Otherwise the diagonal counts, cut to a whole number: 30 by 40 gives 50.
  if (w <= 1) radius = uInt32(h);
  else if (h <= 1) radius = uInt32(w);
  else radius = uInt32(std::sqrt(double(w) * w + double(h) * h));
  PanelObj<KnobObject>(heap, knob)->needleRadius = radius;
  // The frame of that ordinal: whether its pictures draw alike may follow the radius.
  if (const ObjID frame = OFindPart(heap, knob, kPartFrame, ordinal)) (void)CosmCheckPartsFlag(heap, knob, frame);
}

void PreparePathValidityMenu(ObjHeap heap, ObjID path) {
  MenuHandle menu = GetMenuByID(kPathValidityMenuID);
  if (menu == nullptr || !InUse(heap, path)) return;
  const ObjID dco = ObjHdr(heap, path)->owner;
  if (!InUse(heap, dco)) return;
  // The answer is the address of the path value as a 32-bit number, 0 when there is none; the path
  // handle is then copied from that address.
  const int32 at = OGetData(heap, dco, path, 2, nullptr);
  if (at == 0) return;
  Path p = nullptr;
  std::memcpy(&p, reinterpret_cast<const void*>(uintptr_t(uInt32(at))), sizeof p);
  // An empty path counts as not a path. Both items are set each time, so exactly one is checked
  // whatever the menu showed before.
  const bool valid = p != nullptr && FIsPath(p);
  MCheckItem(menu, kPathValidItem, valid ? 1 : 0);
  MCheckItem(menu, kNotAPathItem, valid ? 0 : 1);
}

// Sends the event to one part by writing the path that leads there: the control with the part's
// list index, the part as the end, and a zeroed frame as terminator. The caller must supply room
// for three frames and have set frame[0].kind, which is not written here. 0 means that nothing was
// sent.
int32 ODoitToPart(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, ObjPathFrame* frame, ObjReply* record) {
  const ObjID part = OFindPart(heap, obj, partId, ordinal);
  if (part == 0 || frame == nullptr) return 0;
  const int32 index = OListFind(heap, PartsOf(heap, obj), part);
  if (index < 0) return 0;
  frame[0].object = obj;
  frame[0].state = kPathToPart;
  frame[0].index = uInt32(index);
  frame[1] = ObjPathFrame{part, kKindDDO, kPathEnd, 0};
  frame[2] = ObjPathFrame{0, 0, 0, 0};
  return ODoit(heap, part, &frame[1], int32(kCmdText), record);
}

int32 SlideFocusNeedle(ObjHeap heap, ObjID slide, int32 n, ObjPathFrame* frame, ObjReply* record, int32 redraw) {
  if (!ObjIDInUse(heap, slide, int32(sizeof(SlideObject)))) return 0;
  if (record != nullptr) {
    // A range from 0 to the largest positive number selects the whole text when the display takes
    // the focus.
    record->key.selStart = 0;
    record->key.selEnd = 0x7FFFFFFF;
  }
  int32 r = ODoitToPart(heap, slide, kPartValueDisplay, n, frame, record);
  // The display did not take the focus through the message, so it is given directly. On success
  // the Tab bit is cleared and kResGoOn set, or a Tab walk would carry on past this slide.
  if ((r & kResGoOn) == 0) {
    const ObjID display = OFindPart(heap, slide, kPartValueDisplay, n);
    if (display != 0 && SetKeyFocus(heap, display, 0, nullptr) == kNoErr) {
      r = (r & ~int32(kResTabNext)) | int32(kResGoOn);
      if (redraw) InvalObjRect(heap, slide);
    }
  }
  // Runs whether or not the focus was taken. It also pins n into range, while the calls above use
  // n as given.
  SlideSelectNeedle(heap, slide, n);
  return r;
}

}  // extern "C"

// ---- Object utilities ----

namespace {

// While this is null, TickIntervalNow reads MilliTicks.
uInt32 (*gTickClock)() = nullptr;
// One mark serves all callers of CheckTickInterval, so a caller timing its own interval has to
// pass a start value.
uInt32 gTickMark = 0;

// The kind-name string list of a class, 0 when the class name stands for itself.
int32 KindNameList(ObjHeap heap, ObjID obj) {
  switch (ObjClassOf(heap, obj)) {
    case kClassRefNum: {
      const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
      // The kind word lies after the four-byte head, hence the minimum size of 6. A missing or
      // shorter type gives -1, which falls to the default and so to the class name.
      const int32 kind =
          td != nullptr && td->size >= 6 ? *reinterpret_cast<const int16*>(reinterpret_cast<const uInt8*>(td) + 4) : -1;
      switch (kind) {
        case 0:
        case 2: return 3408;
        case 1: return 3402;
        case 3: return 3405;
        case 4: return 3406;
        case 5: return 3407;
        default: return 0;
      }
    }
    case kClassTable: return 3301;
    case kClassGraphChart: {
      const int32 kind = ObjIDInUse(heap, obj, int32(sizeof(GraphObject))) ? PanelObj<GraphObject>(heap, obj)->kind : 0;
      // The tests run upwards and each relies on those before it: kind 4 gives 3510, kind 5 gives
      // 3501 and kind 104 gives 3509.
      if (kind == 0 || kind > 106) return 3500;
      if (kind < 3) return 3504;
      if (kind <= 4) return 3510;
      if (kind <= 103) return 3501;
      return 3509;
    }
    case kClassTypeDefinition: return 11120;
    default: return 0;
  }
}

}  // namespace

extern "C" {

int32 DisplayNumValue(ObjHeap heap, ObjID obj, void* value, void* old) {
  if (value == nullptr || OFindPart(heap, obj, kPartTextDisplay, 0) == 0) return 0;
  ObjHeapHdrExtension* root = HeapRoot(heap);
  const ObjID focus = root != nullptr ? root->keyFocus : 0;
  // The root shows no key focus while the value is displayed. It is put back afterwards through a
  // freshly read root, because the display method may have moved the heap.
  if (root != nullptr) root->keyFocus = 0;
  const int32 r = ODisplayVal(heap, obj, old, value);
  if ((root = HeapRoot(heap)) != nullptr) root->keyFocus = focus;
  return r;
}

void GetObjKindName(ObjHeap heap, ObjID obj, PStr out) {
  out[0] = 0;
  if (!ObjIDInUse(heap, obj, 0)) return;
  const int32 list = KindNameList(heap, obj);
  if (list == 0) {
    const ObjClassRecord* cls = gObjClassTable[ObjClassOf(heap, obj)];
    if (cls != nullptr) std::memcpy(out, cls->name, size_t(cls->name[0] < 31 ? cls->name[0] : 31) + 1);
    return;
  }
  // The name is the first string of the list. Without the run-time resource file, or when the read
  // fails, the caller gets an empty string.
  if (RunTimeState.runTimeRsrc == 0 || RGetIndString(RunTimeState.runTimeRsrc, out, list, 1) != kNoErr) out[0] = 0;
}

// The answer is the height of the part's font, measured on a two-character sample; the characters
// of the text itself play no role. A missing part or one without a text is an internal failure and
// gives 0.
int16 OPartTextWidth(ObjHeap heap, ObjID obj, int32 partId) {
  const ObjID part = Hdr(heap, obj) != nullptr ? OFindPart(heap, obj, partId, 0) : 0;
  if (part == 0 || !ObjIDInUse(heap, part, int32(sizeof(LabelObject))) ||
      PanelObj<LabelObject>(heap, part)->text == nullptr) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "OPartTextWidth: no such part");
    return 0;
  }
  const TextRecord text = PanelObj<LabelObject>(heap, part)->text;
  FontMetricsRec m{0, 0};
  static const uInt8 kSample[] = {'W', 'g'};
  TFontMetrics(kSample, 2, reinterpret_cast<const TextRecordData*>(*text)->font, &m);
  return m.height;
}

// Answers 1 once more than the interval has passed since the mark, then sets the mark to now. A
// start of 0 keeps the mark from the last call, so repeated calls with 0 give a steady beat.
int32 CheckTickInterval(uInt32 start, uInt32 interval) {
  if (start != 0) gTickMark = start;
  const uInt32 now = TickIntervalNow();
  // The signed difference holds when the tick counter wraps: mark 0xFFFFFFF0 plus interval 0x20 is
  // due at 0x10, and at 0x11 the difference is 1. A call exactly on the due tick still answers 0.
  if (int32(now - (gTickMark + interval)) > 0) {
    gTickMark = now;
    return 1;
  }
  return 0;
}

void SetTickIntervalClockSeam(uInt32 (*clock)()) { gTickClock = clock; }

uInt32 TickIntervalNow() { return gTickClock != nullptr ? gTickClock() : MilliTicks(); }

int32 MatchesPanelPick(ObjHeap heap, ObjID obj) {
  // The test for a null heap keeps an empty track record, whose heap is null too, from matching.
  return heap != nullptr && heap == gCurrTrack.heap && obj == gCurrTrack.object ? 1 : 0;
}

}  // extern "C"

// ---- Ending an edit and the Tab walk ----

namespace {

// The kind is the second half of the class tag, copied byte for byte so that it compares with the
// kKind constants. It is 0 for an unused object or a class without a record.
ResType ClassKind(ObjHeap heap, ObjID id) {
  if (!ObjIDInUse(heap, id, 0)) return 0;
  const ObjClassRecord* r = ClassRecordOf(ObjClassOf(heap, id));
  ResType k = 0;
  if (r != nullptr) std::memcpy(&k, r->tag + 4, 4);
  return k;
}

constexpr int32 kFocusPathFrames = kKeyFocusPathSize / int32(sizeof(ObjPathFrame));
// Key codes that give focus without a Tab: a key binding, the key-focus attribute.
constexpr uInt32 kKeyFocusFromBinding = 42, kKeyFocusFromAttribute = 43;

}  // namespace

extern "C" {

// Ends an edit by sending a vkRestore key along the saved focus path; the part being edited then
// takes the stashed text back in OEditObjText. Without key focus or a stash there is nothing to
// undo.
void EndHeapTextEdit(ObjHeap heap, ObjID obj) {
  ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || root->keyFocus == 0 || root->stashedText == nullptr) return;
  Handle saved = root->keyFocusPath;
  if (saved == nullptr || *saved == nullptr || AZGetHandleSize(saved) < int32(sizeof(ObjPathFrame))) return;
  // A copy: the path handle may change while the message runs.
  ObjPathFrame path[kFocusPathFrames + 1] = {};
  // The count is capped to the local array, which has one spare zeroed frame, so the copied path
  // still ends in a frame of kind 0.
  int32 n = AZGetHandleSize(saved) / int32(sizeof(ObjPathFrame));
  if (n > kFocusPathFrames) n = kFocusPathFrames;
  std::memcpy(path, *saved, size_t(n) * sizeof(ObjPathFrame));
  int32 last = 0;
  while (last + 1 < n && path[last + 1].kind != 0) ++last;
  // With a path of A, B, C, object 0 sends from A and B sends from B. An object not on the path
  // sends from the last frame, C.
  int32 from = 0;
  if (obj != 0) {
    from = last;
    for (int32 i = 0; i <= last; ++i)
      if (path[i].object == obj) {
        from = i;
        break;
      }
  }
  ObjReply reply{};
  reply.key.event.code = weKey;
  reply.key.event.data[4] = uInt32(uInt16(vkRestore));
  reply.key.selStart = reply.key.selEnd = 0;
  (void)ODoit(heap, path[from].object, &path[from], int32(kCmdText), &reply);
  root = HeapRoot(heap);
  // The part that took the stash has cleared this pointer. If it is still set, no part owns the
  // text, so it is disposed here; otherwise it would leak and be taken up by a later edit.
  if (root != nullptr && root->stashedText != nullptr) {
    DbgPrintf("Heap Stash Text isn't null");
    DBFailure(MG_SOURCE_FILE, __LINE__, "EndHeapTextEdit: stash left after the restore");
    TDispose(root->stashedText);
    root->stashedText = nullptr;
  }
}

// Offers the focus to the entries of the container's Tab list in turn, starting after the current
// one, until one does not pass it on. The frames from frame on are rewritten for each entry, so
// the caller must supply room for four.
int32 OTabToNextControl(ObjHeap heap, ObjID container, ObjPathFrame* frame, ObjReply* reply) {
  const uInt32 key = reply->key.event.data[4] & 0xFFFF;
  if (key == kKeyFocusFromBinding || key == kKeyFocusFromAttribute) return 0;
  ObjHeapHdrExtension* root = HeapRoot(heap);
  const ObjID c = container != 0 ? container : (root != nullptr ? root->top : 0);
  if (!ObjIDInUse(heap, c, int32(sizeof(ClusterObject)))) return 0;
  const bool isPanel = ClassKind(heap, c) == kKindFrontPanel;
  const ObjID tabs = PanelObj<ClusterObject>(heap, c)->elements;
  int32 start;
  // The frame may index the Tab list already or the item list. In the second case the item is
  // looked up in the Tab list and the frame is changed to match, since the two lists can be
  // ordered differently.
  if (frame->state == kPathToTabEntry) {
    start = int32(frame->index);
  } else if (frame->state == kPathToItem) {
    const ObjID item = OListAt(heap, PanelObj<ClusterObject>(heap, c)->items, int32(frame->index));
    start = OListFind(heap, tabs, item);
    frame->index = uInt32(start);
    frame->state = kPathToTabEntry;
  } else {
    DBFailure(MG_SOURCE_FILE, __LINE__, "OTabToNextControl: frame state");
    return 0;
  }
  const int32 count = OListCount(heap, tabs);
  // A start outside the list (an item that takes no Tab) walks nowhere.
  if (count == 0 || start < 0 || start >= count) return 0;
  const bool back = (reply->key.event.data[2] & wmShift) != 0;
  int32 index = start, answer = 0;
  // Each entry is offered at most once; an entry that is no data controller (a damaged panel's
  // Tab list) is passed over.
  for (int32 visited = 0; visited < count; ++visited) {
    (void)ForceEndKeyFocus(heap);
    // The walk wraps at both ends: with 4 entries, forward from 3 goes to 0 and back from 0 goes
    // to 3.
    index = back ? (index == 0 ? count - 1 : index - 1) : (index + 1 == count ? 0 : index + 1);
    reply->key.selStart = 0;
    reply->key.selEnd = 0x7FFFFFFF;
    const ObjID entry = OListAt(heap, tabs, index);
    // The walk is back where it began. A lone entry gets the message itself, so Tab can re-enter
    // it; in a longer list the last answer is returned.
    if (index == start) {
      if (count == 1 && entry != 0) return ODoit(heap, entry, frame + 1, int32(kCmdText), reply);
      return answer;
    }
    if (entry == 0 || ClassKind(heap, entry) != (isPanel ? kKindController : kKindDDO)) continue;
    frame->index = uInt32(index);
    if (isPanel) {
      // On a panel the list holds data controllers, so the path needs a further frame for the
      // control below. In a cluster the entries are the controls themselves.
      const ObjID control = ObjIDInUse(heap, entry, int32(sizeof(FPDataControllerObject)))
                                ? PanelObj<FPDataControllerObject>(heap, entry)->control
                                : 0;
      if (control == 0) continue;
      frame[1].object = entry;
      frame[2] = ObjPathFrame{control, kKindDDO, kPathEnd, 0};
      frame[3] = ObjPathFrame{0, 0, 0, 0};
    } else {
      frame[1] = ObjPathFrame{entry, kKindDDO, kPathEnd, 0};
      frame[2] = ObjPathFrame{0, 0, 0, 0};
    }
    answer = ODoit(heap, frame[1].object, frame + 1, int32(kCmdText), reply);
    // A set kResTabNext means that the entry passed the focus on, and the next one is tried.
    if ((uInt32(answer) & kResTabNext) == 0) return answer;
  }
  return answer;
}

}  // extern "C"

// ---- Editing the text of a part ----

namespace {

constexpr uInt32 kPartKeysToSetter = 0x20000;   // keys go to the control's text setter
constexpr uInt32 kPartLineFeedEnds = 0x200000;  // a typed line feed ends the edit like Enter
constexpr uInt32 kVIStateEditMode = 0x80000;
constexpr uInt32 kKeyTab = 38, kKeyShiftTab = 39;

bool IsKeyEvent(const ObjReply* reply) { return reply->key.event.code == weKey || reply->key.event.code == 7; }
uInt32 KeyCodeOf(const ObjReply* reply) { return reply->key.event.data[4] & 0xFFFF; }

uInt32 VIStateOf(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  const VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  // Without a VI the state reads as 0, so a test for edit mode fails.
  return vi != nullptr && *vi != nullptr ? (*vi)->state : 0;
}
bool HasWindow(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr && root->window != nullptr;
}
bool IsPanelHeap(ObjHeap heap) { return ObjHeapHdr(heap)->kind == kObjHeapFrontPanel; }
// A dialog's panel: a VI of kind 0 that is not being edited.
bool IsDialogPanel(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  const VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  // Without a VI the answer is false, and OEditObjText then lets Enter end the edit.
  return vi != nullptr && *vi != nullptr && (*vi)->kind == 0 && ((*vi)->state & kVIStateEditMode) == 0;
}
TextRecord PartText(ObjHeap heap, ObjID part) {
  return ObjIDInUse(heap, part, int32(sizeof(LabelObject))) ? PanelObj<LabelObject>(heap, part)->text : nullptr;
}
// These are the keys that OEditPartText still passes on when the control cannot be operated:
// moving, copying, restoring and ending. vkCut, vkPaste and typed characters must stay out, or a
// reader could alter the text.
bool KeyReachesIndicator(uInt32 key) {
  switch (key) {
    case vkEnter:
    case vkUp:
    case vkDown:
    case vkLeft:
    case vkRight:
    case vkHome:
    case vkEnd:
    case vkPageUp:
    case vkPageDown:
    case vkCopy:
    case vkRestore:
    case vkFinish: return true;
    default: return false;
  }
}

// Pastes the reply's text over the selection (the reply's range first when it gives one);
// keepFont gives the pasted characters the font the text had.
void PasteStep(ObjReply* reply, TextRecord text, int32 draw, bool keepFont) {
  TextRecord clip = reply->key.text;
  if (clip == nullptr || text == nullptr) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "paste without a source or a destination text");
    return;
  }
  // An all-ones value at either end means that no range was given, and the text's own selection is
  // replaced.
  if (reply->key.selStart != 0xFFFFFFFFu && reply->key.selEnd != 0xFFFFFFFFu)
    TSetSelection(text, int32(reply->key.selStart), int32(reply->key.selEnd));
  if (!keepFont) {
    TPaste(text, clip, draw);
    return;
  }
  // Taken before the paste, which can bring in the clip's own font. The paste is then done
  // undrawn, so the text appears only once the font is right.
  const FontNumber font = TGetFontRef(text);
  Handle pasted = TGetText(clip);
  uInt32 n = 0;
  if (pasted != nullptr && *pasted != nullptr && AZGetHandleSize(pasted) >= 4) std::memcpy(&n, *pasted, 4);
  TPaste(text, clip, 0);
  uInt32 start = 0, end = 0;
  (void)TGetSelection(text, &start, &end);
  // After the paste the selection ends behind the new characters, so they start n before that: end
  // 12 with 5 pasted gives 7. That range gets the font, then the selection is closed to a caret at
  // its end.
  const int32 from = int32(end) - int32(n) > 0 ? int32(end) - int32(n) : 0;
  TSetSelection(text, from, int32(end));
  TSetFont(text, font, 0x8D, 0);
  TSetSelection(text, int32(end), int32(end));
  if (draw != 0) (void)TDraw(text);
}

}  // namespace

extern "C" {

// Applies one event to the part's text record and returns the incoming bits with the results
// added. kResGoOn is set from the start and taken away when the edit ends or the focus is refused.
// A part too short for a text returns the bits unchanged.
int32 OEditObjText(ObjHeap heap, ObjID part, ObjReply* reply, int32 bits) {
  uInt32 r = uInt32(bits) | kResGoOn;
  if (!ObjIDInUse(heap, part, int32(sizeof(LabelObject)))) return bits;
  PanelObjHeader* h = ObjHdr(heap, part);
  const int32 partId = h->partId;
  reply->partId = partId;
  reply->ordinal = h->ordinal;
  TextRecord text = PanelObj<LabelObject>(heap, part)->text;
  const ObjID control = h->owner;
  if (!IsKeyEvent(reply)) {
    if (reply->key.event.code == 1) {
      const int32 showEnter = IsPanelHeap(heap) || (VIStateOf(heap) & kVIStateEditMode) != 0 ? 1 : 0;
      if (SetKeyFocus(heap, control, showEnter, text) != kNoErr) r &= ~kResGoOn;
    }
    return int32(r);
  }
  uInt32 key = KeyCodeOf(reply);
  const uInt32 ch = reply->key.event.data[3], mods = reply->key.event.data[2];
  // Turned into vkEnter before the switch, so the line feed ends the edit and does not reach the
  // text as a character.
  if ((h->flags & kPartLineFeedEnds) != 0 && key == uInt32(vkAscii) && ch == 10) key = vkEnter;
  // Set for keys that the shared step after the switch must apply to the text. Cut, copy, paste,
  // restore and Enter do their work in their own cases.
  bool apply = false;
  switch (key) {
    case vkUp:
    case vkDown:
    case vkLeft:
    case vkRight:
    case vkHome:
    case vkEnd:
    case vkPageUp:
    case vkPageDown: apply = true; break;
    case vkCut:
      TCut(text, reply->key.text, 1);
      // The record has already been changed, so the setter gets no text and no key, and its result
      // bits are kept. The header is read again for the flag because the setter may have moved the
      // heap.
      if (text != nullptr) r |= CtlSetText(heap, part, nullptr, 0, 0, 0);
      ObjHdr(heap, part)->flags |= kObjTextChanged;
      break;
    case vkCopy: TCopySelection(text, reply->key.text); break;
    case vkPaste:
      // A panel without a window (the clipboard's) takes the text undrawn.
      PasteStep(reply, text, HasWindow(heap) ? 1 : 0, partId != kPartMain && partId != kPartLabel);
      if (text != nullptr) r |= CtlSetText(heap, part, nullptr, 0, 0, 0);
      ObjHdr(heap, part)->flags |= kObjTextChanged;
      break;
    case vkRestore: {
      ObjHeapHdrExtension* root = HeapRoot(heap);
      if (root != nullptr && root->stashedText != nullptr) {
        // The part's current text is dropped and the stash takes its place. The root's pointer is
        // cleared so that the text has one owner, and focusText must follow because it may name
        // the text just disposed.
        if (text != nullptr) TDispose(text);
        text = root->stashedText;
        root->stashedText = nullptr;
        PanelObj<LabelObject>(heap, part)->text = text;
        if (root->focusText != nullptr) root->focusText = text;
        if (HasWindow(heap)) (void)TDraw(text);
      }
      break;
    }
    case vkFinish:
    case vkEnter: {
      if (key == uInt32(vkFinish)) r &= ~kResGoOn;
      // In a dialog Enter leaves the text active and kResGoOn set, so editing goes on. vkFinish
      // ends the edit in any panel.
      const bool ends = !IsDialogPanel(heap);
      if (ends) r &= ~kResGoOn;
      if ((ends || key == uInt32(vkFinish)) && text != nullptr) TDeactivate(text, HasWindow(heap) ? 1 : 0);
      h = ObjHdr(heap, part);
      // The change mark moves from the part to the result, so one change is reported once.
      if ((h->flags & kObjTextChanged) != 0) {
        h->flags &= ~kObjTextChanged;
        r |= kResTextChanged;
      }
      if ((r & kResTextChanged) == 0) {
        if (FindEnclosingArray(heap, part) != 0) InvalPanelRect(heap, &ObjHdr(heap, part)->bounds);
      } else {
        const ObjHeapHdrExtension* root = HeapRoot(heap);
        const VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
        if (vi != nullptr)
          MarkDocModified(vi, reinterpret_cast<Handle>(heap), partId == kPartLabel ? 0x80000004u : 0x80000100u);
        // Such a part is sized to its text, so a relayout is asked for and its present bounds are
        // kept in gLastOldRect before they change.
        if ((ObjHdr(heap, part)->flags & kPartKeysToSetter) != 0) {
          r |= kResRelayout;
          gLastOldRect = ObjHdr(heap, part)->bounds;
        }
        InvalPanelRect(heap, &ObjHdr(heap, part)->bounds);
      }
      break;
    }
    default:
      // Any other key counts as a change, while the cursor keys above are applied without setting
      // the mark.
      ObjHdr(heap, part)->flags |= kObjTextChanged;
      apply = true;
      break;
  }
  if (apply && text != nullptr) {
    // A part flagged for it has its keys applied by the control's text setter, which sizes the
    // part to its text; other parts take them straight into the text record.
    if ((ObjHdr(heap, part)->flags & kPartKeysToSetter) != 0)
      r |= CtlSetText(heap, part, reinterpret_cast<const uInt8*>(uintptr_t(ch)), -1, int32(key), mods);
    else TKey(text, int32(key), ch, mods, 0);
    const PanelObjHeader* owner =
        ObjIDInUse(heap, control, int32(sizeof(PanelObjHeader))) ? ObjHdr(heap, control) : nullptr;
    // The text is drawn unless there is no window or the owning control is hidden; an owner that
    // cannot be read does not prevent drawing.
    if (HasWindow(heap) && (owner == nullptr || (owner->flags & kObjHidden) == 0)) (void)TDraw(text);
    if (IsPanelHeap(heap) || partId == kPartLabel || partId == kPartMain) r &= ~kResRelayout;
  }
  // A restore may have replaced the record, so the caller gets the current one.
  reply->key.text = text;
  return int32(r);
}

// Handles a control's text part in two stages chosen by kResTabNext. Without the bit, events give
// the focus or edit the text; with it, the focus is leaving and the edit is closed. A missing or
// hidden part returns the bits unchanged.
int32 OEditPartText(ObjHeap heap, ObjID control, ObjID part, int32 partId, ObjReply* reply, int32 bits) {
  if (part == 0) part = OFindPart(heap, control, partId, 0);
  if (part == 0 || !ObjIDInUse(heap, part, int32(sizeof(LabelObject))) || (ObjHdr(heap, part)->flags & kObjHidden) != 0)
    return bits;
  uInt32 r = uInt32(bits);
  const bool key = IsKeyEvent(reply);
  const uInt32 code = KeyCodeOf(reply);
  if (key && (code == kKeyFocusFromBinding || code == kKeyFocusFromAttribute) && (r & (kResTabNext | kResGoOn)) == 0)
    return bits;
  TextRecord text = PartText(heap, part);
  ObjHeapHdrExtension* root = HeapRoot(heap);
  if ((r & kResTabNext) == 0) {
    if (key) {
      // Keys belong to the control that holds the key focus, so one sent to any other is reported
      // and not applied.
      if (root == nullptr || root->keyFocus != control) {
        DBFailure(MG_SOURCE_FILE, __LINE__, "OEditPartText: a key for a control without key focus");
        return bits;
      }
      // These codes mean that the focus has arrived, so they select and activate the text and are
      // not typed into it. Recording focusText lets a later vkRestore point it at the restored
      // record.
      if (code == kKeyTab || code == kKeyShiftTab || code == kKeyFocusFromBinding || code == kKeyFocusFromAttribute) {
        if (text != nullptr) {
          TSetSelection(text, int32(reply->key.selStart), int32(reply->key.selEnd));
          if (HasWindow(heap)) TActivate(text, 1);
        }
        ShowEnterButton(heap, 1);
        r |= kResGoOn;
        if ((root = HeapRoot(heap)) != nullptr) root->focusText = text;
        reply->key.text = text;
        reply->partId = partId;
        return int32(r);
      }
      if (CtlIsOperable(heap, control) == 0 && !KeyReachesIndicator(code)) return bits;
      return OEditObjText(heap, part, reply, int32(r));
    }
    if (reply->key.event.code == 1) {
      // The focus is requested first, and the text is selected and activated only when it was
      // granted. A refusal clears kResGoOn.
      if (SetKeyFocus(heap, control, CtlIsOperable(heap, control), text) == kNoErr) {
        if (text != nullptr) {
          TSetSelection(text, int32(reply->key.selStart), int32(reply->key.selEnd));
          if (HasWindow(heap)) TActivate(text, 1);
        }
      } else {
        r &= ~kResGoOn;
      }
    }
    return int32(r);
  }
  // kResTabStays leaves the text active. Otherwise it is deactivated and the part's change mark is
  // moved into the result, so the change is still reported when the edit ends by Tab and not by
  // Enter.
  if ((r & kResTabStays) == 0) {
    reply->key.text = text;
    if (text != nullptr && HasWindow(heap)) TDeactivate(text, 1);
    PanelObjHeader* h = ObjHdr(heap, part);
    if ((h->flags & kObjTextChanged) != 0) {
      h->flags &= ~kObjTextChanged;
      r |= kResTextChanged;
    }
    reply->partId = partId;
  }
  return int32(r);
}

}  // extern "C"

extern "C" {

// Follows two stored links from the numeric part to find the object whose unit label is applied
// again. A missing link ends the search silently; a last object without a usable owner is an
// internal failure.
void ReapplyUnitLabel(ObjHeap heap, ObjID obj) {
  const ObjID part = OFindPart(heap, obj, kPartRampNumeric, 0);
  // The link is the four-byte word at offset 40, so an object must have 44 bytes for it to be
  // read.
  if (part == 0 || !ObjIDInUse(heap, part, 44)) return;
  const ObjID first = *reinterpret_cast<const ObjID*>(ObjAddr(heap, part) + 40);
  if (first == 0 || !ObjIDInUse(heap, first, 44)) return;
  const ObjID further = *reinterpret_cast<const ObjID*>(ObjAddr(heap, first) + 40);
  if (further == 0 || !ObjIDInUse(heap, further, int32(sizeof(PanelObjHeader)))) return;
  const ObjID owner = ObjHdr(heap, further)->owner;
  if (owner == 0 || !ObjIDInUse(heap, owner, int32(sizeof(PanelObjHeader)))) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "ReapplyUnitLabel: no owner");
    return;
  }
  (void)ApplyUnitLabelText(heap, owner);
}

}  // extern "C"
