/* Diagram of "Array Squares.vi" (tests/qxsource/fixtures/load/arraysq.json): while it runs, it
 * appends the squares 1, 4, 9, ... to its squares array (a one-dimensional i32 array control),
 * one every few milliseconds until the array holds SQUARES_MAX elements, growing the array's
 * handle through the routine table's array sizing and showing each new value; all the while it
 * shows in its sum indicator the pair cluster's i32 plus the sum of the array's elements, as they
 * are now (typed values included). It ends when the data word quit is set, or a minute after the
 * start at the latest. The data-space offsets come from the header tools/vibuild.py writes from
 * the description. */
#include "vicall.h"
#include "arraysq_controls.h"

QXRT(96, qx_u32, MilliTicks, (void));
QXRT(143, void, WSleep, (qx_i32 ms));

#define PAIR QX_PAIR_VALUE
#define SQUARES QX_SQUARES_VALUE
#define SUM QX_SUM_VALUE
#define STEPS QX_DATA_STEPS
#define UNTIL QX_DATA_UNTIL
#define QUIT QX_DATA_QUIT
#define SQUARES_MAX 6
#define POLL_MS 5
#define RUN_MS 60000
/* A pause between two appends, in polls. */
#define APPEND_POLLS 4

QX_RESUME(entry, entry_step);
QX_RESUME(body, body_step);
QX_RESUME(loop, loop_step);
QX_RESUME(end, end_step);

static qx_i32 array_length(char* d) {
  volatile qx_i32* a = qx_i32_array_words(d, SQUARES);
  return a == 0 ? 0 : a[0];
}

qx_u32 qx_dispatch(qx_i32 selector, void* ds, qx_u32 a) {
  char* d = (char*)ds;
  (void)a;
  if (selector == 0) {
    W(d + DS_OWN, E_RESUME) = entry_addr();
    return 0;
  }
  /* After load and on a reset the controls take their defaults. */
  if (selector == 6 || selector == 12) {
    qx_default_scalar(d, QX_PAIR_VALUE, QX_PAIR_DEFAULT, 12);
    (void)qx_default_handle(d, QX_SQUARES_VALUE, QX_SQUARES_DEFAULT);
    qx_default_scalar(d, QX_SUM_VALUE, QX_SUM_DEFAULT, 4);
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
  (void)qx_size_i32_array(d, SQUARES, 0);
  qx_show_value(d, SQUARES, QX_SQUARES_OBJ);
  qx_show_i32(d, SUM, QX_SUM_OBJ, (qx_i32)W(d, PAIR));
  return loop_addr();
}

qx_u32 loop_step(void* ds) {
  char* d = (char*)ds;
  qx_i32 n = array_length(d), sum = (qx_i32)W(d, PAIR), i;
  volatile qx_i32* a;
  W(d, STEPS) = W(d, STEPS) + 1;
  /* The next square, appended and shown. */
  if (n < SQUARES_MAX && W(d, STEPS) % APPEND_POLLS == 0 && qx_size_i32_array(d, SQUARES, n + 1) == 0) {
    qx_i32_array_words(d, SQUARES)[1 + n] = (n + 1) * (n + 1);
    qx_show_value(d, SQUARES, QX_SQUARES_OBJ);
  }
  a = qx_i32_array_words(d, SQUARES);
  n = array_length(d);
  for (i = 0; i < n; ++i) sum += a[1 + i];
  if (sum != (qx_i32)W(d, SUM)) qx_show_i32(d, SUM, QX_SUM_OBJ, sum);
  if (W(d, QUIT) != 0 || (qx_i32)(qxrt_96_MilliTicks() - W(d, UNTIL)) >= 0) return vi_return(d);
  qxrt_143_WSleep(POLL_MS);
  return loop_addr();
}

qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  if (qxrt_773_EndTopLevelRun((void*)W(d, DS_OWNER))) return entry_step(d);
  return 0;
}
