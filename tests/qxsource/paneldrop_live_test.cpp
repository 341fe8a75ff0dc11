// Text dragged from another program onto a loaded panel in its real window (the virtual
// display): the host's drop-target calls reach the target the window registered, the panel's
// drop handler runs the drag over the string control's text, and the dropped text, taken by the
// length of the block it came in, becomes the string's value when the edit is committed.
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>

#include <cstring>
#include <string>

#include "FONTMGR.h"
#include "data.h"
#include "device.h"
#include "dragdrop.h"
#include "drawmgr.h"
#include "dropdata.h"
#include "droptgt.h"
#include "eventq.h"
#include "filemgr.h"
#include "fixtures/load_fixtures.inc"
#include "image.h"
#include "initlink.h"
#include "instr.h"
#include "keytrans.h"
#include "load.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "resource.h"
#include "testkit.h"
#include "textmgr.h"
#include "typemgr.h"
#include "window.h"

namespace {

void PumpHost(int ms) {
  const DWORD end = GetTickCount() + DWORD(ms);
  MSG m;
  do {
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    Sleep(10);
  } while (GetTickCount() < end);
}

// A {u32 length, bytes} text of the application zone (a text record's) or the data zone (a
// string value).
std::string TextOf(Handle h, bool data = false) {
  if (h == nullptr || *h == nullptr || (data ? DZGetHandleSize(h) : AZGetHandleSize(h)) < 4) return "<none>";
  int32 n = 0;
  std::memcpy(&n, *h, 4);
  return std::string(reinterpret_cast<const char*>(*h) + 4, size_t(n));
}

// The dark pixels of the window's client area inside the rectangle (client coordinates).
int32 DarkIn(HWND host, RECT r, const char* shot) {
  RECT client{};
  GetClientRect(host, &client);
  panelkit::OffscreenDIB dib(client.right, client.bottom);
  HDC dc = GetDC(host);
  BitBlt(dib.DC(), 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  ReleaseDC(host, dc);
  if (shot != nullptr) { EXPECT_TRUE(dib.Save(shot)); }
  int32 n = 0;
  for (int32 y = r.top; y < r.bottom && y < client.bottom; ++y)
    for (int32 x = r.left; x < r.right && x < client.right; ++x) {
      const COLORREF p = dib.Pixel(x, y);
      n += GetRValue(p) < 0x60 && GetGValue(p) < 0x60 && GetBValue(p) < 0x60;
    }
  return n;
}

class PanelDropLive : public testing::Test {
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
    // The window registers its drop target only while OLE is up, as it is in the application.
    oleWasStarted_ = OleStarted() != 0;
    OleStartup();
    char dir[MAX_PATH + 1];
    GetTempPathA(sizeof dir, dir);
    file_ = std::string(dir) + "qxdrop" + std::to_string(GetCurrentProcessId()) + ".vi";
    HANDLE f = CreateFileA(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(f, kLoadVI_dropstring, DWORD(sizeof kLoadVI_dropstring), &put, nullptr));
    CloseHandle(f);
  }
  void TearDown() override {
    if (!oleWasStarted_) OleShutdown();
    DeleteFileA(file_.c_str());
    DMgrFinish();
    IMgrFinish();
  }

  // Loads the VI and opens its panel: the window, and the string control with its text part.
  WindowRec** Open(VIRecordHandle* vi, ObjID* string) {
    Path path = nullptr;
    EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(file_.data()), int32(file_.size()), &path), kNoErr);
    RsrcRefnum rf = 0;
    EXPECT_EQ(ROpenFile(path, kRsrcReadOnly, &rf, nullptr, nullptr), kNoErr);
    EXPECT_EQ(LoadInstrument(path, 0, nullptr, rf, vi, 0), kFindFoundNearby);
    if (*vi == nullptr || EnsureFPLoaded(*vi) != kNoErr) return nullptr;
    ObjHeap heap = (**vi)->panelHeap;
    const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
    *string = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, 0))->control;
    WindowRec** w = OpenFPWindowAt(*vi, heap, 1);
    if (w == nullptr) return nullptr;
    HeapRoot(heap)->contentRect = (*w)->portRect;
    PumpHost(200);
    RedrawWindow(static_cast<HWND>((*w)->host), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    PumpHost(100);
    return w;
  }
  void Close(VIRecordHandle vi) {
    ObjHeap heap = (*vi)->panelHeap;
    if (HeapRoot(heap)->keyFocus != 0) (void)ForceEndKeyFocus(heap);
    CloseFPWindow(heap, 0);
    EXPECT_EQ(CloseVI(vi, 0, 0, 0), 0);
    PumpHost(50);
  }

  std::string file_;
  bool oleWasStarted_ = false;
};

// The host's drag over the string's text and drop, through the target the window registered:
// the text lands in the string's text, is committed into its value, and shows. The text is the
// block's bytes up to a terminator inside it, never read past the block; line ends become line
// feeds. While the panel's VI is not in the state in which labels take text, the window refuses
// the drag and nothing changes.
TEST_F(PanelDropLive, TextFromAnotherProgramLandsInAStringThroughTheWindowsTarget) {
  const struct {
    const char* what;
    std::string block;
    bool takesText;  // the VI in the state in which labels take dropped text
    const char* value;
    const char* shot;  // the panel saved after the drop, when named
  } kCases[] = {
      {"a block without a terminator", std::string("dropped"), true, "dropped", "panel-text-drop"},
      {"a terminator early in the block", std::string("ab\0cdef", 7), true, "ab", nullptr},
      {"CR LF line ends", std::string("one\r\ntwo\0", 9), true, "one\ntwo", nullptr},
      {"outside that state", std::string("dropped"), false, "", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    VIRecordHandle vi = nullptr;
    ObjID string = 0;
    WindowRec** w = Open(&vi, &string);
    ASSERT_NE(w, nullptr);
    ObjHeap heap = (*vi)->panelHeap;
    const ObjID text = OFindPart(heap, string, kPartText, 0);
    ASSERT_NE(text, 0u);
    HWND host = static_cast<HWND>((*w)->host);
    auto* target = reinterpret_cast<IDropTarget*>((*w)->dropTarget);
    ASSERT_NE(target, nullptr) << "the panel window registered no drop target";
    if (c.takesText) (*vi)->state |= kVIStateUpdatePending;

    // The string's text in client and screen coordinates.
    const Rect port = (*w)->portRect, b = ObjHdr(heap, text)->bounds;
    const RECT inClient{b.left - port.left, b.top - port.top, b.right - port.left, b.bottom - port.top};
    POINT at{inClient.left + 4, (inClient.top + inClient.bottom) / 2};
    ClientToScreen(host, &at);
    const int32 before = DarkIn(host, inClient, nullptr);

    droptest::TestData data;
    data.offerText = true;
    data.text = c.block;
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    const POINTL pt{at.x, at.y};
    // Entering is taken by any panel; the objects under the mouse decide from the first move.
    EXPECT_EQ(target->DragEnter(&data, MK_LBUTTON, pt, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    const DWORD want = c.takesText ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target->DragOver(MK_LBUTTON, pt, &effect), S_OK);
    EXPECT_EQ(effect, want);
    if (c.takesText) { EXPECT_EQ(TGetDropCaretOffset(), 0) << "the drop mark at the text's start"; }
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target->Drop(&data, MK_LBUTTON, pt, &effect), S_OK);
    EXPECT_EQ(effect, want);
    EXPECT_EQ(data.refs, 1) << "the target keeps no reference to the data";
    PumpHost(50);

    // The text part holds the text; the commit makes it the string's value.
    EXPECT_EQ(TextOf(TGetText(PanelObj<LabelObject>(heap, text)->text)), c.value);
    if (c.takesText) {
      EXPECT_NE(HeapRoot(heap)->keyFocus, 0u) << "the drop gave the string no key focus";
      (void)CommitKeyFocus(heap);
    }
    Handle value = nullptr;
    const int32 offset = OGetData(heap, string, 0, kGetDataValue, &value);
    ASSERT_NE(value, nullptr);
    ASSERT_GE(offset, 0);
    Handle str = nullptr;
    std::memcpy(&str, *value + offset, 4);
    EXPECT_EQ(TextOf(str, true), c.value);

    (*vi)->state &= ~kVIStateUpdatePending;
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    PumpHost(100);
    const int32 after = DarkIn(host, inClient, c.shot);
    EXPECT_EQ(before, 0) << "the string starts empty";
    if (c.takesText) {
      EXPECT_GT(after, 10) << "the dropped text shows";
    } else {
      EXPECT_EQ(after, 0);
    }
    Close(vi);
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// The source side of a drag in this process: the drag goes on while the host asks a few times,
// then drops.
class DropAfter : public IDropSource {
 public:
  explicit DropAfter(int asks) : left_(asks) {}
  int asked = 0;
  HRESULT __stdcall QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override { return 2; }
  ULONG __stdcall Release() override { return 1; }
  HRESULT __stdcall QueryContinueDrag(BOOL escape, DWORD) override {
    ++asked;
    if (escape) return DRAGDROP_S_CANCEL;
    return --left_ > 0 ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT __stdcall GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  int left_;
};

// A real drag by the host's drag loop with the mouse over the string's text: the host finds
// the panel window's registered target itself, and the drop ends as a copy of the text.
TEST_F(PanelDropLive, TheHostsOwnDragLoopFindsThePanelsTarget) {
  VIRecordHandle vi = nullptr;
  ObjID string = 0;
  WindowRec** w = Open(&vi, &string);
  ASSERT_NE(w, nullptr);
  ObjHeap heap = (*vi)->panelHeap;
  const ObjID text = OFindPart(heap, string, kPartText, 0);
  ASSERT_NE(text, 0u);
  HWND host = static_cast<HWND>((*w)->host);
  (*vi)->state |= kVIStateUpdatePending;
  SetForegroundWindow(host);
  const Rect port = (*w)->portRect, b = ObjHdr(heap, text)->bounds;
  POINT at{b.left - port.left + 4, (b.top + b.bottom) / 2 - port.top};
  ClientToScreen(host, &at);
  SetCursorPos(at.x, at.y);
  PumpHost(100);
  droptest::TestData data;
  data.offerText = true;
  data.text = "dragged";
  DropAfter source(6);
  DWORD effect = DROPEFFECT_NONE;
  EXPECT_EQ(DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_DROP);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
  EXPECT_GE(source.asked, 6);
  PumpHost(50);
  EXPECT_EQ(TextOf(TGetText(PanelObj<LabelObject>(heap, text)->text)), "dragged");
  (void)CommitKeyFocus(heap);
  Handle value = nullptr;
  const int32 offset = OGetData(heap, string, 0, kGetDataValue, &value);
  ASSERT_NE(value, nullptr);
  Handle str = nullptr;
  std::memcpy(&str, *value + offset, 4);
  EXPECT_EQ(TextOf(str, true), "dragged");
  (*vi)->state &= ~kVIStateUpdatePending;
  Close(vi);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

}  // namespace
