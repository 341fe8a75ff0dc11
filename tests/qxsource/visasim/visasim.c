/* A simulated instrument library for the tests: resource managers, instrument sessions, find
 * lists and event contexts as nonzero object numbers; reads that answer a reply set per resource;
 * asynchronous jobs that finish after a number of completion waits; queued events; a register
 * window in its own memory; and controls through which a test scripts it and reads back the call
 * log. Variants leave exports out of the .def file. */
#include <stdio.h>
#include <string.h>

typedef unsigned int u32;
typedef int i32;
typedef unsigned short u16;
typedef unsigned char u8;

/* Applies to the vi calls only; the sim_ controls use the compiler's default convention. */
#define API __stdcall

#define SUCCESS 0
/* The cast makes these codes negative, so a status below zero is an error, while a warning such as
   WARN_UNKNOWN_STATUS is positive. */
#define ERR_INV_OBJECT ((i32)0xBFFF000E)
#define ERR_RSRC_NFOUND ((i32)0xBFFF0011)
#define ERR_TMO ((i32)0xBFFF0015)
#define ERR_NENABLED ((i32)0xBFFF0026)
#define ERR_INV_OFFSET ((i32)0xBFFF004E)
#define ERR_ABORT ((i32)0xBFFF0072)
#define ERR_INV_JOB ((i32)0xBFFF0069)
#define ERR_NSUP_ATTR ((i32)0xBFFF001D)
#define WARN_UNKNOWN_STATUS 0x3FFF0085

#define ATTR_RSRC_NAME 0xBFFF0002u
#define ATTR_TMO_VALUE 0x3FFF001Au
#define ATTR_WIN_ACCESS 0x3FFF00C3u
#define ATTR_STATUS 0x3FFF4025u
#define ATTR_RET_COUNT 0x3FFF4026u
#define ATTR_EVENT_TYPE 0x3FFF4010u
#define ATTR_JOB_ID 0x3FFF4006u
#define EVENT_IO_COMPLETION 0x3FFF2009u

#define MAX_OBJ 64
#define MAX_RSRC 16
#define MAX_LOG 512
#define MAX_EVENTS 8
#define MEM_SIZE 256

/* FREE must stay 0: clearing the table with memset is what marks its slots as free. */
enum { FREE, RM, INSTR, FINDLIST, EVENT };

/* One record serves all kinds of object; kind decides which fields have meaning. New clears the
   whole record, so a reused slot carries nothing over. */
typedef struct {
  int kind;
  int rsrc; /* INSTR: resource index */
  u32 tmo;  /* INSTR: time-out attribute */
  /* The first nEnabled entries are in use, without duplicates and in no fixed order. */
  u32 enabled[MAX_EVENTS];
  int nEnabled;
  u32 mapped; /* INSTR: 1 while a window is mapped */
  /* asynchronous job */
  u32 jobId;
  /* jobLeft counts the completion waits still needed; jobDone is set by Finish or viTerminate;
     jobRead tells a read from a write. */
  int jobLeft, jobDone, jobRead;
  /* The caller's own buffer, not a copy. A read job fills it only in Finish, so it must stay valid
     until then. */
  u8* jobBuf;
  /* Holds the requested size while the job runs and the transferred size once it has ended. */
  u32 jobCount;
  i32 jobStatus;
  /* FINDLIST: the next matching resource index */
  int next;
  char expr[256];
  /* EVENT */
  u32 evType, evCount;
  i32 evStatus;
} Obj;

typedef struct {
  char name[256];
  char reply[256];
  int replyLen;
} Rsrc;

/* visasim.h declares the same struct for the test's side; change both together. */
typedef struct {
  char name[16];
  int argc;
  u32 args[4];
} LogEntry;

static Obj objs[MAX_OBJ];
static Rsrc rsrcs[MAX_RSRC];
static int nRsrc;
static LogEntry logs[MAX_LOG];
static int nLog;
static int asyncPolls = 1;
static i32 openWarning;
/* 0 means that no attribute is made to fail. */
static u32 failAttr;
static i32 failAttrStatus;
static int failRM;
static i32 failRMStatus;
static u32 winAccess = 3;
/* One queue shared by all sessions: an event queued here goes to whichever session first waits for
   its type with that type enabled. */
static u32 queued[MAX_EVENTS];
static int nQueued;
static char descText[2048];
static u8 memory[MEM_SIZE];
/* Left alone by sim_reset, so job numbers from before a reset don't come up again right after it. */
static u32 nextJob = 100;

/* Object numbers are this base plus the table index, 0x5100 to 0x513F, which leaves 0 free to mean
   "no object". */
#define OBJ_BASE 0x5100u

/* The vi calls log themselves once per call, failed ones included, so a test sees attempts as well
   as successes. */
static void Log(const char* name, int argc, u32 a0, u32 a1, u32 a2, u32 a3) {
  LogEntry* e;
  /* A full log drops further calls silently; the count then stays at MAX_LOG. */
  if (nLog >= MAX_LOG) return;
  e = &logs[nLog++];
  {
    /* The routine's name, cut to the entry's room, always ended. */
    size_t n = strlen(name);
    if (n > sizeof e->name - 1) n = sizeof e->name - 1;
    memcpy(e->name, name, n);
    e->name[n] = 0;
  }
  e->argc = argc;
  e->args[0] = a0;
  e->args[1] = a1;
  e->args[2] = a2;
  e->args[3] = a3;
}

/* Turns a number into its record, or null if it is out of range or closed: 0x5103 gives objs[3]. */
static Obj* Get(u32 id) {
  if (id < OBJ_BASE || id >= OBJ_BASE + MAX_OBJ) return 0;
  if (objs[id - OBJ_BASE].kind == FREE) return 0;
  return &objs[id - OBJ_BASE];
}
/* Also rejects live objects of another kind, so a resource manager's number fails where a session
   is needed. */
static Obj* Instr(u32 id) {
  Obj* o = Get(id);
  return o && o->kind == INSTR ? o : 0;
}

/* Takes the lowest free slot, so a number closed earlier can soon name a new object. Returns 0
   when the table is full. */
static u32 New(int kind) {
  int i;
  for (i = 0; i < MAX_OBJ; ++i) {
    if (objs[i].kind == FREE) {
      memset(&objs[i], 0, sizeof objs[i]);
      objs[i].kind = kind;
      return OBJ_BASE + (u32)i;
    }
  }
  return 0;
}

/* '*' any run, '?' one character, '?*' everything. */
static int Match(const char* p, const char* s) {
  /* Case matters, and the whole name must match. "A?*R" against "ABCR": '?' takes B, '*' first
     tries an empty run, fails on C, then skips C and matches R. "?*" therefore needs at least one
     character. */
  if (*p == 0) return *s == 0;
  /* Tested before the end of s, so that a trailing '*' can match an empty rest. The *s check stops
     the recursion at the terminator. */
  if (*p == '*') return Match(p + 1, s) || (*s && Match(p, s + 1));
  if (*s == 0) return 0;
  if (*p == '?' || *p == *s) return Match(p + 1, s + 1);
  return 0;
}

/* Returns the index of the first match at or after from, or -1. Callers continue a search by
   passing the last index plus one. */
static int NextMatch(const char* expr, int from) {
  int i;
  for (i = from; i < nRsrc; ++i)
    if (Match(expr, rsrcs[i].name)) return i;
  return -1;
}

/* ---- controls ---- */

void sim_reset(void) {
  /* Open objects vanish without a viClose entry, and numbers handed out earlier become invalid. */
  memset(objs, 0, sizeof objs);
  /* Setting the counts to zero is enough: entries beyond them aren't read, and are overwritten
     before they count again. */
  nRsrc = nLog = nQueued = 0;
  asyncPolls = 1;
  openWarning = 0;
  failAttr = 0;
  failRM = 0;
  winAccess = 3;
  descText[0] = 0;
  memset(memory, 0, sizeof memory);
}
/* Resources are searched in the order they were added. The reply is text, so it ends at its first
   zero byte and holds at most 255 characters. */
void sim_add_resource(const char* name, const char* reply) {
  Rsrc* r;
  if (nRsrc >= MAX_RSRC) return;
  r = &rsrcs[nRsrc++];
  /* strncpy leaves a string that fills its limit without a terminator, hence the explicit zero
     after each copy. */
  strncpy(r->name, name, sizeof r->name - 1);
  r->name[sizeof r->name - 1] = 0;
  strncpy(r->reply, reply, sizeof r->reply - 1);
  r->reply[sizeof r->reply - 1] = 0;
  r->replyLen = (int)strlen(r->reply);
}
/* At least one wait is needed, since a job finishes inside viWaitOnEvent. */
void sim_set_async_polls(int n) { asyncPolls = n < 1 ? 1 : n; }
/* The status viOpen returns along with a session it has opened; 0 gives plain success. */
void sim_set_open_warning(i32 status) { openWarning = status; }
void sim_fail_attribute(u32 attr, i32 status) {
  failAttr = attr;
  failAttrStatus = status;
}
/* Fails the next times calls of viOpenDefaultRM: with 2, the first and second fail and the third
   succeeds. */
void sim_fail_default_rm(int times, i32 status) {
  failRM = times;
  failRMStatus = status;
}
void sim_set_win_access(u32 access) { winAccess = access; }
void sim_queue_event(u32 type) {
  /* Events beyond MAX_EVENTS are dropped. */
  if (nQueued < MAX_EVENTS) queued[nQueued++] = type;
}
/* The text viStatusDesc gives for any status (empty: its own texts). */
void sim_set_desc_text(const char* text) {
  strncpy(descText, text, sizeof descText - 1);
  descText[sizeof descText - 1] = 0;
}
int sim_log_count(void) { return nLog; }
/* The pointer leads into the live table, so a reset followed by new calls changes what it shows. */
const LogEntry* sim_log_entry(int i) { return i >= 0 && i < nLog ? &logs[i] : 0; }
/* Counts resource managers, sessions, find lists and event contexts alike, so a test can tell
   whether everything was closed. */
int sim_open_objects(void) {
  int i, n = 0;
  for (i = 0; i < MAX_OBJ; ++i) n += objs[i].kind != FREE;
  return n;
}
u8* sim_memory(void) { return memory; }

/* ---- the library's calls ---- */

i32 API viOpenDefaultRM(u32* vi) {
  Log("viOpenDefaultRM", 0, 0, 0, 0, 0);
  if (failRM > 0) {
    --failRM;
    *vi = 0;
    return failRMStatus;
  }
  *vi = New(RM);
  return SUCCESS;
}

i32 API viOpen(u32 rm, const char* name, u32 mode, u32 tmo, u32* vi) {
  Obj* o = Get(rm);
  int i;
  Log("viOpen", 3, rm, mode, tmo, 0);
  *vi = 0;
  if (!o || o->kind != RM) return ERR_INV_OBJECT;
  for (i = 0; i < nRsrc; ++i) {
    /* Names are compared exactly here; patterns work only in viFindRsrc. */
    if (strcmp(rsrcs[i].name, name) == 0) {
      *vi = New(INSTR);
      /* A full object table is reported as a resource not found. */
      if (*vi == 0) return ERR_RSRC_NFOUND;
      objs[*vi - OBJ_BASE].rsrc = i;
      objs[*vi - OBJ_BASE].tmo = 2000;
      /* With a warning set the session is open all the same, and the caller has to close it. */
      return openWarning;
    }
  }
  return ERR_RSRC_NFOUND;
}

i32 API viClose(u32 vi) {
  Obj* o = Get(vi);
  Log("viClose", 1, vi, 0, 0, 0);
  if (!o) return ERR_INV_OBJECT;
  /* Frees this slot only: closing a resource manager leaves the sessions opened through it open
     and counted. */
  o->kind = FREE;
  return SUCCESS;
}

/* Counts all matches, returns the first and keeps the rest for viFindNext. If resources 1 and 3
   match, count is 2, desc names 1 and next becomes 2; viFindNext then gives 3 and after that
   ERR_RSRC_NFOUND. */
i32 API viFindRsrc(u32 rm, const char* expr, u32* list, u32* count, char* desc) {
  Obj* o = Get(rm);
  int first, n = 0, i;
  u32 id;
  Log("viFindRsrc", 1, rm, 0, 0, 0);
  *list = 0;
  *count = 0;
  if (!o || o->kind != RM) return ERR_INV_OBJECT;
  first = NextMatch(expr, 0);
  /* With no match first is -1, so the loop doesn't run and n stays 0. */
  for (i = first; i >= 0; i = NextMatch(expr, i + 1)) ++n;
  if (n == 0) return ERR_RSRC_NFOUND;
  id = New(FINDLIST);
  /* New has zeroed the record, so the 256th byte still ends the string. */
  strncpy(objs[id - OBJ_BASE].expr, expr, 255);
  objs[id - OBJ_BASE].next = first + 1;
  strcpy(desc, rsrcs[first].name);
  *list = id;
  *count = (u32)n;
  return SUCCESS;
}

i32 API viFindNext(u32 list, char* desc) {
  Obj* o = Get(list);
  int i;
  Log("viFindNext", 1, list, 0, 0, 0);
  if (!o || o->kind != FINDLIST) return ERR_INV_OBJECT;
  /* The search runs over the current table, so a matching resource added after viFindRsrc is found
     too. */
  i = NextMatch(o->expr, o->next);
  if (i < 0) return ERR_RSRC_NFOUND;
  o->next = i + 1;
  strcpy(desc, rsrcs[i].name);
  return SUCCESS;
}

i32 API viGetAttribute(u32 vi, u32 attr, void* value) {
  Obj* o = Get(vi);
  Log("viGetAttribute", 2, vi, attr, 0, 0);
  if (!o) return ERR_INV_OBJECT;
  /* Comes after the object check but before the kind is looked at, so it applies to sessions and
     event contexts alike. */
  if (attr == failAttr && failAttr != 0) return failAttrStatus;
  if (o->kind == EVENT) {
    if (attr == ATTR_RET_COUNT) *(u32*)value = o->evCount;
    else if (attr == ATTR_STATUS) *(i32*)value = o->evStatus;
    else if (attr == ATTR_EVENT_TYPE) *(u32*)value = o->evType;
    else return ERR_NSUP_ATTR;
    return SUCCESS;
  }
  if (o->kind != INSTR) return ERR_NSUP_ATTR;
  /* The width written depends on the attribute: 32 bits for the time-out, 16 for window access, a
     string for the name. The caller's variable must fit. */
  switch (attr) {
    case ATTR_TMO_VALUE: *(u32*)value = o->tmo; return SUCCESS;
    /* winAccess shows only while a window is mapped; otherwise the value is 1. */
    case ATTR_WIN_ACCESS: *(u16*)value = (u16)(o->mapped ? winAccess : 1); return SUCCESS;
    case ATTR_RSRC_NAME: strcpy((char*)value, rsrcs[o->rsrc].name); return SUCCESS;
    case 0x3FFF0018u: *(u16*)value = 1; return SUCCESS; /* a Boolean: termination character on */
    default: return ERR_NSUP_ATTR;
  }
}

i32 API viSetAttribute(u32 vi, u32 attr, u32 value) {
  Obj* o = Instr(vi);
  Log("viSetAttribute", 3, vi, attr, value, 0);
  if (!o) return ERR_INV_OBJECT;
  /* The time-out is the only attribute that can be set. It is stored for reading back and delays
     nothing. */
  if (attr == ATTR_TMO_VALUE) {
    o->tmo = value;
    return SUCCESS;
  }
  return ERR_NSUP_ATTR;
}

i32 API viStatusDesc(u32 vi, i32 status, char* desc) {
  Log("viStatusDesc", 2, vi, (u32)status, 0, 0);
  /* A set text overrides the answer for any status and returns SUCCESS. vi is logged but not
     checked, so a description can be had without a live session. */
  if (descText[0] != 0) {
    strcpy(desc, descText);
    return SUCCESS;
  }
  switch (status) {
    case SUCCESS: strcpy(desc, "Operation completed successfully."); return SUCCESS;
    case ERR_TMO: strcpy(desc, "Timeout expired before operation completed."); return SUCCESS;
    case ERR_INV_OBJECT: strcpy(desc, "The given session or object reference is invalid."); return SUCCESS;
    default: strcpy(desc, "Unknown status code."); return WARN_UNKNOWN_STATUS;
  }
}

/* Returns the position in the enabled list, or -1; viDisableEvent uses the position to remove the
   entry. */
static int Enabled(Obj* o, u32 type) {
  int i;
  for (i = 0; i < o->nEnabled; ++i)
    if (o->enabled[i] == type) return i;
  return -1;
}

i32 API viEnableEvent(u32 vi, u32 type, u32 mech, u32 context) {
  Obj* o = Instr(vi);
  /* argc is 3, yet context is kept in args[3]. */
  Log("viEnableEvent", 3, vi, type, mech, context);
  if (!o) return ERR_INV_OBJECT;
  /* Enabling a type twice keeps one entry, so a single disable is enough to turn it off. */
  if (Enabled(o, type) < 0 && o->nEnabled < MAX_EVENTS) o->enabled[o->nEnabled++] = type;
  return SUCCESS;
}

i32 API viDisableEvent(u32 vi, u32 type, u32 mech) {
  Obj* o = Instr(vi);
  int i;
  Log("viDisableEvent", 3, vi, type, mech, 0);
  if (!o) return ERR_INV_OBJECT;
  i = Enabled(o, type);
  if (i < 0) return ERR_NENABLED;
  /* The last entry fills the gap: disabling A in A, B, C leaves C, B. Order is free because
     Enabled scans the list. */
  o->enabled[i] = o->enabled[--o->nEnabled];
  return SUCCESS;
}

i32 API viDiscardEvents(u32 vi, u32 type, u32 mech) {
  Obj* o = Instr(vi);
  int i, k = 0;
  Log("viDiscardEvents", 3, vi, type, mech, 0);
  if (!o) return ERR_INV_OBJECT;
  if (Enabled(o, type) < 0) return ERR_NENABLED;
  /* Compacts in place, keeping the order of the other types; k never passes i, so no unread entry
     is overwritten. A pending job isn't in this queue and is unaffected. */
  for (i = 0; i < nQueued; ++i)
    if (queued[i] != type) queued[k++] = queued[i];
  nQueued = k;
  return SUCCESS;
}

/* The context takes a slot in the object table until the caller closes it with viClose. */
static u32 NewEvent(u32 type, u32 count, i32 status) {
  u32 id = New(EVENT);
  if (id != 0) {
    objs[id - OBJ_BASE].evType = type;
    objs[id - OBJ_BASE].evCount = count;
    objs[id - OBJ_BASE].evStatus = status;
  }
  return id;
}

/* Carries out the transfer at completion time. A 5-byte reply read with a count of 3 copies 3
   bytes and reports 3; a write reports its full count. */
static void Finish(Obj* o) {
  Rsrc* r = &rsrcs[o->rsrc];
  u32 n = 0;
  if (o->jobRead) {
    n = (u32)r->replyLen < o->jobCount ? (u32)r->replyLen : o->jobCount;
    memcpy(o->jobBuf, r->reply, n);
  } else {
    n = o->jobCount;
  }
  o->jobCount = n;
  o->jobStatus = SUCCESS;
  o->jobDone = 1;
}

/* Never blocks: tmo is only logged, and ERR_TMO comes back at once when nothing is ready.
   Completion events come from the session's job, other types from the shared queue. */
i32 API viWaitOnEvent(u32 vi, u32 type, u32 tmo, u32* outType, u32* outContext) {
  Obj* o = Instr(vi);
  int i;
  Log("viWaitOnEvent", 3, vi, type, tmo, 0);
  if (outType) *outType = 0;
  if (outContext) *outContext = 0;
  if (!o) return ERR_INV_OBJECT;
  if (Enabled(o, type) < 0) return ERR_NENABLED;
  if (type == EVENT_IO_COMPLETION) {
    if (o->jobId == 0) return ERR_TMO;
    /* With asyncPolls at 3, the first two waits time out and the third finishes the job and
       delivers its event. A terminated job already has jobDone set, so the next wait delivers it
       without touching the buffer. */
    if (!o->jobDone && --o->jobLeft <= 0) Finish(o);
    if (!o->jobDone) return ERR_TMO;
    if (outType) *outType = type;
    /* No context object is made when the caller passes null, so there is nothing to close. */
    if (outContext) *outContext = NewEvent(type, o->jobCount, o->jobStatus);
    /* The completion is delivered once; a further wait times out, and viTerminate for this job
       gives ERR_INV_JOB. */
    o->jobId = 0;
    return SUCCESS;
  }
  for (i = 0; i < nQueued; ++i) {
    if (queued[i] == type) {
      /* Removes entry i and keeps the rest in order, so events of one type come out oldest first.
         The ranges overlap, which memmove allows. */
      memmove(queued + i, queued + i + 1, (size_t)(nQueued - i - 1) * sizeof queued[0]);
      --nQueued;
      if (outType) *outType = type;
      if (outContext) *outContext = NewEvent(type, 0, SUCCESS);
      return SUCCESS;
    }
  }
  return ERR_TMO;
}

i32 API viRead(u32 vi, u8* buf, u32 count, u32* ret) {
  Obj* o = Instr(vi);
  u32 n;
  Log("viRead", 2, vi, count, 0, 0);
  if (ret) *ret = 0;
  if (!o) return ERR_INV_OBJECT;
  /* Reading doesn't use up the reply: another viRead starts again at its first byte. */
  n = (u32)rsrcs[o->rsrc].replyLen < count ? (u32)rsrcs[o->rsrc].replyLen : count;
  memcpy(buf, rsrcs[o->rsrc].reply, n);
  if (ret) *ret = n;
  return SUCCESS;
}

i32 API viWrite(u32 vi, const u8* buf, u32 count, u32* ret) {
  Obj* o = Instr(vi);
  /* The first byte goes to args[2] although argc is 2; an empty write logs 0 there and doesn't
     read buf. The data isn't stored. */
  Log("viWrite", 2, vi, count, count > 0 ? buf[0] : 0, 0);
  if (ret) *ret = 0;
  if (!o) return ERR_INV_OBJECT;
  if (ret) *ret = count;
  return SUCCESS;
}

/* A session has room for one job, so starting another replaces the one before. Nothing is
   transferred here; viWaitOnEvent does that through Finish. */
static i32 StartJob(Obj* o, u8* buf, u32 count, u32* job, int read) {
  o->jobId = nextJob++;
  /* Copied at the start, so changing asyncPolls later affects only jobs started afterwards. */
  o->jobLeft = asyncPolls;
  o->jobDone = 0;
  o->jobRead = read;
  o->jobBuf = buf;
  o->jobCount = count;
  if (job) *job = o->jobId;
  return SUCCESS;
}

i32 API viReadAsync(u32 vi, u8* buf, u32 count, u32* job) {
  Obj* o = Instr(vi);
  Log("viReadAsync", 2, vi, count, 0, 0);
  if (!o) return ERR_INV_OBJECT;
  return StartJob(o, buf, count, job, 1);
}

i32 API viWriteAsync(u32 vi, u8* buf, u32 count, u32* job) {
  Obj* o = Instr(vi);
  Log("viWriteAsync", 2, vi, count, count > 0 ? buf[0] : 0, 0);
  if (!o) return ERR_INV_OBJECT;
  return StartJob(o, buf, count, job, 0);
}

i32 API viTerminate(u32 vi, u32 degree, u32 job) {
  Obj* o = Instr(vi);
  Log("viTerminate", 3, vi, degree, job, 0);
  if (!o) return ERR_INV_OBJECT;
  /* The test for 0 matters because an idle session has jobId 0, which would otherwise equal a job
     argument of 0. */
  if (o->jobId == 0 || o->jobId != job) return ERR_INV_JOB;
  /* The job ends now; its completion event reports the abort. */
  o->jobDone = 1;
  /* The abort is reported as zero bytes transferred, and jobId stays set so that the next wait can
     deliver the event. */
  o->jobCount = 0;
  o->jobStatus = ERR_ABORT;
  return SUCCESS;
}

i32 API viAssertTrigger(u32 vi, u32 protocol) {
  Log("viAssertTrigger", 2, vi, protocol, 0, 0);
  return Instr(vi) ? SUCCESS : ERR_INV_OBJECT;
}
i32 API viReadSTB(u32 vi, u16* stb) {
  Log("viReadSTB", 1, vi, 0, 0, 0);
  if (!Instr(vi)) return ERR_INV_OBJECT;
  *stb = 0x40;
  return SUCCESS;
}
i32 API viClear(u32 vi) {
  Log("viClear", 1, vi, 0, 0, 0);
  return Instr(vi) ? SUCCESS : ERR_INV_OBJECT;
}
i32 API viLock(u32 vi, u32 mode, u32 tmo, const char* key, char* access) {
  /* The fourth value is 1 if key or access was given, else 0; argc stays 3. No lock is held, so a
     second viLock succeeds too. */
  Log("viLock", 3, vi, mode, tmo, key != 0 || access != 0);
  return Instr(vi) ? SUCCESS : ERR_INV_OBJECT;
}
i32 API viUnlock(u32 vi) {
  Log("viUnlock", 1, vi, 0, 0, 0);
  return Instr(vi) ? SUCCESS : ERR_INV_OBJECT;
}
/* Reserves nothing: the offset is made from the size, so 0x20 gives 0x1020 and a test can predict
   it. viMemFree accepts any offset. */
i32 API viMemAlloc(u32 vi, u32 size, u32* offset) {
  Log("viMemAlloc", 2, vi, size, 0, 0);
  if (!Instr(vi)) return ERR_INV_OBJECT;
  *offset = 0x1000 + size;
  return SUCCESS;
}
i32 API viMemFree(u32 vi, u32 offset) {
  Log("viMemFree", 2, vi, offset, 0, 0);
  return Instr(vi) ? SUCCESS : ERR_INV_OBJECT;
}

/* Registers and block moves act on the simulator's memory, offsets checked. */
static i32 Range(u32 vi, u32 offset, u32 bytes) {
  if (!Instr(vi)) return ERR_INV_OBJECT;
  /* Subtracting avoids the wraparound that offset + bytes could have. Offset 254 with 4 bytes
     fails, as only 2 remain; offset 256 with 0 bytes passes. */
  if (offset > MEM_SIZE || bytes > MEM_SIZE - offset) return ERR_INV_OFFSET;
  return SUCCESS;
}
/* Generates the register, block and pointer calls for one width. Offsets are in bytes at any
   width, and memcpy permits unaligned ones. Block moves check n before multiplying, since n =
   0x40000001 with 4-byte items would wrap to 4 bytes and pass Range. Peek and poke use the address
   as given, with no range check, so it has to come from viMapAddress and stay inside the window. */
#define REG_IO(N, T)                                                           \
  i32 API viIn##N(u32 vi, u32 space, u32 offset, T* value) {                   \
    i32 st = Range(vi, offset, sizeof(T));                                     \
    Log("viIn" #N, 3, vi, space, offset, 0);                                   \
    if (st == SUCCESS) memcpy(value, memory + offset, sizeof(T));              \
    return st;                                                                 \
  }                                                                            \
  i32 API viOut##N(u32 vi, u32 space, u32 offset, u32 value) {                 \
    T v = (T)value;                                                            \
    i32 st = Range(vi, offset, sizeof(T));                                     \
    Log("viOut" #N, 4, vi, space, offset, value);                              \
    if (st == SUCCESS) memcpy(memory + offset, &v, sizeof(T));                 \
    return st;                                                                 \
  }                                                                            \
  i32 API viMoveIn##N(u32 vi, u32 space, u32 offset, u32 n, T* buf) {          \
    i32 st = n > MEM_SIZE ? ERR_INV_OFFSET : Range(vi, offset, n * sizeof(T)); \
    Log("viMoveIn" #N, 4, vi, space, offset, n);                               \
    if (st == SUCCESS) memcpy(buf, memory + offset, n * sizeof(T));            \
    return st;                                                                 \
  }                                                                            \
  i32 API viMoveOut##N(u32 vi, u32 space, u32 offset, u32 n, const T* buf) {   \
    i32 st = n > MEM_SIZE ? ERR_INV_OFFSET : Range(vi, offset, n * sizeof(T)); \
    Log("viMoveOut" #N, 4, vi, space, offset, n);                              \
    if (st == SUCCESS) memcpy(memory + offset, buf, n * sizeof(T));            \
    return st;                                                                 \
  }                                                                            \
  i32 API viPeek##N(u32 vi, void* address, T* value) {                         \
    Log("viPeek" #N, 2, vi, (u32)(unsigned long)address, 0, 0);                \
    if (!Instr(vi)) return ERR_INV_OBJECT;                                     \
    memcpy(value, address, sizeof(T));                                         \
    return SUCCESS;                                                            \
  }                                                                            \
  i32 API viPoke##N(u32 vi, void* address, u32 value) {                        \
    T v = (T)value;                                                            \
    Log("viPoke" #N, 3, vi, (u32)(unsigned long)address, value, 0);            \
    if (!Instr(vi)) return ERR_INV_OBJECT;                                     \
    memcpy(address, &v, sizeof(T));                                            \
    return SUCCESS;                                                            \
  }
REG_IO(8, u8)
REG_IO(16, u16)
REG_IO(32, u32)

i32 API viMapAddress(u32 vi, u32 space, u32 offset, u32 size, u32 access, void* suggested, void** address) {
  Obj* o = Instr(vi);
  Log("viMapAddress", 4, vi, space, offset, size);
  (void)access;
  (void)suggested;
  if (!o) return ERR_INV_OBJECT;
  /* The window must lie within the simulator's memory. The address returned points straight into
     it, so pokes show up in viIn and in sim_memory. */
  if (offset > MEM_SIZE || size > MEM_SIZE - offset) return ERR_INV_OFFSET;
  /* From here on viGetAttribute reports winAccess for this session. */
  o->mapped = 1;
  *address = memory + offset;
  return SUCCESS;
}

i32 API viUnmapAddress(u32 vi) {
  Obj* o = Instr(vi);
  Log("viUnmapAddress", 1, vi, 0, 0, 0);
  if (!o) return ERR_INV_OBJECT;
  /* Succeeds even if nothing was mapped. */
  o->mapped = 0;
  return SUCCESS;
}
