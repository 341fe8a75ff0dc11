// Error texts for display.
#include "showerr.h"

#include <cstring>

namespace {

constexpr char kUnspecified[] = "Unspecified error occurred.";

RsrcRefnum gTextFile;

// An entry that exists and is not empty.
bool Entry(int32 list, int32 index, PStr text) {
  return gTextFile != 0 && RGetIndString(gTextFile, text, list, index) == kNoErr && text[0] != 0;
}

}  // namespace

extern "C" void GetErrorText(MgErr code, PStr text) {
  if (!text) return;
  text[0] = 0;
  if (code == kNoErr) return;
  bool found = code >= kFirstVIErrorCode ? Entry(kVIErrTextList, code - (kFirstVIErrorCode - 1), text)
                                         : Entry(kMgrErrTextList, code, text);
  if (found || Entry(kVIErrTextList, kVIErrTextUnspecified, text)) return;
  text[0] = uInt8(sizeof kUnspecified - 1);
  std::memcpy(text + 1, kUnspecified, sizeof kUnspecified - 1);
}

void SetErrorTextFile(RsrcRefnum refnum) { gTextFile = refnum; }
RsrcRefnum ErrorTextFile() { return gTextFile; }
