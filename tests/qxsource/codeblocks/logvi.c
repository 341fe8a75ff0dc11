/* Diagram of "Log Runs.vi" (tests/qxsource/fixtures/load/logvi.json): each top-level run adds 1
 * to its Count control and appends one "r" to its Letters string, shows both and finishes; the
 * run-time logs the two controls at completion. Selectors 14 and 15 store and fetch the logged
 * controls for the run-time's datalogging. */
#include "vicall.h"
#include "logvi_controls.h"

QX_RESUME(entry, entry_step);
QX_RESUME(body, body_step);
QX_RESUME(end, end_step);

qx_u32 qx_dispatch(qx_i32 selector, void* ds, qx_u32 a, qx_u32 b) {
  char* d = (char*)ds;
  if (selector == 0) {
    W(d + DS_OWN, E_RESUME) = entry_addr();
    return 0;
  }
  if (selector == 6 || selector == 12) {
    qx_default_scalar(d, QX_COUNT_VALUE, QX_COUNT_DEFAULT, 4);
    (void)qx_default_handle(d, QX_LETTERS_VALUE, QX_LETTERS_DEFAULT);
    qx_default_scalar(d, QX_UNTOUCHED_VALUE, QX_UNTOUCHED_DEFAULT, 8);
    return 0;
  }
  if (selector == QX_SEL_SET_CTL_DATA || selector == QX_SEL_GET_CTL_DATA) {
#define QX_LOG_ROW(i, value, size, obj) \
  if (a == i) return (qx_u32)qx_ctl_data(d, selector, value, size, obj, (void*)b);
    QX_LOG_CONTROLS(QX_LOG_ROW)
    return 1;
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
  char r[1];
  r[0] = 'r';
  qx_show_i32(d, QX_COUNT_VALUE, QX_COUNT_OBJ, (qx_i32)W(d, QX_COUNT_VALUE) + 1);
  (void)qx_append_text(d, QX_LETTERS_VALUE, r, 1);
  qx_show_value(d, QX_LETTERS_VALUE, QX_LETTERS_OBJ);
  return vi_return(d);
}

qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  if (qxrt_773_EndTopLevelRun((void*)W(d, DS_OWNER))) return entry_step(d);
  return 0;
}
