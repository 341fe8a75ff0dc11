/* Diagram of "Print Run.vi" (tests/qxsource/fixtures/load/printrun.json): it runs until the
 * test sets the data word gate (or a minute has passed), giving its slices up meanwhile; then it
 * asks the VI server (operation 19) for its own panel as pixels at the depth the word depth
 * holds (24 when it is 0), keeps the result and the two arrays, sets done and ends. The
 * data-space offsets come from the header tools/vibuild.py writes from the description. */
#include "vicall.h"
#include "printrun_controls.h"

QXRT(96, qx_u32, MilliTicks, (void));
QXRT(312, void*, DZNewHandleClear, (qx_i32 size));
QXRT(1082, qx_i32, VIServerDispatch, (void* request));

#define GATE QX_DATA_GATE
#define DONE QX_DATA_DONE
#define UNTIL QX_DATA_UNTIL
#define RESULT QX_DATA_RESULT
#define DEPTH QX_DATA_DEPTH
#define PIXELS QX_DATA_PIXELS
#define COLORS QX_DATA_COLORS
#define REQUEST QX_DATA_REQUEST
#define MYNAME QX_DATA_MYNAME
#define ERRORS QX_DATA_ERRORS
#define RUN_MS 60000

/* Request fields. */
#define R_VERSION 0
#define R_OP 4
#define R_NAME 8
#define R_ERRORS 20
#define R_ARG60 60
#define R_ARG64 64
#define R_ARG76 76
#define R_ARG80 80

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
  return vi_common_selector(selector, d);
}

qx_u32 entry_step(void* ds) {
  char* d = (char*)ds;
  W(d + DS_OWN, E_RESUME) = end_addr();
  return vi_enter_call(d, d + DS_OWN, body_addr());
}

qx_u32 body_step(void* ds) {
  char* d = (char*)ds;
  W(d, DONE) = 0;
  W(d, UNTIL) = qxrt_96_MilliTicks() + RUN_MS;
  return wait_addr();
}

qx_u32 wait_step(void* ds) {
  char* d = (char*)ds;
  char* r = d + REQUEST;
  int i;
  if (W(d, GATE) == 0 && (qx_i32)(qxrt_96_MilliTicks() - W(d, UNTIL)) < 0) {
    qxrt_slice = 0; /* waiting: the user-interface loop gets its turn */
    return wait_addr();
  }
  if (W(d, DEPTH) == 0) W(d, DEPTH) = 24;
  if (W(d, PIXELS) == 0) W(d, PIXELS) = (qx_u32)qxrt_312_DZNewHandleClear(4);
  if (W(d, COLORS) == 0) W(d, COLORS) = (qx_u32)qxrt_312_DZNewHandleClear(4);
  for (i = 0; i < 84; i += 4) W(r, i) = 0;
  W(r, R_VERSION) = 1;
  W(r, R_OP) = 19;
  W(r, R_NAME) = (qx_u32)(d + MYNAME);
  W(r, R_ERRORS) = W(d, ERRORS);
  W(r, R_ARG64) = (qx_u32)(d + DEPTH);
  W(r, R_ARG76) = W(d, PIXELS);
  W(r, R_ARG80) = W(d, COLORS);
  W(d, RESULT) = (qx_u32)qxrt_1082_VIServerDispatch(r);
  W(d, DONE) = 1;
  return vi_return(d);
}

qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  if (qxrt_773_EndTopLevelRun((void*)W(d, DS_OWNER))) return entry_step(d);
  return 0;
}
