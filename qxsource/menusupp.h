// The run-time's menu table: every menu by its id with its kind, and the menu-item table that
// binds items and attached submenus added at run time to the objects that own them.
#pragma once

#include "listmenu.h"

// Kinds of the id table.
enum : int32 {
  kMenuKindFree = 0,
  kMenuKindResource = 1,  // the run-time's own menus, never released here
  kMenuKindPalette = 2,
  kMenuKindRunTime = 3,
  kMenuKindRunTime4 = 4,  // NewMenuID4 ids, among them the table's copies
};
constexpr int32 kFirstFreeMenuID = 105;
constexpr int32 kMenuIDGrowth = 500;
// Menus that hold only items added through the item table (emptied when it is cleared).
constexpr int32 kItemTableMenus[] = {64, 72, 82};

// Position words of an item record that are not item numbers.
constexpr int32 kItemRecordSubmenu = -1;
constexpr int32 kItemRecordCatchAll = -2;

struct MG_PACKED MenuItemRecord {
  uInt32 owner;
  int32 position;
  int32 menuId;
  MenuHandle menu;
  int32 command;
  int32 reportedId;
  uInt16 owned;
};
static_assert(sizeof(MenuItemRecord) == 26);

struct MenuIDTable {
  int32 size;
  MenuHandle* menus;  // AZ pointer block, one handle per id
  int32* kinds;       // AZ pointer block, one kind per id
};

extern "C" {
// The process's id table (on the start-up's two blocks).
MenuIDTable* GetMenuIDTable();
MenuHandle GetMenuByID(int32 id);
void SetMenuByID(int32 id, MenuHandle menu);
int32 GetMenuKind(int32 id);

int32 NewMenuID(int32 kind);
int32 NewMenuID4();
int32 ClaimMenuID(int32 id, int32 kind);
void ReleaseMenuID(int32 id);

// Makes the empty item table (when there is none): 0 or 2.
[[nodiscard]] MgErr MenuItemTableInit();
// The item table's record count and records (null while there is no table).
int32 MenuItemRecordCount();
MenuItemRecord* MenuItemRecordAt(int32 index);

int32 AddMenuItemRecord(uInt32 owner, MenuHandle menu, ConstPStr text, int32 command, int32 after);
MenuHandle AddMenuOwner(uInt32 owner, MenuHandle menu, MenuHandle parent, int32 parentItem);
void AddMenuRecord(uInt32 owner, MenuHandle menu, MenuHandle parent, int32 parentItem);
void AppendMenuRecord(uInt32 owner, MenuHandle menu, MenuHandle parent, int32 parentItem, int32 reportedId,
                      int32 position, int32 owned);
int32 CopyMenuIfOwned(MenuHandle* menu);
int32 LookupMenuItemRecord(uInt32* owner, int32* menuId, int32* item);
void ClearMenuItemTable();
void TrimMenuSeparators(MenuHandle menu);
int32 FindNthSeparator(MenuHandle menu, int32 n);
int32 FindMenuItemByText(MenuHandle menu, ConstPStr text, int32 first);
}
