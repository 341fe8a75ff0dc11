// Program entry of the run-time executable.
#include <windows.h>

#include <cstdio>

#include "mgdefs.h"

namespace {
constexpr uInt32 kRunTimeVersion = 0x04038000;  // major 4, minor 0, fix 3, release

// Writes to the standard output handle the process was given (a GUI program has no console).
void WriteStdOut(const char* text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, text, DWORD(strlen(text)), &written, nullptr);
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char line[64];
  snprintf(line, sizeof line, "Quarvex run-time %u.%u.%u\n", unsigned(kRunTimeVersion >> 24),
           unsigned(kRunTimeVersion >> 20 & 0xF), unsigned(kRunTimeVersion >> 16 & 0xF));
  WriteStdOut(line);
  return 0;
}
