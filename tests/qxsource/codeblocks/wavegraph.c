/* Diagram of "Wave Graph.vi" (tests/qxsource/fixtures/load/wavegraph.json): writes two plots of
 * 200 points into its graph's 2-D i32 array, row 0 a sine and row 1 a cosine of amplitude about
 * 1000 and a period of about 100 points (an integer rotation: no floating point, no tables),
 * shows the value and ends. */
#include "vicall.h"
#include "wavegraph_controls.h"

#define GRAPH QX_GRAPH_VALUE
#define POINTS 200
#define CODE_I32 3

QXRT(887, qx_i32, SetNumArraySize, (qx_i32 code, qx_i32 n, void** slot, qx_i32 count));

QX_RESUME(entry, entry_step);
QX_RESUME(body, body_step);
QX_RESUME(end, end_step);

qx_u32 qx_dispatch(qx_i32 selector, void* ds, qx_u32 a) {
  char* d = (char*)ds;
  (void)a;
  if (selector == 0) {
    W(d + DS_OWN, E_RESUME) = entry_addr();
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
  void** slot = (void**)(d + GRAPH);
  if (qxrt_887_SetNumArraySize(CODE_I32, 2, slot, 2 * POINTS) == 0 && *slot != 0 && *(void**)*slot != 0) {
    volatile qx_i32* a = *(qx_i32**)*slot;
    qx_i32 c = 1000, s = 0, i;
    a[0] = 2;
    a[1] = POINTS;
    for (i = 0; i < POINTS; ++i) {
      a[2 + i] = s;
      a[2 + POINTS + i] = c;
      /* One step of 1/16 radian. */
      c -= s / 16;
      s += c / 16;
    }
  }
  qx_show_value(d, GRAPH, QX_GRAPH_OBJ);
  return vi_return(d);
}

qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  if (qxrt_773_EndTopLevelRun((void*)W(d, DS_OWNER))) return entry_step(d);
  return 0;
}
