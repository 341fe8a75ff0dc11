/*
 * Carries out GPIB operations through the driver stubs, with one record per board that holds its
 * descriptor, a cache of device descriptors, the settings last sent and any transfer under way. An
 * operation finds the record, gets a descriptor brought to the wanted settings, makes the driver
 * call and turns the status into the caller's block and Boolean array. Writes, reads and waits are
 * phased: a call that cannot finish sets pending, and later calls with the poll or abort phase
 * continue from the state kept in the record or block. The driver's status words are global and
 * each driver call overwrites them, so they must be read before the next call.
 */
#include "gpibmgr.h"

#include <cstring>

#include "config.h"
#include "gpibdrv.h"
#include "memory.h"
#include "support.h"

namespace {

GpibBoardRecord* gBoards[kGpibBoardCount] = {};
// An index into kGpibStepMs, not a time in milliseconds.
int32 gDefaultStep = kGpibDefaultStep;
// -1 means not read yet, then 0 or 1. A changed configuration is noticed only after
// GpibResetManager sets it back to -1.
int32 gCloseBoardKey = -1;  // "GPIBCloseBoard", read on first use
uInt32 (*gClock)() = nullptr;

uInt32 Now() { return gClock != nullptr ? gClock() : MilliTicks(); }

// Driver calls take every argument as one stack word.
int32 W(const void* p) { return int32(reinterpret_cast<uintptr_t>(p)); }

int32 Primary(uInt16 address) { return address & 0xFF; }
int32 Secondary(uInt16 address) { return address >> 8; }

bool CloseBoardKey() {
  if (gCloseBoardKey < 0) {
    static constexpr uInt8 kKey[] = "\x0EGPIBCloseBoard";
    int32 v = 0;
    if (ReadConfigValue(kConfigBoolean, kKey, &v) != kNoErr) v = 0;
    gCloseBoardKey = v != 0 ? 1 : 0;
  }
  return gCloseBoardKey == 1;
}

// ---- Text parsing: every read stays inside the string ----

struct Cursor {
  const uInt8* p = nullptr;
  int32 n = 0, i = 0;
  bool End() const { return i >= n; }
  // Answers 0 at the end, so callers can compare with a character without a bounds test. A zero
  // byte in the text looks the same; End tells the two apart.
  uInt8 Peek() const { return i < n ? p[i] : 0; }
  bool Digit() const { return i < n && p[i] >= '0' && p[i] <= '9'; }
  void Blanks() {
    while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  }
  // Decimal digits, kept from overflowing (any value above 99999 is out of every range here).
  int32 Number() {
    // Digits are still consumed once the value has stopped growing: "1234567" gives 123456 with
    // the cursor after the 7. Without any digit the result is 0, so callers test Digit first.
    int32 v = 0;
    while (Digit()) {
      if (v < 100000) v = v * 10 + (p[i] - '0');
      ++i;
    }
    return v;
  }
};

Cursor TextOf(LStrHandle text) {
  Cursor c;
  if (text == nullptr || *text == nullptr) return c;
  int32 size = DZGetHandleSize(reinterpret_cast<Handle>(text));
  int32 cnt = (*text)->cnt;
  if (size < 4 || cnt <= 0) return c;
  c.p = (*text)->str;
  // The length word is not relied on alone: the text ends at the handle's last byte when the word
  // claims more.
  c.n = cnt < size - 4 ? cnt : size - 4;
  return c;
}

// An address of a command text: primary ["+" secondary]; false for a primary or secondary
// above 30.
bool MiscAddress(Cursor& c, uInt16* address) {
  // The primary goes in the low byte and the secondary plus its base in the high byte, which stays
  // 0 when no secondary is given. The output is written only on success.
  int32 pad = c.Number();
  if (pad > kGpibMaxPad) return false;
  int32 word = pad;
  if (c.Peek() == '+') {
    ++c.i;
    if (!c.Digit()) return false;
    int32 sad = c.Number();
    if (sad > kGpibMaxPad) return false;
    word |= (sad + kGpibSecondaryBase) << 8;
  }
  *address = uInt16(word);
  return true;
}

// The position in this table is the command number that GpibParseMisc answers, so the order must
// stay that of the kGpib command constants.
constexpr char kCommands[16][4] = {"cac", "cmd", "dma", "gts", "ist", "llo", "loc", "off",
                                   "pct", "ppc", "ppu", "rpp", "rsc", "rsv", "sic", "sre"};

bool IsLetter(uInt8 ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// ---- Descriptors ----

void SetStep(int32 ud, int32 step) { (void)GpibDriverStub<50>(ud, step); }

// Brings a cached entry's settings to those asked for; eosMode and sendEnd -1 are not given.
void UpdateEntry(GpibCacheEntry& e, const GpibBoardRecord* rec, int32 step, int32 sendEnd, int32 eosMode) {
  // A setting goes to the driver only when it differs from the one the entry remembers. The
  // board's option is compared here too, so a change made by GpibInit reaches each cached device
  // when that device is next used.
  if (e.option6 != rec->option6) {
    (void)GpibDriverStub<17>(e.descriptor, kGpibOption6, rec->option6 != 0 ? 1 : 0);
    e.option6 = rec->option6;
  }
  // Unlike the end mode and send-end setting, the step has no "not given" value here: step 0 is
  // sent like any other.
  if (e.step != step) {
    SetStep(e.descriptor, step);
    e.step = uInt16(step);
  }
  if (eosMode >= 0 && e.eosMode != eosMode) {
    (void)GpibDriverStub<21>(e.descriptor, eosMode);
    e.eosMode = uInt16(eosMode);
  }
  if (sendEnd >= 0 && e.sendEnd != sendEnd) {
    (void)GpibDriverStub<22>(e.descriptor, sendEnd);
    e.sendEnd = uInt16(sendEnd);
  }
}

// Opens a new device descriptor into the entry: false when the driver gives none.
bool OpenEntry(GpibCacheEntry& e, const GpibBoardRecord* rec, uInt16 address, int32 step, int32 sendEnd,
               int32 eosMode) {
  int32 ud = GpibDriverStub<18>(rec->board, Primary(address), Secondary(address), step, sendEnd, eosMode);
  // The entry is written only once the driver has given a descriptor, so a failed open leaves it
  // as it was.
  if (ud < 0) return false;
  e.descriptor = ud;
  e.address = address;
  e.step = uInt16(step);
  e.sendEnd = uInt16(sendEnd);
  e.eosMode = uInt16(eosMode);
  (void)GpibDriverStub<17>(ud, kGpibOption6, rec->option6 != 0 ? 1 : 0);
  e.option6 = rec->option6;
  return true;
}

// Marks an entry as free. The descriptor must be -1 and not 0, because every test for an open
// descriptor accepts 0.
void EmptyEntry(GpibCacheEntry& e) {
  e = GpibCacheEntry{};
  e.descriptor = -1;
  e.address = kGpibNoAddress;
}

// ---- Status Booleans and blocks ----

uInt16 Reverse16(uInt16 v) {
  uInt16 r = 0;
  for (int32 i = 0; i < 16; ++i)
    if (v & (1u << i)) r |= uInt16(0x8000u >> i);
  return r;
}

// The block and Booleans filled from a status: the driver error goes with 0x8000.
MgErr Report(GpibBlock* b, Handle bools, uInt32 status) {
  b->status = uInt16(status);
  // An error the operation has already stored is kept, as in GpibTrigger without an address.
  // Otherwise the driver's error word is taken, so no other driver call may come between the one
  // reported and this.
  if (b->error == 0) b->error = (status & kGpibErr) ? gGpibError : 0;
  return bools != nullptr ? GpibStatusToBools(uInt16(status), bools) : kNoErr;
}

// Used when there is no descriptor to work with. The error stays 0 and gGpibError is not
// consulted, as it may belong to an earlier call.
MgErr ReportNoDescriptor(GpibBlock* b, Handle bools) {
  b->error = 0;
  b->status = uInt16(kGpibErr);
  return bools != nullptr ? GpibStatusToBools(uInt16(kGpibErr), bools) : kNoErr;
}

// Phase, count, mask and deadline are left alone, since they are input or carry a pending
// operation from one call to the next.
void Begin(GpibBlock* b) {
  b->error = 0;
  b->pending = 0;
}

uInt32 DeadlineAfter(int32 ms) {
  // Deadline 0 stands for no limit, so a sum that wraps to exactly 0 becomes 1: at tick 0xFFFFFF9C
  // a limit of 100 ms would otherwise never expire.
  uInt32 d = Now() + uInt32(ms);
  return d == 0 ? 1 : d;
}

bool Passed(uInt32 deadline) { return deadline != 0 && TickDiff(Now(), deadline) >= 0; }

int32 DefaultMs() { return kGpibStepMs[gDefaultStep]; }

// The most bytes a length-prefixed handle can hold.
constexpr int32 kMaxHandleBytes = 0x7FFFFFF0;

// Bytes a handle's data can hold after its first word (a length or element count).
int32 Capacity(Handle h, int32 elementSize) {
  // Rounds down to whole elements: a handle of 11 bytes holds three 2-byte elements after its
  // first word. A handle shorter than that word holds none.
  int32 size = DZGetHandleSize(h);
  return size < 4 ? 0 : (size - 4) / elementSize;
}

}  // namespace

// ---- Records ----

GpibBoardRecord* GpibGetBoard(int32 board) {
  // Records are made on first use and stay in the table until GpibCloseBoard. Null means a board
  // number out of range or no memory.
  if (board < 0 || board >= kGpibBoardCount) return nullptr;
  if (GpibBoardRecord* r = gBoards[board]) return r;
  // The record is allocated as an enlarged wait lock, so the lock must remain its first member;
  // GpibCloseBoard frees the whole record through the lock's address.
  auto* r = reinterpret_cast<GpibBoardRecord*>(NewWaitLock(int32(sizeof(GpibBoardRecord))));
  if (r == nullptr) return nullptr;
  r->board = board;
  // The memory arrives cleared, so only fields whose starting value is not 0 need setting.
  // Descriptors are among them, as 0 counts as an open one.
  r->descriptor = -1;
  r->address = kGpibNoAddress;
  r->remoteEnable = 1;
  r->option6 = kGpibOption6On;
  for (GpibCacheEntry& e : r->devices) EmptyEntry(e);
  r->xferDescriptor = -1;
  r->asyncAllowed = 1;
  gBoards[board] = r;
  return r;
}

int32 GpibDefaultStep() { return gDefaultStep; }

// Answers the first step that lasts at least ms milliseconds, or the default step for -1. A limit
// longer than the last step falls out of the loop and gives 0, a case GpibSetTimeLimit handles
// before it calls this.
int32 GpibLimitStep(int32 ms) {
  if (ms == -1) return gDefaultStep;
  for (int32 s = 0; s < kGpibStepCount; ++s)
    if (kGpibStepMs[s] >= ms) return s;
  return 0;
}

int32 GpibGetBoardDescriptor(int32 board, uInt16 address, int32 limit, int32 sendEnd, int32 eosMode,
                             GpibBoardRecord* rec) {
  (void)CloseBoardKey();
  // For the board, step 0 counts as no step given: an open descriptor keeps its step, and a new
  // one keeps what the board had.
  int32 step = GpibLimitStep(limit);
  bool given = address != kGpibNoAddress;
  // An open descriptor is reused, and only settings that were given and differ from the remembered
  // ones are sent.
  if (int32 ud = rec->descriptor; ud >= 0) {
    if (step != 0 && step != rec->step) {
      SetStep(ud, step);
      rec->step = uInt16(step);
    }
    if (eosMode >= 0 && eosMode != rec->eosMode) {
      (void)GpibDriverStub<21>(ud, eosMode);
      rec->eosMode = uInt16(eosMode);
    }
    if (sendEnd >= 0 && sendEnd != rec->sendEnd) {
      (void)GpibDriverStub<22>(ud, sendEnd);
      rec->sendEnd = uInt16(sendEnd);
    }
    // The two halves of the address are separate driver calls, so only the half that changed is
    // sent.
    if (given && address != rec->address) {
      if (Secondary(address) != Secondary(rec->address)) (void)GpibDriverStub<46>(ud, Secondary(address));
      if (Primary(address) != Primary(rec->address)) (void)GpibDriverStub<33>(ud, Primary(address));
      rec->address = address;
    }
    return ud;
  }
  // Four letters, up to three digits and the zero fill the eight bytes exactly. Board 12 gives
  // "gpib12".
  char name[8] = "gpib";
  int32 at = 4;
  if (board >= 100) name[at++] = char('0' + board / 100);
  if (board >= 10) name[at++] = char('0' + board / 10 % 10);
  name[at++] = char('0' + board % 10);
  name[at] = 0;
  int32 ud = GpibDriverStub<24>(W(name));
  if (ud < 0) {
    rec->descriptor = -1;
    return -1;
  }
  rec->descriptor = ud;
  // System control: kept when the board held it, else given back.
  (void)GpibDriverStub<43>(ud, 1);
  // After a configuration call the error word holds the previous setting. Non-zero means the board
  // already had system control, and it is then marked cleared only if it is also controller in
  // charge. A board that did not have it gives it back, and is marked cleared because no interface
  // clear is due from it.
  if (gGpibError != 0) {
    rec->systemController = 1;
    if (gGpibStatus & kGpibCic) rec->cleared = 1;
  } else {
    (void)GpibDriverStub<43>(ud, 0);
    rec->systemController = 0;
    rec->cleared = 1;
  }
  // Each setting sent; one not given that the board had otherwise is set back.
  auto apply = [ud](auto send, int32 value, bool isGiven) {
    // Sending a value is the way to learn the old one, which comes back in the error word. If no
    // end mode was given, 0 is sent; should the board have had 0x140A, that is sent again and
    // remembered. The error word must therefore be read before any other driver call.
    send(ud, value);
    if (!isGiven && int32(gGpibError) != value) {
      value = int32(gGpibError);
      send(ud, value);
    }
    return uInt16(value);
  };
  rec->step = apply([](int32 d, int32 v) { SetStep(d, v); }, step, step != 0);
  rec->eosMode =
      apply([](int32 d, int32 v) { (void)GpibDriverStub<21>(d, v); }, eosMode >= 0 ? eosMode : 0, eosMode >= 0);
  rec->sendEnd =
      apply([](int32 d, int32 v) { (void)GpibDriverStub<22>(d, v); }, sendEnd >= 0 ? sendEnd : 1, sendEnd >= 0);
  int32 pad = apply([](int32 d, int32 v) { (void)GpibDriverStub<33>(d, v); }, given ? Primary(address) : 0, given);
  int32 sad = apply([](int32 d, int32 v) { (void)GpibDriverStub<46>(d, v); }, given ? Secondary(address) : 0, given);
  // The halves as the driver now has them, which may be the board's own address when none was
  // given.
  rec->address = uInt16(pad | sad << 8);
  (void)GpibDriverStub<17>(ud, kGpibOption6, 1);
  rec->option6 = kGpibOption6On;
  return ud;
}

// Finds the address among the board's cached devices, opens a new descriptor while there is room,
// and after that re-addresses the entry unused for longest. Answers -1 when the driver gives no
// descriptor.
int32 GpibGetDevice(int32 board, uInt16 address, int32 limit, int32 sendEnd, int32 eosMode, GpibBoardRecord* rec) {
  (void)board;
  int32 step = GpibLimitStep(limit);
  // Every lookup takes a new stamp, so the entry with the lowest one was used longest ago.
  uInt32 stamp = rec->nextStamp++;
  for (int32 i = 0; i < rec->deviceCount; ++i) {
    GpibCacheEntry& e = rec->devices[i];
    if (e.descriptor < 0 || e.address != address) continue;
    e.stamp = stamp;
    UpdateEntry(e, rec, step, sendEnd, eosMode);
    return e.descriptor;
  }
  // Settings not given need definite values for an open: send-end on and no end character.
  int32 openEnd = sendEnd >= 0 ? sendEnd : 1, openEos = eosMode >= 0 ? eosMode : 0;
  // deviceCount never goes down when a device is closed. Emptied entries stay inside the counted
  // range and are considered for reuse only here, once the array is full.
  if (rec->deviceCount == kGpibCacheSize) {
    int32 lru = 0;
    // With stamps 7, 3 and 9 the second entry is chosen.
    for (int32 i = 1; i < kGpibCacheSize; ++i)
      if (rec->devices[i].stamp < rec->devices[lru].stamp) lru = i;
    GpibCacheEntry& e = rec->devices[lru];
    if (e.descriptor < 0) {
      // An entry emptied by a close has no descriptor to re-address: open one.
      if (!OpenEntry(e, rec, address, step, openEnd, openEos)) return -1;
      e.stamp = stamp;
      return e.descriptor;
    }
    (void)GpibDriverStub<33>(e.descriptor, Primary(address));
    (void)GpibDriverStub<46>(e.descriptor, Secondary(address));
    // The descriptor keeps its other settings across the change of address, so the remembered
    // values still hold and UpdateEntry sends only the differences.
    e.stamp = stamp;
    e.address = address;
    UpdateEntry(e, rec, step, sendEnd, eosMode);
    return e.descriptor;
  }
  GpibCacheEntry& e = rec->devices[rec->deviceCount];
  // The count goes up only after a successful open, so a failed one leaves the place to the next
  // attempt.
  if (!OpenEntry(e, rec, address, step, openEnd, openEos)) return -1;
  e.stamp = stamp;
  ++rec->deviceCount;
  return e.descriptor;
}

// An address that is not cached is no error, and the search goes on after a match, so no entry
// with this address stays open.
MgErr GpibCloseDevice(GpibBoardRecord* rec, uInt16 address) {
  for (int32 i = 0; i < rec->deviceCount; ++i) {
    GpibCacheEntry& e = rec->devices[i];
    if (e.descriptor < 0 || e.address != address) continue;
    (void)GpibDriverStub<32>(e.descriptor, 0);
    EmptyEntry(e);
  }
  return kNoErr;
}

MgErr GpibCloseBoard(GpibBoardRecord* rec) {
  // Only the record that the table holds for its own board number is accepted.
  if (rec == nullptr || rec->board < 0 || rec->board >= kGpibBoardCount || gBoards[rec->board] != rec)
    return kGpibErrCommand;
  // Device descriptors are closed in any case, the board's own only when the configuration key
  // asks for it.
  for (int32 i = 0; i < rec->deviceCount; ++i) {
    GpibCacheEntry& e = rec->devices[i];
    if (e.descriptor < 0) continue;
    (void)GpibDriverStub<32>(e.descriptor, 0);
    EmptyEntry(e);
  }
  if (CloseBoardKey() && rec->descriptor >= 0) (void)GpibDriverStub<32>(rec->descriptor, 0);
  // Waiting elements go back to the run queue before their wait queue is disposed; otherwise they
  // would be lost with it.
  WaitLockWakeAll(&rec->lock);
  gBoards[rec->board] = nullptr;
  // Frees the record itself, since the lock is its first member. The pointer must not be used
  // after this.
  DisposeWaitLock(&rec->lock);
  return kNoErr;
}

void GpibCloseAll() {
  for (GpibBoardRecord* r : gBoards)
    if (r != nullptr) (void)GpibCloseBoard(r);
}

void GpibSetClock(uInt32 (*clock)()) { gClock = clock; }

void GpibResetManager() {
  // Closing comes first because it consults the configuration key; with the key reset beforehand
  // it would be read again.
  GpibCloseAll();
  gDefaultStep = kGpibDefaultStep;
  gCloseBoardKey = -1;
}

extern "C" {

// ---- Parsers ----

MgErr GpibParseAddress(LStrHandle text, int32* board, uInt16* address, int32* err) {
  // Accepts an empty text or [board ":"] [primary ["+" secondary]]. "2:7+3" gives board 2, primary
  // 7 and secondary 3; "2:" gives board 2 without an address; an empty text gives board 0 without
  // one. The outputs are written on an error too.
  int32 b = 0, e = 0;
  uInt16 a = kGpibNoAddress;
  Cursor c = TextOf(text);
  if (!c.End()) {
    if (!c.Digit()) {
      e = kGpibErrAddress;
    } else {
      int32 first = c.Number();
      int32 pad = first;
      bool havePad = true;
      if (c.Peek() == ':') {
        ++c.i;
        if (first > 999) {
          e = kGpibErrAddress;
        } else {
          b = first;
        }
        havePad = c.Digit();
        pad = havePad ? c.Number() : 0;
        if (!havePad && !c.End()) e = kGpibErrAddress;
      }
      if (e == 0 && havePad) {
        int32 sad = -1;
        if (c.Peek() == '+') {
          ++c.i;
          if (!c.Digit()) e = kGpibErrAddress;
          else sad = c.Number();
        }
        if (e == 0 && !c.End()) e = kGpibErrAddress;
        // Primary 31 passes this test but not the next, so it is accepted and means no address. A
        // missing secondary is -1 and passes.
        if (e == 0 && (pad > 31 || sad > kGpibMaxPad)) e = kGpibErrAddress;
        if (e == 0 && pad <= kGpibMaxPad) a = uInt16(pad | (sad >= 0 ? (sad + kGpibSecondaryBase) << 8 : 0));
      }
    }
  }
  if (board) *board = b;
  if (address) *address = a;
  if (err) *err = e;
  return e;
}

MgErr GpibParseMisc(LStrHandle text, int32* board, int32* command, uInt16* address, int32* value, int32* start,
                    int32* length, int32* err) {
  // Reads [board ":"], a three-letter command in either case, and then what that command takes.
  // The outputs start as "none" and are filled as parsing goes on.
  int32 b = 0, cmd = kGpibNoCommand, v = 0, s = 0, len = 0;
  uInt16 a = kGpibNoAddress;
  MgErr e = kNoErr;
  Cursor c = TextOf(text);
  // Every exit goes through here, so the non-null outputs are written on errors as well, with
  // whatever was found up to then.
  auto done = [&](MgErr code) {
    e = code;
    if (board) *board = b;
    if (command) *command = cmd;
    if (address) *address = a;
    if (value) *value = v;
    if (start) *start = s;
    if (length) *length = len;
    if (err) *err = e;
    return e;
  };
  c.Blanks();
  if (c.Digit()) {
    int32 n = c.Number();
    c.Blanks();
    if (c.Peek() != ':' || n > 999) return done(kGpibErrBoard);
    ++c.i;
    b = n;
    c.Blanks();
  }
  // Checked before the letters are read, as the loop below indexes the text directly.
  if (c.n - c.i < 3) return done(kGpibErrCommand);
  char word[4] = {0};
  for (int32 k = 0; k < 3; ++k) {
    uInt8 ch = c.p[c.i + k];
    word[k] = char(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  }
  c.i += 3;
  // A fourth letter makes it a different word: "locx" is refused, while "loc5" is loc with address
  // 5.
  if (IsLetter(c.Peek())) return done(kGpibErrCommand);
  for (int32 k = 0; k < 16; ++k)
    if (std::memcmp(word, kCommands[k], 3) == 0) cmd = k;
  if (cmd == kGpibNoCommand) return done(kGpibErrCommand);
  auto rest = [&c]() {
    c.Blanks();
    return c.End();
  };
  switch (cmd) {
    case kGpibCac:
    case kGpibDma:
    case kGpibGts:
    case kGpibIst:
    case kGpibRsc:
    case kGpibSre:
      c.Blanks();
      if (c.Peek() != '0' && c.Peek() != '1') return done(kGpibErrCommand);
      v = c.p[c.i++] - '0';
      return done(rest() ? kNoErr : kGpibErrCommand);
    case kGpibCmd:
      if (c.Peek() != ' ') return done(kGpibErrCommand);
      // The command bytes are not copied but given as a range of the caller's text. Exactly one
      // blank is skipped and later blanks belong to the data: "cmd ?_" gives start 4 and length 2.
      s = c.i + 1;
      len = c.n - s;
      return done(kNoErr);
    case kGpibRsv:
    case kGpibPpc:
      if (c.Peek() != ' ' || c.n - c.i < 2) return done(kGpibErrCommand);
      // The value is the character itself, not a decimal number: "rsv A" gives 65. After it rsv
      // must end, while ppc goes on to its address.
      v = c.p[c.i + 1];
      c.i += 2;
      if (cmd == kGpibRsv) return done(rest() ? kNoErr : kGpibErrCommand);
      [[fallthrough]];
    case kGpibLoc:
    case kGpibOff:
    case kGpibPct:
      c.Blanks();
      // loc and off may stand without an address; pct and ppc may not.
      if (c.End()) return done(cmd == kGpibLoc || cmd == kGpibOff ? kNoErr : kGpibErrCommand);
      if (!c.Digit() || !MiscAddress(c, &a)) {
        a = kGpibNoAddress;
        return done(kGpibErrCommand);
      }
      return done(rest() ? kNoErr : kGpibErrCommand);
    // llo, ppu, rpp and sic take nothing, so only blanks may follow them.
    default: return done(rest() ? kNoErr : kGpibErrCommand);
  }
}

MgErr GpibMakeAddress(int32 primary, int32 secondary, uInt16* address) {
  // 31 stands for "none": 31 and 31 give no address, 5 and 31 give plain primary 5. With 5 and 40
  // the address is still 5 but the result is an error.
  uInt16 a = kGpibNoAddress;
  MgErr e = kNoErr;
  if (primary < 0 || primary > kGpibMaxPad) {
    e = primary == 31 && secondary == 31 ? kNoErr : kGpibErrCommand;
  } else if (secondary >= 0 && secondary <= kGpibMaxPad) {
    a = uInt16(primary | (secondary + kGpibSecondaryBase) << 8);
  } else {
    a = uInt16(primary);
    if (secondary != 31) e = kGpibErrCommand;
  }
  if (address) *address = a;
  return e;
}

// Answers the previous default as the length of its step, which can be more than the limit once
// asked for. -1 only asks.
int32 GpibSetTimeLimit(int32 ms) {
  int32 previous = kGpibStepMs[gDefaultStep];
  if (ms == -1) return previous;
  // Limits beyond the table take its last step, because GpibLimitStep would answer 0 for them.
  if (ms > kGpibStepMs[kGpibStepCount - 1]) gDefaultStep = kGpibStepCount - 1;
  else gDefaultStep = GpibLimitStep(ms);
  return previous;
}

// Without an address the whole board is closed, with its record and every cached device.
MgErr GpibClose(int32 board, uInt16 address) {
  GpibBoardRecord* rec = GpibGetBoard(board);
  if (rec == nullptr) return kGpibErrBoard;
  return address == kGpibNoAddress ? GpibCloseBoard(rec) : GpibCloseDevice(rec, address);
}

MgErr GpibAcquireRelease(int32 board, int32* result, QueueElement* element, int32 acquire) {
  GpibBoardRecord* rec = GpibGetBoard(board);
  if (rec == nullptr) return kGpibErrNoBoard;
  int32 r = WaitLockAcquireRelease(&rec->lock, element, acquire);
  if (result) *result = r;
  return kNoErr;
}

// ---- Wait locks ----

WaitLock* NewWaitLock(int32 size) {
  // A larger size makes room for a record that begins with a wait lock, such as the board record;
  // the bytes after the lock are cleared too.
  if (size < int32(sizeof(WaitLock))) return nullptr;
  auto* lock = reinterpret_cast<WaitLock*>(AZNewPtrClear(size));
  if (lock == nullptr) return nullptr;
  PriorityQueue waiting = nullptr;
  if (NewRunQueueTable(&waiting) != kNoErr) {
    AZDisposePtr(reinterpret_cast<Ptr>(lock));
    return nullptr;
  }
  lock->waiting = waiting;
  return lock;
}

void DisposeWaitLock(WaitLock* lock) {
  if (lock == nullptr) return;
  DisposeRunQueueTable(lock->waiting);
  AZDisposePtr(reinterpret_cast<Ptr>(lock));
}

// Acquiring takes a free lock, or puts the element in the queue when another holds it. Holds are
// not counted: the owner may acquire again, and one release frees the lock.
int32 WaitLockAcquireRelease(WaitLock* lock, QueueElement* element, int32 acquire) {
  if (lock == nullptr || element == nullptr) return kWaitLockReleased;
  if (acquire) {
    if (lock->owner == nullptr) lock->owner = element;
    if (lock->owner == element) return kWaitLockAcquired;
    PQInsert(lock->waiting, element);
    return kWaitLockQueued;
  }
  // An element that is not the owner gives up its place in the queue instead.
  if (lock->owner == element) lock->owner = nullptr;
  else PQRemove(lock->waiting, element);
  // The lock is not handed over. The woken element finds it without an owner and must acquire
  // again, and another element may get there first.
  if (lock->owner == nullptr)
    if (QueueElement* next = PQRemoveHead(lock->waiting)) EnqueueRunQ(next);
  return kWaitLockReleased;
}

// The owner is left as it is; only the queue is emptied.
void WaitLockWakeAll(WaitLock* lock) {
  if (lock == nullptr) return;
  while (QueueElement* e = PQRemoveHead(lock->waiting)) EnqueueRunQ(e);
}

// ---- Status Booleans ----

MgErr GpibStatusToBools(uInt16 status, Handle bools) {
  if (bools == nullptr) return kNoErr;
  // The array is a 4-byte count of 16 and one packed word. Element 0 is the word's top bit and
  // stands for status bit 0, so 0x8000 is stored as 0x0001 and sets the last element.
  if (MgErr e = DZSetHandleSize(bools, 6); e != kNoErr) return e;
  int32 n = 16;
  uInt16 packed = Reverse16(status);
  std::memcpy(*bools, &n, 4);
  std::memcpy(*bools + 4, &packed, 2);
  return kNoErr;
}

uInt16 GpibBoolsToStatus(Handle bools) {
  if (bools == nullptr || *bools == nullptr || DZGetHandleSize(bools) < 4) return 0;
  int32 n;
  std::memcpy(&n, *bools, 4);
  // The count is cut to the bits really present: a 5-byte handle with a count of 16 yields 8
  // elements.
  int32 have = Capacity(bools, 1) * 8;
  if (n > have) n = have;
  if (n > 16) n = 16;
  if (n <= 0) return 0;
  // The word is two bytes in host order; an array of one byte holds its top half.
  uInt16 packed = 0;
  if (Capacity(bools, 1) >= 2) std::memcpy(&packed, *bools + 4, 2);
  else packed = uInt16((*bools)[4] << 8);
  // Only the first n elements count: elements are bits from the top of the word down.
  uInt16 keep = uInt16(0xFFFF0000u >> n);
  // With n = 3 the mask is 0xE000, which after the reversal leaves status bits 0 to 2.
  return Reverse16(uInt16(packed & keep));
}

}  // extern "C"

// ---- Operations ----

namespace {

// Descriptor of the board (address 0xFFFF) or of a device.
int32 Descriptor(GpibBoardRecord* rec, uInt16 address, int32 limit, int32 sendEnd, int32 eosMode) {
  if (address == kGpibNoAddress)
    return GpibGetBoardDescriptor(rec->board, kGpibNoAddress, limit, sendEnd, eosMode, rec);
  return GpibGetDevice(rec->board, address, limit, sendEnd, eosMode, rec);
}

// Modes 4 to 6 add the same bytes as 1 to 3. They differ in GpibWrite, which turns send-end on
// only up to mode 3. Any other mode adds nothing.
int32 LineEnd(int32 mode, uInt8* bytes) {
  switch (mode) {
    case 1:
    case 4: bytes[0] = '\r'; return 1;
    case 2:
    case 5: bytes[0] = '\n'; return 1;
    case 3:
    case 6:
      bytes[0] = '\r';
      bytes[1] = '\n';
      return 2;
    default: return 0;
  }
}

int32 StringLength(LStrHandle s) {
  if (s == nullptr || *s == nullptr) return 0;
  int32 cnt = (*s)->cnt, cap = Capacity(reinterpret_cast<Handle>(s), 1);
  return cnt < 0 ? 0 : cnt < cap ? cnt : cap;
}

// The driver's count of the last transfer, none after an error without a driver error.
uInt32 DriverCount(uInt32 status) { return (status & kGpibErr) && gGpibError == 0 ? 0 : gGpibCount; }

// The part of a phased transfer after its start: polling, the deadline, the stop. True when
// the transfer is complete: a synchronous call has ended when it returns, and an error ends any.
bool Advance(GpibBlock* b, int32 ud, uInt32 phase, uInt32* status) {
  // A transfer that is still running is stopped by an abort, or by a poll after its deadline,
  // which also adds the time-out bit. The status may be replaced here, so callers must report the
  // updated one.
  if ((*status & (kGpibCmpl | kGpibErr)) || phase == kGpibPhaseSync) return true;
  if (phase == kGpibPhasePoll && Passed(b->deadline)) {
    *status = uInt32(GpibDriverStub<49>(ud)) | kGpibTimo;
  } else if (phase == kGpibPhaseAbort) {
    *status = uInt32(GpibDriverStub<49>(ud));
  }
  // If even the stop shows neither completion nor an error, the operation stays pending and the
  // next call tries again.
  if (*status & (kGpibCmpl | kGpibErr)) return true;
  b->pending = 1;
  return false;
}

// Starts a phased transfer: an asynchronous call while the board allows them (error 11 turns
// them off for good), else a synchronous one. Remembers a transfer that did not complete.
template <int32 AsyncOrd, int32 SyncOrd>
uInt32 Start(GpibBlock* b, GpibBoardRecord* rec, int32 ud, uInt32* phase, uInt8* bytes, int32 n, int32 limit,
             uInt32 length) {
  uInt32 st;
  if (*phase == kGpibPhaseAsync) {
    // The driver goes on using the bytes after this call returns, so the caller's string must not
    // be resized or moved while the block is pending.
    st = uInt32(GpibDriverStub<AsyncOrd>(ud, W(bytes), n));
    if ((st & kGpibErr) && gGpibError == kGpibErrAsync) {
      // The same transfer is repeated synchronously at once. The phase changes with it, so that
      // Advance takes the returned status as final.
      rec->asyncAllowed = 0;
      *phase = kGpibPhaseSync;
      return uInt32(GpibDriverStub<SyncOrd>(ud, W(bytes), n));
    }
    if (!(st & (kGpibCmpl | kGpibErr))) {
      // Poll and abort calls find the descriptor and length here and not through the address they
      // are given.
      rec->xferDescriptor = ud;
      rec->xferLength = length;
      rec->xferCount = uInt32(n);
      // -1 takes the default limit, and a limit of 0 leaves the transfer without a deadline.
      int32 ms = limit == -1 ? DefaultMs() : limit;
      b->deadline = ms != 0 ? DeadlineAfter(ms) : 0;
    }
    return st;
  }
  return uInt32(GpibDriverStub<SyncOrd>(ud, W(bytes), n));
}

}  // namespace

extern "C" {

// Starts a write or continues one, depending on the block's phase. kNoErr with pending set means
// that the caller has to come again; the block's status and the Booleans are filled only when the
// transfer has ended.
MgErr GpibWrite(int32 board, uInt16 address, LStrHandle data, int32 limit, int32 mode, Handle bools, GpibBlock* b) {
  GpibBoardRecord* rec = GpibGetBoard(board);
  if (rec == nullptr) return kGpibErrNoBoard;
  Begin(b);
  uInt32 phase = b->phase, st;
  int32 ud;
  uInt32 length;
  if (phase == kGpibPhasePoll || phase == kGpibPhaseAbort) {
    ud = rec->xferDescriptor;
    length = rec->xferLength;
    // -1 means that no transfer is under way, either because none was started or because the last
    // one has completed.
    if (ud < 0) return ReportNoDescriptor(b, bools);
    // With a mask of 0 this call only fetches the current status.
    st = uInt32(GpibDriverStub<52>(ud, 0));
  } else {
    if (!rec->asyncAllowed && phase == kGpibPhaseAsync) phase = kGpibPhaseSync;
    ud = Descriptor(rec, address, limit, mode <= 3 ? 1 : 0, -1);
    if (ud < 0) return ReportNoDescriptor(b, bools);
    length = uInt32(StringLength(data));
    uInt8 end[2];
    int32 k = data != nullptr && *data != nullptr ? LineEnd(mode, end) : 0;
    if (k > 0) {
      // The line end goes after the text; the length word is left as it is.
      if (MgErr e = DZSetHandleSize(reinterpret_cast<Handle>(data), int32(4 + length + k)); e != kNoErr) return e;
      // The line end lies beyond the counted text but inside the handle until the transfer is
      // over. "ID?" in mode 3 makes a 9-byte handle and sends 5 bytes; completion cuts it back to
      // 7.
      std::memcpy((*data)->str + length, end, size_t(k));
    }
    int32 n = int32(length) + k;
    // With nothing to send the string is not touched, so a null one is allowed.
    if (n > 0) st = Start<54, 53>(b, rec, ud, &phase, (*data)->str, n, limit, length);
    else st = uInt32(GpibDriverStub<52>(ud, 0));
  }
  if (!Advance(b, ud, phase, &st)) return kNoErr;
  // Marks the transfer as over, so a later poll finds no descriptor.
  rec->xferDescriptor = -1;
  b->count = gGpibCount;
  if (data != nullptr && *data != nullptr && DZGetHandleSize(reinterpret_cast<Handle>(data)) > int32(4 + length))
    (void)DZSetHandleSize(reinterpret_cast<Handle>(data), int32(4 + length));
  return Report(b, bools, st);
}

MgErr GpibRead(int32 board, uInt16 address, LStrHandle data, int32 limit, int32 mode, int32 count, Handle bools,
               GpibBlock* b) {
  GpibBoardRecord* rec = GpibGetBoard(board);
  if (rec == nullptr) return kGpibErrNoBoard;
  if (data == nullptr || *data == nullptr) return kGpibErrCommand;
  // A count whose handle size would not fit in 32 bits cannot be had.
  if (count > kMaxHandleBytes) return kErrMemFull;
  Begin(b);
  uInt32 phase = b->phase, st;
  int32 ud;
  if (phase == kGpibPhasePoll || phase == kGpibPhaseAbort) {
    ud = rec->xferDescriptor;
    if (ud < 0) return ReportNoDescriptor(b, bools);
    st = uInt32(GpibDriverStub<52>(ud, 0));
  } else {
    if (!rec->asyncAllowed && phase == kGpibPhaseAsync) phase = kGpibPhaseSync;
    // Mode 0 uses no end character. Mode 1 gives 0x140D, mode 2 gives 0x140A, and any other mode
    // supplies the character in its low byte.
    int32 eos = mode == 0 ? 0 : 0x1400 | (mode == 1 ? '\r' : mode == 2 ? '\n' : mode & 0xFF);
    ud = Descriptor(rec, address, limit, -1, eos);
    if (count < 0) count = 0;
    // The string only grows. One already long enough keeps its size and length while the driver
    // fills its first bytes.
    if (StringLength(data) < count) {
      if (MgErr e = DZSetHandleSizeClear(reinterpret_cast<Handle>(data), 4 + count); e != kNoErr) return e;
      (*data)->cnt = count;
    }
    if (ud < 0) {
      (*data)->cnt = 0;
      return ReportNoDescriptor(b, bools);
    }
    if (count > 0) st = Start<38, 37>(b, rec, ud, &phase, (*data)->str, count, limit, uInt32(count));
    else st = uInt32(GpibDriverStub<52>(ud, 0));
  }
  if (!Advance(b, ud, phase, &st)) return kNoErr;
  rec->xferDescriptor = -1;
  // The driver's count never reaches past what the string holds.
  uInt32 got = DriverCount(st);
  uInt32 cap = uInt32(Capacity(reinterpret_cast<Handle>(data), 1));
  if (got > cap) got = cap;
  // The length only goes down: when 100 bytes were asked for and 12 arrived, it becomes 12 and the
  // handle keeps its size.
  if (got < uInt32(StringLength(data))) (*data)->cnt = int32(got);
  b->count = got;
  return Report(b, bools, st);
}

MgErr GpibClear(int32 board, uInt16 address, Handle bools, GpibBlock* b) {
  GpibBoardRecord* rec = GpibGetBoard(board);
  if (rec == nullptr) return kGpibErrNoBoard;
  Begin(b);
  int32 ud = Descriptor(rec, address, -1, -1, -1);
  if (ud < 0) return ReportNoDescriptor(b, bools);
  return Report(b, bools, uInt32(GpibDriverStub<14>(ud)));
}

MgErr GpibTrigger(int32 board, uInt16 address, Handle bools, GpibBlock* b) {
  GpibBoardRecord* rec = GpibGetBoard(board);
  if (rec == nullptr) return kGpibErrNoBoard;
  Begin(b);
  if (address == kGpibNoAddress) {
    // Set before Report, which keeps a non-zero error. Unlike GpibClear, a trigger needs a device
    // address.
    b->error = kGpibErrAddress;
    return Report(b, bools, kGpibErr);
  }
  int32 ud = GpibGetDevice(board, address, -1, -1, -1, rec);
  if (ud < 0) return ReportNoDescriptor(b, bools);
  return Report(b, bools, uInt32(GpibDriverStub<51>(ud)));
}

}  // extern "C"

namespace {

// The board's status or-ed with the device's; a device asking for service is polled.
uInt32 WaitStatus(int32 bud, int32 dud, uInt16* statusByte) {
  uInt32 st = uInt32(GpibDriverStub<52>(bud, 0));
  // 0xFFFF means that no status byte was obtained.
  uInt16 byte = 0xFFFF;
  if (dud >= 0) {
    st |= uInt32(GpibDriverStub<52>(dud, 0));
    if (st & (kGpibSrqi | kGpibRqs)) {
      uInt8 polled = 0;
      uInt32 ps = uInt32(GpibDriverStub<44>(dud, W(&polled)));
      // Bit 0x40 of the polled byte shows that this device asked for service. A byte of 0x50
      // counts and is passed on; 0x10 does not, as the request came from elsewhere.
      if (!(ps & kGpibErr) && (polled & 0x40)) {
        st |= kGpibRqs;
        byte = polled;
      }
    }
  }
  if (statusByte) *statusByte = byte;
  return st;
}

}  // namespace

extern "C" {

MgErr GpibWait(int32 board, uInt16 address, uInt16* statusByte, int32 limit, Handle mask, Handle bools, GpibBlock* b) {
  GpibBoardRecord* rec = GpibGetBoard(board);
  if (rec == nullptr) return kGpibErrNoBoard;
  Begin(b);
  uInt32 phase = b->phase, st;
  uInt16 want;
  int32 bud, dud = -1;
  if (phase == kGpibPhaseSync || phase == kGpibPhaseAsync) {
    // The first call takes the mask from the Boolean array when there is one, else from the block.
    // Later calls use only what this one saves in the block.
    want = mask != nullptr ? GpibBoolsToStatus(mask) : uInt16(b->mask);
    // The device matters only when its service request is waited for; otherwise the board's status
    // is enough.
    if ((want & kGpibRqs) && address != kGpibNoAddress) dud = GpibGetDevice(board, address, 0, -1, -1, rec);
    bud = GpibGetBoardDescriptor(board, kGpibNoAddress, 0, -1, -1, rec);
    if (bud < 0) return ReportNoDescriptor(b, bools);
    st = WaitStatus(bud, dud, statusByte);
    // An empty mask does not wait: the current status is reported at once.
    if (want != 0 && (st & want) == 0) {
      b->mask = int16(want);
      b->boardDescriptor = uInt32(bud);
      b->deviceDescriptor = uInt32(dud);
      int32 ms = limit == -1 ? DefaultMs() : limit;
      // Without the time-out bit in the mask there is no deadline, so only a wanted status bit, an
      // error in the status that is also wanted, or an abort ends the wait.
      b->deadline = (want & kGpibTimo) && ms != 0 ? DeadlineAfter(ms) : 0;
      b->pending = 1;
      return kNoErr;
    }
  } else {
    want = uInt16(b->mask);
    bud = int32(b->boardDescriptor);
    dud = int32(b->deviceDescriptor);
    if (bud < 0) return ReportNoDescriptor(b, bools);
    st = WaitStatus(bud, dud, statusByte);
    // A deadline is set only when the time-out bit is wanted, so adding that bit here makes the
    // test below succeed.
    if ((st & want) == 0 && phase == kGpibPhasePoll && Passed(b->deadline)) st |= kGpibTimo;
    // An abort ends the wait whatever the status.
    if ((st & want) == 0 && phase != kGpibPhaseAbort) {
      b->pending = 1;
      return kNoErr;
    }
  }
  // Only trigger and clear bits that were both wanted and seen are passed on. The status reported
  // is still the one read before this call.
  if (uInt32 ack = want & st & (kGpibTrig | kGpibClear); ack != 0) (void)GpibDriverStub<52>(bud, int32(ack));
  return Report(b, bools, st);
}

MgErr GpibStatus(int32 board, Handle bools, GpibBlock* b) {
  GpibBoardRecord* rec = GpibGetBoard(board);
  if (rec == nullptr) return kGpibErrNoBoard;
  Begin(b);
  // What the previous driver call left.
  uInt16 error = uInt16(gGpibError);
  uInt32 count = gGpibLongCount;
  // Getting the descriptor can make driver calls that overwrite the status words, so the previous
  // results are saved above first.
  int32 ud = GpibGetBoardDescriptor(board, kGpibNoAddress, -1, -1, -1, rec);
  if (ud < 0) return ReportNoDescriptor(b, bools);
  b->statusError = error;
  b->count = count;
  uInt32 st = uInt32(GpibDriverStub<52>(ud, 0));
  // Stored directly and not through Report, so that the previous call's error stays apart in
  // statusError and b->error remains 0.
  b->status = uInt16(st);
  return bools != nullptr ? GpibStatusToBools(uInt16(st), bools) : kNoErr;
}

MgErr GpibSerialPoll(int32 board, uInt16 address, uInt16* statusByte, Handle bools, GpibBlock* b) {
  GpibBoardRecord* rec = GpibGetBoard(board);
  if (rec == nullptr) return kGpibErrNoBoard;
  Begin(b);
  if (statusByte) *statusByte = 0xFFFF;
  // Only a device can be polled: without an address the result is that of a missing descriptor.
  int32 ud = address != kGpibNoAddress ? GpibGetDevice(board, address, -1, -1, -1, rec) : -1;
  if (ud < 0) return ReportNoDescriptor(b, bools);
  uInt8 polled = 0;
  uInt32 st = uInt32(GpibDriverStub<44>(ud, W(&polled)));
  if (!(st & kGpibErr)) {
    if (statusByte) *statusByte = polled;
    if (polled & 0x40) st |= kGpibRqs;
  }
  return Report(b, bools, st);
}

MgErr GpibMisc(int32 board, int32 command, uInt16 address, const uInt8* bytes, Handle byteArray, Handle bools,
               GpibBlock* b) {
  GpibBoardRecord* rec = GpibGetBoard(board);
  if (rec == nullptr) return kGpibErrNoBoard;
  // Tested before any driver call: a byte count needs bytes to go with it.
  if (command == kGpibCmd && bytes == nullptr && b->count != 0) return kGpibErrCommand;
  Begin(b);
  int32 bud = GpibGetBoardDescriptor(board, kGpibNoAddress, -1, -1, -1, rec);
  if (bud < 0) return ReportNoDescriptor(b, bools);
  // A board whose interface clear is still due gets it before its first command, followed by
  // remote enable when that is on. sic does this itself.
  if (command != kGpibSic && !rec->cleared) {
    (void)GpibDriverStub<47>(bud);
    rec->cleared = 1;
    if (rec->remoteEnable) (void)GpibDriverStub<48>(bud, 1);
  }
  int32 value = b->value;
  // Without an address loc and ppc act on the board's own descriptor; pct is turned away before it
  // gets here.
  auto device = [&]() { return address != kGpibNoAddress ? GpibGetDevice(board, address, -1, -1, -1, rec) : bud; };
  uInt32 st;
  switch (command) {
    case kGpibCac: st = uInt32(GpibDriverStub<13>(bud, value)); break;
    case kGpibCmd: st = uInt32(GpibDriverStub<15>(bud, W(bytes), int32(b->count))); break;
    case kGpibDma: st = uInt32(GpibDriverStub<20>(bud, value)); break;
    case kGpibGts: st = uInt32(GpibDriverStub<26>(bud, value)); break;
    case kGpibIst: st = uInt32(GpibDriverStub<27>(bud, value)); break;
    case kGpibLlo:
    case kGpibPpu: {
      uInt8 one = command == kGpibLlo ? 0x11 : 0x15;
      st = uInt32(GpibDriverStub<15>(bud, W(&one), 1));
      break;
    }
    case kGpibLoc:
    case kGpibPpc:
    case kGpibPct: {
      if (command == kGpibPct && address == kGpibNoAddress) return ReportNoDescriptor(b, bools);
      int32 ud = device();
      if (ud < 0) return ReportNoDescriptor(b, bools);
      st = command == kGpibLoc   ? uInt32(GpibDriverStub<30>(ud))
           : command == kGpibPct ? uInt32(GpibDriverStub<34>(ud))
                                 : uInt32(GpibDriverStub<36>(ud, value));
      break;
    }
    case kGpibOff:
      if (address != kGpibNoAddress) {
        (void)GpibCloseDevice(rec, address);
      } else {
        (void)GpibDriverStub<32>(bud, 0);
        // The next operation opens the board again. Cached device descriptors stay open.
        rec->descriptor = -1;
      }
      // The calls above drop their return values, so the status is read from the words the last
      // driver call left.
      st = gGpibStatus;
      break;
    case kGpibRpp: {
      if (byteArray == nullptr) {
        b->error = kGpibErrCommand;
        return Report(b, bools, kGpibErr);
      }
      // Room for an array of one byte: the 4-byte count and the polled byte.
      if (MgErr e = DZSetHandleSize(byteArray, 5); e != kNoErr) return e;
      int32 one = 1;
      std::memcpy(*byteArray, &one, 4);
      uInt8 polled = 0;
      st = uInt32(GpibDriverStub<42>(bud, W(&polled)));
      (*byteArray)[4] = polled;
      break;
    }
    case kGpibRsc:
      st = uInt32(GpibDriverStub<43>(bud, value));
      rec->systemController = value != 0 ? 1 : 0;
      // Gaining system control makes an interface clear due before the next command; losing it
      // removes that duty.
      rec->cleared = value != 0 ? 0 : 1;
      break;
    case kGpibRsv: st = uInt32(GpibDriverStub<45>(bud, value)); break;
    case kGpibSic:
      st = uInt32(GpibDriverStub<47>(bud));
      rec->cleared = 1;
      // With remote enable on, the status reported is that of this second call.
      if (rec->remoteEnable) st = uInt32(GpibDriverStub<48>(bud, 1));
      break;
    case kGpibSre: st = uInt32(GpibDriverStub<48>(bud, value)); break;
    default: b->error = kGpibErrUnknown; return Report(b, bools, kGpibErr);
  }
  return Report(b, bools, st);
}

// Flag 0x1 asks for system control, 0x2 for remote enable, and 0x4 is the value passed to call 27.
// Flag 0x8 is inverted: when it is set, call 20 gets 0. The given address becomes the board's own.
MgErr GpibInit(int32 board, uInt16 address, uInt32 flags, GpibBlock* b) {
  GpibBoardRecord* rec = GpibGetBoard(board);
  if (rec == nullptr) return kGpibErrNoBoard;
  Begin(b);
  int32 ud = GpibGetBoardDescriptor(board, address, -1, -1, -1, rec);
  if (ud < 0) return ReportNoDescriptor(b, nullptr);
  // Cached devices are not told here; each takes the option over when it is next used.
  rec->option6 = flags & kGpibOption6On;
  (void)GpibDriverStub<17>(ud, kGpibOption6, int32(flags & kGpibOption6On));
  gGpibStatus &= ~kGpibErr;
  gGpibError = 0;
  uInt32 st;
  if (flags & 0x1) {
    st = uInt32(GpibDriverStub<43>(ud, 1));
    rec->systemController = 1;
  } else {
    st = uInt32(GpibDriverStub<43>(ud, 0));
    rec->systemController = 0;
  }
  // Kept now because the calls below overwrite the error word; the block reports the outcome of
  // the system-control call.
  uInt32 error = (st & kGpibErr) ? gGpibError : 0;
  if (flags & 0x1) {
    if (!rec->cleared) (void)GpibDriverStub<47>(ud);
    rec->cleared = 1;
    if (flags & 0x2) (void)GpibDriverStub<48>(ud, 1);
    rec->remoteEnable = (flags & 0x2) ? 1 : 0;
  } else {
    rec->cleared = 1;
  }
  (void)GpibDriverStub<27>(ud, (flags & 0x4) ? 1 : 0);
  (void)GpibDriverStub<20>(ud, (flags & 0x8) ? 0 : 1);
  b->error = error;
  b->status = uInt16(st);
  return kNoErr;
}

}  // extern "C"

namespace {

// What a multi-device routine takes from the block besides the board.
enum RoutineNeeds : uInt8 {
  kNeedList = 1,       // an address list
  kNeedOptList = 2,    // an address list, or an empty one
  kNeedResults = 4,    // a result list as long as the address list
  kNeedResults30 = 8,  // 30 results per address, cut to the driver's count
  kNeedReceive = 16,   // a string read into, count bytes long
  kNeedSend = 32,      // a string of data sent
};

struct RoutineRow {
  // routine is the number callers pass, with gaps at 17 and 35; ordinal is the driver call. Each
  // ordinal in the table also needs its case in Call4882.
  int16 routine, ordinal;
  uInt8 needs;
};

constexpr RoutineRow kRoutines[] = {
    {10, 100, kNeedList | kNeedResults},
    {11, 101, 0},
    {12, 102, kNeedList},
    {13, 103, kNeedList},
    {14, 104, kNeedOptList},
    {15, 105, kNeedList | kNeedResults30},
    {16, 106, kNeedList},
    {18, 107, 0},
    {19, 108, 0},
    {20, 109, 0},
    {21, 110, kNeedList},
    {22, 111, kNeedReceive},
    {23, 112, 0},
    {24, 113, kNeedReceive},
    {25, 114, 0},
    {26, 115, kNeedList},
    {27, 116, kNeedSend},
    {28, 117, kNeedSend},
    {29, 118, kNeedSend},
    {30, 119, 0},
    {31, 120, kNeedList | kNeedSend},
    {32, 121, 0},
    {33, 122, kNeedList},
    {34, 123, kNeedList},
    {36, 124, 0},
    {37, 125, kNeedList | kNeedResults},
    {38, 126, 0},
    {39, 127, kNeedList},
    {40, 128, 0},
};

const RoutineRow* FindRoutine(int32 routine) {
  for (const RoutineRow& r : kRoutines)
    if (r.routine == routine) return &r;
  return nullptr;
}

int32 Elements(Handle h) {
  if (h == nullptr || *h == nullptr || DZGetHandleSize(h) < 4) return 0;
  int32 n;
  std::memcpy(&n, *h, 4);
  int32 cap = Capacity(h, 2);
  return n < 0 ? 0 : n < cap ? n : cap;
}

void SetElements(Handle h, int32 n) { std::memcpy(*h, &n, 4); }

uInt16* Words(Handle h) { return reinterpret_cast<uInt16*>(*h + 4); }

int32 Call4882(int32 ordinal, int32 board, GpibBlock* b, const uInt16* list, int16* results, int32 limit, uInt8* bytes,
               int32 length) {
  // Every argument is prepared as a stack word, whether or not the call uses it. Calls that answer
  // a single word write it to the block's result through out.
  int32 addr = b->address, mode = b->endMode, l = W(list), r = W(results), d = W(bytes), out = W(&b->result);
  switch (ordinal) {
    case 100: return GpibDriverStub<100>(board, l, r);
    case 101: return GpibDriverStub<101>(board, addr);
    case 102: return GpibDriverStub<102>(board, l);
    case 103: return GpibDriverStub<103>(board, l);
    case 104: return GpibDriverStub<104>(board, l);
    case 105: return GpibDriverStub<105>(board, l, r, limit);
    case 106: return GpibDriverStub<106>(board, l, out);
    case 107: return GpibDriverStub<107>(board, addr);
    case 108: return GpibDriverStub<108>(board, out);
    case 109: return GpibDriverStub<109>(board, addr, int32(b->endMode), int32(b->limit));
    case 110: return GpibDriverStub<110>(board, l);
    case 111: return GpibDriverStub<111>(board, d, length, mode);
    case 112: return GpibDriverStub<112>(board, addr, out);
    case 113: return GpibDriverStub<113>(board, addr, d, length, mode);
    case 114: return GpibDriverStub<114>(board, addr);
    case 115: return GpibDriverStub<115>(board, l);
    case 116: return GpibDriverStub<116>(board, addr, d, length, mode);
    case 117: return GpibDriverStub<117>(board, d, length);
    case 118: return GpibDriverStub<118>(board, d, length, mode);
    case 119: return GpibDriverStub<119>(board);
    case 120: return GpibDriverStub<120>(board, l, d, length, mode);
    case 121: return GpibDriverStub<121>(board);
    case 122: return GpibDriverStub<122>(board, l);
    case 123: return GpibDriverStub<123>(board, l);
    case 124: return GpibDriverStub<124>(board, out);
    case 125: return GpibDriverStub<125>(board, l, r);
    case 126: return GpibDriverStub<126>(board, addr);
    case 127: return GpibDriverStub<127>(board, l);
    case 128: return GpibDriverStub<128>(board, out);
    default: return 0;
  }
}

}  // namespace

extern "C" {

// Checks the handles the routine needs, prepares the board, sizes the lists and strings, makes the
// call and then trims them to what the driver delivered. The checks come first, so a refused call
// sends and changes nothing.
MgErr Gpib4882Call(int32 board, Handle bools, int32 routine, GpibBlock* b) {
  GpibBoardRecord* rec = GpibGetBoard(board);
  if (rec == nullptr) return kGpibErrNoBoard;
  const RoutineRow* row = FindRoutine(routine);
  auto absent = [](Handle h) { return h == nullptr || *h == nullptr; };
  Handle list = b->addressList, results = b->resultList, data = reinterpret_cast<Handle>(b->data);
  if (row != nullptr) {
    uInt8 needs = row->needs;
    if ((needs & kNeedList) && absent(list)) return kGpibErrCommand;
    if ((needs & (kNeedResults | kNeedResults30)) && absent(results)) return kGpibErrCommand;
    if ((needs & kNeedReceive) && absent(data)) return kGpibErrCommand;
    if ((needs & kNeedSend) && absent(data)) return kGpibErrNoData;
  }
  Begin(b);
  // An unknown routine number is reported with status 0 and no error.
  if (row == nullptr) return Report(b, bools, 0);
  if (rec->descriptor < 0 || rec->step != gDefaultStep)
    (void)GpibGetBoardDescriptor(board, kGpibNoAddress, -1, -1, -1, rec);
  uInt16 emptyList = kGpibListEnd;
  // Routine 30 is itself call 119, so the clear that is due is not sent ahead of it. The others
  // first get that call and then call 104 with a list that holds only the end mark.
  if (row->routine != 30 && !rec->cleared) {
    (void)GpibDriverStub<119>(board);
    (void)GpibDriverStub<104>(board, W(&emptyList));
    rec->cleared = 1;
  }
  uInt8 needs = row->needs;
  // The address list ended in place: one more word for the call.
  const uInt16* words = nullptr;
  int32 listSize = 0, n = 0;
  bool haveList = (needs & (kNeedList | kNeedOptList)) && !absent(list);
  if (haveList) {
    n = Elements(list);
    listSize = DZGetHandleSize(list);
    // Three addresses take 10 bytes and grow to 12 for the end mark. The count word stays 3, and
    // restore brings back the old size, so every exit from here on must call it.
    if (MgErr e = DZSetHandleSize(list, 4 + 2 * (n + 1)); e != kNoErr) return e;
    Words(list)[n] = kGpibListEnd;
  }
  auto restore = [&]() {
    if (haveList) (void)DZSetHandleSize(list, listSize);
  };
  int32 resultCount = 0;
  if (needs & (kNeedResults | kNeedResults30)) {
    // Computed in 64 bits because a long list times 30 may not fit in 32. Three addresses give 90
    // results in a handle of 184 bytes.
    int64 want = (needs & kNeedResults30) ? int64(kGpibResultsPerAddress) * n : n;
    if (want > kMaxHandleBytes / 2) {
      restore();
      return kErrMemFull;
    }
    resultCount = int32(want);
    if (MgErr e = DZSetHandleSizeClear(results, 4 + 2 * resultCount); e != kNoErr) {
      restore();
      return e;
    }
    SetElements(results, resultCount);
  }
  int32 length = 0;
  if (needs & kNeedReceive) {
    // A count that no handle could hold is treated as 0.
    length = b->count > uInt32(kMaxHandleBytes) ? 0 : int32(b->count);
    if (MgErr e = DZSetHandleSize(data, 4 + length); e != kNoErr) {
      restore();
      return e;
    }
    (*b->data)->cnt = length;
  } else if (needs & kNeedSend) {
    length = StringLength(b->data);
  }
  // Data pointers are taken only now, since resizing a handle can move its data.
  if (haveList) words = Words(list);
  else if (needs & kNeedOptList) words = &emptyList;
  int16* out = resultCount > 0 ? reinterpret_cast<int16*>(Words(results)) : nullptr;
  uInt8* bytes = (needs & (kNeedReceive | kNeedSend)) ? (*b->data)->str : nullptr;
  // The driver writes at most the block's limit of results, never more than the list holds.
  int32 limit = b->limit > 0 && b->limit < resultCount ? b->limit : resultCount;
  (void)Call4882(row->ordinal, board, b, words, out, limit, bytes, length);
  if (row->routine == 30) (void)GpibDriverStub<104>(board, W(&emptyList));
  // For routine 30 this is the status of the call 104 just made, not of the clear.
  uInt32 st = gGpibStatus;
  restore();
  if (needs & kNeedResults30) {
    // With room for 90 results and a driver count of 12, the array is cut to 12 elements in 28
    // bytes.
    int32 got = gGpibLongCount < uInt32(resultCount) ? int32(gGpibLongCount) : resultCount;
    SetElements(results, got);
    (void)DZSetHandleSize(results, 4 + 2 * got);
  }
  if (needs & kNeedReceive) {
    uInt32 got = DriverCount(st);
    if (got > uInt32(length)) got = uInt32(length);
    (*b->data)->cnt = int32(got);
    (void)DZSetHandleSize(data, int32(4 + got));
  }
  b->count = gGpibLongCount;
  return Report(b, bools, st);
}

MgErr GpibWaitSRQ(int32 board, Handle bools, GpibBlock* b) {
  GpibBoardRecord* rec = GpibGetBoard(board);
  if (rec == nullptr) return kGpibErrNoBoard;
  Begin(b);
  (void)GpibDriverStub<124>(board, W(&b->result));
  uInt32 st = gGpibStatus;
  // The driver answered without an error but saw no service request, so the wait begins or goes
  // on. A request or an error falls through to the report.
  if (!(st & kGpibErr) && b->result == 0) {
    uInt32 phase = b->phase;
    if (phase == kGpibPhaseSync || phase == kGpibPhaseAsync) {
      // There is no limit argument; the default limit applies, and a default of 0 ms means no
      // deadline.
      int32 ms = DefaultMs();
      b->deadline = ms != 0 ? DeadlineAfter(ms) : 0;
      b->pending = 1;
      return kNoErr;
    }
    if (phase == kGpibPhasePoll && Passed(b->deadline)) {
      // The global word is set as well, so that a following GpibStatus finds the time-out as the
      // last error. On an abort neither is changed and the status just read is reported.
      gGpibError = kGpibErrTimeout;
      b->error = kGpibErrTimeout;
      st |= kGpibErr | kGpibTimo;
    } else if (phase != kGpibPhaseAbort) {
      b->pending = 1;
      return kNoErr;
    }
  }
  return Report(b, bools, st);
}

}  // extern "C"
