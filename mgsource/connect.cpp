// Network connections: the id table, connection and request records on free lists, the
// notification from the main frame, the poll handler that completes pending work, and the
// routine-table entries.
//
// The layer buffers nothing: received bytes go only into the caller's buffer, within its count.
// Sockets ask for FD_CLOSE as well as read, write, accept and connect readiness: without it a
// peer's close posts nothing and a read without a time limit would stay pending for good.
#include "connect.h"

#include <winsock2.h>

#include "config.h"
#include "dbgtools.h"
#include "device.h"
#include "memory.h"
#include "numkernel.h"
#include "support.h"

namespace {

// Winsock posts these events to the frame window. NCSocketNotify turns a post into flags on the
// connection and fires gPoll, and NCPollHandler then lets CheckNC finish whatever the flags allow.
// An operation therefore tries its socket call at once and depends on a later post only when that
// call would block.
constexpr long kSelectMask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;
// The retry loops test ++interrupted < kRetries, so the first call is included in the count: the
// fifth interruption in a row is handed back as an error.
constexpr int32 kRetries = 5;  // interrupted calls tried again in a row
constexpr int32 kListenBacklog = 5;
// Cannot be mistaken for a link: kMaxEntries keeps indices at 0x7FFE or below, and the end-of-list
// value, which equals the entry count, at 0x7FFF or below.
constexpr uInt16 kEntryInUse = 0xFFFF;
constexpr int32 kMaxEntries = 0x7FFF;
constexpr uInt32 kNoSocket = 0xFFFFFFFF;
const uInt8 kKeyNetconn[] = "\x07netconn";

// One slot of the id table. An NConn is the slot index in the high 16 bits and the magic in the
// low 16, so slot 3 with magic 0x1234 gives 0x00031234. The 8-byte size holds only with 4-byte
// pointers.
struct MG_PACKED IdEntry {
  uInt16 magic;  // 0 when free
  uInt16 next;   // next free entry, kEntryInUse in use
  NCConnRec* rec;
};
static_assert(sizeof(IdEntry) == 8);
// Stands at the start of the table's handle, directly before the entries. freeHead equal to count
// means that no slot is free; the table grows only in that state, so the last link of the free
// list stays equal to count.
struct MG_PACKED IdHeader {
  int16 count;
  uInt16 freeHead;
};
static_assert(sizeof(IdHeader) == 4);

// Start-up state: 0 not started, 1 ready, -1 failed (gInitErr remembers why).
int32 gState;
MgErr gInitErr;
// Set once WSAStartup has succeeded with the wanted version; it tells NCShutdown that a WSACleanup
// is owed.
bool gWinsockStarted;
Occurrence gPoll;
OccurHandler gPollHandler;
// Goes into the next id and then advances, so a reused slot gets a different id from the one its
// last owner had. It skips 0, the mark of a free slot.
uInt16 gMagic;
// Resizing a handle can move its block, so pointers from Header() and Entries() must be fetched
// again after anything that may add a connection, completion procedures included.
Handle gIdTable;
// Records given back wait here, chained through link, and are reused before new ones are
// allocated. Their memory is released in NCShutdown.
NCConnRec* gFreeConns;
NCRequest* gFreeRequests;
NCResolveProc gResolve;
// Every record made, so that shut-down can give them all back (both lists hold them otherwise).
NCConnRec** gAllConns;
int32 gAllConnCount, gAllConnRoom;
NCRequest** gAllRequests;
int32 gAllRequestCount, gAllRequestRoom;

CRITICAL_SECTION gLock;
volatile LONG gLockState;  // 0 none, 1 being made, 2 ready

// The thread that moves the state from 0 to 1 creates the critical section; others yield in the
// loop until the state is 2, so nobody enters it half made.
void LockInit() {
  if (InterlockedCompareExchange(&gLockState, 1, 0) == 0) {
    InitializeCriticalSection(&gLock);
    InterlockedExchange(&gLockState, 2);
  }
  while (gLockState != 2) Sleep(0);
}

// Holds gLock for a scope. A critical section may be entered again by the thread that owns it, and
// the layer needs this: completion procedures run with the lock held and may call NCRead, NCWrite
// or NCCloseConn themselves.
class Locked {
 public:
  Locked() {
    LockInit();
    EnterCriticalSection(&gLock);
  }
  ~Locked() { LeaveCriticalSection(&gLock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

IdHeader* Header() { return reinterpret_cast<IdHeader*>(*gIdTable); }
IdEntry* Entries() { return reinterpret_cast<IdEntry*>(*gIdTable + sizeof(IdHeader)); }

// Resolves an id to its record, or null. The magic has to match as well as the slot, so an id kept
// after its connection was closed is refused even when the slot has a new owner. Completion
// procedures may close connections, so callers look the id up again after running one.
NCConnRec* FindConn(NConn id) {
  if (!gIdTable || !*gIdTable) return nullptr;
  int16 index = int16(id >> 16);
  uInt16 magic = uInt16(id & 0xFFFF);
  if (index < 0 || index >= Header()->count || magic == 0) return nullptr;
  const IdEntry& e = Entries()[index];
  if (e.next != kEntryInUse || e.magic != magic) return nullptr;
  return e.rec;
}

// Finds the record by scanning the table. kNoSocket is refused first because records without a
// socket hold that very value and would match.
NCConnRec* FindSocketConnection(uInt32 socket) {
  if (!gIdTable || socket == kNoSocket) return nullptr;
  for (int16 i = 0; i < Header()->count; ++i) {
    const IdEntry& e = Entries()[i];
    if (e.next == kEntryInUse && e.rec && e.rec->socket == socket) return e.rec;
  }
  return nullptr;
}

// Appends a record to one of the shut-down lists, doubling the room when it is full: 16, 32, 64
// and so on. On false the old list is unchanged and the caller still owns the record and must
// dispose of it.
template <typename T> bool Remember(T* rec, T*** all, int32* count, int32* room) {
  if (*count == *room) {
    int32 grown = *room ? *room * 2 : 16;
    auto* bigger = reinterpret_cast<T**>(AZNewPtr(int32(grown * sizeof(T*))));
    if (!bigger) return false;
    for (int32 i = 0; i < *count; ++i) bigger[i] = (*all)[i];
    if (*all) AZDisposePtr(reinterpret_cast<Ptr>(*all));
    *all = bigger;
    *room = grown;
  }
  (*all)[(*count)++] = rec;
  return true;
}

void ClearConn(NCConnRec* c) {
  ClearBlock(c, int32(sizeof *c));
  c->socket = kNoSocket;
}

// A record from the free list, or a new one; cleared, in use.
NCConnRec* NewConnRecord() {
  NCConnRec* c = gFreeConns;
  if (c) {
    gFreeConns = c->link;
  } else {
    c = reinterpret_cast<NCConnRec*>(AZNewPtrClear(sizeof(NCConnRec)));
    if (!c) return nullptr;
    if (!Remember(c, &gAllConns, &gAllConnCount, &gAllConnRoom)) {
      AZDisposePtr(reinterpret_cast<Ptr>(c));
      return nullptr;
    }
  }
  // Needed for new blocks too: zeroed memory has socket 0, not kNoSocket, and NCClose would then
  // call closesocket on 0.
  ClearConn(c);
  c->kind = 1;
  return c;
}

// Clears the record before chaining it, so the old id, request pointers and notify procedure do
// not reach the next user. The caller has to free the id separately with FreeConnId.
void FreeConnRecord(NCConnRec* c) {
  ClearConn(c);
  c->link = gFreeConns;
  gFreeConns = c;
}

// A new id for the record: the free-list head or a new entry, with the magic counter's value.
MgErr NewConnId(NCConnRec* c) {
  if (!gIdTable) {
    gIdTable = AZNewHandleClear(sizeof(IdHeader));
    if (!gIdTable) return kErrMemFull;
  }
  int16 count = Header()->count;
  uInt16 index = Header()->freeHead;
  // No free slot, so one is added at the end. With count 2 and freeHead 2, the new index is 2 and
  // both values become 3, which again reads as an empty free list. A new zeroed table starts the
  // same way with 0 and 0.
  if (index >= uInt16(count)) {
    if (count >= kMaxEntries) return kErrMemFull;
    // The header changes only after the resize succeeds, so a failure leaves the table as it was.
    if (AZSetHandleSize(gIdTable, int32(sizeof(IdHeader) + (count + 1) * sizeof(IdEntry))) != kNoErr)
      return kErrMemFull;
    index = uInt16(count);
    Header()->count = int16(count + 1);
    Header()->freeHead = uInt16(count + 1);
  } else {
    Header()->freeHead = Entries()[index].next;
  }
  IdEntry& e = Entries()[index];
  e.magic = gMagic;
  e.next = kEntryInUse;
  e.rec = c;
  c->id = NConn(index) << 16 | gMagic;
  if (++gMagic == 0) gMagic = 1;
  return kNoErr;
}

// Uses only the slot index and does not compare the magic, so the caller must have resolved the id
// with FindConn first. The slot becomes the head of the free list and is the next one handed out.
void FreeConnId(NConn id) {
  if (!gIdTable) return;
  int16 index = int16(id >> 16);
  if (index < 0 || index >= Header()->count) return;
  IdEntry& e = Entries()[index];
  e.magic = 0;
  e.rec = nullptr;
  e.next = Header()->freeHead;
  Header()->freeHead = uInt16(index);
}

// The one way a connection record is made: record and id.
NCConnRec* NewConnection(MgErr* err) {
  NCConnRec* c = NewConnRecord();
  if (!c) {
    *err = kErrMemFull;
    return nullptr;
  }
  if ((*err = NewConnId(c)) != kNoErr) {
    FreeConnRecord(c);
    return nullptr;
  }
  return c;
}

void NCSocketEvent(uInt32 arg);

// Prepares a request with its own occurrence and handler, which stay with it through reuse.
// kNCNoTimeLimit sets no deadline. A limit of 0 marks the request as timed but arms no timer: the
// caller itself turns "in progress" into a timeout. Other limits arm the occurrence for
// DeviceTicks() plus the limit.
MgErr NCNewRequest(NCConnRec* c, void* buffer, uInt32 count, int32 limit, uInt16 timeoutEvent, NCCompletionProc proc,
                   uInt32 arg, NCRequest** out) {
  *out = nullptr;
  NCRequest* r = gFreeRequests;
  if (r) {
    // Rebinding comes before the request leaves the free list, so on failure it is still there for
    // the next caller.
    if (MgErr err = RebindOccurHandler(static_cast<OccurHandler>(r->handler), r->occurrence, NCSocketEvent,
                                       uInt32(uintptr_t(r)));
        err != kNoErr)
      return err;
    gFreeRequests = r->link;
  } else {
    r = reinterpret_cast<NCRequest*>(AZNewPtrClear(sizeof(NCRequest)));
    if (!r) return kErrMemFull;
    Occurrence occ = NewOccurrence();
    OccurHandler h = occ ? NewOccurHandler(occ, NCSocketEvent, uInt32(uintptr_t(r))) : nullptr;
    // Nothing refers to the request yet, so what was made is undone here, the handler before the
    // occurrence it belongs to.
    if (!h || !Remember(r, &gAllRequests, &gAllRequestCount, &gAllRequestRoom)) {
      if (h) (void)DisposeOccurHandler(h);
      if (occ) (void)DisposeOccurrence(occ);
      AZDisposePtr(reinterpret_cast<Ptr>(r));
      return kErrMemFull;
    }
    r->occurrence = occ;
    r->handler = h;
  }
  r->link = nullptr;
  r->conn = c;
  // Only the address is kept. The caller's buffer has to stay valid until the operation completes
  // or is reported.
  r->buffer = uInt32(uintptr_t(buffer));
  r->count = count;
  r->done = 0;
  r->flags = 0;
  r->timeoutEvent = 0;
  r->proc = proc;
  r->arg = arg;
  r->limit = 0;
  ClearBlock(&r->remote, int32(sizeof r->remote));
  ClearBlock(&r->local, int32(sizeof r->local));
  if (limit != kNCNoTimeLimit) {
    r->flags = kNCRequestTimed;
    r->timeoutEvent = timeoutEvent;
    r->limit = limit;
    if (limit != 0) {
      r->deadline = DeviceTicks() + uInt32(limit);
      (void)OnOccurrence(static_cast<OccurHandler>(r->handler), 1);
      (void)SetOccurrenceTimeout(r->occurrence, r->deadline);
    }
  }
  *out = r;
  return kNoErr;
}

// Returns a request to the free list; null is accepted. Cancelling the handler stops its timer,
// and the null conn makes NCSocketEvent ignore a firing that still gets through. No report is made
// here, so callers that owe one call NCReport first.
void NCFreeRequest(NCRequest* r) {
  if (!r) return;
  (void)CancelOccurHandler(static_cast<OccurHandler>(r->handler));
  r->conn = nullptr;
  r->proc = nullptr;
  r->link = gFreeRequests;
  gFreeRequests = r;
}

// Calls the completion procedure, if there is one, with the lock held. The report is a local that
// is gone after the call, so the procedure must copy what it wants to keep. The procedure may also
// close the connection, so callers must not rely on the record afterwards.
void NCReport(NCRequest* r, uInt32 kind, MgErr err, NConn id) {
  if (!r || !r->proc) return;
  NCReportRec report{};
  report.kind = kind;
  report.err = err;
  report.arg = r->arg;
  if (kind == kNCReportAccept) {
    report.remote = r->remote;
  } else {
    report.io.count = r->count;
    report.io.done = r->done;
    report.io.buffer = r->buffer;
  }
  r->proc(id, &report);
}

// Gives 0 or the untranslated Winsock code, as SetAsync does; callers log that code and pass it
// through SockToMgErr.
MgErr SetNonBlock(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0 ? 0 : WSAGetLastError();
}

MgErr SetAsync(SOCKET s) {
  HWND frame = static_cast<HWND>(DeviceGetFrameWindow());
  return WSAAsyncSelect(s, frame, kNCSelectMessage, kSelectMask) == 0 ? 0 : WSAGetLastError();
}

// Creates the socket and stores it in the record only when both modes are set. On failure the
// socket is closed here and the record still holds kNoSocket, so a later CloseLocked does not
// close it twice.
MgErr NewNetObject(NCConnRec* c) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return SockToMgErr(WSAGetLastError());
  if (int32 e = SetNonBlock(s); e != 0) {
    DbgPrintf("NewNetObject: SetNonBlock failed: err=%ld", long(e));
    closesocket(s);
    return SockToMgErr(e);
  }
  if (int32 e = SetAsync(s); e != 0) {
    DbgPrintf("NewNetObject: SetAsync failed: err=%d", int(e));
    closesocket(s);
    return SockToMgErr(e);
  }
  c->socket = uInt32(s);
  return kNoErr;
}

// Address and port are copied without conversion, so both must already be in network byte order.
sockaddr_in SockAddr(uInt32 addr, uInt16 port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addr;
  sa.sin_port = port;
  return sa;
}

// Counts of 2 GiB or more would reach Winsock as negative lengths.
bool CountFits(int32 count) { return count >= 0; }

// Moves bytes between the socket and the request's buffer until its count is done: 0, 55 when the
// socket would block (the bytes so far stay done), 66 when the stream ended, else the translated
// error (in *sockErr). Interrupted calls are tried again up to kRetries times in a row.
MgErr MoveLow(NCConnRec* c, NCRequest* r, bool read, int32* sockErr) {
  *sockErr = 0;
  for (int32 interrupted = 0; r->done < r->count;) {
    // Resumes where the last attempt stopped. With count 10, a receive of 4 followed by "would
    // block" leaves done at 4, and the next call asks for 6 bytes at buffer + 4. A read thus ends
    // in success only when its whole count has arrived.
    char* at = reinterpret_cast<char*>(uintptr_t(r->buffer + r->done));
    const int left = int(r->count - r->done);
    int moved = read ? recv(SOCKET(c->socket), at, left, 0) : send(SOCKET(c->socket), at, left, 0);
    if (moved > 0) {
      r->done += uInt32(moved) <= r->count - r->done ? uInt32(moved) : r->count - r->done;
      interrupted = 0;
      continue;
    }
    // A receive of 0 bytes is the peer's close; a send that takes nothing without an error too.
    if (moved == 0) return kErrNetClosed;
    *sockErr = WSAGetLastError();
    if (*sockErr == WSAEINTR && ++interrupted < kRetries) continue;
    return SockToMgErr(*sockErr);
  }
  return kNoErr;
}

MgErr NCReadLow(NCConnRec* c, NCRequest* r) {
  int32 e;
  MgErr err = MoveLow(c, r, true, &e);
  // Would-block is the normal wait and e of 0 is the peer's orderly close, so neither is logged.
  if (err != kNoErr && err != kErrNetInProgress && e != 0)
    DbgPrintf("NCReadLow socket (%ld) returned err=%ld", long(c->socket), long(err));
  return err;
}

MgErr NCWriteLow(NCConnRec* c, NCRequest* r) {
  int32 e;
  MgErr err = MoveLow(c, r, false, &e);
  if (err != kNoErr && err != kErrNetInProgress && e != 0)
    DbgPrintf("NCWriteLow socket (%ld) returned err=%ld [syserr = %d]", long(c->socket), long(err), int(e));
  return err;
}

MgErr NCConnectLow(NCConnRec* c, NCRequest* r) {
  SOCKET s = SOCKET(c->socket);
  // A local port of 0 leaves the choice of port to Winsock. Otherwise only the port is used: the
  // bind is to address 0, any interface, whatever local.addr holds.
  if (r->local.port != 0) {
    sockaddr_in local = SockAddr(0, r->local.port);
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      MgErr err = SockToMgErr(WSAGetLastError());
      DbgPrintf("NCConnectLow: connect returned err =%ld", long(err));
      return err;
    }
  }
  sockaddr_in remote = SockAddr(r->remote.addr, r->remote.port);
  for (int32 interrupted = 0;;) {
    // The socket does not block, so connect normally fails with WSAEWOULDBLOCK, which becomes
    // kErrNetInProgress; the outcome then arrives as FD_CONNECT.
    if (connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) return kNoErr;
    int32 e = WSAGetLastError();
    if (e == WSAEINTR && ++interrupted < kRetries) continue;
    MgErr err = SockToMgErr(e);
    if (err != kErrNetInProgress) DbgPrintf("NCConnectLow: connect returned err =%ld", long(err));
    return err;
  }
}

// Reports the pending requests with 66, frees them and closes the socket; the id stays.
void NCClose(NCConnRec* c) {
  // While this is set, a completion procedure that closes the same connection gets kNoErr from
  // CloseLocked without a second pass, and one that reads or writes gets kErrNetClosed.
  c->closing = 1;
  if (c->socket != kNoSocket) closesocket(SOCKET(c->socket));
  c->socket = kNoSocket;
  NCRequest* read = c->readReq;
  NCRequest* write = c->writeReq;
  // The state is saved because it decides the report kinds below, then cleared with the request
  // pointers so that procedures find nothing pending. A read request without kNCStateReadPending
  // is a listener's accept, and a write request without kNCStateWritePending is a connect.
  const uInt16 state = c->state;
  c->readReq = nullptr;
  c->writeReq = nullptr;
  c->state = 0;
  if (read) NCReport(read, (state & kNCStateReadPending) ? kNCReportRead : kNCReportAccept, kErrNetClosed, c->id);
  if (write) NCReport(write, (state & kNCStateWritePending) ? kNCReportWrite : kNCReportConnect, kErrNetClosed, c->id);
  NCFreeRequest(read);
  NCFreeRequest(write);
  c->closing = 0;
}

MgErr CloseLocked(NConn id) {
  NCConnRec* c = FindConn(id);
  if (!c) return kErrBadArg;
  c->closeRequested = 1;
  if (c->closing) return kNoErr;
  NCClose(c);
  // A completion procedure may already have closed it while its requests were reported.
  if (FindConn(id) == c) {
    FreeConnId(id);
    FreeConnRecord(c);
  }
  return kNoErr;
}

// Detaches the request and clears the flags before reporting, so the procedure can start the next
// read at once and its new pending state is not wiped afterwards. The request is freed last
// because NCReport still reads it; a read started from the procedure therefore gets a different
// one.
void FinishRead(NCConnRec* c, MgErr result) {
  NCRequest* r = c->readReq;
  c->events &= uInt16(~(kNCEventReadable | kNCEventReadTimeout));
  c->state &= uInt16(~kNCStateReadPending);
  c->readReq = nullptr;
  NCReport(r, kNCReportRead, result, c->id);
  NCFreeRequest(r);
}

// Works like FinishRead. Dropping the writable flag does not stall a later NCWrite, which tries
// send itself first and waits for a post only if that would block.
void FinishWrite(NCConnRec* c, MgErr result) {
  NCRequest* r = c->writeReq;
  c->events &= uInt16(~(kNCEventWritable | kNCEventWriteTimeout));
  c->state &= uInt16(~kNCStateWritePending);
  c->writeReq = nullptr;
  NCReport(r, kNCReportWrite, result, c->id);
  NCFreeRequest(r);
}

void FinishConnect(NCConnRec* c) {
  MgErr result;
  // A connect that succeeded or failed takes precedence over a timeout flagged at the same time. A
  // failed attempt sets both the connected and the error flag, so the error code replaces this
  // kNoErr below.
  if (c->events & (kNCEventConnected | kNCEventError)) result = kNoErr;
  else if (c->events & kNCEventConnectTimeout) result = kErrNetTimeout;
  else {
    MG_FAILURE("FinishConnect: no event to finish");
    return;
  }
  if (c->events & kNCEventError) {
    DbgPrintf("FinishConnect: error on connect, wsaerr = %ld", long(c->lastError));
    result = SockToMgErr(int32(c->lastError));
  }
  c->events &= uInt16(~(kNCEventConnected | kNCEventError | kNCEventConnectTimeout));
  NCRequest* r = c->writeReq;
  c->writeReq = nullptr;
  // Cleared before the report, so after a successful connect the procedure can already read and
  // write.
  c->state = 0;
  // Kept in a local because the procedure may close the connection, which clears the record. On a
  // failed connect the id stays valid during the report and is closed after it; if the procedure
  // has already closed it, CloseLocked finds nothing.
  const NConn id = c->id;
  NCReport(r, kNCReportConnect, result, id);
  NCFreeRequest(r);
  if (result != kNoErr) (void)CloseLocked(id);
}

void NCAcceptConn(NCConnRec* listener) {
  MgErr err;
  NCConnRec* c = NewConnection(&err);
  if (!c) return;
  sockaddr_in from{};
  SOCKET s = INVALID_SOCKET;
  int32 e = 0;
  for (int32 interrupted = 0;;) {
    int len = sizeof from;
    s = accept(SOCKET(listener->socket), reinterpret_cast<sockaddr*>(&from), &len);
    if (s != INVALID_SOCKET) break;
    e = WSAGetLastError();
    if (e == WSAEINTR && ++interrupted < kRetries) continue;
    break;
  }
  const NConn id = c->id;
  if (s == INVALID_SOCKET) {
    DbgPrintf("NCAcceptConn: accept failed, err=%d", int(e));
    (void)CloseLocked(id);
    return;
  }
  // Stored before the modes are set, so that the CloseLocked calls on the failure paths below also
  // close the accepted socket.
  c->socket = uInt32(s);
  if ((e = SetNonBlock(s)) != 0) {
    DbgPrintf("NCAcceptConn: SetNonBlock failed: err=%ld", long(e));
    (void)CloseLocked(id);
    return;
  }
  if ((e = SetAsync(s)) != 0) {
    DbgPrintf("NCAcceptConn: SetAsyncSocket failed: err=%ld", long(e));
    (void)CloseLocked(id);
    return;
  }
  // The accept request keeps the address of the last peer it reported.
  NCRequest* r = listener->readReq;
  // A connection no procedure hears of could never be closed: it is not kept.
  if (!r || !r->proc) {
    (void)CloseLocked(id);
    return;
  }
  r->remote.zero = 0;
  r->remote.addr = from.sin_addr.s_addr;
  r->remote.port = from.sin_port;
  // The id is the new connection's, while the procedure and its argument are the listener's. The
  // new state is 0, so the procedure can read or write at once, and from here it is responsible
  // for closing the connection.
  NCReport(r, kNCReportAccept, kNoErr, id);
}

// Takes one connection for each flag. Winsock posts FD_ACCEPT again after accept if another peer
// is waiting, so no loop is needed; the flag is cleared first so that the new post counts as a
// fresh event.
void ListenAccept(NCConnRec* c) {
  c->events &= uInt16(~kNCEventAcceptWaiting);
  NCAcceptConn(c);
}

// Advances one connection as far as its flags allow, for both the poll handler and the request
// timers. Connecting and listening each exclude data transfer and return early, while a pending
// read and a pending write are both handled in the same call.
void CheckNC(NCConnRec* c) {
  if (c->events & kNCEventExceptional) {
    c->events &= uInt16(~kNCEventExceptional);
    DbgPrintf("CheckNC: exceptional event on ncp=0x%x !!!", unsigned(uintptr_t(c)));
  }
  // With no read pending, arrived data is announced to the notify procedure instead. The flag is
  // cleared first, and the function returns straight after the call because the procedure may have
  // closed the connection.
  if (!(c->state & kNCStateReadPending) && (c->events & kNCEventReadable) && c->notifyProc) {
    c->events &= uInt16(~kNCEventReadable);
    NCReportRec report{};
    report.kind = kNCReportReadable;
    report.arg = c->notifyArg;
    c->notifyProc(c->id, &report);
    return;
  }
  if (c->state & kNCStateConnecting) {
    if (c->events & (kNCEventConnected | kNCEventConnectTimeout)) FinishConnect(c);
    return;
  }
  if ((c->state & kNCStateListener) && (c->events & kNCEventAcceptWaiting)) {
    ListenAccept(c);
    return;
  }
  const NConn id = c->id;
  if ((c->state & kNCStateReadPending) && (c->events & (kNCEventReadable | kNCEventReadTimeout))) {
    // A timeout makes one last attempt too, so data that has already arrived still counts. If 40
    // of 100 bytes are there at the deadline, the report says kErrNetTimeout with done at 40; if
    // all 100 are there, the read succeeds.
    MgErr err = NCReadLow(c, c->readReq);
    if (err == kErrNetInProgress && (c->events & kNCEventReadTimeout)) err = kErrNetTimeout;
    // recv asks Winsock for the next readiness post.
    if (err == kErrNetInProgress) c->events &= uInt16(~kNCEventReadable);
    else FinishRead(c, err);
  }
  // The read's completion procedure may have closed the connection and its record may already
  // serve another one. Comparing by id catches both cases before c is touched again.
  if (FindConn(id) != c) return;
  if ((c->state & kNCStateWritePending) && (c->events & (kNCEventWritable | kNCEventWriteTimeout))) {
    MgErr err = NCWriteLow(c, c->writeReq);
    if (err == kErrNetInProgress && (c->events & kNCEventWriteTimeout)) err = kErrNetTimeout;
    if (err == kErrNetInProgress) c->events &= uInt16(~kNCEventWritable);
    else FinishWrite(c, err);
  }
}

void NCPollHandler(uInt32) {
  Locked lock;
  (void)OnOccurrence(gPollHandler, 0);
  if (!gIdTable) return;
  // Completion procedures run inside this loop and can add or free connections, or shut the layer
  // down. The handle and the count are therefore checked again on each pass and the entry is
  // fetched anew.
  for (int16 i = int16(Header()->count - 1); i >= 0; --i) {
    if (!gIdTable || i >= Header()->count) continue;
    IdEntry& e = Entries()[i];
    if (e.next == kEntryInUse && e.rec) CheckNC(e.rec);
  }
}

// Runs when a request's timer fires. It only sets the timeout flag and leaves the outcome to
// CheckNC, which tries the transfer once more. A freed request has a null conn and is ignored.
void NCSocketEvent(uInt32 arg) {
  Locked lock;
  auto* r = reinterpret_cast<NCRequest*>(uintptr_t(arg));
  NCConnRec* c = r->conn;
  if (!c || !(r->flags & kNCRequestTimed)) return;
  // A firing left over from an earlier use of this request comes before its own deadline.
  if (TickDiff(DeviceTicks(), r->deadline) < 0) {
    (void)OnOccurrence(static_cast<OccurHandler>(r->handler), 0);
    return;
  }
  c->events |= r->timeoutEvent;
  CheckNC(c);
}

// Starts the layer once. The state is set to failed before any work, so each early return leaves a
// remembered error that later calls get without a new attempt; NCShutdown resets this. A failure
// part way leaves what was made in the globals, for NCShutdown to dispose of.
MgErr StartLocked() {
  if (gState == 1) return kNoErr;
  if (gState == -1) return gInitErr;
  gState = -1;
  gInitErr = kErrMemFull;
  gPoll = NewOccurrence();
  if (!gPoll) {
    DbgPrintf("NCInit: Couldn't alloc gPoll occurrence");
    return gInitErr;
  }
  gPollHandler = NewOccurHandler(gPoll, NCPollHandler, 0);
  if (!gPollHandler) {
    DbgPrintf("NCInit: Couldn't alloc gPoll oHdlr");
    return gInitErr;
  }
  (void)OnOccurrence(gPollHandler, 1);
  int32 on = 1;
  // An absent or unreadable key leaves networking on; only a value that reads as false turns it
  // off, with kErrNotSupported.
  if (ReadConfigValue(kConfigBoolean, kKeyNetconn, &on) != kNoErr) on = 1;
  if (!on) {
    gInitErr = kErrNotSupported;
    return gInitErr;
  }
  // Keeps Windows from showing a file-not-found box while WSAStartup loads its provider; the
  // caller's mode is restored right after.
  UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  WSADATA data{};
  int e = WSAStartup(MAKEWORD(1, 1), &data);
  SetErrorMode(mode);
  if (e != 0 || data.wVersion != MAKEWORD(1, 1)) {
    DbgPrintf("WSAStartup failed. err=%d, vers=%d", e, int(data.wVersion));
    // A successful WSAStartup has to be balanced even when the version it offers is refused.
    if (e == 0) WSACleanup();
    gInitErr = kErrNotSupported;
    return gInitErr;
  }
  gWinsockStarted = true;
  DbgPrintf("vers=0x%x, highVers=0x%x", unsigned(data.wVersion), unsigned(data.wHighVersion));
  DbgPrintf("desc=%s\nstat=%s", data.szDescription, data.szSystemStatus);
  DbgPrintf("maxSock=%d, maxUdp=%d", int(data.iMaxSockets), int(data.iMaxUdpDg));
  // Starting from the clock makes it unlikely that an id kept from before a shut-down matches a
  // new connection.
  gMagic = uInt16(MilliTicks() & 0xFFFF);
  if (gMagic == 0) gMagic = 1;
  gState = 1;
  gInitErr = kNoErr;
  return kNoErr;
}

// Has three outcomes. kNoErr means connected at once, and kErrNetInProgress means the procedure
// will be called later; both give an id. With other errors the connection is gone and the
// procedure is not called, since the caller has the error as the result.
MgErr OpenLocked(const NCNetAddr* local, const NCNetAddr* remote, NCCompletionProc proc, uInt32 arg, int32 limit,
                 NConn* out) {
  MG_TRY(StartLocked());
  if (!remote) return kErrBadArg;
  MgErr err;
  NCConnRec* c = NewConnection(&err);
  if (!c) return err;
  const NConn id = c->id;
  NCRequest* r;
  if ((err = NCNewRequest(c, nullptr, 0, limit, kNCEventConnectTimeout, proc, arg, &r)) != kNoErr) {
    (void)CloseLocked(id);
    return err;
  }
  if ((err = NewNetObject(c)) != kNoErr) {
    NCFreeRequest(r);
    (void)CloseLocked(id);
    return err;
  }
  r->remote = *remote;
  if (local) r->local = *local;
  c->writeReq = r;
  err = NCConnectLow(c, r);
  // A limit of 0 means "do not wait": the attempt is given up and closed below instead of being
  // left pending.
  if (err == kErrNetInProgress && (r->flags & kNCRequestTimed) && r->limit == 0) err = kErrNetTimeout;
  if (err == kErrNetInProgress) {
    c->state = kNCStateConnecting;
    *out = id;
    return err;
  }
  if (err == kNoErr) {
    c->writeReq = nullptr;
    NCFreeRequest(r);
    *out = id;
    return kNoErr;
  }
  // Detached before CloseLocked; otherwise NCClose would also report to the procedure an error
  // that this call is about to return.
  c->writeReq = nullptr;
  NCFreeRequest(r);
  (void)CloseLocked(id);
  return err;
}

// The checks and the start of a read or write; the direction's specifics come from the caller.
struct Direction {
  bool read;
  // badState holds the state bits that refuse a new transfer, pendingState the bit set while one
  // waits, and timeoutEvent the flag its timer raises.
  uInt16 badState, pendingState, timeoutEvent;
  // A printf format that must take a long and then an unsigned, the id and the state.
  const char* badStateLine;
};

// Tries the transfer at once and leaves it pending only if the socket would block. The procedure
// is called only for a transfer that went pending; one that ends here, well or badly, gives its
// result through the return value and *count.
MgErr TransferLocked(const Direction& d, NConn id, void* buffer, int32* count, int32 limit, NCCompletionProc proc,
                     uInt32 arg) {
  if (!count) return kErrBadArg;
  const int32 wanted = *count;
  *count = 0;
  MG_TRY(StartLocked());
  NCConnRec* c = FindConn(id);
  if (!c) return kErrBadArg;
  if (c->closing || c->socket == kNoSocket) return kErrNetClosed;
  if ((c->state & d.badState) || (d.read ? c->readReq : c->writeReq)) {
    DbgPrintf(d.badStateLine, long(id), unsigned(c->state));
    return kErrNetBusy;
  }
  if (!CountFits(wanted) || (wanted > 0 && !buffer)) return kErrBadArg;
  // A transfer of nothing succeeds without touching the socket, but only after the id and the
  // state have been checked.
  if (wanted == 0) return kNoErr;
  NCRequest* r;
  MG_TRY(NCNewRequest(c, buffer, uInt32(wanted), limit, d.timeoutEvent, proc, arg, &r));
  (d.read ? c->readReq : c->writeReq) = r;
  MgErr err = d.read ? NCReadLow(c, r) : NCWriteLow(c, r);
  if (err == kErrNetInProgress && (r->flags & kNCRequestTimed) && r->limit == 0) err = kErrNetTimeout;
  if (err == kErrNetInProgress) {
    // *count stays 0 while the transfer is pending; the bytes moved so far remain in the request
    // and appear in the final report.
    c->state |= d.pendingState;
    return err;
  }
  (d.read ? c->readReq : c->writeReq) = nullptr;
  *count = int32(r->done);
  // Reached after errors as well, with *count already set to the bytes moved. A read of 100 that
  // gets 40 before the peer closes returns kErrNetClosed with a count of 40.
  NCFreeRequest(r);
  return err;
}

// A read is refused by a pending read but not by a pending write, and the other way round, so a
// connection can have one of each waiting.
const Direction kReading{true, kNCStateConnecting | kNCStateListener | kNCStateReadPending, kNCStateReadPending,
                         kNCEventReadTimeout, "NCRead: NConn (%lx) in bad state (%x)"};
const Direction kWriting{false, kNCStateConnecting | kNCStateListener | kNCStateWritePending, kNCStateWritePending,
                         kNCEventWriteTimeout, "NCWrite: NConn (%lx) in bad state (%x)"};

}  // namespace

extern "C" {

MgErr SockToMgErr(int32 e) {
  switch (e) {
    case 0: return kNoErr;
    case WSAEACCES:
    case WSAEADDRNOTAVAIL: return kErrNetBadAddress;
    case WSAEMFILE: return kErrTooManyFiles;
    // Both codes mean "not finished yet". Callers leave an operation pending on exactly this
    // result, so no other code may map to it.
    case WSAEWOULDBLOCK:
    case WSAEINPROGRESS: return kErrNetInProgress;
    case WSAEALREADY: return kErrNetBusy;
    case WSAENOTSOCK:
    case WSAEDESTADDRREQ:
    case WSAEMSGSIZE:
    case WSAEPROTOTYPE:
    case WSAENOPROTOOPT:
    case WSAEPROTONOSUPPORT:
    case WSAESOCKTNOSUPPORT: return kErrBadArg;
    case WSAEOPNOTSUPP:
    case WSAEPFNOSUPPORT:
    case WSAEAFNOSUPPORT: return kErrNetNotSupported;
    case WSAEADDRINUSE: return kErrNetAddrInUse;
    case WSAENETDOWN:
    case WSAENETUNREACH:
    case WSAENETRESET: return kErrNetDown;
    case WSAECONNABORTED: return kErrNetAborted;
    case WSAECONNRESET: return kErrNetClosed;
    case WSAENOBUFS: return kErrNetNoMemory;
    case WSAEISCONN: return kErrNetConnected;
    case WSAENOTCONN: return kErrNetNotConnected;
    case WSAETIMEDOUT: return kErrNetTimeout;
    case WSAECONNREFUSED: return kErrNetRefused;
    default: DbgPrintf("SockToMgErr: bogus? sErr=%ld: \"%s\"", long(e), ""); return kErrGeneric;
  }
}

// Optional before opening, listening, reading or writing, since those start the layer themselves;
// it lets a caller learn the start error early.
MgErr NCInit() {
  Locked lock;
  return StartLocked();
}

MgErr NCOpenConnFrom(const NCNetAddr* local, const NCNetAddr* remote, NCCompletionProc proc, uInt32 arg,
                     int32 timeLimit, NConn* conn) {
  Locked lock;
  NConn id = 0;
  MgErr err = OpenLocked(local, remote, proc, arg, timeLimit, &id);
  // 0 can serve as "no connection" because the magic in the low half of an id is never 0.
  if (conn) *conn = err == kNoErr || err == kErrNetInProgress ? id : 0;
  return err;
}

MgErr NCOpenConn(const NCNetAddr* remote, NCCompletionProc proc, uInt32 arg, int32 timeLimit, NConn* conn) {
  return NCOpenConnFrom(nullptr, remote, proc, arg, timeLimit, conn);
}

MgErr NCCreateListener(const NCNetAddr* local, uInt32, NCCompletionProc proc, uInt32 arg, NConn* conn) {
  Locked lock;
  if (conn) *conn = 0;
  MG_TRY(StartLocked());
  if (!local) return kErrBadArg;
  MgErr err;
  NCConnRec* c = NewConnection(&err);
  if (!c) return err;
  const NConn id = c->id;
  NCRequest* r;
  if ((err = NCNewRequest(c, nullptr, 0, kNCNoTimeLimit, 0, proc, arg, &r)) != kNoErr) {
    (void)CloseLocked(id);
    return err;
  }
  // The accept request occupies readReq for as long as the listener lives, without a time limit.
  // It carries the procedure called for each accepted peer, and NCClose reports it as an accept.
  c->readReq = r;
  if ((err = NewNetObject(c)) == kNoErr) {
    // Only the port of the given address is used; the listener is bound to any interface.
    sockaddr_in sa = SockAddr(0, local->port);
    if (bind(SOCKET(c->socket), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      err = SockToMgErr(WSAGetLastError());
    } else {
      for (int32 interrupted = 0;;) {
        if (listen(SOCKET(c->socket), kListenBacklog) == 0) break;
        int32 e = WSAGetLastError();
        if (e == WSAEINTR && ++interrupted < kRetries) continue;
        err = SockToMgErr(e);
        break;
      }
    }
  }
  if (err != kNoErr) {
    // As in OpenLocked, the request is taken off first so that closing does not report an error
    // this call returns.
    c->readReq = nullptr;
    NCFreeRequest(r);
    (void)CloseLocked(id);
    return err;
  }
  r->local = *local;
  r->remote = *local;
  // Set last, once the socket is listening; from then on CheckNC acts on accept flags and NCRead
  // and NCWrite are refused.
  c->state = kNCStateListener;
  if (conn) *conn = id;
  return kNoErr;
}

MgErr NCRead(NConn conn, void* buffer, int32* count, int32 timeLimit, NCCompletionProc proc, uInt32 arg) {
  Locked lock;
  return TransferLocked(kReading, conn, buffer, count, timeLimit, proc, arg);
}

MgErr NCWrite(NConn conn, const void* buffer, int32* count, int32 timeLimit, NCCompletionProc proc, uInt32 arg) {
  Locked lock;
  // The const is cast away only to share TransferLocked with reading; the write path passes the
  // buffer to send, which does not change it.
  return TransferLocked(kWriting, conn, const_cast<void*>(buffer), count, timeLimit, proc, arg);
}

MgErr NCCloseConn(NConn conn) {
  Locked lock;
  (void)StartLocked();  // a layer that did not start has no connection: the id is unknown
  return CloseLocked(conn);
}

MgErr NCCloseConnRT(NConn conn) {
  {
    Locked lock;
    (void)StartLocked();
  }
  return NCCloseConn(conn);
}

// Turns a name into an IPv4 address in network byte order. An empty name stands for this machine's
// own host name. Text made only of digits and dots is tried as a dotted address first, and is
// looked up as a name if inet_addr does not accept it.
MgErr NCNameToAddr(ConstPStr name, uInt32* addr) {
  Locked lock;
  MG_TRY(StartLocked());
  if (!name || !addr) return kErrBadArg;
  char text[256];
  int32 n = name[0];
  for (int32 i = 0; i < n; ++i) text[i] = char(name[1 + i]);
  // The length byte allows 255 characters at most, so the terminator fits into the last byte of
  // text.
  text[n] = 0;
  if (n == 0 && gethostname(text, 255) != 0) return kErrBadArg;
  text[255] = 0;
  bool numeric = text[0] != 0;
  for (const char* p = text; *p; ++p)
    if (!((*p >= '0' && *p <= '9') || *p == '.')) numeric = false;
  if (numeric) {
    unsigned long a = inet_addr(text);
    if (a != INADDR_NONE) {
      *addr = uInt32(a);
      return kNoErr;
    }
  }
  const hostent* h = static_cast<const hostent*>(gResolve ? gResolve(text) : gethostbyname(text));
  // The copy below goes into a 4-byte integer, so longer addresses are refused. Only the first
  // address of the answer is used.
  if (!h || !h->h_addr_list || !h->h_addr_list[0] || h->h_length > 4 || h->h_length <= 0) return kErrBadArg;
  uInt32 a = 0;
  MoveBlock(h->h_addr_list[0], &a, h->h_length);
  *addr = a;
  return kNoErr;
}

MgErr NCAddrToName(uInt32 addr, PStr name, uInt32 numericOnly) {
  Locked lock;
  MG_TRY(StartLocked());
  if (!name) return kErrBadArg;
  const char* text = nullptr;
  // Without numericOnly a reverse lookup is tried first; when it finds no name, the dotted form
  // below is used, so a failed lookup is not an error.
  if (!numericOnly) {
    const hostent* h = gethostbyaddr(reinterpret_cast<const char*>(&addr), 4, AF_INET);
    if (h && h->h_name) text = h->h_name;
  }
  in_addr in{};
  in.s_addr = addr;
  if (!text) text = inet_ntoa(in);
  if (!text) text = "";
  int32 n = 0;
  // A PStr holds at most 255 characters; longer names are cut there.
  while (n < 255 && text[n]) {
    name[1 + n] = uInt8(text[n]);
    ++n;
  }
  name[0] = uInt8(n);
  return kNoErr;
}

// These three entries do no work: they neither take the lock nor start the layer.
int32 NCNullEntry1448() { return 1; }
int32 NCNullEntry1449() { return 1; }
int32 NCNullEntry1450() { return 1; }

// Takes the window message's lParam: the event in the low half, the error in the high half. For
// 0x274D0010 the event is FD_CONNECT and the error is 10061, WSAECONNREFUSED, which FinishConnect
// reports as kErrNetRefused. No completion procedure runs here; the flags wait for NCPollHandler.
void NCSocketNotify(uInt32 socket, uInt32 event) {
  Locked lock;
  // Notifications may still arrive for a socket closed since it was posted.
  NCConnRec* c = FindSocketConnection(socket);
  if (!c) return;
  c->lastError = event >> 16;
  if (c->lastError) c->events |= kNCEventError;
  const uInt32 what = event & 0xFFFF;
  if (what & FD_READ) c->events |= kNCEventReadable;
  if (what & FD_WRITE) c->events |= kNCEventWritable;
  if (what & FD_ACCEPT) c->events |= kNCEventAcceptWaiting;
  if (what & FD_CONNECT) c->events |= kNCEventConnected;
  // The peer's close: the pending read finds the end of the stream, the write its error.
  if (what & FD_CLOSE) c->events |= kNCEventReadable | kNCEventWritable;
  (void)FireOccurrence(gPoll);
}

Bool32 NCIsValidConn(NConn conn) {
  Locked lock;
  return FindConn(conn) != nullptr;
}

MgErr NCGetSocket(NConn conn, uInt32* socket) {
  Locked lock;
  NCConnRec* c = FindConn(conn);
  if (!c || !socket) return kErrBadArg;
  *socket = c->socket;
  return kNoErr;
}

// Sets the procedure told of arriving data while no read is pending; null removes it. A readable
// flag recorded before this call is kept and is announced at a later poll.
MgErr NCSetNotifyProc(NConn conn, NCCompletionProc proc, uInt32 arg) {
  Locked lock;
  NCConnRec* c = FindConn(conn);
  if (!c) return kErrBadArg;
  c->notifyProc = proc;
  c->notifyArg = proc ? arg : 0;
  return kNoErr;
}

// The order matters. Connections close first, which reports their pending requests and returns
// them to the free list; then the requests, records and lists are freed, and WSACleanup comes
// after the sockets are closed. gLock itself is kept, since the guard above still has to leave it.
void NCShutdown() {
  Locked lock;
  if (gIdTable) {
    for (int16 i = int16(Header()->count - 1); i >= 0; --i) {
      if (!gIdTable || i >= Header()->count) continue;
      const IdEntry& e = Entries()[i];
      // Closing goes through the full id, so it is rebuilt from the slot index and the slot's
      // magic.
      if (e.next == kEntryInUse && e.rec) (void)CloseLocked(NConn(uInt16(i)) << 16 | e.magic);
    }
    AZDisposeHandle(gIdTable);
    gIdTable = nullptr;
  }
  for (int32 i = 0; i < gAllRequestCount; ++i) {
    NCRequest* r = gAllRequests[i];
    (void)DisposeOccurHandler(static_cast<OccurHandler>(r->handler));
    (void)DisposeOccurrence(r->occurrence);
    AZDisposePtr(reinterpret_cast<Ptr>(r));
  }
  for (int32 i = 0; i < gAllConnCount; ++i) AZDisposePtr(reinterpret_cast<Ptr>(gAllConns[i]));
  if (gAllRequests) AZDisposePtr(reinterpret_cast<Ptr>(gAllRequests));
  if (gAllConns) AZDisposePtr(reinterpret_cast<Ptr>(gAllConns));
  gAllRequests = nullptr;
  gAllConns = nullptr;
  gAllRequestCount = gAllRequestRoom = gAllConnCount = gAllConnRoom = 0;
  gFreeRequests = nullptr;
  gFreeConns = nullptr;
  if (gPollHandler) (void)DisposeOccurHandler(gPollHandler);
  if (gPoll) (void)DisposeOccurrence(gPoll);
  gPollHandler = nullptr;
  gPoll = 0;
  if (gWinsockStarted) WSACleanup();
  gWinsockStarted = false;
  // Also clears a remembered start failure, so the next call that needs the layer tries to start
  // it again.
  gState = 0;
  gInitErr = kNoErr;
}

// Replaces gethostbyname in NCNameToAddr; null restores it. The procedure's result is read as a
// hostent, and null counts as "not found".
void NCSetResolveProc(NCResolveProc proc) {
  Locked lock;
  gResolve = proc;
}

// Counts the records waiting on the free lists, not those in use, while entries is the table's
// full length, free slots included. Null pointers are skipped.
void NCCounts(int32* conns, int32* requests, int32* entries) {
  Locked lock;
  int32 n = 0;
  for (NCConnRec* c = gFreeConns; c; c = c->link) ++n;
  if (conns) *conns = n;
  n = 0;
  for (NCRequest* r = gFreeRequests; r; r = r->link) ++n;
  if (requests) *requests = n;
  if (entries) *entries = gIdTable ? Header()->count : 0;
}

}  // extern "C"
