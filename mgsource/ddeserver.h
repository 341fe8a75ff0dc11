// DDE server and shell registration: the running instance serves the service QXrt, topic
// "System", through which the shell and a second start hand it files ("open(<path>)") and bring
// it forward ("activate"); the diagram DDE instance of compiled code; the application-message
// hooks, which this host does not support.
// Errors: kErrNotSupported (53), kErrAppMsgType (73) an application-message value type other
// than 'LBoo' and 'PStr'.
#pragma once

#include "mgdefs.h"

constexpr ResType kAppMsgBoolType = MakeResType("LBoo");
constexpr ResType kAppMsgStrType = MakeResType("PStr");
constexpr uInt32 kDdeServerFlags = 0x184000;  // standard class, no advises, no (un)registrations
constexpr uInt32 kDdeAck = 0x8000;            // DDE_FACK

using DdeCallbackProc = void*(__stdcall*)(uInt32 type, uInt32 fmt, void* conv, void* hsz1, void* hsz2, void* data,
                                          uInt32 data1, uInt32 data2);

extern "C" {
// Registers the file types and starts the server when "RegisterExtensions" is true (default
// true, false in a built application): 0, or the DDE library's error.
int32 DdeServerInit();
// Stops the diagram instance, then the server.
void DdeShutdown();
void DdeServerShutdown();
// The server's callback.
void* __stdcall DDECallBack(uInt32 type, uInt32 fmt, void* conv, void* hsz1, void* hsz2, void* data, uInt32 data1,
                            uInt32 data2);
// The server's DDE instance (0 when not running).
uInt32 DdeServerInstance();
// Installs (procedure) or removes (0) the diagram procedure; the instance id through *inst.
[[nodiscard]] MgErr SetDiagramDdeCallback(DdeCallbackProc proc, uInt32* inst);
void DiagramDdeInit();
void DiagramDdeShutdown();
void* __stdcall DiagramDdeCallback(uInt32 type, uInt32 fmt, void* conv, void* hsz1, void* hsz2, void* data,
                                   uInt32 data1, uInt32 data2);
// The server's routine-table entry without effect: 0.
int32 DdeNullEntry();
// Application messages.
void AppMsgBeginEvent();
void AppMsgEndEvent();
int32 AppMsgAvailable();
[[nodiscard]] MgErr AppMsgUnsupported();
[[nodiscard]] MgErr AppMsgCheckType(ResType type);
[[nodiscard]] MgErr AppMsgSend(void* target, void* message, ResType type, void* value);
}
