/* Diagram of "Bool Copy.vi" (tests/qxsource/fixtures/load/boolcopy.json): while it runs, it reads
 * its switch (a Boolean control) every few milliseconds, copies it into its light (a Boolean
 * indicator) when the two differ, and counts those changes in its changes indicator; each new
 * value is shown on the panel. It ends when the data word quit is set, or a minute after the
 * start at the latest. The data-space offsets come from the header tools/vibuild.py writes from
 * the description. */
#include "vicall.h"
#include "boolcopy_controls.h"

QXRT(96, qx_u32, MilliTicks, (void));
QXRT(143, void, WSleep, (qx_i32 ms));

#define SWITCH QX_SWITCH_VALUE
#define LIGHT QX_LIGHT_VALUE
#define CHANGES QX_CHANGES_VALUE
#define STEPS QX_DATA_STEPS
#define UNTIL QX_DATA_UNTIL
#define QUIT QX_DATA_QUIT
/* A Boolean's value: the top bit of its 16-bit word. */
#define BOOL_TRUE 0x8000
#define POLL_MS 5
#define RUN_MS 60000

QX_RESUME(entry, entry_step);
QX_RESUME(body, body_step);
QX_RESUME(copy, copy_step);
QX_RESUME(end, end_step);

#define BOOL_AT(d, off) (*(volatile unsigned short*)((char*)(d) + (off)))

qx_u32 qx_dispatch(qx_i32 selector, void* ds, qx_u32 a) {
  char* d = (char*)ds;
  (void)a;
  if (selector == 0) {
    W(d + DS_OWN, E_RESUME) = entry_addr();
    return 0;
  }
  /* After load and on a reset the controls take their defaults. */
  if (selector == 6 || selector == 12) {
    qx_default_scalar(d, QX_SWITCH_VALUE, QX_SWITCH_DEFAULT, 2);
    qx_default_scalar(d, QX_LIGHT_VALUE, QX_LIGHT_DEFAULT, 2);
    qx_default_scalar(d, QX_CHANGES_VALUE, QX_CHANGES_DEFAULT, 4);
    return 0;
  }
  return vi_common_selector(selector, d);
}

qx_u32 entry_step(void* ds) {
  char* d = (char*)ds;
  W(d + DS_OWN, E_RESUME) = end_addr();
  return vi_enter_call(d, d + DS_OWN, body_addr());
}

qx_u32 body_step(void* ds) {
  char* d = (char*)ds;
  W(d, STEPS) = 0;
  W(d, QUIT) = 0;
  W(d, UNTIL) = qxrt_96_MilliTicks() + RUN_MS;
  qx_show_i32(d, CHANGES, QX_CHANGES_OBJ, 0);
  return copy_addr();
}

qx_u32 copy_step(void* ds) {
  char* d = (char*)ds;
  unsigned short on = BOOL_AT(d, SWITCH) & BOOL_TRUE;
  W(d, STEPS) = W(d, STEPS) + 1;
  if (on != (BOOL_AT(d, LIGHT) & BOOL_TRUE)) {
    BOOL_AT(d, LIGHT) = on;
    qx_show_value(d, LIGHT, QX_LIGHT_OBJ);
    qx_show_i32(d, CHANGES, QX_CHANGES_OBJ, (qx_i32)(W(d, CHANGES) + 1));
  }
  if (W(d, QUIT) != 0 || (qx_i32)(qxrt_96_MilliTicks() - W(d, UNTIL)) >= 0) return vi_return(d);
  qxrt_143_WSleep(POLL_MS);
  return copy_addr();
}

qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  if (qxrt_773_EndTopLevelRun((void*)W(d, DS_OWNER))) return entry_step(d);
  return 0;
}
