/* Diagram of "Demo Square.vi": squares its input n and shows the square as decimal text, six
 * characters wide (routine-table number conversion). Called by "Demo Table.vi"; it also runs on
 * its own at top level. Data after the 200-byte header: n (i32), square (i32), text (string). */
#include "vicall.h"

QXRT(803, qx_i32, NumToDecString, (qx_i32 width, qx_i32 value, void* slot));

#define N 200
#define SQUARE 204
#define TEXT 208
#define TEXT_WIDTH 6

QX_RESUME(entry, entry_step);
QX_RESUME(body, body_step);
QX_RESUME(end, end_step);

qx_u32 qx_dispatch(qx_i32 selector, void* ds, qx_u32 a) {
  char* d = (char*)ds;
  if (selector == 0) {
    W(d + DS_OWN, E_RESUME) = entry_addr();
    return 0;
  }
  if (selector == SEL_CALL) return vi_enter_call(d, (char*)a, body_addr());
  return vi_common_selector(selector, d);
}

qx_u32 entry_step(void* ds) {
  char* d = (char*)ds;
  W(d + DS_OWN, E_RESUME) = end_addr();
  return vi_enter_call(d, d + DS_OWN, body_addr());
}

qx_u32 body_step(void* ds) {
  char* d = (char*)ds;
  qx_i32 n = (qx_i32)W(d, N);
  W(d, SQUARE) = (qx_u32)(n * n);
  (void)qxrt_803_NumToDecString(TEXT_WIDTH, n * n, d + TEXT);
  return vi_return(d);
}

qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  if (qxrt_773_EndTopLevelRun((void*)W(d, DS_OWNER))) return entry_step(d);
  return 0;
}
