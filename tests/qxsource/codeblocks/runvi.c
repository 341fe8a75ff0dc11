/* Test code block of a VI that runs at top level or as a sub-VI through the calling protocol.
 * Data area after the 200-byte header (u32 words):
 *  0 iterations done in this run          1 iterations wanted (0: loop until aborted)
 *  2 result: the sum of the iteration numbers
 *  3 iteration at which the VI suspends itself (0: never)
 *  4 aborts seen (selector 3)             5 ends of a top-level run seen
 *  6 a sub-VI's data space to call once per iteration (0: none)
 *  7 sub-VI calls made in this run        8 the sub-VI's result after the last call
 *  9 callback procedure to register in the first iteration (0: none), 10 its data, 11 its kind
 * 12 result of that registration        13 callee run-mode word for the sub-VI calls
 * 14 starts (selector 0)                 15 value of EndTopLevelRun at the last end */
#include "qxcode.h"

QXRT(770, void, PQInsert, (void*, void*));
QXRT(773, qx_i32, EndTopLevelRun, (void*));
QXRT(780, void, SuspendVI, (void*));
QXRT(783, void, InitQEFromVI, (void*));
QXRT(784, void, QEFinished, (void*));
QXRT(860, qx_i32, AddStateCallback, (void*, qx_u32, qx_i32));

/* Header fields. */
#define W(ds, off) (*(qx_u32 volatile*)((char*)(ds) + (off)))
#define H(ds, off) (*(short volatile*)((char*)(ds) + (off)))
#define OWNER 16
#define WAITQ 36
#define CALLER 84
#define OWN 88
#define CALL 120
#define BASEPRI 152
#define REQPRI 154
/* Queue element fields. */
#define E_NEXT 0
#define E_DS 4
#define E_PRI 10
#define E_RESUME 12
#define E_MODE 20

#define D(ds) ((qx_u32 volatile*)((char*)(ds) + 200))

QX_RESUME(entry, entry_step);
QX_RESUME(body, body_step);
QX_RESUME(after_sub, after_sub_step);
QX_RESUME(end, end_step);

/* The call of this VI by the current element: records the caller and switches the current
 * element to the call element (or parks the caller in the wait queue while a call is served). */
static qx_u32 enter_call(char* ds, char* caller) {
  char* call = ds + CALL;
  short pri;
  if (W(ds, CALLER) != 0) {
    qxrt_770_PQInsert((void*)W(ds, WAITQ), caller);
    return 0;
  }
  W(ds, CALLER) = (qx_u32)caller;
  W(call, E_DS) = (qx_u32)ds;
  qxrt_current = call;
  pri = H(caller, E_PRI) > H(ds, BASEPRI) ? H(caller, E_PRI) : H(ds, BASEPRI);
  H(call, E_PRI) = pri;
  H(ds, REQPRI) = pri;
  qxrt_783_InitQEFromVI(ds);
  D(ds)[0] = 0;
  D(ds)[2] = 0;
  D(ds)[7] = 0;
  return body_addr();
}

qx_u32 qx_dispatch(qx_i32 selector, void* ds, qx_u32 a) {
  char* d = (char*)ds;
  if (selector == 0) {
    D(d)[14] = D(d)[14] + 1;
    W(d + OWN, E_RESUME) = entry_addr();
    return 0;
  }
  if (selector == 1 || selector == 2) return (qx_u32)(d + CALL);
  if (selector == 3) {
    /* The aborted call chain: this VI's call and the sub-VI call it waits on. */
    char* sub = (char*)D(d)[6];
    (void)a;
    if (sub != 0 && W(sub, CALLER) == (qx_u32)(d + CALL)) W(sub, CALLER) = 0;
    W(d, CALLER) = 0;
    D(d)[4] = D(d)[4] + 1;
    return 0;
  }
  /* Private selector: a call of this VI by the element a (the caller's current element). */
  if (selector == 16) return enter_call(d, (char*)a);
  return 0;
}

/* Entered under the own element at the start of a top-level run. */
qx_u32 entry_step(void* ds) {
  char* d = (char*)ds;
  W(d + OWN, E_RESUME) = end_addr();
  return enter_call(d, d + OWN);
}

static qx_u32 finish_or_loop(char* d) {
  char* caller;
  if (D(d)[1] == 0 || D(d)[0] < D(d)[1]) return body_addr();
  qxrt_784_QEFinished(d);
  caller = (char*)W(d, CALLER);
  W(d, CALLER) = 0;
  qxrt_current = caller;
  return W(caller, E_RESUME);
}

qx_u32 body_step(void* ds) {
  char* d = (char*)ds;
  char* sub;
  char* call = d + CALL;
  D(d)[0] = D(d)[0] + 1;
  D(d)[2] = D(d)[2] + D(d)[0];
  if (D(d)[0] == 1 && D(d)[9] != 0)
    D(d)[12] = (qx_u32)qxrt_860_AddStateCallback((void*)D(d)[9], D(d)[10], (qx_i32)D(d)[11]);
  if (D(d)[3] != 0 && D(d)[0] == D(d)[3]) {
    /* Suspended: the call element waits off the queues until a resume hands it back. */
    W(call, E_RESUME) = after_sub_addr();
    qxrt_780_SuspendVI((void*)W(d, OWNER));
    return 0;
  }
  sub = (char*)D(d)[6];
  if (sub != 0) {
    qx_u32 (*dispatch)(qx_i32, void*, qx_u32) = (qx_u32(*)(qx_i32, void*, qx_u32))W(sub, 20);
    D(d)[7] = D(d)[7] + 1;
    W(call, E_RESUME) = after_sub_addr();
    W(call, E_MODE) = D(d)[13];
    return dispatch(16, sub, (qx_u32)call);
  }
  return finish_or_loop(d);
}

qx_u32 after_sub_step(void* ds) {
  char* d = (char*)ds;
  char* sub = (char*)D(d)[6];
  if (sub != 0) D(d)[8] = D(sub)[2];
  return finish_or_loop(d);
}

/* Back under the own element when the top-level call has ended. */
qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  qx_i32 again;
  D(d)[5] = D(d)[5] + 1;
  again = qxrt_773_EndTopLevelRun((void*)W(d, OWNER));
  D(d)[15] = (qx_u32)again;
  if (again) return entry_step(d);
  return 0;
}
