// Cookie jars: refnum tables. A cookie is slot index << 16 | magic, the magic taken from one
// process-wide counter when the cookie was made, so that a cookie whose slot was freed and
// reused is refused.
// Errors: kErrBadArg (1) an invalid or stale cookie, a null jar; kErrMemFull (2) no memory for a
// cookie list.
#pragma once

#include "mgdefs.h"

using Cookie = uInt32;
using CookieJar = Handle;

constexpr uInt16 kCookieSlotInUse = 0xFFFF;  // state of a slot in use
constexpr int32 kCookieMaxSlots = 32768;     // slot indexes 0..32767 keep a cookie positive

// The jar's handle: this header, then nSlots slots.
struct MG_PACKED CookieJarHeader {
  uInt32 reserved;  // 0
  uInt16 nSlots;
  uInt16 freeHead;  // first free slot; nSlots when none is free
};
static_assert(sizeof(CookieJarHeader) == 8);
static_assert(offsetof(CookieJarHeader, nSlots) == 4 && offsetof(CookieJarHeader, freeHead) == 6);

struct MG_PACKED CookieSlot {
  uInt16 magic;  // 0 when free
  uInt16 state;  // kCookieSlotInUse, else the next free slot
  uInt32 value;  // 0 when free
};
static_assert(sizeof(CookieSlot) == 8);
static_assert(offsetof(CookieSlot, state) == 2 && offsetof(CookieSlot, value) == 4);

extern "C" {
// Seeds the magic counter from the millisecond tick count (never 0).
void CookieInit();
// A new empty jar, null when memory is full.
CookieJar NewCookieJar();
// Frees the jar (null allowed): 0.
[[nodiscard]] MgErr DisposeCookieJar(CookieJar jar);
// A new cookie holding the value; 0 for a null jar, a full jar or no memory.
Cookie NewCookie(CookieJar jar, uInt32 value);
// Frees the cookie's slot, handing out its value when asked: 0, 1.
[[nodiscard]] MgErr DisposeCookie(CookieJar jar, Cookie cookie, uInt32* value);
// Replaces the value under the cookie: 0, 1.
[[nodiscard]] MgErr SetCookieValue(CookieJar jar, Cookie cookie, uInt32 value);
// The value under the cookie (0 when invalid): 0, 1.
[[nodiscard]] MgErr GetCookieValue(CookieJar jar, Cookie cookie, uInt32* value);
// The live cookies in slot order as u32 count then cookies, in *list (made when null): 0, 2.
[[nodiscard]] MgErr ListCookies(CookieJar jar, Handle* list);
// True when the cookie names a slot in use with its magic.
Bool32 IsCookieValid(CookieJar jar, Cookie cookie);
// The number of live cookies (0 for a null jar): 0, 1.
[[nodiscard]] MgErr CountCookies(CookieJar jar, int32* count);
// The cookie's slot index, -1 when it is invalid.
int32 CookieToIndex(CookieJar jar, Cookie cookie);
// The counter's value, after which it advances (65535 is followed by 1).
uInt16 NextCookieMagic();
}
