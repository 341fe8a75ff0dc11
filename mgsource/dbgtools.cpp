// Failure reporting, debug output and the texts of the manager and VI error codes.
#include "dbgtools.h"

#include "config.h"
#include "support.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory.h"
#include "window.h"

namespace {

// The texts of string lists 10001 and 10002, generated from resources/strings/.
#include "errtexts.inc"

constexpr int32 kLineMax = 512;      // characters of one debug line
constexpr int32 kReportMax = 255;    // a report is a PStr
constexpr int32 kErrorTemplate = 1;  // entries of the failure-message list
constexpr int32 kFailureTemplate = 2;
constexpr MgErr kFirstVIError = 1000;

// Templates that serve until the run-time's initialisation installs the message list. Backslash
// escapes are kept as stored; the formatter decodes them.
constexpr char kBuiltInError[] =
    R"(Error #%ld: %s \"%s\" line %ld\n\nRecord this information and contact Korvanet for Technical Support.)";
constexpr char kBuiltInFailure[] =
    R"(Failure %s: \"%s\" line %ld\n\nRecord this information and contact Korvanet for Technical Support.)";
constexpr char kUnspecified[] = "Unspecified error occurred.";

char gLine[kLineMax + 1];
volatile LONG gInPrintf;  // the re-entry guard: a line written while another is written is dropped
int32 gOutputCount;
Bool32 gDebugging;
Bool32 gDebugKeys;
Handle gMessageList;
uInt8 gVersion[256];
DbgOutputHook gOutputHook;
DBExitProc gExitProc;
volatile LONG gExiting;  // set by the first failure exit: a failure inside the exit routine just ends

// ---- Formatting: debug lines through the system formatter, report numbers through number text. ----

// One debug line, cut at kLineMax characters.
void FormatLine(char* out, const char* fmt, va_list ap) {
  int32 n =
      FormatCore(reinterpret_cast<UPtr>(out), kLineMax, reinterpret_cast<const uInt8*>(fmt), int32(strlen(fmt)), ap);
  out[n < 0 ? 0 : n] = 0;
}

// One argument of a report; each conversion of the template takes the next one and writes it
// in the argument's own kind, so that a template from a file cannot misread the arguments.
struct ReportArg {
  enum Kind { kNumber, kCString, kPString } kind;
  int32 number;
  const char* cstr;
  ConstPStr pstr;
};

struct PStrWriter {
  uInt8* out;
  void Put(char c) {
    if (out[0] < kReportMax) out[1 + out[0]++] = uInt8(c);
  }
  void Put(const char* s, int32 n) {
    for (int32 i = 0; i < n; ++i) Put(s[i]);
  }
};

// Formats a report template into a PStr: %d %ld %u %x %s %p %%, and the escapes \n (CR LF),
// \r, \t, \", \\ and \'.
void FormatReport(uInt8* out, const char* tmpl, const ReportArg* args, int32 nArgs) {
  PStrWriter w{out};
  out[0] = 0;
  int32 next = 0;
  for (const char* p = tmpl; *p != 0; ++p) {
    if (*p == '\\' && p[1] != 0) {
      char c = *++p;
      switch (c) {
        case 'n':
          w.Put('\r');
          w.Put('\n');
          break;
        case 'r': w.Put('\r'); break;
        case 't': w.Put('\t'); break;
        case '"':
        case '\\':
        case '\'': w.Put(c); break;
        default:
          w.Put('\\');
          w.Put(c);
          break;
      }
      continue;
    }
    if (*p != '%') {
      w.Put(*p);
      continue;
    }
    const char* q = p + 1;
    while (*q != 0 && strchr("-+ #0123456789.lh", *q) != nullptr) ++q;
    if (*q == 0) break;
    p = q;
    if (*q == '%') {
      w.Put('%');
      continue;
    }
    if (next >= nArgs) continue;
    const ReportArg& a = args[next++];
    switch (a.kind) {
      case ReportArg::kNumber: {
        char num[16];
        w.Put(num, LongToDecStr(a.number, num));
        break;
      }
      case ReportArg::kCString:
        if (a.cstr != nullptr) w.Put(a.cstr, int32(strlen(a.cstr)));
        break;
      case ReportArg::kPString:
        if (a.pstr != nullptr) w.Put(reinterpret_cast<const char*>(a.pstr + 1), a.pstr[0]);
        break;
    }
  }
}

// ---- Reports ----

// "mgsource/memory" from ".../mgsource/memory.cpp": the last two path components, no extension.
void ReportFileName(const char* file, char* out, size_t cap) {
  out[0] = 0;
  if (file == nullptr) return;
  const char* start = file;
  int slashes = 0;
  for (const char* p = file + strlen(file); p > file; --p) {
    if (p[-1] == '/' || p[-1] == '\\') {
      if (++slashes == 2) {
        start = p;
        break;
      }
    }
  }
  snprintf(out, cap, "%s", start);
  char* dot = strrchr(out, '.');
  char* slash = strrchr(out, '/');
  char* bslash = strrchr(out, '\\');
  if (dot != nullptr && dot > slash && dot > bslash) *dot = 0;
}

// Entry `entry` (from 1) of the installed message list as a C string; false when there is no
// list, the entry is missing or empty. The list is read within its handle's size.
bool MessageTemplate(int32 entry, char* out, size_t cap) {
  Handle h = gMessageList;
  if (h == nullptr || !AZIsHandle(h)) return false;
  int32 size = AZGetHandleSize(h);
  if (size < 4) return false;
  const uInt8* p = *h;
  uInt32 count;
  memcpy(&count, p, 4);
  if (uInt32(entry) > count) return false;
  int32 pos = 4;
  for (int32 i = 1; i <= entry; ++i) {
    if (pos >= size) return false;
    int32 len = p[pos];
    if (len > size - pos - 1) return false;
    if (i == entry) {
      if (len == 0 || size_t(len) >= cap) return false;
      memcpy(out, p + pos + 1, size_t(len));
      out[len] = 0;
      return true;
    }
    pos += 1 + len;
  }
  return false;
}

// Formats the report and shows it; ends the process unless debug keys are on.
void Report(int32 which, const ReportArg* args, int32 nArgs) {
  char tmpl[256];
  if (!MessageTemplate(which, tmpl, sizeof tmpl))
    snprintf(tmpl, sizeof tmpl, "%s", which == kErrorTemplate ? kBuiltInError : kBuiltInFailure);
  uInt8 message[kReportMax + 1];
  FormatReport(message, tmpl, args, nArgs);
  DBStopUnlessDebugging(message);
}

void WriteStdErr(const char* text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(err, text, DWORD(strlen(text)), &written, nullptr);
}

}  // namespace

extern "C" {

MgErr DebugInit() {
  // A missing key (or no configuration file) leaves the switch as it is: off at start.
  static const uInt8 kKey[] =
      "\x09"
      "debugging";
  int32 on = gDebugging ? 1 : 0;
  if (ReadConfigValue(kConfigBoolean, kKey, &on) == kNoErr) gDebugging = on != 0;
  return kNoErr;
}

int32 DbgPrintf(const char* fmt, ...) {
  if (!gDebugging || fmt == nullptr) return gOutputCount;
  if (InterlockedExchange(&gInPrintf, 1) != 0) return gOutputCount;
  va_list ap;
  va_start(ap, fmt);
  FormatLine(gLine, fmt, ap);
  va_end(ap);
  DbgOutputLine(gLine);
  int32 count = ++gOutputCount;
  InterlockedExchange(&gInPrintf, 0);
  return count;
}

void DbgOutputLine(const char* text) {
  char out[kLineMax + 2];
  snprintf(out, sizeof out, "%s\n", text != nullptr ? text : "");
  if (gOutputHook != nullptr) {
    gOutputHook(out);
    return;
  }
  OutputDebugStringA(out);
  if (!IsDebuggerPresent()) WriteStdErr(out);  // no debugger listens: standard error serves
}

int32 DBError(const char* file, int32 line, MgErr code, const char* message) {
  if (code == kNoErr) return 0;
  char name[MAX_PATH];
  ReportFileName(file, name, sizeof name);
  const ReportArg args[] = {
      {ReportArg::kNumber, code, nullptr, nullptr},
      {ReportArg::kCString, 0, message != nullptr ? message : "", nullptr},
      {ReportArg::kCString, 0, name, nullptr},
      {ReportArg::kNumber, line, nullptr, nullptr},
      {ReportArg::kPString, 0, nullptr, gVersion},
  };
  Report(kErrorTemplate, args, 5);
  return 1;
}

int32 DBFailure(const char* file, int32 line, const char* message) {
  char name[MAX_PATH];
  ReportFileName(file, name, sizeof name);
  const ReportArg args[] = {
      {ReportArg::kCString, 0, message != nullptr ? message : "", nullptr},
      {ReportArg::kCString, 0, name, nullptr},
      {ReportArg::kNumber, line, nullptr, nullptr},
      {ReportArg::kPString, 0, nullptr, gVersion},
  };
  Report(kFailureTemplate, args, 4);
  return 0;
}

void DBSetMessageList(Handle strList) { gMessageList = strList; }

void DBStopUnlessDebugging(ConstPStr message) {
  (void)DBShowAlert(message);
  if (gDebugKeys) return;
  if (InterlockedExchange(&gExiting, 1) == 0 && gExitProc != nullptr) gExitProc();
  exit(1);
}

DBExitProc DBSetExitProc(DBExitProc proc) {
  DBExitProc was = gExitProc;
  gExitProc = proc;
  return was;
}

int32 DBShowAlert(ConstPStr message) { return WAlert(message); }

void DBStartHook() {}
void DBShutdownHook() {}
void DBRoutineNoOp() {}
void DBNoEffect() {}
int32 DBReturnZero() { return 0; }
int32 DBReturnZeroB() { return 0; }

void DBSetDebugKeys(Bool32 on) { gDebugKeys = on != 0; }
Bool32 DBDebugKeys() { return gDebugKeys; }
void DBSetDebugging(Bool32 on) { gDebugging = on != 0; }
Bool32 DBDebugging() { return gDebugging; }

void DBSetVersionText(ConstPStr version) {
  gVersion[0] = 0;
  if (version != nullptr) memcpy(gVersion, version, size_t(version[0]) + 1);
}

const char* DBErrorListEntry(int32 list, int32 entry) {
  constexpr int32 nMg = int32(sizeof kStrList10001 / sizeof kStrList10001[0]);
  constexpr int32 nVI = int32(sizeof kStrList10002 / sizeof kStrList10002[0]);
  const char* text = nullptr;
  if (list == 10001 && entry >= 1 && entry <= nMg) text = kStrList10001[entry - 1];
  else if (list == 10002 && entry >= 1 && entry <= nVI) text = kStrList10002[entry - 1];
  return text != nullptr && text[0] != 0 ? text : nullptr;
}

const char* DBErrorText(MgErr code) {
  constexpr int32 nMg = int32(sizeof kStrList10001 / sizeof kStrList10001[0]);
  constexpr int32 nVI = int32(sizeof kStrList10002 / sizeof kStrList10002[0]);
  const char* text = nullptr;
  if (code == kNoErr) return "";
  if (code > 0 && code < kFirstVIError) {
    if (code <= nMg) text = kStrList10001[code - 1];
  } else if (code >= kFirstVIError && code - (kFirstVIError - 1) <= nVI) {
    text = kStrList10002[code - kFirstVIError];
  }
  return text != nullptr && text[0] != 0 ? text : kUnspecified;
}

DbgOutputHook DbgSetOutputHook(DbgOutputHook hook) {
  DbgOutputHook previous = gOutputHook;
  gOutputHook = hook;
  return previous;
}

}  // extern "C"
