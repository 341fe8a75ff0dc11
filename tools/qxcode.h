/* Conventions for code blocks built by tools/codeblock.py from small C sources.
 *
 * A code block is entered in two ways: its dispatch entry qx_dispatch(selector, ds, ...) is an
 * ordinary C function, and its resume addresses are entered with the data-space header in EBP
 * and answer the next resume address in EAX (0 when the code finished). QX_RESUME makes such a
 * resume stub around a C step function, and a companion that answers the stub's address at
 * run time (computed from the program counter: the block has no relocation for its own code).
 *
 * Run-time routines are called through routine-table entries declared with QXRT; their
 * addresses are bound at load by the relocation list. The code must not use static data,
 * string literals, switch tables or library calls: the tool refuses what it cannot bind.
 * Build with: -O2 -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables -fno-builtin
 * -ffreestanding -fno-jump-tables. */
#ifndef QXCODE_H
#define QXCODE_H

typedef unsigned int qx_u32;
typedef int qx_i32;

/* Routine-table entry index: QXRT(769, void, EnqueueRunQ, (void*)) declares qxrt_769_EnqueueRunQ. */
#define QXRT(index, ret, name, args) extern ret qxrt_##index##_##name args

/* A routine's address as a value (for handler procedures): a move of the constant into a
 * register, which the fix-up patches with the absolute address. */
#define QXRT_ADDR(index, name)                                     \
  ({                                                               \
    void* qx_a_;                                                   \
    __asm__("movl $_qxrt_" #index "_" #name ", %0" : "=r"(qx_a_)); \
    qx_a_;                                                         \
  })

/* Run-time variables, bound by address. */
extern volatile qx_u32 qxrt_slice;  /* the slice word: 0 means yield soon */
extern void* volatile qxrt_current; /* the kernel's current element */
extern qx_u32 qxrt_globals[6];      /* RunTimeGlobals */
extern void* QXRTTable[];

/* QX_RESUME(stub, step): `stub` is entered with the data space in EBP and calls
 * qx_u32 step(void* ds), whose result is the next resume address (0 when finished);
 * stub_addr() answers the stub's address in the loaded block. */
#define QX_RESUME(stub, step) \
  qx_u32 step(void* ds);      \
  qx_u32 stub##_addr(void);   \
  __asm__(                    \
      ".text\n"               \
      "_" #stub               \
      ":\n"                   \
      "  pushl %ebp\n"        \
      "  call _" #step        \
      "\n"                    \
      "  addl $4, %esp\n"     \
      "  ret\n"               \
      "_" #stub               \
      "_addr:\n"              \
      "  call 1f\n"           \
      "1: popl %eax\n"        \
      "  subl $(1b - _" #stub \
      "), %eax\n"             \
      "  ret\n")

/* Showing an indicator's new value: the value is written at its data-space offset (the
 * controls' offsets header of the VI gives it and the control's ObjID), then routine 776 shows it
 * on the panel held in the data-space header's word 32 (nothing while the panel is not shown). */
QXRT(776, qx_i32, DisplayObjValue, (void*, qx_u32, void*, void*));
#define QX_DS_PANEL_HEAP(ds) (*(void**)((char*)(ds) + 32))
static inline void qx_show_i32(void* ds, qx_u32 offset, qx_u32 obj, qx_i32 value) {
  qx_i32* at = (qx_i32*)((char*)ds + offset);
  *at = value;
  (void)qxrt_776_DisplayObjValue(QX_DS_PANEL_HEAP(ds), obj, 0, at);
}
/* A string indicator's value is a handle: the caller fills it, this shows it. */
static inline void qx_show_value(void* ds, qx_u32 offset, qx_u32 obj) {
  (void)qxrt_776_DisplayObjValue(QX_DS_PANEL_HEAP(ds), obj, 0, (char*)ds + offset);
}

/* Controls' values from their defaults (the controls' offsets header gives both offsets), as
 * the dispatch entry does after load (selector 6) and on a reset (selector 12). A scalar is
 * copied byte by byte; a string or other handle value becomes a copy of its default handle
 * (an empty default leaves the value as it is). A failed copy answers its error. */
QXRT(301, qx_i32, DZSetHandleFromPtr, (const void* src, void* h, qx_i32 n));
QXRT(309, qx_i32, DZGetHandleSize, (void* h));
QXRT(310, qx_i32, DZCopyHandle, (void** hp));
QXRT(313, qx_i32, DZSetHandleSize, (void* h, qx_i32 size));
static inline void qx_default_scalar(void* ds, qx_u32 value, qx_u32 def, qx_u32 size) {
  volatile unsigned char* to = (volatile unsigned char*)ds + value;
  const unsigned char* from = (const unsigned char*)ds + def;
  qx_u32 i;
  for (i = 0; i < size; ++i) to[i] = from[i];
}
static inline qx_i32 qx_default_handle(void* ds, qx_u32 value, qx_u32 def) {
  void** to = (void**)((char*)ds + value);
  void* from = *(void**)((char*)ds + def);
  if (from == 0 || *(void**)from == 0) return 0;
  if (*to != 0) return qxrt_301_DZSetHandleFromPtr(*(void**)from, *to, qxrt_309_DZGetHandleSize(from));
  *to = from;
  return qxrt_310_DZCopyHandle(to);
}

/* Appends n bytes to a string value (an LStr handle: i32 length, then the bytes); a string
 * without a handle gets one. */
QXRT(312, void*, DZNewHandleClear, (qx_i32 size));
static inline qx_i32 qx_append_text(void* ds, qx_u32 offset, const char* s, qx_i32 n) {
  void** slot = (void**)((char*)ds + offset);
  void* h = *slot;
  qx_i32 len, err, i;
  volatile char* at;
  if (h == 0 && (h = *slot = qxrt_312_DZNewHandleClear(4)) == 0) return 2;
  if (*(void**)h == 0) return 2;
  len = **(qx_i32**)h;
  if ((err = qxrt_313_DZSetHandleSize(h, 4 + len + n)) != 0) return err;
  at = (volatile char*)(*(qx_i32**)h + 1) + len;
  for (i = 0; i < n; ++i) at[i] = s[i];
  **(qx_i32**)h = len + n;
  return 0;
}
/* A string value emptied (its handle kept). */
static inline void qx_clear_text(void* ds, qx_u32 offset) {
  void* h = *(void**)((char*)ds + offset);
  if (h != 0 && *(void**)h != 0) **(qx_i32**)h = 0;
}

/* Yield when the slice word says so: the step answers its resume address. */
#define QX_SHOULD_YIELD() (qxrt_slice == 0)

/* A one-dimensional i32 array value (a handle: i32 length, then the elements): its words, or 0
 * for an array without handle; sized to n elements through the routine table's array sizing,
 * which leaves the length word to the caller (set here). The sizing's error is answered. */
QXRT(887, qx_i32, SetNumArraySize, (qx_i32 code, qx_i32 n, void** slot, qx_i32 count));
#define QX_CODE_I32 3
static inline volatile qx_i32* qx_i32_array_words(void* ds, qx_u32 offset) {
  qx_i32** h = *(qx_i32***)((char*)ds + offset);
  return h == 0 || *h == 0 ? 0 : (volatile qx_i32*)*h;
}
static inline qx_i32 qx_size_i32_array(void* ds, qx_u32 offset, qx_i32 n) {
  qx_i32 err = qxrt_887_SetNumArraySize(QX_CODE_I32, 1, (void**)((char*)ds + offset), n);
  volatile qx_i32* a = qx_i32_array_words(ds, offset);
  if (err == 0 && a != 0) a[0] = n;
  return err;
}

/* Selectors 14 and 15 of the dispatch entry (ExecSetCtlData, ExecGetCtlData): a control's
 * value stored from, or fetched to, the address the run-time gives (a logged control's place in
 * its datalog record). value is the control's value offset, size its bytes (0: the value is a
 * handle of flat data, a string or a numeric array), obj its ObjID. A fetch copies a handle's
 * bytes into the handle found at the address (a new handle when there is none); a store copies
 * them into the control's own handle and shows the new value. Answers an error code. */
#define QX_SEL_SET_CTL_DATA 14
#define QX_SEL_GET_CTL_DATA 15
static inline qx_i32 qx_copy_flat_handle(void** to, void* from) {
  if (from == 0 || *(void**)from == 0) return 0;
  if (*to != 0) return qxrt_301_DZSetHandleFromPtr(*(void**)from, *to, qxrt_309_DZGetHandleSize(from));
  *to = from;
  return qxrt_310_DZCopyHandle(to);
}
static inline qx_i32 qx_ctl_data(void* ds, qx_i32 selector, qx_u32 value, qx_u32 size, qx_u32 obj, void* at) {
  void** slot = (void**)((char*)ds + value);
  qx_i32 err = 0;
  if (at == 0) return 1;
  if (selector == QX_SEL_GET_CTL_DATA) {
    if (size != 0) qx_default_scalar(at, 0, (qx_u32)((char*)ds + value - (char*)at), size);
    else err = qx_copy_flat_handle((void**)at, *slot);
    return err;
  }
  if (size != 0) qx_default_scalar(ds, value, (qx_u32)((char*)at - (char*)ds), size);
  else err = qx_copy_flat_handle(slot, *(void**)at);
  if (err == 0) qx_show_value(ds, value, obj);
  return err;
}

#endif
