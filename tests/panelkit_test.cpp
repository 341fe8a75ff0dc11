// The panel test kit's screen shots show what a window drew last, however it drew it.
#include <gtest/gtest.h>
#include <windows.h>

#include "panelkit.h"

namespace {

COLORREF gPaintColour = RGB(255, 255, 255);

LRESULT CALLBACK PaintProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_PAINT) return DefWindowProcA(hwnd, msg, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  HBRUSH brush = CreateSolidBrush(gPaintColour);
  FillRect(dc, &ps.rcPaint, brush);
  DeleteObject(brush);
  EndPaint(hwnd, &ps);
  return 0;
}

void Fill(HWND hwnd, COLORREF colour) {
  HDC dc = GetDC(hwnd);
  HBRUSH brush = CreateSolidBrush(colour);
  RECT r{0, 0, 4000, 4000};
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  ReleaseDC(hwnd, dc);
}

// Each colour drawn and shot at once, without a look at the messages between: the drawing through
// a window's device context outside painting, and a whole redraw painted at once.
TEST(PanelKitShot, ShowsWhatTheWindowDrewLast) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = PaintProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QXKitShotTest";
  ASSERT_TRUE(RegisterClassA(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
  HWND hwnd = CreateWindowA(wc.lpszClassName, "shot", WS_POPUP | WS_VISIBLE, 40, 40, 120, 80, nullptr, nullptr,
                            wc.hInstance, nullptr);
  ASSERT_NE(hwnd, nullptr);
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  panelkit::Pump(300);
  const COLORREF kColours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0), RGB(0, 255, 255)};
  const struct {
    const char* how;
    void (*draw)(HWND, COLORREF);
  } kWays[] = {
      {"through its device context", Fill},
      {"redrawn at once",
       [](HWND h, COLORREF c) {
         gPaintColour = c;
         RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
       }},
  };
  for (const auto& way : kWays) {
    for (COLORREF colour : kColours) {
      SCOPED_TRACE(testing::Message() << way.how << " " << std::hex << colour);
      way.draw(hwnd, colour);
      const panelkit::Shot shot = panelkit::GrabClient(hwnd, "kit-shot");
      ASSERT_EQ(shot.w, 120);
      ASSERT_EQ(shot.h, 80);
      EXPECT_EQ(shot.At(0, 0), colour);
      EXPECT_EQ(shot.At(119, 79), colour);
    }
  }
  DestroyWindow(hwnd);
  panelkit::Pump(50);
}

}  // namespace
