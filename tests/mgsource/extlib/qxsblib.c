/* A library image for the external-code tests: its header answer (one per build, chosen by the
 * export names of its .def file), a function that calls a run-time routine through the routine
 * table it was handed, one exported only under a decorated name, and a record of what its
 * table hook received. */
#include <stddef.h>

/* The prepared code header as the library hands it out: version at byte 12, host order. */
static struct {
  unsigned int words[3];
  unsigned int version;
  unsigned int rest[10];
} gHeaders[3] = {{{0, 0, 0x42535851}, 0, {0}}, {{0, 0, 0x42535851}, 1, {0}}, {{0, 0, 0x42535851}, 2, {0}}};

void* HeaderV0(void) { return &gHeaders[0]; }
void* HeaderV1(void) { return &gHeaders[1]; }
void* HeaderV2(void) { return &gHeaders[2]; }
void* HeaderNull(void) { return NULL; }

static void* const* gTable;
static int gPatches;

/* The table hook: the run-time calls it with its routine table at each function lookup. */
void __stdcall RecordTable(void* const* table) {
  gTable = table;
  ++gPatches;
}
int QXTestPatchCount(void) { return gPatches; }
void* QXTestPatchTable(void) { return (void*)gTable; }
void QXTestPatchReset(void) {
  gTable = NULL;
  gPatches = 0;
}

/* Entry 18 of the routine table is StrLen (a C string's length); -1 before the table came. */
#define RT_STRLEN 18
int QXTestTableStrLen(const char* s) {
  if (!gTable) return -1;
  return ((int (*)(const char*))gTable[RT_STRLEN])(s);
}

/* Exported only as "_QXTestDecorated". */
int Decorated(void) { return 0x5F; }
