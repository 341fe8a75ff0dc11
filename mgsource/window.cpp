// Window manager: the modal alert.
#include "window.h"

#include <windows.h>

#include <cstring>

namespace {
HWND gMainFrame;
Bool32 gHostDialogUp;
Bool32 gAlertUp;
WAlertSeam gAlertSeam;

// Every window of the program gets a repaint (the main frame owns them all).
void InvalidateAllWindows() {
  if (gMainFrame != nullptr)
    RedrawWindow(gMainFrame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}
}  // namespace

extern "C" {

int32 WAlert(ConstPStr message) {
  char text[256];
  size_t n = message != nullptr ? message[0] : 0;
  if (n > 0) memcpy(text, message + 1, n);
  text[n] = 0;
  Bool32 savedHostDialog = gHostDialogUp;
  gHostDialogUp = 1;
  gAlertUp = 1;
  int32 result;
  if (gAlertSeam != nullptr)
    result = gAlertSeam(text);
  else
    result = MessageBoxA(gMainFrame, text, "", MB_OK | MB_ICONEXCLAMATION);
  gHostDialogUp = savedHostDialog;
  gAlertUp = 0;
  InvalidateAllWindows();
  return result;
}

void WSetMainFrameHost(void* hwnd) { gMainFrame = static_cast<HWND>(hwnd); }
void* WGetMainFrameHost() { return gMainFrame; }
Bool32 WHostDialogUp() { return gHostDialogUp; }
Bool32 WAlertUp() { return gAlertUp; }

WAlertSeam WSetAlertSeam(WAlertSeam seam) {
  WAlertSeam previous = gAlertSeam;
  gAlertSeam = seam;
  return previous;
}

}  // extern "C"
