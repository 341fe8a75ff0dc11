/* Diagram of "Routine Walk.vi" (tests/qxsource/fixtures/load/rtwalk.json): calls, through the
 * routine table it was bound to, each entry that the list at its data word names (indexes, -1
 * ends the list), every one with four value arguments of 1, and shows in its calls indicator
 * how many it called. The entries called take no argument or only values; a cdecl callee that
 * takes fewer leaves the rest to the caller, who pops them. */
#include "vicall.h"
#include "rtwalk_controls.h"

QX_RESUME(entry, entry_step);
QX_RESUME(body, body_step);
QX_RESUME(end, end_step);

typedef qx_u32 (*entry_fn)(qx_u32, qx_u32, qx_u32, qx_u32);

qx_u32 qx_dispatch(qx_i32 selector, void* ds, qx_u32 a) {
  char* d = (char*)ds;
  (void)a;
  if (selector == 0) {
    W(d + DS_OWN, E_RESUME) = entry_addr();
    return 0;
  }
  if (selector == 6 || selector == 12) {
    qx_default_scalar(d, QX_CALLS_VALUE, QX_CALLS_DEFAULT, 4);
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
  const qx_i32* list = (const qx_i32*)W(d, QX_DATA_LIST);
  void* volatile* table = QXRTTable;
  qx_i32 n = 0;
  if (list != 0)
    for (; list[n] >= 0; ++n) ((entry_fn)table[list[n]])(1, 1, 1, 1);
  qx_show_i32(d, QX_CALLS_VALUE, QX_CALLS_OBJ, n);
  return vi_return(d);
}

qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  if (qxrt_773_EndTopLevelRun((void*)W(d, DS_OWNER))) return entry_step(d);
  return 0;
}
