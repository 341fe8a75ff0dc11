/* Diagram of "Color Pick.vi" (tests/qxsource/fixtures/load/colorpick.json): while it runs, it
 * reads its Color Box every few milliseconds and, whenever the colour differs from what its
 * numeric indicator shows, writes the colour into the indicator and shows it on the panel. It
 * ends when the data word quit is set, or a minute after the start at the latest. The
 * data-space offsets come from the header tools/vibuild.py writes from the description. */
#include "vicall.h"
#include "colorpick_controls.h"

QXRT(96, qx_u32, MilliTicks, (void));
QXRT(143, void, WSleep, (qx_i32 ms));

#define BOX QX_BOX_VALUE
#define SHOWN QX_SHOWN_VALUE
#define STEPS QX_DATA_STEPS
#define UNTIL QX_DATA_UNTIL
#define QUIT QX_DATA_QUIT
#define POLL_MS 5
#define RUN_MS 60000

QX_RESUME(entry, entry_step);
QX_RESUME(body, body_step);
QX_RESUME(copy, copy_step);
QX_RESUME(end, end_step);

#define U32_AT(d, off) (*(volatile qx_u32*)((char*)(d) + (off)))

qx_u32 qx_dispatch(qx_i32 selector, void* ds, qx_u32 a) {
  char* d = (char*)ds;
  (void)a;
  if (selector == 0) {
    W(d + DS_OWN, E_RESUME) = entry_addr();
    return 0;
  }
  /* After load and on a reset the controls take their defaults. */
  if (selector == 6 || selector == 12) {
    qx_default_scalar(d, QX_BOX_VALUE, QX_BOX_DEFAULT, 4);
    qx_default_scalar(d, QX_SHOWN_VALUE, QX_SHOWN_DEFAULT, 4);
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
  qx_show_i32(d, SHOWN, QX_SHOWN_OBJ, (qx_i32)U32_AT(d, BOX));
  return copy_addr();
}

qx_u32 copy_step(void* ds) {
  char* d = (char*)ds;
  qx_u32 colour = U32_AT(d, BOX);
  W(d, STEPS) = W(d, STEPS) + 1;
  if (colour != U32_AT(d, SHOWN)) qx_show_i32(d, SHOWN, QX_SHOWN_OBJ, (qx_i32)colour);
  if (W(d, QUIT) != 0 || (qx_i32)(qxrt_96_MilliTicks() - W(d, UNTIL)) >= 0) return vi_return(d);
  qxrt_143_WSleep(POLL_MS);
  return copy_addr();
}

qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  if (qxrt_773_EndTopLevelRun((void*)W(d, DS_OWNER))) return entry_step(d);
  return 0;
}
