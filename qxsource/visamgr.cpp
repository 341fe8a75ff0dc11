/*
 * Runs instrument input and output through the VISA library, which is loaded at run time, and
 * gives callers refnums in place of the library's own sessions. A call passes through Resolve,
 * which binds the library on first use and looks the refnum up in the cookie jar, and then goes
 * through a slot of the entry table. A list of session records, one per refnum, keeps what the
 * library does not: names, the mapped window, the job in progress and a wait lock. Transfers run
 * through VisaReadWrite, which is called again phase by phase when asynchronous. VisaCloseAll
 * undoes everything, after which the next call binds afresh.
 */
#include "visamgr.h"

#include <cstring>

#include "allocate.h"
#include "arrays.h"
#include "config.h"
#include "cookie.h"
#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "extcode.h"
#include "memory.h"
#include "support.h"

namespace {

// The library's calls, all standard-call; every argument is one stack word.
using F1 = int32(__stdcall*)(uInt32);
using F2 = int32(__stdcall*)(uInt32, uInt32);
using F3 = int32(__stdcall*)(uInt32, uInt32, uInt32);
using F4 = int32(__stdcall*)(uInt32, uInt32, uInt32, uInt32);
using F5 = int32(__stdcall*)(uInt32, uInt32, uInt32, uInt32, uInt32);
using F7 = int32(__stdcall*)(uInt32, uInt32, uInt32, uInt32, uInt32, uInt32, uInt32);

// Slots in the order of kNames.
enum Slot : int32 {
  kAssertTrigger,
  kClose,
  kClear,
  kDisableEvent,
  kDiscardEvents,
  kEnableEvent,
  kFindNext,
  kFindRsrc,
  kGetAttribute,
  kMapAddress,
  kOpen,
  kOpenDefaultRM,
  kIn8,
  kIn16,
  kIn32,
  kOut8,
  kOut16,
  kOut32,
  kPeek8,
  kPeek16,
  kPeek32,
  kPoke8,
  kPoke16,
  kPoke32,
  kRead,
  kReadAsync,
  kReadSTB,
  kSetAttribute,
  kStatusDesc,
  kUnmapAddress,
  kWaitOnEvent,
  kWrite,
  kWriteAsync,
  kMoveIn8,
  kMoveIn16,
  kMoveIn32,
  kMoveOut8,
  kMoveOut16,
  kMoveOut32,
  kLock,
  kUnlock,
  kMemAlloc,
  kMemFree,
  kTerminate,
};

// VisaBind loads slot i from name i, so a new entry needs the same position here and in Slot.
constexpr const char* kNames[kVisaEntryCount] = {
    "viAssertTrigger", "viClose",     "viClear",        "viDisableEvent", "viDiscardEvents", "viEnableEvent",
    "viFindNext",      "viFindRsrc",  "viGetAttribute", "viMapAddress",   "viOpen",          "viOpenDefaultRM",
    "viIn8",           "viIn16",      "viIn32",         "viOut8",         "viOut16",         "viOut32",
    "viPeek8",         "viPeek16",    "viPeek32",       "viPoke8",        "viPoke16",        "viPoke32",
    "viRead",          "viReadAsync", "viReadSTB",      "viSetAttribute", "viStatusDesc",    "viUnmapAddress",
    "viWaitOnEvent",   "viWrite",     "viWriteAsync",   "viMoveIn8",      "viMoveIn16",      "viMoveIn32",
    "viMoveOut8",      "viMoveOut16", "viMoveOut32",    "viLock",         "viUnlock",        "viMemAlloc",
    "viMemFree",       "viTerminate",
};
// Catches an entry added to only one of the two lists, but not two entries in a different order.
static_assert(kTerminate == kVisaEntryCount - 1);

constexpr char kLibrary[] = "VISA32.DLL";
// Also the longest text whose length fits the length byte of a Pascal string, which VisaOpen
// relies on.
constexpr int32 kMaxCText = 255;  // names and expressions handed to the library
// Text buffers handed to the library: room well beyond the standard's 256 characters, so that a
// library that writes more overruns nothing; a longer text is refused afterwards.
constexpr int32 kTextRoom = 1024;
constexpr int32 kMaxAttrText = 256;
constexpr int32 kMaxStatusText = 255;

// Index given to BuiltinType for the elements of the names array in VisaFindRsrc, which are string
// handles.
constexpr int32 kBuiltinString = 15;
constexpr uInt32 kTerminateDegree = 0;

// Can be set while gRM is still 0: the library was loaded but its resource manager did not open.
// The next VisaBind then skips the loading and tries only the opening.
void* gLibrary = nullptr;
// Non-zero exactly while the library is bound; callers of VisaBind test this rather than its
// status.
ViSession gRM = 0;
// When non-zero, VisaReadWrite finishes a transfer within its first phase.
Bool32 gSync = 1;
// Maps refnums to library sessions. VisaNewSession may make it before the library is bound.
CookieJar gJar = nullptr;
Handle gSessions = nullptr;  // counted list of record addresses
// A null slot is an entry the library does not export. Its wrapper answers kVisaErrMissing while
// the others keep working.
void* gSlots[kVisaEntryCount] = {};
char gFolder[260] = "";
uInt32 (*gClock)() = nullptr;

uInt32 Now() { return gClock != nullptr ? gClock() : MilliTicks(); }
// Keeps 32 bits of the address, because each library argument is one stack word; this needs a
// process with 32-bit addresses.
uInt32 W(const void* p) { return uInt32(reinterpret_cast<uintptr_t>(p)); }
// F must have exactly the entry's argument count, since a standard-call function removes its own
// arguments from the stack. Test the slot with Has first: a null slot is not caught here.
template <typename F> F Fn(Slot s) { return reinterpret_cast<F>(gSlots[s]); }
bool Has(Slot s) { return gSlots[s] != nullptr; }

// A text of compiled code as C text, cut at 255 characters.
void CText(LStrHandle h, char (&out)[kMaxCText + 1]) {
  // A null handle, an empty handle and a negative count all give the empty text.
  int32 n = h != nullptr && *h != nullptr ? (*h)->cnt : 0;
  if (n < 0) n = 0;
  if (n > kMaxCText) n = kMaxCText;
  if (n > 0) std::memcpy(out, (*h)->str, size_t(n));
  // The buffer has 256 bytes, so the zero still fits after a text of 255.
  out[n] = 0;
}

// Replaces the string's contents (the handle made when null): 0 or 2.
MgErr SetText(LStrHandle* slot, const char* text, int32 n) {
  // A string handle holds a 4-byte count and then the characters, hence 4 + n.
  if (*slot == nullptr) {
    *slot = reinterpret_cast<LStrHandle>(DZNewHandle(4 + n));
    if (*slot == nullptr) return kErrMemFull;
  } else if (MgErr e = DZSetHandleSize(reinterpret_cast<Handle>(*slot), 4 + n); e != kNoErr) {
    // The count is written only after the resize worked, so it never claims more characters than
    // the handle has room for.
    return e;
  }
  (**slot)->cnt = n;
  if (n > 0) std::memcpy((**slot)->str, text, size_t(n));
  return kNoErr;
}

// A null string is copied as an empty one, so a null answer can only mean that memory ran out.
// VisaNewSession depends on this.
uInt8* CopyPStr(ConstPStr s) {
  int32 n = s != nullptr ? s[0] : 0;
  auto p = reinterpret_cast<uInt8*>(DZNewPtr(n + 1));
  if (p == nullptr) return nullptr;
  p[0] = uInt8(n);
  if (n > 0) std::memcpy(p + 1, s + 1, size_t(n));
  return p;
}

// The class name 6 bytes into a refnum descriptor, read only within the descriptor.
void ClassName(const void* td, uInt8 (&out)[256]) {
  // Remains the answer for a null descriptor or one too short for its name.
  out[0] = 0;
  if (td == nullptr) return;
  const auto* p = static_cast<const uInt8*>(td);
  int16 size;
  std::memcpy(&size, p, 2);
  // The length byte sits at offset 6, so a descriptor needs at least 7 bytes to have one.
  if (size < 7) return;
  int32 n = p[6];
  // The name must end within the descriptor: with a length of 10 the size has to be 17 or more.
  if (7 + n > size) return;
  std::memcpy(out, p + 6, size_t(n + 1));
}

// The list starts with a 4-byte count, followed by one 4-byte record address per session.
int32 RecordCount() {
  if (gSessions == nullptr) return 0;
  int32 n;
  std::memcpy(&n, *gSessions, 4);
  return n;
}
// The index is not checked and must be below RecordCount. Record 2, for instance, is read from
// byte 12 of the list.
VisaSessionRecord* RecordAt(int32 i) {
  uInt32 v;
  std::memcpy(&v, *gSessions + 4 + 4 * i, 4);
  return reinterpret_cast<VisaSessionRecord*>(uintptr_t(v));
}

// Accepts a half-built record, as each field is tested before it is released. The record is not
// taken out of gSessions; a caller that keeps the list must do that first.
void FreeRecord(VisaSessionRecord* rec) {
  if (rec->resourceName != nullptr) DZDisposePtr(rec->resourceName);
  if (rec->className != nullptr) DZDisposePtr(rec->className);
  if (rec->refnum != 0) (void)DisposeCookie(gJar, rec->refnum, nullptr);
  if (rec->lock != nullptr) DisposeWaitLock(rec->lock);
  DZDisposePtr(reinterpret_cast<Ptr>(rec));
}

// Binds when needed, then turns the refnum into the library's session.
MgErr Resolve(VisaRefnum refnum, ViSession* vi) {
  // The test is on gRM, not on the status: opening may succeed with a positive status, and the
  // call should then go on. Without a resource manager a zero status becomes kVisaErrMissing.
  if (MgErr e = VisaBind(); gRM == 0) return e != kNoErr ? e : kVisaErrMissing;
  uInt32 v = 0;
  // A refnum whose session was disposed fails here, because FreeRecord disposes its cookie.
  if (!IsCookieValid(gJar, refnum) || GetCookieValue(gJar, refnum, &v) != kNoErr) return kViErrorInvObject;
  *vi = v;
  return kNoErr;
}

// Wrappers that pass their arguments on unchanged.
template <Slot S, typename... A> MgErr Call(VisaRefnum refnum, A... args) {
  ViSession vi;
  if (MgErr e = Resolve(refnum, &vi); e != kNoErr) return e;
  if (!Has(S)) return kVisaErrMissing;
  // The session is the first argument, so F1 to F5 stand for none to four further ones. A fifth
  // does not compile.
  if constexpr (sizeof...(A) == 0) return Fn<F1>(S)(vi);
  else if constexpr (sizeof...(A) == 1) return Fn<F2>(S)(vi, uInt32(args)...);
  else if constexpr (sizeof...(A) == 2) return Fn<F3>(S)(vi, uInt32(args)...);
  else if constexpr (sizeof...(A) == 3) return Fn<F4>(S)(vi, uInt32(args)...);
  else return Fn<F5>(S)(vi, uInt32(args)...);
}

// The caller must have tested kWaitOnEvent. A timeout of 0 polls the queue and returns at once.
int32 Wait(ViSession vi, uInt32 event, uInt32 timeout, uInt32* type, uInt32* context) {
  return Fn<F5>(kWaitOnEvent)(vi, event, timeout, W(type), W(context));
}

// The string's length after a read: the library's count, clamped to what the handle holds.
void SetReadLength(LStrHandle data, uInt32 count, uInt32* outCount) {
  // The handle holds 4 count bytes before the data. After a read of up to 100 bytes into a handle
  // of 104 that brought 37, the string's count becomes 37 and the handle shrinks to 41.
  int32 room = DZGetHandleSize(reinterpret_cast<Handle>(data)) - 4;
  if (room < 0) room = 0;
  if (*outCount > uInt32(room)) *outCount = uInt32(room);
  (*data)->cnt = int32(*outCount <= count ? *outCount : count);
  (void)DZSetHandleSize(reinterpret_cast<Handle>(data), 4 + (*data)->cnt);
}

// Only forgets the values. Sessions must be closed and the library unloaded beforehand, as
// VisaCloseAll does.
void ForgetBinding() {
  std::memset(gSlots, 0, sizeof gSlots);
  gLibrary = nullptr;
  gRM = 0;
}

// The event types that stand in for "all enabled events". VisaWaitOnEvent polls them in this
// order, so an earlier type wins when several are queued.
constexpr uInt32 kEmulated[] = {kViEventTrig, kViEventServiceReq, kViEventVxiSigp};

// Disable or discard for every emulated event type: the first error other than "not enabled".
template <Slot S> MgErr AllEvents(VisaRefnum refnum, uInt32 event) {
  ViSession vi;
  if (MgErr e = Resolve(refnum, &vi); e != kNoErr) return e;
  if (!Has(S)) return kVisaErrMissing;
  // A single event type goes straight to the library, and its "not enabled" status is passed back
  // to the caller.
  if (event != kViAllEnabledEvents) return Fn<F3>(S)(vi, event, kViQueue);
  for (uInt32 t : kEmulated) {
    int32 st = Fn<F3>(S)(vi, t, kViQueue);
    // "Not enabled" is expected here, since the caller need not have enabled all of these types.
    // Another error ends the loop and leaves the later types untouched.
    if (st < 0 && st != kViErrorNEnabled) return st;
  }
  return kNoErr;
}

// Reads one element of the window that VisaMapAddress opened, so a mapping must exist. The offset
// counts bytes from the window's start, whatever the element's size.
template <Slot S, typename T> MgErr Peek(VisaRefnum refnum, uInt32 offset, T* value) {
  ViSession vi;
  if (MgErr e = Resolve(refnum, &vi); e != kNoErr) return e;
  VisaSessionRecord* rec = VisaFindSession(refnum);
  if (rec == nullptr) return kErrBadArg;
  uInt8* at = rec->mapped + offset;
  // The library allowed plain memory access when the window was mapped, so no call is needed.
  if (rec->flags & kVisaDirectAccess) {
    std::memcpy(value, at, sizeof(T));
    return kNoErr;
  }
  if (!Has(S)) return kVisaErrMissing;
  (void)Fn<F3>(S)(vi, W(at), W(value));
  // The library's peek and poke entries return no status, so there is none to pass on.
  return kNoErr;
}

// The write counterpart of Peek. T has to be named by the caller because the value always arrives
// as a full word.
template <Slot S, typename T> MgErr Poke(VisaRefnum refnum, uInt32 offset, uInt32 value) {
  ViSession vi;
  if (MgErr e = Resolve(refnum, &vi); e != kNoErr) return e;
  VisaSessionRecord* rec = VisaFindSession(refnum);
  if (rec == nullptr) return kErrBadArg;
  uInt8* at = rec->mapped + offset;
  if (rec->flags & kVisaDirectAccess) {
    // Keeps the low bits only: 0x1234 written as uInt8 stores 0x34.
    T v = T(value);
    std::memcpy(at, &v, sizeof(T));
    return kNoErr;
  }
  if (!Has(S)) return kVisaErrMissing;
  (void)Fn<F3>(S)(vi, W(at), value);
  return kNoErr;
}

// Every code other than the 8- and 16-bit ones falls to the 32-bit entry, so callers reject
// foreign codes first.
Slot MoveSlot(int32 code, bool in) {
  switch (code) {
    case kNumU8: return in ? kMoveIn8 : kMoveOut8;
    case kNumU16: return in ? kMoveIn16 : kMoveOut16;
    default: return in ? kMoveIn32 : kMoveOut32;
  }
}
int32 ElemSize(int32 code) { return code == kNumU8 ? 1 : code == kNumU16 ? 2 : 4; }

// Shared body of the three block reads. The array is sized before the call, because the library
// writes straight into the handle behind its count.
MgErr VisaMoveIn(VisaRefnum refnum, uInt32 space, uInt32 offset, uInt32 count, Handle* array, int32 code) {
  ViSession vi;
  if (MgErr e = Resolve(refnum, &vi); e != kNoErr) return e;
  if (code != kNumU8 && code != kNumU16 && code != kNumU32) return MG_FAILURE("VisaMoveIn: bad type"), kErrBadArg;
  if (array == nullptr) return kErrBadArg;
  Slot s = MoveSlot(code, true);
  if (!Has(s)) return kVisaErrMissing;
  if (count > uInt32(kArrayByteLimit)) return kErrMemFull;
  MG_TRY(SetNumArraySize(code, 1, array, int32(count)));
  DSPut32(**array, count);
  int32 st = Fn<F5>(s)(vi, uInt16(space), offset, count, W(**array + 4));
  // After a failed move the array is emptied, so the caller never sees elements that were not
  // read.
  if (st < 0 && SetNumArraySize(code, 1, array, 0) == kNoErr) DSPut32(**array, 0);
  return st;
}

// Shared body of the three block writes. The element count comes from the array itself, and a null
// or empty array is sent as 0 elements with a null address.
MgErr VisaMoveOut(VisaRefnum refnum, uInt32 space, uInt32 offset, Handle array, int32 code) {
  ViSession vi;
  if (MgErr e = Resolve(refnum, &vi); e != kNoErr) return e;
  if (code != kNumU8 && code != kNumU16 && code != kNumU32) return MG_FAILURE("VisaMoveOut: bad type"), kErrBadArg;
  Slot s = MoveSlot(code, false);
  if (!Has(s)) return kVisaErrMissing;
  uInt32 n = 0;
  if (array != nullptr && *array != nullptr) {
    std::memcpy(&n, *array, 4);
    // The length never reaches past the handle.
    uInt32 room = uInt32(DZGetHandleSize(array) - 4) / uInt32(ElemSize(code));
    // A handle of 10 bytes with 16-bit elements has room for (10 - 4) / 2 = 3, so a stored count
    // of 5 is cut to 3.
    if (n > room) n = room;
  }
  return Fn<F5>(s)(vi, space, offset, n, n > 0 ? W(*array + 4) : 0);
}

}  // namespace

// Loads the library, fills the slots, reads the synchronous setting and opens the resource
// manager. It may be called at any time: once bound it returns at once, and after a failure it
// resumes with what is still undone.
MgErr VisaBind() {
  if (gRM != 0) return kNoErr;
  // The jar comes first because Resolve looks refnums up in it as soon as binding has succeeded.
  if (gJar == nullptr && (gJar = NewCookieJar()) == nullptr) return kErrMemFull;
  if (gLibrary == nullptr) {
    // Room for the longest folder (259 characters), the backslash, the library name and the final
    // zero.
    char path[sizeof gFolder + sizeof kLibrary + 1];
    if (gFolder[0] != 0) {
      std::strcpy(path, gFolder);
      std::strcat(path, "\\");
      std::strcat(path, kLibrary);
    } else {
      std::strcpy(path, kLibrary);
    }
    if (MgErr e = LoadExternalLib(path, &gLibrary); e != kNoErr) {
      // Leaves the library marked as not loaded, so that the next call tries again.
      gLibrary = nullptr;
      return e;
    }
    for (int32 i = 0; i < kVisaEntryCount; ++i) {
      // A missing entry does not fail the binding; only the calls that need it will.
      if (LoadExternalFunc(kNames[i], &gLibrary, &gSlots[i]) != kNoErr) gSlots[i] = nullptr;
    }
  }
  static constexpr uInt8 kKey[] = "\x08syncVisa";
  int32 v = 1;
  // Without a readable setting, transfers are synchronous.
  if (ReadConfigValue(kConfigBoolean, kKey, &v) != kNoErr) v = 1;
  // Asynchronous transfers need both entries, so a library lacking either one forces synchronous
  // mode whatever the setting says.
  gSync = v != 0 || !Has(kReadAsync) || !Has(kWriteAsync);
  if (gSync) DbgPrintf("VISA Read/Write operations will be synchronous.");
  if (!Has(kOpenDefaultRM)) return kVisaErrMissing;
  ViSession rm = 0;
  int32 st = Fn<F1>(kOpenDefaultRM)(W(&rm));
  // A negative status keeps gRM at 0, so every later call attempts the opening again. A positive
  // status counts as success.
  gRM = st < 0 ? 0 : rm;
  return st;
}

Bool32 VisaIsSession(VisaRefnum refnum) { return refnum != 0 && VisaFindSession(refnum) != nullptr; }

// The cookie is checked first, so a stale refnum is refused without a search. The search runs
// backwards, from the end where new records are inserted.
VisaSessionRecord* VisaFindSession(VisaRefnum refnum) {
  if (gJar == nullptr || !IsCookieValid(gJar, refnum)) return nullptr;
  for (int32 i = RecordCount() - 1; i >= 0; --i) {
    if (RecordAt(i)->refnum == refnum) return RecordAt(i);
  }
  return nullptr;
}

extern "C" {

// Makes the record and refnum for a session that the library has already opened. On failure only
// the record and its cookie are freed; the library's session stays open and remains the caller's
// concern, as in VisaWaitOnEvent.
MgErr VisaNewSession(ConstPStr resourceName, ConstPStr className, ViSession session, VisaRefnum* out) {
  if (session == 0 || out == nullptr) return kErrBadArg;
  // The cleared 4 bytes are the list's count, so it starts out empty.
  if (gSessions == nullptr && (gSessions = AZNewHandleClear(4)) == nullptr) return kErrMemFull;
  if (gJar == nullptr && (gJar = NewCookieJar()) == nullptr) return kErrMemFull;
  auto rec = reinterpret_cast<VisaSessionRecord*>(DZNewPtrClear(sizeof(VisaSessionRecord)));
  if (rec == nullptr) return kErrMemFull;
  rec->resourceName = CopyPStr(resourceName);
  rec->className = CopyPStr(className);
  // No cookie is made unless both names were copied, so a refnum of 0 covers all three failures.
  rec->refnum = rec->resourceName && rec->className ? NewCookie(gJar, session) : 0;
  if (rec->refnum == 0) {
    FreeRecord(rec);
    return kErrMemFull;
  }
  if (MgErr e = HObjListInsert(gSessions, W(rec), RecordCount()); e != kNoErr) {
    FreeRecord(rec);
    return e;
  }
  *out = rec->refnum;
  return kNoErr;
}

// Drops the record and its refnum without closing the library's session; VisaClose does both. The
// address leaves the list before the record is freed, so the list never holds a freed record.
MgErr VisaDisposeSession(VisaRefnum refnum) {
  VisaSessionRecord* rec = refnum != 0 ? VisaFindSession(refnum) : nullptr;
  if (rec == nullptr) return kErrBadArg;
  (void)HObjListRemove(gSessions, W(rec));
  FreeRecord(rec);
  return kNoErr;
}

// Unlike Resolve, this does not bind the library and reports a bad refnum as kErrBadArg.
MgErr VisaGetSession(VisaRefnum refnum, ViSession* out) {
  if (refnum == 0 || out == nullptr) return kErrBadArg;
  uInt32 v = 0;
  if (gJar == nullptr || !IsCookieValid(gJar, refnum) || GetCookieValue(gJar, refnum, &v) != kNoErr) return kErrBadArg;
  *out = v;
  return kNoErr;
}

MgErr VisaListSessions(Handle* array) {
  if (array == nullptr) return kErrBadArg;
  int32 n = RecordCount();
  MG_TRY(SetNumArraySize(kNumU32, 1, array, n));
  DSPut32(**array, uInt32(n));
  for (int32 i = 0; i < n; ++i) DSPut32(**array + 4 + 4 * i, RecordAt(i)->refnum);
  return kNoErr;
}

MgErr VisaOpenDefaultRM(VisaRefnum* out) {
  if (out == nullptr) return kErrBadArg;
  *out = 0;
  if (MgErr e = VisaBind(); gRM == 0) return e != kNoErr ? e : kVisaErrMissing;
  // A session separate from gRM, so a caller who closes it does not unbind the library.
  ViSession rm = 0;
  int32 st = Fn<F1>(kOpenDefaultRM)(W(&rm));
  if (st != 0) return st;
  // Both names are Pascal strings whose first byte is the length: 2 for "RM" and 16 for "Resource
  // Manager".
  return VisaNewSession(reinterpret_cast<ConstPStr>("\x02RM"), reinterpret_cast<ConstPStr>("\x10Resource Manager"), rm,
                        out);
}

MgErr VisaOpen(LStrHandle name, uInt32 mode, uInt32 timeout, const void* refnumType, VisaRefnum* out) {
  if (MgErr e = VisaBind(); gRM == 0) return e != kNoErr ? e : kVisaErrMissing;
  if (!Has(kOpen)) return kVisaErrMissing;
  if (out == nullptr) return kErrBadArg;
  char text[kMaxCText + 1];
  CText(name, text);
  ViSession vi = 0;
  int32 st = Fn<F5>(kOpen)(gRM, W(text), mode, timeout, W(&vi));
  if (st < 0) return st;
  uInt8 pname[256], cls[256];
  // CText cut the name at 255 characters, so its length fits the byte. A zero inside the name ends
  // it here too.
  pname[0] = uInt8(std::strlen(text));
  std::memcpy(pname + 1, text, pname[0]);
  ClassName(refnumType, cls);
  return VisaNewSession(pname, cls, vi, out);
}

// The record goes even when the library refuses to close, so the refnum is invalid afterwards in
// either case. The answer is still the library's status.
MgErr VisaClose(VisaRefnum refnum) {
  ViSession vi;
  if (MgErr e = Resolve(refnum, &vi); e != kNoErr) return e;
  if (!Has(kClose)) return kVisaErrMissing;
  int32 st = Fn<F1>(kClose)(vi);
  (void)VisaDisposeSession(refnum);
  return st;
}

MgErr VisaFindRsrc(LStrHandle expr, Handle* names, uInt32* count) {
  if (MgErr e = VisaBind(); gRM == 0) return e != kNoErr ? e : kVisaErrMissing;
  if (!Has(kFindRsrc)) return kVisaErrMissing;
  if (names == nullptr || count == nullptr) return kErrBadArg;
  char text[kMaxCText + 1];
  CText(expr, text);
  char desc[kTextRoom] = {};
  ViSession list = 0;
  *count = 0;
  // This call already delivers the first match in desc; the others are fetched one at a time with
  // viFindNext. With a count of 3 the loop below makes two such calls.
  int32 st = Fn<F5>(kFindRsrc)(gRM, W(text), W(&list), W(count), W(desc));
  // The names array follows the count whatever the outcome (none for a huge count).
  int32 n = *count > 0x100000u ? 0 : int32(*count);
  const TypeDescriptor* elem = BuiltinType(kBuiltinString);
  if (MgErr e = SetArraySize(elem, 1, names, n); e != kNoErr) {
    if (list != 0 && Has(kClose)) (void)Fn<F1>(kClose)(list);
    return e;
  }
  DSPut32(**names, uInt32(n));
  if (st < 0) return st;
  for (int32 i = 0; i < n; ++i) {
    // Guarantees an end for strlen even if the library filled the whole buffer.
    desc[sizeof desc - 1] = 0;
    auto* slot = reinterpret_cast<LStrHandle*>(**names + 4 + 4 * i);
    if (MgErr e = SetText(slot, desc, int32(std::strlen(desc))); e != kNoErr) {
      st = e;
      break;
    }
    // Skips the fetch after the last element, which would only run past the end of the list.
    if (i + 1 == n) break;
    if (!Has(kFindNext)) {
      st = kVisaErrMissing;
      break;
    }
    int32 next = Fn<F2>(kFindNext)(list, W(desc));
    if (next < 0) {
      // Running out of matches before the count is reached is not reported as an error.
      if (next != kViErrorRsrcNFound) st = next;
      break;
    }
  }
  // The find list is a library session of its own and is closed on the error exits of the loop as
  // well.
  if (list != 0 && Has(kClose)) (void)Fn<F1>(kClose)(list);
  return st;
}

MgErr VisaFindNext(VisaRefnum list, LStrHandle* name) {
  ViSession vi;
  if (MgErr e = Resolve(list, &vi); e != kNoErr) return e;
  if (!Has(kFindNext)) return kVisaErrMissing;
  if (name == nullptr) return kErrBadArg;
  char desc[kTextRoom] = {};
  int32 st = Fn<F2>(kFindNext)(vi, W(desc));
  desc[sizeof desc - 1] = 0;
  int32 n = int32(std::strlen(desc));
  if (n > kMaxCText) n = kMaxCText;
  // The name is set whatever the status was. When the library wrote nothing, the zeroed buffer
  // makes it empty.
  if (MgErr e = SetText(name, desc, n); e != kNoErr) return e;
  return st;
}

MgErr VisaSetAttribute(VisaRefnum refnum, uInt32 attr, uInt32 value) {
  return Call<kSetAttribute>(refnum, attr, value);
}

// The kind decides what value points to: a string handle for text, a 16-bit Boolean, or otherwise
// storage that the library fills directly and that must be as wide as the attribute.
MgErr VisaGetAttribute(VisaRefnum refnum, uInt32 attr, void* value, int32 kind) {
  ViSession vi;
  if (MgErr e = Resolve(refnum, &vi); e != kNoErr) return e;
  if (!Has(kGetAttribute)) return kVisaErrMissing;
  if (value == nullptr) return kErrBadArg;
  if (kind == kVisaAttrText) {
    char buf[kTextRoom] = {};
    int32 st = Fn<F3>(kGetAttribute)(vi, attr, W(buf));
    buf[sizeof buf - 1] = 0;
    int32 n = int32(std::strlen(buf));
    // The caller's string is left unchanged for such a text.
    if (n > kMaxAttrText) return MG_FAILURE("VisaGetAttribute: text attribute too long"), st;
    if (n > 0) {
      if (MgErr e = SetText(static_cast<LStrHandle*>(value), buf, n); e != kNoErr) return e;
    }
    return st;
  }
  if (kind == kVisaAttrBoolean) {
    uInt32 b = 0;
    int32 st = Fn<F3>(kGetAttribute)(vi, attr, W(&b));
    // A library Boolean has 16 bits, so only the low half counts. True is stored as 0x8000.
    uInt16 out = (b & 0xFFFF) != 0 ? 0x8000 : 0;
    std::memcpy(value, &out, 2);
    return st;
  }
  return Fn<F3>(kGetAttribute)(vi, attr, W(value));
}

MgErr VisaStatusDesc(VisaRefnum refnum, const void* errorCluster, LStrHandle* text) {
  if (MgErr e = VisaBind(); gRM == 0) return e != kNoErr ? e : kVisaErrMissing;
  if (!Has(kStatusDesc)) return kVisaErrMissing;
  if (text == nullptr) return kErrBadArg;
  uInt32 vi = 0;
  // An invalid refnum is no error: session 0 is passed instead, so a status can be described after
  // its session is gone.
  if (IsCookieValid(gJar, refnum)) (void)GetCookieValue(gJar, refnum, &vi);
  int32 code = 0;
  // The code is the 4-byte integer at byte 2 of the error cluster. Without a cluster, code 0 is
  // described.
  if (errorCluster != nullptr) std::memcpy(&code, static_cast<const uInt8*>(errorCluster) + 2, 4);
  char buf[kTextRoom] = {};
  int32 st = Fn<F3>(kStatusDesc)(vi, uInt32(code), W(buf));
  if (st != 0) return st;
  buf[sizeof buf - 1] = 0;
  int32 n = int32(std::strlen(buf));
  if (n > kMaxStatusText) return MG_FAILURE("VisaStatusDesc: description too long"), kErrBadArg;
  return SetText(text, buf, n);
}

MgErr VisaEnableEvent(VisaRefnum refnum, uInt32 event) { return Call<kEnableEvent>(refnum, event, kViQueue, 0u); }
MgErr VisaDisableEvent(VisaRefnum refnum, uInt32 event) { return AllEvents<kDisableEvent>(refnum, event); }
MgErr VisaDiscardEvents(VisaRefnum refnum, uInt32 event) { return AllEvents<kDiscardEvents>(refnum, event); }

MgErr VisaWaitOnEvent(VisaRefnum refnum, uInt32 event, uInt32 timeout, const void* eventType, uInt32* outType,
                      VisaRefnum* outEvent) {
  ViSession vi;
  if (MgErr e = Resolve(refnum, &vi); e != kNoErr) return e;
  if (!Has(kWaitOnEvent)) return kVisaErrMissing;
  if (outEvent != nullptr) *outEvent = 0;
  uInt32 type = 0, context = 0;
  int32 st;
  if (event == kViAllEnabledEvents) {
    // The elapsed time is an unsigned difference, so it survives a wrap of the clock: from
    // 0xFFFFFFF0 to 0x10 is 32 ticks. Since the time is tested after a pass over the types, a
    // timeout of 0 still polls each type once.
    const uInt32 start = Now();
    st = kViErrorTmo;
    for (bool more = true; more;) {
      for (uInt32 t : kEmulated) {
        int32 s = Wait(vi, t, 0, &type, &context);
        // An empty queue or a type that is not enabled moves on to the next type; any other
        // result, error or event, ends the wait.
        if (s == kViErrorTmo || s == kViErrorNEnabled) continue;
        st = s;
        more = false;
        break;
      }
      // Bounded by the caller's time-out on the clock (VI_TMO_INFINITE waits for an event).
      if (more && timeout != kViTmoInfinite && Now() - start >= timeout) more = false;
    }
  } else {
    st = Wait(vi, event, timeout, &type, &context);
  }
  if (outType != nullptr) *outType = st < 0 ? 0 : type;
  // The event's context is a library session, so it gets a record and refnum under the resource's
  // name and can be closed with VisaClose.
  if (st >= 0 && context != 0) {
    VisaSessionRecord* rec = VisaFindSession(refnum);
    uInt8 cls[256];
    ClassName(eventType, cls);
    VisaRefnum r = 0;
    if (MgErr e = VisaNewSession(rec != nullptr ? rec->resourceName : nullptr, cls, context, &r); e != kNoErr) {
      // With no record nothing would refer to the context any more, so it is closed here.
      if (Has(kClose)) (void)Fn<F1>(kClose)(context);
      return e;
    }
    if (outEvent != nullptr) *outEvent = r;
  }
  return st;
}

MgErr VisaNullEntry1527() { return kNoErr; }
MgErr VisaNullEntry1528() { return kNoErr; }

MgErr VisaRead(VisaRefnum refnum, LStrHandle data, uInt32 count, uInt32* outCount, VisaPhaseBlock* block) {
  return VisaReadWrite(refnum, data, count, outCount, block, true);
}
MgErr VisaWrite(VisaRefnum refnum, LStrHandle data, uInt32* outCount, VisaPhaseBlock* block) {
  // The count of 0 is unused for a write, whose length comes from the string.
  return VisaReadWrite(refnum, data, 0, outCount, block, false);
}

MgErr VisaAssertTrigger(VisaRefnum refnum, uInt32 protocol) { return Call<kAssertTrigger>(refnum, protocol); }
MgErr VisaReadSTB(VisaRefnum refnum, uInt16* status) { return Call<kReadSTB>(refnum, W(status)); }
MgErr VisaClear(VisaRefnum refnum) { return Call<kClear>(refnum); }
MgErr VisaIn8(VisaRefnum r, uInt32 space, uInt32 offset, uInt8* v) { return Call<kIn8>(r, space, offset, W(v)); }
MgErr VisaIn16(VisaRefnum r, uInt32 space, uInt32 offset, uInt16* v) { return Call<kIn16>(r, space, offset, W(v)); }
MgErr VisaIn32(VisaRefnum r, uInt32 space, uInt32 offset, uInt32* v) { return Call<kIn32>(r, space, offset, W(v)); }
MgErr VisaOut8(VisaRefnum r, uInt32 space, uInt32 offset, uInt32 v) { return Call<kOut8>(r, space, offset, v); }
MgErr VisaOut16(VisaRefnum r, uInt32 space, uInt32 offset, uInt32 v) { return Call<kOut16>(r, space, offset, v); }
MgErr VisaOut32(VisaRefnum r, uInt32 space, uInt32 offset, uInt32 v) { return Call<kOut32>(r, space, offset, v); }

MgErr VisaMapAddress(VisaRefnum refnum, uInt32 space, uInt32 offset, uInt32 size, uInt32 access, void* suggested) {
  ViSession vi;
  if (MgErr e = Resolve(refnum, &vi); e != kNoErr) return e;
  if (!Has(kMapAddress)) return kVisaErrMissing;
  VisaSessionRecord* rec = VisaFindSession(refnum);
  if (rec == nullptr) return kErrBadArg;
  // The old mapping is forgotten before the call, so that after a failure Peek and Poke cannot use
  // it for direct access.
  rec->flags &= ~kVisaDirectAccess;
  rec->mapped = nullptr;
  int32 st = Fn<F7>(kMapAddress)(vi, space, offset, size, access, W(suggested), W(&rec->mapped));
  if (st >= 0 && Has(kGetAttribute)) {
    uInt32 win = 0;
    // The attribute is 16 bits wide, hence the mask. Direct access is used only if the library
    // says the address may be dereferenced; if the query fails, Peek and Poke go through the
    // library.
    if (Fn<F3>(kGetAttribute)(vi, kViAttrWinAccess, W(&win)) >= 0 && (win & 0xFFFF) == kViDerefAddr)
      rec->flags |= kVisaDirectAccess;
  }
  return st;
}

MgErr VisaUnmapAddress(VisaRefnum refnum) { return Call<kUnmapAddress>(refnum); }
MgErr VisaPeek8(VisaRefnum r, uInt32 offset, uInt8* v) { return Peek<kPeek8>(r, offset, v); }
MgErr VisaPeek16(VisaRefnum r, uInt32 offset, uInt16* v) { return Peek<kPeek16>(r, offset, v); }
MgErr VisaPeek32(VisaRefnum r, uInt32 offset, uInt32* v) { return Peek<kPeek32>(r, offset, v); }
MgErr VisaPoke8(VisaRefnum r, uInt32 offset, uInt32 v) { return Poke<kPoke8, uInt8>(r, offset, v); }
MgErr VisaPoke16(VisaRefnum r, uInt32 offset, uInt32 v) { return Poke<kPoke16, uInt16>(r, offset, v); }
MgErr VisaPoke32(VisaRefnum r, uInt32 offset, uInt32 v) { return Poke<kPoke32, uInt32>(r, offset, v); }

MgErr VisaMoveIn8(VisaRefnum r, uInt32 space, uInt32 offset, uInt32 count, Handle* array) {
  return VisaMoveIn(r, uInt16(space), offset, count, array, kNumU8);
}
MgErr VisaMoveIn16(VisaRefnum r, uInt32 space, uInt32 offset, uInt32 count, Handle* array) {
  return VisaMoveIn(r, uInt16(space), offset, count, array, kNumU16);
}
MgErr VisaMoveIn32(VisaRefnum r, uInt32 space, uInt32 offset, uInt32 count, Handle* array) {
  return VisaMoveIn(r, uInt16(space), offset, count, array, kNumU32);
}
MgErr VisaMoveOut8(VisaRefnum r, uInt32 space, uInt32 offset, Handle array) {
  return VisaMoveOut(r, space, offset, array, kNumU8);
}
MgErr VisaMoveOut16(VisaRefnum r, uInt32 space, uInt32 offset, Handle array) {
  return VisaMoveOut(r, space, offset, array, kNumU16);
}
MgErr VisaMoveOut32(VisaRefnum r, uInt32 space, uInt32 offset, Handle array) {
  return VisaMoveOut(r, space, offset, array, kNumU32);
}

// Takes an exclusive lock; the two zeros are the requested key and the key buffer, neither of
// which it needs.
MgErr VisaLock(VisaRefnum refnum, uInt32 timeout) { return Call<kLock>(refnum, kViExclusiveLock, timeout, 0u, 0u); }
MgErr VisaUnlock(VisaRefnum refnum) { return Call<kUnlock>(refnum); }
MgErr VisaMemAlloc(VisaRefnum refnum, uInt32 size, uInt32* offset) { return Call<kMemAlloc>(refnum, size, W(offset)); }
MgErr VisaMemFree(VisaRefnum refnum, uInt32 offset) { return Call<kMemFree>(refnum, offset); }

// Works on a lock kept in the record, independent of the library's own lock in VisaLock. The
// return value tells whether the request could be made, and result receives the lock's answer.
MgErr VisaAcquireRelease(VisaRefnum refnum, int32* result, QueueElement* element, int32 acquire) {
  ViSession vi;
  if (MgErr e = Resolve(refnum, &vi); e != kNoErr) {
    if (result != nullptr) *result = kErrMemFull;
    return e;
  }
  VisaSessionRecord* rec = VisaFindSession(refnum);
  if (rec == nullptr) {
    if (result != nullptr) *result = kErrMemFull;
    return kViErrorInvObject;
  }
  // Made on first use and freed with the record by FreeRecord.
  if (rec->lock == nullptr && (rec->lock = NewWaitLock(int32(sizeof(WaitLock)))) == nullptr) {
    if (result != nullptr) *result = kErrMemFull;
    return kErrMemFull;
  }
  int32 answer = WaitLockAcquireRelease(rec->lock, element, acquire);
  if (result != nullptr) *result = answer;
  return kNoErr;
}

}  // extern "C"

// Runs a transfer in phases chosen by the caller: up to 1 starts it, 2 polls for completion, 3
// aborts, and higher ones do nothing. While pending is set the caller has to come back with phase
// 2. The transfer's own outcome goes into the block's status, so kNoErr does not mean that it
// succeeded.
MgErr VisaReadWrite(VisaRefnum refnum, LStrHandle data, uInt32 count, uInt32* outCount, VisaPhaseBlock* b, bool read) {
  uInt32 ignored = 0;
  if (outCount == nullptr) outCount = &ignored;
  *outCount = 0;
  ViSession vi;
  if (MgErr e = Resolve(refnum, &vi); e != kNoErr) return e;
  VisaSessionRecord* rec = VisaFindSession(refnum);
  if (rec == nullptr || b == nullptr) return kErrBadArg;
  b->status = 0;
  if (b->phase > 3) return kNoErr;
  if (b->phase <= 1) {
    if (read && (data == nullptr || *data == nullptr)) return kErrBadArg;
    b->pending = 0;
    b->deadline = 0;
    rec->jobId = 0;
    const bool async = !gSync;
    if (async) {
      // Checked before anything starts, because without these entries a completion could not be
      // noticed.
      if (!Has(kGetAttribute) || !Has(kEnableEvent) || !Has(kWaitOnEvent)) return kVisaErrMissing;
      uInt32 tmo = 0;
      int32 st = Fn<F3>(kGetAttribute)(vi, kViAttrTmoValue, W(&tmo));
      if (st < 0) {
        // Nothing is started: the caller takes the string as idle.
        if (read && data != nullptr && *data != nullptr) (*data)->cnt = 0;
        b->status = st;
        return st;
      }
      // The deadline is a point on the clock: a timeout of 2000 started at 5000 gives 7000.
      b->deadline = tmo == kViTmoInfinite ? kViTmoInfinite : tmo + Now();
      // Has to precede the transfer, so that its completion is queued for phase 2 to find.
      st = Fn<F4>(kEnableEvent)(vi, kViEventIOCompletion, kViQueue, 0);
      if (st < 0) {
        b->status = st;
        if (read) (*data)->cnt = 0;
        return kNoErr;
      }
    }
    int32 st;
    if (read) {
      if (count > uInt32(kArrayByteLimit)) return kErrMemFull;
      // The library writes into this block. In asynchronous mode it goes on doing so after the
      // return, so the string must not be moved or resized until the transfer has ended.
      if (DZSetHandleSize(reinterpret_cast<Handle>(data), int32(count) + 4) != kNoErr) return kErrMemFull;
      if (async) {
        if (!Has(kReadAsync)) return kVisaErrMissing;
        st = Fn<F4>(kReadAsync)(vi, W((*data)->str), count, W(&rec->jobId));
      } else {
        if (!Has(kRead)) return kVisaErrMissing;
        st = Fn<F4>(kRead)(vi, W((*data)->str), count, W(outCount));
      }
    } else {
      uInt32 n = 0;
      const uInt8* bytes = nullptr;
      if (data != nullptr && *data != nullptr) {
        n = uInt32((*data)->cnt < 0 ? 0 : (*data)->cnt);
        uInt32 room = uInt32(DZGetHandleSize(reinterpret_cast<Handle>(data)) - 4);
        // The stored length is not allowed to reach past the end of the handle.
        if (n > room) n = room;
        bytes = (*data)->str;
      }
      if (async) {
        if (!Has(kWriteAsync)) return kVisaErrMissing;
        // The bytes are not copied here, so the string has to stay in place until completion.
        st = Fn<F4>(kWriteAsync)(vi, W(bytes), n, W(&rec->jobId));
      } else {
        if (!Has(kWrite)) return kVisaErrMissing;
        st = Fn<F4>(kWrite)(vi, W(bytes), n, W(outCount));
      }
    }
    b->status = st;
    if (async && st >= 0) {
      b->pending = 1;
      return kNoErr;
    }
    b->pending = 0;
    // Reached after a synchronous read or an asynchronous one that failed to start. In the second
    // case the count is still 0, so the string becomes empty.
    if (read) SetReadLength(data, count, outCount);
    return kNoErr;
  }
  if (!Has(kWaitOnEvent)) return kVisaErrMissing;
  if (b->phase == 2) {
    uInt32 type = 0, context = 0;
    // Polls without waiting. If nothing is queued, pending is left as it was and the caller tries
    // again.
    int32 st = Wait(vi, kViEventIOCompletion, 0, &type, &context);
    if (st >= 0) {
      b->pending = 0;
      int32 status = 0;
      // The byte count and final status belong to the event's context, not to the session, so they
      // must be read before the context is closed.
      if (Has(kGetAttribute)) {
        (void)Fn<F3>(kGetAttribute)(context, kViAttrRetCount, W(outCount));
        (void)Fn<F3>(kGetAttribute)(context, kViAttrStatus, W(&status));
      }
      b->status = status;
      if (Has(kClose)) (void)Fn<F1>(kClose)(context);
      if (read && data != nullptr && *data != nullptr) SetReadLength(data, count, outCount);
    } else if (st != kViErrorTmo) {
      b->status = st;
    }
    // Kept for the time-out branch, which must not empty a string whose data did arrive.
    const bool completed = st >= 0;
    // The deadline is tested after the completion, so a late completion still times out.
    if (b->deadline != kViTmoInfinite && Now() > b->deadline) {
      b->pending = 0;
      if (rec->jobId != 0 && Has(kTerminate)) (void)Fn<F3>(kTerminate)(vi, kTerminateDegree, rec->jobId);
      rec->jobId = 0;
      b->status = kViErrorTmo;
      DbgPrintf("VISA: Async timeout forced");
      uInt32 t2 = 0, c2 = 0;
      // Ending the job can itself queue a completion. It is removed here, or the next transfer's
      // poll would take it for its own.
      if (Wait(vi, kViEventIOCompletion, 0, &t2, &c2) >= 0 && c2 != 0 && Has(kClose)) (void)Fn<F1>(kClose)(c2);
      // An unfinished read ends with an empty string. A late but completed one keeps its bytes,
      // though its status says time-out.
      if (read && !completed && data != nullptr && *data != nullptr) {
        *outCount = 0;
        SetReadLength(data, count, outCount);
      }
    }
    // Once the transfer is over, a later abort must not terminate its old job.
    if (!b->pending) rec->jobId = 0;
    return kNoErr;
  }
  // Abort.
  b->pending = 0;
  // The status becomes that of the termination, or stays 0 when no job was running.
  if (rec->jobId != 0 && Has(kTerminate)) b->status = Fn<F3>(kTerminate)(vi, kTerminateDegree, rec->jobId);
  rec->jobId = 0;
  DbgPrintf("VISA: got abort in Read/Write");
  return kNoErr;
}

void VisaCloseAll() {
  {
    // Records made without a binding are freed too; only a bound library is asked to close.
    for (int32 i = 0, n = RecordCount(); i < n; ++i) {
      VisaSessionRecord* rec = RecordAt(i);
      uInt32 vi = 0;
      // The session has to be read before FreeRecord, which disposes the cookie that holds it.
      if (IsCookieValid(gJar, rec->refnum) && GetCookieValue(gJar, rec->refnum, &vi) == kNoErr && Has(kClose))
        (void)Fn<F1>(kClose)(vi);
      FreeRecord(rec);
    }
    if (gSessions != nullptr) AZDisposeHandle(gSessions);
    gSessions = nullptr;
    // The resource manager is closed after the sessions opened under it and before the library is
    // unloaded.
    if (gRM != 0 && Has(kClose)) (void)Fn<F1>(kClose)(gRM);
    if (gLibrary != nullptr) UnloadExternalLib(gLibrary);
  }
  (void)DisposeCookieJar(gJar);
  gJar = nullptr;
  gSessions = nullptr;
  // The slots point into the unloaded library and must not outlive it.
  ForgetBinding();
}

// Takes effect the next time the library is loaded, so it has to be called before the first
// binding. A null folder or one of 260 characters or more leaves the folder empty, and the library
// is then loaded by its bare name.
void VisaSetFolder(const char* folder) {
  gFolder[0] = 0;
  if (folder != nullptr && std::strlen(folder) < sizeof gFolder) std::strcpy(gFolder, folder);
}
// Null goes back to MilliTicks. Deadlines of running transfers were taken from the previous clock,
// so change it only when none is pending.
void VisaSetClock(uInt32 (*clock)()) { gClock = clock; }
void* VisaLibraryModule() { return gLibrary; }
