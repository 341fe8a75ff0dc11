/* Test code block: counts its calls in the data area, calls run-time routines, yields until
 * it has run the number of times the test asks for, then finishes.
 * Data area after the 200-byte header (u32 words): 0 calls, 1 calls wanted, 2 sum of StrLen
 * results, 3 times the slice word was 0, 4 RunTimeGlobals as bound, 5 the current element as
 * the code saw it, 6 the table as bound, 7 the slice word seen by entry 1090. */
#include "qxcode.h"

QXRT(18, qx_i32, StrLen, (const char*));
QXRT(783, void, InitQEFromVI, (void*));
QXRT(784, void, QEFinished, (void*));
QXRT(1090, qx_u32, GetFunnyQCountdown, (void));

QX_RESUME(body, body_step);

qx_u32 qx_dispatch(qx_i32 selector, void* ds) {
  (void)ds;
  return selector == 0 ? body_addr() : 0;
}

qx_u32 body_step(void* ds) {
  volatile qx_u32* d = (volatile qx_u32*)((char*)ds + 200);
  char text[4];
  text[0] = 'a';
  text[1] = 'b';
  text[2] = 'c';
  text[3] = 0;
  if (d[0] == 0) qxrt_783_InitQEFromVI(ds);
  d[0] = d[0] + 1;
  d[2] = d[2] + (qx_u32)qxrt_18_StrLen(text);
  if (QX_SHOULD_YIELD()) d[3] = d[3] + 1;
  d[4] = (qx_u32)qxrt_globals;
  d[5] = (qx_u32)qxrt_current;
  d[6] = (qx_u32)QXRTTable;
  d[7] = qxrt_1090_GetFunnyQCountdown();
  if (d[0] < d[1]) return body_addr();
  qxrt_784_QEFinished(ds);
  return 0;
}
