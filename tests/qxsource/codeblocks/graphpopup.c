/* Diagram of "Graph Popup.vi" (tests/qxsource/fixtures/load/graphpopup.json): it runs, doing
 * nothing but waiting, until the data word quit is set or a minute has passed, so that its
 * graph and chart are operated as those of a running VI. */
#include "vicall.h"
#include "graphpopup_controls.h"

QXRT(96, qx_u32, MilliTicks, (void));
QXRT(143, void, WSleep, (qx_i32 ms));

#define POLL_MS 5
#define RUN_MS 60000

QX_RESUME(entry, entry_step);
QX_RESUME(body, body_step);
QX_RESUME(wait, wait_step);
QX_RESUME(end, end_step);

qx_u32 qx_dispatch(qx_i32 selector, void* ds, qx_u32 a) {
  char* d = (char*)ds;
  (void)a;
  if (selector == 0) {
    W(d + DS_OWN, E_RESUME) = entry_addr();
    return 0;
  }
  if (selector == 6 || selector == 12) {
    qx_default_scalar(d, QX_CHART_VALUE, QX_CHART_DEFAULT, 8);
    return (qx_u32)qx_default_handle(d, QX_GRAPH_VALUE, QX_GRAPH_DEFAULT);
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
  W(d, QX_DATA_QUIT) = 0;
  W(d, QX_DATA_UNTIL) = qxrt_96_MilliTicks() + RUN_MS;
  return wait_addr();
}

qx_u32 wait_step(void* ds) {
  char* d = (char*)ds;
  if (W(d, QX_DATA_QUIT) != 0 || (qx_i32)(qxrt_96_MilliTicks() - W(d, QX_DATA_UNTIL)) >= 0) return vi_return(d);
  qxrt_143_WSleep(POLL_MS);
  return wait_addr();
}

qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  if (qxrt_773_EndTopLevelRun((void*)W(d, DS_OWNER))) return entry_step(d);
  return 0;
}
