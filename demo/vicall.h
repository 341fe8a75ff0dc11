/* The calling protocol that the demo's code blocks share: a top-level run under the data space's
 * own element, and the call of a VI by another VI's element through the private dispatch
 * selector 16. The callee records its caller, runs under its call element and hands the kernel
 * back to the caller's resume address when it is done.
 * Static functions only: a code block has no data of its own. */
#ifndef DEMO_VICALL_H
#define DEMO_VICALL_H

#include "qxcode.h"

QXRT(770, void, PQInsert, (void*, void*));
QXRT(773, qx_i32, EndTopLevelRun, (void*));
QXRT(783, void, InitQEFromVI, (void*));
QXRT(784, void, QEFinished, (void*));

/* Data-space header fields and queue-element fields. */
#define W(p, off) (*(qx_u32 volatile*)((char*)(p) + (off)))
#define H(p, off) (*(short volatile*)((char*)(p) + (off)))
#define DS_OWNER 16
#define DS_DISPATCH 20
#define DS_WAITQ 36
#define DS_CALLER 84
#define DS_OWN 88
#define DS_CALL 120
#define DS_BASEPRI 152
#define DS_REQPRI 154
#define E_DS 4
#define E_PRI 10
#define E_RESUME 12
#define E_MODE 20

/* The private selector of a call by another VI's element. */
#define SEL_CALL 16

typedef qx_u32 (*qx_dispatch_fn)(qx_i32, void*, qx_u32);

/* The call of this VI by the element caller: records it and makes the call element current (a
 * caller that finds a call in progress waits in the wait queue). Answers the body's address, or
 * 0 when the caller waits. */
static qx_u32 vi_enter_call(char* ds, char* caller, qx_u32 body) {
  char* call = ds + DS_CALL;
  short pri;
  if (W(ds, DS_CALLER) != 0) {
    qxrt_770_PQInsert((void*)W(ds, DS_WAITQ), caller);
    return 0;
  }
  W(ds, DS_CALLER) = (qx_u32)caller;
  W(call, E_DS) = (qx_u32)ds;
  qxrt_current = call;
  pri = H(caller, E_PRI) > H(ds, DS_BASEPRI) ? H(caller, E_PRI) : H(ds, DS_BASEPRI);
  H(call, E_PRI) = pri;
  H(ds, DS_REQPRI) = pri;
  qxrt_783_InitQEFromVI(ds);
  return body;
}

/* The end of a call: the caller's element becomes current again; answers its resume address. */
static qx_u32 vi_return(char* ds) {
  char* caller;
  qxrt_784_QEFinished(ds);
  caller = (char*)W(ds, DS_CALLER);
  W(ds, DS_CALLER) = 0;
  qxrt_current = caller;
  return W(caller, E_RESUME);
}

/* Calls the VI whose data space is callee from this VI's call element; the call comes back at
 * resume. */
static qx_u32 vi_call(char* ds, char* callee, qx_u32 resume) {
  char* call = ds + DS_CALL;
  qx_dispatch_fn dispatch = (qx_dispatch_fn)W(callee, DS_DISPATCH);
  W(call, E_RESUME) = resume;
  W(call, E_MODE) = 0;
  return dispatch(SEL_CALL, callee, (qx_u32)call);
}

/* The selectors every demo VI answers alike: 1 and 2 resume (the call element), 3 abort. */
static qx_u32 vi_common_selector(qx_i32 selector, char* ds) {
  if (selector == 1 || selector == 2) return (qx_u32)(ds + DS_CALL);
  if (selector == 3) W(ds, DS_CALLER) = 0;
  return 0;
}

#endif
