// The run-time's menu table: ids and kinds on the start-up's two blocks, grown by 500 ids when
// full, and the menu-item table of run-time items and their owners.
#include "menusupp.h"

#include <cstring>

#include "azpalloc.h"
#include "dbgtools.h"
#include "memory.h"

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
  MgErr err = !text ? LMInsertSeparator(menu, after, 0)
                    : LMInsertItem(menu, text[0] ? text : kBlank, 0, nullptr, 0, after, 0);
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
