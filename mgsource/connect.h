// Network connections: TCP streams over Windows Sockets 1.1, every socket non-blocking with its
// readiness posted to the main frame (message 0x400). Compiled code opens, listens, reads, writes
// and closes through the routine table; what cannot finish at once stays pending and is completed
// from the handler of the poll occurrence "gPoll", which reports it to the requester's completion
// procedure.
// Errors: 1 (unknown or stale connection, a count of 2 GiB or more, a name that does not
// resolve), 2 (memory), 11 (no sockets left), 53 (networking switched off or Winsock 1.1
// missing), 54-66 (network errors, 55 pending, 56 time limit, 57 busy or wrong state, 66 peer
// closed or connection closing).
//
// Threads: the entries run in the thread that runs compiled code, the completions in whichever
// thread services occurrences. One recursive lock of this layer is held by every entry, by the
// notification and by the occurrence handlers; completion procedures run with it held, may call
// the entries again and must never wait on another thread.
#pragma once

#include "mgdefs.h"

using NConn = uInt32;  // table index << 16 | magic (never 0 in a live id)

// Readiness and completion events of a connection record.
constexpr uInt16 kNCStateConnecting = 0x1;
constexpr uInt16 kNCStateListener = 0x2;
constexpr uInt16 kNCStateReadPending = 0x4;
constexpr uInt16 kNCStateWritePending = 0x8;

constexpr uInt16 kNCEventReadable = 0x1;
constexpr uInt16 kNCEventWritable = 0x2;
constexpr uInt16 kNCEventAcceptWaiting = 0x4;
constexpr uInt16 kNCEventConnected = 0x8;
constexpr uInt16 kNCEventExceptional = 0x10;
constexpr uInt16 kNCEventError = 0x20;
constexpr uInt16 kNCEventReadTimeout = 0x100;
constexpr uInt16 kNCEventWriteTimeout = 0x200;
constexpr uInt16 kNCEventConnectTimeout = 0x800;

// Report kinds.
constexpr uInt32 kNCReportConnect = 1;
constexpr uInt32 kNCReportAccept = 2;
constexpr uInt32 kNCReportRead = 3;
constexpr uInt32 kNCReportWrite = 4;
constexpr uInt32 kNCReportReadable = 5;

constexpr int32 kNCNoTimeLimit = -1;
constexpr uInt32 kNCSelectMessage = 0x400;

// A network address as compiled code passes it: address and port in network byte order.
struct MG_PACKED NCNetAddr {
  uInt32 zero;
  uInt32 addr;
  uInt16 port;
};
static_assert(sizeof(NCNetAddr) == 10);

struct MG_PACKED NCReportRec {
  uInt32 kind;
  MgErr err;
  uInt32 arg;
  union MG_PACKED {
    NCNetAddr remote;  // kind 2
    struct MG_PACKED {
      uInt32 count, done, buffer;
    } io;  // kinds 3 and 4
  };
};
static_assert(sizeof(NCReportRec) == 24);

using NCCompletionProc = void (*)(NConn conn, NCReportRec* report);

struct NCRequest;

// A connection record: non-relocatable, reused through a free list.
struct MG_PACKED NCConnRec {
  NCConnRec* link;
  uInt16 state;
  uInt16 events;
  NConn id;
  NCCompletionProc notifyProc;
  uInt32 notifyArg;
  uInt32 socket;
  NCRequest* readReq;   // a listener's accept request
  NCRequest* writeReq;  // the connect request while connecting
  uInt16 kind;
  uInt16 closing;
  uInt16 closeRequested;
  uInt32 lastError;
};
static_assert(sizeof(NCConnRec) == 42);
static_assert(offsetof(NCConnRec, id) == 8 && offsetof(NCConnRec, socket) == 20 && offsetof(NCConnRec, kind) == 32 &&
              offsetof(NCConnRec, lastError) == 38);

// A request record: non-relocatable, reused through a free list, keeping its occurrence and
// handler for life.
struct MG_PACKED NCRequest {
  NCRequest* link;
  NCConnRec* conn;
  uInt32 buffer;
  uInt32 count;
  uInt32 done;
  uInt16 flags;         // 0x1 has a time limit
  uInt16 timeoutEvent;  // merged into the connection's events when the limit expires
  NCCompletionProc proc;
  uInt32 arg;
  NCNetAddr remote;
  NCNetAddr local;
  uInt32 occurrence;
  void* handler;
  int32 limit;
  uInt32 deadline;  // the tick of the limit: a late firing of an earlier use is told apart
};
static_assert(sizeof(NCRequest) == 68);
static_assert(offsetof(NCRequest, remote) == 32 && offsetof(NCRequest, occurrence) == 52 &&
              offsetof(NCRequest, limit) == 60);

constexpr uInt16 kNCRequestTimed = 0x1;

extern "C" {
// Routine-table entries.
// 0 connected; 55 connecting (reported as kind 1); else the error and id 0.
[[nodiscard]] MgErr NCOpenConn(const NCNetAddr* remote, NCCompletionProc proc, uInt32 arg, int32 timeLimit,
                               NConn* conn);
// The same from the given local port (0 or a null address: any).
[[nodiscard]] MgErr NCOpenConnFrom(const NCNetAddr* local, const NCNetAddr* remote, NCCompletionProc proc, uInt32 arg,
                                   int32 timeLimit, NConn* conn);
// A listener on the address's port (all interfaces); each accepted connection is reported as
// kind 2. 0, or the error and id 0.
[[nodiscard]] MgErr NCCreateListener(const NCNetAddr* local, uInt32 unused, NCCompletionProc proc, uInt32 arg,
                                     NConn* conn);
// count: in the bytes wanted, out the bytes moved. 0 done, 55 pending (kind 3 / 4 later), 56,
// 57, 66, 1 or another error.
[[nodiscard]] MgErr NCRead(NConn conn, void* buffer, int32* count, int32 timeLimit, NCCompletionProc proc, uInt32 arg);
[[nodiscard]] MgErr NCWrite(NConn conn, const void* buffer, int32* count, int32 timeLimit, NCCompletionProc proc,
                            uInt32 arg);
// Reports the pending requests with 66 before it returns. 0, or 1 for an unknown id.
[[nodiscard]] MgErr NCCloseConn(NConn conn);
[[nodiscard]] MgErr NCCloseConnRT(NConn conn);
// The IPv4 address (network order) of a name: digits and dots without the resolver, "" this
// host. 0, or 1 when it does not resolve.
[[nodiscard]] MgErr NCNameToAddr(ConstPStr name, uInt32* addr);
// The host name of an address (network order), or its dotted text when numericOnly or unnamed.
[[nodiscard]] MgErr NCAddrToName(uInt32 addr, PStr name, uInt32 numericOnly);
int32 NCNullEntry1448();
int32 NCNullEntry1449();
int32 NCNullEntry1450();

// Start-up, once: 0, or the error remembered from the first start.
[[nodiscard]] MgErr NCInit();
// Closes every connection (pending requests reported with 66), frees the layer's records and
// ends Winsock when it was started; the next use starts the layer again.
void NCShutdown();
// The main frame's socket notification (socket, event word: the event bits in the low half, the
// error in the high half). A socket of no connection is ignored.
void NCSocketNotify(uInt32 socket, uInt32 event);
// True for a live connection id.
Bool32 NCIsValidConn(NConn conn);
// The socket of a connection: 0, or 1 for an id that names no connection.
[[nodiscard]] MgErr NCGetSocket(NConn conn, uInt32* socket);
// Winsock error to manager error (0 stays 0).
[[nodiscard]] MgErr SockToMgErr(int32 sockErr);
// The readiness procedure of a connection (kind 5 reports while no read is pending); a null
// procedure removes it. 0, or 1 for an unknown id.
[[nodiscard]] MgErr NCSetNotifyProc(NConn conn, NCCompletionProc proc, uInt32 arg);

// Test seams: the host-name resolver (null restores gethostbyname), and the number of records on
// each free list and of entries in the id table.
using NCResolveProc = void* (*)(const char* name);
void NCSetResolveProc(NCResolveProc proc);
void NCCounts(int32* conns, int32* requests, int32* entries);
}
