// A real window holding one control of every class the VI builder writes (with labels, a Boolean's
// text and button, a numeric's arrows, a table's headers, a decoration) takes every user action on
// every object, and every object takes the display of a new value: a hover, a press, a right
// click, a double click, a drag, typed keys and Tab at the middle of each object's bounds, then
// entry 776's display of each control's value through its controller and the control itself.
// Nothing reports a failure (a failure report ends a shipped application) and the window stays.
// A class the builder learns to write goes into the fixture, so that this test covers it too.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "datatype.h"
#include "drawmgr.h"
#include "drawport.h"
#include "eventq.h"
#include "fixtures/load_fixtures.inc"
#include "image.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldisp.h"
#include "testkit.h"
#include "typemgr.h"
#include "window.h"

namespace {

class EveryClassWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(window_.Begin()); }
  void TearDown() override {
    WSetMouseScript(nullptr, 0);
    window_.End();
  }
  panelkit::PicturedWindowTest window_;
};

// Every panel object below the Front Panel: controllers, controls and (depth first) their parts,
// the panel's own parts (its decorations) included.
void CollectObjects(ObjHeap heap, ObjID obj, std::vector<ObjID>* out) {
  if (obj == 0 || !ObjIDInUse(heap, obj, 0)) return;
  if (IsKindOfClass(heap, obj, kClassFPDataController)) {
    out->push_back(obj);
    CollectObjects(heap, PanelObj<FPDataControllerObject>(heap, obj)->control, out);
    return;
  }
  if (!IsKindOfClass(heap, obj, kClassDataDisplayObject)) {
    out->push_back(obj);
    return;
  }
  if (obj != HeapRoot(heap)->top) out->push_back(obj);
  if (IsKindOfClass(heap, obj, kClassCluster)) {
    const ObjID elements = PanelObj<ClusterObject>(heap, obj)->elements;
    for (int32 i = 0; elements != 0 && i < OListCount(heap, elements); ++i)
      CollectObjects(heap, OListAt(heap, elements, i), out);
  }
  const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
  for (int32 i = 0; parts != 0 && i < OListCount(heap, parts); ++i) CollectObjects(heap, OListAt(heap, parts, i), out);
}

// Handles what the window's messages started, boundedly: until nothing is pending.
void Drain() {
  MSG m;
  for (int32 round = 0; round < 2000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++round) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

TEST_F(EveryClassWindowTest, EveryUserActionAndDisplayOnEveryObjectLeavesTheApplicationRunning) {
  panelkit::WindowedVI win(kLoadVI_everyclass, sizeof kLoadVI_everyclass, "qxevery");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  ObjHeap heap = win.heap();
  HWND host = win.host();
  ASSERT_NE(host, nullptr);
  SetForegroundWindow(host);
  panelkit::Settle(host, 100, 50);

  std::vector<ObjID> objects;
  CollectObjects(heap, HeapRoot(heap)->top, &objects);
  // Every class the builder writes is on the panel.
  std::vector<int32> classes;
  for (ObjID o : objects) classes.push_back(ObjClassOf(heap, o));
  for (int32 k : {kClassBoolean, kClassNumeric, kClassString, kClassPath, kClassTable, kClassColorBox, kClassRing,
                  kClassSlide, kClassKnob, kClassColorRamp, kClassGraphChart, kClassLabel, kClassMultiLabel, kClassMultiCosmetic,
                  kClassCosmetic, kClassScale, kClassFPDataController, kClassPicture, kClassTypeDefinition}) {
    EXPECT_NE(std::find(classes.begin(), classes.end(), k), classes.end()) << "class " << k;
  }

  const Rect port = (*win.window())->portRect;
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  struct Action {
    const char* what;
    std::function<void(int32 x, int32 y)> run;
  };
  auto mouse = [&](UINT msg, int32 x, int32 y, WPARAM buttons) {
    (void)SendMessageA(host, msg, buttons, MAKELPARAM(x, y));
  };
  // A tracking loop a press starts reads its moves and the release from the script, never from
  // a person's mouse; a script it leaves unread is dropped after the action.
  auto script = [&](std::vector<WScriptedEvent>* events, std::initializer_list<std::pair<int32, POINT>> steps) {
    events->clear();
    for (const auto& [code, at] : steps)
      events->push_back(WScriptedEvent{code, Point{int16(origin.y + at.y), int16(origin.x + at.x)}, 0, 0, 0, 20});
    WSetMouseScript(events->data(), int32(events->size()));
  };
  std::vector<WScriptedEvent> events;
  auto key = [&](WPARAM vk, WPARAM ch) {
    (void)SendMessageA(host, WM_KEYDOWN, vk, 1);
    if (ch != 0) (void)SendMessageA(host, WM_CHAR, ch, 1);
    (void)SendMessageA(host, WM_KEYUP, vk, LPARAM(0xC0000001u));
  };
  const Action kActions[] = {
      {"hover", [&](int32 x, int32 y) { mouse(WM_MOUSEMOVE, x, y, 0); }},
      {"press",
       [&](int32 x, int32 y) {
         script(&events, {{weMouseUp, POINT{x, y}}});
         mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
         mouse(WM_LBUTTONUP, x, y, 0);
       }},
      {"right click",
       [&](int32 x, int32 y) {
         script(&events, {{weMouseUp, POINT{x, y}}});
         mouse(WM_RBUTTONDOWN, x, y, MK_RBUTTON);
         mouse(WM_RBUTTONUP, x, y, 0);
       }},
      {"double click",
       [&](int32 x, int32 y) {
         for (int32 i = 0; i < 2; ++i) {
           script(&events, {{weMouseUp, POINT{x, y}}});
           mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
           mouse(WM_LBUTTONUP, x, y, 0);
         }
       }},
      {"drag",
       [&](int32 x, int32 y) {
         script(&events, {{weMouseMove, POINT{x + 4, y + 3}},
                          {weMouseMove, POINT{x + 9, y + 7}},
                          {weMouseUp, POINT{x + 9, y + 7}}});
         mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
         mouse(WM_MOUSEMOVE, x + 9, y + 7, MK_LBUTTON);
         mouse(WM_LBUTTONUP, x + 9, y + 7, 0);
       }},
      {"keys",
       [&](int32, int32) {
         key('5', '5');
         key(VK_BACK, 8);
         key(VK_UP, 0);
         key(VK_DOWN, 0);
         key(VK_RETURN, 13);
         key(VK_ESCAPE, 27);
       }},
      {"Tab", [&](int32, int32) { key(VK_TAB, 9); }},
  };
  for (ObjID o : objects) {
    if (!ObjIDInUse(heap, o, 0) || IsKindOfClass(heap, o, kClassFPDataController)) continue;
    const Rect b = ObjHdr(heap, o)->bounds;
    const int32 x = (b.left + b.right) / 2 - port.left, y = (b.top + b.bottom) / 2 - port.top;
    for (const Action& a : kActions) {
      SCOPED_TRACE(testing::Message() << "object " << o << " of class " << ObjClassOf(heap, o) << ": " << a.what);
      a.run(x, y);
      WSetMouseScript(nullptr, 0);
      Drain();
      ASSERT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
      ASSERT_TRUE(IsWindow(host));
    }
  }
  // A click on empty panel space ends whatever edit the keys left open.
  mouse(WM_LBUTTONDOWN, port.right - port.left - 5, port.bottom - port.top - 5, MK_LBUTTON);
  mouse(WM_LBUTTONUP, port.right - port.left - 5, port.bottom - port.top - 5, 0);
  Drain();

  // Each control's value displayed anew, through its controller and to the control itself.
  Handle ds = GetFPDataSpace(heap);
  ASSERT_NE(ds, nullptr);
  for (ObjID o : objects) {
    if (!IsKindOfClass(heap, o, kClassFPDataController)) continue;
    const auto* c = PanelObj<FPDataControllerObject>(heap, o);
    const ObjID control = c->control;
    const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(c->dco.typeId));
    ASSERT_NE(td, nullptr);
    const int32 at = AlignDataOffset(td, int32(c->itemOffset) + 4);
    SCOPED_TRACE(testing::Message() << "control of class " << ObjClassOf(heap, control));
    EXPECT_EQ(DisplayObjValue(heap, o, nullptr, *ds + at), 0);
    EXPECT_EQ(DisplayObjValue(heap, control, nullptr, *ds + at), 0);
    Drain();
    ASSERT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  EXPECT_EQ(DisplayObjValue(heap, HeapRoot(heap)->top, nullptr, nullptr), 0);
  panelkit::Settle(host, 50, 50);
  (void)panelkit::ShootClient(host, "every-class-operated");
  EXPECT_TRUE(IsWindow(host));
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  CloseFPWindow(heap, 0);
  EXPECT_EQ(win.Close(), 0);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

}  // namespace

namespace {

// Mouse and keys sent to a panel window, each handled when the call returns; a press's tracking
// reads its release from the script.
class PanelInput {
 public:
  explicit PanelInput(const panelkit::WindowedVI& win) : host_(win.host()), port_((*win.window())->portRect) {
    ClientToScreen(host_, &origin_);
  }
  // A press and release at the panel point.
  void Click(int32 h, int32 v) {
    const int32 x = h - port_.left, y = v - port_.top;
    const WScriptedEvent up{weMouseUp, Point{int16(origin_.y + y), int16(origin_.x + x)}, 0, 0, 0, 20};
    WSetMouseScript(&up, 1);
    (void)SendMessageA(host_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    (void)SendMessageA(host_, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    WSetMouseScript(nullptr, 0);
    Drain();
  }
  void ClickIn(const Rect& r) { Click((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
  void Key(WPARAM vk, WPARAM ch) {
    (void)SendMessageA(host_, WM_KEYDOWN, vk, 1);
    if (ch != 0) (void)SendMessageA(host_, WM_CHAR, ch, 1);
    (void)SendMessageA(host_, WM_KEYUP, vk, LPARAM(0xC0000001u));
    Drain();
  }
  void Type(const char* text) {
    for (const char* c = text; *c != 0; ++c) Key(WPARAM(VkKeyScanA(*c) & 0xFF), WPARAM(uint8_t(*c)));
  }

 private:
  HWND host_;
  Rect port_;
  POINT origin_{0, 0};
};

// The pixels of the panel rectangle r in the shot (the port's origin at the client's top-left).
std::vector<COLORREF> PixelsIn(const panelkit::Shot& s, const Rect& r) {
  std::vector<COLORREF> out;
  for (int32 y = r.top; y < r.bottom; ++y)
    for (int32 x = r.left; x < r.right; ++x) out.push_back(s.At(x, y));
  return out;
}

}  // namespace

// A running user's edit of a numeric or a string, live: each typed key shows as it arrives; a
// click on empty panel space commits the edit (the value taken, the key focus ended) and the field
// keeps its sunken frame; a later display of a value from the diagram (entry 776) shows that value.
namespace {

struct LiveEditCase {
  const char* what;
  int32 index;  // of the panel's controls
  int32 classId;
  int32 textPart;       // the part that shows the text
  int32 backs;          // Backspaces typed at the end of the text before the new text
  const char* typed;    // the new text
  const char* initial;  // the default, shown before and displayed again at the end
  const char* taken;    // the value the commit takes
};
const LiveEditCase kLiveEdits[] = {
    {"numeric", 1, kClassNumeric, kPartTextDisplay, 6, "7.5", "2.5", "7.5"},
    {"string", 3, kClassString, kPartText, 0, " there", "hello", "hello there"},
};

// The control's value as text (a double with %g, a string's bytes).
std::string ValueText(int32 classId, const uInt8* at) {
  if (classId == kClassNumeric) {
    double v = 0;
    std::memcpy(&v, at, 8);
    char buf[32];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }
  Handle h = nullptr;
  std::memcpy(&h, at, sizeof h);
  if (h == nullptr || *h == nullptr) return "";
  int32 n = 0;
  std::memcpy(&n, *h, 4);
  return std::string(reinterpret_cast<const char*>(*h) + 4, size_t(n));
}

// Puts the text back as the control's value.
void SetValueText(int32 classId, uInt8* at, const char* text) {
  if (classId == kClassNumeric) {
    const double v = std::strtod(text, nullptr);
    std::memcpy(at, &v, 8);
    return;
  }
  Handle h = nullptr;
  std::memcpy(&h, at, sizeof h);
  const int32 n = int32(std::strlen(text));
  ASSERT_EQ(DZSetHandleSize(h, 4 + n), 0);
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, text, size_t(n));
}

}  // namespace

TEST_F(EveryClassWindowTest, AnEditShowsItsKeysCommitsOnAClickElsewhereAndTakesALaterDisplay) {
  for (const LiveEditCase& e : kLiveEdits) {
    SCOPED_TRACE(e.what);
    panelkit::WindowedVI win(kLoadVI_everyclass, sizeof kLoadVI_everyclass, "qxevery");
    ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
    ObjHeap heap = win.heap();
    HWND host = win.host();
    SetForegroundWindow(host);
    panelkit::Settle(host, 100, 50);
    ASSERT_EQ((*win.window())->portRect.left, 0);
    ASSERT_EQ((*win.window())->portRect.top, 0);
    const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
    const auto* c = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, e.index));
    const ObjID control = c->control;
    ASSERT_EQ(ObjClassOf(heap, control), e.classId);
    const ObjID display = OFindPart(heap, control, e.textPart, 0);
    ASSERT_NE(display, 0);
    const Rect field = ObjHdr(heap, display)->bounds;
    const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(c->dco.typeId));
    const int32 at = AlignDataOffset(td, int32(c->itemOffset) + 4);
    auto value = [&] { return ValueText(e.classId, *GetFPDataSpace(heap) + at); };
    ASSERT_EQ(value(), e.initial);
    // The field's frame rows and right column (the left one meets the text), and its inside.
    const Rect top{field.top, field.left, int16(field.top + 1), field.right};
    const Rect bottom{int16(field.bottom - 1), field.left, field.bottom, field.right};
    const Rect right{field.top, int16(field.right - 1), field.bottom, field.right};
    const Rect inside{int16(field.top + 2), int16(field.left + 2), int16(field.bottom - 2), int16(field.right - 2)};
    const panelkit::Shot before = panelkit::GrabClient(host, (std::string(e.what) + "-edit-before").c_str());

    PanelInput in(win);
    in.ClickIn(field);
    ASSERT_EQ(HeapRoot(heap)->keyFocus, control);
    in.Key(VK_END, 0);
    for (int32 i = 0; i < e.backs; ++i) in.Key(VK_BACK, 8);
    // Each key shows as it arrives: the inside changes with every one.
    std::vector<COLORREF> last = PixelsIn(before, inside);
    for (const char* k = e.typed; *k != 0; ++k) {
      const char one[2] = {*k, 0};
      in.Type(one);
      const std::vector<COLORREF> now = PixelsIn(panelkit::GrabClient(host, "edit-typing"), inside);
      if (*k != ' ') { EXPECT_NE(now, last) << "key '" << *k << "' does not show"; }
      last = now;
    }
    (void)panelkit::GrabClient(host, (std::string(e.what) + "-edit-typed").c_str());
    EXPECT_EQ(value(), e.initial) << "not taken before the commit";

    // A click on empty panel space commits.
    in.Click(380, 15);
    EXPECT_EQ(HeapRoot(heap)->keyFocus, 0);
    EXPECT_EQ(value(), e.taken);
    panelkit::Settle(host, 50, 50);
    const panelkit::Shot committed = panelkit::GrabClient(host, (std::string(e.what) + "-edit-committed").c_str());
    EXPECT_EQ(PixelsIn(committed, top), PixelsIn(before, top)) << "the sunken frame stays";
    EXPECT_EQ(PixelsIn(committed, bottom), PixelsIn(before, bottom));
    EXPECT_EQ(PixelsIn(committed, right), PixelsIn(before, right));

    // The diagram shows the default again: the field shows what it showed before the edit.
    SetValueText(e.classId, *GetFPDataSpace(heap) + at, e.initial);
    EXPECT_EQ(DisplayObjValue(heap, control, nullptr, *GetFPDataSpace(heap) + at), 0);
    Drain();
    const panelkit::Shot displayed = panelkit::GrabClient(host, (std::string(e.what) + "-edit-displayed").c_str());
    EXPECT_EQ(PixelsIn(displayed, inside), PixelsIn(before, inside));
    CloseFPWindow(heap, 0);
    EXPECT_EQ(win.Close(), 0);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
}
