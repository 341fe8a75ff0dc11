// The colour pop-up: its state, palettes, geometry, drawing, keys and the object callback.
#include "cmenu.h"
#include "menusupp.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "FONTMGR.h"
#include "datatype.h"
#include "dbgtools.h"
#include "dialog.h"
#include "drawmgr.h"
#include "gencode.h"
#include "image.h"
#include "instr.h"
#include "keytrans.h"
#include "memory.h"
#include "objmsg.h"
#include "osupport.h"
#include "qxinit.h"
#include "qxmain.h"
#include "rangebox.h"
#include "resource.h"
#include "support.h"
#include "support2.h"
#include "textmgr.h"
#include "transact.h"
#include "typemgr.h"
#include "window.h"

namespace {
// The custom-colour dialog: its 'DLG2', window kind and items.
constexpr int32 kColorDlgId = 1200, kColorDlgKind = 13;
// The filter and the dialog set-up reach the channels as kColorDlgRed + i, so red, green and blue
// must stay the consecutive items 3, 4 and 5.
constexpr int32 kColorDlgOK = 1, kColorDlgCancel = 2, kColorDlgRed = 3, kColorDlgBlue = 5, kColorDlgBox = 6,
                kColorDlgTitle = 7;

constexpr int32 kCell = 9;        // cell height, and the width of a narrow menu's cells
constexpr int32 kRecentCap = 24;  // spare cells of 'CLR#' 2008
constexpr RGBColor kMnemonicBlue = 0x0000FF;

// The colour-menu state, one AZ handle made at start-up.
struct CMenuState {
  // The kCMenu flags of the running pop-up. CMenuSetup stores the caller's bits, and the menu
  // itself adds or clears the active-colour, chosen and preview bits while it is up.
  uInt32 flags;
  Handle palettes[4];  // 2001, 2004, 2008, 2041: u32 columns, u32 count, count colours (host order)
  RGBColor text, back, bwText, bwBack;
  // The colours given to CMenuSetup: restored when the selection leaves the cells, and compared
  // with the current ones in CMenuEvent to tell whether a choice was made.
  RGBColor initial[2];
  RGBColor current[2];
  ImageNumber grid;
  // Runs for each preview and once more when the menu closes; CMenuEvent takes it out of the state
  // before that closing call.
  CMenuCallback callback;
  uInt32 data;
  // A cell number from 1, 0 before any selection, or one of the special values kCMenuNoCell and
  // kCMenuButton.
  int16 currentCell;
  int16 recentCapacity;
  // Index in the recent list of the colour shown in the first spare cell; -1 until CMenuCalcSize
  // works it out.
  int16 firstRecentShown;
  // Index of the newest recent colour, -1 while the list is empty, so the number of entries is
  // this plus one.
  int16 lastRecent;
  Handle recent;  // capacity x RGBColor, oldest first
};

Handle gState = nullptr;
// One of 1, 4 and 8 once CMenuSetup has run; it selects the palette and with it every count and
// cell position below.
int32 gDepth = 8;
// The grid image's keys.
int32 gGridPalette = 0, gGridWidth = 0, gGridDepth = 0;

// Dereferences the handle afresh at each use. After running a callback or a dialog, fetch the
// pointer again through S() instead of keeping an old one.
CMenuState* S() { return reinterpret_cast<CMenuState*>(*gState); }
bool Ready() { return gState != nullptr && *gState != nullptr; }

constexpr int32 PaletteSlot(int32 id) {
  return id == kCMenuPalette1       ? 0
         : id == kCMenuPalette4     ? 1
         : id == kCMenuPalette8     ? 2
         : id == kCMenuPaletteHost4 ? 3
                                    : -1;
}
// Word 0 is the column count, word 1 the colour count, and the colours start at word 2, so the
// colour of 1-based cell c is word 1 + c. Null for an unknown id or a palette that did not load.
const uInt32* PaletteWords(int32 id) {
  const int32 k = PaletteSlot(id);
  if (!Ready() || k < 0 || S()->palettes[k] == nullptr) return nullptr;
  return reinterpret_cast<const uInt32*>(*S()->palettes[k]);
}

uInt8 gText[8][256];  // the texts of list 306, shown form; [0] unused
int32 gMnemonic[8];   // 1-based position of each text's mnemonic, 0 none

// A string that cannot be read becomes an empty text, which then measures 0 and has nothing to
// draw.
void LoadTexts() {
  for (int32 i = 1; i <= 7; ++i) {
    uInt8 raw[256] = {0};
    if (RGetIndString(RunTimeState.runTimeRsrc, raw, kCMenuTextsList, i) != kNoErr) raw[0] = 0;
    gMnemonic[i] = MParseItemText(raw, gText[i]);
  }
}
// The texts load on first use, with text 5 as the sign that they are there; while text 5 is empty,
// each call loads the list again. The index must be 1 to 7.
ConstPStr Text(int32 i) {
  if (gText[5][0] == 0) LoadTexts();
  return gText[i];
}

FontNumber MenuFont() { return gColorMenu != nullptr ? (*gColorMenu)->font : StandardFontNumbers[kStdSystemFont]; }
int32 Width(ConstPStr s) {
  if (s[0] == 0) return 0;
  FontMetricsRec m{};
  TFontMetrics(s + 1, s[0], MenuFont(), &m);
  return m.width;
}
int32 LineH() {
  static const uInt8 kW[] = "W";
  FontMetricsRec m{};
  TFontMetrics(kW, 1, MenuFont(), &m);
  return m.height;
}

int32 Palette() { return CMenuPaletteForDepth(gDepth); }
int32 Columns() { return CMenuColumns(Palette()); }
int32 Count() { return CMenuCount(Palette()); }
int32 Rows() { return CMenuRows(Palette()); }
// Cells left over in the last palette row, where recent colours go. With 16 columns and 250
// colours there are 16 rows, so 256 - 250 = 6 are spare.
int32 Spare() { return Rows() * Columns() - Count(); }
// Recent colours that have a cell.
int32 RecentShown() {
  // With 6 spare cells, a newest index of 9 and a first shown index of 4, 9 - 4 + 1 = 6 colours
  // have a cell. A first index of -1 counts as 0.
  if (!Ready() || S()->lastRecent < 0) return 0;
  return std::min<int32>(Spare(), S()->lastRecent - std::max<int32>(S()->firstRecentShown, 0) + 1);
}
// The highest cell number that holds a colour; spare cells beyond it are drawn empty and cannot be
// picked.
int32 Valid() { return Count() + RecentShown(); }

// The menu's rectangle without its two border lines, the outer in the text colour and the inner in
// the background colour, both drawn by CMenuDraw.
Rect Inner() {
  Rect r = gColorMenu != nullptr ? (*gColorMenu)->sizeRect : Rect{0, 0, 0, 0};
  return Rect{int16(r.top + 2), int16(r.left + 2), int16(r.bottom - 2), int16(r.right - 2)};
}
// When a long header makes the menu wider than its narrow cells need, the cells share the width
// evenly: an inner width of 209 with 16 columns gives 13, and the odd pixel is left at the right.
int32 CellWidth() {
  const Rect in = Inner();
  const int32 cols = Columns();
  if (cols <= 0) return kCell;
  return in.right - in.left > kCell * cols ? (in.right - in.left) / cols : kCell;
}
// The cell's rectangle (its frame is one pixel wider and taller).
Rect CellRect(int32 cell) {
  // Cells run left to right, then down. With 16 columns of width 9, cell 18 is in column 1 of row
  // 1, so it starts 9 pixels right of and 9 below the inner corner.
  const Rect in = Inner();
  const int32 cols = std::max(Columns(), 1), w = CellWidth();
  const int32 left = in.left + w * ((cell - 1) % cols), top = in.top + kCell * ((cell - 1) / cols);
  return Rect{int16(top), int16(left), int16(top + kCell + 1), int16(left + w + 1)};
}
// The area inside the cell's frame. Neighbouring cells share a frame line, so the swatch starts
// one pixel in and is one pixel less than the cell pitch each way.
Rect Swatch(int32 cell) {
  const Rect c = CellRect(cell);
  return Rect{int16(c.top + 1), int16(c.left + 1), int16(c.top + kCell), int16(c.left + CellWidth())};
}
bool IsCell(int32 c) { return c > 0 && c != kCMenuNoCell && c != kCMenuButton; }
bool ButtonShown() { return Ready() && (S()->flags & kCMenuNoButton) == 0; }
// Host colours also rule out transparent, even without the explicit flag.
bool NoTransparent() { return Ready() && (S()->flags & (kCMenuHostColors | kCMenuNoTransparent)) != 0; }

void Paint(Rect r, RGBColor c) {
  (void)DSelectNormPen(c, c == kBlack ? kBlack : kWhite);
  (void)DPaintRect(&r);
}
void Frame(Rect r, RGBColor c) {
  (void)DSelectNormPen(c, kBlack);
  (void)DFrameRect(&r);
}

// A text of list 306 in the box, its mnemonic underlined in blue (or in the text colour).
void DrawItemText(int32 i, Rect box, uInt32 align, bool blueMnemonic) {
  // The whole text is drawn first in the text colour; its mnemonic letter is then drawn over it at
  // the measured position and underlined. The local copy gives TBox a writable buffer.
  uInt8 shown[256];
  std::memcpy(shown, Text(i), size_t(Text(i)[0]) + 1);
  (void)TBox(&box, align, shown + 1, shown[0], MenuFont(), S()->text, kTransparent, kBlack, kTransparent);
  const int32 m = gMnemonic[i];
  if (m <= 0 || m > shown[0]) return;
  int32 left = box.left;
  const int32 total = Width(shown);
  // The left edge must follow the alignment TBox used, or the second letter misses the first: a
  // text 40 wide centred in a box from 10 to 110 starts at (120 - 40) / 2 = 40.
  if (align == kTModeCenter) left = (box.left + box.right - total) / 2;
  else if (align == kTModeRight) left = box.right - total;
  uInt8 before[256];
  // A Pascal string of the characters before the mnemonic; its width is the letter's offset from
  // the start of the text.
  before[0] = uInt8(m - 1);
  std::memcpy(before + 1, shown + 1, size_t(m - 1));
  const uInt8 letter[2] = {1, shown[m]};
  const int32 x = left + Width(before), lw = Width(letter);
  const RGBColor c = blueMnemonic ? kMnemonicBlue : S()->text;
  Rect lb{box.top, int16(x), box.bottom, int16(x + lw + 1)};
  (void)TBox(&lb, 0, const_cast<uInt8*>(letter + 1), 1, MenuFont(), c, kTransparent, kBlack, kTransparent);
  const int32 base = box.top + LineH() - 1;
  (void)DSelectNormPen(c, kBlack);
  (void)DMoveTo(x, base);
  (void)DLineTo(x + lw - 1, base);
}

void DrawMarkIn(Rect r, bool tMark) {
  (void)DSelectNormPen(kBlack, kBlack);
  // The mark routine draws with whatever pen is selected, so the black pen has to be chosen before
  // this call.
  CMenuDrawTransparentMark(&r, tMark ? 1 : 0);
}

// A swatch of the header with its double frame (in the text colour when active).
void HeaderSwatch(Rect r, RGBColor c, bool active) {
  if (c == kTransparent) {
    Paint(r, S()->back);
    DrawMarkIn(r, !NoTransparent());
  } else {
    Paint(r, c);
  }
  // An inactive swatch gets its two frames in the background colour, which wipes out the frames
  // left from when it was active.
  const RGBColor f = active ? S()->text : S()->back;
  Rect o1{int16(r.top - 1), int16(r.left - 1), int16(r.bottom + 1), int16(r.right + 1)};
  Rect o2{int16(r.top - 2), int16(r.left - 2), int16(r.bottom + 2), int16(r.right + 2)};
  Frame(o1, f);
  Frame(o2, f);
}

// The header's first line: the swatch rectangles of the foreground and background (empty when
// not shown), and the labels' boxes.
struct HeaderLine {
  Rect line, fgLabel, fgSwatch, bgLabel, bgSwatch;
};
// Lays label and swatch pairs from the left with the spacing that CMenuHeaderLayout spreads over
// the header. Without any of the colour flags the label and swatch rectangles stay empty.
HeaderLine LayOutHeader() {
  HeaderLine l{};
  Rect header, button;
  int32 spacing = 0;
  CMenuHeaderLayout(&header, &spacing, &button);
  const int32 h = LineH();
  l.line = Rect{int16(header.top + 4), int16(header.left + spacing / 2), int16(header.top + 4 + h),
                int16(header.right - spacing / 2)};
  int32 x = l.line.left;
  // Places one pair and moves x on to the next. With a label 30 wide, a line height of 12 and a
  // spacing of 10, the swatch starts at x + 36 and the next label at x + 58.
  auto label = [&](int32 text, Rect* box, Rect* swatch) {
    const int32 w = Width(Text(text));
    *box = Rect{l.line.top, int16(x), l.line.bottom, int16(x + w)};
    x += w + 6;
    *swatch = Rect{l.line.top, int16(x), l.line.bottom, int16(x + h)};
    x += h + spacing;
  };
  const uInt32 f = S()->flags;
  if (f & kCMenuOneColor) {
    label(3, &l.fgLabel, &l.fgSwatch);
  } else if (f & (kCMenuFirst | kCMenuSecond | kCMenuBoth)) {
    label(1, &l.fgLabel, &l.fgSwatch);
    label(2, &l.bgLabel, &l.bgSwatch);
  }
  return l;
}

void DrawButton(bool inverted) {
  Rect header, button;
  int32 spacing;
  CMenuHeaderLayout(&header, &spacing, &button);
  Paint(button, S()->back);
  Frame(button, S()->text);
  // The fill stays inside the button's one-pixel frame, so inverting leaves the frame visible.
  Rect in{int16(button.top + 1), int16(button.left + 1), int16(button.bottom - 1), int16(button.right - 1)};
  if (inverted) Paint(in, S()->text);
  uInt8 t[256];
  std::memcpy(t, Text(5), size_t(Text(5)[0]) + 1);
  (void)TBox(&in, kTModeCenter, t + 1, t[0], MenuFont(), inverted ? S()->back : S()->text, kTransparent, kBlack,
             kTransparent);
}

// No drawing port for the scope, the caller's restored after it: the custom-colour dialog runs a
// modal loop of its own, which may idle at the top level, where no window may be the port, and
// its windows select their own ports as they draw.
class NoPortScope {
 public:
  NoPortScope() {
    DGetPort(&image_, &window_);
    // An offscreen image as the port has to be put back through ISetPort with both saved values; a
    // window port goes through the WSetup and WDone pair. The destructor follows the same flag.
    offscreen_ = image_ != 0 && IGetKind(image_) != ImgWindowPort;
    if (offscreen_) ISetPort(0, nullptr);
    else WSetup(nullptr, &saved_);
  }
  ~NoPortScope() {
    if (offscreen_) ISetPort(image_, window_);
    else WDone(saved_);
  }
  // A copy would restore the saved port a second time.
  NoPortScope(const NoPortScope&) = delete;
  NoPortScope& operator=(const NoPortScope&) = delete;

 private:
  ImageNumber image_ = 0;
  void* window_ = nullptr;
  bool offscreen_ = false;
  WindowRec** saved_ = nullptr;
};

// Paints every palette colour that is not transparent as its cell's swatch over the background.
void PaintGrid(const Rect& grid, int32 depth) {
  // Recent colours and transparent marks are left out on purpose of what is kept: CMenuDraw adds
  // them afterwards, so the cached image does not depend on the recent list.
  Paint(grid, S()->back);
  for (int32 c = 1; c <= Count(); ++c) {
    const RGBColor colour = CMenuCellColor(c, depth);
    if (colour != kTransparent) Paint(Swatch(c), colour);
    (void)SetCursorForObject(1);
  }
}

}  // namespace

extern "C" {

MenuHandle gColorMenu = nullptr;

// Accepts the menu depths 1, 4 and 8. Any other depth is reported and answers 0, which is no
// palette id, so the counts taken from it are 0 as well.
int32 CMenuPaletteForDepth(int32 depth) {
  if (depth == 1) return kCMenuPalette1;
  if (depth == 4) return Ready() && (S()->flags & kCMenuHostColors) ? kCMenuPaletteHost4 : kCMenuPalette4;
  if (depth == 8) return kCMenuPalette8;
  DbgPrintf("Depth %ld", long(depth));
  (void)MG_FAILURE("CMenuPaletteForDepth: not a menu depth");
  return 0;
}

int32 CMenuColumns(int32 id) {
  const uInt32* w = PaletteWords(id);
  return w != nullptr ? int32(w[0]) : 0;
}
int32 CMenuCount(int32 id) {
  const uInt32* w = PaletteWords(id);
  return w != nullptr ? int32(w[1]) : 0;
}
int32 CMenuRows(int32 id) {
  const int32 cols = CMenuColumns(id);
  // Rounds up, so a partly filled last row counts: 250 colours in 16 columns give (250 + 15) / 16
  // = 16 rows. A missing palette has 0.
  return cols > 0 ? (CMenuCount(id) + cols - 1) / cols : 0;
}

// Palette cells come first and recent colours follow in the spare cells. Transparent is the answer
// both for a cell that holds it and for a cell that holds nothing.
RGBColor CMenuCellColor(int32 cell, int32 depth) {
  const uInt32* w = PaletteWords(CMenuPaletteForDepth(depth));
  if (w == nullptr || cell < 1) return kTransparent;
  RGBColor c;
  if (cell <= int32(w[1])) {
    c = w[1 + cell];
  } else {
    // With 250 palette colours and a first shown index of 4, cell 251 reads recent entry 4 and
    // cell 252 entry 5.
    const int32 i = S()->firstRecentShown + cell - 1 - int32(w[1]);
    if (S()->recent == nullptr || i < 0 || i > S()->lastRecent) return kTransparent;
    c = reinterpret_cast<const RGBColor*>(*S()->recent)[i];
  }
  // The colour goes to its host index and back, so the answer is one from the palette at the
  // menu's depth. Transparent has no index and skips this.
  if ((S()->flags & kCMenuHostColors) && c != kTransparent)
    c = DIndexToPaletteColor(DColorToHostIndex(c, gDepth), gDepth);
  return c;
}

// May be called again: palettes, recent list and menu that exist are kept, while the recent
// entries, colours and flags start over. The answer through out stays null until everything has
// succeeded.
MgErr CMenuNewColorMenu(int32 menuId, int32, RGBColor text, RGBColor back, RGBColor bwText, RGBColor bwBack,
                        uInt32 flags, MenuHandle* out) {
  if (out != nullptr) *out = nullptr;
  if (gState == nullptr) gState = AZNewHandleClear(int32(sizeof(CMenuState)));
  if (gState == nullptr) return kErrMemFull;
  for (int32 id : {kCMenuPalette1, kCMenuPalette4, kCMenuPaletteHost4, kCMenuPalette8}) {
    const int32 k = PaletteSlot(id);
    if (S()->palettes[k] != nullptr) continue;
    Handle h = nullptr;
    MgErr err = RGet(RunTimeState.runTimeRsrc, kTypeColorList, id, &h);
    // Detaching gives the handle to the menu state, which frees it in CMenuDisposeColorMenu.
    if (err == kNoErr) err = RDetachResource(h);
    if (err != kNoErr) {
      (void)DBError("cmenu", __LINE__, err, "CMenuNewColorMenu: a palette cannot be loaded");
      // A missing palette does not stop the start-up; its columns, count and rows then read as 0.
      continue;
    }
    // Columns and count must agree with what the resource holds; a bad palette stays absent.
    const int32 size = AZGetHandleSize(h);
    // The longs must be in host order before the columns and count are read and checked below.
    SwapLongs(h);
    const uInt32* w = reinterpret_cast<const uInt32*>(*h);
    // The two header longs take 8 bytes and each colour 4, so a resource of 72 bytes may claim at
    // most (72 - 8) / 4 = 16 colours. The column count must be 1 to 256, as it is a divisor later.
    if (size < 8 || w[0] == 0 || w[0] > 256 || w[1] == 0 || w[1] > uInt32(size - 8) / 4) {
      (void)DBError("cmenu", __LINE__, kErrRsrcNotFound, "CMenuNewColorMenu: a malformed palette");
      AZDisposeHandle(h);
      continue;
    }
    S()->palettes[k] = h;
  }
  // The recent list: the spare cells of the deepest palette.
  const int32 s4 = CMenuRows(kCMenuPalette4) * CMenuColumns(kCMenuPalette4) - CMenuCount(kCMenuPalette4);
  const int32 s8 = CMenuRows(kCMenuPalette8) * CMenuColumns(kCMenuPalette8) - CMenuCount(kCMenuPalette8);
  // Room for the larger spare area of the two palettes, up to the cap: 31 and 0 spare cells give
  // 24. With no spare cell no list is made, and CMenuRecentAdd then does nothing.
  int32 cap = std::min(std::max(s8, s4), kRecentCap);
  if (S()->recent == nullptr && cap > 0) {
    Handle r = AZNewHandleClear(cap * int32(sizeof(RGBColor)));
    if (r == nullptr) cap = 0;
    S()->recent = r;
  }
  S()->recentCapacity = int16(S()->recent != nullptr ? cap : 0);
  S()->firstRecentShown = -1;
  S()->lastRecent = -1;
  S()->text = text;
  S()->back = back;
  S()->bwText = bwText;
  S()->bwBack = bwBack;
  S()->flags = flags;
  if (gColorMenu == nullptr) {
    static const uInt8 kTitle[] =
        "\x06"
        "Colors";
    MenuHandle m = nullptr;
    // The state must exist before this, as its handle is passed along as the menu's data. If it
    // fails, gColorMenu stays null and a later call tries again.
    MG_TRY(MNewMenu(&m, kTitle, menuId, CMenuDefProc, int32(uintptr_t(gState))));
    (*m)->count = kCMenuButton;
    gColorMenu = m;
  }
  if (out != nullptr) *out = gColorMenu;
  return kNoErr;
}

// Must run before each pop-up: it sets the callback, the colours and the depth that sizing,
// drawing and hit tests then read from the shared state. The answer is 0 in every case.
int32 CMenuSetup(RGBColor first, RGBColor second, uInt32 flags, int32 depth, CMenuCallback callback, uInt32 data) {
  if (!Ready()) return 0;
  CMenuState* s = S();
  s->callback = callback;
  s->data = data;
  s->initial[0] = s->current[0] = first;
  s->initial[1] = s->current[1] = second;
  // These three bits are reports from the menu to its callback, so they must start clear whatever
  // the caller passed.
  s->flags = flags & ~uInt32(kCMenuLastCall | kCMenuChosen | kCMenuFirstPreview);
  s->currentCell = 0;
  if (depth == 0) depth = WGetDepth(nullptr);
  // Rounds down to a depth with a palette: 24 becomes 8, 5 becomes 4 and 2 becomes 1. A depth of 0
  // was replaced above by what WGetDepth answers.
  gDepth = depth >= 8 ? 8 : depth >= 4 ? 4 : 1;
  if (gColorMenu != nullptr) (*gColorMenu)->sizeRect = Rect{0, 0, 0, 0};
  return 0;
}

// The width of the header's contents without the gaps, and in n the number of groups (button,
// label pairs) over which the layout spreads the free width. The line height includes 10 pixels of
// margin.
int32 CMenuHeaderWidth(int32* lineHeight, int32* n) {
  const uInt32 f = Ready() ? S()->flags : 0;
  const int32 h = LineH();
  if (lineHeight != nullptr) *lineHeight = h + 10;
  int32 w = 0, k = 0;
  if ((f & kCMenuNoButton) == 0) {
    w = Width(Text(5)) + 8;
    k = 1;
  }
  if ((f & kCMenuOneColor) && (f & kCMenuNoLabels) == 0) {
    w += h + 5 + Width(Text(3)) + 6;
    ++k;
  } else if ((f & (kCMenuOneColor | kCMenuNoLabels)) == 0 && (f & (kCMenuFirst | kCMenuSecond | kCMenuBoth))) {
    w += Width(Text(1)) + Width(Text(2)) + 2 * (h + 5) + 12;
    k += 2;
  }
  if (n != nullptr) *n = k;
  return w;
}

// Needs the flags and depth from CMenuSetup. The header height depends on its lines: 1 without
// labels and button, two text lines when both colours can be switched, else one.
void CMenuCalcSize(MenuHandle menu) {
  if (!Ready() || menu == nullptr) return;
  const uInt32 f = S()->flags;
  const int32 h = LineH(), cols = Columns(), rows = Rows();
  const int32 headerH = (f & kCMenuNoLabels) && (f & kCMenuNoButton) ? 1 : (f & kCMenuBoth) ? 2 * h + 12 : h + 11;
  // The border takes 4 pixels in each direction; the fifth in the width closes the frame of the
  // last column.
  Rect r{0, 0, int16(headerH + kCell * rows + 4), int16(kCell * cols + 5)};
  int32 n = 0;
  // Allows at least 10 pixels of gap for each group of the header.
  int32 width = CMenuHeaderWidth(nullptr, &n) + 10 * n;
  if ((f & kCMenuBoth) && (f & kCMenuNoLabels) == 0) width = std::max(width, Width(Text(6)) + Width(Text(7)) + 20);
  // A wider header widens all columns equally: width 200 with 16 columns gives (203 / 16 + 1) * 16
  // + 5 = 213, so the inner width is 209 and each cell is 13 wide.
  if (cols > 0 && width > kCell * cols) r.right = int16(((width + 3) / cols + 1) * cols + 5);
  (*menu)->sizeRect = r;
  // Shows the newest colours that fit: with 10 stored and 6 spare cells the first shown is entry
  // 4. As this is set here, colours added later do not shift the cells until the next sizing.
  S()->firstRecentShown = int16(std::max(0, S()->lastRecent + 1 - Spare()));
}

// Puts the header under the grid and the button at its right end, half a gap from the edge. A
// width of 200 with 140 of contents in 3 groups gives gaps of 20, so the button ends 10 pixels
// before the edge.
void CMenuHeaderLayout(Rect* header, int32* spacing, Rect* button) {
  const Rect in = Inner();
  *header = in;
  header->top = int16(in.top + kCell * Rows() + 1);
  int32 lh = 0, n = 0;
  const int32 w = CMenuHeaderWidth(&lh, &n);
  const int32 diff = (header->right - header->left) - w;
  *spacing = n != 0 ? diff / n : diff;
  button->right = int16(header->right - *spacing / 2);
  button->left = int16(button->right - (Width(Text(5)) + 8));
  button->top = int16(header->top + 3);
  button->bottom = int16(header->top + lh - 3);
}

// Answers 0 outside the inner rectangle, and kCMenuNoCell inside it where nothing can be picked.
// The second parameter is not used; the depth is the menu's own.
int32 CMenuCellAt(Point p, int32) {
  if (!Ready()) return 0;
  const Rect in = Inner();
  if (p.v < in.top || p.v >= in.bottom || p.h < in.left || p.h >= in.right) return 0;
  const int32 rows = Rows(), cols = Columns();
  if (p.v < in.top + kCell * rows + 1) {
    // The grid's closing frame line lies one pixel past the last row and would give a row too
    // many, so it is pinned. Likewise an offset of 208 with 13-pixel cells gives column 16, pinned
    // to 15.
    const int32 row = std::min((p.v - in.top) / kCell, rows - 1);
    const int32 col = std::min((p.h - in.left) / CellWidth(), cols - 1);
    const int32 cell = row * cols + col + 1;
    if (cell > Valid()) return kCMenuNoCell;
    // A transparent cell that is ruled out acts like an empty one, as it does for the arrow keys.
    if (NoTransparent() && CMenuCellColor(cell, gDepth) == kTransparent) return kCMenuNoCell;
    return cell;
  }
  Rect header, button;
  int32 spacing;
  CMenuHeaderLayout(&header, &spacing, &button);
  if (ButtonShown() && p.v >= button.top && p.v < button.bottom && p.h >= button.left && p.h < button.right)
    return kCMenuButton;
  return kCMenuNoCell;
}

// Works out where a key moves the selection without changing it; the caller applies the answer
// with CMenuSetCurrent. Enter sets chosen, Escape answers kMenuCloseCancel, and keys other than
// the arrows leave the cell as it is.
int32 CMenuKeyMove(int32 current, int32 vkey, int32 character, int32* chosen) {
  if (chosen != nullptr) *chosen = 0;
  if (!Ready()) return -1;
  const int32 valid = Valid(), cols = std::max(Columns(), 1);
  const bool skip = NoTransparent();
  auto transparent = [&](int32 c) { return skip && c >= 1 && c <= valid && CMenuCellColor(c, gDepth) == kTransparent; };
  if (vkey == vkEnter) {
    if (chosen != nullptr) *chosen = 1;
    return current;
  }
  if (vkey == vkAscii && character == 27) return kMenuCloseCancel;
  if (vkey != vkUp && vkey != vkDown && vkey != vkLeft && vkey != vkRight) return current;
  int32 r;
  if (current <= 0) {
    r = 1;
  } else if (current == kCMenuButton) {
    // From the button, whichever arrow is pressed leads back to the last filled cell.
    r = valid;
  } else {
    // One step in the key's direction. Up and down may leave the range, which is settled after the
    // loop; left and right stay in the row, apart from the step to the button.
    auto step = [&](int32 c) {
      const int32 row = (c - 1) / cols, col = (c - 1) % cols;
      switch (vkey) {
        case vkUp: return c - cols;
        case vkDown: return c + cols;
        // Left from the first column wraps to the end of the same row: with 16 columns, cell 17
        // goes to 16 + 15 + 1 = 32.
        case vkLeft: return row * cols + (col + cols - 1) % cols + 1;
        default: {
          const int32 next = col + 1;
          // Right wraps to the row's start at the last column, and also after the last filled cell
          // if there is no button. With a button, the number past the last cell is kept and
          // becomes the button below.
          if (next >= cols || (row * cols + next + 1 > valid && !ButtonShown())) return row * cols + 1;
          return row * cols + next + 1;
        }
      }
    };
    r = step(current);
    // Steps on over cells that are ruled out. The guard ends the loop in a row made up of such
    // cells, where wrapping left or right would go round for ever.
    for (int32 guard = 0; transparent(r) && guard < valid; ++guard) r = step(r);
  }
  // Up from the first row ends here: cell 5 with 16 columns gives -11, which becomes the first
  // cell that may be picked.
  if (r < 1) {
    r = 1;
    while (transparent(r) && r < valid) ++r;
  } else if (r > valid) {
    // Down past the last filled cell goes to the button when there is one, else back to the last
    // cell that may be picked.
    if (ButtonShown()) return kCMenuButton;
    r = valid;
    while (transparent(r) && r > 1) --r;
  }
  return r;
}

// Switches which of the two colours the cells change, in a menu with kCMenuBoth. Text 6's letter
// takes both, those of texts 1 and 2 take one, and other characters swap. Answers -1 when the key
// is not for it, else the current cell.
int32 CMenuKeyToggle(const WEvent* key) {
  if (!Ready() || (S()->flags & kCMenuBoth) == 0 || key == nullptr) return -1;
  if (int16(key->data[4] & 0xFFFF) != vkAscii) return -1;
  const int32 ch = std::toupper(int32(key->data[3] & 0xFF));
  if (ch == 27) return -1;
  // The letter of a text, or -1, which matches no character. The Text call after it loads the
  // list, because the mnemonic positions are read here before the text would be.
  auto letter = [](int32 i) { return gMnemonic[i] > 0 ? std::toupper(Text(i)[gMnemonic[i]]) : -1; };
  (void)Text(1);
  uInt32& f = S()->flags;
  if (ch == letter(6)) f |= kCMenuFirst | kCMenuSecond;
  else if (ch == letter(1)) f = (f | kCMenuFirst) & ~uInt32(kCMenuSecond);
  else if (ch == letter(2)) f = (f | kCMenuSecond) & ~uInt32(kCMenuFirst);
  else if ((f & kCMenuSecond) == 0) f = (f | kCMenuSecond) & ~uInt32(kCMenuFirst);
  else f = (f | kCMenuFirst) & ~uInt32(kCMenuSecond);
  return S()->currentCell;
}

// The top bit of the first argument forces a redraw and callback for an unchanged cell: 0x80000005
// is cell 5, forced. Answers the cell that is now current, or 0 without a palette.
int32 CMenuSetCurrent(int32 cellAndForce, int32 current, int32 depth) {
  if (!Ready() || PaletteWords(CMenuPaletteForDepth(depth)) == nullptr) return 0;
  const int32 force = (uInt32(cellAndForce) & 0x80000000u) != 0 ? 1 : 0;
  const int32 cell = int32(uInt32(cellAndForce) & 0x7FFFFFFFu);
  if (cell == current && !force) return current;
  CMenuState* s = S();
  // Each active colour takes the cell's colour, or goes back to its initial one when the selection
  // is on the button or on no cell. An inactive colour keeps what it has.
  for (int32 k = 0; k < 2; ++k) {
    if ((s->flags & (k == 0 ? kCMenuFirst : kCMenuSecond)) == 0) continue;
    s->current[k] = IsCell(cell) ? CMenuCellColor(cell, depth) : s->initial[k];
  }
  // Stored before drawing, as the draw routine runs the callback, which may ask for the current
  // cell.
  S()->currentCell = int16(cell);
  CMenuDrawSelection(cell, current, force);
  return cell;
}

// Moves the highlight from the old cell to the new, refreshes the header swatches and then reports
// the colours to the callback. The colours and current cell must already be set.
void CMenuDrawSelection(int32 newCell, int32 oldCell, int32 force) {
  if (!Ready()) return;
  const uInt32 f = S()->flags;
  // Drawn in the menu's window while it is open, else in the current port.
  const bool own = gColorMenu != nullptr && (*gColorMenu)->window != nullptr;
  const bool draw = own || WCurrentWindow() != nullptr;
  WindowRec** saved = nullptr;
  if (own) WSetup((*gColorMenu)->window, &saved);
  if (draw && !((f & kCMenuNoLabels) && (f & kCMenuNoButton))) {
    // The button is redrawn just on entering or leaving it, and is inverted while it is selected.
    if (ButtonShown() && newCell != oldCell && (newCell == kCMenuButton || oldCell == kCMenuButton))
      DrawButton(newCell == kCMenuButton);
    if ((f & kCMenuNoLabels) == 0) {
      const HeaderLine l = LayOutHeader();
      if (f & kCMenuOneColor) {
        HeaderSwatch(l.fgSwatch, (f & kCMenuFirst) ? S()->current[0] : S()->current[1], true);
      } else {
        // With kCMenuBoth both swatches are drawn even if one is inactive, so that the inactive
        // one loses its frame.
        if (f & (kCMenuFirst | kCMenuBoth)) HeaderSwatch(l.fgSwatch, S()->current[0], (f & kCMenuFirst) != 0);
        if (f & (kCMenuSecond | kCMenuBoth)) HeaderSwatch(l.bgSwatch, S()->current[1], (f & kCMenuSecond) != 0);
      }
    }
  }
  if (draw) {
    // The old frame has to go first: neighbouring cells share a line, and erasing afterwards would
    // cut into the new frame.
    if (IsCell(oldCell) && oldCell <= Rows() * Columns()) Frame(CellRect(oldCell), S()->back);
    if (IsCell(newCell) && newCell <= Rows() * Columns()) Frame(CellRect(newCell), S()->text);
  }
  // The caller's port is back before the callback runs, since that may draw elsewhere.
  if (own) WDone(saved);
  // Moves between the button and no cell change no colour and are not reported, unless forced.
  if ((newCell != oldCell && (IsCell(newCell) || IsCell(oldCell))) || force) {
    CMenuState* s = S();
    // The first report of a pop-up carries kCMenuFirstPreview. From then on kCMenuChosen is set,
    // so later reports go without it.
    if ((s->flags & kCMenuChosen) == 0) s->flags |= kCMenuFirstPreview;
    s->flags |= kCMenuChosen;
    if (s->callback != nullptr) (void)s->callback(s->current[0], s->current[1], s->flags, s->data);
    S()->flags &= ~uInt32(kCMenuFirstPreview);
  }
}

// Paints in layers: border, cached palette grid, transparent marks, recent colours, header,
// button. The size must have been worked out before, as all positions come from it.
void CMenuDraw(int32 depth) {
  if (!Ready() || gColorMenu == nullptr) return;
  Rect size = (*gColorMenu)->sizeRect;
  Paint(size, S()->back);
  Frame(size, S()->text);
  Rect in = Inner();
  Frame(Rect{int16(size.top + 1), int16(size.left + 1), int16(size.bottom - 1), int16(size.right - 1)}, S()->back);
  if (PaletteWords(Palette()) == nullptr) {
    DbgPrintf("Palette doesn't exist");
    return;
  }
  const Rect grid{in.top, in.left, int16(in.top + kCell * Rows()), in.right};
  // The painted grid is kept as an image for as long as palette, width and depth stay.
  const int32 width = CellWidth();
  // The image is made again when one of its keys differs. The flags are no part of the keys, so it
  // must not outlive the pop-up; closing the window disposes it.
  if (S()->grid == 0 || gGridPalette != Palette() || gGridWidth != width || gGridDepth != depth) {
    if (S()->grid != 0) (void)IDispose(S()->grid);
    S()->grid = 0;
    Rect r = grid;
    ImageNumber img = 0;
    // The image has the port's own depth, so that its swatches copy back unchanged.
    if (MgErr err = INewOffscreen((*gColorMenu)->window, &r, 0, &img); err != kNoErr) {
      // Not fatal: the grid number stays 0 and the grid is painted straight to the port below.
      DbgPrintf("Error in creating %ld", long(err));
    } else {
      SavedPort sp{};
      if (IOpen(img, &sp) == kNoErr) {
        PaintGrid(grid, depth);
        (void)IClose(img, &sp);
        // Kept, together with its keys, after it has been opened and painted, so a nonzero grid is
        // a complete one.
        S()->grid = img;
        gGridPalette = Palette();
        gGridWidth = width;
        gGridDepth = depth;
      } else {
        (void)IDispose(img);
      }
    }
  }
  if (S()->grid != 0) {
    Rect src = grid, dst = grid;
    (void)IDraw(S()->grid, &src, &dst, kBlack, kWhite, kBlack, kWhite);
  } else {
    PaintGrid(grid, depth);
  }
  // Which mark is drawn depends on the flags of this pop-up, so the marks go over the image
  // instead of into it.
  const bool tMark = !NoTransparent();
  for (int32 c = 1; c <= Count(); ++c)
    if (CMenuCellColor(c, depth) == kTransparent) DrawMarkIn(Swatch(c), tMark);
  // The spare cells at the end of the grid: those with a recent colour show it, the rest get a
  // black frame.
  for (int32 c = Count() + 1; c <= Rows() * Columns(); ++c) {
    const int32 i = S()->firstRecentShown + (c - Count() - 1);
    if (S()->lastRecent < 0 || i > S()->lastRecent || i < 0) {
      Frame(Swatch(c), kBlack);
    } else {
      const RGBColor colour = CMenuCellColor(c, depth);
      if (colour == kTransparent) DrawMarkIn(Swatch(c), tMark);
      else Paint(Swatch(c), colour);
    }
    (void)SetCursorForObject(1);
  }
  (void)SetCursorForObject(0);
  const uInt32 f = S()->flags;
  if ((f & kCMenuNoLabels) && (f & kCMenuNoButton)) return;
  Rect header, button;
  int32 spacing;
  CMenuHeaderLayout(&header, &spacing, &button);
  Paint(header, S()->back);
  if ((f & kCMenuNoLabels) == 0) {
    const HeaderLine l = LayOutHeader();
    if (f & kCMenuOneColor) {
      DrawItemText(3, Rect{l.line.top, l.line.left, l.line.bottom, l.fgLabel.right}, kTModeCenter, false);
    } else if (f & (kCMenuFirst | kCMenuSecond | kCMenuBoth)) {
      const bool blue = (f & kCMenuBoth) != 0;
      DrawItemText(1, l.fgLabel, 0, blue);
      DrawItemText(2, l.bgLabel, 0, blue);
      if ((f & (kCMenuFirst | kCMenuBoth)) == 0) (void)DGrayOutRect(const_cast<Rect*>(&l.fgLabel), S()->back);
      if ((f & (kCMenuSecond | kCMenuBoth)) == 0) (void)DGrayOutRect(const_cast<Rect*>(&l.bgLabel), S()->back);
    }
    if (f & kCMenuBoth) {
      const int32 menuW = size.right - size.left;
      // Shares the free width into four parts, with a part outside each text and two between them.
      // A menu 200 wide with texts of 50 and 70 gives (200 - 120 - 4) / 4 = 19.
      const int32 q = (menuW - Width(Text(6)) - Width(Text(7)) - 4) / 4;
      const Rect second{int16(l.line.bottom + 3), int16(size.left + q + 2), int16(size.bottom - 2),
                        int16(size.right - q - 2)};
      DrawItemText(6, second, 0, true);
      DrawItemText(7, second, kTModeRight, true);
    }
  }
  if (ButtonShown()) DrawButton(false);
  // Draws the header swatches through the selection routine. Neither argument is a cell, so no
  // cell is framed and the callback does not run.
  CMenuDrawSelection(0, kCMenuButton, 0);
}

// Keeps the list free of duplicates and ordered by last use: adding A to A, B, C gives B, C, A.
void CMenuRecentAdd(RGBColor colour) {
  if (!Ready() || S()->recent == nullptr || S()->recentCapacity <= 0) return;
  RGBColor* list = reinterpret_cast<RGBColor*>(*S()->recent);
  int32 last = S()->lastRecent;
  for (int32 i = 0; i <= last; ++i)
    if (list[i] == colour) {
      std::memmove(list + i, list + i + 1, size_t(last - i) * sizeof(RGBColor));
      --last;
      break;
    }
  // A full list drops its oldest entry: with room for 3, adding D to A, B, C gives B, C, D.
  if (last >= S()->recentCapacity - 1) {
    std::memmove(list, list + 1, size_t(last) * sizeof(RGBColor));
    --last;
  }
  list[++last] = colour;
  S()->lastRecent = int16(last);
}

int32 CMenuRecentCount() { return Ready() ? S()->lastRecent + 1 : 0; }
// Index 0 is the oldest colour. Transparent is both a possible entry and the answer outside the
// list, so check against CMenuRecentCount.
RGBColor CMenuRecentAt(int32 i) {
  if (!Ready() || S()->recent == nullptr || i < 0 || i > S()->lastRecent) return kTransparent;
  return reinterpret_cast<const RGBColor*>(*S()->recent)[i];
}

// Must run after the pop-up closes, even when nothing was picked, because it gives the callback
// its last call. It also runs the custom-colour dialog and records the recent colours.
int32 CMenuEvent(int32 menuId, int32 item) {
  if (!Ready()) return 0;
  CMenuState* s = S();
  const CMenuCallback cb = s->callback;
  const uInt32 data = s->data;
  // Cleared before the dialog and the last call, so that a selection change from here on reports
  // to no one.
  s->callback = nullptr;
  s->data = 0;
  const bool wasChosen = (s->flags & kCMenuChosen) != 0;
  const uInt32 f = s->flags;
  // A choice is a picked cell or the button, or an active colour that differs from its initial one
  // even though no item was reported.
  const bool choice = menuId == kColorMenuID && ((item != 0 && item != kCMenuNoCell) ||
                                                 ((f & (kCMenuFirst | kCMenuBoth)) && s->current[0] != s->initial[0]) ||
                                                 ((f & (kCMenuSecond | kCMenuBoth)) && s->current[1] != s->initial[1]));
  if (item == kCMenuButton) {
    // The dialog starts from the foreground when it is active, else from the background, else from
    // black. When both are active, both take the result.
    const RGBColor edit = (f & kCMenuFirst) ? s->current[0] : (f & kCMenuSecond) ? s->current[1] : 0;
    const int32 title = (f & kCMenuFirst) && (f & kCMenuSecond) ? 4
                        : (f & kCMenuFirst)                     ? 1
                        : (f & kCMenuSecond)                    ? 2
                                                                : 3;
    RGBColor typed = edit;
    if (!CMenuCustomColor(Text(title), edit, &typed)) {
      // Cancelling takes away the active-colour bits, and CMenuObjCallback stores a colour just
      // for those bits.
      S()->flags &= ~uInt32(kCMenuFirst | kCMenuSecond);
    } else {
      S()->flags |= kCMenuChosen;
      if (f & kCMenuFirst) S()->current[0] = typed;
      if (f & kCMenuSecond) S()->current[1] = typed;
    }
  }
  // The dialog ran a loop of its own, so the state pointer is fetched again.
  s = S();
  if (choice) {
    if (s->flags & (kCMenuFirst | kCMenuBoth)) CMenuRecentAdd(S()->current[0]);
    if (s->flags & (kCMenuSecond | kCMenuBoth)) CMenuRecentAdd(S()->current[1]);
  }
  if (cb == nullptr) return 0;
  // Without a choice no active-colour bit is passed, so the receiver stores nothing. If no preview
  // was reported either, kCMenuChosen is missing too and CMenuObjCallback returns at once.
  const uInt32 flags = (choice ? S()->flags : 0) | kCMenuLastCall | (wasChosen ? kCMenuChosen : kCMenuFirstPreview);
  return cb(S()->current[0], S()->current[1], flags, data);
}

int32 CMenuDefProc(WEvent* e, MenuHandle menu) {
  if (!Ready()) return 0;
  switch (e->code) {
    // The point comes in word 2 and the cell under it goes back in word 4. Moving over cells
    // thereby also selects them and runs the preview.
    case weMenuHit: {
      Point p;
      const uInt32 w = MenuWord(e, 2);
      std::memcpy(&p, &w, 4);
      const int32 cell = CMenuCellAt(p, gDepth);
      SetMenuWord(e, 4, uInt32(CMenuSetCurrent(cell, S()->currentCell, gDepth)));
      break;
    }
    case weMenuKey: {
      int32 chosen = 0;
      const int32 r = CMenuKeyMove(int32(MenuWord(e, 3)), int16(MenuWord(e, 7)), int32(MenuWord(e, 6)), &chosen);
      // Enter writes the menu's id to word 2 and leaves the current item in word 3. Escape and the
      // arrows write word 3 instead.
      if (chosen) {
        SetMenuWord(e, 2, uInt32((*menu)->menuId));
      } else if (r == kMenuCloseCancel) {
        SetMenuWord(e, 3, uInt32(r));
      } else if (r >= 0) {
        SetMenuWord(e, 3, uInt32(CMenuSetCurrent(r, S()->currentCell, gDepth)));
      }
      break;
    }
    case weKey: {
      const int32 r = CMenuKeyToggle(e);
      // The cell is the same but the active colours have changed, so it is forced: the newly
      // active colour takes the cell's colour and is previewed.
      if (r >= 0) (void)CMenuSetCurrent(int32(uInt32(r) | 0x80000000u), S()->currentCell, gDepth);
      break;
    }
    case weWindDraw: {
      WindowRec** saved = nullptr;
      const bool own = (*menu)->window != nullptr;
      if (own) WSetup((*menu)->window, &saved);
      CMenuDraw(gDepth);
      if (own) WDone(saved);
      break;
    }
    case weWindClose:
      // The image was made for this window and its keys do not cover the flags, so the next pop-up
      // starts with a new one.
      if (S()->grid != 0) (void)IDispose(S()->grid);
      S()->grid = 0;
      break;
    case weMenuCalcSize: CMenuCalcSize(menu); break;
    default: break;
  }
  return 0;
}

// The context's address becomes the callback's data, so the context must live until CMenuEvent has
// made the last call. The caller has to end the heap watch started here.
int32 CMenuPopupForObj(ObjHeap heap, ObjPathFrame* path, ColorCmdRecord* record, CMenuObjContext* context) {
  context->heap = heap;
  context->path = path;
  context->record = record;
  ObjHeapWatchBegin(&context->watch, heap);
  return CMenuSetup(record->color.foreground, record->color.background, record->color.flags, 0, CMenuObjCallback,
                    uInt32(uintptr_t(context)));
}

int32 CMenuPopupAtObj(ObjHeap heap, ObjPathFrame* path, ColorCmdRecord* record) {
  if (gColorMenu == nullptr || record == nullptr) return 0;
  // On the stack, which suffices because the pop-up and CMenuEvent both finish before this
  // function returns.
  CMenuObjContext context{};
  (void)CMenuPopupForObj(heap, path, record, &context);
  Point p = record->where;
  if ((record->color.flags & kCMenuAtPoint) == 0) {
    // The size is needed now to place the menu; the size left by CMenuSetup is empty.
    CMenuCalcSize(gColorMenu);
    const Rect size = (*gColorMenu)->sizeRect;
    WindowRef w = FPHeapWindow(heap);
    if (w != nullptr) WLocalToGlobal(w, &p);
    p.h = int16(p.h - (size.right - size.left) / 2);
    Rect screen{};
    WGetScreenRect(0, &screen);
    const int32 height = size.bottom - size.top;
    // Goes 30 pixels above the point if that fits, else 30 below. For a menu 100 high and a screen
    // top of 0, a point at 200 gives 70, while one at 120 gives 150.
    p.v = screen.top < p.v - height - 30 ? int16(p.v - height - 30) : int16(p.v + 30);
    p.h = int16(PinRange(p.h, screen.left, screen.right));
    p.v = int16(PinRange(p.v, screen.top, screen.bottom));
    if (w != nullptr) WGlobalToLocal(w, &p);
  }
  int32 menuId = 0, item = 0;
  (void)MPopUpAt(gColorMenu, p, &menuId, &item, 0, 0, 0);
  const int32 r = CMenuEvent(kColorMenuID, item);
  ObjHeapWatchEnd(&context.watch);
  // The watch loses its heap when the panel goes away during the pop-up, and the result for the
  // object then means nothing.
  return context.watch.heap != nullptr ? r : 0;
}

uInt32 CMenuPopupForPath(ObjHeap heap, ObjPathFrame* path, ObjReply* reply) {
  return uInt32(CMenuPopupAtObj(heap, path, reply));
}

int32 CMenuObjCallback(RGBColor first, RGBColor second, uInt32 flags, uInt32 data) {
  auto* c = reinterpret_cast<CMenuObjContext*>(uintptr_t(data));
  // The panel closed while its pop-up was up: nothing is left to colour.
  if (c != nullptr && c->heap != nullptr && c->watch.heap == nullptr) return 0;
  WindowRef w = c != nullptr && c->heap != nullptr ? FPHeapWindow(c->heap) : nullptr;
  if (c == nullptr || c->heap == nullptr || c->record == nullptr || w == nullptr) {
    (void)MG_FAILURE("CMenuObjCallback: no object to colour");
    return 0;
  }
  // The menu closed without a single preview or choice, so the object is left untouched.
  if ((flags & kCMenuLastCall) && (flags & kCMenuChosen) == 0) return 0;
  if (flags & kCMenuFirst) c->record->color.foreground = first;
  if (flags & kCMenuSecond) c->record->color.background = second;
  // The object's doit method reads these flags from the record, to tell a preview from the last
  // call and which colours count.
  c->record->color.flags = flags;
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  const int32 r = ODoit(c->heap, c->path->object, c->path, kCmdColor, c->record);
  // Shows the new colour at once, so that each preview is visible while the menu is still open.
  WUpdate(w);
  WDone(saved);
  DlgPostItemEvent(c->heap, c->path, uInt32(r), c->record, kCmdColor);
  return r;
}

// Draws a T for a nonzero kind, else a cross, inside a one-pixel margin. An 8 by 8 rectangle
// leaves 6 by 6, so the strokes reach 3 pixels either side of the centre.
void CMenuDrawTransparentMark(const Rect* rect, int32 kind) {
  if (rect == nullptr) return;
  const Rect r{int16(rect->top + 1), int16(rect->left + 1), int16(rect->bottom - 1), int16(rect->right - 1)};
  const int32 half = std::min(r.right - r.left, r.bottom - r.top) / 2;
  const int32 c = (r.left + r.right) / 2;
  if (kind) {
    (void)DMoveTo(c - half, r.top);
    (void)DLineTo(c + half, r.top);
    (void)DMoveTo(c, r.top);
    (void)DLineTo(c, r.bottom);
  } else {
    (void)DMoveTo(c - half, r.top);
    (void)DLineTo(c + half, r.bottom);
    (void)DMoveTo(c - half, r.bottom);
    (void)DLineTo(c + half, r.top);
  }
}

// Keeps the three channel fields and the colour box in step: a finished change in one is written
// to the other and to the working colour. The data must be the address of that colour.
int32 CMenuCustomColorFilter(WEvent* event, ObjHeap dialog, uInt32 data) {
  auto* working = reinterpret_cast<RGBColor*>(uintptr_t(data));
  if (event == nullptr || working == nullptr) return 0;
  if (event->code == weDlgCancel) {
    DlgEndModal(dialog, 0);
    return 0;
  }
  if (event->code != weDlgValueChanged || !(event->data[1] & kDlgChangeDone)) return 0;
  const int32 item = int32(event->data[0]);
  if (item == kColorDlgOK || item == kColorDlgCancel) {
    DlgEndModal(dialog, item == kColorDlgOK ? 1 : 0);
  } else if (item >= kColorDlgRed && item <= kColorDlgBlue) {
    uInt8 rgb[3] = {0, 0, 0};
    for (int32 i = 0; i < 3; ++i) DlgGetItemValue(dialog, kColorDlgRed + i, kTDU8, &rgb[i]);
    // Packs the channels with red highest: 255, 128 and 0 give 0xFF8000. The loop for the colour
    // box takes them apart again with shifts of 16, 8 and 0.
    uInt32 c = uInt32(rgb[0]) << 16 | uInt32(rgb[1]) << 8 | rgb[2];
    (void)DlgSetItemValue(dialog, kColorDlgBox, kTDU32, &c);
    *working = c;
  } else if (item == kColorDlgBox) {
    uInt32 c = 0;
    DlgGetItemValue(dialog, kColorDlgBox, kTDU32, &c);
    for (int32 i = 0; i < 3; ++i) {
      uInt8 v = uInt8(c >> (16 - 8 * i));
      (void)DlgSetItemValue(dialog, kColorDlgRed + i, kTDU8, &v);
    }
    *working = c;
  }
  return 0;
}

// Answers nonzero when confirmed. The output starts as the given colour, so cancelling or failing
// to open leaves that in it.
int32 CMenuCustomColor(ConstPStr title, RGBColor colour, RGBColor* out) {
  // The filter writes here while the dialog runs, so this must outlive DlgRunModal; the caller's
  // colour changes just on confirmation.
  RGBColor working = colour;
  if (out != nullptr) *out = colour;
  NoPortScope noPort;
  DialogHandle d = DlgNewFromRsrc(RunTimeState.runTimeRsrc, kColorDlgId, nullptr, kColorDlgKind, CMenuCustomColorFilter,
                                  uInt32(uintptr_t(&working)));
  if (d == nullptr) {
    (void)MG_FAILURE("CMenuCustomColor: the dialog cannot be opened");
    return 0;
  }
  DlgPosition(d, kDlgCentre, kDlgCentre);
  if (title != nullptr) {
    (void)DlgSetItemValue(d, kColorDlgTitle, kDlgValPStr, const_cast<uInt8*>(title));
    DlgSetTextItemFlag(d, kColorDlgTitle, 1);
  }
  for (int32 i = 0; i < 3; ++i) {
    uInt8 v = uInt8(colour >> (16 - 8 * i));
    (void)DlgSetItemValue(d, kColorDlgRed + i, kTDU8, &v);
  }
  uInt32 c = colour;
  (void)DlgSetItemValue(d, kColorDlgBox, kTDU32, &c);
  (void)DlgSetKeyFocus(d, kColorDlgRed, 0, 0x7FFFFFFF);
  DlgSetRoleItem(d, kColorDlgOK, 0);
  const int32 confirmed = DlgRunModal(d);
  if (confirmed != 0 && out != nullptr) *out = working;
  DlgDispose(d);
  return confirmed;
}

void CMenuDisposeColorMenu() {
  // The menu's id is released just when it still belongs to this menu, and before the menu is
  // disposed, so that the id does not lead to a disposed menu.
  if (gColorMenu != nullptr && GetMenuByID(kColorMenuID) == gColorMenu) SetMenuByID(kColorMenuID, nullptr);
  if (gColorMenu != nullptr) MDisposeMenu(gColorMenu);
  gColorMenu = nullptr;
  if (!Ready()) return;
  if (S()->grid != 0) (void)IDispose(S()->grid);
  for (Handle h : S()->palettes)
    if (h != nullptr) AZDisposeHandle(h);
  if (S()->recent != nullptr) AZDisposeHandle(S()->recent);
  // Last, because the image number and the other handles freed above are read from it.
  AZDisposeHandle(gState);
  gState = nullptr;
  gGridPalette = gGridWidth = gGridDepth = 0;
}

namespace {

constexpr uInt32 kColorBoxShowsTransparent = 0x100000;  // ObjFlags: transparent is a value

// The Numeric's method of the slot, which the Color Box runs first.
ObjMethod NumericMethod(int32 slot) {
  // Looked up at each call; null when the class has no record, in which case the methods below go
  // on without it.
  const ObjClassRecord* rec = ClassRecordOf(kClassNumeric);
  return rec != nullptr ? rec->methods.slot[slot] : nullptr;
}
bool InPanelHeap(ObjHeap heap) { return ObjHeapHdr(heap)->kind == kObjHeapFrontPanel; }
// A control that the user may operate now: not an indicator, not disabled.
bool Operable(ObjHeap heap, ObjID obj) { return (ObjHdr(heap, obj)->flags & (kObjIndicator | kObjDisabled)) == 0; }

}  // namespace

// Lets the Numeric handle the event, then turns a click or colour command on the colour part into
// kCmdColor with the pop-up's flags filled in. Other results pass through as they are.
int32 ColorBoxOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  const ObjMethod base = NumericMethod(oEvent);
  int32 cmd = base != nullptr ? base(heap, obj, event, frame, reply) : 0;
  if (cmd == int32(kResNoMemory) || reply == nullptr) return cmd;
  if ((cmd != kCmdTrack && cmd != kCmdColor) || reply->partId != kPartColor) return cmd;
  if (!Operable(heap, obj)) return 0;
  // Foreground and background are both active but share one label and swatch, so a pick sets the
  // two alike.
  uInt32 flags = kCMenuFirst | kCMenuSecond | kCMenuOneColor;
  if (InPanelHeap(heap) && (ObjHdr(heap, obj)->flags & kColorBoxShowsTransparent) == 0) flags |= kCMenuNoTransparent;
  reply->color.current = PanelObj<ColorBoxObject>(heap, obj)->color;
  if (cmd == kCmdTrack) {
    (void)ForceEndKeyFocus(heap);
    const ObjID part = OFindPart(heap, obj, kPartColor, 0);
    if (part != 0) {
      const CosmeticObject* c = PanelObj<CosmeticObject>(heap, part);
      reply->color.foreground = c->foreground;
      reply->color.background = c->background;
      // The pop-up's point is the lower left corner of the colour part, one pixel to the left.
      reply->where = Point{c->hdr.bounds.bottom, int16(c->hdr.bounds.left - 1)};
    }
    reply->color.askPopup = 1;
    flags = (flags & ~uInt32(kCMenuOneColor)) | (reply->color.current != 0 ? 0x7080u : 0x1080u);
    // A click goes on as a colour command, so both ways of asking continue alike.
    cmd = kCmdColor;
  }
  reply->color.flags = flags;
  return cmd;
}

// Applies the colours through the Numeric, then stores the chosen colour as the control's value. A
// transparent last choice is refused with a beep where the box does not take it as a value.
uInt32 ColorBoxODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* reply) {
  if (reply == nullptr) return 0;
  const uInt32 f = reply->color.flags;
  if (command == kCmdColor && InPanelHeap(heap) && (f & kCMenuLastCall) && reply->partId == kPartColor &&
      (ObjHdr(heap, obj)->flags & kColorBoxShowsTransparent) == 0 &&
      (((f & kCMenuFirst) && reply->color.foreground == kTransparent) ||
       ((f & kCMenuSecond) && reply->color.background == kTransparent))) {
    WBeep();
    return 0;
  }
  const ObjMethod base = NumericMethod(oDoit);
  const uInt32 r = base != nullptr ? uInt32(base(heap, obj, frame, command, reply)) : 0;
  // An attribute request carries no chosen colour: its handler stored the value itself.
  if (command == kCmdAttribute) return r;
  if (r == kResNoMemory || reply->partId != kPartColor || ((r & kResColors) == 0 && command != kCmdColor)) return r;
  // The foreground counts when it is active, else the background.
  const RGBColor chosen = (f & kCMenuFirst) ? reply->color.foreground : reply->color.background;
  const ObjID owner = ObjHdr(heap, obj)->owner;
  void* at = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, owner, obj, 0, 0))));
  if (at == nullptr) return kResNoMemory;
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
  if (td == nullptr) return kResNoMemory;
  // The colour in the value's representation.
  switch (td->code & 0xEF) {
    case kTDI8:
    case kTDU8: {
      // Narrow integers keep the low bits: 0x123456 is stored as 0x56 in one byte and as 0x3456 in
      // two. Copying with memcpy makes no demand on the address's alignment.
      const uInt8 v = uInt8(chosen);
      std::memcpy(at, &v, 1);
      break;
    }
    case kTDI16:
    case kTDU16: {
      const uInt16 v = uInt16(chosen);
      std::memcpy(at, &v, 2);
      break;
    }
    case kTDI32:
    case kTDU32: std::memcpy(at, &chosen, 4); break;
    case kTDI64:
    case kTDU64: {
      const uInt64 v = chosen;
      std::memcpy(at, &v, 8);
      break;
    }
    case 0x0A: {
      const double v = double(chosen);
      std::memcpy(at, &v, 8);
      break;
    }
    case 0x09: {
      // A float holds whole numbers up to 2 to the 24th exactly, so a 24-bit colour survives the
      // conversion.
      const float v = float(chosen);
      std::memcpy(at, &v, 4);
      break;
    }
    default: return kResNoMemory;
  }
  (void)CheckDataRange(heap, obj);
  return kResDataChanged;
}

// This and the queries after it can be called before the menu exists; they answer 0 then, and the
// depth its start value of 8.
uInt32 CMenuFlags() { return Ready() ? S()->flags : 0; }
int32 CMenuCurrentCell() { return Ready() ? S()->currentCell : 0; }
RGBColor CMenuCurrentColor(int32 second) { return Ready() ? S()->current[second ? 1 : 0] : 0; }
int32 CMenuDepth() { return gDepth; }

}  // extern "C"
