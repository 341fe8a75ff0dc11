// Cookie jars: refnum tables on AZ handles. Slots are never removed: a jar only grows, and freed
// slots are reused most recently freed first.
#include "cookie.h"

#include "memory.h"
#include "numkernel.h"
#include "support.h"

namespace {

// Hands out 32-bit tickets for values kept in a slot array that sits behind a small header in one
// handle. Lookups pass through SlotCount, which checks the header against the handle's size, then
// CookieToIndex, which matches the slot's magic with the cookie's. NewCookie takes the head of a
// free list threaded through the slots' state fields, or grows the array; DisposeCookie puts the
// slot back at the head. The magic counter is shared by all jars.
uInt16 gMagic = 1;  // never 0

constexpr int32 kHeaderSize = sizeof(CookieJarHeader);
constexpr int32 kSlotSize = sizeof(CookieSlot);

CookieJarHeader* Header(CookieJar jar) { return reinterpret_cast<CookieJarHeader*>(*jar); }

// The address is worked out from *jar at each call; take it again after a resize, as NewCookie
// does, since the block may move.
CookieSlot* Slot(CookieJar jar, int32 i) { return reinterpret_cast<CookieSlot*>(*jar + kHeaderSize + kSlotSize * i); }

// The jar's slot count, or -1 when the handle cannot hold the slots its header counts.
int32 SlotCount(CookieJar jar) {
  if (!jar || !*jar) return -1;
  int32 size = AZGetHandleSize(jar);
  if (size < kHeaderSize) return -1;
  int32 n = Header(jar)->nSlots;
  // A 24-byte handle has room for (24 - 8) / 8 = 2 slots, so a header that counts 3 is refused.
  if (n > (size - kHeaderSize) / kSlotSize) return -1;
  return n;
}

}  // namespace

void CookieInit() {
  gMagic = uInt16(MilliTicks());
  if (gMagic == 0) gMagic = 1;
}

uInt16 NextCookieMagic() {
  uInt16 m = gMagic;
  gMagic = m == 0xFFFF ? 1 : uInt16(m + 1);
  return m;
}

CookieJar NewCookieJar() { return AZNewHandleClear(kHeaderSize); }

MgErr DisposeCookieJar(CookieJar jar) {
  if (jar) AZDisposeHandle(jar);
  return kNoErr;
}

Cookie NewCookie(CookieJar jar, uInt32 value) {
  int32 n = SlotCount(jar);
  if (n < 0) return 0;
  uInt16 magic = NextCookieMagic();
  int32 slot = Header(jar)->freeHead;
  if (slot >= n) {
    // No free slot: grow by one, unless the new slot's cookie would read as negative.
    if (n >= kCookieMaxSlots) return 0;
    if (AZSetHandleSize(jar, kHeaderSize + kSlotSize * (n + 1)) != kNoErr) return 0;
    slot = n;
    Header(jar)->nSlots = uInt16(n + 1);
    // The jar grows only when the free list is empty, so no free slot still holds the old count as
    // its end mark.
    Header(jar)->freeHead = uInt16(n + 1);
  } else {
    CookieSlot* s = Slot(jar, slot);
    if (s->magic != 0 || s->state > n) return 0;  // a broken free list: hand out nothing
    Header(jar)->freeHead = s->state;
  }
  CookieSlot* s = Slot(jar, slot);
  s->magic = magic;
  s->state = kCookieSlotInUse;
  s->value = value;
  // Slot 2 with magic 5 gives 0x00020005. Once the slot is freed and reused with magic 9,
  // CookieToIndex refuses that cookie.
  return Cookie(uInt32(slot) << 16 | magic);
}

int32 CookieToIndex(CookieJar jar, Cookie cookie) {
  int32 n = SlotCount(jar);
  int32 index = int16(cookie >> 16);
  uInt16 magic = uInt16(cookie);
  if (n < 0 || index < 0 || index >= n || magic == 0) return -1;
  const CookieSlot* s = Slot(jar, index);
  if (s->state != kCookieSlotInUse || s->magic != magic) return -1;
  return index;
}

Bool32 IsCookieValid(CookieJar jar, Cookie cookie) { return CookieToIndex(jar, cookie) >= 0; }

MgErr DisposeCookie(CookieJar jar, Cookie cookie, uInt32* value) {
  int32 i = CookieToIndex(jar, cookie);
  if (i < 0) return kErrBadArg;
  CookieSlot* s = Slot(jar, i);
  if (value) *value = s->value;
  s->magic = 0;
  s->value = 0;
  // Freeing slot 0, then slot 2 of a full three-slot jar leaves freeHead 2, slot 2 naming 0, and
  // slot 0 holding 3, the end mark.
  s->state = Header(jar)->freeHead;
  Header(jar)->freeHead = uInt16(i);
  return kNoErr;
}

MgErr SetCookieValue(CookieJar jar, Cookie cookie, uInt32 value) {
  int32 i = CookieToIndex(jar, cookie);
  if (i < 0) return kErrBadArg;
  Slot(jar, i)->value = value;
  return kNoErr;
}

MgErr GetCookieValue(CookieJar jar, Cookie cookie, uInt32* value) {
  int32 i = CookieToIndex(jar, cookie);
  if (value) *value = i < 0 ? 0 : Slot(jar, i)->value;
  return i < 0 ? kErrBadArg : kNoErr;
}

MgErr CountCookies(CookieJar jar, int32* count) {
  int32 n = SlotCount(jar);
  int32 live = 0;
  for (int32 i = 0; i < n; ++i)
    if (Slot(jar, i)->state == kCookieSlotInUse) ++live;
  if (count) *count = live;
  return n < 0 ? kErrBadArg : kNoErr;
}

MgErr ListCookies(CookieJar jar, Handle* list) {
  if (!list) return kErrBadArg;
  // For a jar that SlotCount refuses, n is -1: both loops are skipped and the caller gets a list
  // with count 0 and kNoErr.
  int32 n = SlotCount(jar);
  int32 live = 0;
  for (int32 i = 0; i < n; ++i)
    if (Slot(jar, i)->state == kCookieSlotInUse) ++live;
  int32 bytes = 4 + 4 * live;
  if (!*list) {
    *list = AZNewHandle(bytes);
    if (!*list) return kErrMemFull;
  } else if (AZSetHandleSize(*list, bytes) != kNoErr) {
    return kErrMemFull;
  }
  uInt32 c = uInt32(live);
  MoveBlock(&c, **list, 4);
  int32 at = 4;
  for (int32 i = 0; i < n; ++i) {
    const CookieSlot* s = Slot(jar, i);
    if (s->state != kCookieSlotInUse) continue;
    Cookie k = uInt32(i) << 16 | s->magic;
    MoveBlock(&k, **list + at, 4);
    at += 4;
  }
  return kNoErr;
}
