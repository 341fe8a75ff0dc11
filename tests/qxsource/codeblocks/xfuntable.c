/* Diagram of "XFun Table.vi" (tests/qxsource/fixtures/load/xfuntable.json): calls the library
 * function bound at its data word fn with a text and shows the answer in its length indicator.
 * The function answers through the run-time's routine table (its length). */
#include "vicall.h"
#include "xfuntable_controls.h"

QX_RESUME(entry, entry_step);
QX_RESUME(body, body_step);
QX_RESUME(end, end_step);

typedef qx_i32 (*length_fn)(const char*);

qx_u32 qx_dispatch(qx_i32 selector, void* ds, qx_u32 a) {
  char* d = (char*)ds;
  (void)a;
  if (selector == 0) {
    W(d + DS_OWN, E_RESUME) = entry_addr();
    return 0;
  }
  if (selector == 6 || selector == 12) {
    qx_default_scalar(d, QX_LENGTH_VALUE, QX_LENGTH_DEFAULT, 4);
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
  char text[12];
  length_fn fn = (length_fn)W(d, QX_DATA_FN);
  text[0] = 'r', text[1] = 'o', text[2] = 'u', text[3] = 't', text[4] = 'i', text[5] = 'n';
  text[6] = 'e', text[7] = ' ', text[8] = 't', text[9] = 'a', text[10] = 'b', text[11] = 0;
  qx_show_i32(d, QX_LENGTH_VALUE, QX_LENGTH_OBJ, fn ? fn(text) : -2);
  return vi_return(d);
}

qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  if (qxrt_773_EndTopLevelRun((void*)W(d, DS_OWNER))) return entry_step(d);
  return 0;
}
