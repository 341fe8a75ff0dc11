// TCP connections against raw Winsock in the same run, on 127.0.0.1: round trips of 64 bytes to
// an echo thread (NCWrite, then an NCRead completed through the socket notification and the poll
// occurrence, against a non-blocking socket that reads on its own window's FD_READ), and 100 MB
// to a sink thread in one NCWrite against a blocking send loop of 64 KB pieces.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "bench.h"
#include "connect.h"
#include "device.h"
#include "memory.h"
#include "window.h"

namespace {

constexpr int kTrip = 64;
constexpr int32 kBulk = 100 << 20;
constexpr UINT kRawMessage = WM_APP + 7;

// Peers: each accepted connection gets a thread of its own, for as long as the process runs.
void Echo(SOCKET c) {
  char buf[4096];
  for (int n; (n = recv(c, buf, sizeof buf, 0)) > 0;)
    for (int at = 0; at < n;) {
      int sent = send(c, buf + at, n - at, 0);
      if (sent <= 0) return;
      at += sent;
    }
  closesocket(c);
}
void Drain(SOCKET c) {
  std::vector<char> buf(1 << 16);
  while (recv(c, buf.data(), int(buf.size()), 0) > 0) {}
  closesocket(c);
}
uInt16 Serve(void (*each)(SOCKET)) {
  SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  listen(l, 4);
  int len = sizeof sa;
  getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
  std::thread([l, each] {
    for (SOCKET c; (c = accept(l, nullptr, nullptr)) != INVALID_SOCKET;) std::thread(each, c).detach();
  }).detach();
  return ntohs(sa.sin_port);
}

uInt16 gEchoPort, gSinkPort;
HWND gFrame, gRawWindow;
volatile LONG gReported;
NCReportRec gReport;

void Done(NConn, NCReportRec* report) {
  gReport = *report;
  gReported = 1;
}

void Setup() {
  if (gFrame) return;
  (void)MemInit();
  (void)DeviceInit();
  WSADATA data;
  (void)WSAStartup(MAKEWORD(2, 2), &data);
  WRegisterClasses();
  gFrame = CreateWindowExA(0, kFrameClass, "", WS_POPUP, -10000, -10000, 10, 10, nullptr, nullptr,
                           static_cast<HINSTANCE>(WInstanceHandle()), nullptr);
  DeviceSetFrameWindow(gFrame);
  gEchoPort = Serve(Echo);
  gSinkPort = Serve(Drain);
}

// The network layer's pending request ends through the frame's messages and the occurrences.
void PumpUntilReported() {
  MSG m;
  while (!gReported) {
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    (void)ServiceOccurrences();
  }
}

NConn Open(uInt16 port) {
  NCNetAddr to{0, htonl(INADDR_LOOPBACK), htons(port)};
  NConn id = 0;
  gReported = 0;
  if (NCOpenConn(&to, Done, 0, -1, &id) == kErrNetInProgress) PumpUntilReported();
  return id;
}

void NetTrips(int64_t iterations) {
  Setup();
  static NConn id = Open(gEchoPort);
  char out[kTrip] = {1}, in[kTrip];
  for (int64_t i = 0; i < iterations; ++i) {
    int32 n = kTrip;
    gReported = 0;
    if (NCWrite(id, out, &n, -1, Done, 0) == kErrNetInProgress) PumpUntilReported();
    n = kTrip;
    gReported = 0;
    if (NCRead(id, in, &n, -1, Done, 0) == kErrNetInProgress) PumpUntilReported();
  }
  bench::Sink(in);
}

// The raw side: a non-blocking socket whose FD_READ reaches a window of its own.
SOCKET gRaw = INVALID_SOCKET;
char gRawIn[kTrip];
int gRawGot;
LRESULT CALLBACK RawProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == kRawMessage && WSAGETSELECTEVENT(l) == FD_READ) {
    int n = recv(SOCKET(w), gRawIn + gRawGot, kTrip - gRawGot, 0);
    if (n > 0) gRawGot += n;
    return 0;
  }
  return DefWindowProcA(h, msg, w, l);
}
void RawSetup() {
  if (gRaw != INVALID_SOCKET) return;
  WNDCLASSA wc{};
  wc.lpfnWndProc = RawProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QXBenchRawSocket";
  RegisterClassA(&wc);
  gRawWindow = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
  gRaw = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(gEchoPort);
  connect(gRaw, reinterpret_cast<sockaddr*>(&to), sizeof to);
  WSAAsyncSelect(gRaw, gRawWindow, kRawMessage, FD_READ | FD_WRITE | FD_CLOSE);
}

void RawTrips(int64_t iterations) {
  Setup();
  RawSetup();
  char out[kTrip] = {1};
  MSG m;
  for (int64_t i = 0; i < iterations; ++i) {
    gRawGot = 0;
    for (int at = 0; at < kTrip;) {
      int n = send(gRaw, out + at, kTrip - at, 0);
      if (n > 0) at += n;
      else if (WSAGetLastError() != WSAEWOULDBLOCK) return;
    }
    while (gRawGot < kTrip)
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  bench::Sink(gRawIn);
}

std::vector<char>& Bulk() {
  static std::vector<char> b(kBulk, 'b');
  return b;
}

void NetBulk(int64_t iterations) {
  Setup();
  static NConn id = Open(gSinkPort);
  for (int64_t i = 0; i < iterations; ++i) {
    int32 n = kBulk;
    gReported = 0;
    if (NCWrite(id, Bulk().data(), &n, -1, Done, 0) == kErrNetInProgress) PumpUntilReported();
  }
}

void RawBulk(int64_t iterations) {
  Setup();
  static SOCKET s = [] {
    SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(gSinkPort);
    connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return c;
  }();
  const char* p = Bulk().data();
  for (int64_t i = 0; i < iterations; ++i)
    for (int32 at = 0; at < kBulk;) {
      int n = send(s, p + at, std::min<int32>(65536, kBulk - at), 0);
      if (n <= 0) return;
      at += n;
    }
}

}  // namespace

QX_BENCH_CASE(tcp_trips, "tcp: 64-byte round trips NCWrite+NCRead / raw async socket", NetTrips, RawTrips, 1000, 1.5);
QX_BENCH_CASE(tcp_bulk, "tcp: 100 MB in one NCWrite / blocking 64 KB sends", NetBulk, RawBulk, 1, 1.25);
