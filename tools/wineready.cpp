// Waits until the Wine prefix's services are up (the mount manager answers with the drives), so
// that the test run does not race the services started by its own first process.
#include <windows.h>

#include <cstdio>

int main() {
  for (int i = 0; i < 600; ++i) {
    if (GetLogicalDrives() != 0) return 0;
    Sleep(500);
  }
  fprintf(stderr, "wineready: the Wine prefix's services did not come up\n");
  return 1;
}
