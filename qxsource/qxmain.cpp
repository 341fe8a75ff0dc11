// The run-time's main program and the root window's handler.
#include "qxmain.h"

#include "dbgtools.h"
#include "filemgr.h"
#include "qxinit.h"
#include "window.h"

extern "C" {

MgErr RunTimeMain() {
  MG_TRY(RunTimeInit());
  WSetHandler(kWRootWindow, RunTimeEventHandler);
  (void)WEventLoop(1, 0);
  RunTimeShutdown();
  return kNoErr;
}

// No panel windows exist before the VI windows are built.
int32 AnyPanelOpen() { return 0; }

void QuitIfNoPanels() {
  if (!AnyPanelOpen()) WQuit();
}

int32 RunTimeEventHandler(WEvent* event, uInt32) {
  switch (event->code) {
    case weOpenDocument: {
      // The loader takes the file from here once VIs can be opened; until then the request is
      // only recorded.
      Path path = WOpenDocumentPath(event);
      DbgPrintf("RunTimeEventHandler: open document %z", path);
      if (path) (void)FDisposePath(path);
      break;
    }
    case weQuitRequest:
    case weWindClose:
      QuitIfNoPanels();
      break;
    default:
      break;
  }
  return 0;
}

}  // extern "C"
