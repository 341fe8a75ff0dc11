// Numeric format codes and their (kind, precision) pairs (see plotsup2.h).
#include "plotsup2.h"

#include "qxinit.h"
#include "support.h"

namespace {

constexpr int32 kTimeBase = 512, kTimeLast = 1536;
// The flags every new time-and-date code has, and those the date and time settings add.
constexpr int32 kTimeDefaultFlags = 0x2B4, kTimeHour24 = 0x8, kTimeDayFirst = 0x40, kTimeYearFirst = 0x100;
constexpr int32 kTimeKeptFlags = 0x4 | 0x8 | 0x20 | 0x40 | 0x100 | 0x200;

}  // namespace

extern "C" {

int32 FormatCodeToKind(int32 code, uInt16* kind, uInt16* precision) {
  int32 k, p;
  if (code >= -64 && code <= 0) {
    k = 0, p = -code;
  } else if (code >= 1 && code <= 63) {
    k = 1, p = code - 1;
  } else if (code >= 100 && code <= 162) {
    k = 2, p = code - 100;
  } else if (code >= 200 && code <= 299) {
    k = 6, p = code - 200;
  } else if (code >= kTimeBase && code <= kTimeLast) {
    k = 7, p = code & 3;
  } else if (code == kFmtBin) {
    k = 3, p = 0;
  } else if (code == kFmtOct) {
    k = 4, p = 0;
  } else if (code == kFmtHex) {
    k = 5, p = 0;
  } else {
    return 0;
  }
  *kind = uInt16(k);
  *precision = uInt16(p);
  return 1;
}

int32 KindToFormatCode(uInt16* code, int16 kind, int16 precision) {
  int32 c;
  switch (kind) {
    case 0:
      if (precision < 0 || precision > 64) return 0;
      c = -precision;
      break;
    case 1:
      if (precision < 0 || precision > 62) return 0;
      c = precision + 1;
      break;
    case 2:
      // Precisions above 62 would give codes the split does not read back.
      if (precision < 0 || precision > 62) return 0;
      c = precision + 100;
      break;
    case 3: c = kFmtBin; break;
    case 4: c = kFmtOct; break;
    case 5: c = kFmtHex; break;
    case 6:
      if (precision < 0 || precision > 99) return 0;
      c = precision + 200;
      break;
    case 7: {
      if (precision < 0) return 0;
      const int32 p = precision > 3 ? 3 : precision;
      const int32 current = int16(*code);
      int32 flags;
      if (current >= kTimeBase && current <= kTimeLast) {
        const int32 f = current - kTimeBase;
        flags = f & kTimeKeptFlags;
        if (((f & 0x4) && (f & 0x10)) || p >= 1) flags |= 0x10;
        if ((f & 0x20) && (f & 0x80)) flags |= 0x80;
      } else {
        const DateTimePrefsRecord* dt = DateTimePrefs();
        flags = kTimeDefaultFlags | (gQXPrefs[kPrefHour24] ? kTimeHour24 : 0) | (dt->dateDayFirst ? kTimeDayFirst : 0) |
                (dt->yearFirst ? kTimeYearFirst : 0);
      }
      c = kTimeBase + flags + p;
      break;
    }
    default: return 0;
  }
  *code = uInt16(c);
  return 1;
}

}  // extern "C"
