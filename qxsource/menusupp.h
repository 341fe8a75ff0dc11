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

// Marks in the third user word of a menu: its items open VIs (the folder menus of the project
// directory and of libraries), or it is a menu of the help directory.
constexpr int32 kMenuMarkVIMenu = 8;
constexpr int32 kMenuMarkHelpFolder = 16;

// The run-time's own menus: bars, pull-downs and pop-ups, numbered by their string lists.
constexpr int32 kFileMenu = 10, kEditMenu = 11, kOperateMenu = 12, kWindowsMenu = 13, kDialogEditMenu = 14,
                kDialogFileMenu = 15, kTextEditMenu = 16, kBrowseMenu = 17, kHelpMenu = 18, kTextMenu = 19,
                kTableEditMenu = 20, kProjectMenu = 21, kDataLogMenu = 25;
constexpr int32 kDialogBar = 2, kPanelBar = 4, kOperateDialogBar = 5;
constexpr int32 kAboutTextList = 12050;         // 1 the About item's text
constexpr int32 kHelpSkipPatternsList = 30000;  // names of the help folder that are no items
// Folder menus: captions read from "<name>.txt", sub-folders followed this deep.
constexpr int32 kFolderCaptionBytes = 200;
constexpr int32 kFolderMaxDepth = 8;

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

// Builds the run-time's menus from the run-time resource file, trims them to the commands of a
// run-time and fills the folder menus (start-up).
void InitPopupMenus();
// Disposes of every menu InitPopupMenus made, the folder items' paths and the item table, and
// frees the ids (shut-down).
void DisposePopupMenus();
// The menu layer as start-up leaves it before the menus are made: what DisposePopupMenus frees,
// and an id table grown past the start-up's room back to that room (test isolation).
void ResetMenuTables();
// Adds the entries of a folder to a menu, in ascending order of their texts inside the run that
// starts after item start: VIs, libraries' top-level VIs, help files (help set) and sub-folders
// that yield items. Answers the items added.
int32 AddFolderMenuItems(MenuHandle menu, Path folder, int32 start, int32 help);
// Adds the top-level VIs of a library to the run after item start (runLength items so far,
// updated): 0 or the library's error.
[[nodiscard]] MgErr MakeArcListMenu(MenuHandle menu, Path library, int32 start, int32* runLength);
// The path an item of a folder menu holds in its data, or null.
Path MenuItemPath(MenuHandle menu, int32 item);
// A copy of the path item of menu id holds, when the menu carries every bit of requiredMarks
// (0: any menu): 1 with the copy in *copy (the caller owns it), 0 when there is none, -1 when
// memory ran out (the memory alert is shown).
int32 CopyMenuItemPath(int32 menu, int32 item, int32 requiredMarks, Path* copy);
}
