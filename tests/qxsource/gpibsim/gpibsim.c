/* A simulated GPIB driver library for the tests: the run-time's driver calls by ordinal, the
 * three status variables, the identification, and controls through which a test scripts the
 * devices (replies, status bits, poll bytes, service requests, asynchronous transfers that finish
 * after a number of polls, a driver that refuses asynchronous transfers) and reads back the call
 * log. Variants are built from this source: SIM_WRONG_IDENT gives another identification text
 * (the others leave exports out of the .def file). Every export is named in the .def file. */
#include <string.h>

#include "gpibident.h"

#ifdef SIM_WRONG_IDENT
const char qx_gpib_driver_ident[] = "Some other GPIB driver";
#else
const char qx_gpib_driver_ident[] = QX_GPIB_IDENT_TEXT;
#endif

/* Calls leave their outcome here besides any return value. user_iberr carries an error code after
   a failure, but the former setting after a successful change of one (see Prev). */
volatile int user_ibsta = 0;
volatile int user_iberr = 0;
volatile long user_ibcntl = 0;

#define ERR 0x8000
#define END 0x2000
#define SRQI 0x1000
#define RQS 0x800
#define CMPL 0x100
#define CIC 0x20

#define MAX_DESC 64
#define MAX_PAD 32  /* 0..30 the devices, 31 the board's own reply slot */
#define MAX_LOG 512
#define LOG_DATA 128

typedef struct {
  int used, board, isBoard;
  int pad, sad, tmo, eot, eos, opt6, dma, ppc;
  int pending;   /* 38 or 54 while an asynchronous transfer runs */
  int end;       /* the last read ended with END */
  char* buf;
  int count, polls;
} Desc;

typedef struct {
  int ordinal, argc;
  int args[6];
  int end;  /* writes: END with the last byte */
  int datalen;
  unsigned char data[LOG_DATA];  /* bytes sent, or the address list words up to 0xFFFF */
} LogEntry;

/* What a board keeps while no descriptor is open on it. Opening the board copies tmo, eos, eot,
   pad and sad into the descriptor, while sc and cic are used from here. */
typedef struct {
  int board, sc, cic;
  int tmo, eos, eot, pad, sad;
} Board;

static Desc desc[MAX_DESC];
static Board boards[8];
static int boardCount;
static char reply[MAX_PAD][256];
static int replyLen[MAX_PAD];
static int devStatus[MAX_PAD];
static int pollByte[MAX_PAD];
static int asyncPolls, async11, srq;
static LogEntry logs[MAX_LOG];
static int logCount;

#define DESC_BASE 10 /* descriptors are 10.. so they stand apart from board numbers in the log */

/* Turns a descriptor number into its slot: 10 is slot 0 and 73 is slot 63. Closed slots and
   numbers outside that range give null, which Call reports as error 1. */
static Desc* D(int ud) {
  int i = ud - DESC_BASE;
  return i >= 0 && i < MAX_DESC && desc[i].used ? &desc[i] : 0;
}

/* Finds the board's record or makes one with default settings, so callers need no null check. With
   eight records in use, any further board number shares the last one. */
static Board* B(int board) {
  int i;
  for (i = 0; i < boardCount; ++i)
    if (boards[i].board == board) return &boards[i];
  if (boardCount == 8) return &boards[7];
  memset(&boards[boardCount], 0, sizeof boards[0]);
  boards[boardCount].board = board;
  boards[boardCount].tmo = 13;
  boards[boardCount].eot = 1;
  return &boards[boardCount++];
}

/* The lowest free slot is taken and zeroed, so after a reset the descriptors run 10, 11 and so on,
   and a closed number is used again. Returns -1 when all 64 are taken. */
static int NewDesc(void) {
  int i;
  for (i = 0; i < MAX_DESC; ++i)
    if (!desc[i].used) {
      memset(&desc[i], 0, sizeof desc[i]);
      desc[i].used = 1;
      return i;
    }
  return -1;
}

/* Boards and log entries are dropped by their counts alone, since B and Log clear a slot when they
   hand it out. Descriptors must be zeroed, because their used flags decide which are open. */
void sim_reset(void) {
  memset(desc, 0, sizeof desc);
  memset(reply, 0, sizeof reply);
  memset(replyLen, 0, sizeof replyLen);
  memset(devStatus, 0, sizeof devStatus);
  memset(pollByte, 0, sizeof pollByte);
  boardCount = 0;
  asyncPolls = async11 = srq = 0;
  logCount = 0;
  user_ibsta = user_iberr = 0;
  user_ibcntl = 0;
}
/* A reply of up to 256 bytes is stored with its length, so it may contain zero bytes. Arguments
   out of range are ignored and leave the earlier reply in place; length 0 removes it. */
void sim_set_reply(int pad, const char* data, int len) {
  if (pad < 0 || pad >= MAX_PAD || len < 0 || len > 256) return;
  memcpy(reply[pad], data, (size_t)len);
  replyLen[pad] = len;
}
/* Bits or-ed into the device's status (pad 31: the board's 0x1 and 0x2); 0x1 and 0x2 stay until
 * a wait on them. */
void sim_set_device_status(int pad, int bits) {
  if (pad >= 0 && pad < MAX_PAD) devStatus[pad] = bits;
}
void sim_set_poll_byte(int pad, int byte) {
  if (pad >= 0 && pad < MAX_PAD) pollByte[pad] = byte;
}
/* Asynchronous transfers finish after n status polls (0: at once). */
void sim_set_async_polls(int n) { asyncPolls = n; }
void sim_set_async_error11(int on) { async11 = on; }
void sim_set_srq(int on) { srq = on; }
/* A board's own state before the run-time probes it. */
void sim_set_board(int board, int sc, int tmo, int eos, int eot, int pad, int sad) {
  Board* b = B(board);
  b->sc = sc;
  b->tmo = tmo;
  b->eos = eos;
  b->eot = eot;
  b->pad = pad;
  b->sad = sad;
}
int sim_log_count(void) { return logCount; }
const LogEntry* sim_log_entry(int i) { return i >= 0 && i < logCount ? &logs[i] : 0; }
/* used is 0 or 1, so the sum is the number of descriptors not yet closed. */
int sim_open_descriptors(void) {
  int i, n = 0;
  for (i = 0; i < MAX_DESC; ++i) n += desc[i].used;
  return n;
}

/* Returns null once 512 calls are logged. The call itself still runs, so whoever uses the entry
   has to allow for null. argc may be at most 6, the size of args. */
static LogEntry* Log(int ordinal, int argc, const int* args) {
  LogEntry* e;
  int i;
  if (logCount == MAX_LOG) return 0;
  e = &logs[logCount++];
  memset(e, 0, sizeof *e);
  e->ordinal = ordinal;
  e->argc = argc;
  for (i = 0; i < argc; ++i) e->args[i] = args[i];
  return e;
}
/* Only the first 128 bytes are kept, and datalen tells how many. The caller still sets user_ibcntl
   to the full count. */
static void LogBytes(LogEntry* e, const void* p, int n) {
  if (!e || !p || n <= 0) return;
  if (n > LOG_DATA) n = LOG_DATA;
  memcpy(e->data, p, (size_t)n);
  e->datalen = n;
}
/* Address lists end with 0xFFFF, which is stored too when it fits: {14, 15, 0xFFFF} gives a
   datalen of 6. Without an end word the copy stops at 64 words, the size of data. */
static void LogList(LogEntry* e, const unsigned short* list) {
  int n = 0;
  if (!e || !list) return;
  while (n < LOG_DATA / 2 && list[n] != 0xFFFF) ++n;
  if (n < LOG_DATA / 2) ++n; /* the end word too */
  memcpy(e->data, list, (size_t)n * 2);
  e->datalen = n * 2;
}

/* Builds the status afresh from the descriptor, its board and the scripted bits. A finished read
   gives END and CMPL, 0x2100; while a transfer is pending CMPL is absent, which is how a caller
   knows to poll again. */
static int StatusOf(Desc* d) {
  int st = 0;
  if (!d) return ERR;
  if (!d->pending) st |= CMPL;
  if (d->end) st |= END;
  if (B(d->board)->cic) st |= CIC;
  if (d->isBoard) {
    if (srq) st |= SRQI;
    st |= devStatus[31] & 0x3; /* trigger or clear received by the board */
  } else if (d->pad >= 0 && d->pad < MAX_PAD) {
    st |= devStatus[d->pad];
    if (pollByte[d->pad] & 0x40) st |= RQS;
  }
  return st;
}

static int Done(int st) {
  user_ibsta = st;
  return st;
}
/* The status becomes ERR alone, without CMPL or device bits. Calls that return a descriptor drop
   this result and return -1 instead. */
static int Fail(int err) {
  user_iberr = err;
  return Done(ERR);
}
/* The old value has to be read before the new one is stored. Changing a timeout from 13 to 11
   returns the normal status and leaves 13 in user_iberr. */
static int Prev(Desc* d, int* field, int value) {
  user_iberr = *field;
  *field = value;
  return Done(StatusOf(d));
}

/* Copies until the count, the end of the reply or the end character is reached. The reply is not
   used up, so each read starts again at its first byte. A board descriptor reads slot 31. */
static int ReadInto(Desc* d, char* buf, int count) {
  int n = 0, pad = d->isBoard ? 31 : d->pad;
  d->end = 1;
  while (n < count && n < replyLen[pad]) {
    buf[n] = reply[pad][n];
    ++n;
    /* Bit 0x400 turns the end character on and the low byte names it. With eos 5130 (0x140A) the
       read stops after a line feed, which is kept in the buffer and counted. */
    if ((d->eos & 0x400) && (unsigned char)buf[n - 1] == (d->eos & 0xFF)) break;
  }
  user_ibcntl = n;
  return n;
}

/* A read fills the caller's buffer only here, so that buffer must stay valid until the last poll.
   A write's bytes were logged when it started, so only its count remains to be set. */
static void Finish(Desc* d) {
  if (d->pending == 38) ReadInto(d, d->buf, d->count);
  else user_ibcntl = d->count;
  d->pending = 0;
}

/* Ordinals below 100 take a descriptor in a[0], except 18 and 24, which open one; they are all
   answered in the first switch. The rest fall through to the second. Logging comes first, so
   refused calls appear in the log as well. */
static int Call(int o, int argc, const int* a) {
  LogEntry* e = Log(o, argc, a);
  Desc* d = o < 100 && o != 18 && o != 24 ? D(a[0]) : 0;
  int i;
  if (o < 100 && o != 18 && o != 24 && !d) return Fail(1);
  switch (o) {
    case 13: case 14: case 26: case 27: case 30: case 34: case 45: case 47: case 48: case 51:
      if (o == 14 && !d->isBoard && d->pad < MAX_PAD) devStatus[d->pad] &= ~0x3;
      return Done(StatusOf(d));
    case 15:
      LogBytes(e, (const void*)a[1], a[2]);
      user_ibcntl = a[2];
      return Done(StatusOf(d));
    case 17:
      if (a[1] != 6) return Fail(4);
      return Prev(d, &d->opt6, a[2]);
    /* The primary address must be 0 to 30 and the secondary 0 or 96 to 126. The return value is
       the new descriptor, so the status goes to user_ibsta only. */
    case 18: {
      int k;
      if (a[1] < 0 || a[1] > 30 || (a[2] != 0 && (a[2] < 96 || a[2] > 126))) { (void)Fail(4); return -1; }
      if ((k = NewDesc()) < 0) { (void)Fail(3); return -1; }
      desc[k].board = a[0];
      desc[k].pad = a[1];
      desc[k].sad = a[2];
      desc[k].tmo = a[3];
      desc[k].eot = a[4];
      desc[k].eos = a[5];
      user_ibsta = StatusOf(&desc[k]);
      return DESC_BASE + k;
    }
    case 20: return Prev(d, &d->dma, a[1]);
    case 21: return Prev(d, &d->eos, a[1]);
    case 22: return Prev(d, &d->eot, a[1]);
    case 24: {
      const char* name = (const char*)a[0];
      int board = 0, n = 0, k;
      Board* b;
      if (!name || strncmp(name, "gpib", 4) != 0) { (void)Fail(4); return -1; }
      /* Reads up to four digits, and the check below refuses leftover characters, no digits or a
         number above 999. "gpib12" gives board 12, while "gpib" and "gpib1x" fail with error 4. */
      for (name += 4; *name >= '0' && *name <= '9' && n < 4; ++name, ++n) board = board * 10 + (*name - '0');
      if (*name || n == 0 || board > 999) { (void)Fail(4); return -1; }
      /* A board that is already open gives its existing descriptor again, so a single close ends
         it for every holder. */
      for (k = 0; k < MAX_DESC; ++k)
        if (desc[k].used && desc[k].isBoard && desc[k].board == board) { (void)Done(StatusOf(&desc[k])); return DESC_BASE + k; }
      if ((k = NewDesc()) < 0) { (void)Fail(3); return -1; }
      /* The settings are copied at this moment, so sim_set_board has to come before the opening
         for these fields to be seen through the descriptor. */
      b = B(board);
      desc[k].isBoard = 1;
      desc[k].board = board;
      desc[k].tmo = b->tmo;
      desc[k].eos = b->eos;
      desc[k].eot = b->eot;
      desc[k].pad = b->pad;
      desc[k].sad = b->sad;
      user_ibsta = StatusOf(&desc[k]);
      return DESC_BASE + k;
    }
    case 32:
      /* Zero closes the descriptor. The status is the constant CMPL, because the slot no longer
         belongs to anyone. Other values leave it open. */
      if (a[1] == 0) {
        d->used = 0;
        return Done(CMPL);
      }
      return Done(StatusOf(d));
    case 33: return Prev(d, &d->pad, a[1]);
    case 36: return Prev(d, &d->ppc, a[1]);
    case 37: case 53:
      /* END from an earlier read is cleared first, so a write that follows a read does not report
         it. ReadInto sets it again for a read. */
      d->end = 0;
      if (o == 53) {
        LogBytes(e, (const void*)a[1], a[2]);
        if (e) e->end = d->eot;
        user_ibcntl = a[2];
        return Done(StatusOf(d));
      }
      ReadInto(d, (char*)a[1], a[2]);
      return Done(StatusOf(d));
    case 38: case 54:
      /* The refusal comes before any field is touched, so the descriptor can go on to a
         synchronous transfer as if this call had not been made. */
      if (async11) return Fail(11);
      d->end = 0;
      if (o == 54) {
        LogBytes(e, (const void*)a[1], a[2]);
        if (e) e->end = d->eot;
      }
      d->pending = o;
      d->buf = (char*)a[1];
      d->count = a[2];
      /* The poll count is taken when the transfer starts, so a later sim_set_async_polls affects
         only later transfers. */
      d->polls = asyncPolls;
      if (d->polls == 0) Finish(d);
      else user_ibcntl = 0;
      return Done(StatusOf(d));
    case 42:
      if (a[1]) *(unsigned char*)a[1] = 0x5A;
      return Done(StatusOf(d));
    case 43: {
      Board* b = B(d->board);
      /* The former sc is handed back in user_iberr, as Prev does for descriptor fields. A nonzero
         value also sets cic, which stays set when sc goes back to 0, so CIC remains in the status. */
      user_iberr = b->sc;
      b->sc = a[1];
      b->cic = a[1] ? 1 : b->cic;
      return Done(StatusOf(d));
    }
    case 44:
      if (d->isBoard) return Fail(2);
      if (a[1]) *(unsigned char*)a[1] = (unsigned char)pollByte[d->pad];
      /* Reading the poll byte ends the service request: 0x41 is delivered once and then reads as
         0x01, and RQS leaves the status returned by this same call. */
      pollByte[d->pad] &= ~0x40;
      return Done(StatusOf(d));
    case 46: return Prev(d, &d->sad, a[1]);
    case 49:
      if (d->pending) {
        /* pending is cleared before StatusOf runs, so the result holds both ERR and CMPL. The
           transfer is dropped without Finish, and a read buffer stays as it was. */
        d->pending = 0;
        user_ibcntl = 0;
        user_iberr = 6;
        return Done(StatusOf(d) | ERR);
      }
      return Done(StatusOf(d));
    case 50: return Prev(d, &d->tmo, a[1]);
    case 52:
      if (a[1] == 0) {
        /* A zero mask is a poll. With three polls set, the first two return without CMPL; the
           third brings the count to 0, finishes the transfer and already reports CMPL. */
        if (d->pending && --d->polls <= 0) Finish(d);
        return Done(StatusOf(d));
      }
      /* The wait does not block: bits 0x1 and 0x2 in the mask are cleared here and reported as
         arrived in the result. A device clears its own slot, a board every slot, its own 31
         included. */
      if (!d->isBoard && d->pad < MAX_PAD) devStatus[d->pad] &= ~(a[1] & 0x3);
      for (i = 0; i < MAX_PAD; ++i)
        if (d->isBoard) devStatus[i] &= ~(a[1] & 0x3);
      return Done(StatusOf(d) | (a[1] & 0x3));
    default:
      break;
  }
  /* Multi-device calls: a[0] is the board number. */
  user_ibcntl = 0;
  switch (o) {
    case 100: case 125: {
      const unsigned short* list = (const unsigned short*)a[1];
      short* out = (short*)a[2];
      int n = 0;
      LogList(e, list);
      /* The list is echoed as the result, so {14, 15, 0xFFFF} puts 14 and 15 in out and 2 in
         user_ibcntl. At most 100 addresses are taken. */
      while (list && list[n] != 0xFFFF && n < 100) {
        if (out) out[n] = (short)list[n];
        ++n;
      }
      user_ibcntl = n;
      break;
    }
    case 102: case 103: case 104: case 110: case 115: case 122: case 123: case 127:
      LogList(e, (const unsigned short*)a[1]);
      break;
    case 105: {
      const unsigned short* list = (const unsigned short*)a[1];
      short* out = (short*)a[2];
      int n = 0, k;
      LogList(e, list);
      while (list && list[n] != 0xFFFF && n < 100) ++n;
      /* Each address yields 30 numbered words, cut to the room in a[3]: two addresses and room for
         40 give 0x100 to 0x127 and a count of 40. */
      for (k = 0; k < 30 * n && k < a[3]; ++k) out[k] = (short)(0x100 + k);
      user_ibcntl = k;
      break;
    }
    case 106:
      LogList(e, (const unsigned short*)a[1]);
      *(short*)a[2] = 7;
      break;
    case 108: *(short*)a[1] = 21; break;
    /* Unlike ordinal 44, this leaves bit 0x40 set, so the service request remains. */
    case 112: *(short*)a[2] = (short)pollByte[a[1] & 0x1F]; break;
    case 124: *(short*)a[1] = (short)srq; break;
    case 128: *(short*)a[1] = 3; break;
    /* The two calls place buffer and count differently: 111 reads the board's slot 31, while 113
       has an address in a[1]. Masking with 0x1F keeps the index within the reply table. No end
       character is looked for here. */
    case 111: case 113: {
      int pad = o == 111 ? 31 : (a[1] & 0x1F), n = 0;
      char* buf = (char*)(o == 111 ? a[1] : a[2]);
      int count = o == 111 ? a[2] : a[3];
      while (n < count && n < replyLen[pad]) {
        buf[n] = reply[pad][n];
        ++n;
      }
      user_ibcntl = n;
      break;
    }
    case 116: LogBytes(e, (const void*)a[2], a[3]); user_ibcntl = a[3]; break;
    case 117: case 118: LogBytes(e, (const void*)a[1], a[2]); user_ibcntl = a[2]; break;
    case 120:
      LogList(e, (const unsigned short*)a[1]);
      user_ibcntl = a[3];
      break;
    default:
      break;
  }
  /* Calls that reach this point succeed, so an error code from an earlier call is cleared. */
  user_ibsta = CMPL | (srq ? SRQI : 0);
  user_iberr = 0;
  return 0;
}

/* F macros return the status and M macros return nothing, leaving their callers to read the three
   variables. Pointers travel as int, which needs a 32-bit build. With __stdcall the callee removes
   the arguments, so the parameter count must match what the caller pushes. */
#define F1(o) int __stdcall d##o(int a) { int v[1] = {a}; return Call(o, 1, v); }
#define F2(o) int __stdcall d##o(int a, int b) { int v[2] = {a, b}; return Call(o, 2, v); }
#define F3(o) int __stdcall d##o(int a, int b, int c) { int v[3] = {a, b, c}; return Call(o, 3, v); }
#define M1(o) void __stdcall m##o(int a) { int v[1] = {a}; (void)Call(o, 1, v); }
#define M2(o) void __stdcall m##o(int a, int b) { int v[2] = {a, b}; (void)Call(o, 2, v); }
#define M3(o) void __stdcall m##o(int a, int b, int c) { int v[3] = {a, b, c}; (void)Call(o, 3, v); }
#define M4(o) void __stdcall m##o(int a, int b, int c, int d) { int v[4] = {a, b, c, d}; (void)Call(o, 4, v); }
#define M5(o) \
  void __stdcall m##o(int a, int b, int c, int d, int e) { int v[5] = {a, b, c, d, e}; (void)Call(o, 5, v); }

/* The digit after F or M is the parameter count and the number in brackets the ordinal, so F3(38)
   defines d38 with three parameters. */
F2(13) F1(14) F3(15) F3(17) F2(20) F2(21) F2(22) F1(24) F2(26) F2(27) F1(30) F2(32) F2(33) F1(34)
F2(36) F3(37) F3(38) F2(42) F2(43) F2(44) F2(45) F2(46) F1(47) F2(48) F1(49) F2(50) F1(51) F2(52)
F3(53) F3(54)
int __stdcall d18(int a, int b, int c, int d, int e, int f) {
  int v[6] = {a, b, c, d, e, f};
  return Call(18, 6, v);
}
M3(100) M2(101) M2(102) M2(103) M2(104) M4(105) M3(106) M2(107) M2(108) M4(109) M2(110) M4(111)
M3(112) M5(113) M2(114) M2(115) M5(116) M3(117) M4(118) M1(119) M5(120) M1(121) M2(122) M2(123)
M2(124) M3(125) M2(126) M2(127) M2(128)
