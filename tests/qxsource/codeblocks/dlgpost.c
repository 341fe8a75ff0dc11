/* Test code block: fills a dialog request in its data area, posts it to the user-interface
 * thread and waits on the request's occurrence; with word 4 set it gives up at once after the
 * post instead.
 * Data area after the 200-byte header (u32 words): 0, 1, 2 the request's inputs (file: start,
 * result, prompt; one button: message, button; two buttons: message, button 1, button 2), 3 the
 * kind, 4 give up after the post, 5 the file request's select mode, 6 the post's result, 7 the
 * occurrence, 8 its handler, 9 the answer word of a two-button request, 10 the end reached
 * (1 given up, 2 answered, 3 not posted), 11.. the request (13 words). */
#include "qxcode.h"

QXRT(129, qx_i32, WPostEvent, (void* event, qx_i32 unique, qx_i32 mode));
QXRT(457, qx_u32, NewOccurrence, (void));
QXRT(458, qx_i32, DisposeOccurrence, (qx_u32 occ));
QXRT(459, void*, NewOccurHandler, (qx_u32 occ, void* proc, qx_u32 arg));
QXRT(460, qx_i32, DisposeOccurHandler, (void* handler));
QXRT(461, qx_i32, OnOccurrence, (void* handler, qx_i32 reset));
QXRT(769, void, EnqueueRunQ, (void* element));
QXRT(783, void, InitQEFromVI, (void*));
QXRT(784, void, QEFinished, (void*));
QXRT(845, void*, NewDialogRequest, (void* request, qx_i32 kind));

#define REQUEST_EVENT (-1000)
#define ROOT_WINDOW 0xFFFFFFFEu
#define POSTED_PROC 4
#define POST_TOP_LEVEL 1

QX_RESUME(body, body_step);
QX_RESUME(answered, answered_step);

qx_u32 qx_dispatch(qx_i32 selector, void* ds) {
  (void)ds;
  return selector == 0 ? body_addr() : 0;
}

static volatile qx_u32* Words(void* ds) { return (volatile qx_u32*)((char*)ds + 200); }

qx_u32 body_step(void* ds) {
  volatile qx_u32* d = Words(ds);
  volatile qx_u32* req = d + 11;
  volatile unsigned short* half = (volatile unsigned short*)req;
  qx_u32 event[10];
  qx_u32 occ, i;
  void* proc;
  void* handler = 0;
  volatile qx_u32* element = (volatile qx_u32*)qxrt_current;
  qxrt_783_InitQEFromVI(ds);
  for (i = 0; i < 13; ++i) req[i] = 0;
  /* The inputs go to words 4, 5, 6 of the request (the first union words of every kind). */
  req[4] = d[0];
  req[5] = d[1];
  if (d[3] == 0) {
    req[10] = d[2];
    half[22] = (unsigned short)d[5];
  } else {
    req[6] = d[2];
    if (d[3] == 2) req[7] = (qx_u32)(d + 9);
  }
  occ = qxrt_457_NewOccurrence();
  d[7] = occ;
  req[1] = occ;
  proc = qxrt_845_NewDialogRequest((void*)req, (qx_i32)d[3]);
  req[0] = (qx_u32)proc;
  if (proc == 0 || occ == 0) {
    d[10] = 3;
    qxrt_784_QEFinished(ds);
    return 0;
  }
  if (d[4] == 0) {
    /* Woken by the occurrence: its handler queues this element again, at the next step. */
    handler = qxrt_459_NewOccurHandler(occ, QXRT_ADDR(769, EnqueueRunQ), (qx_u32)element);
    d[8] = (qx_u32)handler;
    element[3] = answered_addr();
    (void)qxrt_461_OnOccurrence(handler, 0);
  }
  for (i = 0; i < 10; ++i) event[i] = 0;
  event[0] = (qx_u32)REQUEST_EVENT;
  event[1] = ROOT_WINDOW;
  event[2] = POSTED_PROC;
  event[3] = (qx_u32)proc;
  d[6] = (qx_u32)qxrt_129_WPostEvent(event, 0, POST_TOP_LEVEL);
  if (d[4] != 0 || d[6] != 0) {
    /* Given up (or never posted): the user-interface thread must leave the request alone. */
    *(volatile qx_u32*)*(void**)proc = 1;
    if (handler != 0) (void)qxrt_460_DisposeOccurHandler(handler);
    (void)qxrt_458_DisposeOccurrence(occ);
    d[10] = d[6] != 0 ? 3 : 1;
    qxrt_784_QEFinished(ds);
  }
  return 0;
}

qx_u32 answered_step(void* ds) {
  volatile qx_u32* d = Words(ds);
  (void)qxrt_460_DisposeOccurHandler((void*)d[8]);
  (void)qxrt_458_DisposeOccurrence(d[7]);
  d[10] = 2;
  qxrt_784_QEFinished(ds);
  return 0;
}
