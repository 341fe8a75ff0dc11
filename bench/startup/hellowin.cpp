// The start-up benchmark's reference: the least a Win32 program does to show something, one
// window and one line of text drawn on its first WM_PAINT. It runs until it is closed.
#include <windows.h>

namespace {

LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      static const char kText[] = "The reference window of the start-up benchmark";
      TextOutA(dc, 20, 20, kText, int(sizeof kText - 1));
      EndPaint(w, &ps);
      return 0;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(w, msg, wp, lp);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int show) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = "QxBenchHello";
  if (!RegisterClassA(&wc)) return 1;
  HWND w = CreateWindowA("QxBenchHello", "Bench Hello", WS_OVERLAPPEDWINDOW, 80, 80, 470, 280, nullptr, nullptr, inst,
                         nullptr);
  if (w == nullptr) return 1;
  ShowWindow(w, show);
  UpdateWindow(w);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return int(m.wParam);
}
