// Palette menus: the item records after a 4-byte header, sizing and the grid's geometry, the
// hit test with the label strip and sub-palettes, keyboard moves in the grid, cell and whole
// drawing with icons loaded through the owner, and the purge of loaded icons.
#include "palmenu.h"

#include <algorithm>
#include <cstring>

#include "FONTMGR.h"
#include "dbgtools.h"
#include "device.h"
#include "drawmgr.h"
#include "memory.h"
#include "scroll.h"
#include "support.h"
#include "textmgr.h"
#include "window.h"

namespace {

// Runs menus whose items appear as a grid of icon cells. Items are variable-length records laid
// end to end in the menu's handle, so an item is found by walking from the first one.
// PaletteMenuDefProc takes the menu's events and hands them to the sizing, hit test, key, drawing
// and deletion routines. PMCalcSize stores the size rectangle and the label flag from which the
// geometry is derived; adding or deleting items empties the rectangle, and the next layout
// measures again. PMDrawAll asks the owner callback for icons not yet loaded, and PMPurgeIcons
// marks released ones so that a later drawing loads them again.
constexpr char kSource[] = "palmenu";

MenuRec* M(MenuHandle m) { return *m; }
void Failure(int32 line, const char* message) { (void)DBFailure(kSource, line, message); }

// Rounds up to a multiple of 4: 5 gives 8, 8 stays 8.
int32 RoundUp4(int32 n) { return (n + 3) & ~3; }
// The label is a length byte plus its characters, padded so that the data after it starts on a
// multiple of 4. Five characters take 6 bytes and fill 8; an empty label still takes 4.
int32 LabelArea(const PaletteMenuItem* it) { return RoundUp4(it->label[0] + 1); }
int32 ItemSize(const PaletteMenuItem* it) { return kPMItemFixed + it->areaSize; }
// This is the padded length: 10 bytes of appended data are answered as 12.
int32 DataLength(const PaletteMenuItem* it) { return it->areaSize - LabelArea(it); }
uInt8* DataOf(PaletteMenuItem* it) { return it->label + LabelArea(it); }

PaletteMenuHeader* Header(MenuHandle m) { return reinterpret_cast<PaletteMenuHeader*>(MItemsBase(m)); }
// At least 1, because the grid arithmetic divides by it.
int32 Columns(MenuHandle m) { return std::max<int32>(1, Header(m)->columns); }
PaletteMenuItem* First(MenuHandle m) { return reinterpret_cast<PaletteMenuItem*>(MItemsBase(m) + 4); }
// Does not check n, so the caller must know it lies in 1..count. The pointer leads into the menu's
// relocatable block and has to be fetched again after a call that may move it.
PaletteMenuItem* ItemAt(MenuHandle m, int32 n) {
  PaletteMenuItem* it = First(m);
  for (int32 k = 1; k < n; ++k) it = PMNextItem(it);
  return it;
}
// The checked form of ItemAt: null for no menu or a number outside 1..count.
PaletteMenuItem* Item(MenuHandle m, int32 n) { return m && n >= 1 && n <= M(m)->count ? ItemAt(m, n) : nullptr; }
int32 OffsetOf(MenuHandle m, const PaletteMenuItem* it) {
  return int32(reinterpret_cast<const uInt8*>(it) - reinterpret_cast<const uInt8*>(*m));
}
bool HasSubOrFolder(const PaletteMenuItem* it) { return it->submenu != nullptr || (it->flags & kPMItemFolder); }

MenuHandle gDrawing;    // the palette PMDrawAll is drawing
MenuHandle gLabelMenu;  // the palette whose label strip shows gLabelItem
int32 gLabelItem = -1;  // -1: nothing remembered
// One callback for all palettes. It may be null; PMDrawAll then turns an unloaded icon into 0 and
// the item shows its label.
PMOwnerProc gOwner;
PMKeyHookProc gKeyHook;
struct {
  MenuHandle menu;
  int32 item;
  uInt32 since;
} gRest;  // where the pointer rests, for sub-palettes

bool OneBit() { return DIsBlackWhite() != 0; }
RGBColor MenuText() { return OneBit() ? kBlack : MGetSysColors()->menuText; }
RGBColor MenuBack() { return OneBit() ? kWhite : MGetSysColors()->menuBack; }

// Empty or inverted rectangles draw nothing, which lets callers pass the label strip of a palette
// without labels.
void Fill(Rect r, RGBColor c) {
  if (r.top >= r.bottom || r.left >= r.right) return;
  (void)DSelectNormPen(c, c == kBlack ? kBlack : kWhite);
  (void)DPaintRect(&r);
}
void Frame(Rect r, RGBColor c) {
  if (r.top >= r.bottom || r.left >= r.right) return;
  (void)DSelectNormPen(c, c == kBlack ? kBlack : kWhite);
  (void)DFrameRect(&r);
}
void Line(int32 h1, int32 v1, int32 h2, int32 v2, RGBColor c) {
  (void)DSelectNormPen(c, c == kBlack ? kBlack : kWhite);
  (void)DMoveTo(h1, v1);
  (void)DLineTo(h2, v2);
}
// A one-pixel edge round r (its outermost pixels): first colour on the top and left, second on
// the bottom and right.
void Edge(const Rect& r, RGBColor topLeft, RGBColor bottomRight) {
  // Bottom and right lie just outside a rectangle, so its last pixels are one less: right 10 gives
  // column 9.
  const int32 t = r.top, l = r.left, b = r.bottom - 1, rt = r.right - 1;
  Line(l, b, l, t, topLeft);
  Line(l, t, rt, t, topLeft);
  // The second colour's lines start one pixel in, so they do not begin on the corners where the
  // first colour's lines start and end.
  Line(rt, t + 1, rt, b, bottomRight);
  Line(l + 1, b, rt, b, bottomRight);
}

// Draws through the menu's window when it is open, else into the current port.
template <class F> void InMenuWindow(MenuHandle m, F draw) {
  WindowRef w = M(m)->window;
  if (!w) {
    draw();
    return;
  }
  // WDone takes back what WSetup saved, so draw has to come back normally for the two calls to
  // stay paired.
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  draw();
  WDone(saved);
}

// The event word carries the four bytes of a Point, copied bit for bit; PMGetItemInfo packs its
// answers the same way.
Point WordPoint(const WEvent* e, int32 k) {
  Point p;
  const uInt32 w = MenuWord(e, k);
  std::memcpy(&p, &w, 4);
  return p;
}

// Relies on the flag PMCalcSize stores, so the palette must have been measured first; PMLayout
// sees to that.
int32 LabelHeight(MenuHandle m) { return Header(m)->hasLabels ? MPaletteLabelHeight() : 0; }

int32 PWidth(ConstPStr s) {
  if (s[0] == 0) return 0;
  FontMetricsRec fm{};
  TFontMetrics(s + 1, s[0], TBoldAppFont(), &fm);
  return fm.width;
}

// The background is filled before the text is looked at, so an empty text clears the box.
void CentredText(const Rect& box, ConstPStr text, RGBColor fore, RGBColor back) {
  Fill(box, back);
  if (text[0] == 0) return;
  Rect b = box;
  // Room for the longest counted string: the length byte and 255 characters.
  uInt8 chars[256];
  std::memcpy(chars, text, size_t(text[0]) + 1);
  (void)TBox(&b, kTModeCenter, chars + 1, chars[0], TBoldAppFont(), fore, kTransparent, fore, kTransparent);
}

void ClearLabelStrip(MenuHandle m) {
  Rect strip;
  PMLayout(m, nullptr, &strip);
  Fill(strip, MenuBack());
}

// Tells the root window which item is now pointed at; without a root window nothing is sent.
void SelectToRoot(MenuHandle m, int32 item) {
  WEvent e{};
  e.code = wePaletteMenuSelect;
  e.window = WRootWindow();
  e.data[0] = uInt32(M(m)->menuId);
  e.data[1] = uInt32(item);
  if (e.window) (void)WSendEvent(&e);
}

// The cell in global coordinates, 35 x 35, the anchor of a sub-palette.
Rect GlobalCell(MenuHandle m, int32 item) {
  Rect c;
  PMItemCellRect(m, item, &c);
  Point a{c.top, c.left}, b{int16(c.top + kPMCellStep), int16(c.left + kPMCellStep)};
  // Without an open window the coordinates are answered as they are.
  if (WindowRef w = M(m)->window) {
    WLocalToGlobal(w, &a);
    WLocalToGlobal(w, &b);
  }
  return Rect{a.v, a.h, b.v, b.h};
}

// Does not look at the enabled flag: both callers test it, and the title state, before they come
// here.
void OpenSubPalette(MenuHandle m, int32 item) {
  const PaletteMenuItem* it = Item(m, item);
  if (!it || !it->submenu) return;
  Rect anchor = GlobalCell(m, item);
  MOpenMenuWindow(m, &anchor, it->submenu, 0);
}

// Dark on the top and left makes the cell look pushed in, the reverse of the raised edge
// PMDrawCell gives to folders.
void DrawPressed(MenuHandle m, int32 item) {
  Rect cell;
  PMItemCellRect(m, item, &cell);
  RGBColor light = kWhite, dark = kBlack;
  if (!OneBit()) DGet3DColors(kPMFolderGrey, &light, &dark);
  Rect ring = cell;
  Edge(ring, dark, light);
  RectInset(&ring, 1, 1);
  Edge(ring, dark, light);
  Rect inner = cell;
  RectInset(&inner, 2, 2);
  Frame(inner, OneBit() ? kBlack : MGetSysColors()->selection);
}

void DrawLabelHilited(MenuHandle m, int32 item) {
  const PaletteMenuItem* it = Item(m, item);
  if (!it || !Header(m)->hasLabels) return;
  Rect strip;
  PMLayout(m, nullptr, &strip);
  // The label is copied out of the menu's block so that the drawing does not depend on the
  // record's address.
  uInt8 label[256];
  std::memcpy(label, it->label, size_t(it->label[0]) + 1);
  const MSysColors* sys = MGetSysColors();
  CentredText(strip, label, OneBit() ? kWhite : sys->selectionText, OneBit() ? kBlack : sys->selection);
}

// An empty size rectangle means "not measured"; PMAppendItem, DeleteItem and PMDeleteAllItems
// leave it so.
void SizeIfNeeded(MenuHandle m) {
  if (M(m)->sizeRect.bottom <= M(m)->sizeRect.top || M(m)->sizeRect.right <= M(m)->sizeRect.left) PMCalcSize(m);
}

void DeleteItem(MenuHandle m, int32 n) {
  PaletteMenuItem* it = Item(m, n);
  if (!it) return;
  // Offset and size are read from the record before its bytes go. The records behind it slide
  // down, so item n + 1 becomes item n.
  PMRemoveBytes(m, OffsetOf(m, it), ItemSize(it));
  M(m)->count -= 1;
  RectSet(&M(m)->sizeRect, 0, 0, 0, 0);
}

}  // namespace

extern "C" {

void PMSetOwner(PMOwnerProc owner) { gOwner = owner; }
PMOwnerProc PMGetOwner() { return gOwner; }
void PMSetKeyHook(PMKeyHookProc hook) { gKeyHook = hook; }
MenuHandle PMDrawingPalette() { return gDrawing; }

MgErr PMNewPaletteMenu(MenuHandle* menu, ConstPStr title, int32 menuId, int32 columns) {
  MG_TRY(MNewMenu(menu, title, menuId, PaletteMenuDefProc, 0));
  Handle h = reinterpret_cast<Handle>(*menu);
  const int32 base = int32(MItemsBase(*menu) - reinterpret_cast<uInt8*>(**menu));
  // Growing the handle can move its block, so the header's address is taken only afterwards. On
  // failure the half-made menu is disposed of and the caller gets null.
  if (AZSetHandleSize(h, base + int32(sizeof(PaletteMenuHeader))) != kNoErr) {
    MDisposeMenu(*menu);
    *menu = nullptr;
    return kErrMemFull;
  }
  PaletteMenuHeader* hdr = Header(*menu);
  // Zero or negative column counts become 1, and the upper limit keeps the value within the 16-bit
  // field.
  hdr->columns = int16(std::clamp<int32>(columns, 1, INT16_MAX));
  hdr->hasLabels = 0;
  return kNoErr;
}

// Adds one record at the end of the handle. Label, colours and icon rectangle may be null. What
// the pointers lead to must lie outside this menu's handle, because growing it can move the block
// before they are read.
MgErr PMAppendItem(MenuHandle menu, ConstPStr label, int32 icon, const RGBColor* colors, const Rect* iconRect,
                   int32 flags, const void* data, int32 dataLength, int32 value) {
  if (!menu) {
    Failure(__LINE__, "PMAppendItem: no menu");
    return kErrBadArg;
  }
  // The limit keeps the area size within its 16-bit field: 0x7000 is 28672, and with the longest
  // label area of 256 that makes 28928, below 32767.
  if (dataLength < 0 || dataLength > 0x7000 || (dataLength > 0 && !data)) return kErrBadArg;
  static const uInt8 kEmpty[] = {0};
  if (!label) label = kEmpty;
  // A 5-character label with 10 data bytes takes 8 + 12, so areaSize becomes 20.
  const int32 labelArea = RoundUp4(label[0] + 1), dataArea = RoundUp4(dataLength);
  const int32 size = kPMItemFixed + labelArea + dataArea;
  Handle h = reinterpret_cast<Handle>(menu);
  // The old end of the handle is where the new record starts, so nothing may follow the last item.
  const int32 at = AZGetHandleSize(h);
  if (MgErr err = AZSetHandleSize(h, at + size); err != kNoErr) return err;
  // Taken after the resize, which may have moved the block.
  auto* it = reinterpret_cast<PaletteMenuItem*>(reinterpret_cast<uInt8*>(*menu) + at);
  // Zeroing also leaves the submenu null, the icon rectangle empty and the padding bytes defined.
  std::memset(it, 0, size_t(size));
  it->icon = icon;
  it->value = value;
  it->areaSize = int16(labelArea + dataArea);
  it->enabled = 1;
  it->flags = uInt8(flags);
  if (colors) {
    std::memcpy(it->colors, colors, sizeof it->colors);
  } else {
    // kPMMenuColor in the first two entries makes PMDrawAll use the system's menu colours.
    it->colors[0] = it->colors[1] = kPMMenuColor;
    it->colors[2] = kBlack;
    it->colors[3] = kWhite;
  }
  if (iconRect) it->iconRect = *iconRect;
  std::memcpy(it->label, label, size_t(label[0]) + 1);
  if (dataLength) std::memcpy(DataOf(it), data, size_t(dataLength));
  M(menu)->count += 1;
  RectSet(&M(menu)->sizeRect, 0, 0, 0, 0);
  return kNoErr;
}

// A number below 1 is reported as a failure, but one past the last item quietly gives null, so a
// caller can count upwards until null.
PaletteMenuItem* PMGetItem(MenuHandle menu, int32 n) {
  if (!menu || n < 1) {
    Failure(__LINE__, "PMGetItem: no menu or item below 1");
    return nullptr;
  }
  return n <= M(menu)->count ? ItemAt(menu, n) : nullptr;
}

// Does not know where the list ends: from the last item it gives the address just behind the
// records, so callers count along.
PaletteMenuItem* PMNextItem(PaletteMenuItem* item) {
  return reinterpret_cast<PaletteMenuItem*>(reinterpret_cast<uInt8*>(item) + ItemSize(item));
}

// Answers an estimate of the memory released, kPMIconBytes for each image disposed of. The palette
// being drawn is left alone because its images are in use.
int32 PMPurgeIcons(MenuHandle menu) {
  // Only this palette's items hold image numbers; a menu that draws its items itself has none.
  if (!menu || menu == gDrawing || (*menu)->defProc != PaletteMenuDefProc) return 0;
  int32 released = 0;
  for (int32 n = 1; n <= M(menu)->count; ++n) {
    PaletteMenuItem* it = ItemAt(menu, n);
    // 0 means the item has no icon; kPMIconNotLoaded means there is nothing to release.
    if (it->icon == 0 || it->icon == kPMIconNotLoaded) continue;
    const ImageNumber image = ImageNumber(it->icon);
    // When the image cannot be disposed of, its number stays in the item and is not counted.
    if (IDispose(image) != kNoErr) continue;
    ItemAt(menu, n)->icon = kPMIconNotLoaded;
    released += kPMIconBytes;
  }
  return released;
}

// Counts the rows that fit on the screen below the label strip and the 13 pixels PMCalcSize adds
// to the height, then multiplies by factor. With a screen 600 high, labels 14 high and a step of
// 35, 573 / 35 gives 16, and factor 2 answers 32.
int32 PMColumnsForScreen(Point, int32 factor) {
  Rect screen;
  WGetScreenRect(0, &screen);
  return ((RectHeight(&screen) - MPaletteLabelHeight() - 13) / kPMCellStep) * factor;
}

void PMItemCellRect(MenuHandle menu, int32 n, Rect* cell) {
  Rect content;
  PMLayout(menu, &content, nullptr);
  // Items count from 1 and fill row by row: with 3 columns item 5 is in row 1, column 1. The
  // number is not checked against the count.
  const int32 c = Columns(menu), row = (n - 1) / c, column = (n - 1) % c;
  const int32 top = content.top + row * kPMCellStep, left = content.left + column * kPMCellStep;
  *cell = WMakeRect(left, top, left + kPMCellSize, top + kPMCellSize);
}

// Either result may be null. Measures first when needed, since the label flag and the size
// rectangle come from PMCalcSize.
void PMLayout(MenuHandle menu, Rect* content, Rect* labelStrip) {
  SizeIfNeeded(menu);
  const Rect s = M(menu)->sizeRect;
  const int32 L = LabelHeight(menu);
  // The margins of 4 and 8 are the 12 that PMCalcSize adds to the width, so 3 columns of 35 give a
  // width of 117 and a layout 105 wide.
  const Rect layout = WMakeRect(s.left + 4, s.top, s.right - 8, s.bottom - 8);
  if (labelStrip) *labelStrip = WMakeRect(layout.left, layout.top + 4, layout.right, layout.top + 4 + L);
  // The content starts 6 pixels plus the label height down and ends 8 above the bottom. For 2 rows
  // of 35 the height is 83 + L, which leaves 69 pixels, one less than two steps.
  if (content) *content = WMakeRect(layout.left, s.top + 4 + L + 2, layout.right, layout.bottom);
}

void PMCalcSize(MenuHandle menu) {
  // An empty palette is measured as if it had one item, so it keeps a row of cells.
  const int32 c = Columns(menu), n = std::max<int32>(1, M(menu)->count);
  int32 width = c * kPMCellStep + 12;
  int16 labels = 0;
  PaletteMenuItem* it = First(menu);
  for (int32 k = 1; k <= M(menu)->count; ++k, it = PMNextItem(it)) {
    if (it->label[0] == 0) continue;
    // A single labelled item is enough to give the whole palette a label strip, and the palette is
    // made wide enough for its longest label.
    labels = 1;
    width = std::max(width, PWidth(it->label) + 10);
  }
  width = std::max(width, PWidth(M(menu)->title) + 37);
  width = std::max(width, M(menu)->minWidth + 12);
  Header(menu)->hasLabels = labels;
  const int32 L = labels ? MPaletteLabelHeight() : 0;
  // The division rounds up to whole rows: 7 items in 3 columns need (7 + 2) / 3 = 3 rows.
  const int32 height = std::max(((n + c - 1) / c) * kPMCellStep + L + 13, L + 25);
  RectSet(&M(menu)->sizeRect, 0, 0, width, height);
}

// Answers 0 when the point is on no item.
int32 PMItemUnderPoint(MenuHandle menu, Point p) {
  if (!menu) return 0;
  Rect content;
  PMLayout(menu, &content, nullptr);
  // Must come before the divisions, which round towards zero and would take a point just left of
  // or above the grid for the first column or row.
  if (!RectHasPoint(p, &content)) return 0;
  const int32 column = (p.h - content.left) / kPMCellStep, row = (p.v - content.top) / kPMCellStep;
  // A long title or label can make the content wider than the grid. Without this test, column 3 of
  // row 0 in a 3-column palette would count as item 4, the first of the next row.
  if (column >= Columns(menu)) return 0;
  const int32 n = row * Columns(menu) + column + 1;
  const PaletteMenuItem* it = Item(menu, n);
  // An item with neither icon nor label is a blank cell and cannot be hit.
  if (!it || (it->icon == 0 && it->label[0] == 0)) return 0;
  return n;
}

// Moves the highlight from previous to the item under p and answers that item, or 0. When nothing
// changed it returns without drawing, unless force asks for the new item to be drawn anyway.
int32 PMItemAtPoint(MenuHandle menu, Point p, int32 previous, int32 force) {
  const int32 n = PMItemUnderPoint(menu, p);
  if (n == previous && !force) return n;
  InMenuWindow(menu, [&] {
    // Done before the new label is drawn, because PMDrawCell clears the label strip.
    if (!force && previous > 0 && Item(menu, previous)) {
      Rect cell;
      PMDrawCell(menu, previous, &cell);
    }
    if (n > 0) {
      DrawLabelHilited(menu, n);
      // A disabled item shows its label but is neither drawn pressed nor announced to the root
      // window.
      if (ItemAt(menu, n)->enabled) DrawPressed(menu, n);
    }
  });
  if (n > 0 && ItemAt(menu, n)->enabled) SelectToRoot(menu, n);
  return n;
}

// Word 3 brings the current item and takes the answer; words 6 and 7 bring the character and the
// key code. Enter chooses the item or opens its sub-palette, arrows move, and Escape (character
// 27) closes.
void PMKeyNavigate(WEvent* e, MenuHandle m) {
  const int32 vk = int16(MenuWord(e, 7)), ch = int32(MenuWord(e, 6));
  int32 c = int32(MenuWord(e, 3));
  if (vk == vkAscii && ch == 27) {
    SetMenuWord(e, 3, uInt32(kMenuCloseCancel));
    return;
  }
  const int32 cols = Columns(m), count = M(m)->count;
  if (count == 0) {
    SetMenuWord(e, 3, 0);
    return;
  }
  const int32 rows = (count - 1) / cols + 1;
  int32 key = vk, row = 0, column = 0;
  // Without a valid current item, whatever key came acts as Down from row -1, so the search starts
  // at the first cell.
  if (c < 1 || c > count) {
    c = 0;
    key = vkDown;
    row = -1;
  } else {
    row = (c - 1) / cols;
    column = (c - 1) % cols;
  }
  if (key == vkEnter) {
    // Here c lies in 1..count, since an invalid c has already turned the key into Down.
    const PaletteMenuItem* it = ItemAt(m, c);
    if (it->submenu && it->enabled && !MGetTitleDisabled()) {
      SetMenuWord(e, 5, 1);
      OpenSubPalette(m, c);
      SetMenuWord(e, 3, uInt32(kMenuOpenedSubmenu));
    } else {
      // Word 2 gets the menu's id only when the item can be chosen; for a disabled one it stays as
      // it was.
      if (it->enabled && !MGetTitleDisabled()) SetMenuWord(e, 2, uInt32(M(m)->menuId));
      SetMenuWord(e, 3, uInt32(c));
    }
    return;
  }
  if (key != vkUp && key != vkDown && key != vkLeft && key != vkRight) {
    SetMenuWord(e, 3, uInt32(c));
    return;
  }
  Rect content;
  PMLayout(m, &content, nullptr);
  int32 answer = 0;
  // Arrows stay in their row or column, wrap round and pass over blank cells; the bound ends the
  // search when there is nothing to find.
  for (int32 tries = 0; tries < rows * cols; ++tries) {
    // Adding rows first keeps the remainder from going negative: from row 0 of 2, (0 - 1 + 2) % 2
    // is 1.
    if (key == vkUp) row = (row - 1 + rows) % rows;
    else if (key == vkDown) row = (row + 1) % rows;
    else if (key == vkLeft) column = (column - 1 + cols) % cols;
    else column = (column + 1) % cols;
    const Point centre{int16(content.top + row * kPMCellStep + 16), int16(content.left + column * kPMCellStep + 16)};
    // The first try restores the old cell, so later ones force the drawing. With 5 items in 3
    // columns, Down from item 3 meets the missing item 6, then wraps to item 3 itself, which must
    // be drawn pressed again.
    const int32 found = PMItemAtPoint(m, centre, c, tries > 0 ? 1 : 0);
    if (found > 0) {
      answer = found;
      break;
    }
  }
  SetMenuWord(e, 3, uInt32(answer));
}

// Repaints the cell's border lines, not its icon, and clears the label strip. The rectangle is
// answered even when the item does not exist.
void PMDrawCell(MenuHandle menu, int32 item, Rect* cellOut) {
  PaletteMenuItem* it = Item(menu, item);
  Rect cell;
  PMItemCellRect(menu, item, &cell);
  if (cellOut) *cellOut = cell;
  if (!it) return;
  const RGBColor text = MenuText(), back = MenuBack();
  Rect ring = cell;
  RectInset(&ring, 1, 1);
  if (HasSubOrFolder(it)) {
    RGBColor light = kWhite, dark = kBlack;
    if (!OneBit()) DGet3DColors(kPMFolderGrey, &light, &dark);
    Frame(cell, text);
    Edge(ring, light, dark);
  } else if (it->flags & kPMItemSelected) {
    Edge(ring, text, text);
  } else {
    Edge(ring, back, back);
    // An outer border line is shared with the neighbour: it stays only beside a framed cell.
    const int32 cols = Columns(menu), column = (item - 1) % cols;
    // A missing neighbour counts as unframed.
    auto plain = [&](int32 n, bool exists) {
      const PaletteMenuItem* o = exists ? Item(menu, n) : nullptr;
      return !o || !HasSubOrFolder(o);
    };
    const int32 t = cell.top, l = cell.left, b = cell.bottom - 1, r = cell.right - 1;
    // Beside a framed neighbour the line is that neighbour's frame, drawn again.
    Line(l, t, r, t, plain(item - cols, item - cols >= 1) ? back : text);
    // No test is needed for the cell below, because Item gives null past the count. The side
    // neighbours need their column tests: in 3 columns, item 4 follows item 3 but is not beside
    // it.
    Line(l, b, r, b, plain(item + cols, true) ? back : text);
    Line(l, t, l, b, plain(item - 1, column > 0) ? back : text);
    Line(r, t, r, b, plain(item + 1, column < cols - 1) ? back : text);
  }
  if (Header(menu)->hasLabels) ClearLabelStrip(menu);
}

int32 PMDrawAll(MenuHandle menu) {
  if (!menu) return 0;
  // The earlier value is put back at the end, so a palette drawn while another is being drawn does
  // not clear the mark of the outer one.
  MenuHandle savedDrawing = gDrawing;
  gDrawing = menu;
  SizeIfNeeded(menu);
  const bool bw = OneBit();
  const MSysColors* sys = MGetSysColors();
  const RGBColor menuText = MenuText(), menuBack = MenuBack();
  Rect size = M(menu)->sizeRect;
  Fill(size, menuBack);
  ScrollDrawGlyph(&size, 64);
  bool anyUnloaded = false;
  // Lets the owner know at the begin phase whether load calls will follow.
  for (int32 n = 1; n <= M(menu)->count; ++n) anyUnloaded = anyUnloaded || ItemAt(menu, n)->icon == kPMIconNotLoaded;
  if (gOwner) (void)gOwner(menu, M(menu)->menuId, anyUnloaded ? 1 : 0, kPMPhaseBegin);
  RGBColor light = kWhite, dark = kBlack;
  if (!bw) DGet3DColors(kPMFolderGrey, &light, &dark);
  for (int32 n = 1; n <= M(menu)->count; ++n) {
    Rect cell;
    PMItemCellRect(menu, n, &cell);
    Rect inner = cell;
    RectInset(&inner, 2, 2);
    PaletteMenuItem* it = ItemAt(menu, n);
    // An item's own colours count only when both of the first two differ from kPMMenuColor.
    const bool own = it->colors[0] != kPMMenuColor && it->colors[1] != kPMMenuColor;
    const RGBColor fore = own ? it->colors[0] : sys->menuText, back = own ? it->colors[1] : sys->menuBack;
    const RGBColor bwFore = own ? it->colors[2] : kBlack, bwBack = own ? it->colors[3] : kWhite;
    const bool folder = HasSubOrFolder(it);
    if (folder) {
      Rect f = cell;
      RectInset(&f, 1, 1);
      Fill(f, bw ? kWhite : kPMFolderGrey);
    }
    if (it->icon == kPMIconNotLoaded) {
      const int32 loaded = gOwner ? gOwner(menu, M(menu)->menuId, n, kPMPhaseLoad) : 0;
      // The owner's call may have moved the menu's block, so the item is looked up again before
      // its icon is stored. If the owner answers kPMIconNotLoaded, the label is drawn this time
      // and the next drawing asks again.
      it = ItemAt(menu, n);
      it->icon = loaded;
    }
    if (it->icon != 0 && it->icon != kPMIconNotLoaded) {
      Rect bounds, dst = inner;
      if (IGetBounds(ImageNumber(it->icon), &bounds) && !RectIsEmpty(&it->iconRect)) {
        // The icon rectangle is relative to the inner cell: the image is fitted into it in its
        // proportions, shifted to the cell and clipped there. Without it, the whole inner cell is
        // the target.
        Rect fit = it->iconRect;
        RectFitAspect(&bounds, &fit, &dst);
        RectOffset(&dst, inner.left, inner.top);
        (void)RectSect(&dst, &inner, &dst);
      }
      (void)IDraw(ImageNumber(it->icon), nullptr, &dst, fore, kTransparent, bwFore, kTransparent);
    } else if (it->label[0] > 0) {
      // An item without an icon shows its label in its cell.
      uInt8 label[256];
      std::memcpy(label, it->label, size_t(it->label[0]) + 1);
      Rect box = inner;
      // Centres one line vertically: an inner height of 30 and a font height of 12 move the top
      // down by 9.
      box.top = int16(inner.top + (RectHeight(&inner) - MFontHeight(TBoldAppFont())) / 2);
      (void)TBox(&box, kTModeCenter, label + 1, label[0], TBoldAppFont(), bw ? bwFore : fore, kTransparent, bwFore,
                 kTransparent);
    }
    (void)back;
    (void)bwBack;
    it = ItemAt(menu, n);
    if (it->flags & kPMItemSelected) {
      Rect s = inner;
      RectInset(&s, -1, -1);
      Frame(s, bw ? kBlack : sys->selection);
    }
    if (folder) {
      // Drawn after the icon so that the folder's frame and raised edge lie on top.
      Frame(cell, menuText);
      Rect ring = cell;
      RectInset(&ring, 1, 1);
      Edge(ring, light, dark);
      if (it->submenu) {
        const int32 t = cell.top, r = cell.right;
        // A small triangle pointing right in the top right corner marks a sub-palette; the fourth
        // point repeats the first to close it.
        Point tri[4] = {{int16(t + 3), int16(r - 7)},
                        {int16(t + 6), int16(r - 4)},
                        {int16(t + 9), int16(r - 7)},
                        {int16(t + 3), int16(r - 7)}};
        (void)DSelectNormPen(menuText, kBlack);
        (void)DPaintPoly(tri, 3, 0);
      }
    }
    // A disabled item with neither icon nor flags is not greyed.
    if (!it->enabled && (it->icon != 0 || it->flags != 0)) {
      Rect g = cell;
      (void)DGrayOutRect(&g, menuBack);
    }
  }
  // The owner's answer to the end phase becomes the result of the drawing.
  const int32 result = gOwner ? gOwner(menu, M(menu)->menuId, 0, kPMPhaseEnd) : 0;
  gDrawing = savedDrawing;
  return result;
}

// Word 2 names the item; words 3, 5 and 7 carry optional addresses for label, data and info
// record, and word 4 the room for data. For a missing item the event is left unchanged.
void PMGetItemInfo(WEvent* e, MenuHandle m) {
  PaletteMenuItem* it = Item(m, int32(MenuWord(e, 2)));
  if (!it) return;
  // Copies the length byte too, so the buffer needs up to 256 bytes.
  if (auto* text = reinterpret_cast<uInt8*>(uintptr_t(MenuWord(e, 3))))
    std::memcpy(text, it->label, size_t(it->label[0]) + 1);
  if (auto* data = reinterpret_cast<uInt8*>(uintptr_t(MenuWord(e, 5)))) {
    // Copies the smaller of the room offered and the data stored, and nothing for a negative room:
    // 100 asked of 8 stored gives 8, answered in word 4.
    const int32 n = std::clamp<int32>(std::min<int32>(int32(MenuWord(e, 4)), DataLength(it)), 0, DataLength(it));
    std::memcpy(data, DataOf(it), size_t(n));
    SetMenuWord(e, 4, uInt32(n));
  } else {
    // Stays the answer only when a text buffer was given; otherwise the cell's corner replaces it
    // below.
    SetMenuWord(e, 4, uInt32(it->areaSize));
  }
  if (auto* info = reinterpret_cast<MenuItemInfo*>(uintptr_t(MenuWord(e, 7)))) {
    info->enabled = it->enabled;
    info->checked = it->flags;
    info->submenu = it->submenu;
    info->value = it->value;
  }
  SetMenuWord(e, 6, uInt32(it->icon));
  // The cell goes into words 3 and 4 only when they carry no text buffer and no byte count.
  if (MenuWord(e, 3) != 0 || MenuWord(e, 5) != 0) return;
  Rect cell;
  PMItemCellRect(m, int32(MenuWord(e, 2)), &cell);
  uInt32 a, b;
  const Point tl{cell.top, cell.left}, br{cell.bottom, cell.right};
  std::memcpy(&a, &tl, 4);
  std::memcpy(&b, &br, 4);
  SetMenuWord(e, 3, a);
  SetMenuWord(e, 4, b);
}

// Closes a gap in the menu's block. The item count and the size rectangle are left to the caller.
void PMRemoveBytes(MenuHandle menu, int32 offset, int32 length) {
  Handle h = reinterpret_cast<Handle>(menu);
  const int32 total = menu ? AZGetHandleSize(h) : 0;
  // Comparing length with total - offset avoids the sum offset + length, which could overflow.
  if (!menu || offset < 0 || length < 0 || offset > total || length > total - offset) {
    Failure(__LINE__, "PMRemoveBytes: range outside the menu");
    return;
  }
  uInt8* base = reinterpret_cast<uInt8*>(*menu);
  // The tail moves down before the handle shrinks, or the shrinking would cut it off; the ranges
  // can overlap, hence memmove.
  std::memmove(base + offset, base + offset + length, size_t(total - offset - length));
  (void)AZSetHandleSize(h, total - length);
}

void PMDeleteAllItems(MenuHandle menu) {
  if (!menu) return;
  // The palette header is kept, so the column count outlives the items.
  const int32 keep = int32(MItemsBase(menu) - reinterpret_cast<uInt8*>(*menu)) + int32(sizeof(PaletteMenuHeader));
  const int32 total = AZGetHandleSize(reinterpret_cast<Handle>(menu));
  if (total > keep) PMRemoveBytes(menu, keep, total - keep);
  M(menu)->count = 0;
  RectSet(&M(menu)->sizeRect, 0, 0, 0, 0);
}

// Answers travel back in the event's words; the result itself is 0. Word 3 is the item number for
// the item messages, while mouse moves and hits carry a point in word 2.
int32 PaletteMenuDefProc(WEvent* e, MenuHandle m) {
  if (!m) return 0;
  const WindowRef savedWindow = M(m)->window;
  // For the length of this call the event's window stands in as the menu's window, so InMenuWindow
  // and the coordinate conversions use it.
  if (e->window) M(m)->window = e->window;
  // Other events may have changed the label strip, so the next mouse move must draw it afresh.
  if (e->code != weMouseMove) gLabelItem = -1;
  const int32 item = int32(MenuWord(e, 3));
  switch (e->code) {
    case weMenuDeleteAll: PMDeleteAllItems(m); break;
    case weMenuCalcSize: PMCalcSize(m); break;
    case weMenuDisableItem:
    case weMenuEnableItem:
      if (PaletteMenuItem* it = Item(m, item)) it->enabled = e->code == weMenuEnableItem ? 1 : 0;
      break;
    case weMenuCheckItem:
      if (PaletteMenuItem* it = Item(m, item)) it->flags = uInt8(MenuWord(e, 5));
      break;
    case weMenuGetItemInfo: PMGetItemInfo(e, m); break;
    case weMenuDeleteItem: DeleteItem(m, item); break;
    case weMenuSubmenuOffset:
      // Puts 20 in the upper half of word 7 and clears the lower half of word 8, keeping the other
      // halves.
      SetMenuWord(e, 7, (MenuWord(e, 7) & 0xFFFFu) | (uInt32(20) << 16));
      SetMenuWord(e, 8, MenuWord(e, 8) & 0xFFFF0000u);
      break;
    case weMenuSetItemValue:
      if (PaletteMenuItem* it = Item(m, item)) it->value = int32(MenuWord(e, 4));
      break;
    case weMouseUp:
      if (M(m)->highlighted > 0 && Item(m, M(m)->highlighted)) {
        InMenuWindow(m, [&] {
          Rect cell;
          PMDrawCell(m, M(m)->highlighted, &cell);
        });
      }
      break;
    case weMouseMove: {
      // Measuring comes first because it sets the label flag tested next.
      SizeIfNeeded(m);
      if (!Header(m)->hasLabels) break;
      const int32 n = PMItemUnderPoint(m, WordPoint(e, 2));
      // While the pointer stays on the same item, nothing is redrawn and no selection message is
      // sent.
      if (gLabelMenu == m && n == gLabelItem) break;
      gLabelMenu = m;
      gLabelItem = n;
      InMenuWindow(m, [&] {
        Rect strip;
        PMLayout(m, nullptr, &strip);
        uInt8 label[256] = {0};
        // Off the items the label stays empty, and drawing it clears the strip.
        if (n > 0) std::memcpy(label, ItemAt(m, n)->label, size_t(ItemAt(m, n)->label[0]) + 1);
        CentredText(strip, label, MenuText(), MenuBack());
      });
      if (n > 0 && ItemAt(m, n)->enabled) SelectToRoot(m, n);
      break;
    }
    case weKey: {
      // The hook works on a copy, so its changes reach the front window but not the caller's
      // event.
      WEvent copy = *e;
      if (gKeyHook && gKeyHook(&copy)) {
        WindowRef front = WGetFront(0);
        if (front) {
          copy.window = front;
          (void)WSendEvent(&copy);
        }
      }
      break;
    }
    case weWindDraw: InMenuWindow(m, [&] { (void)PMDrawAll(m); }); break;
    case weWindClose:
      if (WindowRef w = M(m)->window) {
        WHide(w);
        WDispose(w);
      }
      break;
    case weMenuKey: PMKeyNavigate(e, m); break;
    case weMenuHit: {
      int32 r = PMItemAtPoint(m, WordPoint(e, 2), int32(MenuWord(e, 4)), 0);
      if (r > 0) {
        const PaletteMenuItem* it = ItemAt(m, r);
        SetMenuWord(e, 6, it->enabled);
        const uInt32 now = DeviceTicks();
        // The resting time starts anew whenever the palette or the item changes.
        if (gRest.menu != m || gRest.item != r) {
          gRest.menu = m;
          gRest.item = r;
          gRest.since = now;
        }
        if (it->submenu && it->enabled && !MGetTitleDisabled()) {
          SetMenuWord(e, 5, 1);
          // The sub-palette opens after more than 400 ticks on the same item, unless it is already
          // open; word 4 then answers kMenuOpenedSubmenu instead of the item number.
          if (uInt32(TickDiff(now, gRest.since)) > 400 && M(m)->openSubmenu != it->submenu) {
            OpenSubPalette(m, r);
            r = kMenuOpenedSubmenu;
          }
        }
      } else {
        // Leaving the items forgets the rest, so coming back to the same cell starts a new wait.
        gRest.menu = m;
        gRest.item = 0;
      }
      SetMenuWord(e, 4, uInt32(r));
      break;
    }
    default: break;
  }
  M(m)->window = savedWindow;
  return 0;
}

}  // extern "C"
