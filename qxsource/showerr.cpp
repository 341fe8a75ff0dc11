// Error reports: the display texts of manager and VI error codes.
#include "showerr.h"

#include <atomic>
#include <cstring>

#include "dbgtools.h"
#include "window.h"

namespace {
constexpr int32 kMgErrorList = 10001;
constexpr int32 kVIErrorList = 10002;
constexpr MgErr kFirstVIError = 1000;
constexpr int32 kUnspecifiedEntry = 19;  // of the VI error list
constexpr char kUnspecified[] = "Unspecified error occurred.";

RsrcRefnum gTextFile;

// An entry that exists and is not empty, from the error-text file or else the built-in lists.
bool Entry(int32 list, int32 index, PStr text) {
  text[0] = 0;
  if (gTextFile) return RGetIndString(gTextFile, text, list, index) == kNoErr && text[0] != 0;
  const char* s = DBErrorListEntry(list, index);
  if (s == nullptr) return false;
  size_t n = strlen(s);
  if (n > 255) n = 255;
  memcpy(text + 1, s, n);
  text[0] = uInt8(n);
  return n != 0;
}
}  // namespace

extern "C" void GetErrorText(MgErr code, PStr text) {
  if (text == nullptr) return;
  text[0] = 0;
  if (code == kNoErr) return;
  bool found = code >= kFirstVIError ? Entry(kVIErrorList, code - (kFirstVIError - 1), text)
                                     : Entry(kMgErrorList, code, text);
  if (found || Entry(kVIErrorList, kUnspecifiedEntry, text)) return;
  text[0] = uInt8(sizeof kUnspecified - 1);
  memcpy(text + 1, kUnspecified, sizeof kUnspecified - 1);
}

void SetErrorTextFile(RsrcRefnum refnum) { gTextFile = refnum; }
RsrcRefnum ErrorTextFile() { return gTextFile; }

extern "C" MgErr ReportError(MgErr code, ConstPStr extra) {
  static std::atomic<int32> showing{0};
  if (code == kNoErr) return code;
  int32 idle = 0;
  if (!showing.compare_exchange_strong(idle, 1)) return code;
  uInt8 text[256];
  GetErrorText(code, text);
  if (extra != nullptr && text[0] < 255) {
    int32 n = text[0];
    text[++n] = '\n';
    int32 k = extra[0] < 255 - n ? extra[0] : 255 - n;
    memcpy(text + n + 1, extra + 1, size_t(k));
    text[0] = uInt8(n + k);
  }
  (void)WAlert(text);
  showing.store(0);
  return code;
}
