// Error reports: the display texts of manager and VI error codes.
#include "showerr.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "dbgtools.h"
#include "instr.h"
#include "support.h"
#include "window.h"

namespace {
constexpr int32 kMgErrorList = 10001;
constexpr int32 kVIErrorList = 10002;
constexpr MgErr kFirstVIError = 1000;
constexpr int32 kUnspecifiedEntry = 19;  // of the VI error list
constexpr char kUnspecified[] = "Unspecified error occurred.";

RsrcRefnum gTextFile;

#include "showtexts.inc"

constexpr int32 kNotRunnableList = 14200;

// An entry that exists and is not empty, from the error-text file or else the built-in lists.
bool Entry(int32 list, int32 index, PStr text) {
  text[0] = 0;
  if (gTextFile) return RGetIndString(gTextFile, text, list, index) == kNoErr && text[0] != 0;
  constexpr int32 nNotRunnable = int32(sizeof kStrList14200 / sizeof kStrList14200[0]);
  const char* s = list != kNotRunnableList              ? DBErrorListEntry(list, index)
                  : index >= 1 && index <= nNotRunnable ? kStrList14200[index - 1]
                                                        : nullptr;
  if (s == nullptr) return false;
  size_t n = strlen(s);
  if (n > 255) n = 255;
  memcpy(text + 1, s, n);
  text[0] = uInt8(n);
  return n != 0;
}
}  // namespace

extern "C" void GetErrorText(MgErr code, PStr text) {
  if (text == nullptr) return;
  text[0] = 0;
  if (code == kNoErr) return;
  bool found =
      code >= kFirstVIError ? Entry(kVIErrorList, code - (kFirstVIError - 1), text) : Entry(kMgErrorList, code, text);
  if (found || Entry(kVIErrorList, kUnspecifiedEntry, text)) return;
  text[0] = uInt8(sizeof kUnspecified - 1);
  memcpy(text + 1, kUnspecified, sizeof kUnspecified - 1);
}

void SetErrorTextFile(RsrcRefnum refnum) { gTextFile = refnum; }
RsrcRefnum ErrorTextFile() { return gTextFile; }

extern "C" MgErr ReportError(MgErr code, ConstPStr extra) {
  static std::atomic<int32> showing{0};
  if (code == kNoErr) return code;
  int32 idle = 0;
  if (!showing.compare_exchange_strong(idle, 1)) return code;
  uInt8 text[256];
  GetErrorText(code, text);
  if (extra != nullptr && text[0] < 255) {
    int32 n = text[0];
    text[++n] = '\n';
    int32 k = extra[0] < 255 - n ? extra[0] : 255 - n;
    memcpy(text + n + 1, extra + 1, size_t(k));
    text[0] = uInt8(n + k);
  }
  (void)WAlert(text);
  showing.store(0);
  return code;
}

namespace {

// The button texts the next message box of this thread takes when it activates.
thread_local const char* gButtonText[2];
thread_local HHOOK gButtonHook;

LRESULT CALLBACK RenameButtons(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wParam);
    if (gButtonText[0]) SetDlgItemTextA(box, IDOK, gButtonText[0]);
    if (gButtonText[1]) SetDlgItemTextA(box, IDCANCEL, gButtonText[1]);
  }
  return CallNextHookEx(gButtonHook, code, wParam, lParam);
}

void ToCString(const void* message, int32 kind, char* out) {
  out[0] = 0;
  if (!message) return;
  if (kind == kAlertPStr) {
    const uInt8* p = static_cast<const uInt8*>(message);
    memcpy(out, p + 1, p[0]);
    out[p[0]] = 0;
  } else {
    strncpy(out, static_cast<const char*>(message), 255);
    out[255] = 0;
  }
}

}  // namespace

extern "C" int32 TwoButtonAlert(int32 kind, const void* message, ConstPStr button1, ConstPStr button2,
                                int32 defaultButton, int32, int32) {
  char text[256], b1[256], b2[256];
  ToCString(message, kind, text);
  ToCString(button1, kAlertPStr, b1);
  ToCString(button2, kAlertPStr, b2);
  if (WAlertSeam seam = WGetAlertSeam()) return seam(text) == 1 ? 1 : 0;
  Bool32 saved = WSetHostDialogUp(1);
  gButtonText[0] = button1 ? b1 : nullptr;
  gButtonText[1] = button2 ? b2 : nullptr;
  gButtonHook = SetWindowsHookExA(WH_CBT, RenameButtons, nullptr, GetCurrentThreadId());
  int answer = MessageBoxA(static_cast<HWND>(WGetMainFrameHost()), text, "",
                           MB_OKCANCEL | MB_ICONEXCLAMATION | (defaultButton == 2 ? MB_DEFBUTTON2 : MB_DEFBUTTON1));
  if (gButtonHook) UnhookWindowsHookEx(gButtonHook);
  gButtonHook = nullptr;
  gButtonText[0] = gButtonText[1] = nullptr;
  (void)WSetHostDialogUp(saved);
  return answer == IDOK ? 1 : 0;
}

extern "C" void OneButtonAlert(int32 kind, const void* message, ConstPStr button, int32, int32) {
  char text[256], b1[256];
  ToCString(message, kind, text);
  ToCString(button, kAlertPStr, b1);
  if (WAlertSeam seam = WGetAlertSeam()) {
    (void)seam(text);
    return;
  }
  Bool32 saved = WSetHostDialogUp(1);
  gButtonText[0] = button ? b1 : nullptr;
  gButtonText[1] = nullptr;
  gButtonHook = SetWindowsHookExA(WH_CBT, RenameButtons, nullptr, GetCurrentThreadId());
  (void)MessageBoxA(static_cast<HWND>(WGetMainFrameHost()), text, "", MB_OK | MB_ICONEXCLAMATION);
  if (gButtonHook) UnhookWindowsHookEx(gButtonHook);
  gButtonHook = nullptr;
  gButtonText[0] = nullptr;
  (void)WSetHostDialogUp(saved);
}

namespace {
constexpr uInt32 kNotExecutableFlags = 0x410003;  // the VI itself cannot run
constexpr uInt32 kSubVINotExecutable = 0x8;
constexpr uInt32 kSubVIMissing = 0x4;
constexpr uInt32 kSubVIRunning = 0x10;
}  // namespace

extern "C" void ShowVINotRunnable(VIRecordHandle vi) {
  if (vi == nullptr || ((*vi)->state & kVIStateExecMask) != 0) return;
  uInt32 flags = (*vi)->flags;
  int32 entry = (flags & kNotExecutableFlags)   ? 1
                : (flags & kSubVINotExecutable) ? 2
                : (flags & kSubVIMissing)       ? 3
                : (flags & kSubVIRunning)       ? 4
                                                : 5;
  uInt8 text[256];
  if (!Entry(kNotRunnableList, entry, text)) return;
  if (entry == 5) {
    uInt8 format[256];
    std::memcpy(format, text, size_t(text[0]) + 1);
    (void)FormatPasToPasStr(text, format, long(flags));
  }
  OneButtonAlert(kAlertPStr, text, nullptr, kAlertCentred, kAlertCentred);
}
