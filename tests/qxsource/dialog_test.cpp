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
#include "drawport.h"
#include "filedlgs.h"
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
#include "panelsup.h"
#include "resource.h"
#include "showerr.h"
#include "testkit.h"
#include "thread.h"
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
UINT_PTR gStepTimer = 0;
void CALLBACK StepProc(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  gStepTimer = 0;
  if (gStep < gSteps.size()) {
    auto step = gSteps[gStep++];
    step();
    if (gStep < gSteps.size()) gStepTimer = SetTimer(nullptr, 0, 60, StepProc);
  }
}
void RunSteps(std::vector<std::function<void()>> steps) {
  gSteps = std::move(steps);
  gStep = 0;
  gStepTimer = SetTimer(nullptr, 0, 60, StepProc);
}
// Drops the steps not run yet.
void StopSteps() {
  if (gStepTimer != 0) KillTimer(nullptr, gStepTimer);
  gStepTimer = 0;
  gSteps.clear();
  gStep = 0;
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

namespace {

// The list item's rows as "text[flags]" words: * selected, - disabled (flags 1 and 4 together),
// ! not selectable only, ~ separator; and its ListboxData's top and last-hit rows.
std::string Rows(DialogHandle d, int32 item) {
  std::string out;
  for (int32 i = 0, n = DlgListCount(d, item); i < n; ++i) {
    Handle t = nullptr;
    EXPECT_TRUE(DlgListGetItemText(d, item, i, &t));
    const auto* items = *reinterpret_cast<Handle*>(reinterpret_cast<uInt8*>(*GetFPDataSpace(d)) +
                                                   PanelObj<Listbox>(d, ControlOf(d, item))->itemOffset + 4);
    uInt32 flags;
    std::memcpy(&flags, *items + 4 + 12 * i, 4);
    if (!out.empty()) out += ' ';
    out += LStrOf(t);
    if (flags & 0x2) out += '*';
    if ((flags & 0x5) == 0x5) out += '-';
    else if (flags & 0x4) out += '!';
    if (flags & 0x10) out += '~';
  }
  return out;
}
int16* ListWords(DialogHandle d, int32 item) {
  return reinterpret_cast<int16*>(reinterpret_cast<uInt8*>(*GetFPDataSpace(d)) +
                                  PanelObj<Listbox>(d, ControlOf(d, item))->itemOffset);
}
std::string RingTexts(DialogHandle d, int32 item) {
  const ObjID part = OFindPart(d, ControlOf(d, item), 12, 0);
  Handle list = PanelObj<MultiLabelObject>(d, part)->itemTexts;
  uInt32 n;
  std::memcpy(&n, *list, 4);
  std::string out;
  for (uInt32 i = 0, pos = 4; i < n; ++i) {
    const uInt8* s = reinterpret_cast<uInt8*>(*list) + pos;
    if (!out.empty()) out += ' ';
    out += std::string(reinterpret_cast<const char*>(s + 1), s[0]);
    pos += s[0] + 1u;
  }
  return out;
}
Handle StrListOf(std::initializer_list<const char*> strings, uInt32 claimed) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &claimed, 4);
  for (const char* s : strings) bytes += char(std::strlen(s)) + std::string(s);
  Handle h = AZNewHandle(int32(bytes.size()));
  std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

}  // namespace

// One list and one ring edited step by step: each row of the table acts on what the rows before
// it left and names the rows, the top row and what the routine answered.
TEST_F(DialogTest, ListsAndRingsEditTheirItems) {
  FilterLog log;
  DialogHandle d = Open(30, &log);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(ObjClassOf(d, ControlOf(d, 1)), kClassListbox);
  const int32 visible = PanelObj<Listbox>(d, ControlOf(d, 1))->visibleRows;
  ASSERT_GT(visible, 1);
  int32 row = -7;
  Handle text = AZNewHandle(0);
  auto P = [](const char* s) {
    static uInt8 buf[256];
    buf[0] = uInt8(std::strlen(s));
    std::memcpy(buf + 1, s, buf[0]);
    return buf;
  };
  const struct Step {
    const char* what;
    std::function<int32()> act;
    const char* rows;
    int32 answer;
  } kSteps[] = {
      {"deleting from an empty list", [&] { return DlgListDeleteItem(d, 1, 0), 0; }, "", 0},
      {"setting in an empty list", [&] { return DlgListSetItem(d, 1, 0, P("x"), 1), 0; }, "", 0},
      {"insert into an empty list", [&] { return DlgListInsertItem(d, 1, 0, P("b"), 20), 0; }, "b*", 0},
      {"insert at 0", [&] { return DlgListInsertItem(d, 1, 0, P("a"), 10), 0; }, "a* b", 0},
      {"insert at -1 appends", [&] { return DlgListInsertItem(d, 1, -1, P("d"), 40), 0; }, "a* b d", 0},
      {"insert inside", [&] { return DlgListInsertItem(d, 1, 2, P("c"), 30), 0; }, "a* b c d", 0},
      {"insert past the end appends", [&] { return DlgListInsertItem(d, 1, 99, P("e"), 50), 0; }, "a* b c d e", 0},
      {"setting beyond the end changes the last row", [&] { return DlgListSetItem(d, 1, 99, P("E"), 55), 0; },
       "a* b c d E", 0},
      {"the last row's new tag", [&] { return DlgListGetItemTag(d, 1, 4); }, "a* b c d E", 55},
      {"a tag outside the rows", [&] { return DlgListGetItemTag(d, 1, 5); }, "a* b c d E", 0},
      {"select row 1", [&] { return DlgListSelect(d, 1, 1, 0); }, "a b* c d E", 1},
      {"the selection", [&] { return DlgGetListSelection(d, 1, &row, text) * 100 + row; }, "a b* c d E", 101},
      {"disabling sets 1 and 4 and clears the selection", [&] { return DlgListEnableItem(d, 1, 1, 0), 0; },
       "a b- c d E", 0},
      {"no selection", [&] { return DlgGetListSelection(d, 1, &row, nullptr) * 100 + row; }, "a b- c d E", -1},
      {"a disabled row is not selected by the value", [&] { return DlgListSelect(d, 1, 1, 0); }, "a b- c d E", 1},
      {"enabling", [&] { return DlgListEnableItem(d, 1, 1, 1), 0; }, "a b c d E", 0},
      {"a row outside is ignored", [&] { return DlgListEnableItem(d, 1, 7, 0), 0; }, "a b c d E", 0},
      {"select row 2", [&] { return DlgListSelect(d, 1, 2, 0); }, "a b c* d E", 1},
      {"a separator tag on the selected row", [&] { return DlgListSetItem(d, 1, 2, P("-"), -1), 0; }, "a b -*!~ d E",
       0},
      {"a selected row that is not selectable answers false",
       [&] { return DlgGetListSelection(d, 1, &row, text) * 100 + row; }, "a b -*!~ d E", 2},
      {"the text search finds the same bytes", [&] { return DlgListFindText(d, 1, P("E")); }, "a b -*!~ d E", 4},
      {"the text search is case-sensitive", [&] { return DlgListFindText(d, 1, P("e")); }, "a b -*!~ d E", -1},
      {"delete the first row", [&] { return DlgListDeleteItem(d, 1, 0), 0; }, "b -*!~ d E", 0},
      {"delete beyond the end removes the last", [&] { return DlgListDeleteItem(d, 1, 9), 0; }, "b -*!~ d", 0},
      {"the strings that fit and tags past the handle",
       [&] {
         Handle s = StrListOf({"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11"}, 14);
         Handle tags = AZNewHandle(8);
         const int32 t[2] = {7, -3};
         std::memcpy(*tags, t, 8);
         DlgListSetItems(d, 1, s, tags);
         AZDisposeHandle(s);
         AZDisposeHandle(tags);
         return DlgListGetItemTag(d, 1, 0) * 100 + DlgListGetItemTag(d, 1, 2);
       },
       "r0 r1!~ r2 r3 r4 r5 r6 r7 r8 r9 r10 r11", 700},
      {"selecting with scroll brings the row into view", [&] { return DlgListSelect(d, 1, 10, 1); },
       "r0 r1!~ r2 r3 r4 r5 r6 r7 r8 r9 r10* r11", 1},
      {"the top row after it", [&] { return int32(ListWords(d, 1)[0]); }, "r0 r1!~ r2 r3 r4 r5 r6 r7 r8 r9 r10* r11",
       std::min(10 - visible / 2, 12 - visible)},
      {"taking a click reports the last-hit row",
       [&] {
         ListWords(d, 1)[1] = 3;
         return DlgTakeListClick(d, 1, &row) * 100 + row;
       },
       "r0 r1!~ r2 r3 r4 r5 r6 r7 r8 r9 r10* r11", 103},
      {"and resets it to -1", [&] { return DlgTakeListClick(d, 1, &row) * 100 + ListWords(d, 1)[1]; },
       "r0 r1!~ r2 r3 r4 r5 r6 r7 r8 r9 r10* r11", -1},
      {"clearing", [&] { return DlgListClear(d, 1), DlgListCount(d, 1); }, "", 0},
      {"clearing an empty list", [&] { return DlgListClear(d, 1), int32(ListWords(d, 1)[0]); }, "", 0},
      {"ring: insert at the end", [&] { return DlgRingInsertItem(d, 2, P("Four"), 3, nullptr); }, "", 0},
      {"ring: delete the first", [&] { return DlgRingDeleteItem(d, 2, 0), 0; }, "", 0},
      {"ring: clear", [&] { return DlgRingClearItems(d, 2); }, "", 0},
  };
  const char* kRingTexts[] = {"One Two Three Four", "Two Three Four", ""};
  size_t ringStep = 0;
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.act(), s.answer);
    EXPECT_EQ(Rows(d, 1), s.rows);
    if (std::strncmp(s.what, "ring: ", 6) == 0) { EXPECT_EQ(RingTexts(d, 2), kRingTexts[ringStep++]); }
  }
  EXPECT_EQ(LStrOf(text), "-");
  AZDisposeHandle(text);
  DlgDispose(d);
  EXPECT_TRUE(testkit::Alerts().empty());
}

// A ring whose items change under the value it shows draws the new item's text: the text drawn
// last is not kept.
TEST_F(DialogTest, RingShowsItsNewItemText) {
  FilterLog log;
  DialogHandle d = Open(30, &log);
  ASSERT_NE(d, nullptr);
  DlgShowWindow(d, 1);
  HWND host = static_cast<HWND>((*HeapRoot(d)->window)->host);
  const Rect panel = HeapRoot(d)->contentRect;
  Rect text = ObjHdr(d, OFindPart(d, ControlOf(d, 2), kPartItemTexts, 0))->bounds;
  RectOffset(&text, int16(-panel.left), int16(-panel.top));
  auto inkWidth = [&](const char* name) {
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    panelkit::Pump(100);
    int32 n = 0;
    const Rect box = panelkit::GrabClient(host, name).DarkBox(text, &n);
    return n > 0 ? RectWidth(&box) : 0;
  };
  const int32 before = inkWidth("dialog-ring-one");  // "One"
  const uInt8 wide[] = "\x0eWWWWWWWWWWWWWW";
  ASSERT_EQ(DlgRingClearItems(d, 2), kNoErr);
  ASSERT_EQ(DlgRingInsertItem(d, 2, wide, 0, nullptr), kNoErr);
  const int32 after = inkWidth("dialog-ring-wide");
  EXPECT_GT(before, 0);
  EXPECT_GT(after, before * 2) << before << " " << after;
  DlgDispose(d);
}

// ---- Alerts in real windows ----

namespace {

AlertLayout gLastLayout;
void KeepLayout(const AlertLayout& l) { gLastLayout = l; }

// The host window of the alert being run, brought to the front and painted.
HWND FrontAlert() {
  DialogHandle d = DlgCurrentModal();
  if (d == nullptr) return nullptr;
  HWND host = static_cast<HWND>((*HeapRoot(d)->window)->host);
  SetForegroundWindow(host);
  (void)panelkit::WaitPainted(host, 2000);
  return host;
}
// Answers the host message box of this thread (a failure report) with OK.
BOOL CALLBACK CloseBox(HWND w, LPARAM) {
  char cls[16] = {0};
  GetClassNameA(w, cls, sizeof cls);
  if (std::strcmp(cls, "#32770") == 0 && IsWindowVisible(w)) PostMessageA(w, WM_COMMAND, IDOK, 0);
  return TRUE;
}
void DismissHostBox() { EnumThreadWindows(GetCurrentThreadId(), CloseBox, 0); }
// Notes whether a host message box of this thread is shown.
BOOL CALLBACK FindBox(HWND w, LPARAM shown) {
  char cls[16] = {0};
  GetClassNameA(w, cls, sizeof cls);
  if (std::strcmp(cls, "#32770") == 0 && IsWindowVisible(w)) *reinterpret_cast<bool*>(shown) = true;
  return TRUE;
}

// The centre of an item of the alert being run, on the screen.
POINT ItemCentre(int32 item) {
  DialogHandle d = DlgCurrentModal();
  const Rect b = ObjHdr(d, ControlOf(d, item))->bounds;
  const Rect& panel = HeapRoot(d)->contentRect;
  POINT p{(b.left + b.right) / 2 - panel.left, (b.top + b.bottom) / 2 - panel.top};
  ClientToScreen(static_cast<HWND>((*HeapRoot(d)->window)->host), &p);
  return p;
}

}  // namespace

class AlertTest : public DescriptionDialogTest {
 protected:
  // Real keys reach the alerts through the host key table.
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    DescriptionDialogTest::SetUp();
    seam_ = WSetAlertSeam(nullptr);
    SetAlertLayoutProbe(KeepLayout);
  }
  void TearDown() override {
    SetAlertLayoutProbe(nullptr);
    WSetAlertSeam(seam_);
    DescriptionDialogTest::TearDown();
  }
  WAlertSeam seam_ = nullptr;
};

// Enter presses the default button, Escape cancels, a click presses the button under it; a
// default button out of range is reported and taken as 1.
TEST_F(AlertTest, KeysAndClicksEndTheAlert) {
  enum Input { kEnter, kEscape, kClick2 };
  const struct {
    const char* what;
    int32 buttons, defaultButton;
    Input input;
    int32 answer;
    bool reported;
  } kCases[] = {
      {"Enter, two buttons, default 1", 2, 1, kEnter, 1, false},
      {"Enter, two buttons, default 2", 2, 2, kEnter, 0, false},
      {"Escape, two buttons", 2, 1, kEscape, 0, false},
      {"click on button 2, two buttons", 2, 1, kClick2, 0, false},
      {"Escape, three buttons", 3, 1, kEscape, 3, false},
      {"click on button 2, three buttons", 3, 1, kClick2, 2, false},
      {"Enter, three buttons, default 3", 3, 3, kEnter, 3, false},
      {"default 0 is taken as 1", 2, 0, kEnter, 1, true},
      {"Enter, one button", 1, 1, kEnter, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    int32 focus = -1;
    std::vector<std::function<void()>> steps;
    // The failure report's host box comes first: answered as a person would.
    if (c.reported) steps.push_back(DismissHostBox);
    steps.push_back([] {});
    steps.push_back([&] {
      ASSERT_NE(FrontAlert(), nullptr);
      focus = DlgGetKeyFocus(DlgCurrentModal());
      if (c.input == kEnter) {
        panelkit::PressKey(VK_RETURN);
      } else if (c.input == kEscape) {
        panelkit::PressKey(VK_ESCAPE);
      } else {
        const POINT p = ItemCentre(2);
        panelkit::MoveMouse(p.x, p.y);
        panelkit::PressLeftButton();
      }
    });
    // Bounded: an alert the input did not end is cancelled, and the case fails.
    bool stuck = false;
    for (int32 i = 0; i < 30; ++i) steps.push_back([] {});
    steps.push_back([&] {
      if (DialogHandle d = DlgCurrentModal()) {
        stuck = true;
        PostKey(d, 27);
      }
    });
    RunSteps(steps);
    testkit::DebugCapture debug;
    const char* message = "Replace the file?";
    int32 answer = 0;
    if (c.buttons == 1) OneButtonAlert(kAlertCStr, message, nullptr, kAlertCentred, kAlertCentred);
    else if (c.buttons == 2)
      answer = TwoButtonAlert(kAlertCStr, message, nullptr, nullptr, c.defaultButton, kAlertCentred, kAlertCentred);
    else
      answer = ThreeButtonAlert(kAlertCStr, message, nullptr, nullptr, nullptr, c.defaultButton, kAlertCentred,
                                kAlertCentred);
    StopSteps();
    EXPECT_FALSE(stuck);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(focus, 0);
    bool logged = false;
    for (const auto& l : debug.Lines()) logged |= l.find("Buttons are one based.  Use either 1 or 2.") == 0;
    EXPECT_EQ(logged, c.reported);
    EXPECT_EQ(DlgCurrentModal(), nullptr);
  }
}

// An alert run below the main loop (as the start-up's open of a VI raises one) while a panel
// window is the drawing port: its loop is the top level and runs without that port, so no slice
// finds a window set up there and no failure is reported; the panel gets its port back.
TEST_F(AlertTest, AnAlertBeforeTheMainLoopWhileAPanelIsThePortReportsNoFailure) {
  FilterLog log;
  DialogHandle panel = Open(12, &log);
  ASSERT_NE(panel, nullptr);
  DlgShowWindow(panel, 0);
  WindowRef w = HeapRoot(panel)->window;
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(WLoopLevel(), 0);
  int32 reports = 0, slices = 0;
  bool pressed = false;
  static int32* gSlices;
  gSlices = &slices;
  WSetExecProcs(
      [](int32) -> int32 {
        ++*gSlices;
        return 0;
      },
      nullptr);
  std::vector<std::function<void()>> steps;
  // Each failure report is answered; after two the alert is ended too, so that a loop that
  // reports on every pass still ends.
  for (int32 i = 0; i < 60; ++i)
    steps.push_back([&] {
      bool box = false;
      EnumThreadWindows(GetCurrentThreadId(), FindBox, LPARAM(&box));
      if (box) {
        if (++reports >= 2 && DlgCurrentModal() != nullptr && DlgCurrentModal() != panel)
          DlgPostEnd(DlgCurrentModal(), 1, 0);
        DismissHostBox();
      } else if (!pressed && DlgCurrentModal() != nullptr && DlgCurrentModal() != panel && FrontAlert() != nullptr) {
        pressed = true;
        panelkit::PressKey(VK_RETURN);
      }
    });
  steps.push_back([] {
    if (DialogHandle d = DlgCurrentModal()) PostKey(d, 27);
  });
  RunSteps(steps);
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  OneButtonAlert(kAlertCStr, "The VI could not be opened.", nullptr, kAlertCentred, kAlertCentred);
  EXPECT_EQ(gPort.window, w);
  WDone(saved);
  StopSteps();
  WSetExecProcs(nullptr, nullptr);
  EXPECT_TRUE(pressed);
  EXPECT_GT(slices, 0);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(DlgCurrentModal(), nullptr);
  DlgDispose(panel);
}

// An alert run from a running dialog's filter gives the dialog its key focus back.
TEST_F(AlertTest, AlertFromADialogsFilterRestoresItsFocus) {
  FilterLog log;
  DialogHandle outer = Open(12, &log);
  ASSERT_NE(outer, nullptr);
  const uInt8 text[] = "\x05hello";
  (void)DlgSetItemValue(outer, 3, kDlgValPStr, const_cast<uInt8*>(text));
  int32 answer = -1, focusAfter = -1;
  log.act = [&](WEvent* ev, DialogHandle d) {
    if (ev->code != weDlgCancel) return 0;
    answer = TwoButtonAlert(kAlertPStr, "\x0aGo ahead?", nullptr, nullptr, 1, kAlertCentred, kAlertCentred);
    focusAfter = DlgGetKeyFocus(outer);
    DlgEndModal(d, 1);
    return 1;
  };
  RunSteps({[&] {
              (void)DlgSetKeyFocus(outer, 3, 0, 0);
              PostKey(outer, 27);
            },
            [] {}, [] {},
            [] {
              ASSERT_NE(FrontAlert(), nullptr);
              panelkit::PressKey(VK_RETURN);
            }});
  EXPECT_EQ(DlgRunModal(outer), 1);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(focusAfter, 3);
  DlgDispose(outer);
}

// What a person sees: each alert laid out around its message, the buttons in a row under it, 20
// apart, the default button framed, a long message wrapped.
TEST_F(AlertTest, ScreenshotsShowTheLayout) {
  const std::string kLong =
      "The table could not be written to the folder you chose, because the folder does not exist or "
      "is not writable.  Choose another folder, or make this one, and write the table again.";
  const struct {
    const char* name;
    int32 buttons;
    std::string message;
    bool wrapped;
  } kCases[] = {
      {"alert-one", 1, "The table was written.", false},
      {"alert-two", 2, kLong, true},
      {"alert-three", 3, "Save the changes to the table before closing?", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool saved = false;
    Rect text{}, buttons[3]{}, panel{};
    int32 framed = 0, inkOutside = -1, inkInside = 0, inkHeight = 0;
    RunSteps({[] {},
              [&] {
                HWND host = FrontAlert();
                ASSERT_NE(host, nullptr);
                DialogHandle d = DlgCurrentModal();
                panel = HeapRoot(d)->contentRect;
                for (int32 i = 1; i <= c.buttons; ++i) buttons[i - 1] = ObjHdr(d, ControlOf(d, i))->bounds;
                text = ObjHdr(d, OFindPart(d, ControlOf(d, c.buttons + 1), kPartText, 0))->bounds;
                RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                RECT client;
                GetClientRect(host, &client);
                panelkit::OffscreenDIB img(client.right, client.bottom);
                panelkit::CopyWindowPixels(host, img);
                saved = img.Save(c.name);
                auto dark = [&](int32 x, int32 y) {
                  const COLORREF p = img.Pixel(x - panel.left, y - panel.top);
                  return GetRValue(p) < 0x50 && GetGValue(p) < 0x50 && GetBValue(p) < 0x50;
                };
                // The default button's frame: dark just above it.
                for (int32 x = buttons[0].left; x < buttons[0].right; ++x) framed += dark(x, buttons[0].top - 1);
                // The message's ink lies inside its text part; between it and the buttons there is none.
                inkOutside = 0;
                for (int32 y = panel.top; y < buttons[0].top - 3; ++y)
                  for (int32 x = panel.left; x < panel.right; ++x) {
                    const bool in = y >= text.top && y < text.bottom && x >= text.left && x < text.right;
                    if (dark(x, y)) (in ? inkInside : inkOutside) += 1;
                  }
                // The height of the message's ink: one line of the dialog font, or several.
                int32 first = -1, last = -1;
                for (int32 y = text.top; y < text.bottom; ++y)
                  for (int32 x = text.left; x < text.right; ++x)
                    if (dark(x, y)) {
                      if (first < 0) first = y;
                      last = y;
                    }
                inkHeight = first < 0 ? 0 : last - first + 1;
                PostKey(d, 27);
              }});
    if (c.buttons == 1) OneButtonAlert(kAlertCStr, c.message.c_str(), nullptr, kAlertCentred, kAlertCentred);
    else if (c.buttons == 2)
      (void)TwoButtonAlert(kAlertCStr, c.message.c_str(), nullptr, nullptr, 1, kAlertCentred, kAlertCentred);
    else
      (void)ThreeButtonAlert(kAlertCStr, c.message.c_str(), nullptr, nullptr, nullptr, 1, kAlertCentred, kAlertCentred);
    EXPECT_TRUE(saved);
    const AlertLayout& l = gLastLayout;
    for (int32 i = 0; i < c.buttons; ++i) {
      EXPECT_EQ(buttons[i].top, l.buttonTop) << i;
      EXPECT_EQ(buttons[i].left, l.buttonLeft[i]) << i;
      if (i > 0) { EXPECT_EQ(buttons[i].left - buttons[i - 1].right, 20) << i; }
    }
    EXPECT_EQ(l.buttonTop, l.text.bottom + 25);
    EXPECT_GT(framed, RectWidth(&buttons[0]) / 2);
    EXPECT_GT(inkInside, 0);
    EXPECT_EQ(inkOutside, 0);
    // A line of the dialog font is under 20 pixels high.
    EXPECT_EQ(inkHeight > 20, c.wrapped) << inkHeight;
    EXPECT_LT(inkHeight, RectHeight(&text));
    EXPECT_EQ(RectWidth(&panel), l.width);
  }
}

// ---- Calls from the execution thread ----

namespace {

std::vector<uInt32> gServedOn;
void RecordServed(uInt32 thread) { gServedOn.push_back(thread); }
std::vector<uInt32> gAlertThreads;
int32 RecordAlertThread(const char*) {
  gAlertThreads.push_back(uInt32(GetCurrentThreadId()));
  return 2;
}

std::vector<uInt32> gFileDialogThreads;
MgErr RecordFileDialogThread(const FileDialogRequest*, Path) {
  gFileDialogThreads.push_back(uInt32(GetCurrentThreadId()));
  return kErrCancelled;
}

struct OffThreadDialog {
  RsrcRefnum file;
  int32 rows = -1, alert = -1;
  MgErr fileDialog = kNoErr;
};
DWORD WINAPI DialogFromAnotherThread(LPVOID arg) {
  auto* c = static_cast<OffThreadDialog*>(arg);
  DialogHandle d = DlgNewFromRsrc(c->file, 30, nullptr, 13, nullptr, 0);
  if (d == nullptr) return 1;
  DlgListInsertItem(d, 1, -1, reinterpret_cast<ConstPStr>("\x03one"), 1);
  DlgListInsertItem(d, 1, -1, reinterpret_cast<ConstPStr>("\x03two"), 2);
  c->rows = DlgListCount(d, 1) * 10 + DlgListGetItemTag(d, 1, 1);
  DlgDispose(d);
  c->alert =
      ThreeButtonAlert(kAlertCStr, "From the diagram", nullptr, nullptr, nullptr, 1, kAlertCentred, kAlertCentred);
  Path p = FEmptyPath(nullptr);
  c->fileDialog = FileDialog(kAlertCentred, kAlertCentred, nullptr, p, nullptr, nullptr, kFDBrowse | kFDChooseFiles, 0,
                             nullptr, nullptr, kFDFLNone);
  FDisposePath(p);
  return 0;
}

}  // namespace

// A shown list draws what it holds when its item is drawn after a change (DlgDrawItem): three
// rows inked, then the last gone after a delete, then the first's text changed.
TEST_F(DialogTest, AShownListDrawsEachChange) {
  FilterLog log;
  DialogHandle d = Open(30, &log);
  ASSERT_NE(d, nullptr);
  const ObjID lb = ControlOf(d, 1);
  ASSERT_GT(PanelObj<Listbox>(d, lb)->visibleRows, 3);
  auto P = [](const char* s) {
    static uInt8 buf[256];
    buf[0] = uInt8(std::strlen(s));
    std::memcpy(buf + 1, s, buf[0]);
    return buf;
  };
  for (const char* t : {"alpha", "beta", "gamma"}) DlgListInsertItem(d, 1, -1, P(t), 1);
  // Per visible row, the pixels that are not the list's white; and the first row's pixels.
  std::vector<std::vector<int32>> inked;
  std::vector<std::vector<COLORREF>> first;
  auto look = [&] {
    HWND host = static_cast<HWND>((*HeapRoot(d)->window)->host);
    (void)panelkit::WaitPainted(host, 2000);
    RECT client;
    GetClientRect(host, &client);
    panelkit::OffscreenDIB img(client.right, client.bottom);
    panelkit::CopyWindowPixels(host, img);
    Rect rows{};
    (void)LBGetRects(d, lb, &rows, nullptr);
    const Rect panel = HeapRoot(d)->contentRect;
    const int32 h = PanelObj<Listbox>(d, lb)->rowHeight;
    std::vector<int32> counts;
    std::vector<COLORREF> top;
    for (int32 r = 0; r < 4; ++r) {
      int32 n = 0;
      for (int32 y = rows.top + r * h; y < rows.top + (r + 1) * h && y < rows.bottom; ++y)
        for (int32 x = rows.left; x < rows.right; ++x) {
          const COLORREF p = img.Pixel(x - panel.left, y - panel.top);
          n += p != RGB(255, 255, 255);
          if (r == 0) top.push_back(p);
        }
      counts.push_back(n);
    }
    inked.push_back(counts);
    first.push_back(top);
  };
  RunSteps({[&] { look(); },
            [&] {
              DlgListDeleteItem(d, 1, 2);
              DlgDrawItem(d, 1);
              look();
            },
            [&] {
              DlgListSetItem(d, 1, 0, P("omega"), 1);
              DlgDrawItem(d, 1);
              look();
              Post(d, kEndScriptCode);
            }});
  EXPECT_EQ(DlgRunModal(d), -99);
  StopSteps();
  ASSERT_EQ(inked.size(), 3u);
  for (int32 r = 0; r < 3; ++r) EXPECT_GT(inked[0][size_t(r)], 0) << "row " << r;
  EXPECT_EQ(inked[0][3], 0);
  EXPECT_GT(inked[1][1], 0);
  EXPECT_EQ(inked[1][2], 0);  // the deleted row is drawn empty
  EXPECT_NE(first[2], first[1]);  // the new text shows
  DlgDispose(d);
}

// With the execution thread running, the dialog and alert routines called on another thread run
// whole on the user-interface thread while the caller waits.
TEST_F(DialogTest, CallsFromTheExecutionThreadRunOnTheUserInterfaceThread) {
  const int32 threads = ThreadsAvailable();
  ThreadSetAvailable(1);
  KernelSetDisableExecThreads(0);
  InitExec();
  ASSERT_EQ(KernelThreaded(), 1);
  WNDCLASSA probe;
  if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kFrameClass, &probe)) WRegisterClasses();
  void* const oldFrame = DeviceGetFrameWindow();
  HWND frame = CreateWindowExA(0, kFrameClass, "", WS_POPUP, -10000, -10000, 10, 10, nullptr, nullptr,
                               static_cast<HINSTANCE>(WInstanceHandle()), nullptr);
  ASSERT_NE(frame, nullptr);
  DeviceSetFrameWindow(frame);
  gServedOn.clear();
  gAlertThreads.clear();
  gFileDialogThreads.clear();
  DlgSetHandOffProbe(RecordServed);
  WAlertSeam seam = WSetAlertSeam(RecordAlertThread);
  const FileDialogSeam fileSeam = SetFileDialogSeam(RecordFileDialogThread);
  OffThreadDialog call{file_};
  HANDLE t = CreateThread(nullptr, 0, DialogFromAnotherThread, &call, 0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(KernelUIWait(t, 20000), 1);
  CloseHandle(t);
  SetFileDialogSeam(fileSeam);
  WSetAlertSeam(seam);
  DlgSetHandOffProbe(nullptr);
  EXPECT_EQ(call.rows, 22);
  EXPECT_EQ(call.alert, 2);
  EXPECT_EQ(call.fileDialog, kErrCancelled);
  ASSERT_EQ(gFileDialogThreads.size(), 1u);
  EXPECT_EQ(gFileDialogThreads[0], uInt32(GetCurrentThreadId()));
  // New, two inserts, count, tag, dispose, the alert and the file dialog: each handed over once.
  ASSERT_EQ(gServedOn.size(), 8u);
  for (uInt32 id : gServedOn) EXPECT_EQ(id, uInt32(GetCurrentThreadId()));
  ASSERT_EQ(gAlertThreads.size(), 1u);
  EXPECT_EQ(gAlertThreads[0], uInt32(GetCurrentThreadId()));
  DeviceSetFrameWindow(oldFrame);
  DestroyWindow(frame);
  ShutdownExec();
  KernelSetDisableExecThreads(1);
  ThreadSetAvailable(threads);
}

// An item moved by a distance: down by v and right by h, its parts with it.
TEST_F(DialogTest, OffsetItemMovesByTheDistance) {
  FilterLog log;
  DialogHandle d = Open(12, &log);
  ASSERT_NE(d, nullptr);
  Rect before, after;
  DlgGetItemBounds(d, 1, &before);
  const ObjID text = OFindPart(d, ControlOf(d, 1), kPartBoolean2, 0);
  const Rect textBefore = ObjHdr(d, text)->bounds;
  DlgOffsetItem(d, 1, Point{5, -7});
  DlgGetItemBounds(d, 1, &after);
  EXPECT_EQ(after.top - before.top, 5);
  EXPECT_EQ(after.left - before.left, -7);
  EXPECT_EQ(RectWidth(&after), RectWidth(&before));
  EXPECT_EQ(ObjHdr(d, text)->bounds.top - textBefore.top, 5);
  EXPECT_EQ(ObjHdr(d, text)->bounds.left - textBefore.left, -7);
  DlgDispose(d);
}
