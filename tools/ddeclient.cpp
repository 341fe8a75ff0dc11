// A small DDE client for the server tests: connects to the service and topic given on its command
// line, sends the one execute text and ends with the answer as its exit code: 0x8000 when the
// server acknowledged the command, 0 when it answered 0, kRefused when no conversation was
// accepted, kFailed when the transaction did not complete, kUsage for a wrong command line.
// Usage: qxddeclient SERVICE TOPIC TEXT
#include <windows.h>
#include <ddeml.h>

#include <cstring>

namespace {

constexpr int kRefused = 1, kFailed = 2, kUsage = 3;
constexpr DWORD kTimeoutMs = 5000;

HDDEDATA CALLBACK Callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return kUsage;
  DWORD inst = 0;
  if (DdeInitializeA(&inst, Callback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) return kUsage;
  HSZ service = DdeCreateStringHandleA(inst, argv[1], CP_WINANSI);
  HSZ topic = DdeCreateStringHandleA(inst, argv[2], CP_WINANSI);
  int result = kRefused;
  if (HCONV conv = DdeConnect(inst, service, topic, nullptr)) {
    DWORD status = 0;
    HDDEDATA answer = DdeClientTransaction(reinterpret_cast<LPBYTE>(argv[3]), DWORD(std::strlen(argv[3]) + 1), conv,
                                           nullptr, 0, XTYP_EXECUTE, kTimeoutMs, &status);
    if (answer) result = DDE_FACK;
    else result = DdeGetLastError(inst) == DMLERR_NOTPROCESSED ? 0 : kFailed;
    DdeDisconnect(conv);
  }
  DdeFreeStringHandle(inst, service);
  DdeFreeStringHandle(inst, topic);
  DdeUninitialize(inst);
  return result;
}
