// What the help engine's seam was handed: the file, the command and the keyword of each call.
#pragma once

#include <string>
#include <vector>

#include "help.h"
#include "mgdefs.h"

namespace helpcalls {

struct HelpCall {
  std::string file;
  uInt32 command;
  std::string keyword;
};
inline std::vector<HelpCall> gCalls;
// The seam: records the call and answers that the engine took it.
inline int32 Record(const char* file, uInt32 command, uInt32 data) {
  gCalls.push_back({file, command, command == kHelpKeyword ? reinterpret_cast<const char*>(uintptr_t(data)) : ""});
  return 0;
}

}  // namespace helpcalls
