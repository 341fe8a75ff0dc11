// Menu manager: menu records and their messages, item texts and key equivalents, the standard
// colours and metrics, the check image, and the tracker.
#include "menu.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FONTMGR.h"
#include "ansi.h"
#include "dbgtools.h"
#include "device.h"
#include "listmenu.h"
#include "palmenu.h"
#include "memory.h"
#include "support.h"
#include "window.h"

namespace {

constexpr char kSource[] = "menu";

// One record for the whole process. MGetSysColors hands out its address, so a caller that keeps
// the pointer sees the values of a later re-read.
MSysColors gSys;
bool gRead;

RGBColor Sys(int index) { return WinRGBToColor(GetSysColor(index)); }

MenuRec* M(MenuHandle m) { return *m; }

// Copies the four bytes of a point unchanged into an event word; UnpackPt is the exact reverse.
// The memcpy avoids reading one type through a pointer to the other.
uInt32 PackPt(Point p) {
  uInt32 w;
  std::memcpy(&w, &p, 4);
  return w;
}
Point UnpackPt(uInt32 w) {
  Point p;
  std::memcpy(&p, &w, 4);
  return p;
}

int32 RoundUp4(int32 n) { return (n + 3) & ~3; }
// Title offset, length byte and title, rounded up to a multiple of 4 (5 becomes 8, 8 stays 8).
// MItemsBase uses the same sum to find the items, so the two have to change together.
int32 RecordSize(int32 titleLength) { return RoundUp4(kMenuTitleOffset + 1 + titleLength); }

void Failure(int32 line, const char* message) { (void)DBFailure(kSource, line, message); }

// Sends a message to the menu's procedure: the procedure's answer (0 without one).
int32 Send(MenuHandle m, WEvent* rec) {
  // The window is cleared even if the caller set one. Answers come back in the words of the same
  // record, so callers read them from it after the call.
  rec->window = nullptr;
  if (!m) {
    Failure(__LINE__, "a menu message to no menu");
    return 0;
  }
  MenuDefProc proc = M(m)->defProc;
  return proc ? proc(rec, m) : 0;
}

WEvent Message(int32 code) {
  WEvent e{};
  e.code = code;
  return e;
}

// A message about one item: the item in word 3.
void SendItem(MenuHandle m, int32 code, int32 item, int32 word5 = 0) {
  // Starts from a message whose words are all zero, so whatever is not set below reads as 0.
  WEvent e = Message(code);
  SetMenuWord(&e, 3, uInt32(item));
  SetMenuWord(&e, 5, uInt32(word5));
  (void)Send(m, &e);
}

// A routine-table caller's menu: a live AZ handle at least as large as a record.
bool LiveMenu(MenuHandle m) {
  Handle h = reinterpret_cast<Handle>(m);
  // The order matters: AZGetHandleSize reports an error for something that is no handle, while
  // AZIsHandle just says no.
  return h && AZIsHandle(h) && AZGetHandleSize(h) >= RecordSize(0);
}

int32 LineHeightOf(FontNumber font) {
  int16 ascent = 0, descent = 0;
  // A font that cannot be looked up gives 0, which the two callers take as the sign to use a
  // fallback height.
  if (!TFontEntry(font)) return 0;
  (void)TGetFontAttrs(font, &ascent, &descent, nullptr);
  return ascent + descent;
}

}  // namespace

// ---- Standard colours, metrics and line heights ----

extern "C" {

// The argument is ignored. Every call reads the system again, so this also serves to refresh the
// record after a change of colours.
void MSysColorsInit(int32) {
  gSys.menuText = gSys.menuBarText = gSys.menuTextDefault = gSys.menuBarTextDefault = Sys(COLOR_MENUTEXT);
  gSys.menuBack = gSys.menuBarBack = gSys.menuBackDefault = gSys.menuBarBackDefault = Sys(COLOR_MENU);
  gSys.scrollTrack = gSys.scrollTrackDefault = Sys(COLOR_SCROLLBAR);
  gSys.scrollThumb = gSys.scrollThumbDefault = Sys(COLOR_BTNFACE);
  gSys.barBWText = kBlack;
  gSys.barBWBack = kWhite;
  gSys.barBWHiliteText = kWhite;
  gSys.barBWHiliteBack = kBlack;
  gSys.windowFrame = Sys(COLOR_WINDOWFRAME);
  gSys.buttonFace = gSys.buttonFace2 = Sys(COLOR_BTNFACE);
  gSys.windowBack = Sys(COLOR_WINDOW);
  gSys.buttonHilite = Sys(COLOR_BTNHIGHLIGHT);
  gSys.buttonShadow = Sys(COLOR_BTNSHADOW);
  gSys.buttonText = Sys(COLOR_BTNTEXT);
  gSys.selection = Sys(COLOR_HIGHLIGHT);
  gSys.selectionText = Sys(COLOR_HIGHLIGHTTEXT);
  gSys.windowText = Sys(COLOR_WINDOWTEXT);
  MSysMetricsInit();
  gRead = true;
}

void MSysMetricsInit() {
  // GetSystemMetrics answers 0 when it fails; the lower limits keep the scroll bars and arrows
  // from vanishing in that case.
  gSys.hScrollHeight = std::max(8, GetSystemMetrics(SM_CYHSCROLL));
  gSys.vScrollWidth = std::max(8, GetSystemMetrics(SM_CXVSCROLL));
  gSys.vArrowLength = std::max(6, GetSystemMetrics(SM_CYVSCROLL));
  gSys.hArrowLength = std::max(6, GetSystemMetrics(SM_CXHSCROLL));
  gSys.rowMargin = 2;
}

const MSysColors* MGetSysColors() {
  // The first request fills the record, so callers need no particular start-up order.
  if (!gRead) MSysColorsInit(0);
  return &gSys;
}

// The start-up reads the colours before the font manager runs: the heights are measured when
// first asked for once it does (and follow a change of the system font).
int32 MStdLineHeight() {
  int32 h = LineHeightOf(StandardFontNumbers[kStdSystemFont]);
  // 16 stands in until the system font can be measured.
  return h > 0 ? h : 16;
}

int32 MPaletteLabelHeight() {
  int32 h = LineHeightOf(TBoldAppFont());
  return h > 0 ? h : MStdLineHeight();
}

}  // extern "C"

namespace {
ImageNumber gCheckImage;
Rect gCheckBounds;
}  // namespace

extern "C" {

void MSetCheckImage(ImageNumber image) {
  Rect b;
  RectSet(&b, 0, 0, 0, 0);
  // Compiled code may pass any number: one the table does not hold is refused, not reported.
  ImageEntry entry;
  // An unknown number returns before the two globals are written, so the previous check image
  // stays in use. 0 is accepted and means no image.
  if (image && !IGetEntry(image, &entry)) {
    (void)DbgPrintf("MSetCheckImage: no image %ld", long(image));
    return;
  }
  if (image) (void)IGetBounds(image, &b);
  // Moves the rectangle to the origin: left 10, top 20, right 22, bottom 32 becomes 0, 0, 12, 12.
  // With no image it stays empty.
  RectOffset(&b, -b.left, -b.top);
  gCheckImage = image;
  gCheckBounds = b;
}

ImageNumber MGetCheckImage(Rect* bounds) {
  if (bounds) *bounds = gCheckBounds;
  return gCheckImage;
}

// ---- Records ----

MgErr MNewMenuRecord(MenuHandle* menu, int32 menuId, ConstPStr title) {
  // A null title counts as an empty one. The record is created cleared, so fields not set below,
  // such as the count and the windows, start at zero.
  const int32 length = title ? title[0] : 0;
  *menu = reinterpret_cast<MenuHandle>(AZNewHandleClear(RecordSize(length)));
  if (!*menu) return kErrMemFull;
  MenuRec* r = M(*menu);
  r->enabled = 1;
  r->menuId = menuId;
  // The record owns the font number it gets here: MDisposeMenu and MSetMenuFont pass it to
  // TDisposeFont, so it must not be shared with another record.
  r->font = TChangeFont(StandardFontNumbers[kStdSystemFont], nullptr, 0, 0, 0, 0);
  r->lineHeight = MStdLineHeight();
  r->minWidth = 0;
  // The extra byte is the length in front of the text.
  if (length) std::memcpy(r->title, title, size_t(length) + 1);
  return kNoErr;
}

MgErr MNewMenu(MenuHandle* menu, ConstPStr title, int32 menuId, MenuDefProc proc, int32 defData) {
  MG_TRY(MNewMenuRecord(menu, menuId, title));
  M(*menu)->defProc = proc;
  M(*menu)->defData = defData;
  return kNoErr;
}

void MSetMenuBarOrigin(MenuHandle bar, const Rect* barRect) {
  if (bar == nullptr || barRect == nullptr) return;
  M(bar)->sizeRect = *barRect;
}

// The font number is read out of the record, so it has to go before the handle. The menu's window
// is not closed here, and its data word is this handle, so MCloseMenuWindows has to come first.
void MDisposeMenu(MenuHandle menu) {
  if (!menu) return;
  TDisposeFont(M(menu)->font);
  AZDisposeHandle(reinterpret_cast<Handle>(menu));
}

MgErr MCopyMenu(MenuHandle* menu, int32 menuId) {
  if (!menu || !*menu) {
    Failure(__LINE__, "MCopyMenu: no menu");
    if (menu) *menu = nullptr;
    return kErrBadArg;
  }
  // The caller's variable is overwritten with the copy, so the caller must keep the original
  // handle elsewhere. On failure the variable becomes null.
  Handle h = reinterpret_cast<Handle>(*menu);
  if (MgErr err = AZCopyHandle(&h); err != kNoErr) {
    *menu = nullptr;
    return err;
  }
  MenuHandle copy = reinterpret_cast<MenuHandle>(h);
  M(copy)->menuId = menuId;
  // The byte copy brought along the original's font number. The copy takes one of its own,
  // otherwise disposing both menus would release the same one twice.
  M(copy)->font = TChangeFont(M(copy)->font, nullptr, 0, 0, 0, 0);
  // The original's windows stay the original's.
  M(copy)->window = nullptr;
  M(copy)->openSubmenu = nullptr;
  *menu = copy;
  return kNoErr;
}

MenuRec* MMenuPtr(MenuHandle menu) { return menu ? *menu : nullptr; }

// The items follow the title at the next multiple of 4. The address points into a relocatable
// block, so it is stale once the handle is resized.
uInt8* MItemsBase(MenuHandle menu) {
  uInt8* base = reinterpret_cast<uInt8*>(*menu);
  return base + RoundUp4(kMenuTitleOffset + 1 + M(menu)->title[0]);
}

int32 MGetMenuID(MenuHandle menu) {
  if (!menu) {
    Failure(__LINE__, "MGetMenuID: no menu");
    return 0;
  }
  return M(menu)->menuId;
}

int32 MCountItems(MenuHandle menu) {
  if (!menu) {
    Failure(__LINE__, "MCountItems: no menu");
    return 0;
  }
  return M(menu)->count;
}

void MSetMenuMinWidth(MenuHandle menu, int32 width) { M(menu)->minWidth = width; }

void MGetMenuWords(MenuHandle menu, int32* w1, int32* w2, int32* w3, int32* w4) {
  if (!menu) {
    Failure(__LINE__, "MGetMenuWords: no menu");
    return;
  }
  // The four pointers are independent: a null one skips its word, so a caller can ask for just the
  // words it needs.
  int32* out[4] = {w1, w2, w3, w4};
  for (int32 k = 0; k < 4; ++k)
    if (out[k]) *out[k] = M(menu)->userWords[k];
}

void MSetMenuWords(MenuHandle menu, const int32* w1, const int32* w2, const int32* w3, const int32* w4) {
  if (!menu) {
    Failure(__LINE__, "MSetMenuWords: no menu");
    return;
  }
  const int32* in[4] = {w1, w2, w3, w4};
  for (int32 k = 0; k < 4; ++k)
    if (in[k]) M(menu)->userWords[k] = *in[k];
}

int32 MSetMenuFont(MenuHandle menu, FontNumber font) {
  TDisposeFont(M(menu)->font);
  // A font taller than the limit is exchanged for one with its size set to kMenuMaxLineHeight. The
  // line height is then measured from the font actually held, not from the one passed in.
  FontNumber held = MFontHeight(font) > kMenuMaxLineHeight
                        ? TChangeFont(font, nullptr, kMenuMaxLineHeight, 0, 0, kFontMaskSize)
                        : TChangeFont(font, nullptr, 0, 0, 0, 0);
  M(menu)->font = held;
  M(menu)->lineHeight = MFontHeight(held);
  return M(menu)->lineHeight;
}

// One text line, a margin above and below, and 2 more pixels: a line of 16 with margins of 2 gives
// 22.
int32 MMenuBarHeight() { return MStdLineHeight() + 2 * MGetSysColors()->rowMargin + 2; }

int32 MFontHeight(FontNumber font) {
  int16 ascent = 0, descent = 0;
  // A font without attributes is reported, but the function still answers with the sum as it
  // stands.
  if (TGetFontAttrs(font, &ascent, &descent, nullptr) != 0) Failure(__LINE__, "MFontHeight: not a valid font");
  return ascent + descent;
}

// ---- Message calls ----

int32 MCalcSize(MenuHandle menu) {
  WEvent e = Message(weMenuCalcSize);
  return Send(menu, &e);
}

void MInvalSize(MenuHandle menu) {
  // An empty size rectangle means the size is not known. MTrack, MOpenMenuWindow and
  // MMenuWindowRect test for it and send weMenuCalcSize first.
  if (menu) RectSet(&M(menu)->sizeRect, 0, 0, 0, 0);
}

void MDeleteAllItems(MenuHandle menu) {
  WEvent e = Message(weMenuDeleteAll);
  (void)Send(menu, &e);
}

void MDeleteItem(MenuHandle menu, int32 item) {
  // Compiled code calls this: what it passes is checked, never reported as our own failure.
  if (!LiveMenu(menu)) {
    (void)DbgPrintf("MDeleteItem: no menu");
    return;
  }
  // Item 0 stands for no item and is passed over without a message, as in the other item calls.
  if (item == 0) return;
  if (item < 0 || item > M(menu)->count) {
    (void)DbgPrintf("MDeleteItem: %ld out of range [1..%ld]", long(item), long(M(menu)->count));
    return;
  }
  SendItem(menu, weMenuDeleteItem, item);
  // The menu now has one row fewer, so its size must be worked out again before it opens.
  MInvalSize(menu);
}

namespace {
void EnableOrDisable(MenuHandle menu, int32 item, int32 code, const char* name) {
  if (!menu) {
    char text[64];
    std::snprintf(text, sizeof text, "%s: no menu", name);
    Failure(__LINE__, text);
    return;
  }
  // -1 names the last item. In an empty menu it becomes 0 and is then ignored by the next test and
  // not reported as out of range.
  if (item == -1) item = M(menu)->count;
  if (item == 0) return;
  if (item < 1 || item > M(menu)->count) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: %ld out of range [1..%ld]", name, long(item), long(M(menu)->count));
    Failure(__LINE__, text);
    return;
  }
  SendItem(menu, code, item);
}
}  // namespace

void MEnableItem(MenuHandle menu, int32 item) { EnableOrDisable(menu, item, weMenuEnableItem, "MEnableItem"); }
void MDisableItem(MenuHandle menu, int32 item) { EnableOrDisable(menu, item, weMenuDisableItem, "MDisableItem"); }

void MCheckItem(MenuHandle menu, int32 item, int32 check) {
  if (!menu) {
    Failure(__LINE__, "MCheckItem: no menu");
    return;
  }
  if (item == 0) return;
  SendItem(menu, weMenuCheckItem, item, check);
}

void MSetItemKey(MenuHandle menu, int32 item, int32 character, int32 vkey, int32 modifiers) {
  if (item == 0) return;
  WEvent e = Message(weMenuSetItemKey);
  SetMenuWord(&e, 3, uInt32(item));
  // Bits outside kMenuKeyModifiers are dropped before the procedure sees them, and the key code
  // below is cut to its low 16 bits.
  SetMenuWord(&e, 5, uInt32(modifiers) & kMenuKeyModifiers);
  SetMenuWord(&e, 6, uInt32(character));
  SetMenuWord(&e, 7, uInt16(vkey));
  (void)Send(menu, &e);
}

void MSetItemValue(MenuHandle menu, int32 item, int32 value) {
  if (item == 0) return;
  WEvent e = Message(weMenuSetItemValue);
  SetMenuWord(&e, 3, uInt32(item));
  SetMenuWord(&e, 4, uInt32(value));
  (void)Send(menu, &e);
}

void MGetItemText(MenuHandle menu, int32 item, PStr text) {
  // Emptied first, so the caller gets a valid empty string when there is no item or the procedure
  // writes nothing.
  text[0] = 0;
  if (item == 0) return;
  WEvent e = Message(weMenuGetItemInfo);
  // weMenuGetItemInfo takes its item in word 2, not in word 3 as the other item messages do. The
  // remaining words say what is wanted: the text here, data in MGetItemData, the whole record in
  // MGetItemInfo.
  SetMenuWord(&e, 2, uInt32(item));
  SetMenuWord(&e, 3, uInt32(uintptr_t(text)));
  (void)Send(menu, &e);
}

int32 MGetItemData(MenuHandle menu, int32 item, void* buffer, int32 capacity) {
  if (item == 0) return 0;
  WEvent e = Message(weMenuGetItemInfo);
  // Word 4 works both ways: it carries the capacity to the procedure and is read back afterwards
  // as the result.
  SetMenuWord(&e, 2, uInt32(item));
  SetMenuWord(&e, 4, uInt32(capacity));
  SetMenuWord(&e, 5, uInt32(uintptr_t(buffer)));
  (void)Send(menu, &e);
  return int32(MenuWord(&e, 4));
}

void MGetItemInfo(MenuHandle menu, int32 item, MenuItemInfo* info) {
  // Compiled code calls this: what it passes is checked, never reported as our own failure.
  if (!info) {
    (void)DbgPrintf("MGetItemInfo: no info record");
    return;
  }
  // Cleared before the menu and the item are checked, so a refused call leaves a zeroed record and
  // no old contents.
  std::memset(info, 0, sizeof *info);
  if (!LiveMenu(menu)) {
    (void)DbgPrintf("MGetItemInfo: no menu");
    return;
  }
  if (item < 1 || item > M(menu)->count) {
    (void)DbgPrintf("MGetItemInfo: %ld out of range [1..%ld]", long(item), long(M(menu)->count));
    return;
  }
  WEvent e = Message(weMenuGetItemInfo);
  SetMenuWord(&e, 2, uInt32(item));
  SetMenuWord(&e, 7, uInt32(uintptr_t(info)));
  (void)Send(menu, &e);
}

int32 MFindKeyItem(MenuHandle menu, int32 character) {
  WEvent e = Message(weMenuMnemonic);
  // The character is raised to upper case, so "s" and "S" find the same item. Word 3 starts at 0
  // and stays so if the procedure finds nothing.
  SetMenuWord(&e, 6, uInt32(ToUpper(character)));
  (void)Send(menu, &e);
  return int32(MenuWord(&e, 3));
}

int32 MDisableMenu(MenuHandle menu) {
  // The previous state is read before the message changes it, so a caller can restore it later.
  int32 was = menu ? M(menu)->enabled : 0;
  WEvent e = Message(weMenuDisable);
  (void)Send(menu, &e);
  return was;
}

void MSendMenuInit(WindowRef window) {
  WEvent e{};
  e.code = weMenuInit;
  // Sent straight to the window, because Send would clear the window field and needs a menu.
  e.window = window;
  (void)WSendEvent(&e);
}

}  // extern "C"

// ---- Texts ----

namespace {

// True when the byte begins a double-byte character of the system font's character set.
bool LeadByte(uInt8 b) {
  FontEntry* e = TFontEntry(StandardFontNumbers[kStdSystemFont]);
  // The Windows lead-byte test is consulted only when the font is marked as not ANSI; with an ANSI
  // font, bytes above 127 are single characters.
  return e && (e->measureFlags & kMeasureNotAnsi) && IsDBCSLeadByte(b);
}

// Appends to a PStr while it has room: false when the byte did not fit.
bool Put(PStr s, uInt8 b) {
  if (s[0] >= 255) return false;
  // The length byte goes up first and then serves as the index, since the text starts at index 1.
  // 255 is the largest length it can hold.
  s[++s[0]] = b;
  return true;
}

struct Name {
  const char* text;
  int32 value;
};
// Sorted by name (byte order) for the binary search.
// clang-format off
constexpr Name kVKeyNames[] = {
    {"vkBreak", vkBreak}, {"vkDown", vkDown},     {"vkEnd", vkEnd},       {"vkF1", vkF1},
    {"vkF10", vkF10},     {"vkF11", 25},          {"vkF12", vkF12},       {"vkF2", 16},
    {"vkF3", 17},         {"vkF4", 18},           {"vkF5", 19},           {"vkF6", 20},
    {"vkF7", 21},         {"vkF8", 22},           {"vkF9", 23},           {"vkHome", vkHome},
    {"vkInsert", vkInsert}, {"vkLeft", vkLeft},   {"vkPageDown", vkPageDown}, {"vkPageUp", vkPageUp},
    {"vkRight", vkRight}, {"vkUp", vkUp},
};
// clang-format on
constexpr Name kModifierNames[] = {
    {"Caps", wmCaps}, {"Cmd", wmCmd}, {"Ctrl", wmCtrl}, {"Mk", wmMk}, {"Opt", wmOpt}, {"Shift", wmShift},
};

constexpr int Compare(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return int(uInt8(*a)) - int(uInt8(*b));
}
template <size_t N> constexpr bool Sorted(const Name (&t)[N]) {
  // Asks for strictly rising order, so a name entered twice stops the build as well as one out of
  // place.
  for (size_t i = 1; i < N; ++i)
    if (Compare(t[i - 1].text, t[i].text) >= 0) return false;
  return true;
}
static_assert(Sorted(kVKeyNames) && Sorted(kModifierNames), "the name tables are searched by halves");

// Compares the token (not terminated) with a name, byte by byte.
int CompareToken(const uInt8* token, int32 length, const char* name) {
  for (int32 i = 0; i < length; ++i) {
    uInt8 n = uInt8(name[i]);
    // The name ended first, so the token sorts after it. In the other direction "vkF1" against
    // "vkF10" gives -1 below, so a prefix is not taken for a match.
    if (n == 0) return 1;
    if (token[i] != n) return int(token[i]) - int(n);
  }
  return name[length] == 0 ? 0 : -1;
}

template <size_t N> const Name* Find(const Name (&t)[N], const uInt8* token, int32 length) {
  size_t lo = 0, hi = N;
  // The candidates are t[lo] up to but not including t[hi]. Each step either finds the name or
  // drops at least the middle one, so the loop ends.
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = CompareToken(token, length, t[mid].text);
    if (c == 0) return &t[mid];
    if (c < 0) hi = mid;
    else lo = mid + 1;
  }
  return nullptr;
}

void Append(PStr s, const char* text) {
  while (*text) (void)Put(s, uInt8(*text++));
}

}  // namespace

extern "C" {

int32 MParseItemText(ConstPStr text, PStr shown) {
  const int32 n = text[0];
  const uInt8* c = text + 1;
  // Built in a local buffer and copied out at the end, so the shown text may be written over the
  // source text.
  uInt8 out[256];
  out[0] = 0;
  int32 mnemonic = 0, i = 0;
  // A leading "__" switches markers off: "__A_b" shows as "A_b" without a mnemonic.
  if (n >= 2 && c[0] == '_' && c[1] == '_') {
    i = 2;
  } else {
    bool marked = false;
    while (i < n) {
      uInt8 b = c[i];
      // Just the first marker counts; later ones are shown as ordinary characters. "Sa_ve" becomes
      // "Save" with mnemonic 3.
      if (!marked && (b == '_' || b == '@')) {
        marked = true;
        ++i;
        // A marker at the very end has nothing to mark: it is dropped.
        if (i >= n) break;
        if (b == '_') {
          // The position the next character will take, counted from 1. The marker itself adds
          // nothing to the shown text.
          mnemonic = out[0] < 255 ? out[0] + 1 : 0;
          continue;
        }
        // "@x" shows as "(x)", x the mnemonic; cut where the shown text is full.
        int32 width = (LeadByte(c[i]) && i + 1 < n) ? 2 : 1;
        if (out[0] + width + 2 > 255) {
          i = n;
          break;
        }
        (void)Put(out, '(');
        // Taken after the opening bracket, so it points at the character inside: "Open@O" shows as
        // "Open(O)" with mnemonic 6.
        mnemonic = out[0] + 1;
        for (int32 k = 0; k < width; ++k) (void)Put(out, c[i++]);
        (void)Put(out, ')');
        continue;
      }
      int32 width = (LeadByte(b) && i + 1 < n) ? 2 : 1;
      if (out[0] + width > 255) break;
      for (int32 k = 0; k < width; ++k) (void)Put(out, c[i++]);
    }
    // Drops a mnemonic whose character did not get into the shown text.
    if (mnemonic > out[0]) mnemonic = 0;
  }
  for (; i < n && out[0] < 255; ++i) (void)Put(out, c[i]);
  std::memcpy(shown, out, size_t(out[0]) + 1);
  return mnemonic;
}

void MParseKeyEquiv(ConstPStr text, PStr itemText, int32* character, int32* vkey, int32* modifiers) {
  const int32 n = text[0];
  const uInt8* c = text + 1;
  // Without a colon this ends at n: the whole text is the item's name and the loop over key parts
  // does not run. "Save:Ctrl+S" gives "Save", the character S, vkAscii and wmCtrl.
  int32 colon = 0;
  while (colon < n && c[colon] != ':') ++colon;
  if (itemText) {
    itemText[0] = uInt8(colon);
    std::memcpy(itemText + 1, c, size_t(colon));
  }
  int32 ch = 0, vk = 0, mods = 0;
  // Takes the parts between plus signs in whatever order they come. Empty parts are skipped, so a
  // plus sign cannot itself be the key.
  for (int32 start = colon + 1; start < n;) {
    int32 end = start;
    while (end < n && c[end] != '+') ++end;
    const int32 length = end - start;
    if (length == 1) {
      vk = vkAscii;
      ch = ToUpper(c[start]);
    } else if (length > 1) {
      // Keys are looked up before modifiers, and a part found in neither table is ignored.
      // Modifiers add up, while a later key replaces an earlier one.
      if (const Name* k = Find(kVKeyNames, c + start, length)) vk = k->value;
      else if (const Name* m = Find(kModifierNames, c + start, length)) mods |= m->value;
    }
    start = end + 1;
  }
  // A plain character is a menu-key equivalent.
  if (ch != 0 && (mods & ~int32(wmShift)) == 0) mods |= wmMk;
  // The three results are worked out in full first, so a null pointer just means the caller does
  // not want that one.
  if (character) *character = ch;
  if (vkey) *vkey = vk;
  if (modifiers) *modifiers = mods;
}

void MKeyEquivText(int32 character, int32 vkey, int32 modifiers, PStr text) {
  static const char* const kKeyNames[27] = {
      nullptr, "Clear", "Enter", "Break", "Up", "Down", "Left", "Right", "Ins", "Del", "Home", "End", "PgUp", "PgDown",
      "Help",  "F1",    "F2",    "F3",    "F4", "F5",   "F6",   "F7",    "F8",  "F9",  "F10",  "F11", "F12"};
  text[0] = 0;
  // Both modifiers are written as one "Ctrl+", so a key that carries the two of them shows it
  // once.
  if (modifiers & (wmCtrl | wmMk)) Append(text, "Ctrl+");
  if (modifiers & wmShift) Append(text, "Shift+");
  if (modifiers & wmCaps) Append(text, "Caps+");
  if (vkey >= 0 && vkey < vkAscii) {
    // The code is the index, so 25 gives "F11". The table needs an entry for each code below
    // vkAscii; code 0 has no name and adds nothing.
    if (kKeyNames[vkey]) Append(text, kKeyNames[vkey]);
  } else if (vkey >= vkAscii && character != 0) {
    // A double-byte character is written high byte first: 0x8341 puts 0x83 before its second byte.
    if (uInt32(character) > 0xFF) (void)Put(text, uInt8(uInt32(character) >> 8));
    (void)Put(text, uInt8(ToUpper(character & 0xFF)));
  }
}

}  // extern "C"

// ---- Tracking ----

namespace {

// Process-wide tracker state.
struct TrackerShared {
  MenuHandle lastOpened;
  Rect lastOpenedRect;    // global
  Rect lastOpenedAnchor;  // global
  // The side on which the last submenu opened. It decides which way the corridor to that submenu
  // runs.
  bool leftward;
  bool corridorAbove;
  Point lastPointer;
  // Where the pointer was when it came back to the bar; Hover stores it just before tracking ends
  // with menu id -1.
  Point returnPoint;
  int32 titleDisabled;
};
TrackerShared gTrack;

constexpr int32 kTrackTimeoutMs = 100;
constexpr int32 kCorridorMs = 100;
constexpr int32 kScreenInset = 4;

bool Hot() { return WGetPrefs()->hotMenus != 0; }

// The right and bottom edges count as inside.
bool InsideEdges(Point p, const Rect& r) { return r.left <= p.h && p.h <= r.right && r.top <= p.v && p.v <= r.bottom; }

Point GlobalOf(const WEvent& e) { return UnpackPt(e.data[1]); }

// Delivers an event to a menu window (a pointer event with its point made local to it): the
// procedure's answer.
int32 SendToWindow(MenuHandle m, WEvent* e, bool pointer) {
  WindowRef w = M(m)->window;
  // A menu without a window answers 0, the same as a procedure with nothing to say.
  if (!w) return 0;
  e->window = w;
  if (pointer) {
    Point local = GlobalOf(*e);
    WGlobalToLocal(w, &local);
    // The global point stays in its own word, so both forms are there for the handler.
    e->data[0] = PackPt(local);
  }
  return WSendEvent(e);
}

// The menu window's handler is the menu's procedure, given the menu as the window's data word.
WEventHandler Handler(MenuDefProc proc) { return reinterpret_cast<WEventHandler>(reinterpret_cast<void*>(proc)); }

void CloseSubmenusOf(MenuHandle m) {
  // Closes the chain below the menu, but leaves the menu's own window open.
  MCloseMenuWindows(M(m)->openSubmenu);
  M(m)->openSubmenu = nullptr;
}

void UpdateChain(MenuHandle root) {
  for (MenuHandle m = root; m; m = M(m)->openSubmenu)
    if (M(m)->window) WUpdate(M(m)->window);
}

// The tracker's working state for one call.
class Tracker {
 public:
  Tracker(MenuHandle root, int32* menuId, int32* item, int32 mode)
      : root_(root), cur_(root), outId_(menuId), outItem_(item), mode_(mode), hot_(Hot()) {
    ev_.code = weMouseIdle;
    // In hot mode for a pop-up or a bar, the first pointer report only notes where the pointer is.
    // A pointer that merely rests there does not pick an item.
    hotStart_ = hot_ && (mode == 0 || mode == 2);
    // A pop-up without hot menus passes a press outside it on to the window there; the other cases
    // start without that and gain it in state 14.
    repost_ = mode == 0 && !hot_;
  }
  int32 Run(int32 startState);
  void SetCurrent(MenuHandle m) { cur_ = m; }

 private:
  void Wait() {
    // The previous code is kept so that EndTracking can tell a click, a press followed directly by
    // its release, from the end of a drag.
    prevCode_ = code_;
    WGetMouseEvent(&ev_, kTrackTimeoutMs);
    code_ = ev_.code;
  }
  void Cancel() {
    *outId_ = *outItem_ = 0;
    state_ = 0;
  }
  Point Pointer() const { return GlobalOf(ev_); }
  bool OverAnyMenu() const { return MMenuAtPoint(Pointer(), root_) != nullptr; }
  void Dispatch();
  void Hover();
  void Corridor();
  void KeyNavigation();
  void HotWait(int32 from);

  MenuHandle root_, cur_;
  int32* outId_;
  int32* outItem_;
  int32 mode_;
  bool hot_;
  int32 state_ = 0;
  WEvent ev_{};
  int32 code_ = weMouseIdle, prevCode_ = weMouseIdle;
  bool hasSub_ = false, hotStart_ = false, repost_ = false;
  // Stays -1 unless closing a menu of the bar by key stores the closing code here.
  int32 result_ = -1;
  Rect corridor_{};
  Point leave_{}, deadlinePt_{};
  uInt32 deadline_ = 0;

  friend int32 EndTracking(Tracker&);
};

// Runs until the state is 0. States 1 to 4 follow the pointer: draw, clear the highlight, wait,
// act. States 5 and 6 take over a newly opened submenu, and 7 and 8 watch the pointer cross to it.
// States 9 to 11 handle keys, 12 and 13 wait in hot mode, and 14 ends on a press outside. Some
// states skip the wait on purpose, so that the event already held is handled by the next one.
int32 Tracker::Run(int32 startState) {
  state_ = startState;
  while (state_ != 0) {
    switch (state_) {
      case 1:
        UpdateChain(root_);
        state_ = 2;
        break;
      case 2:
        hasSub_ = false;
        M(cur_)->highlighted = 0;
        state_ = 3;
        break;
      case 3:
        Wait();
        state_ = 4;
        break;
      case 4:
        // Set before the call, so waiting for the next event is the default and Dispatch writes
        // the state only to go elsewhere.
        state_ = 3;
        Dispatch();
        break;
      case 5:
        // From here on hits and keys go to the submenu just opened and no longer to its parent.
        if (gTrack.lastOpened) cur_ = gTrack.lastOpened;
        state_ = 6;
        break;
      case 6:
        Wait();
        if (code_ == weTrackEnd) {
          Cancel();
        } else if (code_ == weMouseUp) {
          gTrack.lastPointer = Pointer();
          // The release came right after a submenu opened. Hot mode goes on waiting, otherwise
          // state 10 goes on to highlight an item by key.
          state_ = hot_ ? 13 : 10;
        } else if (code_ == weMouseMove || code_ == weMouseIdle) {
          Point p = Pointer();
          gTrack.lastPointer = p;
          if (RectHasPoint(p, &gTrack.lastOpenedRect)) {
            M(cur_)->highlighted = 0;
            hasSub_ = false;
            // The pointer reached the submenu. State 4 handles this same event, so the item under
            // it is hit without waiting for another move.
            state_ = 4;
          } else if (!RectHasPoint(p, &gTrack.lastOpenedAnchor)) {
            // The pointer has left the item but is not in the submenu yet; the corridor is laid
            // out from this point.
            leave_ = p;
            state_ = 7;
          }
        } else if (code_ == weKey && hot_) {
          state_ = 4;
        } else if (code_ == wePopupClick && !OverAnyMenu()) {
          state_ = 14;
        }
        break;
      case 7: Corridor(); break;
      // The submenu stays open while the pointer crosses towards it, even over other items of the
      // parent. Reaching the submenu or leaving the corridor returns to state 2, where normal hit
      // testing decides which menu is current.
      case 8: {
        Wait();
        if (code_ == weTrackEnd) {
          Cancel();
          break;
        }
        Point p = Pointer();
        if (RectHasPoint(p, &gTrack.lastOpenedRect) || !RectHasPoint(p, &corridor_)) {
          state_ = 2;
          break;
        }
        if (TickDiff(DeviceTicks(), deadline_) > 0) {
          int32 dh = p.h - deadlinePt_.h, dv = p.v - deadlinePt_.v;
          // At each deadline the pointer must have moved at least 5 pixels: 3 across and 3 down
          // gives 18 and ends the crossing, 3 and 4 gives 25 and goes on.
          if (dh * dh + dv * dv < 25) {
            state_ = 2;
            break;
          }
          deadline_ = DeviceTicks() + kCorridorMs;
          deadlinePt_ = p;
        }
        // The near edge follows 2 pixels behind the pointer, so turning back leaves the corridor:
        // with the pointer at 100 a rightward one starts at 98, and a move to 97 is outside.
        if (gTrack.corridorAbove) corridor_.top = int16(p.v - 2);
        else if (gTrack.leftward) corridor_.right = int16(p.h + 2);
        else corridor_.left = int16(p.h - 2);
        break;
      }
      case 9:
        Wait();
        state_ = 11;
        break;
      case 10: {
        // Pretends that Down was pressed with nothing highlighted, so the menu's procedure itself
        // picks the item to start on. A negative answer leaves nothing highlighted.
        WEvent e{};
        e.code = weMenuKey;
        SetMenuWord(&e, 2, uInt32(M(cur_)->menuId));
        SetMenuWord(&e, 3, 0);
        SetMenuWord(&e, 7, uInt16(vkDown));
        (void)SendToWindow(cur_, &e, false);
        int32 a = int32(MenuWord(&e, 3));
        M(cur_)->highlighted = a >= 0 ? a : 0;
        state_ = 9;
        break;
      }
      case 11: KeyNavigation(); break;
      case 12:
      case 13: HotWait(state_); break;
      case 14:
        Cancel();
        // The press was outside every open menu, so it is passed on once the menus are closed.
        repost_ = true;
        break;
      default: Cancel(); break;
    }
  }
  return result_;
}

void Tracker::Dispatch() {
  switch (code_) {
    case weMouseUp:
      // A release on an item with a submenu chooses nothing. In hot mode over the current menu,
      // tracking continues by key, otherwise the menus close.
      if (hasSub_) {
        if (hot_ && MMenuAtPoint(Pointer(), root_) == cur_) state_ = M(cur_)->highlighted == 0 ? 10 : 9;
        else Cancel();
      } else if (M(cur_)->choosable) {
        *outId_ = M(cur_)->menuId;
        *outItem_ = M(cur_)->highlighted;
        // The id and item above are the choice, and state 0 returns it.
        state_ = 0;
      } else if (hot_) {
        // In hot mode, a release on something that cannot be chosen leaves the menu open.
        state_ = 3;
      } else {
        Cancel();
      }
      break;
    case weTrackEnd: Cancel(); break;
    case weMouseMove:
    case weMouseIdle: Hover(); break;
    case weKey:
      if (hot_) {
        // Hover may have stored an arrow code as the highlight, and that is no item to start key
        // movement from.
        if (M(cur_)->highlighted < 0 || M(cur_)->highlighted > M(cur_)->count) M(cur_)->highlighted = 0;
        state_ = 11;
      } else {
        // A copy is sent because SendToWindow writes the window and the local point into the
        // event.
        WEvent e = ev_;
        (void)SendToWindow(cur_, &e, true);
      }
      break;
    case wePopupClick:
      if (!OverAnyMenu()) state_ = 14;
      break;
    default: break;
  }
}

bool InChain(MenuHandle root, MenuHandle m) {
  for (MenuHandle x = root; x; x = M(x)->openSubmenu)
    if (x == m) return true;
  return false;
}

void Tracker::Hover() {
  Point p = Pointer();
  gTrack.lastPointer = p;
  MenuHandle m = MMenuAtPoint(p, root_);
  // The pointer is over another open menu of the chain. What hangs below that menu closes, and the
  // windows it covered are redrawn before tracking goes on there.
  if (m && m != cur_ && InChain(root_, m)) {
    CloseSubmenusOf(m);
    WUpdate(kWAllWindows);
    cur_ = m;
  }
  if ((mode_ == 1 || mode_ == 2) && m == root_) {
    // Back on the bar: id -1 tells the caller that nothing was chosen and that the pointer needs
    // looking at again, at the point saved here.
    gTrack.returnPoint = p;
    *outId_ = -1;
    state_ = 0;
    return;
  }
  // Used up once: the first report goes to state 12, which waits for a real move before items are
  // hit.
  if (hot_ && hotStart_ && (mode_ == 0 || mode_ == 3)) {
    hotStart_ = false;
    state_ = 12;
    return;
  }
  WEvent e{};
  e.code = weMenuHit;
  SetMenuWord(&e, 3, PackPt(p));
  // The procedure gets the old highlight in word 4 and answers with the new one there. Word 6
  // starts at 1, so the item can be chosen unless the procedure clears it.
  SetMenuWord(&e, 4, uInt32(M(cur_)->highlighted));
  SetMenuWord(&e, 5, 0);
  SetMenuWord(&e, 6, 1);
  if (!M(cur_)->window) return;
  (void)SendToWindow(cur_, &e, true);  // word 2 the point made local
  hasSub_ = MenuWord(&e, 5) != 0;
  int32 a = int32(MenuWord(&e, 4));
  if (a == kMenuOpenedSubmenu) {
    state_ = 5;
  } else if (a >= 0 || a == kMenuDownArrow || a == kMenuUpArrow) {
    // Arrow codes are kept as well, so the next hit tells the procedure that the pointer was on an
    // arrow.
    M(cur_)->highlighted = a;
    M(cur_)->choosable = MenuWord(&e, 6) != 0 ? 1 : 0;
  }
}

void Tracker::Corridor() {
  const Rect& s = gTrack.lastOpenedRect;
  const Point p = leave_;
  gTrack.corridorAbove = false;
  if (p.v < s.top && !M(root_)->menuBar) {
    // The point where the pointer left is above the submenu: the corridor spans the submenu's
    // width, from 2 pixels above that point down to its top edge.
    corridor_ = Rect{int16(p.v - 2), s.left, s.top, s.right};
    gTrack.corridorAbove = true;
  } else if (p.v < s.bottom) {
    // Spans the submenu's height from the pointer to its near edge: leaving at 180 with the
    // submenu at 200 gives 178 to 200. When the submenu opened leftward, the strip lies on its
    // right side.
    corridor_ = gTrack.leftward ? Rect{s.top, s.right, s.bottom, int16(p.h + 2)}
                                : Rect{s.top, int16(p.h - 2), s.bottom, s.left};
  } else {
    // Below the submenu there is no corridor, so state 8 returns to ordinary tracking at the next
    // event outside the submenu.
    corridor_ = Rect{0, 0, 0, 0};
  }
  deadline_ = DeviceTicks() + kCorridorMs;
  deadlinePt_ = gTrack.lastPointer;
  state_ = 8;
}

void Tracker::KeyNavigation() {
  switch (code_) {
    case weMouseDown:
      // A press while using keys counts as a move, so Dispatch hits the item under the pointer and
      // the release can then choose it.
      code_ = ev_.code = weMouseMove;
      state_ = 4;
      return;
    case weTrackEnd: Cancel(); return;
    case weKey:
    case weKeyRepeat: {
      if (int16(ev_.data[4]) == vkPopupMenuBar) {
        // The key for the menu bar pressed again closes the menus without a choice.
        Cancel();
        return;
      }
      // The window sees the plain key first, in a copy; after it comes the menu's own key message,
      // whose words carry the answers.
      WEvent key = ev_;
      (void)SendToWindow(cur_, &key, true);
      WEvent e{};
      e.code = weMenuKey;
      // Word 3 goes in as the current item and comes back as the new one or as a code for opening
      // or closing.
      SetMenuWord(&e, 3, uInt32(M(cur_)->highlighted));
      SetMenuWord(&e, 5, ev_.data[2]);
      SetMenuWord(&e, 6, ev_.data[3]);
      SetMenuWord(&e, 7, uInt16(ev_.data[4]));
      (void)SendToWindow(cur_, &e, false);
      const int32 a = int32(MenuWord(&e, 3));
      state_ = 9;
      if (a == kMenuOpenedSubmenu) {
        if (gTrack.lastOpened) cur_ = gTrack.lastOpened;
        state_ = 10;
      } else if (a == kMenuCloseAll || a == kMenuCloseBack || a == kMenuCloseCancel) {
        // Closing everything goes back to the root, while the other two codes close just the
        // innermost submenu and continue in its parent.
        MenuHandle parent = a == kMenuCloseAll ? root_ : MInnermostParent(root_);
        if (!parent) {
          // There is no submenu to close, so the key ends tracking.
          Cancel();
          return;
        }
        CloseSubmenusOf(parent);
        cur_ = parent;
        if (parent == root_ && mode_ != 0) {
          // On a bar the root has no menu of its own to go on with. Tracking ends and the code is
          // returned, so the caller knows which kind of close it was.
          result_ = a;
          Cancel();
        }
      } else if (MenuWord(&e, 2) != 0) {
        *outId_ = int32(MenuWord(&e, 2));
        *outItem_ = a;
        // A menu id in word 2 marks a choice, and word 3 is then the chosen item.
        state_ = 0;
      } else {
        M(cur_)->highlighted = a;
      }
      return;
    }
    case weMouseMove:
    case weMouseIdle:
      state_ = 9;
      // Without hot menus the pointer is ignored while keys are in use; a press brings it back.
      if (!hot_) return;
      if (hotStart_) {
        hotStart_ = false;
        gTrack.lastPointer = Pointer();
      } else if (code_ == weMouseMove && OverAnyMenu()) {
        // The pointer really moved onto an open menu, so it takes over from the keys.
        state_ = 4;
      }
      return;
    // On an open menu the press changes nothing; outside it ends tracking and is passed on.
    case wePopupClick: state_ = OverAnyMenu() ? 9 : 14; return;
    default: state_ = 9; return;
  }
}

void Tracker::HotWait(int32 from) {
  // States 12 and 13 belong to hot mode. Being here without it is an internal error, and
  // cancelling avoids waiting with no way on.
  if (!hot_) {
    Failure(__LINE__, "MTrack: hot state without hotMenus");
    Cancel();
    return;
  }
  Wait();
  switch (code_) {
    case weMouseDown:
      code_ = ev_.code = weMouseMove;
      state_ = 4;
      break;
    case weTrackEnd: Cancel(); break;
    case weKey:
    case weKeyRepeat:
    case wePopupClick: state_ = 4; break;
    case weMouseMove:
      if (OverAnyMenu()) {
        gTrack.lastPointer = Pointer();
        // From 12 the menu itself is hit at once. From 13 a submenu was just opened, so state 6
        // first sees whether the pointer is heading for it.
        state_ = from == 12 ? 4 : 6;
      }
      break;
    default: break;
  }
}

int32 EndTracking(Tracker& t) {
  WReleaseMouse();
  const bool click = t.prevCode_ == weMouseDown && t.code_ == weMouseUp;
  // A bar's window is the window it lies in: the chain that closes starts below it.
  MenuHandle chain = M(t.root_)->menuBar ? M(t.root_)->openSubmenu : t.root_;
  // Decided before the menus close, because closing clears the windows this test looks at.
  const bool outside = !chain || MMenuAtPoint(t.Pointer(), chain) == nullptr;
  // The menus close first so that the window under the point can be activated.
  MCloseMenuWindows(chain);
  // The menus below the bar were closed starting from the first of them, so the bar's link to it
  // has to be cleared separately.
  if (M(t.root_)->menuBar) M(t.root_)->openSubmenu = nullptr;
  if (outside) MRepostClick(&t.ev_, t.repost_ ? 1 : 0, click ? 1 : 0);
  if (t.mode_ == 3) WSetFocus(WGetFront(0));
  return t.result_;
}

}  // namespace

extern "C" {

static MPopUpSeam gPopUpSeam = nullptr;

// The old function is returned so that a caller can put it back later; null restores real
// tracking.
MPopUpSeam MSetPopUpSeam(MPopUpSeam seam) {
  MPopUpSeam old = gPopUpSeam;
  gPopUpSeam = seam;
  return old;
}

int32 MPopUp(MenuHandle menu, const Rect* where, int32* menuId, int32* item, int32, int32 initial, int32) {
  int32 id = 0, chosen = 0;
  if (menu && gPopUpSeam) {
    chosen = gPopUpSeam(menu, where, initial);
    id = chosen > 0 ? M(menu)->menuId : 0;
    if (chosen > 0xFFFF) {  // an item of a submenu: its menu id in the high half
      // 0x00050003 means item 3 of menu 5. Smaller values belong to the menu passed in.
      id = chosen >> 16;
      chosen &= 0xFFFF;
    }
  } else if (!menu) {
    Failure(__LINE__, "MPopUp: no menu");
  } else {
    // An initial item beyond the last one becomes the last one, and a negative one becomes 0.
    int32 init = std::clamp<int32>(initial, 0, M(menu)->count);
    Point a{where->top, where->left}, b{where->bottom, where->right};
    // The rectangle is taken as local to the current window; without one it is already global.
    if (WCurrentWindow()) {
      WLocalToGlobal(kWCurrentWindow, &a);
      WLocalToGlobal(kWCurrentWindow, &b);
    }
    Rect anchor{a.v, a.h, b.v, b.h};
    // The override cursor is switched off while the menu is tracked and put back afterwards.
    int32 previous = WSetOverrideCursor(-1);
    (void)MTrack(menu, &anchor, 0, &id, &chosen, 0, init, 0);
    (void)WSetOverrideCursor(previous);
  }
  // Half a result counts as none, so the caller sees both values set or both 0.
  const bool choice = id != 0 && chosen != 0;
  if (menuId) *menuId = choice ? id : 0;
  if (item) *item = choice ? chosen : 0;
  return choice ? 1 : 0;
}

int32 MPopUpAt(MenuHandle menu, Point where, int32* menuId, int32* item, int32 ignored, int32 initial, int32 ignored2) {
  // An empty rectangle at the point makes the menu hang from that point.
  Rect r{where.v, where.h, where.v, where.h};
  return MPopUp(menu, &r, menuId, item, ignored, initial, ignored2);
}

int32 MTrack(MenuHandle root, const Rect* anchor, int32, int32* menuId, int32* item, int32 mode, int32 initial, int32) {
  int32 idStore = 0, itemStore = 0;
  if (!menuId) menuId = &idStore;
  if (!item) item = &itemStore;
  *menuId = *item = 0;
  if (!root) {
    Failure(__LINE__, "MTrack: no menu");
    return -1;
  }
  Tracker t(root, menuId, item, mode);
  int32 start = 0;
  switch (mode) {
    case 0: {
      if (!anchor) {
        Failure(__LINE__, "MTrack: a pop-up needs its anchor");
        return -1;
      }
      // Placement needs the menu's size, and an empty rectangle means it has not been worked out.
      if (RectIsEmpty(&M(root)->sizeRect)) (void)MCalcSize(root);
      Rect screen, placed;
      WGetScreenRect(0, &screen);
      LMPlaceMenu(root, anchor, kPlacePullDown, &screen, &placed, initial);
      // The pop-up hangs from no item: a press on what it pops up from is outside it.
      RectSet(&M(root)->anchor, 0, 0, 0, 0);
      MCreateMenuWindow(root, &placed);
      M(root)->openSubmenu = nullptr;
      start = 1;
      break;
    }
    case 1:
    case 2:
      // For a bar the caller opens the pull-down before tracking starts. It becomes the current
      // menu below, so it has to exist.
      if (!M(root)->openSubmenu) {
        Failure(__LINE__, "MTrack: the bar has no menu open");
        return -1;
      }
      // Mode 1 starts with the pointer in the pull-down just opened, while mode 2 starts by keys
      // and lets the procedure pick an item.
      start = mode == 1 ? 5 : 10;
      break;
    case 3: start = 5; break;
    default: Failure(__LINE__, "MTrack: no such mode"); return -1;
  }
  // On a bar the pull-down its caller opened is the menu that hits and keys go to.
  if (mode == 1 || mode == 2) t.SetCurrent(M(root)->openSubmenu);
  M(root)->leftward = 0;
  // An earlier capture is let go before the tracker takes the mouse for itself; EndTracking
  // releases it again.
  WReleaseMouse();
  WCaptureMouse();
  (void)t.Run(start);
  return EndTracking(t);
}

void MMenuWindowRect(MenuHandle parent, const Rect* anchor, MenuHandle menu, int32 pullDown, const Rect* screen,
                     Rect* placed) {
  Rect ignored;
  // A palette does not scroll: it keeps the size its procedure computed.
  if (M(menu)->defProc != PaletteMenuDefProc)
    LMPlaceMenu(menu, anchor, pullDown ? kPlacePullDown : kPlaceSubmenu, screen, &ignored, 0);
  else if (RectIsEmpty(&M(menu)->sizeRect)) (void)MCalcSize(menu);
  // Read after the calls above, which may have just worked the size out.
  const Rect& s = M(menu)->sizeRect;
  if (s.top != 0 || s.left != 0) Failure(__LINE__, "MOpenMenuWindow: the size rectangle is not at (0, 0)");
  const int32 h = RectHeight(&s), w = RectWidth(&s);
  int32 left, top;
  if (pullDown) {
    left = anchor->left;
    top = anchor->bottom;
    // Moves above the anchor if it does not fit below and does fit there. On a screen of 600, an
    // anchor from 560 to 580 and a height of 100, the bottom would be 680, so the top becomes 460.
    if (top + h > screen->bottom && anchor->top - screen->top - kScreenInset > h) top = anchor->top - h;
  } else {
    bool goLeft =
        (parent && M(parent)->leftward) ? anchor->left - w + 5 > screen->left : anchor->right + w - 5 > screen->right;
    // A submenu overlaps its item by 5 pixels: an item ending at 300 puts the left edge at 295.
    // One whose parent opened leftward goes on leftward while there is room, so a chain keeps its
    // direction.
    left = goLeft ? anchor->left - w + 5 : anchor->right - 5;
    M(menu)->leftward = goLeft ? 1 : 0;
    gTrack.leftward = goLeft;
    int32 offset = 0;
    if (parent) {
      WEvent e = Message(weMenuSubmenuOffset);
      (void)Send(parent, &e);
      // The answer is the high half of word 7 and is signed, so the submenu can sit above its item
      // as well as below.
      offset = int16(MenuWord(&e, 7) >> 16);
    }
    // Lines up with the item if the height fits; otherwise it is pushed up to end 4 pixels above
    // the bottom of the screen.
    top = anchor->top + h < screen->bottom - kScreenInset ? anchor->top + offset : screen->bottom - h - kScreenInset;
  }
  Rect r = WMakeRect(left, top, left + w, top + h);
  // Right and bottom are corrected before left and top, so a menu larger than the screen keeps its
  // top left corner in view.
  if (r.right > screen->right - kScreenInset) RectOffset(&r, screen->right - kScreenInset - r.right, 0);
  if (r.bottom > screen->bottom) RectOffset(&r, 0, screen->bottom - r.bottom);
  if (r.left < screen->left + kScreenInset) RectOffset(&r, screen->left + kScreenInset - r.left, 0);
  if (r.top < screen->top + kScreenInset) RectOffset(&r, 0, screen->top + kScreenInset - r.top);
  *placed = r;
}

void MOpenMenuWindow(MenuHandle parent, const Rect* anchor, MenuHandle menu, int32 pullDown) {
  if (!menu || !anchor) {
    Failure(__LINE__, "MOpenMenuWindow: no menu or anchor");
    return;
  }
  // A submenu open from another item goes first: only one hangs from a parent.
  if (parent && M(parent)->openSubmenu && M(parent)->openSubmenu != menu) CloseSubmenusOf(parent);
  if (parent) M(parent)->openSubmenu = menu;
  M(menu)->highlighted = 0;
  if (RectIsEmpty(&M(menu)->sizeRect)) (void)MCalcSize(menu);
  Rect screen, r;
  WGetScreenRect(0, &screen);
  MMenuWindowRect(parent, anchor, menu, pullDown, &screen, &r);
  // A menu that is already open loses its old window first, because the next call overwrites the
  // field that refers to it.
  if (M(menu)->window) MCloseMenuWindows(menu);
  MCreateMenuWindow(menu, &r);
  if (M(menu)->window) WUpdate(M(menu)->window);
  // The item it hangs from is kept, because MMenuAtPoint counts that area as part of this menu.
  M(menu)->anchor = *anchor;
  // From here the tracker learns which submenu to take over and between which rectangles the
  // pointer may travel.
  gTrack.lastOpened = menu;
  gTrack.lastOpenedRect = r;
  gTrack.lastOpenedAnchor = *anchor;
  M(menu)->openSubmenu = nullptr;
}

void MCreateMenuWindow(MenuHandle menu, const Rect* global) {
  static const uInt8 kNoTitle[] = {0};
  Rect r = *global;
  // The window lies one pixel right of and below the placed rectangle.
  RectOffset(&r, 1, 1);
  M(menu)->highlighted = 0;
  M(menu)->choosable = 0;
  // The menu's procedure is the window's handler and the menu its data word, so the menu has to
  // outlive the window. A failure leaves the window field null, which the callers test.
  WindowRec** w = WNew(wkModal | wkFloating, kNoTitle, Handler(M(menu)->defProc), &r, 0, 1, uInt32(uintptr_t(menu)));
  if (!w) (void)DbgPrintf("MCreateMenuWindow: no window");
  M(menu)->window = w;
}

void MCloseMenuWindows(MenuHandle menu) {
  if (!menu) return;
  // Goes down the chain first, so the deepest menu closes before the one it hangs from.
  if (M(menu)->openSubmenu) MCloseMenuWindows(M(menu)->openSubmenu);
  if (WindowRef w = M(menu)->window) {
    // Cleared before the window is hidden and disposed, so the menu no longer refers to a window
    // that is going away.
    M(menu)->window = nullptr;
    WHide(w);
    WDispose(w);
  }
  // If not all items were visible, the size was cut to fit and must be worked out again at the
  // next opening.
  if (M(menu)->count != M(menu)->visibleRows) MInvalSize(menu);
  M(menu)->openSubmenu = nullptr;
}

MenuHandle MMenuAtPoint(Point global, MenuHandle root) {
  MenuHandle found = nullptr;
  // The search goes on after a hit, so of overlapping menus the deepest one wins.
  for (MenuHandle m = root; m; m = M(m)->openSubmenu) {
    bool in = false;
    if (WindowRef w = M(m)->window) {
      Point local = global;
      WGlobalToLocal(w, &local);
      in = InsideEdges(local, M(m)->sizeRect);
    }
    // The item a submenu hangs from counts as part of the submenu, so resting on that item does
    // not close it.
    if (!in && !RectIsEmpty(&M(m)->anchor)) in = InsideEdges(global, M(m)->anchor);
    if (in) found = m;
  }
  return found;
}

// The menu whose submenu is the last of the chain: for root, A and B open it is A. Null means no
// submenu is open.
MenuHandle MInnermostParent(MenuHandle root) {
  if (!root || !M(root)->openSubmenu) return nullptr;
  MenuHandle m = root;
  while (M(M(m)->openSubmenu)->openSubmenu) m = M(m)->openSubmenu;
  return m;
}

void MRepostClick(WEvent* event, int32 repost, int32 click) {
  const int32 code = event->code;
  if (!WGetPrefs()->dropThroughClicks || !WAtTopLevel()) return;
  if (code != weMouseDown && code != weMouseUp && code != wePopupClick) return;
  const Point global = GlobalOf(*event);
  // Looked up now, after the menus have closed, so it finds the window that was beneath them.
  WindowRec** w = WFindWindowAtPoint(nullptr, global);
  constexpr uInt32 kOrdinary = wkDocument | wkClosable | wkMinimisable;
  // All three bits are needed, so just an ordinary window gets the click.
  if (!w || (WGetKind(w) & kOrdinary) != kOrdinary) return;
  // The window comes to the front first, except for a release that did not end a click, or if it
  // is already the event's window.
  if (!(code == weMouseUp && !click) && w != event->window) {
    if (event->window) (void)WActivate(event->window, 0);
    (void)WActivate(w, 1);
    WSelect(w);
    event->window = w;
  }
  // The point has to be made local again, because the event may have been local to another window.
  Point local = global;
  WGlobalToLocal(w, &local);
  WEvent e = *event;
  e.window = w;
  e.data[0] = PackPt(local);
  if (code == weMouseUp && click && !repost) {
    // The tracker consumed both halves of this click, so a press is made up and posted ahead of
    // the release. The release carries its own code, which lets the receiver tell it from an
    // ordinary one.
    WEvent down = e;
    down.code = weMouseDown;
    (void)WPostEvent(&down, 0, kWPostTopLevel);
    e.code = weDropThroughUp;
    (void)WPostEvent(&e, 0, kWPostAnyLoop);
  } else if (code == weMouseUp) {
    (void)WPostEvent(&e, 0, kWPostAnyLoop);
  } else {
    (void)WPostEvent(&e, 0, kWPostTopLevel);
  }
}

int32 MGetTitleDisabled() { return gTrack.titleDisabled; }
void MSetTitleDisabled(int32 disabled) { gTrack.titleDisabled = disabled; }
void MGetReturnPoint(Point* p) {
  if (p) *p = gTrack.returnPoint;
}
void MSetReturnPoint(Point p) { gTrack.returnPoint = p; }

}  // extern "C"
