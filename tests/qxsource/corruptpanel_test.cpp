// Damaged panels made by the VI builder (tools/vibuild.py, "corrupt" rows): what the panel load
// refuses (a clear load error, no panel, no failure report) and what it lets through, whose
// controls are then operated in a real window under the virtual display (clicked, typed into,
// stepped by arrow and key) without a failure report and without taking a value they cannot
// hold. The window is saved as corrupt-controls-*.bmp.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FONTMGR.h"
#include "allocate.h"
#include "data.h"
#include "datatype.h"
#include "device.h"
#include "color.h"
#include "drawmgr.h"
#include "eventq.h"
#include "filemgr.h"
#include "fixtures/load_fixtures.inc"
#include "image.h"
#include "initlink.h"
#include "instr.h"
#include "keytrans.h"
#include "listbox.h"
#include "load.h"
#include "loadtexts.inc"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "picc.h"
#include "resource.h"
#include "scroll.h"
#include "table.h"
#include "testkit.h"
#include "typemgr.h"
#include "window.h"

namespace {

// The window layer's event loop until idle, at most for the time given.
void Pump(int ms) { panelkit::LoopUntilIdle(ms); }

// The VI's bytes written to a file of the temporary folder and loaded (its panel not yet); the
// file goes with the object.
class StoredVI {
 public:
  StoredVI(const unsigned char* bytes, size_t size) {
    static int serial = 0;
    char dir[MAX_PATH + 1];
    GetTempPathA(sizeof dir, dir);
    name_ =
        std::string(dir) + "qxcorrupt" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++) + ".vi";
    HANDLE f = CreateFileA(name_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    EXPECT_TRUE(WriteFile(f, bytes, DWORD(size), &put, nullptr));
    CloseHandle(f);
    Path path = nullptr;
    EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(name_.data()), int32(name_.size()), &path), kNoErr);
    RsrcRefnum rf = 0;
    EXPECT_EQ(ROpenFile(path, kRsrcReadOnly, &rf, nullptr, nullptr), kNoErr);
    found_ = LoadInstrument(path, 0, nullptr, rf, &vi_, 0);
  }
  ~StoredVI() {
    if (vi_ != nullptr) { EXPECT_EQ(CloseVI(vi_, 0, 0, 0), 0); }
    DeleteFileA(name_.c_str());
  }
  StoredVI(const StoredVI&) = delete;
  StoredVI& operator=(const StoredVI&) = delete;
  int32 found() const { return found_; }
  VIRecordHandle vi() const { return vi_; }

 private:
  std::string name_;
  VIRecordHandle vi_ = nullptr;
  int32 found_ = 0;
};

class CorruptPanelTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    ASSERT_EQ(InitLinker(), kNoErr);
    testkit::ClearAlerts();
    IMgrInit(350);
    (void)DMgrInit();
    WNDCLASSA probe;
    if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kDocClass, &probe)) WRegisterClasses();
    // The arrows' artwork (built-in pictures 144 and 145) and the displays' sunken field (301).
    ASSERT_NO_FATAL_FAILURE(pictures_.Make({144, 145, 301}));
  }
  void TearDown() override {
    pictures_.Restore();
    DMgrFinish();
    IMgrFinish();
  }
  panelkit::BuiltinPictures pictures_;
};

// Each refused VI loads, but its panel does not: the panel's load error, no panel heap, and no
// failure report (which would end a shipped application).
TEST_F(CorruptPanelTest, RefusedPanelsAnswerTheirLoadErrorWithoutAFailureReport) {
  const struct {
    const char* what;
    const unsigned char* vi;
    size_t size;
    const char* logged;  // the debug line that names the refusal, when there is one
  } kRefused[] = {
      {"a String without its text part", kLoadVI_numbad_notext, sizeof kLoadVI_numbad_notext, nullptr},
      {"a ring whose item list is empty", kLoadVI_numbad_noitems, sizeof kLoadVI_numbad_noitems, nullptr},
      {"a value offset at the end of the data space", kLoadVI_numbad_past, sizeof kLoadVI_numbad_past,
       "outside the data space"},
      {"a value that runs past the end of the data space", kLoadVI_numbad_end, sizeof kLoadVI_numbad_end,
       "outside the data space"},
      {"a range naming no entry of the type map", kLoadVI_copybad_item, sizeof kLoadVI_copybad_item,
       "outside the data space"},
      {"a table whose font list holds no references", kLoadVI_tblbad_nofonts, sizeof kLoadVI_tblbad_nofonts,
       "font list of 0 references"},
      {"a table whose font list claims more references than it holds", kLoadVI_tblbad_fontcount,
       sizeof kLoadVI_tblbad_fontcount, "font list of 3 references in 8 bytes"},
      {"a table without its font list", kLoadVI_tblbad_nolist, sizeof kLoadVI_tblbad_nolist, nullptr},
      {"a 36-byte decoration stored with the Label class", kLoadVI_decolabel, sizeof kLoadVI_decolabel,
       "cannot be shown as its class"},
      {"a decoration stored with the class of plain data objects", kLoadVI_decostandin, sizeof kLoadVI_decostandin,
       "cannot be shown as its class"},
      {"a decoration's picture word without a picture number", kLoadVI_decopictnone, sizeof kLoadVI_decopictnone,
       "a picture reference without a number"},
      {"a decoration's picture past the pictures the file holds", kLoadVI_decopictpast, sizeof kLoadVI_decopictpast,
       "out of its numbering"},
      // Refused before its load, the undone load does not unload it either.
      {"a loose 36-byte object stored with the Label class", kLoadVI_looselabel, sizeof kLoadVI_looselabel,
       "smaller than its class"},
      {"a decoration's 'DSIM' whose records run past its bytes", kLoadVI_decodsimshort, sizeof kLoadVI_decodsimshort,
       "does not hold together"},
      {"a decoration's 'WDIB' whose pixel rows are cut short", kLoadVI_decowdibshort, sizeof kLoadVI_decowdibshort,
       "does not hold together"},
      {"a decoration's 'WEMF' without its end-of-file record", kLoadVI_decowemfnoeof, sizeof kLoadVI_decowemfnoeof,
       "does not hold together"},
      {"a panel heap stored with another kind word", kLoadVI_fpkind, sizeof kLoadVI_fpkind, "stored as"},
      {"a Numeric whose parts list names the Front Panel", kLoadVI_numbad_fppart, sizeof kLoadVI_numbad_fppart,
       "holds the Front Panel as a part"},
      {"a free item of the panel naming a place past the heap", kLoadVI_numbad_item, sizeof kLoadVI_numbad_item,
       "no object"},
      {"a free item of the panel naming the Front Panel", kLoadVI_numbad_fpitem, sizeof kLoadVI_numbad_fpitem,
       "is the Front Panel"},
      {"a graph under its controller stored with the type id 0", kLoadVI_graphbad_notype, sizeof kLoadVI_graphbad_notype,
       "a control "},
      {"a Numeric's controller stored with the type id 0", kLoadVI_numbad_dconotype, sizeof kLoadVI_numbad_dconotype,
       "a controller "},
      {"a root whose top word names no object", kLoadVI_numbad_top, sizeof kLoadVI_numbad_top, "is no Front Panel"},
      {"a root whose top word is 0", kLoadVI_numbad_notop, sizeof kLoadVI_numbad_notop, "top 0 is no Front Panel"},
      {"an array's index display stored with the type id 0", kLoadVI_arraybad_indextype,
       sizeof kLoadVI_arraybad_indextype, "an array's display "},
      {"a Numeric whose owner word names the root's selection List", kLoadVI_numbad_ownerlist,
       sizeof kLoadVI_numbad_ownerlist, "is no panel object"},
      {"a Knob whose owner word names a decoration", kLoadVI_knobbad_ownerdeco, sizeof kLoadVI_knobbad_ownerdeco,
       "is no panel object"},
      {"a cluster's element stored with the type id 0", kLoadVI_clusterbad_elementtype,
       sizeof kLoadVI_clusterbad_elementtype, "a cluster's element "},
      {"a root whose selection word names a place inside the root", kLoadVI_numbad_selection,
       sizeof kLoadVI_numbad_selection, "selection 48 is no List"},
      {"a Front Panel whose item list word names the root record", kLoadVI_numbad_itemlist,
       sizeof kLoadVI_numbad_itemlist, "item list 44 is no List"},
      {"a slide's scale whose parts list names a place inside the slide", kLoadVI_slidebad_scalepart,
       sizeof kLoadVI_slidebad_scalepart, "its parts list names no object"},
      {"a Numeric whose display is stored as a type definition's content", kLoadVI_numbad_contentpart,
       sizeof kLoadVI_numbad_contentpart, "holds a part 8010 but is no Type Definition"},
      {"a listbox whose i32 value disagrees with its array flag", kLoadVI_lbbad_type, sizeof kLoadVI_lbbad_type,
       "does not match flag 0x2000"},
      // The undone load unloads the later table, which the load never reached.
      {"a refused table before one stored without its numbering base, holding stored words",
       kLoadVI_tblbad_nobase_after, sizeof kLoadVI_tblbad_nobase_after, "font list of 3 references"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.what);
    testkit::DebugCapture debug;
    StoredVI stored(c.vi, c.size);
    ASSERT_EQ(stored.found(), kFindFoundNearby) << gQXLoadErrorCode;
    gQXLoadErrorCode = 0;
    EXPECT_NE(EnsureFPLoaded(stored.vi()), kNoErr);
    EXPECT_EQ(gQXLoadErrorCode, uInt32(kLoadErrPanelLinks + 1));
    EXPECT_EQ((*stored.vi())->panelHeap, nullptr);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    if (c.logged != nullptr) {
      bool said = false;
      for (const std::string& line : debug.Lines()) said = said || line.find(c.logged) != std::string::npos;
      EXPECT_TRUE(said) << c.logged;
    }
    testkit::ClearAlerts();
  }
}

// A VI file whose front panel resource is stored twice is opened as the user asks for it (the
// command line, a drop, the File menu): the load error's alert says why, and no other file is
// asked for in its place.
TEST_F(CorruptPanelTest, ADuplicatedPanelResourceIsRefusedWithTheLoadErrorsAlert) {
  panelkit::TempVIFile file(kLoadVI_dupfphp, sizeof kLoadVI_dupfphp, "Dup Panel");
  Path path = nullptr;
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(file.name().data()), int32(file.name().size()), &path), kNoErr);
  VIRecordHandle vi = nullptr;
  EXPECT_NE(LoadVIFile(path, &vi, 0), kNoErr);  // the path goes with the call
  EXPECT_EQ(vi, nullptr);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_NE(testkit::Alerts()[0].find("Could not load VI resource."), std::string::npos) << testkit::Alerts()[0];
  testkit::ClearAlerts();
}

// Controls stored with a numbering base of 0 get no load: the words their unload releases (the
// description, the table's font list) hold what the file stored and are cleared, so the panel
// loads and goes again without freeing anything it did not make and without a failure report.
TEST_F(CorruptPanelTest, ControlsWithoutANumberingBaseKeepNoStoredRunTimeWords) {
  {
    StoredVI stored(kLoadVI_tblbad_nobase, sizeof kLoadVI_tblbad_nobase);
    ASSERT_EQ(stored.found(), kFindFoundNearby) << gQXLoadErrorCode;
    ASSERT_EQ(EnsureFPLoaded(stored.vi()), kNoErr) << gQXLoadErrorCode;
    ObjHeap heap = (*stored.vi())->panelHeap;
    const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
    ASSERT_EQ(OListCount(heap, elements), 2);
    const ObjID table = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, 0))->control;
    const ObjID text = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, 1))->control;
    ASSERT_EQ(ObjClassOf(heap, table), kClassTable);
    ASSERT_EQ(ObjClassOf(heap, text), kClassString);
    EXPECT_EQ(PanelObj<TableObject>(heap, table)->words48[5], 0u);
    EXPECT_EQ(PanelObj<DataDisplayObject>(heap, table)->description, nullptr);
    EXPECT_EQ(PanelObj<DataDisplayObject>(heap, text)->description, nullptr);
    EXPECT_EQ(ObjBlockOf(heap, table)->link, table);
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// The value bytes of the panel's controls, in the order of the description.
std::vector<std::vector<uInt8>> Values(ObjHeap heap) {
  std::vector<std::vector<uInt8>> out;
  Handle ds = GetFPDataSpace(heap);
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  for (int32 i = 0; i < OListCount(heap, elements); ++i) {
    const auto* c = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, i));
    const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(c->dco.typeId));
    const int32 at = AlignDataOffset(td, int32(c->itemOffset) + 4), size = TypeDataSize(td);
    out.emplace_back(reinterpret_cast<const uInt8*>(*ds) + at, reinterpret_cast<const uInt8*>(*ds) + at + size);
  }
  return out;
}
template <typename T> std::vector<uInt8> Bytes(T v) {
  std::vector<uInt8> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// The window's client area as it shows on the screen, saved under the name.
void Grab(HWND host, const std::string& name) {
  RECT client{};
  GetClientRect(host, &client);
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  panelkit::OffscreenDIB dib(client.right, client.bottom);
  HDC screen = GetDC(nullptr);
  BitBlt(dib.DC(), 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY);
  ReleaseDC(nullptr, screen);
  EXPECT_TRUE(dib.Save(name));
}

void Click(POINT at) {
  SetCursorPos(at.x, at.y);
  Pump(50);
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  EXPECT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
  Pump(300);
}
void Key(WORD vk) {
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  EXPECT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
  Pump(150);
}

// The damaged controls the load lets through, in a real window: a click on each (its digital
// display when it has one), "5" and Enter typed, a click on its increment arrow and the up-arrow
// key. Nothing reports a failure; a range that is no cluster of three of the control's type is
// not read, so its arrows and keys take no step, while a typed number is still taken; data of
// another type takes neither; a ring without items keeps its value.
TEST_F(CorruptPanelTest, PassedThroughControlsAnswerQuietlyInTheirWindow) {
  StoredVI stored(kLoadVI_numbad_passed, sizeof kLoadVI_numbad_passed);
  ASSERT_EQ(stored.found(), kFindFoundNearby) << gQXLoadErrorCode;
  ASSERT_EQ(EnsureFPLoaded(stored.vi()), kNoErr) << gQXLoadErrorCode;
  ObjHeap heap = (*stored.vi())->panelHeap;
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  // The values take their stored defaults (the default follows the value in each item).
  for (int32 k = 0; k < OListCount(heap, elements); ++k) {
    const auto* c = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, k));
    const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(c->dco.typeId));
    const int32 at = AlignDataOffset(td, int32(c->itemOffset) + 4), size = TypeDataSize(td);
    Handle ds = GetFPDataSpace(heap);
    std::memmove(*ds + at, *ds + at + size, size_t(size));
  }
  WindowRec** w = OpenFPWindowAt(stored.vi(), heap, 1);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  HeapRoot(heap)->contentRect = (*w)->portRect;
  SetForegroundWindow(host);
  Pump(300);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump(100);
  Grab(host, "corrupt-controls-opened");
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];

  const Rect port = (*w)->portRect;
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  auto screen = [&](const Rect& r) {
    return POINT{origin.x + (r.left + r.right) / 2 - port.left, origin.y + (r.top + r.bottom) / 2 - port.top};
  };
  const std::vector<std::vector<uInt8>> before = Values(heap);
  const struct {
    const char* what;
    std::vector<uInt8> typed;  // the value "5" gives; empty: the value stays
  } kControls[] = {
      {"a range that is one double", Bytes(5.0)},
      {"a range that is a cluster of two", Bytes(5.0)},
      {"a range that is a cluster of three of another type", Bytes(int32(5))},
      {"a numeric whose type is a string", {}},
      {"a numeric whose type is a cluster led by a string", {}},
      {"a ring without item parts", {}},
      {"a ring whose item texts have no list", {}},
  };
  ASSERT_EQ(OListCount(heap, elements), int32(sizeof kControls / sizeof kControls[0]));
  for (int32 k = 0; k < OListCount(heap, elements); ++k) {
    SCOPED_TRACE(kControls[k].what);
    const ObjID control = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, k))->control;
    const ObjID display = OFindPart(heap, control, kPartTextDisplay, 0);
    const ObjID up = OFindPart(heap, control, 2, 0);
    Click(screen(ObjHdr(heap, display != 0 ? display : control)->bounds));
    if (display != 0) { EXPECT_EQ(HeapRoot(heap)->keyFocus, control) << "the keys go to the control"; }
    Key(VK_END);
    for (int32 i = 0; i < 4; ++i) Key(VK_BACK);
    Key('5');
    Key(VK_RETURN);
    const std::vector<uInt8> typed = kControls[k].typed.empty() ? before[size_t(k)] : kControls[k].typed;
    EXPECT_EQ(Values(heap)[size_t(k)], typed);
    if (up != 0) Click(screen(ObjHdr(heap, up)->bounds));
    Key(VK_UP);
    EXPECT_EQ(Values(heap)[size_t(k)], typed);
    (void)ForceEndKeyFocus(heap);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    testkit::ClearAlerts();
  }
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump(100);
  Grab(host, "corrupt-controls-operated");
  // The other controls kept their values through it all.
  const std::vector<std::vector<uInt8>> after = Values(heap);
  for (size_t k = 0; k < after.size(); ++k)
    if (kControls[k].typed.empty()) { EXPECT_EQ(after[k], before[k]) << kControls[k].what; }
  CloseFPWindow(heap, 0);
  Pump(50);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// A click on the radix part of a numeric whose data is no number (a damaged panel): a hit, no
// menu, a debug line and no failure report.
TEST(CorruptRadixTest, ARadixClickOnDataThatIsNoNumberIsAHit) {
  testkit::ClearAlerts();
  panelkit::VIPanel vp;
  ObjHeap h = vp.heap();
  for (const uint8_t code : {uint8_t(0x30), uint8_t(0x50)}) {
    SCOPED_TRACE(int(code));
    const uint8_t type[] = {6, 0, code, 0, 0, 0};  // a string, or a cluster of no members
    const TypeID id = AddTypeDesc(h, reinterpret_cast<const TypeDescriptor*>(type));
    ASSERT_NE(id, 0);
    const ObjID n = ObjNew(h, int32(gObjClassTable[kClassNumeric]->instanceSize), kClassNumeric);
    const ObjID parts = ObjNew(h, 4, kClassList);
    const ObjID radix = ObjNew(h, int32(gObjClassTable[kClassCosmetic]->instanceSize), kClassCosmetic);
    ObjHdr(h, n)->bounds = Rect{10, 10, 30, 80};
    ObjHdr(h, radix)->owner = n;
    ObjHdr(h, radix)->partId = 15;
    ObjHdr(h, radix)->bounds = Rect{10, 10, 30, 20};
    PanelObj<DataDisplayObject>(h, n)->typeId = uInt32(id);
    ObjID list = parts;
    ASSERT_EQ(OListInsert(h, &list, radix, kOListAppend), kNoErr);
    PanelObj<DataDisplayObject>(h, n)->parts = list;
    ObjEvent e{kObjEventClick, Point{20, 15}, 0};
    ObjPathFrame frames[4]{};
    ObjReply reply{};
    testkit::DebugCapture debug;
    EXPECT_EQ(OEvent(h, n, &e, frames, &reply), kCmdHit);
    ASSERT_EQ(debug.Lines().size(), 1u);
    EXPECT_NE(debug.Lines()[0].find("radix part on a control without a numeric type"), std::string::npos);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    testkit::ClearAlerts();
  }
}

// ---- A table as a saved panel holds it ----

class TablePanelTest : public CorruptPanelTest {
 protected:
  void SetUp() override {
    CorruptPanelTest::SetUp();
    // The cell area's rectangle (built-in picture 11) and the frame's sunken field (301).
    ASSERT_NO_FATAL_FAILURE(tablePictures_.Make({11}));
  }
  void TearDown() override {
    tablePictures_.Restore();
    CorruptPanelTest::TearDown();
  }
  panelkit::BuiltinPictures tablePictures_;
};

// The table of fixtures/load/table.json loads with its font list and, in a real window, draws its
// grid in the cell area's grid colour (the header separators line, gap, line), its cell texts
// from the left of their text boxes, its header texts, no text in the corner or in the cells
// beyond its value's two rows, and counts the rows and columns it shows. The font it holds is
// given back when its panel goes.
TEST_F(TablePanelTest, ATableLoadsAndDrawsItsGridAndCellsInAWindow) {
  const FontNumber app = StandardFontNumbers[kStdAppFont];
  ASSERT_NE(TFontEntry(app), nullptr);
  const int32 uses = TFontEntry(app)->refCount;
  {
    StoredVI stored(kLoadVI_table, sizeof kLoadVI_table);
    ASSERT_EQ(stored.found(), kFindFoundNearby) << gQXLoadErrorCode;
    ASSERT_EQ(EnsureFPLoaded(stored.vi()), kNoErr) << gQXLoadErrorCode;
    ObjHeap heap = (*stored.vi())->panelHeap;
    const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
    ASSERT_EQ(OListCount(heap, elements), 1);
    const auto* dco = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, 0));
    const ObjID table = dco->control;
    ASSERT_EQ(ObjClassOf(heap, table), kClassTable);
    // The font list: one font, the application font the file's reference 0 stands for.
    Handle fonts = reinterpret_cast<Handle>(uintptr_t(PanelObj<TableObject>(heap, table)->words48[5]));
    ASSERT_NE(fonts, nullptr);
    ASSERT_EQ(AZGetHandleSize(fonts), 8);
    EXPECT_EQ(reinterpret_cast<const uInt32*>(*fonts)[0], 1u);
    EXPECT_EQ(FontNumber(reinterpret_cast<const uInt32*>(*fonts)[1]), StandardFontNumbers[kStdAppFont]);
    // The value takes its stored default (the default follows the value in the item).
    const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(dco->dco.typeId));
    ASSERT_NE(td, nullptr);
    Handle ds = GetFPDataSpace(heap);
    const int32 at = AlignDataOffset(td, int32(dco->itemOffset) + 4), size = TypeDataSize(td);
    ASSERT_EQ(CopyData(td, *ds + at + size, *ds + at), kNoErr);

    WindowRec** w = OpenFPWindowAt(stored.vi(), heap, 1);
    ASSERT_NE(w, nullptr);
    HWND host = static_cast<HWND>((*w)->host);
    SetForegroundWindow(host);
    Pump(300);
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump(100);
    RECT client{};
    GetClientRect(host, &client);
    panelkit::OffscreenDIB shot(client.right, client.bottom);
    panelkit::CopyWindowPixels(host, shot);
    EXPECT_TRUE(shot.Save("table-window"));
    const Rect port = (*w)->portRect;
    auto px = [&](int32 h, int32 v) { return shot.Pixel(h - port.left, v - port.top); };
    auto dark = [&](int32 top, int32 left, int32 bottom, int32 right) {
      int32 n = 0, first = right;
      for (int32 v = top; v < bottom; ++v)
        for (int32 h = left; h < right; ++h)
          if (const COLORREF c = px(h, v); GetRValue(c) < 128 && GetGValue(c) < 128 && GetBValue(c) < 128) {
            ++n;
            first = h < first ? h : first;
          }
      return std::make_pair(n, first);
    };
    const COLORREF grid = RGB(0, 0, 255), white = RGB(255, 255, 255);
    // The cell area is (23, 23, 117, 257): header column and row 60 x 18, cells 60 x 18.
    const struct {
      const char* what;
      int32 h, v;
      COLORREF colour;
    } kPixels[] = {
        {"the header row's first separator line, right of the header column", 100, 41, grid},
        {"the separator's gap", 100, 42, white},
        {"the separator's second line", 100, 43, grid},
        {"the second line across the header column", 50, 43, grid},
        {"the line below data row 0", 100, 62, grid},
        {"the line below data row 1", 100, 81, grid},
        {"the header column's first separator line", 83, 50, grid},
        {"its gap", 84, 50, white},
        {"its second line", 85, 50, grid},
        {"the line after data column 0", 146, 50, grid},
        {"the line after data column 1", 207, 50, grid},
        {"inside cell (1, 1), clear of its text", 200, 78, white},
    };
    for (const auto& p : kPixels) {
      SCOPED_TRACE(p.what);
      EXPECT_EQ(px(p.h, p.v), p.colour) << std::hex << px(p.h, p.v);
    }
    // Texts: (top, left, bottom, right) of each text box.
    const struct {
      const char* what;
      Rect box;
      bool text;
    } kCells[] = {
        {"cell (0, 0) \"north\"", {45, 87, 61, 145}, true},
        {"cell (1, 2) \"three\"", {64, 209, 80, 257}, true},
        {"the row header of row 1 \"r2\"", {64, 24, 80, 82}, true},
        {"the column header of column 0 \"A\"", {24, 87, 40, 145}, true},
        {"the corner", {24, 24, 40, 82}, false},
        {"cell (2, 0), beyond the value's rows", {83, 87, 99, 145}, false},
        {"the row header of row 2, beyond the header list", {83, 24, 99, 82}, false},
    };
    for (const auto& c : kCells) {
      SCOPED_TRACE(c.what);
      const auto [n, first] = dark(c.box.top, c.box.left, c.box.bottom, c.box.right);
      if (c.text) {
        EXPECT_GT(n, 5);
        EXPECT_LT(first, c.box.left + 6) << "left-justified from the text box's left edge";
      } else {
        EXPECT_EQ(n, 0);
      }
    }
    // The rows and columns the grid showed: data rows 0 to 3 (row 3 cut at the bottom) and
    // columns 0 to 2.
    const int32 rec = int32(PanelObj<TableObject>(heap, table)->itemOffset);
    EXPECT_EQ(DSGetI32(*GetFPDataSpace(heap) + rec + 8), 4);
    EXPECT_EQ(DSGetI32(*GetFPDataSpace(heap) + rec + 12), 3);

    // A new value is displayed cell by cell: over two cells painted red, the one whose text
    // changed is drawn again, the unchanged one is left as it was.
    Handle before = nullptr;
    ASSERT_EQ(CopyData(td, *GetFPDataSpace(heap) + at, &before), kNoErr);
    Handle cells = nullptr;
    std::memcpy(&cells, *GetFPDataSpace(heap) + at, sizeof cells);
    Handle first = nullptr;
    std::memcpy(&first, *cells + 8, sizeof first);
    ASSERT_EQ(DZSetHandleSize(first, 6), kNoErr);
    std::memcpy(*first, "\2\0\0\0zz", 6);
    const Rect changed{45, 87, 61, 145}, kept{64, 148, 80, 206};
    WindowRec** outer = nullptr;
    WSetup(w, &outer);
    for (Rect r : {changed, kept}) {
      (void)DSelectNormPen(0xFF0000, kBlack);
      (void)DPaintRect(&r);
    }
    EXPECT_EQ(ODisplayVal(heap, table, &before, *GetFPDataSpace(heap) + at), 0);
    WDone(outer);
    Pump(50);
    panelkit::CopyWindowPixels(host, shot);
    EXPECT_TRUE(shot.Save("table-window-displayed"));
    auto reds = [&](const Rect& r) {
      int32 n = 0;
      for (int32 v = r.top; v < r.bottom; ++v)
        for (int32 h = r.left; h < r.right; ++h) n += px(h, v) == RGB(255, 0, 0);
      return n;
    };
    EXPECT_EQ(reds(changed), 0);
    EXPECT_GT(dark(changed.top, changed.left, changed.bottom, changed.right).first, 5);
    EXPECT_EQ(reds(kept), (kept.bottom - kept.top) * (kept.right - kept.left));
    (void)DisposeData(td, &before, &before + 1);
    CloseFPWindow(heap, 0);
    Pump(50);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  EXPECT_EQ(TFontEntry(app)->refCount, uses);
}

// The table of fixtures/load/tablescroll.json given 1000 x 100 cells, in a real window under the
// host's mouse: a drag from cell (2, 1) to (6, 3) selects that block; the vertical bar's down
// arrow held for three repeat intervals scrolls a row per interval; a click in its page area
// scrolls a page less one row; a Shift-click extends the block to the clicked cell. The block's
// cells shown are framed in the selection colour and no other cell is.
TEST_F(TablePanelTest, ATableScrollsAndSelectsABlockUnderTheMouse) {
  StoredVI stored(kLoadVI_tablescroll, sizeof kLoadVI_tablescroll);
  ASSERT_EQ(stored.found(), kFindFoundNearby) << gQXLoadErrorCode;
  ASSERT_EQ(EnsureFPLoaded(stored.vi()), kNoErr) << gQXLoadErrorCode;
  ObjHeap heap = (*stored.vi())->panelHeap;
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  const auto* dco = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, 0));
  const ObjID table = dco->control;
  ASSERT_EQ(ObjClassOf(heap, table), kClassTable);
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(dco->dco.typeId));
  ASSERT_NE(td, nullptr);
  const int32 at = AlignDataOffset(td, int32(dco->itemOffset) + 4);
  // The value (not yet given its default) becomes 1000 x 100 cells without texts.
  const int32 dims[2] = {1000, 100};
  const int32 bytes = 8 + 4 * dims[0] * dims[1];
  Handle cells = nullptr;
  std::memcpy(&cells, *GetFPDataSpace(heap) + at, sizeof cells);
  if (cells == nullptr) {
    cells = DZNewHandle(bytes);
    std::memcpy(*GetFPDataSpace(heap) + at, &cells, sizeof cells);
  } else {
    ASSERT_EQ(DZGetHandleSize(cells) >= 8 ? DSGetI32(*cells) * DSGetI32(*cells + 4) : 0, 0);
    ASSERT_EQ(DZSetHandleSize(cells, bytes), kNoErr);
  }
  ASSERT_NE(cells, nullptr);
  std::memset(*cells, 0, size_t(bytes));
  std::memcpy(*cells, dims, 8);
  const int32 rec = int32(PanelObj<TableObject>(heap, table)->itemOffset);
  auto word = [&](int32 field) { return DSGetI32(*GetFPDataSpace(heap) + rec + field); };
  auto sel = [&] {
    return std::vector<int32>{word(kTSSelection), word(kTSSelection + 4), word(kTSSelection + 8),
                              word(kTSSelection + 12)};
  };

  WindowRec** w = OpenFPWindowAt(stored.vi(), heap, 1);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  HeapRoot(heap)->contentRect = (*w)->portRect;
  SetForegroundWindow(host);
  Pump(300);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump(100);
  const Rect port = (*w)->portRect;
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  // The window layer's event loop runs the gestures, as in the application (its tracking loops
  // then run below the top level).
  auto LoopUntil = [](const std::function<bool()>& done, int ms) {
    const DWORD start = GetTickCount();
    while (!done()) {
      if (int(GetTickCount() - start) > ms) return false;
      panelkit::LoopUntilIdle(50);
    }
    return true;
  };
  auto screen = [&](int32 h, int32 v) { return POINT{origin.x + h - port.left, origin.y + v - port.top}; };
  const Rect area = ObjHdr(heap, OFindPart(heap, table, kTablePartCells, 0))->bounds;
  const Rect bar = ObjHdr(heap, OFindPart(heap, table, kTablePartVScroll, 0))->bounds;
  // Headers and cells 40 x 16: data column c's text box starts at the area's left + 44 + 41 c,
  // data row r (counted from the origin) at its top + 20 + 17 r.
  auto cell = [&](int32 row, int32 col) {
    return screen(area.left + 44 + 41 * col + 15, area.top + 20 + 17 * (row - word(kTSOriginRow)) + 8);
  };
  // A press starts the panel's tracking loop inside the message that brings it: every later
  // input of the gesture is given before the messages are handled, or by a thread of the test
  // while the loop runs.
  const POINT from = cell(2, 1), to = cell(6, 3);
  panelkit::MoveMouse(from.x, from.y);
  Pump(50);
  panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
  panelkit::MoveMouse((from.x + to.x) / 2, (from.y + to.y) / 2);
  panelkit::MoveMouse(to.x, to.y);
  panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
  const std::vector<int32> block{2, 1, 7, 4};
  EXPECT_TRUE(LoopUntil([&] { return sel() == block; }, 3000))
      << sel()[0] << " " << sel()[1] << " " << sel()[2] << " " << sel()[3];
  Pump(100);

  // The down arrow held: one row at the press, then one per repeat interval; released by a
  // thread once three intervals have scrolled (bounded).
  const POINT arrow = screen(bar.left + 8, bar.bottom - 6);
  panelkit::MoveMouse(arrow.x, arrow.y);
  Pump(50);
  const int32* originWord = reinterpret_cast<const int32*>(*GetFPDataSpace(heap) + rec + kTSOriginRow);
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    const DWORD start = GetTickCount();
    while (*static_cast<const volatile int32*>(originWord) < 4 && GetTickCount() - start < 5000) Sleep(5);
    panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
    released = true;
  });
  panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
  EXPECT_TRUE(LoopUntil([&] { return released.load() && word(kTSOriginRow) >= 4; }, 6000)) << word(kTSOriginRow);
  releaser.join();
  Pump(200);
  const int32 held = word(kTSOriginRow), visible = word(kTSVisibleRows);
  EXPECT_GE(held, 4);
  ASSERT_GT(visible, 3);

  // The page area below the thumb.
  Rect up, down, track, thumb;
  (void)ScrollThumbRects(&bar, held, visible, 1001, &up, &down, &track, &thumb, 1);
  const POINT page = screen(bar.left + 8, (thumb.bottom + down.top) / 2);
  Click(page);
  EXPECT_TRUE(LoopUntil([&] { return word(kTSOriginRow) == held + visible - 1; }, 2000)) << word(kTSOriginRow);
  const int32 top = word(kTSOriginRow);

  // Shift-click on the third row shown, column 5.
  const POINT shifted = cell(top + 2, 5);
  SetCursorPos(shifted.x, shifted.y);
  Pump(50);
  INPUT shift[2]{};
  shift[0].type = shift[1].type = INPUT_KEYBOARD;
  shift[0].ki.wVk = shift[1].ki.wVk = VK_SHIFT;
  shift[1].ki.dwFlags = KEYEVENTF_KEYUP;
  EXPECT_EQ(SendInput(1, &shift[0], sizeof(INPUT)), 1u);
  Pump(50);
  Click(shifted);
  EXPECT_EQ(SendInput(1, &shift[1], sizeof(INPUT)), 1u);
  Pump(100);
  EXPECT_EQ(sel(), (std::vector<int32>{2, 1, top + 3, 6}));

  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump(100);
  const panelkit::Shot shot = panelkit::GrabClient(host, "table-selection-scrolled");
  // Each data cell's frame box corner: red inside the block, white elsewhere.
  for (int32 r = 0; r < visible; ++r) {
    for (int32 c = 0; c < 7; ++c) {
      const int32 h = area.left + 44 + 41 * c - 1 - port.left, v = area.top + 20 + 17 * r - 1 - port.top;
      const bool in = top + r >= 2 && top + r < top + 3 && c >= 1 && c < 6;
      SCOPED_TRACE(testing::Message() << "cell (" << top + r << ", " << c << ")");
      EXPECT_EQ(shot.At(h, v), in ? RGB(255, 0, 0) : RGB(255, 255, 255)) << std::hex << shot.At(h, v);
    }
  }
  CloseFPWindow(heap, 0);
  Pump(50);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

}  // namespace

namespace {

// The listbox of fixtures/load/listbox.json loads with its items, draws its selected row in a
// real window, takes a click on a row and typed text there; a listbox stored with a row height
// of 0, -5 visible rows and a top row past its items loads, draws and takes a click too.
TEST_F(CorruptPanelTest, AListboxLoadsDrawsAndTakesClicksAndTypedTextInAWindow) {
  panelkit::RunTimePictures symbols;
  symbols.Make();
  {
    StoredVI stored(kLoadVI_listbox, sizeof kLoadVI_listbox);
    ASSERT_EQ(stored.found(), kFindFoundNearby) << gQXLoadErrorCode;
    ASSERT_EQ(EnsureFPLoaded(stored.vi()), kNoErr) << gQXLoadErrorCode;
    ObjHeap heap = (*stored.vi())->panelHeap;
    const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
    const auto* dco = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, 0));
    const ObjID lb = dco->control;
    ASSERT_EQ(ObjClassOf(heap, lb), kClassListbox);
    EXPECT_EQ(PanelObj<Listbox>(heap, lb)->listFlags, 0x1001u);
    EXPECT_EQ(PanelObj<Listbox>(heap, lb)->rowHeight, 16);
    ListboxData* d = LBGetData(heap, lb);
    ASSERT_NE(d, nullptr);
    int32 n = 0;
    const ListboxItem* items = LBItems(d, &n);
    ASSERT_EQ(n, 8);
    EXPECT_EQ(d->topRow, 1);
    EXPECT_EQ(items[3].flags & 0x14, 0x14u);
    // The value takes its stored default, row 2.
    const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(dco->dco.typeId));
    const int32 at = AlignDataOffset(td, int32(dco->itemOffset) + 4);
    Handle ds = GetFPDataSpace(heap);
    std::memmove(*ds + at, *ds + at + 4, 4);
    auto value = [&] {
      int32 v;
      std::memcpy(&v, *GetFPDataSpace(heap) + at, 4);
      return v;
    };
    ASSERT_EQ(value(), 2);

    WindowRec** w = OpenFPWindowAt(stored.vi(), heap, 1);
    ASSERT_NE(w, nullptr);
    HWND host = static_cast<HWND>((*w)->host);
    HeapRoot(heap)->contentRect = (*w)->portRect;
    SetForegroundWindow(host);
    Pump(300);
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump(100);
    Grab(host, "listbox-window");
    const Rect port = (*w)->portRect;
    POINT origin{0, 0};
    ClientToScreen(host, &origin);
    Rect rows;
    ASSERT_TRUE(LBGetRects(heap, lb, &rows, nullptr));
    // The row height as the window shows it: the panel was refitted to the fonts as it opened.
    const int32 rowH = PanelObj<Listbox>(heap, lb)->rowHeight;
    auto rowPoint = [&](int32 row) {
      return POINT{origin.x + rows.left + 40 - port.left, origin.y + rows.top + (row - 1) * rowH + rowH / 2 - port.top};
    };
    // The selected row (the second shown) has the text colour as its back: its symbol column's
    // first pixel is black in the window, the row above it is white there.
    {
      panelkit::OffscreenDIB shot(400, 300);
      panelkit::CopyWindowPixels(host, shot);
      EXPECT_EQ(shot.Pixel(rows.left - port.left, rows.top + rowH + 2 - port.top), RGB(0, 0, 0));
      EXPECT_EQ(shot.Pixel(rows.left - port.left, rows.top + 2 - port.top), RGB(255, 255, 255));
    }
    Click(rowPoint(5));
    EXPECT_TRUE(panelkit::PumpUntil([&] { return value() == 5; }, 2000)) << value();
    EXPECT_EQ(HeapRoot(heap)->keyFocus, lb) << "the keys go to the listbox";
    Key('S');  // "Saturn"
    EXPECT_TRUE(panelkit::PumpUntil([&] { return value() == 6; }, 2000)) << value();
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump(100);
    Grab(host, "listbox-window-operated");
    (void)ForceEndKeyFocus(heap);
    CloseFPWindow(heap, 0);
    Pump(50);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  {
    StoredVI stored(kLoadVI_lbbad_height, sizeof kLoadVI_lbbad_height);
    ASSERT_EQ(stored.found(), kFindFoundNearby) << gQXLoadErrorCode;
    ASSERT_EQ(EnsureFPLoaded(stored.vi()), kNoErr) << gQXLoadErrorCode;
    ObjHeap heap = (*stored.vi())->panelHeap;
    const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
    const ObjID lb = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, 0))->control;
    WindowRec** w = OpenFPWindowAt(stored.vi(), heap, 1);
    ASSERT_NE(w, nullptr);
    HWND host = static_cast<HWND>((*w)->host);
    SetForegroundWindow(host);
    Pump(300);
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump(100);
    const Rect port = (*w)->portRect, b = ObjHdr(heap, lb)->bounds;
    POINT origin{0, 0};
    ClientToScreen(host, &origin);
    Click(POINT{origin.x + (b.left + b.right) / 2 - port.left, origin.y + (b.top + b.bottom) / 2 - port.top});
    Key(VK_DOWN);
    Key('t');
    Pump(100);
    (void)ForceEndKeyFocus(heap);
    CloseFPWindow(heap, 0);
    Pump(50);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  symbols.Forget();
}

}  // namespace
