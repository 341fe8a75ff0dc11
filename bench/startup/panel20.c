/* Diagram of "Bench Panel.vi", the start-up benchmark's top-level VI: its panel of twenty
 * labelled controls shows while it waits (yielding to the scheduler), then it asks the
 * application to quit. The benchmark ends the process as soon as the panel is painted; the
 * wait only bounds the life of a process the benchmark could not end. */
#include "vicall.h"
#include "panel20_controls.h"

QXRT(96, qx_u32, MilliTicks, (void));
QXRT(143, void, WSleep, (qx_i32 ms));
QXRT(1052, void, QuitApplication, (void));

/* The end of the wait. */
#define UNTIL QX_DATA_UNTIL
#define LIFE_MS 60000
#define POLL_MS 20

QX_RESUME(entry, entry_step);
QX_RESUME(body, body_step);
QX_RESUME(end, end_step);
QX_RESUME(wait, wait_step);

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
  W(d, UNTIL) = qxrt_96_MilliTicks() + LIFE_MS;
  return wait_addr();
}

qx_u32 wait_step(void* ds) {
  char* d = (char*)ds;
  if ((qx_i32)(qxrt_96_MilliTicks() - W(d, UNTIL)) < 0) {
    qxrt_143_WSleep(POLL_MS);
    return wait_addr();
  }
  qxrt_1052_QuitApplication();
  return vi_return(d);
}

qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  (void)qxrt_773_EndTopLevelRun((void*)W(d, DS_OWNER));
  return 0;
}
