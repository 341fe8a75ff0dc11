// Program entry: one instance per machine, the hand-over of a second start's files, the host
// check, then the managers' start-up, the run-time's main and the managers' shut-down.
#include <windows.h>

#include <cstring>
#include <vector>

#include "dbgtools.h"
#include "qxmain.h"
#include "thread.h"
#include "window.h"

namespace {
void Alert(const char* text) {
  uInt8 message[256];
  size_t n = strlen(text);
  if (n > 255) n = 255;
  message[0] = uInt8(n);
  memcpy(message + 1, text, n);
  WAlert(message);
}

// Shown when a second start could not reach the running instance in time.
constexpr char kNoAnswerText[] = "Quarvex is already running but does not answer. The files could not be handed to it.";
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  std::vector<char> text(commandLine, commandLine + strlen(commandLine) + 1);
  int32 argc = SplitCommandLine(text.data(), nullptr);
  std::vector<char*> argv(size_t(argc) + 1, nullptr);
  if (argc > 0) SplitCommandLine(text.data(), argv.data());

  // A second start hands over its files, or brings the first instance forward. A first instance
  // without a DDE server never answers: give up after a while instead of waiting for ever.
  DWORD started = GetTickCount();
  while (WInstanceCheckIn() == 1) {
    if (argc > 0) {
      if (ForwardToRunningInstance(argc, argv.data())) return 0;
    } else if (HWND frame = static_cast<HWND>(WInstanceFrame())) {
      SetForegroundWindow(frame);
      return 0;
    }
    if (GetTickCount() - started >= kInstanceGiveUpMs) {
      Alert(kNoAnswerText);
      return 0;
    }
    Sleep(kInstanceRetryMs);
  }

  SetMessageQueue(96);
  DWORD version = GetVersion();
  if (WHostTooOld(version)) {
    Alert(kOldHostText);
    WInstanceCheckOut();
    return 0;
  }

  char exe[MAX_PATH + 1] = "";
  DWORD len = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  if (len <= 6) DBFailure("window", 848, "WinMain: executable path too short");
  exe[len > 4 ? len - 4 : 0] = 0;
  const char* slash = strrchr(exe, '\\');
  WSetHostFacts(instance, version, slash ? slash + 1 : exe);
  ThreadSetAvailable(1);

  WRegisterClasses();
  // A start-up that fails, or an application that could not open its VIs, ends with its error.
  MgErr result = WInit(argc, argv.data());
  if (result == kNoErr) result = RunTimeMain();
  WShutdown();
  WInstanceCheckOut();
  return int(result);
}
