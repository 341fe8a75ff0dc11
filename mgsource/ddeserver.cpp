// DDE server, shell registration and the diagram DDE instance.
#include "ddeserver.h"

#include <windows.h>
#include <ddeml.h>

#include <cstdio>
#include <cstring>

#include "config.h"
#include "dbgtools.h"
#include "eventq.h"
#include "filemgr.h"
#include "window.h"

namespace {

// Runs two separate DDEML instances and writes the shell's file associations. DdeServerInit
// registers the file types, then starts the server; DDECallBack accepts conversations on its
// service and topic and passes execute commands to Execute, which turns them into posted events or
// messages instead of doing the work inside the callback. The diagram instance starts when
// SetDiagramDdeCallback first installs a procedure, and DiagramDdeCallback forwards its
// transactions there. Each instance id is 0 while that instance is not running, and the start and
// stop routines test it.
DWORD gServerInst;
HSZ gTopic;
HSZ gService;
PFNCALLBACK gServerCallback;
DWORD gDiagramInst;
DdeCallbackProc gDiagramProc;
PFNCALLBACK gDiagramCallback;

const char* TransactionName(UINT type) {
  switch (type) {
    case XTYP_ADVDATA: return "XTYP_ADVDATA";
    case XTYP_ADVREQ: return "XTYP_ADVREQ";
    case XTYP_ADVSTART: return "XTYP_ADVSTART";
    case XTYP_ADVSTOP: return "XTYP_ADVSTOP";
    case XTYP_EXECUTE: return "XTYP_EXECUTE";
    case XTYP_CONNECT: return "XTYP_CONNECT";
    case XTYP_CONNECT_CONFIRM: return "XTYP_CONNECT_CONFIRM";
    case XTYP_XACT_COMPLETE: return "XTYP_XACT_COMPLETE";
    case XTYP_POKE: return "XTYP_POKE";
    case XTYP_REGISTER: return "XTYP_REGISTER";
    case XTYP_REQUEST: return "XTYP_REQUEST";
    case XTYP_DISCONNECT: return "XTYP_DISCONNECT";
    case XTYP_UNREGISTER: return "XTYP_UNREGISTER";
    case XTYP_WILDCONNECT: return "XTYP_WILDCONNECT";
    case XTYP_MONITOR: return "XTYP_MONITOR";
    case XTYP_ERROR: return "XTYP_ERROR";
    default: return "invalid type";
  }
}

// Builds the length-prefixed key that ReadConfigValue takes; a name may have at most 63
// characters, the room left after the length byte. The read's status is ignored because v already
// holds the default.
bool BoolKey(const char* name, int32 deflt) {
  uInt8 key[64];
  size_t n = strlen(name);
  key[0] = uInt8(n);
  memcpy(key + 1, name, n);
  int32 v = deflt;
  (void)ReadConfigValue(kConfigBoolean, key, &v);
  return v != 0;
}

// One file type class: its description and the four verbs; false when the class key is missing.
void RegisterClass(const char* cls, const char* description, const char* exe, int32 icon, const char* failure) {
  HKEY key;
  if (RegCreateKeyA(HKEY_CLASSES_ROOT, cls, &key) != ERROR_SUCCESS) {
    DbgPrintf("%s", failure);
    return;
  }
  char command[3 * MAX_PATH], iconText[MAX_PATH + 16];
  // The doubled percent sign leaves %1 for the shell to replace with the file. The quotes keep a
  // program or file path with blanks in one piece.
  snprintf(command, sizeof command, "\"%s\" \"%%1\"", exe);
  // A negative number after the comma names an icon by resource identifier, not by position.
  snprintf(iconText, sizeof iconText, "%s,%d", exe, int(icon));
  RegSetValueA(key, nullptr, REG_SZ, description, DWORD(strlen(description)));
  RegSetValueA(key, "shell\\open\\ddeexec", REG_SZ, "open(%1)", 8);
  // The shell sends the ifexec command instead of the ddeexec one when it had to start the program
  // itself. The file is then already on the command line, so a blank here keeps it from being
  // opened twice; Execute merely logs the blank.
  RegSetValueA(key, "shell\\open\\ddeexec\\ifexec", REG_SZ, " ", 1);
  RegSetValueA(key, "shell\\open\\ddeexec\\application", REG_SZ, kDdeService, DWORD(strlen(kDdeService)));
  RegSetValueA(key, "shell\\open\\command", REG_SZ, command, DWORD(strlen(command)));
  RegSetValueA(key, "DefaultIcon", REG_SZ, iconText, DWORD(strlen(iconText)));
  RegCloseKey(key);
}

void RegisterFileTypes() {
  char exe[MAX_PATH + 1] = "";
  if (FAppFileName(exe) != kNoErr) exe[0] = 0;
  // The lengths count the characters without the closing zero, so they must change together with
  // the class names.
  RegSetValueA(HKEY_CLASSES_ROOT, ".QLB", REG_SZ, "QuarvexLibrary", 14);
  RegSetValueA(HKEY_CLASSES_ROOT, ".VI", REG_SZ, "QuarvexInstrument", 17);
  RegisterClass("QuarvexLibrary", "Quarvex VI Library", exe, -3, "CreateKey(lib) failed");
  RegisterClass("QuarvexInstrument", "Quarvex Instrument", exe, -2, "CreateKey(instr) failed");
}

// A null handle matches nothing, not even another null, so no connection is accepted before both
// the topic and service strings exist.
bool SameString(HSZ a, HSZ b) { return a != nullptr && b != nullptr && DdeCmpStringHandles(a, b) == 0; }

// Brings the main frame to the front (whoever posts it: the frame is only activated).
intptr_t ActivateFrame(intptr_t) {
  // The frame is looked up when the call runs, as it may have gone since the message was posted.
  if (HWND frame = static_cast<HWND>(WGetMainFrameHost())) SetForegroundWindow(frame);
  return 1;
}

// Carries out one execute command; answers the DDE result.
HDDEDATA Execute(HDDEDATA data) {
  // With no buffer, DdeGetData answers the size of the data; the limit below bounds the
  // allocation.
  DWORD size = DdeGetData(data, nullptr, 0, 0);
  if (size == 0 || size > 0x10000) {
    DbgPrintf("unexpected DDE exec[%s]", "");
    return HDDEDATA(0);
  }
  char* text = new char[size + 1];
  DWORD got = DdeGetData(data, reinterpret_cast<LPBYTE>(text), size, 0);
  if (got != size) DbgPrintf("something went wrong with the read(%ld:%ld)", long(got), long(size));
  // The end is set after the bytes really copied, so a short read leaves no unset bytes in the
  // string.
  text[got < size ? got : size] = 0;
  size_t len = strlen(text);
  HDDEDATA answer = HDDEDATA(0);
  // For "open(C:\a.vi)" len is 13, so the path is the 13 - 6 = 7 characters from offset 5.
  // "open()" has length 6 and is refused.
  if (len > 6 && strncmp(text, "open(", 5) == 0 && text[len - 1] == ')') {
    Path path = nullptr;
    WEvent ev;
    if (FTextToPath(reinterpret_cast<const uInt8*>(text + 5), int32(len - 6), &path) == kNoErr && FIsPath(path)) {
      WMakeOpenDocumentEvent(&ev, path);
      DbgPrintf("path to open :%z", path);
      // Once posted, the event owns the path; it is disposed here only when posting fails.
      if (WPostEvent(&ev, 0, kWPostTopLevel) == kNoErr) answer = HDDEDATA(uintptr_t(kDdeAck));
      else FDisposePath(path);
    } else {
      if (path) FDisposePath(path);
      DbgPrintf("unexpected DDE exec[%s]", text);
    }
  } else if (strcmp(text, "activate") == 0) {
    // Done once the answer has gone: activated from inside the callback, the answer came about
    // five seconds late (the activation messages the windows it deactivates, the asker's among
    // them, whose thread is waiting for this answer).
    HWND frame = static_cast<HWND>(WGetMainFrameHost());
    if (const int32 slot = WRegisterUICall(ActivateFrame); frame != nullptr && slot != 0)
      PostMessageA(frame, kFrameMsgUICall, WPARAM(slot), 0);
  } else {
    DbgPrintf("unexpected DDE exec[%s]", text);
  }
  delete[] text;
  return answer;
}

}  // namespace

extern "C" {

int32 DdeServerInit() {
  if (gServerInst) return 0;
  if (!BoolKey("RegisterExtensions", IsBuiltApplication() ? 0 : 1)) return 0;
  RegisterFileTypes();
  // The cast hides the signature from the compiler, so DDECallBack must keep the parameter sizes
  // and calling convention of PFNCALLBACK.
  gServerCallback = reinterpret_cast<PFNCALLBACK>(reinterpret_cast<void*>(&DDECallBack));
  // DdeInitializeA makes a new instance only when the id passed in is 0.
  DWORD inst = 0;
  UINT err = DdeInitializeA(&inst, gServerCallback, kDdeServerFlags, 0);
  if (err != DMLERR_NO_ERROR) return int32(err);
  gServerInst = inst;
  gTopic = DdeCreateStringHandleA(inst, kDdeTopic, CP_WINANSI);
  gService = DdeCreateStringHandleA(inst, kDdeService, CP_WINANSI);
  return int32(uintptr_t(DdeNameService(inst, gService, nullptr, DNS_REGISTER)));
}

uInt32 DdeServerInstance() { return gServerInst; }

void DdeServerShutdown() {
  if (!gServerInst) return;
  // The name is withdrawn first because this call still needs the service string, and the strings
  // are freed while their instance is alive.
  if (gService) DdeNameService(gServerInst, gService, nullptr, DNS_UNREGISTER);
  if (gTopic) DdeFreeStringHandle(gServerInst, gTopic);
  if (gService) DdeFreeStringHandle(gServerInst, gService);
  gTopic = gService = nullptr;
  if (!DdeUninitialize(gServerInst)) DbgPrintf("DdeUninitialize UNsuccessful!");
  gServerInst = 0;
}

void DdeShutdown() {
  DiagramDdeShutdown();
  DdeServerShutdown();
}

void* __stdcall DDECallBack(uInt32 type, uInt32 fmt, void* conv, void* hsz1, void* hsz2, void* data, uInt32 data1,
                            uInt32 data2) {
  DbgPrintf("DDECallBack: %s (%ld), fmt=%ld, 0x%lx, 0x%lx, 0x%lx, 0x%lx, 0x%lx, 0x%lx", TransactionName(type),
            long(type), long(fmt), uInt32(uintptr_t(conv)), uInt32(uintptr_t(hsz1)), uInt32(uintptr_t(hsz2)),
            uInt32(uintptr_t(data)), data1, data2);
  switch (type) {
    case XTYP_CONNECT:
      // In a connect transaction the first string is the topic and the second the service.
      if (SameString(static_cast<HSZ>(hsz1), gTopic) && SameString(static_cast<HSZ>(hsz2), gService)) {
        DbgPrintf("accepted connection");
        return reinterpret_cast<void*>(1);
      }
      DbgPrintf("connection refused!!!");
      return nullptr;
    case XTYP_EXECUTE: return Execute(static_cast<HDDEDATA>(data));
    default: return nullptr;
  }
}

MgErr SetDiagramDdeCallback(DdeCallbackProc proc, uInt32* inst) {
  if (proc) {
    // Replacing one procedure with another keeps the running instance and its id.
    if (!gDiagramInst) DiagramDdeInit();
    gDiagramProc = proc;
  } else {
    // The instance stops before the procedure is cleared, so a callback made during the shutdown
    // still reaches it.
    if (gDiagramInst) DiagramDdeShutdown();
    gDiagramProc = nullptr;
  }
  // A failed start shows only here, as id 0; the answer is still kNoErr.
  if (inst) *inst = gDiagramInst;
  return kNoErr;
}

void DiagramDdeInit() {
  DbgPrintf("Initing diagram DDE instance");
  gDiagramCallback = reinterpret_cast<PFNCALLBACK>(reinterpret_cast<void*>(&DiagramDdeCallback));
  DWORD inst = 0;
  // On failure gDiagramInst stays 0, so the next installation tries again. The flag makes DDEML
  // refuse execute transactions to this instance.
  if (DdeInitializeA(&inst, gDiagramCallback, CBF_FAIL_EXECUTES, 0) == DMLERR_NO_ERROR) gDiagramInst = inst;
}

void DiagramDdeShutdown() {
  if (!gDiagramInst) return;
  DbgPrintf("about to call DdeUninit");
  DdeUninitialize(gDiagramInst);
  DbgPrintf("done");
  gDiagramInst = 0;
}

void* __stdcall DiagramDdeCallback(uInt32 type, uInt32 fmt, void* conv, void* hsz1, void* hsz2, void* data,
                                   uInt32 data1, uInt32 data2) {
  if (gDiagramProc) return gDiagramProc(type, fmt, conv, hsz1, hsz2, data, data1, data2);
  // With no procedure installed, advise data is acknowledged and other transactions get a null
  // answer.
  return type == XTYP_ADVDATA ? reinterpret_cast<void*>(uintptr_t(kDdeAck)) : nullptr;
}

int32 DdeNullEntry() { return 0; }

void AppMsgBeginEvent() {}
void AppMsgEndEvent() {}
int32 AppMsgAvailable() { return 1; }
MgErr AppMsgUnsupported() { return kErrNotSupported; }
MgErr AppMsgCheckType(ResType type) {
  return type == kAppMsgBoolType || type == kAppMsgStrType ? kNoErr : kErrAppMsgType;
}
MgErr AppMsgSend(void*, void*, ResType type, void*) {
  // The type is checked first: a wrong one answers kErrAppMsgType, an accepted one
  // kErrNotSupported.
  MG_TRY(AppMsgCheckType(type));
  return kErrNotSupported;
}

}  // extern "C"
