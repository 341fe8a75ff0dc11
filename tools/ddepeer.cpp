// A stand-in for the running instance in the hand-over tests: serves the single-instance service
// and topic and writes a line per event to LOG ("ready" once the service is registered, each
// execute text, "probe=N" with the answer of the probe it sends first). Mode "answer" acknowledges
// an "open(" command and answers 0 to others; mode "silent" holds every execute unanswered. With a
// window handle (hexadecimal), each execute first sends that window the registered message
// "QXddePeerProbe" and waits for its answer, as a running instance that realizes its palette
// sends every window a message while it serves a command. Ends when the client disconnects, or
// after kLifeMs.
// Usage: qxddepeer answer|silent LOG [HWND]
#include <windows.h>
#include <ddeml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kUsage = 3;
constexpr UINT kLifeMs = 30000;
constexpr DWORD kProbeMs = 10000;

DWORD gInst;
bool gSilent;
HWND gProbeWindow;
UINT gProbeMessage;
FILE* gLog;

void Line(const char* text) {
  std::fprintf(gLog, "%s\n", text);
  std::fflush(gLog);
}

HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV, HSZ topic, HSZ service, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
  switch (type) {
    case XTYP_CONNECT: {
      char t[32] = "", s[32] = "";
      DdeQueryStringA(gInst, topic, t, sizeof t, CP_WINANSI);
      DdeQueryStringA(gInst, service, s, sizeof s, CP_WINANSI);
      return reinterpret_cast<HDDEDATA>(std::strcmp(t, "System") == 0 && std::strcmp(s, "QXrt") == 0 ? 1 : 0);
    }
    case XTYP_EXECUTE: {
      char text[1100] = "";
      DWORD n = DdeGetData(data, nullptr, 0, 0);
      if (n > 0 && n < sizeof text) DdeGetData(data, reinterpret_cast<LPBYTE>(text), n, 0);
      Line(text);
      if (gProbeWindow) {
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutA(gProbeWindow, gProbeMessage, 0, 0, SMTO_NORMAL, kProbeMs, &answer)) answer = 0;
        char probe[32];
        std::snprintf(probe, sizeof probe, "probe=%lu", static_cast<unsigned long>(answer));
        Line(probe);
      }
      if (gSilent) return CBR_BLOCK;
      return reinterpret_cast<HDDEDATA>(std::strncmp(text, "open(", 5) == 0 ? DDE_FACK : 0);
    }
    case XTYP_DISCONNECT:
      Line("disconnect");
      PostQuitMessage(0);
      return nullptr;
    default: return nullptr;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "answer") != 0 && std::strcmp(argv[1], "silent") != 0)) return kUsage;
  gSilent = std::strcmp(argv[1], "silent") == 0;
  gLog = std::fopen(argv[2], "wb");
  if (!gLog) return kUsage;
  if (argc > 3) gProbeWindow = reinterpret_cast<HWND>(std::strtoul(argv[3], nullptr, 16));
  gProbeMessage = RegisterWindowMessageA("QXddePeerProbe");
  if (DdeInitializeA(&gInst, Callback, APPCLASS_STANDARD | CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS, 0) !=
      DMLERR_NO_ERROR)
    return kUsage;
  HSZ service = DdeCreateStringHandleA(gInst, "QXrt", CP_WINANSI);
  if (!DdeNameService(gInst, service, nullptr, DNS_REGISTER)) return kUsage;
  Line("ready");
  SetTimer(nullptr, 0, kLifeMs, nullptr);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0 && m.message != WM_TIMER) DispatchMessageA(&m);
  DdeNameService(gInst, service, nullptr, DNS_UNREGISTER);
  DdeFreeStringHandle(gInst, service);
  DdeUninitialize(gInst);
  std::fclose(gLog);
  return 0;
}
