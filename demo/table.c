/* Diagram of "Demo Table.vi", the demo application's top-level VI: for n = 1 .. Rows it calls
 * "Demo Square.vi", formats the row with the run-time's text formatter and writes it to a text
 * file next to the executable (the file routines of the routine table); then a footer with the
 * sum of the squares, and the application is asked to quit. The file's first line holds the run's
 * date and time; its path is the executable's folder with the name member built onto it (the
 * path routines of compiled code). The file is written by refnum: a
 * byte-stream refnum from NewDatalogFile, each text written by FPBundleRWInputs and
 * FileWriteTyped; an abort leaves the file to the run-time, which closes it when the VI stops.
 * The row count is the Rows control (1 to 100, default 10), read before every row; so is the
 * Base ring, which writes the squares in decimal (item 0) or hexadecimal (item 1).
 * The VI logs its panel at completion: the run-time fetches Rows, Sum and Table through the
 * dispatch selectors 14 and 15 and appends them to "Demo Table.log" beside the executable.
 * Its panel shows the running sum (the Sum indicator), the rows so far (the Table indicator, a table
 * control of two columns "n" and "n*n": its value a 2-D array of strings grown a row at a time and
 * shown through routine 776; its user scrolls it and selects blocks of its cells), the squares so far
 * (the "Square values" array, grown by the routine table's array sizing), the Squares listbox
 * (a row for each square, given through the attribute entry with its last row kept in view), the
 * Chart and the "Squares graph" (a waveform graph of the squares, n along its X scale, whose cursor
 * n, locked to the plot, the user drags or steps with its palette to read n and n*n), about 200 ms
 * apart, and stays on screen for about two seconds before the quit (Stop pressed then quits at
 * once); the waits yield to the scheduler, so the window keeps answering. Its Stop button (a Boolean that flips when
 * released, also bound to Escape) ends the table after the current row, footer included; the
 * diagram reads it between rows and turns it off again when it has acted on it. The data-space
 * offsets come from the header tools/vibuild.py writes from table.json: the controls' values
 * and defaults, then row, sum, status (i32), file, path (the file's refnum and Path while the table
 * is written), until (the end of the current wait), header, row format, sum format, hex row
 * format, cell format, hex cell format (strings), listed and list types (the listbox's rows and
 * attribute types while the table runs), the address of the subVI's data space (written there by the linker). */
#include "vicall.h"
#include "table_controls.h"

QXRT(40, qx_i32, FormatToCStr, (char* dst, const char* fmt, ...));
QXRT(815, qx_i32, FileRefClose, (qx_u32 refnum));
QXRT(825, qx_i32, NewDatalogFile, (void* path, qx_i32 deny, void* group, void* perm, void* rec_type, qx_i32 rec_offset,
                                   qx_u32* refnum, qx_u32 replace));
QXRT(838, qx_i32, FileWriteTyped, (void* data, qx_u32 header, qx_i32* pos));
QXRT(892, qx_i32, FPBundleRWInputs, (qx_u32 refnum, void* ref_type, qx_i32 ref_offset, qx_u32 pos_mode,
                                     qx_i32 pos_offset, void* elem_type, qx_i32 elem_offset, qx_u32 convert));
QXRT(97, qx_u32, GetSecsNow, (void));
QXRT(308, qx_i32, DZDisposeHandle, (void* h));
QXRT(814, qx_i32, FileBuildPath, (void* base, void* name, const void* name_td, void* out));
QXRT(834, qx_i32, FileStripPath, (void* path, void* parent, void* name));
QXRT(839, qx_i32, FormatDateString, (void* out, qx_u32 stamp, qx_i32 style));
QXRT(840, qx_i32, FormatTimeString, (void* out, qx_u32 stamp, qx_u32 flags));
QXRT(347, void*, FEmptyPath, (void* path));
QXRT(349, qx_i32, FDisposePath, (void* path));
QXRT(1009, qx_i32, FAppPath, (void* path));
QXRT(96, qx_u32, MilliTicks, (void));
QXRT(121, void, WUpdate, (void* window));
QXRT(143, void, WSleep, (qx_i32 ms));
QXRT(1052, void, QuitApplication, (void));
QXRT(941, qx_i32, ReportError, (qx_i32 code, const void* extra));
QXRT(1038, void, CtlAttrAccess,
     (void* heap, qx_u32 obj, void* types, qx_i32 offset, qx_i32 get, qx_i32 now, qx_i32 index, void* data));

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
#define BASE QX_BASE_VALUE
#define HEX_ROW_FORMAT QX_DATA_HEX_ROW_FORMAT
#define CELL_FORMAT QX_DATA_CELL_FORMAT
#define HEX_CELL_FORMAT QX_DATA_HEX_CELL_FORMAT
#define TABLE QX_TABLE_VALUE
/* The table's columns: n and its square. */
#define TABLE_COLS 2
/* The Base ring's item for hexadecimal squares. */
#define BASE_HEX 1
#define SQUARES QX_SQUARE_VALUES_VALUE
/* The Squares listbox's rows so far (an array of strings) and its attribute types (a handle). */
#define LISTED QX_DATA_LISTED
#define LIST_TYPES QX_DATA_LIST_TYPES
#define CHART QX_CHART_VALUE
/* The Squares graph's value: its one plot, an i32 array of the squares so far. */
#define GRAPH QX_SQUARES_GRAPH_VALUE
/* The pause after each row: the Pause slide's milliseconds, kept to 0 .. PAUSE_MAX. */
#define PAUSE QX_PAUSE_MS_VALUE
#define PAUSE_MAX 500
/* A Boolean's value: the top bit of its 16-bit word. */
#define BOOL_TRUE 0x8000
/* The subVI's data: n, square, text. */
#define SUB_N 200
#define SUB_SQUARE 204
#define SUB_TEXT 208

#define DENY_WRITE 1
#define REPLACE 1
#define POS_CURRENT 2
#define HEADER_OFF 0
/* Descriptor words: total size, then the type word (code in the low byte). */
#define TD_REFNUM 0x70
#define TD_STRING 0x30
#define ERR_BAD_ARG 1
#define ERR_MEM_FULL 2
#define ERR_NOT_LINKED 1003
#define LINE_MAX 400
#define ROWS_MAX 100
#define SHOW_MS 2000
#define POLL_MS 5
#define DATE_SHORT 0
#define WITH_SECONDS 0x8000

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

/* A line of text as a string of the run-time: its count, then its bytes. */
struct text_buf {
  qx_i32 cnt;
  char bytes[LINE_MAX];
};

/* Writes the string whose handle field is at field, without its count, at the file's position.
 * The descriptors live on the stack, each behind a master pointer of its own, for the two calls
 * that use them. */
static qx_i32 write_text(char* d, void* field) {
  unsigned short ref_td[3], str_td[2];
  void* ref_mp = ref_td;
  void* str_mp = str_td;
  qx_i32 pos = 0;
  qx_i32 err;
  ref_td[0] = 6;
  ref_td[1] = TD_REFNUM;
  ref_td[2] = 0;
  str_td[0] = 4;
  str_td[1] = TD_STRING;
  err = qxrt_892_FPBundleRWInputs(W(d, FILE_REF), &ref_mp, 0, POS_CURRENT, 0, &str_mp, 0, 0);
  return err != 0 ? err : qxrt_838_FileWriteTyped(field, HEADER_OFF, &pos);
}

static qx_i32 write_line(char* d, struct text_buf* line) {
  void* mp = line;
  void* h = &mp;
  return write_text(d, &h);
}

/* Appends a string member's bytes (an LStr handle) to the line. */
static void append_lstr(struct text_buf* line, void* h) {
  qx_i32 len = h != 0 && *(qx_i32**)h != 0 ? **(qx_i32**)h : 0;
  const char* s = (const char*)(*(qx_i32**)h + 1);
  qx_i32 i;
  if (len > LINE_MAX - 3 - line->cnt) len = LINE_MAX - 3 - line->cnt;
  for (i = 0; i < len; ++i) ((volatile char*)line->bytes)[line->cnt + i] = s[i];
  line->cnt += len;
}

/* The first line: the run's date and time, "<date> <time>". */
static qx_i32 write_stamp(char* d) {
  struct text_buf line;
  qx_u32 now = qxrt_97_GetSecsNow();
  void* date = qxrt_312_DZNewHandleClear(4);
  void* time = qxrt_312_DZNewHandleClear(4);
  qx_i32 err = date != 0 && time != 0 ? 0 : ERR_MEM_FULL;
  if (err == 0) err = qxrt_839_FormatDateString(date, now, DATE_SHORT);
  if (err == 0) err = qxrt_840_FormatTimeString(time, now, WITH_SECONDS);
  if (err == 0) {
    /* Byte by byte through a volatile pointer: the compiler would take CR LF from static data. */
    volatile char* at = line.bytes;
    line.cnt = 0;
    append_lstr(&line, date);
    at[line.cnt++] = ' ';
    append_lstr(&line, time);
    at[line.cnt++] = '\r';
    at[line.cnt++] = '\n';
    err = write_line(d, &line);
  }
  if (date != 0) (void)qxrt_308_DZDisposeHandle(date);
  if (time != 0) (void)qxrt_308_DZDisposeHandle(time);
  return err;
}

static void forget_path(char* d) {
  if (W(d, PATH) != 0) {
    (void)qxrt_349_FDisposePath((void*)W(d, PATH));
    W(d, PATH) = 0;
  }
}

static void close_file(char* d) {
  if (W(d, FILE_REF) != 0) {
    qx_i32 err = qxrt_815_FileRefClose(W(d, FILE_REF));
    if (W(d, STATUS) == 0) W(d, STATUS) = (qx_u32)err;
    W(d, FILE_REF) = 0;
  }
  forget_path(d);
}

static void list_drop(char* d);

/* The footer, the file closed; the panel shows a while, then the quit is asked for. */
static qx_u32 finish(char* d) {
  if (W(d, STATUS) == 0) {
    char fmt[LINE_MAX];
    struct text_buf line;
    lstr_to_cstr(d, SUM_FORMAT, fmt, LINE_MAX);
    line.cnt = qxrt_40_FormatToCStr(line.bytes, fmt, (qx_i32)W(d, SUM));
    W(d, STATUS) = (qx_u32)write_line(d, &line);
  }
  close_file(d);
  list_drop(d);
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

/* A table that cannot be written: the user is told why in an alert, then the run ends as usual. */
static qx_u32 fail(char* d, qx_i32 err) {
  W(d, STATUS) = (qx_u32)err;
  (void)qxrt_941_ReportError(err, 0);
  return finish(d);
}

/* The square appended to an i32 array indicator (the Squares array, the Squares graph's plot)
 * and shown; an array that cannot grow stays. */
static void append_square(char* d, qx_u32 value, qx_u32 obj, qx_i32 square) {
  volatile qx_i32* a = qx_i32_array_words(d, value);
  qx_i32 n = a != 0 ? a[0] : 0;
  if (qx_size_i32_array(d, value, n + 1) != 0) return;
  qx_i32_array_words(d, value)[1 + n] = square;
  qx_show_value(d, value, obj);
}

/* An i32 array indicator emptied and shown. */
static void clear_squares(char* d, qx_u32 value, qx_u32 obj) {
  (void)qx_size_i32_array(d, value, 0);
  qx_show_value(d, value, obj);
}

/* The Table's value: a handle of {i32 rows, i32 columns, rows x columns string handles}. */
static qx_i32* table_words(void* h) { return h != 0 && *(void**)h != 0 ? *(qx_i32**)h : 0; }

/* The strings of a table value disposed; it keeps its handle as an empty table of TABLE_COLS. */
static void drop_cells(void* h) {
  qx_i32 *w, n, i;
  if ((w = table_words(h)) == 0) return;
  n = w[0] * w[1];
  for (i = 0; i < n; ++i) {
    void* s;
    if ((w = table_words(h)) == 0) return;
    s = (void*)w[2 + i];
    w[2 + i] = 0;
    if (s != 0) (void)qxrt_308_DZDisposeHandle(s);
  }
  if ((w = table_words(h)) == 0) return;
  w[0] = 0;
  w[1] = TABLE_COLS;
}

/* A string handle holding the n bytes; 0 when memory ran out. */
static void* new_text(const char* s, qx_i32 n) {
  void* h = qxrt_312_DZNewHandleClear(4 + n);
  qx_i32 i;
  if (h == 0 || *(void**)h == 0) return 0;
  **(qx_i32**)h = n;
  for (i = 0; i < n; ++i) ((volatile char*)(*(qx_i32**)h + 1))[i] = s[i];
  return h;
}

/* ---- The Squares listbox: a row for each square, the last row kept in view ---- */

/* The listbox's attributes through the attribute entry: ten of the control level, then its own. */
#define LIST_TOP_ROW (10 + 6)
#define LIST_ITEM_NAMES (10 + 8)
/* The descriptors in the type handle: an array of strings, then an i32. */
#define LIST_T_STRINGS 0
#define LIST_T_I32 18
#define LIST_TYPES_SIZE 24

/* The type handle (16-bit words {size, code, ...}), made once per run; 0 when memory ran out. */
static void* list_types(char* d) {
  volatile unsigned short* w;
  void* h = (void*)W(d, LIST_TYPES);
  if (h != 0) return h;
  h = qxrt_312_DZNewHandleClear(LIST_TYPES_SIZE);
  if (h == 0 || *(void**)h == 0) return 0;
  w = *(volatile unsigned short**)h;
  w[0] = 18, w[1] = 0x40, w[2] = 1, w[3] = 0xFFFF, w[4] = 0xFFFF;
  w[5] = 8, w[6] = 0x30, w[7] = 0xFFFF, w[8] = 0xFFFF;
  w[9] = 4, w[10] = 0x03;
  W(d, LIST_TYPES) = (qx_u32)h;
  return h;
}

static void list_attr(char* d, qx_i32 type, qx_i32 index, void* data) {
  void* types = list_types(d);
  if (types != 0) qxrt_1038_CtlAttrAccess(QX_DS_PANEL_HEAP(d), QX_SQUARES_OBJ, types, type, 0, 1, index, data);
}

/* The rows so far (an array of string handles) and the type handle disposed. */
static void list_drop(char* d) {
  void* a = (void*)W(d, LISTED);
  if (a != 0) {
    qx_i32 i, n = *(void**)a != 0 ? **(volatile qx_i32**)a : 0;
    for (i = 0; i < n; ++i) {
      void* s = ((void* volatile*)(*(char**)a + 4))[i];
      if (s != 0) (void)qxrt_308_DZDisposeHandle(s);
    }
    (void)qxrt_308_DZDisposeHandle(a);
    W(d, LISTED) = 0;
  }
  if (W(d, LIST_TYPES) != 0) {
    (void)qxrt_308_DZDisposeHandle((void*)W(d, LIST_TYPES));
    W(d, LIST_TYPES) = 0;
  }
}

/* The listbox emptied for a new run. */
static void list_clear(char* d) {
  void* a;
  list_drop(d);
  if ((a = qxrt_312_DZNewHandleClear(4)) == 0) return;
  W(d, LISTED) = (qx_u32)a;
  list_attr(d, LIST_T_STRINGS, LIST_ITEM_NAMES, (void*)(d + LISTED));
}

/* A row of the text appended to the listbox, then its last row scrolled into view (the listbox
 * keeps a top row to its last page); a list that cannot grow stays as it was. */
static void list_append(char* d, const char* s, qx_i32 len) {
  void* a = (void*)W(d, LISTED);
  void* text;
  qx_i32 n, rows;
  if (a == 0 || *(void**)a == 0) return;
  n = **(volatile qx_i32**)a;
  if ((text = new_text(s, len)) == 0) return;
  if (qxrt_313_DZSetHandleSize(a, 4 + 4 * (n + 1)) != 0) {
    (void)qxrt_308_DZDisposeHandle(text);
    return;
  }
  ((void* volatile*)(*(char**)a + 4))[n] = text;
  **(volatile qx_i32**)a = n + 1;
  list_attr(d, LIST_T_STRINGS, LIST_ITEM_NAMES, (void*)(d + LISTED));
  rows = n + 1;
  list_attr(d, LIST_T_I32, LIST_TOP_ROW, (void*)&rows);
}

/* A row of the two cell texts appended to the table (the handle re-read after every allocation,
 * which may move it); a table that cannot grow stays as it was. */
static qx_i32 append_row(char* d, const char* n_text, qx_i32 n_len, const char* sq_text, qx_i32 sq_len) {
  void** slot = (void**)(d + TABLE);
  void *a, *b;
  qx_i32 *w, rows, err;
  if (*slot == 0 && (*slot = qxrt_312_DZNewHandleClear(8)) == 0) return ERR_MEM_FULL;
  if (table_words(*slot) == 0) return ERR_MEM_FULL;
  rows = table_words(*slot)[0];
  a = new_text(n_text, n_len);
  b = new_text(sq_text, sq_len);
  err = a != 0 && b != 0 ? qxrt_313_DZSetHandleSize(*slot, 8 + 4 * TABLE_COLS * (rows + 1)) : ERR_MEM_FULL;
  if (err != 0) {
    if (a != 0) (void)qxrt_308_DZDisposeHandle(a);
    if (b != 0) (void)qxrt_308_DZDisposeHandle(b);
    return err;
  }
  if ((w = table_words(*slot)) == 0) return ERR_MEM_FULL;
  w[2 + TABLE_COLS * rows] = (qx_i32)a;
  w[3 + TABLE_COLS * rows] = (qx_i32)b;
  w[0] = rows + 1;
  w[1] = TABLE_COLS;
  return 0;
}

/* A table value copied into the handle at to (made when there is none), each string copied: the
 * panel log's record owns its cells as the control owns its own. */
static qx_i32 copy_cells(void** to, void* from) {
  qx_i32 *w, *src, n, i, err;
  if ((src = table_words(from)) == 0) return 0;
  n = src[0] * src[1];
  if (n < 0 || n > 0x100000) return ERR_BAD_ARG;
  if (*to != 0) drop_cells(*to);
  if (*to == 0 && (*to = qxrt_312_DZNewHandleClear(8 + 4 * n)) == 0) return ERR_MEM_FULL;
  if ((err = qxrt_313_DZSetHandleSize(*to, 8 + 4 * n)) != 0) return err;
  if ((w = table_words(*to)) == 0 || (src = table_words(from)) == 0) return ERR_MEM_FULL;
  for (i = 0; i < n; ++i) w[2 + i] = 0;
  w[0] = src[0];
  w[1] = src[1];
  for (i = 0; i < n; ++i) {
    void* s;
    if ((src = table_words(from)) == 0) return ERR_MEM_FULL;
    s = (void*)src[2 + i];
    if (s != 0 && (err = qxrt_310_DZCopyHandle(&s)) != 0) return err;
    if ((w = table_words(*to)) == 0) return ERR_MEM_FULL;
    w[2 + i] = (qx_i32)s;
  }
  return 0;
}

/* The Table to and from the panel log's record at the address given (selectors 14 and 15). */
static qx_u32 table_log(char* d, qx_i32 selector, void* at) {
  qx_i32 err;
  if (at == 0) return 1;
  if (selector == QX_SEL_GET_CTL_DATA) return (qx_u32)copy_cells((void**)at, *(void**)(d + TABLE));
  err = copy_cells((void**)(d + TABLE), *(void**)at);
  if (err == 0) qx_show_value(d, TABLE, QX_TABLE_OBJ);
  return (qx_u32)err;
}

/* The square shown on the Chart: the chart appends it to its history as the next point. */
static void chart_square(char* d, qx_i32 square) { qx_show_i32(d, CHART, QX_CHART_OBJ, square); }

/* The row count: the Rows control as it is now, kept to 1 .. ROWS_MAX. */
static qx_i32 row_count(char* d) {
  qx_i32 n = (qx_i32)W(d, ROWS);
  return n < 1 ? 1 : n > ROWS_MAX ? ROWS_MAX : n;
}

/* The pause: the Pause slide as it is now, so that a drag while the table runs sets the pace. */
static qx_u32 pause_ms(char* d) {
  qx_i32 n = (qx_i32)W(d, PAUSE);
  return (qx_u32)(n < 0 ? 0 : n > PAUSE_MAX ? PAUSE_MAX : n);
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

qx_u32 qx_dispatch(qx_i32 selector, void* ds, qx_u32 a, qx_u32 b) {
  char* d = (char*)ds;
  if (selector == 0) {
    W(d + DS_OWN, E_RESUME) = entry_addr();
    return 0;
  }
  /* After load and on a reset the controls take their defaults. */
  if (selector == 6 || selector == 12) {
    qx_default_scalar(d, QX_ROWS_VALUE, QX_ROWS_DEFAULT, 4);
    qx_default_scalar(d, QX_SUM_VALUE, QX_SUM_DEFAULT, 4);
    qx_default_scalar(d, QX_STOP_VALUE, QX_STOP_DEFAULT, 2);
    qx_default_scalar(d, QX_BASE_VALUE, QX_BASE_DEFAULT, 2);
    qx_default_scalar(d, QX_PAUSE_MS_VALUE, QX_PAUSE_MS_DEFAULT, 4);
    (void)qx_default_handle(d, QX_FILE_NAME_VALUE, QX_FILE_NAME_DEFAULT);
    drop_cells(*(void**)(d + TABLE));
    (void)qx_default_handle(d, QX_TABLE_VALUE, QX_TABLE_DEFAULT);
    (void)qx_default_handle(d, QX_SQUARE_VALUES_VALUE, QX_SQUARE_VALUES_DEFAULT);
    (void)qx_default_handle(d, QX_SQUARES_GRAPH_VALUE, QX_SQUARES_GRAPH_DEFAULT);
    qx_default_scalar(d, QX_SQUARES_VALUE, QX_SQUARES_DEFAULT, 4);
    return 0;
  }
  /* The logged controls (Rows, Sum, Table) to and from the run-time's panel log. */
  if (selector == QX_SEL_SET_CTL_DATA || selector == QX_SEL_GET_CTL_DATA) {
#define LOG_ROW(i, value, size, obj)                                         \
  if (a == i && value == TABLE) return table_log(d, selector, (void*)b);       \
  if (a == i) return (qx_u32)qx_ctl_data(d, selector, value, size, obj, (void*)b);
    QX_LOG_CONTROLS(LOG_ROW)
    return 1;
  }
  /* An abort or a disposal: the run-time closes the file when the VI stops. */
  if (selector == 3 || selector == 4) {
    W(d, FILE_REF) = 0;
    forget_path(d);
    list_drop(d);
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
  unsigned short str_td[2];
  void* folder;
  void* path;
  qx_u32 file = 0;
  qx_i32 len, err;
  W(d, ROW) = 0;
  W(d, SUM) = 0;
  W(d, STATUS) = 0;
  qx_show_i32(d, QX_SUM_VALUE, QX_SUM_OBJ, 0);
  drop_cells(*(void**)(d + TABLE));
  qx_show_value(d, TABLE, QX_TABLE_OBJ);
  clear_squares(d, SQUARES, QX_SQUARE_VALUES_OBJ);
  clear_squares(d, GRAPH, QX_SQUARES_GRAPH_OBJ);
  list_clear(d);
  /* The file: the name member (a relative path text), built onto the executable's folder. */
  folder = qxrt_347_FEmptyPath(0);
  path = qxrt_347_FEmptyPath(0);
  if (folder == 0 || path == 0) {
    if (folder != 0) (void)qxrt_349_FDisposePath(folder);
    if (path != 0) (void)qxrt_349_FDisposePath(path);
    return fail(d, ERR_BAD_ARG);
  }
  W(d, PATH) = (qx_u32)path;
  str_td[0] = 4;
  str_td[1] = TD_STRING;
  err = qxrt_1009_FAppPath(path);
  if (err == 0) err = qxrt_834_FileStripPath(path, folder, 0);
  if (err == 0) err = qxrt_814_FileBuildPath(folder, (void*)W(d, FILE_NAME), str_td, path);
  (void)qxrt_349_FDisposePath(folder);
  if (err == 0) err = qxrt_825_NewDatalogFile(path, DENY_WRITE, 0, 0, 0, 0, &file, REPLACE);
  if (err != 0) return fail(d, err);
  W(d, FILE_REF) = file;
  if ((err = write_stamp(d)) != 0) return fail(d, err);
  lstr_bytes(d, HEADER, &len);
  if (len > 0 && (err = write_text(d, d + HEADER)) != 0) return fail(d, err);
  return next_row(d);
}

qx_u32 after_sub_step(void* ds) {
  char* d = (char*)ds;
  char* sub = (char*)W(d, SUB_DS);
  char fmt[LINE_MAX], n_text[16], sq_text[16];
  struct text_buf line;
  qx_i32 n, n_len, sq_len, err;
  const int hex = *(volatile unsigned short*)(d + BASE) == BASE_HEX;
  W(d, SUM) = W(d, SUM) + W(sub, SUB_SQUARE);
  /* The base as the ring shows it now: hexadecimal formats the square itself, decimal takes the
   * subVI's text. */
  if (hex) {
    lstr_to_cstr(d, HEX_ROW_FORMAT, fmt, LINE_MAX);
    n = qxrt_40_FormatToCStr(line.bytes, fmt, (qx_i32)W(d, ROW), (qx_i32)W(sub, SUB_SQUARE));
  } else {
    lstr_to_cstr(d, ROW_FORMAT, fmt, LINE_MAX);
    n = qxrt_40_FormatToCStr(line.bytes, fmt, (qx_i32)W(d, ROW), (void*)W(sub, SUB_TEXT));
  }
  line.cnt = n;
  if ((err = write_line(d, &line)) != 0) return fail(d, err);
  /* The panel follows: the sum, the row added to the table (n and its square in the base shown),
   * then a pause before the next. */
  qx_show_i32(d, QX_SUM_VALUE, QX_SUM_OBJ, (qx_i32)W(d, SUM));
  chart_square(d, (qx_i32)W(sub, SUB_SQUARE));
  append_square(d, GRAPH, QX_SQUARES_GRAPH_OBJ, (qx_i32)W(sub, SUB_SQUARE));
  lstr_to_cstr(d, CELL_FORMAT, fmt, LINE_MAX);
  n_len = qxrt_40_FormatToCStr(n_text, fmt, (qx_i32)W(d, ROW));
  lstr_to_cstr(d, hex ? HEX_CELL_FORMAT : CELL_FORMAT, fmt, LINE_MAX);
  sq_len = qxrt_40_FormatToCStr(sq_text, fmt, (qx_i32)W(sub, SUB_SQUARE));
  if (append_row(d, n_text, n_len, sq_text, sq_len) == 0) qx_show_value(d, TABLE, QX_TABLE_OBJ);
  append_square(d, SQUARES, QX_SQUARE_VALUES_OBJ, (qx_i32)W(sub, SUB_SQUARE));
  list_append(d, sq_text, sq_len);
  W(d, UNTIL) = qxrt_96_MilliTicks() + pause_ms(d);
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

/* The closing show; Stop pressed during it (a user done looking) ends it at once. */
qx_u32 show_step(void* ds) {
  char* d = (char*)ds;
  if (!stop_pressed(d) && waiting(d)) return show_addr();
  qxrt_1052_QuitApplication();
  return vi_return(d);
}

qx_u32 end_step(void* ds) {
  char* d = (char*)ds;
  if (qxrt_773_EndTopLevelRun((void*)W(d, DS_OWNER))) return entry_step(d);
  return 0;
}
