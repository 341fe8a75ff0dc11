// The graph's pop-up menu on the loaded graphs of graphs.json: the items each kind adds after the
// data display object's level (texts, level tags, checks, disabled states, the Show group and the
// update-mode palette), and each item carried out by the graph's level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fppopup.h"
#include "graphvi.h"
#include "instr.h"
#include "listmenu.h"
#include "menu.h"
#include "menusupp.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "scale.h"
#include "scalesup.h"
#include "stdgraph.h"
#include "testkit.h"

namespace {

// The menu as words "text@tag": "-" before a disabled item, "*" before a checked one, "|" for a
// separator; "?" marks an item whose recorded command is not its text's entry in the list.
std::string Describe(int32 id) {
  MenuHandle menu = GetMenuByID(id);
  std::string out;
  // A null menu skips the loop, so a menu that does not exist and a menu without items both come
  // back as the empty string.
  for (int32 k = 1; menu != nullptr && k <= MCountItems(menu); ++k) {
    uInt8 t[256];
    MGetItemText(menu, k, t);
    MenuItemInfo info{};
    MGetItemInfo(menu, k, &info);
    uInt32 owner = 0;
    int32 menuId = id, item = k;
    // The lookup takes menu and item by address and may rewrite them: below, item is passed to
    // GetPopupString as the recorded command, no longer as the position k.
    const bool found = LookupMenuItemRecord(&owner, &menuId, &item) != 0;
    std::string word;
    // A separator is either an empty text or the one-character Pascal string "-" (length byte 1,
    // then the dash).
    if (t[0] == 0 || (t[0] == 1 && t[1] == '-')) {
      word = "|";
    } else {
      uInt8 listed[256];
      GetPopupString(item, listed);
      // Menu 43 is left out of the record check and of the tag below, so its words are bare texts
      // such as "*Strip Mode".
      if (id != 43 && (!found || testkit::TextOfP(listed) != testkit::TextOfP(t))) word += "?";
      word += std::string(info.enabled ? "" : "-") + (info.checked ? "*" : "") + testkit::TextOfP(t);
      // The owner is the level that added the item: in the expected strings 1 is the data display
      // object's level and 2 the graph's own.
      if (id != 43) word += "@" + std::to_string(owner);
    }
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

// Fixture for both directions of the pop-up method: Build lets it fill the menus, Choose hands it
// a picked item. Tests read the result from Describe, the object flags and the returned reply.
class GraphPopupTest : public GraphPanelTest {
 protected:
  void SetUp() override {
    GraphPanelTest::SetUp();
    // An ASSERT that fails in the base SetUp only returns from that function, so without this
    // check the lines below would go on with a panel that never loaded.
    if (HasFatalFailure()) return;
    file_ = std::make_unique<panelkit::RunTimeFile>();
    InitPopupMenus();
    // The item table outlives a test, and leftover records would give Describe wrong owners.
    ClearMenuItemTable();
    (*vi_.vi())->state &= ~kVIStateRetrieval;
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the menus go before the run-time file that was opened ahead of
    // them, and the panel goes last.
    ClearMenuItemTable();
    DisposePopupMenus();
    file_.reset();
    GraphPanelTest::TearDown();
  }
  // Builds the run-time menu of control c as the transaction does (operation 1).
  void Build(int32 c) {
    ClearMenuItemTable();
    // Builds append to the run-time menu, so it is emptied along with the item records. Menu 82 is
    // not emptied here; tests that compare it exactly after several builds rely on the build
    // replacing its items.
    MDeleteAllItems(GetMenuByID(kRunPopupMenuID));
    ObjReply reply{};
    reply.popup.selector = 1;
    EXPECT_EQ(GraphOPopupMethod(heap_, G(c), &reply), 0);
    // The level starts at 0 and must come back as 2, the same number the graph's items carry as
    // their owner.
    EXPECT_EQ(reply.popup.level, 2);
  }
  // Carries out the graph level's item (menu 72 or 82: the command; 43: the item) as operation op.
  int32 Choose(int32 c, int32 menu, int32 item, int32 op = 2, ObjReply* out = nullptr) {
    ObjReply reply{};
    // Part 28 and ordinal 1 are marks to be overwritten: an item that clears them leaves 0 and 0,
    // while one that does not touch them leaves 28, which callers check through out.
    reply.partId = 28;
    reply.ordinal = 1;
    reply.popup.selector = op;
    // Level -2 addresses the graph. It counts up to 0 on the way through the two levels, and the
    // check after the call holds every choice to that.
    reply.popup.level = -2;
    reply.popup.chosenMenu = menu;
    reply.popup.chosenItem = item;
    const int32 r = GraphOPopupMethod(heap_, G(c), &reply);
    EXPECT_EQ(reply.popup.level, 0);
    if (out != nullptr) *out = reply;
    return r;
  }
  ObjID Part(int32 c, int32 id, int32 ordinal = 0) const { return OFindPart(heap_, G(c), id, ordinal); }
  void SetShown(int32 c, int32 id, bool shown) {
    // One id can belong to several parts, told apart by ordinals from 0; the first ordinal without
    // a part yields 0 and ends the loop. The flag is written directly, so nothing is redrawn.
    for (int32 k = 0; ObjID p = Part(c, id, k); ++k) {
      if (shown) ObjHdr(heap_, p)->flags &= ~uInt32(kObjHidden);
      else ObjHdr(heap_, p)->flags |= kObjHidden;
    }
  }
  bool Shown(int32 c, int32 id, int32 ordinal = 0) const {
    const ObjID p = Part(c, id, ordinal);
    // A part that is absent reads the same as a hidden one.
    return p != 0 && !(ObjHdr(heap_, p)->flags & kObjHidden);
  }
  std::unique_ptr<panelkit::RunTimeFile> file_;
};

// The items of level 1, equal for every kind of graph. The trailing space lets the graph's own
// items be appended directly.
constexpr char kCommon[] =
    "Reinitialize to Default@1 -Cut Data@1 Copy Data@1 -Paste Data@1 Description...@1 -Online Help@1 ";

TEST_F(GraphPopupTest, EachKindBuildsItsItemsAfterTheDataDisplayLevel) {
  const struct {
    Control c;
    int16 kind;  // set before the build
    // Flag bits forced on and off before the build. For the XY graph, autoscale X and smooth
    // updates are set and autoscale Y is cleared, which gives "*AutoScale X", "AutoScale Y" and
    // "*Smooth Updates".
    uInt32 set, clear;
    // Expected words of the run-time menu after the common part, of the Show group (menu 82) and
    // of the update modes (menu 43).
    const char *main, *show, *modes;
  } kCases[] = {
      {kXYCtl, 0, kGraphAutoscaleX | kGraphSmoothUpdates, kGraphAutoscaleY,
       "Show@2 | Clear Graph@2 *AutoScale X@2 AutoScale Y@2 *Smooth Updates@2",
       "*Legend@2 *Palette@2 -Cursor Display@2 *X Scale@2 *Y Scale@2 -Unit Label@2", ""},
      {kWaveCtl, 1, kGraphAutoscaleY, kGraphAutoscaleX | kGraphSmoothUpdates,
       "Show@2 | Clear Graph@2 AutoScale X@2 *AutoScale Y@2 Smooth Updates@2",
       "*Legend@2 *Palette@2 -Cursor Display@2 *X Scale@2 *Y Scale@2 -Unit Label@2", ""},
      {kIntensityCtl, 3, kGraphAutoscaleZ, kGraphAutoscaleX | kGraphAutoscaleY,
       "Show@2 | Clear Graph@2 AutoScale X@2 AutoScale Y@2 *AutoScale Z@2 Ignore Color Array@2 *Interpolate "
       "Color@2 Smooth Updates@2",
       "*Palette@2 -Cursor Display@2 *X Scale@2 *Y Scale@2 *Z Scale@2 -Unit Label@2", ""},
      {kChartCtl, 103, kGraphAutoscaleY, kGraphAutoscaleX,
       "Show@2 | Clear Chart@2 AutoScale X@2 *AutoScale Y@2 Update Mode@2",
       "*Legend@2 *Palette@2 *Digital Display@2 *Scrollbar@2 *X Scale@2 *Y Scale@2 -Unit Label@2",
       "*Strip Mode Page Mode Wrap Mode"},
      {kIChartCtl, 105, 0, kGraphAutoscaleX | kGraphAutoscaleY | kGraphAutoscaleZ,
       "Show@2 | Clear Chart@2 AutoScale X@2 AutoScale Y@2 AutoScale Z@2 Ignore Color Array@2 *Interpolate "
       "Color@2 Update Mode@2",
       "*Palette@2 *Scrollbar@2 *X Scale@2 *Y Scale@2 *Z Scale@2 -Unit Label@2", "Strip Mode *Page Mode Wrap Mode"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.kind);
    Obj(k.c).kind = k.kind;
    // Bits outside set and clear keep their loaded values; a bit named in both would end up
    // cleared.
    Obj(k.c).ddo.hdr.flags = (Obj(k.c).ddo.hdr.flags | k.set) & ~k.clear;
    Build(k.c);
    EXPECT_EQ(Describe(kRunPopupMenuID), kCommon + std::string(k.main));
    EXPECT_EQ(Describe(82), k.show);
    // Kinds without an "Update Mode" item have an empty string here, and menu 43 is not looked at
    // for them.
    if (*k.modes != 0) {
      EXPECT_EQ(Describe(43), k.modes);
    }
  }
}

TEST_F(GraphPopupTest, ChecksAndDisabledStatesFollowTheGraph) {
  // The state word's retrieval bit disables "Clear Graph"; an operation-0 build adds no "Show".
  (*vi_.vi())->state |= kVIStateRetrieval;
  Build(kWaveCtl);
  // The separator in the pattern pins the item to the first place after it, and the dash right
  // before the text is the disabled mark.
  EXPECT_NE(Describe(kRunPopupMenuID).find("| -Clear Graph@2"), std::string::npos) << Describe(kRunPopupMenuID);
  (*vi_.vi())->state &= ~kVIStateRetrieval;
  // Hidden legend and palette, the colour scale ignoring its array without interpolation.
  SetShown(kIntensityCtl, kPartLegend, false);
  SetShown(kWaveCtl, kPartLegend, false);
  SetShown(kWaveCtl, kPartGraphPalette, false);
  Build(kWaveCtl);
  // Hidden parts only lose their check mark: "Legend" and "Palette" stay enabled so that they can
  // be shown again.
  EXPECT_EQ(Describe(82), "Legend@2 Palette@2 -Cursor Display@2 *X Scale@2 *Y Scale@2 -Unit Label@2");
  // The two flags act in opposite directions on the menu: the first checks "Ignore Color Array",
  // the second removes the check from "Interpolate Color".
  ObjHdr(heap_, Part(kIntensityCtl, kPartZScale))->flags |= kScaleOwnerColorTable | kScaleNoInterpolation;
  SetShown(kIntensityCtl, kPartZScale, false);
  Build(kIntensityCtl);
  const std::string m = Describe(kRunPopupMenuID);
  EXPECT_NE(m.find("*Ignore Color Array@2 Interpolate Color@2"), std::string::npos) << m;
  // The leading space matters: a checked item would read " *Z Scale@2" and not match, so this
  // proves the check is gone.
  EXPECT_NE(Describe(82).find(" Z Scale@2"), std::string::npos) << Describe(82);
  // Operation 0 (edit mode) keeps the cursor item enabled and adds no "Show" item.
  ClearMenuItemTable();
  // An operation-0 build fills menu 64 instead of the run-time menu, so Build cannot be used and
  // the menus are emptied by hand.
  MDeleteAllItems(GetMenuByID(64));
  MDeleteAllItems(GetMenuByID(82));
  ObjReply reply{};
  reply.popup.selector = 0;
  EXPECT_EQ(GraphOPopupMethod(heap_, G(kWaveCtl), &reply), 0);
  EXPECT_EQ(Describe(64).find("Show"), std::string::npos) << Describe(64);
  // As above, the space excludes "-Cursor Display", the disabled form that the run-time build
  // gives for the same graph.
  EXPECT_NE(Describe(82).find(" Cursor Display@2"), std::string::npos) << Describe(82);
}

// Pass 0 sets a restriction in the request, pass 1 names the graph as the type definition context.
// Either one alone must keep the graph's items out.
TEST_F(GraphPopupTest, ARestrictionOrATypeDefinitionPassAddsNothing) {
  for (int32 pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ClearMenuItemTable();
    MDeleteAllItems(GetMenuByID(kRunPopupMenuID));
    // The method adds nothing to menu 82 in these passes, so items left from before would make the
    // comparison with the empty string fail.
    MDeleteAllItems(GetMenuByID(82));
    ObjReply reply{};
    reply.popup.selector = 1;
    reply.popup.restriction = pass == 0 ? 1 : 0;
    if (pass == 1) gTypeDefContext = G(kWaveCtl);
    EXPECT_EQ(GraphOPopupMethod(heap_, G(kWaveCtl), &reply), 0);
    // The context is a global and would change the builds of later tests. EXPECT does not return
    // on failure, so the reset is reached even when the call answers wrongly.
    gTypeDefContext = 0;
    // The level is counted even though the graph added no items.
    EXPECT_EQ(reply.popup.level, 2);
    // Only tag 2 is searched for, as level 1 may still have added its own items.
    EXPECT_EQ(Describe(kRunPopupMenuID).find("@2"), std::string::npos) << Describe(kRunPopupMenuID);
    EXPECT_EQ(Describe(82), "");
  }
}

// Level -3 belongs one level beyond the graph: two steps bring it to -1 and not 0. Command 150
// would otherwise toggle autoscale X, so unchanged flags show that the graph did not act.
TEST_F(GraphPopupTest, AChoiceOfAnotherLevelIsLeftToIt) {
  const uInt32 before = Obj(kWaveCtl).ddo.hdr.flags;
  ObjReply reply{};
  reply.popup.selector = 2;
  reply.popup.level = -3;
  reply.popup.chosenMenu = kRunPopupMenuID;
  reply.popup.chosenItem = 150;
  EXPECT_EQ(GraphOPopupMethod(heap_, G(kWaveCtl), &reply), 0);
  EXPECT_EQ(reply.popup.level, -1);
  EXPECT_EQ(Obj(kWaveCtl).ddo.hdr.flags, before);
}

TEST_F(GraphPopupTest, VisibilityItemsShowOrHideEveryPartOfTheirIds) {
  const struct {
    Control c;
    int32 command;
    std::vector<int32> parts;
  } kCases[] = {
      {kWaveCtl, 119, {kPartLegend}},         {kChartCtl, 21, {kPartChartScrollBar}},
      {kWaveCtl, 107, {kPartXScale}},         {kXYCtl, 108, {kPartYScale}},
      {kIntensityCtl, 153, {kPartZScale}},    {kChartCtl, 28, {kPartValueDisplay}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.command);
    // The first part of the id sets the starting state; every part with that id is then expected
    // to follow it.
    const bool was = Shown(k.c, k.parts[0]);
    // Round 0 must flip the state and round 1 must bring it back, which also leaves the graph as
    // it was for the next row.
    for (int32 round = 0; round < 2; ++round) {
      ObjReply reply{};
      // Only bit 0x80 is checked, since the rest of the answer is not the same for all of these
      // commands.
      EXPECT_EQ(Choose(k.c, 82, k.command, 2, &reply) & 0x80, 0x80);
      EXPECT_EQ(reply.partId, 0);
      EXPECT_EQ(reply.ordinal, 0);
      for (int32 id : k.parts)
        for (int32 n = 0; Part(k.c, id, n) != 0; ++n) EXPECT_EQ(Shown(k.c, id, n), round == 0 ? !was : was) << n;
    }
  }
}

TEST_F(GraphPopupTest, PaletteTakesTheSwitchesAnswer) {
  ObjReply reply{};
  // The answer is compared whole: the 0x80 of the other visibility items together with 0x30000.
  EXPECT_EQ(Choose(kWaveCtl, 82, 127, 2, &reply), 0x30080);
  EXPECT_FALSE(Shown(kWaveCtl, kPartGraphPalette));
  // The autoscale button has a part id of its own, so hiding the palette has to reach it as well.
  EXPECT_FALSE(Shown(kWaveCtl, kPartAutoscaleXOnce));
  EXPECT_EQ(reply.partId, 0);
  EXPECT_EQ(Choose(kWaveCtl, 82, 127), 0x30080);
  EXPECT_TRUE(Shown(kWaveCtl, kPartGraphPalette));
}

TEST_F(GraphPopupTest, UnitLabelShowsAllThreeOnlyWhenAllAreHidden) {
  // The builder's graphs have no unit labels: the intensity graph's scale labels stand in.
  ObjID labels[3];
  const int32 ids[3] = {kPartXUnitLabel, kPartYUnitLabel, kPartZUnitLabel};
  const int32 from[3] = {kPartXScale, kPartYScale, kPartZScale};
  for (int32 i = 0; i < 3; ++i) {
    // The scales must be found while they still carry their own ids; once renamed below, a search
    // for the scale ids no longer returns them.
    labels[i] = Part(kIntensityCtl, from[i]);
    ASSERT_NE(labels[i], 0);
  }
  const int16 saved[3] = {ObjHdr(heap_, labels[0])->partId, ObjHdr(heap_, labels[1])->partId,
                          ObjHdr(heap_, labels[2])->partId};
  for (int32 i = 0; i < 3; ++i) ObjHdr(heap_, labels[i])->partId = int16(ids[i]);
  const struct {
    bool x, y, z;
  } kRows[] = {{false, false, false}, {true, false, false}, {false, false, true}, {true, true, true}};
  for (const auto& row : kRows) {
    const bool before[3] = {row.x, row.y, row.z};
    for (int32 i = 0; i < 3; ++i) SetShown(kIntensityCtl, ids[i], before[i]);
    // The choice does not flip each label by itself. With only X shown, none is false and all
    // three must end up hidden; with all hidden, none is true and all three appear.
    const bool none = !row.x && !row.y && !row.z;
    EXPECT_EQ(Choose(kIntensityCtl, 82, 173) & 0x80, 0x80);
    for (int32 i = 0; i < 3; ++i) EXPECT_EQ(Shown(kIntensityCtl, ids[i]), none) << row.x << row.y << row.z << i;
  }
  // Gives the scales their ids back and clears the hidden flag, because the last row starts with
  // all shown and so ends with all hidden.
  for (int32 i = 0; i < 3; ++i) {
    ObjHdr(heap_, labels[i])->partId = saved[i];
    ObjHdr(heap_, labels[i])->flags &= ~uInt32(kObjHidden);
  }
}

TEST_F(GraphPopupTest, AutoscaleItemsToggleAndDrawOnlyWhenSwitchedOn) {
  // Operation 3 reaches no modified hook; both draw the plots of the window the VI shows.
  ASSERT_NE(vi_.Show(), nullptr);
  const struct {
    Control c;
    int32 command;
    uInt32 bit;
  } kCases[] = {{kWaveCtl, 150, kGraphAutoscaleX}, {kWaveCtl, 151, kGraphAutoscaleY}, {kIntensityCtl, 152, kGraphAutoscaleZ}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.command);
    // Starts from off, so the first choice is the one that switches autoscaling on.
    Obj(k.c).ddo.hdr.flags &= ~k.bit;
    // An overlapped plot area makes the draw only invalidate, and say so.
    const ObjID area = Part(k.c, kContentRectID);
    ObjHdr(heap_, area)->flags |= kObjOverlapped;
    // Bit 0x20000 is what the draw reports after invalidating; the second choice answers 0 because
    // switching off draws nothing.
    EXPECT_EQ(Choose(k.c, kRunPopupMenuID, k.command, 3) & 0x20000, 0x20000);
    EXPECT_NE(Obj(k.c).ddo.hdr.flags & k.bit, 0u);
    EXPECT_EQ(Choose(k.c, kRunPopupMenuID, k.command, 3), 0);
    EXPECT_EQ(Obj(k.c).ddo.hdr.flags & k.bit, 0u);
    ObjHdr(heap_, area)->flags &= ~uInt32(kObjOverlapped);
  }
}

TEST_F(GraphPopupTest, SmoothUpdatesAndUpdateModeSwitchTheGraph) {
  const uInt32 smooth = Obj(kWaveCtl).ddo.hdr.flags & kGraphSmoothUpdates;
  EXPECT_EQ(Choose(kWaveCtl, kRunPopupMenuID, 158), 0);
  EXPECT_NE(Obj(kWaveCtl).ddo.hdr.flags & kGraphSmoothUpdates, smooth);
  // Menu 43's items 1 strip, 2 page, 3 wrap; the same mode again changes nothing.
  Obj(kChartCtl).ddo.hdr.flags |= kGraphInvalOnly;
  // The first choice changes the kind and answers 0x30000. Repeating it finds the chart already in
  // page mode and answers 0.
  EXPECT_EQ(Choose(kChartCtl, 43, 2), 0x30000);
  EXPECT_EQ(Obj(kChartCtl).kind, kGraphKindChartPage);
  EXPECT_EQ(Choose(kChartCtl, 43, 2), 0);
  // Without a window nothing is drawn.
  EXPECT_EQ(Choose(kIChartCtl, 43, 1, 3), 0x10000);
  EXPECT_EQ(Obj(kIChartCtl).kind, kGraphKindIntensityChartStrip);
  Obj(kChartCtl).ddo.hdr.flags &= ~kGraphInvalOnly;
}

TEST_F(GraphPopupTest, ColorItemsOfTheIntensityGraph) {
  const ObjID zs = Part(kIntensityCtl, kPartZScale);
  ScaleMap& map = *ScaleMapOf(heap_, zs);
  ASSERT_NE(map.markers, nullptr);
  // The marker handle holds an int32 count followed directly by the markers, hence the offset of 4
  // below.
  const int32 n = *reinterpret_cast<int32*>(*map.markers);
  ASSERT_GE(n, 2);
  const ScaleMarker* m = reinterpret_cast<ScaleMarker*>(*map.markers + 4);
  // The values are copied out now, because m points into a handle that later calls may move.
  const double lo = m[0].value, hi = m[n - 1].value;
  // Ignored: on; then off spans the first and last colour values.
  ObjHdr(heap_, zs)->flags &= ~kScaleOwnerColorTable;
  (void)Choose(kIntensityCtl, kRunPopupMenuID, 210);
  EXPECT_NE(ObjHdr(heap_, zs)->flags & kScaleOwnerColorTable, 0u);
  (void)SetScaleRange(heap_, zs, lo - 50, hi + 50, 1, 0);
  (void)Choose(kIntensityCtl, kRunPopupMenuID, 210);
  EXPECT_EQ(ObjHdr(heap_, zs)->flags & kScaleOwnerColorTable, 0u);
  // The range had been widened by 50 at both ends, so markers of 0 and 100 would have to bring -50
  // to 150 back to 0 to 100. Comparing minimum and maximum leaves the direction of the scale open.
  EXPECT_DOUBLE_EQ(std::min(map.firstValue, map.lastValue), std::min(lo, hi));
  EXPECT_DOUBLE_EQ(std::max(map.firstValue, map.lastValue), std::max(lo, hi));
  EXPECT_NE(Obj(kIntensityCtl).ddo.hdr.flags & kGraphFullChartDraw, 0u);
  // An empty colour array keeps the range.
  ObjHdr(heap_, zs)->flags |= kScaleOwnerColorTable;
  // Only the count is overwritten, not the markers, so restoring it makes the array whole again.
  const int32 count = n;
  *reinterpret_cast<int32*>(*map.markers) = 0;
  (void)SetScaleRange(heap_, zs, -7, 7, 1, 0);
  // Read back after the range was set, so the test does not assume that the scale keeps exactly -7
  // and 7.
  const double first = map.firstValue, last = map.lastValue;
  (void)Choose(kIntensityCtl, kRunPopupMenuID, 210);
  EXPECT_EQ(map.firstValue, first);
  EXPECT_EQ(map.lastValue, last);
  *reinterpret_cast<int32*>(*map.markers) = count;
  // Interpolation toggles the scale's stepped flag.
  const uInt32 stepped = ObjHdr(heap_, zs)->flags & kScaleNoInterpolation;
  (void)Choose(kIntensityCtl, kRunPopupMenuID, 184);
  EXPECT_NE(ObjHdr(heap_, zs)->flags & kScaleNoInterpolation, stepped);
  (void)Choose(kIntensityCtl, kRunPopupMenuID, 184);
  EXPECT_EQ(ObjHdr(heap_, zs)->flags & kScaleNoInterpolation, stepped);
}

TEST_F(GraphPopupTest, CursorDisplayOnAGraphWithoutOneAnswers0x10) {
  ObjReply reply{};
  EXPECT_EQ(Choose(kWaveCtl, 82, 187, 2, &reply), 0x10);
  // Part 28 from Choose is still there, unlike after the other items of the Show group, which set
  // it to 0.
  EXPECT_EQ(reply.partId, 28);
}

TEST_F(GraphPopupTest, ClearItemsEmptyTheValue) {
  // Gives the value something to clear: 2 by 5 elements of 8 bytes after two dimension words, 88
  // bytes in all.
  Fill(Value(kWaveCtl), {2, 5}, 8);
  EXPECT_EQ(Choose(kWaveCtl, kRunPopupMenuID, 155), 0);
  EXPECT_EQ(Length(Value(kWaveCtl)), 0);
  ChartHistory* h = At<ChartHistory>(Obj(kChartCtl).historyOffset);
  // Only the counters are set, no points are stored; clearing must reset the total as well as the
  // next position.
  h->total = 20;
  h->next = 20;
  EXPECT_EQ(Choose(kChartCtl, kRunPopupMenuID, 156), 0);
  EXPECT_EQ(h->total, 0);
  EXPECT_EQ(h->next, 0);
}

}  // namespace
