// Error reports: the display texts of manager and VI error codes.
#include "showerr.h"

#include <cstring>

#include "dbgtools.h"

namespace {
constexpr int32 kMgErrorList = 10001;
constexpr int32 kVIErrorList = 10002;
constexpr MgErr kFirstVIError = 1000;
constexpr int32 kUnspecifiedEntry = 19;  // of the VI error list
constexpr char kUnspecified[] = "Unspecified error occurred.";
}  // namespace

extern "C" void GetErrorText(MgErr code, PStr text) {
  if (text == nullptr) return;
  text[0] = 0;
  if (code == kNoErr) return;
  // The texts come from the lists built into the program until the run-time resource file is
  // read; both hold the same entries.
  const char* s = code >= kFirstVIError ? DBErrorListEntry(kVIErrorList, code - (kFirstVIError - 1))
                                        : DBErrorListEntry(kMgErrorList, code);
  if (s == nullptr) s = DBErrorListEntry(kVIErrorList, kUnspecifiedEntry);
  if (s == nullptr) s = kUnspecified;
  size_t n = strlen(s);
  if (n > 255) n = 255;
  memcpy(text + 1, s, n);
  text[0] = uInt8(n);
}
