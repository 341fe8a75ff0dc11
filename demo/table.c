/* Diagram of "Demo Table.vi", the demo application's top-level VI: for n = 1 .. Rows it calls
 * "Demo Square.vi", formats the row with the run-time's text formatter and writes it to a text
 * file next to the executable (the file routines of the routine table); then a footer with the
 * sum of the squares, and the application is asked to quit. The row count is the Rows
 * control (1 to 100, default 10), read before every row.
 * Its panel shows the running sum (the Sum indicator), the rows so far (the Table indicator) and
 * the squares so far (the Squares array, grown by the routine table's array sizing), about 200 ms
 * apart, and stays on screen for about two seconds before the quit; the waits yield
 * to the scheduler, so the window keeps answering. Its Stop button (a Boolean that flips when
 * released, also bound to Escape) ends the table after the current row, footer included; the
 * diagram reads it between rows and turns it off again when it has acted on it. The data-space
 * offsets come from the header tools/vibuild.py writes from table.json: the controls' values
 * and defaults, then row, sum, status (i32), file, path (the open File and Path while the table
 * is written), until (the end of the current wait), header, row format, sum format (strings),
 * the address of the subVI's data space (written there by the linker). */
#include "vicall.h"
#include "table_controls.h"

QXRT(40, qx_i32, FormatToCStr, (char* dst, const char* fmt, ...));
QXRT(321, qx_i32, FCreateAlways, (void** file, void* path, qx_i32 perm, qx_i32 access, qx_i32 deny, void* group));
QXRT(324, qx_i32, FClose, (void* file));
QXRT(330, qx_i32, FWrite, (void* file, qx_i32 count, qx_i32* put, const void* buf));
QXRT(340, qx_i32, FAppendName, (void* path, const unsigned char* name));
QXRT(344, qx_i32, FStripLastName, (void* path, void* result));
QXRT(347, void*, FEmptyPath, (void* path));
QXRT(349, qx_i32, FDisposePath, (void* path));
QXRT(1009, qx_i32, FAppPath, (void* path));
QXRT(96, qx_u32, MilliTicks, (void));
QXRT(121, void, WUpdate, (void* window));
QXRT(143, void, WSleep, (qx_i32 ms));
QXRT(1052, void, QuitApplication, (void));

/* The diagram reads the controls' values (their defaults since load or reset). */
#define ROWS QX_ROWS_VALUE
#define FILE_NAME QX_FILE_NAME_VALUE
#define ROW QX_DATA_ROW
#define SUM QX_DATA_SUM
#define STATUS QX_DATA_STATUS
#define FILE_REF QX_DATA_FILE
#define PATH QX_DATA_PATH
#define UNTIL QX_DATA_UNTIL
#define HEADER QX_DATA_HEADER
#define ROW_FORMAT QX_DATA_ROW_FORMAT
#define SUM_FORMAT QX_DATA_SUM_FORMAT
#define SUB_DS QX_DATA_DEMO_SQUARE_VI_DATA_SPACE
#define STOP QX_STOP_VALUE
#define SQUARES QX_SQUARES_VALUE
/* A Boolean's value: the top bit of its 16-bit word. */
#define BOOL_TRUE 0x8000
/* The subVI's data: n, square, text. */
#define SUB_N 200
#define SUB_SQUARE 204
#define SUB_TEXT 208

#define FILE_PERM 0666
#define ACCESS_WRITE 2
#define DENY_WRITE 1
#define ERR_BAD_ARG 1
#define ERR_NOT_LINKED 1003
#define LINE_MAX 400
#define ROWS_MAX 100
#define SHOW_MS 2000
#define ROW_MS 200
#define POLL_MS 5

QX_RESUME(entry, entry_step);
QX_RESUME(body, body_step);
QX_RESUME(after_sub, after_sub_step);
QX_RESUME(end, end_step);
QX_RESUME(pause, pause_step);
QX_RESUME(show, show_step);

/* The bytes and length of a string member (an LStr handle). */
static const char* lstr_bytes(char* d, int off, qx_i32* len) {
  qx_i32** h = (qx_i32**)W(d, off);
  if (h == 0 || *h == 0) {
    *len = 0;
    return 0;
  }
  *len = **h;
  return (const char*)(*h + 1);
}

/* A string member as a C string in buf (at most max - 1 characters). */
static void lstr_to_cstr(char* d, int off, char* buf, qx_i32 max) {
  qx_i32 len, i;
  const char* s = lstr_bytes(d, off, &len);
  if (len > max - 1) len = max - 1;
  for (i = 0; i < len; ++i) ((volatile char*)buf)[i] = s[i];
  buf[len] = 0;
}

static qx_i32 write_bytes(char* d, const char* s, qx_i32 len) {
  qx_i32 put = 0;
  qx_i32 err = qxrt_330_FWrite((void*)W(d, FILE_REF), len, &put, s);
  return err != 0 ? err : put == len ? 0 : ERR_BAD_ARG;
}

static void close_file(char* d) {
  if (W(d, FILE_REF) != 0) {
    qx_i32 err = qxrt_324_FClose((void*)W(d, FILE_REF));
    if (W(d, STATUS) == 0) W(d, STATUS) = (qx_u32)err;
    W(d, FILE_REF) = 0;
  }
  if (W(d, PATH) != 0) {
    (void)qxrt_349_FDisposePath((void*)W(d, PATH));
    W(d, PATH) = 0;
  }
}

/* The footer, the file closed; the panel shows a while, then the quit is asked for. */
static qx_u32 finish(char* d) {
  if (W(d, STATUS) == 0) {
    char fmt[LINE_MAX], line[LINE_MAX];
    qx_i32 n;
    lstr_to_cstr(d, SUM_FORMAT, fmt, LINE_MAX);
    n = qxrt_40_FormatToCStr(line, fmt, (qx_i32)W(d, SUM));
    W(d, STATUS) = (qx_u32)write_bytes(d, line, n);
  }
  close_file(d);
  qxrt_121_WUpdate((void*)-3);
  W(d, UNTIL) = qxrt_96_MilliTicks() + SHOW_MS;
  return show_addr();
}

/* Whether the wait that ends at UNTIL is still on: then a short sleep before the step yields. */
static int waiting(char* d) {
  if ((qx_i32)(qxrt_96_MilliTicks() - W(d, UNTIL)) >= 0) return 0;
  qxrt_143_WSleep(POLL_MS);
  return 1;
}

static qx_u32 fail(char* d, qx_i32 err) {
  W(d, STATUS) = (qx_u32)err;
  return finish(d);
}

/* The square appended to the Squares array and shown (an array that cannot grow stays). */
static void append_square(char* d, qx_i32 square) {
  volatile qx_i32* a = qx_i32_array_words(d, SQUARES);
  qx_i32 n = a != 0 ? a[0] : 0;
  if (qx_size_i32_array(d, SQUARES, n + 1) != 0) return;
  qx_i32_array_words(d, SQUARES)[1 + n] = square;
  qx_show_value(d, SQUARES, QX_SQUARES_OBJ);
}

/* The row count: the Rows control as it is now, kept to 1 .. ROWS_MAX. */
static qx_i32 row_count(char* d) {
  qx_i32 n = (qx_i32)W(d, ROWS);
  return n < 1 ? 1 : n > ROWS_MAX ? ROWS_MAX : n;
}

/* The next row: the subVI is called with n, or the table is done. The Rows control is read
 * before every row, so that a count typed while the table runs takes effect at once. */
static qx_u32 next_row(char* d) {
  qx_u32 row = W(d, ROW) + 1;
  char* sub = (char*)W(d, SUB_DS);
  if ((qx_i32)row > row_count(d)) return finish(d);
  if (sub == 0) return fail(d, ERR_NOT_LINKED);
  W(d, ROW) = row;
  W(sub, SUB_N) = row;
  return vi_call(d, sub, after_sub_addr());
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
    qx_default_scalar(d, QX_ROWS_VALUE, QX_ROWS_DEFAULT, 4);
    qx_default_scalar(d, QX_SUM_VALUE, QX_SUM_DEFAULT, 4);
    qx_default_scalar(d, QX_STOP_VALUE, QX_STOP_DEFAULT, 2);
    (void)qx_default_handle(d, QX_FILE_NAME_VALUE, QX_FILE_NAME_DEFAULT);
    (void)qx_default_handle(d, QX_TABLE_VALUE, QX_TABLE_DEFAULT);
    (void)qx_default_handle(d, QX_SQUARES_VALUE, QX_SQUARES_DEFAULT);
    return 0;
  }
  /* An abort or a disposal leaves no file open. */
  if (selector == 3 || selector == 4) close_file(d);
  return vi_common_selector(selector, d);
}

qx_u32 entry_step(void* ds) {
  char* d = (char*)ds;
  W(d + DS_OWN, E_RESUME) = end_addr();
  return vi_enter_call(d, d + DS_OWN, body_addr());
}

qx_u32 body_step(void* ds) {
  char* d = (char*)ds;
  unsigned char name[256];
  void* path;
  void* file = 0;
  qx_i32 len, i, err;
  const char* s;
  W(d, ROW) = 0;
  W(d, SUM) = 0;
  W(d, STATUS) = 0;
  qx_show_i32(d, QX_SUM_VALUE, QX_SUM_OBJ, 0);
  qx_clear_text(d, QX_TABLE_VALUE);
  qx_show_value(d, QX_TABLE_VALUE, QX_TABLE_OBJ);
  (void)qx_size_i32_array(d, SQUARES, 0);
  qx_show_value(d, SQUARES, QX_SQUARES_OBJ);
  /* The file: the name member, in the executable's folder. */
  s = lstr_bytes(d, FILE_NAME, &len);
  if (len <= 0 || len > 255) return fail(d, ERR_BAD_ARG);
  name[0] = (unsigned char)len;
  for (i = 0; i < len; ++i) ((volatile unsigned char*)name)[1 + i] = (unsigned char)s[i];
  path = qxrt_347_FEmptyPath(0);
  if (path == 0) return fail(d, ERR_BAD_ARG);
  W(d, PATH) = (qx_u32)path;
  err = qxrt_1009_FAppPath(path);
  if (err == 0) err = qxrt_344_FStripLastName(path, path);
  if (err == 0) err = qxrt_340_FAppendName(path, name);
  if (err == 0) err = qxrt_321_FCreateAlways(&file, path, FILE_PERM, ACCESS_WRITE, DENY_WRITE, 0);
  if (err != 0) return fail(d, err);
  W(d, FILE_REF) = (qx_u32)file;
  s = lstr_bytes(d, HEADER, &len);
  if (len > 0 && (err = write_bytes(d, s, len)) != 0) return fail(d, err);
  return next_row(d);
}

qx_u32 after_sub_step(void* ds) {
  char* d = (char*)ds;
  char* sub = (char*)W(d, SUB_DS);
  char fmt[LINE_MAX], line[LINE_MAX];
  qx_i32 n, err;
  W(d, SUM) = W(d, SUM) + W(sub, SUB_SQUARE);
  lstr_to_cstr(d, ROW_FORMAT, fmt, LINE_MAX);
  n = qxrt_40_FormatToCStr(line, fmt, (qx_i32)W(d, ROW), (void*)W(sub, SUB_TEXT));
  if ((err = write_bytes(d, line, n)) != 0) return fail(d, err);
  /* The panel follows: the sum, the row added to the table, then a pause before the next. */
  qx_show_i32(d, QX_SUM_VALUE, QX_SUM_OBJ, (qx_i32)W(d, SUM));
  if (qx_append_text(d, QX_TABLE_VALUE, line, n) == 0) qx_show_value(d, QX_TABLE_VALUE, QX_TABLE_OBJ);
  append_square(d, (qx_i32)W(sub, SUB_SQUARE));
  W(d, UNTIL) = qxrt_96_MilliTicks() + ROW_MS;
  return pause_addr();
}

/* Whether Stop was pressed: then it is turned off again (and shown so) for the next run. */
static int stop_pressed(char* d) {
  volatile unsigned short* stop = (volatile unsigned short*)(d + STOP);
  if (!(*stop & BOOL_TRUE)) return 0;
  *stop = 0;
  qx_show_value(d, STOP, QX_STOP_OBJ);
  return 1;
}

qx_u32 pause_step(void* ds) {
  char* d = (char*)ds;
  if (waiting(d)) return pause_addr();
  return stop_pressed(d) ? finish(d) : next_row(d);
}

qx_u32 show_step(void* ds) {
  char* d = (char*)ds;
  if (waiting(d)) return show_addr();
  qxrt_1052_QuitApplication();
  return vi_return(d);
}

qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  if (qxrt_773_EndTopLevelRun((void*)W(d, DS_OWNER))) return entry_step(d);
  return 0;
}
