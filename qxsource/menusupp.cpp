// The run-time's menu table: ids and kinds on the start-up's two blocks, grown by 500 ids when
// full, and the menu-item table of run-time items and their owners.
#include "menusupp.h"

#include <cstring>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

#include "archive.h"
#include "azpalloc.h"
#include "cmenu.h"
#include "config.h"
#include "dbgtools.h"
#include "filemgr.h"
#include "gencode.h"
#include "memory.h"
#include "palmenu.h"
#include "plotsup3.h"
#include "funcmenu.h"
#include "panel.h"
#include "path.h"
#include "qxinit.h"
#include "resource.h"
#include "support.h"
#include "support2.h"
#include "viwind.h"

namespace {

constexpr char kSource[] = "menusupp";

MenuIDTable gTable{kRunTimeMenuTableSize / 4, nullptr, nullptr};
Handle gItems;  // i16 count, then the records

MenuIDTable* Table() {
  // The start-up's blocks hold the first 1000 ids; a grown table's blocks replace them.
  gTable.menus = reinterpret_cast<MenuHandle*>(gRunTimeMenuTable);
  gTable.kinds = reinterpret_cast<int32*>(gRunTimeMenuKinds);
  return &gTable;
}

int16 Count() {
  if (!gItems) return 0;
  int16 n;
  std::memcpy(&n, *gItems, 2);
  return n;
}
void SetCount(int16 n) { std::memcpy(*gItems, &n, 2); }
MenuItemRecord* Rec(int32 index) { return reinterpret_cast<MenuItemRecord*>(*gItems + 2) + index; }

// One more record at the end: its address, or null when the table cannot grow.
MenuItemRecord* Grow() {
  if (!gItems && MenuItemTableInit() != kNoErr) return nullptr;
  const int16 n = Count();
  if (n == INT16_MAX) return nullptr;
  if (AZSetHandleSize(gItems, 2 + (n + 1) * int32(sizeof(MenuItemRecord))) != kNoErr) return nullptr;
  SetCount(int16(n + 1));
  MenuItemRecord* r = Rec(n);
  std::memset(r, 0, sizeof *r);
  return r;
}
void Shrink() {
  const int16 n = Count();
  if (n <= 0) return;
  SetCount(int16(n - 1));
  (void)AZSetHandleSize(gItems, 2 + (n - 1) * int32(sizeof(MenuItemRecord)));
}

bool IsDash(MenuHandle m, int32 item) {
  uInt8 t[256];
  MGetItemText(m, item, t);
  return t[0] == 1 && t[1] == '-';
}

}  // namespace

extern "C" {

MenuIDTable* GetMenuIDTable() { return Table(); }

MenuHandle GetMenuByID(int32 id) {
  MenuIDTable* t = Table();
  return t->menus && id >= 0 && id < t->size ? t->menus[id] : nullptr;
}

void SetMenuByID(int32 id, MenuHandle menu) {
  MenuIDTable* t = Table();
  if (t->menus && id >= 0 && id < t->size) t->menus[id] = menu;
}

int32 GetMenuKind(int32 id) {
  MenuIDTable* t = Table();
  return t->kinds && id >= 0 && id < t->size ? t->kinds[id] : kMenuKindFree;
}

int32 NewMenuID(int32 kind) {
  MenuIDTable* t = Table();
  if (!t->kinds) return -1;
  for (int32 id = kFirstFreeMenuID; id < t->size; ++id) {
    if (t->kinds[id] == kMenuKindFree) {
      t->kinds[id] = kind;
      return id;
    }
  }
  (void)DbgPrintf("ran out of menus -- growing table");
  const int32 grown = t->size + kMenuIDGrowth;
  Ptr menus = AZNewPtrClear(grown * 4);
  Ptr kinds = menus ? AZNewPtrClear(grown * 4) : nullptr;
  if (!menus || !kinds) {
    if (menus) AZDisposePtr(menus);
    return -1;
  }
  std::memcpy(menus, t->menus, size_t(t->size) * 4);
  std::memcpy(kinds, t->kinds, size_t(t->size) * 4);
  AZDisposePtr(reinterpret_cast<Ptr>(t->menus));
  AZDisposePtr(reinterpret_cast<Ptr>(t->kinds));
  // The start-up's globals follow the table so that whoever frees them frees the live blocks.
  gRunTimeMenuTable = menus;
  gRunTimeMenuKinds = kinds;
  const int32 id = t->size > kFirstFreeMenuID ? t->size : kFirstFreeMenuID;
  t->menus = reinterpret_cast<MenuHandle*>(menus);
  t->kinds = reinterpret_cast<int32*>(kinds);
  t->size = grown;
  t->kinds[id] = kind;
  return id;
}

int32 NewMenuID4() { return NewMenuID(kMenuKindRunTime4); }

int32 ClaimMenuID(int32 id, int32 kind) {
  MenuIDTable* t = Table();
  if (!t->kinds || id < 0 || id >= t->size || t->kinds[id] != kMenuKindFree) return 1;
  t->kinds[id] = kind;
  return 0;
}

void ReleaseMenuID(int32 id) {
  MenuIDTable* t = Table();
  if (t->kinds && id >= 0 && id < t->size) t->kinds[id] = kMenuKindFree;
}

MgErr MenuItemTableInit() {
  if (gItems) return kNoErr;
  gItems = AZNewHandleClear(2);
  return gItems ? kNoErr : kErrMemFull;
}

int32 MenuItemRecordCount() { return Count(); }
MenuItemRecord* MenuItemRecordAt(int32 index) { return gItems && index >= 0 && index < Count() ? Rec(index) : nullptr; }

int32 AddMenuItemRecord(uInt32 owner, MenuHandle menu, ConstPStr text, int32 command, int32 after) {
  if (!menu) {
    (void)DBFailure(kSource, __LINE__, "AddMenuItemRecord: no menu");
    return 0;
  }
  // The record is made first: when the table cannot grow the menu is left as it was.
  if (!Grow()) return 0;
  static const uInt8 kBlank[] = {1, ' '};
  MgErr err =
      !text ? LMInsertSeparator(menu, after, 0) : LMInsertItem(menu, text[0] ? text : kBlank, 0, nullptr, 0, after, 0);
  if (err != kNoErr) {
    Shrink();
    return 0;
  }
  const int32 id = MGetMenuID(menu), count = MCountItems(menu), n = Count();
  int32 position = count;
  if (after >= 0 && after <= count - 1) {
    for (int32 k = 0; k < n - 1; ++k)
      if (Rec(k)->menuId == id && Rec(k)->position > after) ++Rec(k)->position;
    position = after + 1;
  }
  *Rec(n - 1) = MenuItemRecord{owner, position, id, menu, command, id, 0};
  return position;
}

int32 CopyMenuIfOwned(MenuHandle* menu) {
  if (!menu || !*menu) return 0;
  const int32 id = MGetMenuID(*menu);
  bool held = false;
  for (int32 k = 0; k < Count() && !held; ++k) held = Rec(k)->menuId == id && Rec(k)->position < 0;
  if (!held) return 0;
  const int32 copyId = NewMenuID4();
  if (copyId < 0) return 0;
  MenuHandle copy = *menu;
  if (MgErr err = MCopyMenu(&copy, copyId); err != kNoErr) {
    (void)DBError(kSource, __LINE__, err, "CopyMenuIfOwned: the menu could not be copied");
    ReleaseMenuID(copyId);
    return 0;
  }
  SetMenuByID(copyId, copy);
  *menu = copy;
  return 1;
}

void AppendMenuRecord(uInt32 owner, MenuHandle menu, MenuHandle parent, int32 parentItem, int32 reportedId,
                      int32 position, int32 owned) {
  if (parentItem == 0) {
    (void)DBFailure(kSource, __LINE__, "AppendMenuRecord: no parent item");
    return;
  }
  MenuItemRecord* r = Grow();
  if (!r) {
    (void)DBError(kSource, __LINE__, kErrMemFull, "AppendMenuRecord: the item table could not grow");
    return;
  }
  *r = MenuItemRecord{owner, position, MGetMenuID(menu), menu, -1, reportedId, uInt16(owned)};
  if (parent) LMSetSubmenu(parent, parentItem, menu);
}

MenuHandle AddMenuOwner(uInt32 owner, MenuHandle menu, MenuHandle parent, int32 parentItem) {
  if (!menu || parentItem == 0) return nullptr;
  const int32 reported = MGetMenuID(menu);
  const int32 copied = CopyMenuIfOwned(&menu);
  AppendMenuRecord(owner, menu, parent, parentItem, reported, kItemRecordSubmenu, copied);
  return menu;
}

void AddMenuRecord(uInt32 owner, MenuHandle menu, MenuHandle parent, int32 parentItem) {
  if (!menu) return;
  AppendMenuRecord(owner, menu, parent, parentItem, MGetMenuID(menu), kItemRecordCatchAll, 0);
}

int32 LookupMenuItemRecord(uInt32* owner, int32* menuId, int32* item) {
  const int32 n = Count();
  for (int32 k = 0; k < n; ++k) {
    const MenuItemRecord* r = Rec(k);
    if (r->menuId == *menuId && r->position == *item) {
      *item = r->command;
      *menuId = r->reportedId;
      *owner = r->owner;
      return 1;
    }
  }
  for (int32 k = 0; k < n; ++k) {
    const MenuItemRecord* r = Rec(k);
    if (r->menuId == *menuId && r->position < 0) {
      *menuId = r->reportedId;
      *owner = r->owner;
      return 1;
    }
  }
  if (GetMenuKind(*menuId) == kMenuKindPalette) {
    for (int32 k = 0; k < n; ++k) {
      if (Rec(k)->position == kItemRecordCatchAll) {
        *owner = Rec(k)->owner;
        return 1;
      }
    }
  }
  return 0;
}

void ClearMenuItemTable() {
  for (int32 k = 0; k < Count(); ++k) {
    MenuItemRecord r = *Rec(k);
    if (r.owned && GetMenuKind(r.menuId) != kMenuKindResource) {
      ReleaseMenuID(r.menuId);
      if (GetMenuByID(r.menuId) == r.menu) SetMenuByID(r.menuId, nullptr);
      MDisposeMenu(r.menu);
    }
  }
  if (gItems) {
    SetCount(0);
    (void)AZSetHandleSize(gItems, 2);
  }
  for (int32 id : kItemTableMenus)
    if (MenuHandle m = GetMenuByID(id)) MDeleteAllItems(m);
}

void TrimMenuSeparators(MenuHandle menu) {
  if (!menu) return;
  for (int32 k = MCountItems(menu); k >= 1 && IsDash(menu, k); --k) MDeleteItem(menu, k);
}

int32 FindNthSeparator(MenuHandle menu, int32 n) {
  if (!menu) return -1;
  if (n < 1) n = 1;
  for (int32 k = 1, seen = 0; k <= MCountItems(menu); ++k)
    if (IsDash(menu, k) && ++seen == n) return k;
  return -1;
}

int32 FindMenuItemByText(MenuHandle menu, ConstPStr text, int32 first) {
  if (!menu || !text) return 0;
  int32 found = 0;
  for (int32 k = 1; k <= MCountItems(menu); ++k) {
    uInt8 t[256];
    MGetItemText(menu, k, t);
    if (t[0] == text[0] && std::memcmp(t + 1, text + 1, t[0]) == 0) {
      found = k;
      if (first) break;
    }
  }
  return found;
}

}  // extern "C"

// ---- The run-time's menus ----

namespace {

// The menus built from string lists of the run-time resource file under their own numbers:
// the bars, the pull-downs and the fixed pop-ups (57 and 77 only when the file has their lists).
constexpr int32 kBarMenus[] = {2, 3, 4, 5, 6, 7};
constexpr int32 kPullDownMenus[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
constexpr int32 kPopupMenus[] = {25, 57, 70, 71, 75, 76, 77, 80, 98, 59};
// Empty list menus that receive items at run time, with their kinds.
constexpr struct {
  int32 id, kind;
} kEmptyMenus[] = {{82, kMenuKindRunTime4}, {72, kMenuKindRunTime4}, {64, kMenuKindRunTime}};

// Which menu hangs from which title of a bar, title by title; kDropTitle deletes the title.
constexpr int32 kDropTitle = -1;
constexpr struct {
  int32 bar;
  int32 menus[8];
} kBarTitles[] = {
    {2, {15, 14, 18}},
    {3, {10, 11, 12, 13, 18}},
    {4, {10, 11, 12, kDropTitle, 21, 13, 18}},  // "_Controls" is no run-time menu
    {5, {15, 14, 12, 18}},
    {6, {15, 14, 18}},
    {7, {15, 14, 13, 18}},
};

// The items a run-time keeps of each menu, by value (the item numbers of the string lists).
constexpr struct {
  int32 menu;
  int32 kept[8];
} kKeptItems[] = {
    {kFileMenu, {2, 3, 4, 11, 14, 20, 22}},
    {kEditMenu, {3, 4, 5, 6, 21, 22}},
    {kOperateMenu, {1, 3, 4, 5, 6, 8, 10}},
    {kWindowsMenu, {2, 7, 12, 13}},
    {kProjectMenu, {}},
    {kHelpMenu, {1, 4, 6, 7, 8, 9, 10}},
    {kDialogFileMenu, {1}},
    {kDialogEditMenu, {1, 2, 3, 4, 7}},
};
// Values the dialog menus' items take, so that one command handler serves both: {menu, value
// in the list, value afterwards}.
constexpr struct {
  int32 menu, from, to;
} kDialogValues[] = {
    {kDialogFileMenu, 1, 3}, {kDialogEditMenu, 1, 3}, {kDialogEditMenu, 2, 4},
    {kDialogEditMenu, 3, 5}, {kDialogEditMenu, 4, 6},
};
// Item values of the run-time's menus that the trimming and the folders name.
constexpr int32 kOpenItem = 2, kExitSeparatorItem = 20, kExitItem = 22;
constexpr int32 kDataLoggingItem = 6;
constexpr int32 kOnlineReferenceItem = 6, kOnlineReferenceSeparator = 8, kHelpFolderSeparator = 9;
constexpr int32 kAboutItem = 10;
constexpr int32 kWizardAfter = 2;  // the File menu's folder items follow its item position 2
// 'FLAG' resources whose bit 0 of the first byte, when clear, drops items of the File menu.
constexpr ResType kFlagType = MakeResType("FLAG");
constexpr int32 kFlagOpen = 1500, kFlagExit = 1501;
// Sub-menus of the graph format pop-up: {menu, item, sub-menu}.
constexpr struct {
  int32 menu, item, submenu;
} kSubmenus[] = {{70, 1, 76}, {70, 2, 75}, {70, 3, 59}, {kOperateMenu, kDataLoggingItem, kDataLogMenu}};
// Palettes registered with the items of their owner pop-ups: {owner, item, palette, catch-all}.
constexpr struct {
  int32 owner, item, palette;
  bool catchAll;
} kPaletteOwners[] = {
    {71, 1, 94, false}, {71, 2, 47, false}, {71, 3, 48, false}, {71, 4, 93, false}, {71, 5, 95, false},
    {71, 7, 58, false}, {71, 8, 65, false}, {80, 1, 79, false}, {80, 2, 47, true},  {80, 3, 65, true},
};
// The picture palettes: {menu, title, first string list and icon id, items, columns}. Item k's
// label is entry 1 of list first + k - 1 and its icon the icon family of that id.
constexpr struct {
  int32 id;
  const char* title;
  int32 first, count, columns;
  // clang-format off
} kPictPalettes[] = {
    {47, "Point Style", 5600, 20, 4},        {43, "Graph Type", 3512, 3, 3},
    {79, "Hair Style", 5640, 9, 3},          {91, "Zoom Menu", 5660, 6, 3},
    {94, "Common Plot Styles", 5770, 6, 3},  {95, "Bar Plot Styles", 5790, 9, 3},
    {58, "Interpolation", 5800, 4, 2},
};
// clang-format on
constexpr char kIgnoreFoldersKey[] = "ignoreHelpAndProjDirs";
constexpr uInt8 kEscape[] = {2, '_', '_'};
constexpr uInt8 kEllipsis[] = {3, '.', '.', '.'};

// Every menu made here (bars first, so that disposing never meets a freed submenu's title).
Handle gMadeMenus;    // u32 count, then {id, MenuHandle}
Handle gFolderPaths;  // u32 count, then the Paths the folder items hold

int32 ListCount(Handle h) {
  uInt32 n = 0;
  if (h) std::memcpy(&n, *h, 4);
  return int32(n);
}
bool ListAppend(Handle* h, const void* entry, int32 size) {
  if (!*h && !(*h = AZNewHandleClear(4))) return false;
  const int32 n = ListCount(*h);
  if (AZSetHandleSize(*h, 4 + (n + 1) * size) != kNoErr) return false;
  std::memcpy(**h + 4 + n * size, entry, size_t(size));
  const uInt32 count = uInt32(n + 1);
  std::memcpy(**h, &count, 4);
  return true;
}

// Keeps the menu in the table under its id, with the kind claimed.
void Keep(int32 id, MenuHandle menu, int32 kind) {
  if (GetMenuKind(id) == kMenuKindFree) (void)ClaimMenuID(id, kind);
  SetMenuByID(id, menu);
  const struct {
    int32 id;
    MenuHandle menu;
  } entry{id, menu};
  if (!ListAppend(&gMadeMenus, &entry, int32(sizeof entry))) {
    (void)DBError(kSource, __LINE__, kErrMemFull, "InitPopupMenus: the menu list could not grow");
  }
}

MenuHandle FromList(int32 id, bool quiet) {
  MenuHandle m = nullptr;
  if (MgErr err = LMNewFromStrings(Cookie(RunTimeState.runTimeRsrc), id, id, &m); err != kNoErr) {
    if (m) MDisposeMenu(m);
    if (!quiet) (void)DbgPrintf("InitPopupMenus: no menu from string list %ld (error %ld)", long(id), long(err));
    return nullptr;
  }
  return m;
}

void DeleteByValue(MenuHandle m, int32 value) {
  if (const int32 item = m ? LMFindItemByValue(m, value) : 0; item > 0) MDeleteItem(m, item);
}

int32 ItemValue(MenuHandle m, int32 item) {
  MenuItemInfo info;
  MGetItemInfo(m, item, &info);
  return info.value;
}

// 'FLAG' id present with bit 0 of its first byte clear.
bool FlagCleared(int32 id) {
  Handle h = nullptr;
  if (RGet(RsrcRefnum(RunTimeState.runTimeRsrc), kFlagType, id, &h) != kNoErr || !h) return false;
  int32 size = 0;
  const bool cleared = RGetSize(h, &size) == kNoErr && size >= 1 && ((*h)[0] & 1) == 0;
  (void)RReleaseResource(h);
  return cleared;
}

void Trim() {
  for (const auto& row : kKeptItems) {
    MenuHandle m = GetMenuByID(row.menu);
    if (!m) continue;
    for (int32 item = MCountItems(m); item >= 1; --item) {
      const int32 value = ItemValue(m, item);
      bool kept = false;
      for (int32 v : row.kept) kept = kept || (v != 0 && v == value);
      if (!kept) MDeleteItem(m, item);
    }
  }
  MenuHandle file = GetMenuByID(kFileMenu);
  if (FlagCleared(kFlagOpen)) DeleteByValue(file, kOpenItem);
  if (FlagCleared(kFlagExit)) {
    DeleteByValue(file, kExitSeparatorItem);
    DeleteByValue(file, kExitItem);
  }
  // No help engine is known in this run-time, so the on-line reference has no file to show.
  MenuHandle help = GetMenuByID(kHelpMenu);
  DeleteByValue(help, kOnlineReferenceItem);
  DeleteByValue(help, kOnlineReferenceSeparator);
  if (help) {
    uInt8 about[256];
    const int32 item = LMFindItemByValue(help, kAboutItem);
    if (item > 0 && RGetIndString(RsrcRefnum(RunTimeState.runTimeRsrc), about, kAboutTextList, 1) == kNoErr &&
        about[0] > 0 && LMReplaceItem(help, item, about) != kNoErr)
      (void)DbgPrintf("InitPopupMenus: the About item keeps its text");
  }
  // The items are found before any value changes, since the new values are old ones too.
  int32 items[std::size(kDialogValues)];
  for (size_t k = 0; k < std::size(kDialogValues); ++k) {
    MenuHandle m = GetMenuByID(kDialogValues[k].menu);
    items[k] = m ? LMFindItemByValue(m, kDialogValues[k].from) : 0;
  }
  for (size_t k = 0; k < std::size(kDialogValues); ++k)
    if (items[k] > 0) MSetItemValue(GetMenuByID(kDialogValues[k].menu), items[k], kDialogValues[k].to);
}

// The titles a run-time does not offer deleted, then each pull-down hung from its title.
void AttachBars() {
  for (const auto& row : kBarTitles) {
    MenuHandle bar = GetMenuByID(row.bar);
    if (!bar) continue;
    for (int32 t = 8; t >= 1; --t)
      if (row.menus[t - 1] == kDropTitle && t <= MCountItems(bar)) MDeleteItem(bar, t);
    int32 title = 1;
    for (int32 id : row.menus) {
      if (id == 0) break;
      if (id == kDropTitle) continue;
      if (title > MCountItems(bar)) break;
      if (MenuHandle m = GetMenuByID(id)) LMSetSubmenu(bar, title, m);
      ++title;
    }
  }
}

void DeleteBarTitleOf(int32 barId, int32 menuId) {
  MenuHandle bar = GetMenuByID(barId);
  MenuHandle menu = GetMenuByID(menuId);
  if (!bar || !menu) return;
  for (int32 t = 1; t <= MCountItems(bar); ++t) {
    MenuItemInfo info;
    MGetItemInfo(bar, t, &info);
    if (info.submenu == menu) {
      MDeleteItem(bar, t);
      return;
    }
  }
}

// The picture palettes into their cells of the table, kind 2; their icons are loaded now (an
// item whose icon cannot be loaded has none and shows its label) and again, after a purge,
// through the palettes' owner.
void MakePictPalettes() {
  PMSetOwner([](void* menu, int32 id, int32 n, int32 phase) -> int32 { return PaletteMenuIcon(menu, id, n, phase); });
  PMSetKeyHook(FuncMenuEventHook);
  const RsrcRefnum rsrc = RsrcRefnum(RunTimeState.runTimeRsrc);
  for (const auto& p : kPictPalettes) {
    uInt8 title[256];
    CStrToPasStr(p.title, title);
    MenuHandle m = nullptr;
    if (PMNewPaletteMenu(&m, title, p.id, p.columns) != kNoErr) {
      (void)DbgPrintf("InitPopupMenus: no palette %ld", long(p.id));
      continue;
    }
    for (int32 k = 1; k <= p.count; ++k) {
      const int32 id = p.first + k - 1;
      uInt8 label[256] = {0};
      if (RGetIndString(rsrc, label, id, 1) != kNoErr) label[0] = 0;
      ImageNumber icon = 0;
      if (LoadRunTimeIcon(id, &icon) != kNoErr) icon = 0;
      if (PMAppendItem(m, label, icon, nullptr, nullptr, 0, &id, 4, k) != kNoErr) {
        if (icon) (void)IDispose(icon);
        (void)DbgPrintf("InitPopupMenus: palette %ld lost item %ld", long(p.id), long(k));
      }
    }
    ReleaseMenuID(p.id);  // its kind, not the range's
    Keep(p.id, m, kMenuKindPalette);
  }
}

// ---- Folder items ----

// Text without the trailing characters that are neither letters, digits nor punctuation.
void TrimCaption(PStr s) {
  while (s[0] > 0 && !(std::isalnum(s[s[0]]) || std::ispunct(s[s[0]]))) --s[0];
}

// The caption of a file: the first bytes of "<name before the first dot>.txt" beside it.
bool ReadCaption(Path folder, ConstPStr name, PStr caption) {
  uInt8 base[256];
  int32 n = 0;
  while (n < name[0] && name[1 + n] != '.') ++n;
  char text[300];
  std::memcpy(text, name + 1, size_t(n));
  text[n] = 0;
  FormatToCStr(text, "%s.txt", std::string(text).c_str());
  CStrToPasStr(text, base);
  Path p = FEmptyPath(nullptr);
  if (!p) return false;
  bool ok = false;
  File f = nullptr;
  if (FPathCopy(p, folder) == kNoErr && FAppendName(p, base) == kNoErr && FExists(p) == 1 &&
      FOpen(&f, p, kAccessRead, kDenyNone) == kNoErr) {
    int32 got = 0;
    uInt8 bytes[kFolderCaptionBytes];
    if (FRead(f, kFolderCaptionBytes, &got, bytes) == kNoErr || got > 0) {
      caption[0] = uInt8(std::min<int32>(got, 255));
      std::memcpy(caption + 1, bytes, caption[0]);
      TrimCaption(caption);
      ok = caption[0] > 0;
    }
    (void)FClose(f);
  }
  FDisposePath(p);
  return ok;
}

bool EndsWithNoCase(ConstPStr s, const char* end) {
  const int32 n = int32(std::strlen(end));
  if (s[0] < n) return false;
  for (int32 k = 0; k < n; ++k)
    if (std::tolower(s[1 + s[0] - n + k]) != std::tolower(uInt8(end[k]))) return false;
  return true;
}

// "__" + text with ".vi" or ".hlp" replaced by "..." (other texts get "..." appended), at most
// 255 characters.
void ItemText(ConstPStr text, bool ellipsis, PStr out) {
  uInt8 t[256];
  PasStrCopy(t, text);
  if (ellipsis) {
    if (EndsWithNoCase(t, ".vi")) t[0] = uInt8(t[0] - 3);
    else if (EndsWithNoCase(t, ".hlp")) t[0] = uInt8(t[0] - 4);
  }
  PasStrCopy(out, kEscape);
  (void)PasStrAppend(out, t);
  if (ellipsis) {
    if (out[0] > 252) out[0] = 252;
    (void)PasStrAppend(out, kEllipsis);
  }
}

bool SkippedInHelp(ConstPStr name) {
  uInt8 pattern[256];
  for (int32 k = 1; RGetIndString(RsrcRefnum(RunTimeState.runTimeRsrc), pattern, kHelpSkipPatternsList, k) == kNoErr;
       ++k) {
    if (pattern[0] > 0 && FStrMatchPattern(pattern + 1, name + 1, pattern[0], name[0])) return true;
  }
  return false;
}

// Inserts an item holding a copy of the path in the run after start: true when inserted.
bool InsertPathItem(MenuHandle menu, ConstPStr text, Path path, int32 start, int32* runLength) {
  Path copy = FEmptyPath(nullptr);
  if (!copy || FPathCopy(copy, path) != kNoErr) {
    if (copy) FDisposePath(copy);
    return false;
  }
  int32 position = 0;
  if (LMInsertItemSorted(menu, text, 0, &copy, 4, start, int32(uintptr_t(copy)), *runLength, 1, &position) != kNoErr ||
      !ListAppend(&gFolderPaths, &copy, 4)) {
    if (position >= 0 && position < MCountItems(menu) && MenuItemPath(menu, position + 1) == copy)
      MDeleteItem(menu, position + 1);
    FDisposePath(copy);
    return false;
  }
  ++*runLength;
  return true;
}

struct FolderWalk {
  bool help;
  Handle seen;  // the folders entered, as flattened paths {u32 size, bytes}
};

bool AlreadySeen(FolderWalk* walk, Path folder) {
  const int32 size = FFlattenPath(folder, nullptr);
  if (size <= 0 || size > 4096) return true;
  std::string flat(size_t(size), '\0');
  (void)FFlattenPath(folder, flat.data());
  if (walk->seen) {
    const uInt8* p = *walk->seen + 4;
    for (int32 k = 0; k < ListCount(walk->seen); ++k) {
      int32 n;
      std::memcpy(&n, p, 4);
      if (n == size && std::memcmp(p + 4, flat.data(), size_t(n)) == 0) return true;
      p += 4 + n;
    }
  }
  if (!walk->seen && !(walk->seen = AZNewHandleClear(4))) return true;
  const int32 used = AZGetHandleSize(walk->seen);
  if (AZSetHandleSize(walk->seen, used + 4 + size) != kNoErr) return true;
  std::memcpy(*walk->seen + used, &size, 4);
  std::memcpy(*walk->seen + used + 4, flat.data(), size_t(size));
  const uInt32 count = uInt32(ListCount(walk->seen) + 1);
  std::memcpy(*walk->seen, &count, 4);
  return false;
}

int32 AddFolder(FolderWalk* walk, MenuHandle menu, Path folder, int32 start, int32 depth);

// A sub-folder that yields items, as a sub-menu of a fresh id.
void AddSubFolder(FolderWalk* walk, MenuHandle menu, Path folder, ConstPStr name, int32 start, int32* runLength,
                  int32 depth) {
  if (depth >= kFolderMaxDepth || AlreadySeen(walk, folder)) return;
  const int32 id = NewMenuID(kMenuKindRunTime);
  if (id < 0) return;
  MenuHandle sub = nullptr;
  if (LMNewListMenu(&sub, name, id) != kNoErr) {
    ReleaseMenuID(id);
    return;
  }
  const int32 mark = walk->help ? kMenuMarkHelpFolder : kMenuMarkVIMenu;
  MSetMenuWords(sub, nullptr, nullptr, &mark, nullptr);
  if (AddFolder(walk, sub, folder, 0, depth + 1) == 0) {
    MDisposeMenu(sub);
    ReleaseMenuID(id);
    return;
  }
  Keep(id, sub, kMenuKindRunTime);
  uInt8 text[256];
  ItemText(name, false, text);
  int32 position = 0;
  if (LMInsertItemSorted(menu, text, 0, nullptr, 0, start, 0, *runLength, 1, &position) != kNoErr) return;
  LMSetSubmenu(menu, position + 1, sub);
  ++*runLength;
}

int32 AddFolder(FolderWalk* walk, MenuHandle menu, Path folder, int32 start, int32 depth) {
  Handle names = AZNewHandleClear(4), types = AZNewHandleClear(0);
  Path entry = FEmptyPath(nullptr);
  int32 added = 0;
  if (names && types && entry && FListDirEx(folder, names, types, 1) == kNoErr) {
    const int32 n = ListCount(names);
    const int32 typed = AZGetHandleSize(types) / int32(sizeof(DirTypeRecord));
    int32 offset = 4;
    for (int32 k = 0; k < n && k < typed; ++k) {
      uInt8 name[256];
      std::memcpy(name, *names + offset, size_t((*names)[offset]) + 1);
      offset += name[0] + 1;
      DirTypeRecord type;
      std::memcpy(&type, *types + k * int32(sizeof type), sizeof type);
      if (name[0] == 0 || name[1] == '_' || (walk->help && SkippedInHelp(name))) continue;
      if (FPathCopy(entry, folder) != kNoErr || FAppendName(entry, name) != kNoErr) continue;
      if (!(type.flags & kDirIsFile)) {
        AddSubFolder(walk, menu, entry, name, start, &added, depth);
      } else if (type.type == kTypeVILibrary) {
        if (MgErr err = MakeArcListMenu(menu, entry, start, &added); err != kNoErr)
          (void)DbgPrintf("err from MakeArcListMenu is %ld", long(err));
      } else if (type.type == kTypeVI || (walk->help && name[0] >= 5 && EndsWithNoCase(name, ".hlp"))) {
        uInt8 caption[256], text[256];
        const bool captioned = ReadCaption(folder, name, caption);
        ItemText(captioned ? caption : name, true, text);
        (void)InsertPathItem(menu, text, entry, start, &added);
      }
    }
  }
  if (names) AZDisposeHandle(names);
  if (types) AZDisposeHandle(types);
  if (entry) FDisposePath(entry);
  return added;
}

int32 FolderItems(MenuHandle menu, Path folder, int32 start, bool help) {
  FolderWalk walk{help, nullptr};
  int32 added = 0;
  if (menu && folder && !AlreadySeen(&walk, folder)) added = AddFolder(&walk, menu, folder, start, 0);
  if (walk.seen) AZDisposeHandle(walk.seen);
  return added;
}

bool IgnoreFolders() {
  uInt8 key[64];
  CStrToPasStr(kIgnoreFoldersKey, key);
  int32 v = 0;
  return ReadConfigValue(kConfigBoolean, key, &v) == kNoErr && v != 0;
}

// The folders' items: the wizard folder beside the help directory into File, the project
// directory into Project, the help directory into Help.
void FillFolderMenus() {
  const bool ignore = IgnoreFolders();
  int32 project = 0, help = 0;
  MenuHandle helpMenu = GetMenuByID(kHelpMenu);
  if (!ignore) {
    Path dir = FEmptyPath(nullptr), wizard = FEmptyPath(nullptr);
    static const uInt8 kWizard[] = {6, 'w', 'i', 'z', 'a', 'r', 'd'};
    if (dir && wizard && GetHelpDir(dir) == kNoErr && FStripLastName(dir, wizard) == kNoErr &&
        FAppendName(wizard, kWizard) == kNoErr && FExists(wizard) == 2)
      (void)FolderItems(GetMenuByID(kFileMenu), wizard, kWizardAfter, false);
    if (dir && GetProjectDir(dir) == kNoErr && FExists(dir) == 2)
      project = FolderItems(GetMenuByID(kProjectMenu), dir, 0, false);
    const int32 before = helpMenu ? LMFindItemByValue(helpMenu, kHelpFolderSeparator) : 0;
    if (dir && before > 0 && GetHelpDir(dir) == kNoErr && FExists(dir) == 2)
      help = FolderItems(helpMenu, dir, before - 1, true);
    if (dir) FDisposePath(dir);
    if (wizard) FDisposePath(wizard);
  }
  if (project == 0) DeleteBarTitleOf(kPanelBar, kProjectMenu);
  if (help == 0) DeleteByValue(helpMenu, kHelpFolderSeparator);
  if (help > 0 && helpMenu) {
    const int32 mark = kMenuMarkHelpFolder;
    MSetMenuWords(helpMenu, nullptr, nullptr, &mark, nullptr);
  }
  if (project > 0) {
    const int32 mark = kMenuMarkVIMenu;
    MSetMenuWords(GetMenuByID(kProjectMenu), nullptr, nullptr, &mark, nullptr);
  }
}

}  // namespace

extern "C" {

void InitPopupMenus() {
  for (int32 id : kBarMenus)
    if (MenuHandle m = FromList(id, false)) {
      (*m)->menuBar = 1;
      Keep(id, m, kMenuKindResource);
    }
  for (int32 id : kPullDownMenus)
    if (MenuHandle m = FromList(id, false)) Keep(id, m, kMenuKindResource);
  for (int32 id = 25; id <= 30; ++id)
    if (GetMenuKind(id) == kMenuKindFree) (void)ClaimMenuID(id, kMenuKindResource);
  for (int32 id = 40; id <= 103; ++id)
    if (GetMenuKind(id) == kMenuKindFree) (void)ClaimMenuID(id, kMenuKindRunTime4);
  // Menus 57 and 77 come from lists that may be missing: no debug line for them.
  for (int32 id : kPopupMenus)
    if (MenuHandle m = FromList(id, id == 57 || id == 77)) Keep(id, m, GetMenuKind(id));
  // The colour menu 65 is made here, into its cell of the table; the colour pop-up owns it.
  MenuHandle colors = nullptr;
  if (MgErr e = CMenuNewColorMenu(kColorMenuID, 0, MGetSysColors()->menuText, MGetSysColors()->menuBack, kBlack, kWhite,
                                  kCMenuBoth, &colors);
      e != kNoErr || colors == nullptr) {
    (void)DBError(kSource, __LINE__, e, "InitPopupMenus: no colour menu");
  } else {
    SetMenuByID(kColorMenuID, colors);
  }
  static const uInt8 kNoTitle[] = {0};
  for (const auto& e : kEmptyMenus) {
    MenuHandle m = nullptr;
    if (LMNewListMenu(&m, kNoTitle, e.id) != kNoErr) continue;
    ReleaseMenuID(e.id);  // its kind, not the range's
    Keep(e.id, m, e.kind);
  }
  MakePictPalettes();
  // The line style and line width palettes draw their items themselves.
  for (int32 id : {kLineStyleMenu, kLineWidthMenu}) {
    MenuHandle m = nullptr;
    const MgErr err = id == kLineStyleMenu ? NewLineStylePalette(id, &m) : NewLineWidthPalette(id, &m);
    if (err != kNoErr) {
      (void)DbgPrintf("InitPopupMenus: no palette %ld", long(id));
      continue;
    }
    ReleaseMenuID(id);
    Keep(id, m, kMenuKindPalette);
  }
  for (const auto& s : kSubmenus) {
    MenuHandle m = GetMenuByID(s.menu), sub = GetMenuByID(s.submenu);
    if (m && sub && s.item <= MCountItems(m)) LMSetSubmenu(m, s.item, sub);
  }
  for (const auto& o : kPaletteOwners) {
    MenuHandle owner = GetMenuByID(o.owner), palette = GetMenuByID(o.palette);
    if (!owner || !palette) continue;
    if (o.catchAll) AddMenuRecord(0, palette, owner, o.item);
    else (void)AddMenuOwner(0, palette, owner, o.item);
  }
  Trim();
  AttachBars();
  FillFolderMenus();
  if (MenuItemTableInit() != kNoErr) (void)DBError(kSource, __LINE__, kErrMemFull, "InitPopupMenus: no item table");
}

void DisposePopupMenus() {
  CMenuDisposeColorMenu();  // menu 65 and the colour pop-up's state, made with the others
  ClearMenuItemTable();
  if (gItems) AZDisposeHandle(gItems);
  gItems = nullptr;
  if (gMadeMenus) {
    struct Entry {
      int32 id;
      MenuHandle menu;
    };
    for (int32 k = ListCount(gMadeMenus) - 1; k >= 0; --k) {
      Entry e;
      std::memcpy(&e, *gMadeMenus + 4 + k * int32(sizeof e), sizeof e);
      if (GetMenuByID(e.id) == e.menu) SetMenuByID(e.id, nullptr);
      if ((*e.menu)->defProc == PaletteMenuDefProc) {
        for (int32 n = 1; n <= MCountItems(e.menu); ++n) {
          const int32 icon = PMGetItem(e.menu, n)->icon;
          if (icon != 0 && icon != kPMIconNotLoaded) (void)IDispose(ImageNumber(icon));
        }
      }
      DisposeLinePalette(e.menu);
    }
    AZDisposeHandle(gMadeMenus);
    gMadeMenus = nullptr;
  }
  PMSetOwner(nullptr);
  PMSetKeyHook(nullptr);
  if (gFolderPaths) {
    for (int32 k = 0; k < ListCount(gFolderPaths); ++k) {
      Path p;
      std::memcpy(&p, *gFolderPaths + 4 + k * 4, 4);
      FDisposePath(p);
    }
    AZDisposeHandle(gFolderPaths);
    gFolderPaths = nullptr;
  }
  MenuIDTable* t = Table();
  if (t->kinds)
    for (int32 id = 0; id < t->size; ++id) t->kinds[id] = kMenuKindFree;
  if (t->menus)
    for (int32 id = 0; id < t->size; ++id) t->menus[id] = nullptr;
}

void ResetMenuTables() {
  DisposePopupMenus();
  MenuIDTable* t = Table();
  if (t->size == kRunTimeMenuTableSize / 4) return;
  Ptr menus = AZNewPtrClear(kRunTimeMenuTableSize);
  Ptr kinds = menus ? AZNewPtrClear(kRunTimeMenuTableSize) : nullptr;
  if (!kinds) {
    if (menus) AZDisposePtr(menus);
    return;  // the grown table stays: its ids are all free
  }
  AZDisposePtr(gRunTimeMenuTable);
  AZDisposePtr(gRunTimeMenuKinds);
  gRunTimeMenuTable = menus;
  gRunTimeMenuKinds = kinds;
  t->size = kRunTimeMenuTableSize / 4;
}

int32 AddFolderMenuItems(MenuHandle menu, Path folder, int32 start, int32 help) {
  return FolderItems(menu, folder, start, help != 0);
}

MgErr MakeArcListMenu(MenuHandle menu, Path library, int32 start, int32* runLength) {
  if (!menu || !library || !runLength) return kErrBadArg;
  Handle names = AZNewHandleClear(4), types = AZNewHandleClear(0);
  Path member = FEmptyPath(nullptr);
  MgErr err = names && types && member ? ArcListDir(library, names, types, 0) : kErrMemFull;
  if (err == kNoErr) {
    const int32 n = ListCount(names);
    int32 offset = 4;
    for (int32 k = 0; k < n && (k + 1) * int32(sizeof(DirTypeRecord)) <= AZGetHandleSize(types); ++k) {
      uInt8 name[256];
      std::memcpy(name, *names + offset, size_t((*names)[offset]) + 1);
      offset += name[0] + 1;
      DirTypeRecord type;
      std::memcpy(&type, *types + k * int32(sizeof type), sizeof type);
      if (!(type.flags & kArcTopLevel) || name[0] == 0 || name[1] == '_') continue;
      if (FPathCopy(member, library) != kNoErr || FAppendName(member, name) != kNoErr) continue;
      uInt8 text[256];
      ItemText(name, true, text);
      (void)InsertPathItem(menu, text, member, start, runLength);
    }
  }
  if (names) AZDisposeHandle(names);
  if (types) AZDisposeHandle(types);
  if (member) FDisposePath(member);
  return err;
}

Path MenuItemPath(MenuHandle menu, int32 item) {
  if (!menu || item < 1 || item > MCountItems(menu)) return nullptr;
  Path p = nullptr;
  if (MGetItemData(menu, item, &p, 4) != 4 || !p || !AZIsHandle(reinterpret_cast<Handle>(p)) || !FIsPath(p))
    return nullptr;
  return p;
}

int32 CopyMenuItemPath(int32 menu, int32 item, int32 requiredMarks, Path* copy) {
  *copy = nullptr;
  MenuHandle m = GetMenuByID(menu);
  if (!m) return 0;
  if (requiredMarks) {
    int32 marks = 0;
    MGetMenuWords(m, nullptr, nullptr, &marks, nullptr);
    if ((marks & requiredMarks) != requiredMarks) return 0;
  }
  Path held = MenuItemPath(m, item);
  if (!held) return 0;
  Path dup = held;
  if (FPathDup(&dup) != kNoErr) {
    ShowMemErrAlert(0);
    return -1;
  }
  *copy = dup;
  return 1;
}

}  // extern "C"
