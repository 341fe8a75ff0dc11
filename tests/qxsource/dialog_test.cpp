// Dialogs made from 'DLG2' scraps in real (hidden, then shown) windows: the items and help
// texts read from the resource, resources refused whole, item values, states and visibility,
// placing, the modal run driven by scripted events (Esc and close as event 36, ending from the
// filter, nested runs restoring the outer key focus), and the description dialog, whose
// screenshot is checked and saved.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "cmenu.h"
#include "ctrlop.h"
#include "device.h"
#include "dialog.h"
#include "drawmgr.h"
#include "fppopup.h"
#include "eventq.h"
#include "gencode.h"
#include "image.h"
#include "initlink.h"
#include "instr.h"
#include "keytrans.h"
#include "listbox.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "picc.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "resource.h"
#include "testkit.h"
#include "textmgr.h"
#include "typemgr.h"
#include "window.h"

#include "fixtures/rsrc_fixtures.inc"

namespace {

// A scripted event that ends a run still going with -99 (so that no test waits for ever).
constexpr int32 kEndScriptCode = 999;

// What the test filter saw and what it does: the codes of the events given to it, and an
// action per event (answer non-zero to consume).
struct FilterLog {
  std::vector<int32> codes;
  std::function<int32(WEvent*, DialogHandle)> act;
};
int32 TestFilter(WEvent* event, DialogHandle d, uInt32 data) {
  auto* log = reinterpret_cast<FilterLog*>(uintptr_t(data));
  switch (event->code) {
    case weDlgValueChanged:
    case weDlgCommand:
    case weDlgKey:
    case weDlgCancel:
    case weDlgHelpTarget:
    case weKey:
    case weWindClose:
    case kEndScriptCode: log->codes.push_back(event->code); break;
    default: break;
  }
  if (event->code == kEndScriptCode) {
    WEvent end{};
    end.code = weDlgEnd;
    end.window = HeapRoot(d)->window;
    if (WFindEvent(&end) < 0) DlgEndModal(d, -99);
    return 1;
  }
  return log->act ? log->act(event, d) : 0;
}

// Host timer steps run inside the modal loop: each runs once, the next armed after it.
std::vector<std::function<void()>> gSteps;
size_t gStep = 0;
void CALLBACK StepProc(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (gStep < gSteps.size()) {
    auto step = gSteps[gStep++];
    step();
    if (gStep < gSteps.size()) SetTimer(nullptr, 0, 60, StepProc);
  }
}
void RunSteps(std::vector<std::function<void()>> steps) {
  gSteps = std::move(steps);
  gStep = 0;
  SetTimer(nullptr, 0, 60, StepProc);
}

void Post(DialogHandle d, int32 code, uInt32 w0 = 0, uInt32 w1 = 0) {
  WEvent ev{};
  ev.code = code;
  ev.window = HeapRoot(d)->window;
  ev.data[0] = w0;
  ev.data[1] = w1;
  ASSERT_EQ(WPostEvent(&ev, 0, kWPostAnyLoop), kNoErr);
}
void PostKey(DialogHandle d, uInt8 ch, int16 vkey = vkAscii) {
  WEvent ev{};
  ev.code = weKey;
  ev.window = HeapRoot(d)->window;
  ev.data[3] = ch;
  ev.data[4] = uInt16(vkey);
  ASSERT_EQ(WPostEvent(&ev, 0, kWPostAnyLoop), kNoErr);
}

ObjID ControlOf(DialogHandle d, int32 item) {
  return PanelObj<FPDataControllerObject>(d, DlgGetItemObj(d, item))->control;
}
std::string Help(DialogHandle d, int32 item) {
  Handle h = PanelObj<DataDisplayObject>(d, ControlOf(d, item))->description;
  if (h == nullptr) return "<none>";
  uInt32 n;
  std::memcpy(&n, *h, 4);
  return std::string(reinterpret_cast<char*>(*h) + 4, n);
}
int32 WindowCount() {
  int32 n = 0;
  for (WindowRec** w = WFirstWindow(0); w != nullptr; w = WNextWindow(w)) ++n;
  return n;
}
Handle LStrHandle(const std::string& s) {
  Handle h = AZNewHandle(int32(4 + s.size()));
  const int32 n = int32(s.size());
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, s.data(), s.size());
  return h;
}
std::string LStrOf(Handle h) {
  if (h == nullptr) return "<null>";
  int32 n;
  std::memcpy(&n, *h, 4);
  return std::string(reinterpret_cast<char*>(*h) + 4, size_t(n));
}

class DialogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    // The host's pointer, where an earlier test left it, is moved off every dialog shown here
    // (the scraps' and the centred description dialog): a dialog under the pointer gets hover
    // transactions, and its filter their command events, before the events a test posts.
    SetCursorPos(0, 0);
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    // The built-in pictures the dialogs' controls draw with (start-up makes them in the run-time).
    ASSERT_NO_FATAL_FAILURE(pictures_.Make({11, 20, 21, 22, 272, 273, 300, 301, 302}));
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
    Handle image = nullptr;
    ASSERT_EQ(AZPtrToHandle(kFixture_dialogs, &image, int32(sizeof kFixture_dialogs)), kNoErr);
    ASSERT_EQ(ROpenRefNum(nullptr, kRsrcReadOnly, &file_, nullptr, nullptr, image), kNoErr);
  }
  void TearDown() override {
    EXPECT_EQ(RCloseFile(file_), kNoErr);
    // Closed windows are freed by the loop.
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    WSetStartupComplete(startup_);
    pictures_.Restore();
    panelkit::EndWindowTest();
  }
  DialogHandle Open(int32 id, FilterLog* log) {
    return DlgNewFromRsrc(file_, id, nullptr, 13, TestFilter, uInt32(uintptr_t(log)));
  }

  panelkit::BuiltinPictures pictures_;
  RsrcRefnum file_ = 0;
  Bool32 startup_ = 0;
};

TEST_F(DialogTest, ItemsRolesAndHelpComeFromTheResource) {
  FilterLog log;
  DialogHandle d = Open(10, &log);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ((*reinterpret_cast<VIRecordHandle>(HeapRoot(d)->vi))->kind, kVIKindDialog);
  WindowRef w = HeapRoot(d)->window;
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(WIsShown(w));
  EXPECT_EQ(WGetKind(w), 13u);
  EXPECT_TRUE(HeapRoot(d)->windowFlags & kDlgWindowFlag);
  ASSERT_EQ(DlgItemCount(d), 4);
  const int32 kClasses[] = {kClassBoolean, kClassBoolean, kClassString, kClassNumeric};
  for (int32 i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ObjClassOf(d, ControlOf(d, i)), kClasses[i - 1]);
    EXPECT_EQ(DlgItemOfObj(d, DlgGetItemObj(d, i)), i);
  }
  // Objects are numbered front-most first; the Tab list made them items 4, 3, 2, 1.
  EXPECT_EQ(DlgItemOfPanelIndex(d, 0), 4);
  EXPECT_EQ(DlgItemOfPanelIndex(d, 3), 1);
  EXPECT_EQ(DlgItemOfPanelIndex(d, 9), 0);
  ObjID button = 0;
  EXPECT_EQ(DlgGetRoleItem(d, 0, &button), 1);
  EXPECT_EQ(button, ControlOf(d, 1));
  EXPECT_EQ(DlgGetRoleItem(d, 1, &button), 0);
  DlgSetRoleItem(d, 2, 0);
  EXPECT_EQ(DlgGetRoleItem(d, 0, nullptr), 2);
  // Two help entries for four items, the second empty.
  EXPECT_EQ(Help(d, 1), "Ends the dialog.");
  for (int32 i = 2; i <= 4; ++i) EXPECT_EQ(Help(d, i), "<none>") << i;
  DlgDispose(d);

  // An entry longer than what is left of the resource ends the walk there.
  d = Open(11, &log);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Help(d, 1), "ABCD");
  EXPECT_EQ(Help(d, 2), "<none>");
  DlgDispose(d);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

TEST_F(DialogTest, RefusedResourcesMakeNoDialog) {
  const struct {
    int32 id;
    const char* why;
    bool failure;  // the panel layer reports a programming error
  } kCases[] = {
      {99, "no such resource", false},
      {20, "a scrap cut inside its header", false},
      {21, "a scrap claiming 1000 objects", false},
      {22, "an object of a class no one makes", true},
  };
  const int32 windows = WindowCount();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    testkit::ClearAlerts();
    FilterLog log;
    EXPECT_EQ(Open(c.id, &log), nullptr);
    EXPECT_EQ(testkit::Alerts().empty(), !c.failure);
    EXPECT_EQ(WindowCount(), windows);
  }
  testkit::ClearAlerts();
}

TEST_F(DialogTest, ItemValuesByKind) {
  FilterLog log;
  DialogHandle d = Open(12, &log);
  ASSERT_NE(d, nullptr);
  // Booleans as i16, numbers converted both ways.
  for (int16 on : {1, 0, 7}) {
    int16 got = -1;
    (void)DlgSetItemValue(d, 1, kDlgValBoolean, &on);
    DlgGetItemValue(d, 1, kDlgValBoolean, &got);
    EXPECT_EQ(got, on != 0 ? 1 : 0) << on;
  }
  const int32 n = 42;
  (void)DlgSetItemValue(d, 4, 3, const_cast<int32*>(&n));
  double dbl = 0;
  int16 i16 = 0;
  DlgGetItemValue(d, 4, 10, &dbl);
  DlgGetItemValue(d, 4, 2 | 0x10, &i16);
  EXPECT_EQ(dbl, 42.0);
  EXPECT_EQ(i16, 42);
  // Strings: set as each kind, read back as each kind.
  const std::string long300(300, 'q');
  const struct {
    int32 kind;
    std::string text;
  } kSets[] = {{kDlgValPStr, "abc"}, {kDlgValCStr, "hello there"}, {kDlgValLStr, long300}, {kDlgValLStrAlt, ""}};
  for (const auto& s : kSets) {
    SCOPED_TRACE(s.kind);
    uInt8 p[256];
    std::vector<char> c(s.text.begin(), s.text.end());
    c.push_back(0);
    Handle h = LStrHandle(s.text);
    if (s.kind == kDlgValPStr) {
      p[0] = uInt8(s.text.size());
      std::memcpy(p + 1, s.text.data(), s.text.size());
      (void)DlgSetItemValue(d, 3, s.kind, p);
    } else if (s.kind == kDlgValCStr) {
      (void)DlgSetItemValue(d, 3, s.kind, c.data());
    } else {
      (void)DlgSetItemValue(d, 3, s.kind, &h);
    }
    uInt8 pout[256] = {0};
    std::vector<char> cout(s.text.size() + 1, 'x');
    Handle hout = AZNewHandle(0);
    DlgGetItemValue(d, 3, kDlgValPStr, pout);
    DlgGetItemValue(d, 3, kDlgValCStr, cout.data());
    DlgGetItemValue(d, 3, kDlgValLStr, &hout);
    // A PStr holds the first 255 characters.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pout) + 1, pout[0]), s.text.substr(0, 255));
    EXPECT_EQ(std::string(cout.data()), s.text);
    EXPECT_EQ(LStrOf(hout), s.text);
    AZDisposeHandle(hout);
    AZDisposeHandle(h);
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  // A kind that does not fit the item is a programming error and changes nothing.
  int16 got = -1;
  const uInt8 text[] = "\x02hi";
  (void)DlgSetItemValue(d, 1, kDlgValPStr, const_cast<uInt8*>(text));
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  DlgGetItemValue(d, 1, kDlgValBoolean, &got);
  EXPECT_EQ(got, 1);
  testkit::ClearAlerts();
  DlgDispose(d);
}

TEST_F(DialogTest, StatesAndVisibility) {
  FilterLog log;
  DialogHandle d = Open(12, &log);
  ASSERT_NE(d, nullptr);
  const ObjID ctl = ControlOf(d, 2);
  const uInt32 kBits = kObjGreyed | kObjDisabled;
  // From each state, each request: 3 and -1 keep the state.
  const struct {
    uInt32 from;
    int32 request;
    uInt32 to;
    // clang-format off
  } kCases[] = {
      {0, 1, kObjDisabled},          {0, 2, kBits},        {0, 3, 0},         {0, -1, 0},
      {kObjDisabled, 0, 0},          {kObjDisabled, 2, kBits}, {kObjDisabled, 3, kObjDisabled},
      {kBits, 1, kObjDisabled},      {kBits, 0, 0},        {kBits, -1, kBits},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.request);
    ObjHdr(d, ctl)->flags = (ObjHdr(d, ctl)->flags & ~kBits) | c.from;
    DlgSetItemState(d, 2, c.request);
    EXPECT_EQ(ObjHdr(d, ctl)->flags & kBits, c.to);
  }
  DlgHideItem(d, 2);
  EXPECT_TRUE(ObjHdr(d, ctl)->flags & kObjHidden);
  DlgShowItem(d, 2);
  EXPECT_FALSE(ObjHdr(d, ctl)->flags & kObjHidden);
  // Items out of range go to the failure routine.
  DlgSetItemState(d, 5, 1);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  testkit::ClearAlerts();
  DlgDispose(d);
}

TEST_F(DialogTest, PositionCentresAcrossAndAThirdDown) {
  FilterLog log;
  DialogHandle d = Open(12, &log);
  ASSERT_NE(d, nullptr);
  WindowRef w = HeapRoot(d)->window;
  Rect port, work, frame, g;
  WGetPortRect(w, &port);
  WGetWorkArea(0, &work);
  WGetScreenOffset(WGetKind(w), &frame);
  const int32 left =
      work.left + frame.left + ((work.right - frame.right - work.left - frame.left) - RectWidth(&port)) / 2;
  const int32 top =
      work.top + frame.top + ((work.bottom - frame.bottom - work.top - frame.top) - RectHeight(&port)) / 3;
  DlgPosition(d, kDlgCentre, 50);
  WGetGlobalRect(w, &g);
  EXPECT_EQ(g.left, left);
  EXPECT_EQ(g.top, 50);
  DlgPosition(d, 30, kDlgCentre);
  WGetGlobalRect(w, &g);
  EXPECT_EQ(g.left, 30);
  EXPECT_EQ(g.top, top);
  EXPECT_EQ(RectWidth(&g), RectWidth(&port));
  EXPECT_EQ(HeapRoot(d)->position.v, top);
  DlgDispose(d);
}

// Esc and the close request reach the filter as event 36; ending from the filter answers the
// item, hides the window and keeps the dialog; a 36 left alone does nothing.
TEST_F(DialogTest, ModalRunEndsFromTheFilter) {
  const struct {
    const char* what;
    int32 code;
    uInt8 ch;
    bool consume36;
    int32 answer;
  } kCases[] = {
      {"Esc", weKey, 27, true, 2},
      {"close box", weWindClose, 0, true, 2},
      {"Esc left alone", weKey, 27, false, -99},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FilterLog log;
    log.act = [&](WEvent* ev, DialogHandle d) {
      if (ev->code != weDlgCancel || !c.consume36) return 0;
      DlgEndModal(d, 2);
      return 1;
    };
    DialogHandle d = Open(12, &log);
    ASSERT_NE(d, nullptr);
    if (c.code == weKey) PostKey(d, c.ch);
    else Post(d, c.code);
    Post(d, kEndScriptCode);
    EXPECT_EQ(DlgRunModal(d), c.answer);
    EXPECT_FALSE(WIsShown(HeapRoot(d)->window));
    EXPECT_EQ(DlgItemCount(d), 4);
    EXPECT_EQ(DlgCurrentModal(), nullptr);
    ASSERT_GE(log.codes.size(), 2u);
    EXPECT_EQ(log.codes[0], c.code);
    EXPECT_EQ(log.codes[1], weDlgCancel);
    DlgDispose(d);
  }
}

// A dialog run inside another gives the outer one its key focus back with the whole text
// selected.
TEST_F(DialogTest, NestedRunRestoresTheOuterFocus) {
  FilterLog outerLog, innerLog;
  DialogHandle outer = Open(12, &outerLog);
  DialogHandle inner = Open(12, &innerLog);
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(inner, nullptr);
  const uInt8 text[] = "\x05hello";
  (void)DlgSetItemValue(outer, 3, kDlgValPStr, const_cast<uInt8*>(text));
  int32 innerAnswer = 0, focusInside = -1, focusAfter = -1;
  uInt32 selStart = 9, selEnd = 9;
  innerLog.act = [&](WEvent* ev, DialogHandle d) {
    if (ev->code != weDlgCancel) return 0;
    // The inner dialog took the focus away from the outer one.
    (void)ForceEndKeyFocus(outer);
    focusInside = DlgGetKeyFocus(outer);
    DlgEndModal(d, 2);
    return 1;
  };
  outerLog.act = [&](WEvent* ev, DialogHandle d) {
    if (ev->code != weDlgCancel) return 0;
    PostKey(inner, 27);
    innerAnswer = DlgRunModal(inner);
    focusAfter = DlgGetKeyFocus(outer);
    if (HeapRoot(outer)->focusText != nullptr)
      (void)TGetSelection(reinterpret_cast<TextRecord>(HeapRoot(outer)->focusText), &selStart, &selEnd);
    DlgEndModal(d, 1);
    return 1;
  };
  RunSteps({[&] {
    (void)DlgSetKeyFocus(outer, 3, 1, 2);
    EXPECT_EQ(DlgGetKeyFocus(outer), 3);
    PostKey(outer, 27);
  }});
  EXPECT_EQ(DlgRunModal(outer), 1);
  EXPECT_EQ(innerAnswer, 2);
  EXPECT_EQ(focusInside, 0);
  EXPECT_EQ(focusAfter, 3);
  EXPECT_EQ(selStart, 0u);
  EXPECT_EQ(selEnd, 5u);
  DlgDispose(inner);
  DlgDispose(outer);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// ---- The description dialog ----

class DescriptionDialogTest : public DialogTest {
 protected:
  panelkit::RunTimeFile runTime_;
};

TEST_F(DescriptionDialogTest, AnswersWhatWasStored) {
  const struct {
    const char* what;
    const char* before;  // nullptr: no handle
    const char* edited;  // nullptr: left alone
    bool ok;             // OK, else Cancel
    int32 readOnly;
    int32 answer;
    const char* after;   // "<null>": the handle ends null
    bool typed = false;  // the edit typed as posted keys over the selected text, Tab ending it
  } kCases[] = {
      {"edited, OK", "old", "xy", true, 0, 1, "xy"},
      {"edited, Cancel", "old", "xy", false, 0, 0, "old"},
      {"untouched, OK", "old", nullptr, true, 0, 0, "old"},
      {"edited back, OK", "old", "old", true, 0, 0, "old"},
      {"read-only, edited, OK", "old", "xy", true, 1, 0, "old"},
      {"emptied, OK", "old", "", true, 0, 1, "<null>"},
      {"no text, Cancel", nullptr, nullptr, false, 0, 0, "<null>"},
      {"typed, OK", "old", "x", true, 0, 1, "x", true},
      {"typed twice, OK", "old", "xy", true, 0, 1, "xy", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Handle text = c.before != nullptr ? LStrHandle(c.before) : nullptr;
    bool cancelShown = true;
    RunSteps({[&] {
      DialogHandle d = DlgCurrentModal();
      ASSERT_NE(d, nullptr);
      cancelShown = !(ObjHdr(d, ControlOf(d, 2))->flags & kObjHidden);
      // An indicator takes no key focus.
      EXPECT_EQ(DlgGetKeyFocus(d), c.readOnly ? 0 : 3);
      // An edit of the text: its new value and the value-change event it causes.
      if (c.edited != nullptr && c.typed) {
        for (const char* k = c.edited; *k != 0; ++k) PostKey(d, uInt8(*k));
        PostKey(d, 9);
      } else if (c.edited != nullptr) {
        uInt8 p[256];
        p[0] = uInt8(std::strlen(c.edited));
        std::memcpy(p + 1, c.edited, p[0]);
        (void)DlgSetItemValue(d, 3, kDlgValPStr, p);
        Post(d, weDlgValueChanged, 3, kDlgChangeDone);
      }
      // The buttons end the dialog through the value-change event they cause.
      if (c.ok) Post(d, weDlgValueChanged, 1, kDlgChangeDone);
      else PostKey(d, 27);
    }});
    const int32 answer = DescriptionDialog(&text, reinterpret_cast<ConstPStr>("\x05Meter"), c.readOnly, 0);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(LStrOf(text), c.after);
    EXPECT_EQ(cancelShown, c.readOnly == 0);
    if (text != nullptr) AZDisposeHandle(text);
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

TEST_F(DescriptionDialogTest, ScreenshotShowsTitlePlaceAndDefaultFrame) {
  Handle text = LStrHandle("A meter of the tank's level.");
  Rect global{}, work{}, frame{};
  std::string title;
  bool shot = false;
  RunSteps({[&] {},
            [&] {
              DialogHandle d = DlgCurrentModal();
              ASSERT_NE(d, nullptr);
              WindowRef w = HeapRoot(d)->window;
              WGetGlobalRect(w, &global);
              WGetWorkArea(0, &work);
              WGetScreenOffset(WGetKind(w), &frame);
              uInt8 t[256] = {0};
              WGetTitle(w, t);
              title.assign(reinterpret_cast<char*>(t) + 1, t[0]);
              HWND host = static_cast<HWND>((*w)->host);
              RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
              RECT client;
              GetClientRect(host, &client);
              panelkit::OffscreenDIB img(client.right, client.bottom);
              panelkit::CopyWindowPixels(host, img);
              shot = img.Save("description-dialog");
              // The default button (item 1) is framed: dark pixels just outside its bounds.
              const Rect ok = ObjHdr(d, ControlOf(d, 1))->bounds;
              int32 dark = 0;
              for (int32 x = ok.left; x < ok.right; ++x) {
                const COLORREF p =
                    img.Pixel(x - HeapRoot(d)->contentRect.left, ok.top - 1 - HeapRoot(d)->contentRect.top);
                dark += GetRValue(p) < 0x50 && GetGValue(p) < 0x50 && GetBValue(p) < 0x50;
              }
              EXPECT_GT(dark, RectWidth(&ok) / 2);
              PostKey(d, 27);
            }});
  EXPECT_EQ(DescriptionDialog(&text, reinterpret_cast<ConstPStr>("\x05Meter"), 0, 0), 0);
  EXPECT_TRUE(shot);
  EXPECT_EQ(title, "Meter Description");
  const int32 w = RectWidth(&global), h = RectHeight(&global);
  EXPECT_EQ(global.left, work.left + frame.left + ((work.right - frame.right - work.left - frame.left) - w) / 2);
  EXPECT_EQ(global.top, work.top + frame.top + ((work.bottom - frame.bottom - work.top - frame.top) - h) / 3);
  AZDisposeHandle(text);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// A control's description from its pop-up menu: read-only while the VI runs (no Cancel button,
// the edit not kept); editable with state 0x80000, the edit kept only without flag 0x200 (a
// type definition's content keeps it, and the type definition is marked changed).
TEST_F(DescriptionDialogTest, EditDescriptionKeepsAnEditOnlyWhereTheVIAllowsIt) {
  const struct {
    const char* what;
    uInt32 state, flags;
    bool typeDef;
    bool cancelShown;
    const char* after;
  } kCases[] = {
      {"running: read-only", 0, 0, false, false, "old"},
      {"editable", 0x80000, 0, false, true, "xy"},
      {"editable, but the VI forbids it", 0x80000, 0x2000, false, false, "old"},
      {"editable, edits not kept", 0x80000, 0x200, false, true, "old"},
      {"a type definition's content", 0x80000, 0, true, true, "xy"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    panelkit::VIPanel vp;
    ASSERT_NE(vp.vi(), nullptr);
    ObjHeap h = vp.heap();
    const int32 cls = c.typeDef ? kClassTypeDefinition : kClassNumeric;
    const ObjID obj = ObjNew(h, int32(gObjClassTable[cls]->instanceSize), cls);
    ObjID holder = obj;
    if (c.typeDef) {
      holder = ObjNew(h, int32(gObjClassTable[kClassNumeric]->instanceSize), kClassNumeric);
      ObjHdr(h, holder)->owner = obj;
      ObjHdr(h, holder)->partId = kPartTypeDefInner;
      ObjID parts = ObjNew(h, 4, kClassList);
      ASSERT_EQ(OListInsert(h, &parts, holder, kOListAppend), kNoErr);
      PanelObj<DataDisplayObject>(h, obj)->parts = parts;
    }
    PanelObj<DataDisplayObject>(h, holder)->description = LStrHandle("old");
    (*vp.vi())->state = ((*vp.vi())->state & ~0x80000u) | c.state;
    (*vp.vi())->flags = ((*vp.vi())->flags & ~0x2200u) | c.flags;
    bool cancelShown = true;
    RunSteps({[&] {
      DialogHandle d = DlgCurrentModal();
      ASSERT_NE(d, nullptr);
      cancelShown = !(ObjHdr(d, ControlOf(d, 2))->flags & kObjHidden);
      uInt8 p[] = {2, 'x', 'y'};
      (void)DlgSetItemValue(d, 3, kDlgValPStr, p);
      Post(d, weDlgValueChanged, 3, kDlgChangeDone);
      Post(d, weDlgValueChanged, 1, kDlgChangeDone);
    }});
    EXPECT_EQ(EditDescription(h, obj), 0);
    EXPECT_EQ(cancelShown, c.cancelShown);
    EXPECT_EQ(LStrOf(PanelObj<DataDisplayObject>(h, holder)->description), c.after);
    EXPECT_EQ((ObjHdr(h, obj)->flags & 0x80000) != 0, c.typeDef);
    if (Handle left = PanelObj<DataDisplayObject>(h, holder)->description) AZDisposeHandle(left);
    PanelObj<DataDisplayObject>(h, holder)->description = nullptr;
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// The custom colour: bytes typed into red, green and blue make the working colour; OK answers
// it, Cancel the one given; the title shows in item 7.
TEST_F(DescriptionDialogTest, CustomColourFromItsBytes) {
  const struct {
    const char* what;
    bool ok;
    int32 answer;
    RGBColor out;
  } kCases[] = {{"255, 0, 0, OK", true, 1, 0xFF0000}, {"255, 0, 0, Cancel", false, 0, 0x123456}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string title;
    bool shot = false;
    RunSteps({[&] {
                DialogHandle d = DlgCurrentModal();
                ASSERT_NE(d, nullptr);
                uInt8 t[256] = {0};
                DlgGetItemValue(d, 7, kDlgValPStr, t);
                title.assign(reinterpret_cast<char*>(t) + 1, t[0]);
                const uInt8 rgb[3] = {255, 0, 0};
                for (int32 i = 0; i < 3; ++i) (void)DlgSetItemValue(d, 3 + i, 5, const_cast<uInt8*>(&rgb[i]));
                Post(d, weDlgValueChanged, 3, kDlgChangeDone);
              },
              [&] {
                DialogHandle d = DlgCurrentModal();
                ASSERT_NE(d, nullptr);
                HWND host = static_cast<HWND>((*HeapRoot(d)->window)->host);
                RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                RECT client;
                GetClientRect(host, &client);
                panelkit::OffscreenDIB img(client.right, client.bottom);
                panelkit::CopyWindowPixels(host, img);
                if (c.ok) shot = img.Save("color-dialog");
                if (c.ok) Post(d, weDlgValueChanged, 1, kDlgChangeDone);
                else PostKey(d, 27);
              }});
    RGBColor out = 0;
    EXPECT_EQ(CMenuCustomColor(reinterpret_cast<ConstPStr>("\x06"
                                                           "Color:"),
                               0x123456, &out),
              c.answer);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(title, "Color:");
    EXPECT_EQ(shot, c.ok);
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

}  // namespace
