/* A small shared library whose functions the library-function tests bind. */
__declspec(dllexport) int QXTestAdd(int a, int b) { return a + b; }
/* Tells which copy of the library was loaded (the tests give each copy a folder of its own). */
__declspec(dllexport) int QXTestMarker(void) { return 0x51584C42; }
