/* Test code block: opens the two files whose paths the test put in its data area and finishes
 * without closing them; the run-time closes them when the VI stops.
 * Data area after the 200-byte header (u32 words): 0, 1 the paths, 2, 3 the refnums, 4, 5 the
 * results of the opens. */
#include "qxcode.h"

QXRT(783, void, InitQEFromVI, (void*));
QXRT(784, void, QEFinished, (void*));
QXRT(827, qx_i32, FileOpenRefnum, (void* path, qx_i32 open, qx_i32 deny, void* rec, qx_i32 off, qx_u32* refnum));

#define OPEN_READ_WRITE 0
#define DENY_READ_WRITE 0

QX_RESUME(body, body_step);

qx_u32 qx_dispatch(qx_i32 selector, void* ds) {
  (void)ds;
  return selector == 0 ? body_addr() : 0;
}

qx_u32 body_step(void* ds) {
  volatile qx_u32* d = (volatile qx_u32*)((char*)ds + 200);
  qx_u32 ref = 0;
  qxrt_783_InitQEFromVI(ds);
  d[4] = (qx_u32)qxrt_827_FileOpenRefnum((void*)d[0], OPEN_READ_WRITE, DENY_READ_WRITE, 0, 0, &ref);
  d[2] = ref;
  d[5] = (qx_u32)qxrt_827_FileOpenRefnum((void*)d[1], OPEN_READ_WRITE, DENY_READ_WRITE, 0, 0, &ref);
  d[3] = ref;
  qxrt_784_QEFinished(ds);
  return 0;
}
