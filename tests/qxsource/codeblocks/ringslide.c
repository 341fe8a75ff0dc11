/* Diagram of "Ring Slide.vi" (tests/qxsource/fixtures/load/ringslide.json): while it runs, it
 * reads its ring and its slide's second needle every few milliseconds and, whenever either
 * differs from its indicator, copies it there and shows it on the panel. It ends when the data
 * word quit is set, or a minute after the start at the latest. */
#include "vicall.h"
#include "ringslide_controls.h"

QXRT(96, qx_u32, MilliTicks, (void));
QXRT(143, void, WSleep, (qx_i32 ms));

#define POLL_MS 5
#define RUN_MS 60000

QX_RESUME(entry, entry_step);
QX_RESUME(body, body_step);
QX_RESUME(copy, copy_step);
QX_RESUME(end, end_step);

#define U16_AT(d, off) (*(volatile unsigned short*)((char*)(d) + (off)))
#define U32_AT(d, off) (*(volatile qx_u32*)((char*)(d) + (off)))

/* The second needle's 8 bytes into the indicator when they differ: 1 when copied. */
static int copy_second(char* d) {
  volatile unsigned char* from = (volatile unsigned char*)d + QX_LEVELS_VALUE + 8;
  volatile unsigned char* to = (volatile unsigned char*)d + QX_SECONDCOPY_VALUE;
  int i, same = 1;
  for (i = 0; i < 8; ++i) same &= from[i] == to[i];
  if (same) return 0;
  for (i = 0; i < 8; ++i) to[i] = from[i];
  return 1;
}

qx_u32 qx_dispatch(qx_i32 selector, void* ds, qx_u32 a) {
  char* d = (char*)ds;
  (void)a;
  if (selector == 0) {
    W(d + DS_OWN, E_RESUME) = entry_addr();
    return 0;
  }
  if (selector == 6 || selector == 12) {
    qx_default_scalar(d, QX_RING_VALUE, QX_RING_DEFAULT, 2);
    qx_default_scalar(d, QX_PALETTE_VALUE, QX_PALETTE_DEFAULT, 2);
    qx_default_scalar(d, QX_LEVELS_VALUE, QX_LEVELS_DEFAULT, 16);
    qx_default_scalar(d, QX_DIAL_VALUE, QX_DIAL_DEFAULT, 8);
    qx_default_scalar(d, QX_RINGCOPY_VALUE, QX_RINGCOPY_DEFAULT, 4);
    qx_default_scalar(d, QX_SECONDCOPY_VALUE, QX_SECONDCOPY_DEFAULT, 8);
    return (qx_u32)qx_default_handle(d, QX_FILE_VALUE, QX_FILE_DEFAULT);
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
  W(d, QX_DATA_STEPS) = 0;
  W(d, QX_DATA_QUIT) = 0;
  W(d, QX_DATA_UNTIL) = qxrt_96_MilliTicks() + RUN_MS;
  qx_show_i32(d, QX_RINGCOPY_VALUE, QX_RINGCOPY_OBJ, (qx_i32)U16_AT(d, QX_RING_VALUE));
  if (copy_second(d)) qx_show_value(d, QX_SECONDCOPY_VALUE, QX_SECONDCOPY_OBJ);
  return copy_addr();
}

qx_u32 copy_step(void* ds) {
  char* d = (char*)ds;
  W(d, QX_DATA_STEPS) = W(d, QX_DATA_STEPS) + 1;
  if ((qx_u32)U16_AT(d, QX_RING_VALUE) != U32_AT(d, QX_RINGCOPY_VALUE))
    qx_show_i32(d, QX_RINGCOPY_VALUE, QX_RINGCOPY_OBJ, (qx_i32)U16_AT(d, QX_RING_VALUE));
  if (copy_second(d)) qx_show_value(d, QX_SECONDCOPY_VALUE, QX_SECONDCOPY_OBJ);
  if (W(d, QX_DATA_QUIT) != 0 || (qx_i32)(qxrt_96_MilliTicks() - W(d, QX_DATA_UNTIL)) >= 0) return vi_return(d);
  qxrt_143_WSleep(POLL_MS);
  return copy_addr();
}

qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  if (qxrt_773_EndTopLevelRun((void*)W(d, DS_OWNER))) return entry_step(d);
  return 0;
}
