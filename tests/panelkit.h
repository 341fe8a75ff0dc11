// The panel test kit: builds front panels in memory and watches the messages sent to their
// objects.
//
// - PanelBuilder makes a front-panel heap with its root record, its Front Panel (data-controller
//   and item lists) and a cleared data space; AddControl puts a control on the panel through a
//   front-panel data controller, AddPart gives a control a part, AddDecoration puts a free
//   decoration on the panel. Every object is a real heap object with the stored layout of
//   panelobj.h; the caller picks each object's class (a built-in id or a spy class).
// - SpyClass binds a class record at a free class id (through ObjSetClassRecordSeam) whose 63
//   slots record every message (heap, object, slot, the first argument words) in SpyLog and
//   answer what the test scripted for the slot (0 by default). oGetBounds answers the object's
//   own bounds unless scripted. The old record comes back when the spy goes.
// - OffscreenDIB is a 24-bit top-down DIB section selected into a memory DC: draw into DC(),
//   read pixels back through GetDIBits, and Save(NAME) writes build/screenshots/NAME.bmp.
// - NewPicture makes a picture image (kind 9) around a stream; RecordDrawing makes a new picture
//   the current port, runs the drawing, restores the port and answers the picture's records
//   decoded (opcode, name, data bytes); DecodePict decodes any stream, stopping at a record that
//   runs past it.
#pragma once

#include <windows.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "image.h"
#include "objheap.h"
#include "objmsg.h"
#include "panelobj.h"

struct VIRecord;

namespace panelkit {

struct SpyCall {
  ObjHeap heap;
  ObjID object;
  int32 slot;
  uInt32 args[4];  // the first argument words after the object (beyond the message's own: junk)
};

// Every message that reached a spy class, in order.
std::vector<SpyCall>& SpyLog();
// The calls of one slot.
std::vector<SpyCall> SpyCalls(int32 slot);

class SpyClass {
 public:
  // A spy at classId shaped like the base class (name, parent, size, tag); tag (8 characters)
  // replaces the base's when given.
  SpyClass(int32 classId, int32 baseClassId, const char* tag = nullptr);
  ~SpyClass();
  SpyClass(const SpyClass&) = delete;
  SpyClass& operator=(const SpyClass&) = delete;
  int32 id() const { return id_; }
  // The answer of the slot for every later message.
  void Answer(int32 slot, std::function<int32(const SpyCall&)> answer);
  const ObjClassRecord* record() const { return &record_; }

 private:
  int32 id_;
  const ObjClassRecord* old_;
  ObjClassRecord record_;
};

class PanelBuilder {
 public:
  PanelBuilder();
  ~PanelBuilder();
  PanelBuilder(const PanelBuilder&) = delete;
  PanelBuilder& operator=(const PanelBuilder&) = delete;

  ObjHeap heap() const { return heap_; }
  ObjID top() const;
  // A new object of the class (instance size from the class table, or size when given) with
  // the header filled; its parts list is made when it is a control (DDO kind or size >= 28).
  ObjID NewObject(int32 classId, Rect bounds, int32 size = 0);
  // A control on the panel behind a new front-panel data controller; answers the control.
  ObjID AddControl(int32 classId, Rect bounds, int32 size = 0);
  // A part of the owner (appended to its parts list).
  ObjID AddPart(ObjID owner, int32 classId, int16 partId, int16 ordinal, Rect bounds, int16 anchor = 0);
  // A free decoration on the panel, front-most.
  ObjID AddDecoration(int32 classId, Rect bounds);
  // The controller of a control added by AddControl.
  ObjID ControllerOf(ObjID control) const;
  // A list object holding the entries.
  ObjID NewList(const std::vector<ObjID>& entries);

 private:
  ObjHeap heap_;
  Handle dataSpace_;
  std::vector<std::pair<ObjID, ObjID>> controllers_;
};

// A VI of its own (NewVICore, kind 2) whose panel heap has an initialised Front Panel (its
// lists and role slots), a cleared data space and the shared type heap, as the panels that new
// objects are made on; closed again at the end.
class VIPanel {
 public:
  VIPanel();
  ~VIPanel();
  VIPanel(const VIPanel&) = delete;
  VIPanel& operator=(const VIPanel&) = delete;
  VIRecord** vi() const { return vi_; }
  ObjHeap heap() const;
  ObjID top() const;

 private:
  VIRecord** vi_ = nullptr;
};

class OffscreenDIB {
 public:
  OffscreenDIB(int width, int height, COLORREF fill = RGB(255, 255, 255));
  ~OffscreenDIB();
  OffscreenDIB(const OffscreenDIB&) = delete;
  OffscreenDIB& operator=(const OffscreenDIB&) = delete;
  HDC DC() const { return dc_; }
  int width() const { return w_; }
  int height() const { return h_; }
  // The pixel read from the section's memory once pending drawing is flushed (an RGB COLORREF).
  COLORREF Pixel(int x, int y) const;
  // Writes the bitmap as build/screenshots/NAME.bmp; false when it cannot.
  bool Save(const std::string& name) const;

 private:
  std::vector<uint8_t> Bits() const;
  int w_, h_;
  HDC dc_;
  HBITMAP bmp_;
  HGDIOBJ old_;
  const uint8_t* bits_ = nullptr;  // the section's own rows, top-down
};

// One record of a picture stream.
struct PictCall {
  int op;
  std::string name;
  std::vector<uint8_t> data;  // big-endian, as stored
  uint32_t U32(size_t at) const;
  int16_t I16(size_t at) const;
};
std::vector<PictCall> DecodePict(Handle stream);
// A picture of the bounds around the stream (a new empty AZ stream when null) with the flags
// (ImgOwnsData added); 0 on failure.
ImageNumber NewPicture(Rect bounds, Handle stream = nullptr, uInt16 flags = 0);
// Records draw() into a new picture of the bounds (the port's window: window), then makes the
// previous port current again. The picture is kept in *picture when asked for, else disposed.
std::vector<PictCall> RecordDrawing(void* window, Rect bounds, const std::function<void()>& draw,
                                    ImageNumber* picture = nullptr);

}  // namespace panelkit

namespace panelkit {
// The run-time executable's carried resource file as the run-time file for its scope (templates,
// strings, cursors and icons come from it).
class RunTimeFile {
 public:
  RunTimeFile();
  ~RunTimeFile();
  RunTimeFile(const RunTimeFile&) = delete;
  RunTimeFile& operator=(const RunTimeFile&) = delete;

 private:
  int32 file_ = 0;
  int32 old_ = 0;
};
// A window's client pixels copied into a 24-bit offscreen of its size.
void CopyWindowPixels(void* hwnd, OffscreenDIB& into);

// Every picture of the run-time, as its start-up makes them (InitFPImages, the sheet and icon
// pictures read from the run-time file), for one test: Make forgets the numbers an earlier test
// left and makes them in the present image table; Forget (call it before the image table goes)
// empties the tables again.
class RunTimePictures {
 public:
  RunTimePictures() = default;
  RunTimePictures(const RunTimePictures&) = delete;
  RunTimePictures& operator=(const RunTimePictures&) = delete;
  void Make();
  void Forget();
};
}  // namespace panelkit

#include <memory>

#include "exec.h"

namespace panelkit {

// ---- Loaded VIs in real windows ----

// What StartWindowManagers starts besides the managers every panel window needs.
enum WindowManagers : uInt32 {
  kWithFonts = 1,  // the font table (labels and displays measure their text)
  kWithKeys = 2,   // the host key table, so that real keys reach the panel windows
};
// Once per suite: the type heap, resources, the event queue and the internal windows, the key
// table when asked, the devices and the font table when asked. Its failures are fatal to the
// caller (ASSERT_NO_FATAL_FAILURE).
void StartWindowManagers(uInt32 with = kWithFonts);
// Per test: the linker, no alerts, a fresh image table of 350 entries, the drawing manager and the
// window classes. EndWindowTest finishes the drawing manager and the image table again.
void BeginWindowTest();
void EndWindowTest();
// A window test that draws with every picture of the run-time (RunTimePictures) and ends with as
// many host drawing objects as it began with, but for the port's clip region when the test's
// first clipped drawing made it. Begin (its failures are fatal to the caller) in SetUp, End in
// TearDown.
class PicturedWindowTest {
 public:
  void Begin();
  void End();

 private:
  RunTimePictures pictures_;
  int32 objects_ = 0;
  bool hadPortRegion_ = false;
};

// The built-in pictures of the codes made for a test, as the run-time's start-up makes them;
// Restore disposes them and puts the earlier entries back (while the image table still exists).
class BuiltinPictures {
 public:
  BuiltinPictures() = default;
  BuiltinPictures(const BuiltinPictures&) = delete;
  BuiltinPictures& operator=(const BuiltinPictures&) = delete;
  void Make(const std::vector<int32>& codes);
  void Restore();

 private:
  std::vector<std::pair<int32, ImageNumber>> saved_;  // code, the entry it replaced
};
// The codes first .. last.
std::vector<int32> PictCodes(int32 first, int32 last);

// A fresh event queue with start-up complete, the internal windows and the window classes, for a
// test of windows (its failures are fatal to the caller).
void FreshWindows();
// Windows with host windows, as the window-manager tests make them: Begin makes fresh windows
// (FreshWindows) and a main frame of the frame class for the test (its failures are fatal to the
// caller); End puts the earlier frame host back, destroys the frame and drops the queue.
class HostFrame {
 public:
  HostFrame() = default;
  HostFrame(const HostFrame&) = delete;
  HostFrame& operator=(const HostFrame&) = delete;
  void Begin();
  void End();
  HWND hwnd() const { return frame_; }

 private:
  HWND frame_ = nullptr;
  void* saved_ = nullptr;
};

// Host input as a person gives it: the pointer moved to a screen point, a mouse button's press or
// release (a MOUSEEVENTF_ flag); PressKey below gives a key.
void MoveMouse(int x, int y);
void MouseButton(DWORD flag);

// The quiet time after which the message queue counts as idle.
constexpr int kIdleQuantumMs = 20;
// Handles the host's messages until the queue is idle (nothing new for kIdleQuantumMs, or sleepMs
// when longer) or ms have passed.
void Pump(int ms, int sleepMs = 10);
// Handles the host's messages until done answers true (true) or ms have passed (done's last
// answer).
bool PumpUntil(const std::function<bool()>& done, int ms);
// Handles the host's messages until the window is shown and painted (visible, its update region
// empty after UpdateWindow and no paint message queued) or ms have passed (false).
bool WaitPainted(void* host, int ms);
// Runs the window layer's event loop, one pass at a time (host messages and the queued events
// reach the windows as in the application), until it is idle (no host message for
// kIdleQuantumMs and a pass that takes no queued event) or ms have passed.
void LoopUntilIdle(int ms);
// Gives the host the key as a person presses it, with Shift and Ctrl held while set (a failure when
// the host takes fewer inputs); the caller waits for its effect.
void PressKey(WORD vk, bool shift = false, bool ctrl = false);
// A window that shows a message to be answered: a host message box, or the run-time's own alert
// (a panel window holding its message in a hidden child of the id kAlertTextId).
enum class MessageWindow { kNone, kHostBox, kAlert };
MessageWindow MessageWindowKind(HWND w);
// Answers it as a person would: a host box with OK, an alert with Enter after bringing it to the
// front.
void AnswerMessageWindow(HWND w);
// Presses and releases the left button where the cursor stands; the caller waits for its effect.
void PressLeftButton();
// Lets a window that was just shown settle (the host's messages until idle, at most firstMs),
// redraws it whole and handles the messages until idle again (at most thenMs).
void Settle(void* host, int firstMs, int thenMs);

// Runs the kernel and the host's messages until done answers true (true) or ms have passed
// (false), sleeping sleepMs after each slice.
template <typename Done> bool RunKernelUntil(Done done, DWORD ms, DWORD sleepMs = 0) {
  const DWORD start = GetTickCount();
  MSG m;
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    (void)RunExecSlice(1);
    if (sleepMs != 0) Sleep(sleepMs);
  }
  return true;
}

// The screen over the window's client area (what a person sees there, windows in front included)
// in an offscreen of its size, saved as build/screenshots/NAME.bmp.
std::unique_ptr<OffscreenDIB> ShootClient(void* host, const char* name);

// The screen over a window's client area (ShootClient) with its pixels read back once, for tests
// that measure the ink of what a live window shows.
struct Shot {
  int32 w = 0, h = 0;
  std::vector<COLORREF> px;
  COLORREF At(int32 x, int32 y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
  // Ink: each channel below 0x60.
  bool Dark(int32 x, int32 y) const;
  // The bounding box of the dark pixels inside r and the shot (empty when none), and their count.
  Rect DarkBox(const Rect& r, int32* count = nullptr) const;
};
Shot GrabClient(void* host, const char* name);

// Each control's value of a loaded panel takes its stored default, as a reset to the defaults
// would: the bytes of a plain value, the contents of a string's or array's handle; a path keeps the value it
// was loaded with.
void ValuesFromDefaults(ObjHeap heap);

// A VI's bytes in a file of the temporary folder, named from the stem, the process and a serial;
// removed with the object.
class TempVIFile {
 public:
  TempVIFile(const unsigned char* bytes, size_t size, const char* stem);
  ~TempVIFile();
  TempVIFile(const TempVIFile&) = delete;
  TempVIFile& operator=(const TempVIFile&) = delete;
  const std::string& name() const { return name_; }
  // Loads the VI from the file (its panel not yet): the loader's answer.
  int32 Load(VIRecord*** vi) const;

 private:
  std::string name_;
};

// A VI loaded from its file with its panel and shown in its window (OpenFPWindowAt), the panel's
// content rectangle that of the window's port. Each step answers as the loader does, for tests
// of what is refused; Open takes every step and asserts that it succeeds. The VI is closed at the
// end unless Close was called.
class WindowedVI {
 public:
  WindowedVI(const unsigned char* bytes, size_t size, const char* stem) : file_(bytes, size, stem) {}
  ~WindowedVI();
  WindowedVI(const WindowedVI&) = delete;
  WindowedVI& operator=(const WindowedVI&) = delete;

  int32 Load();        // LoadInstrument's answer
  MgErr LoadPanel();   // EnsureFPLoaded's answer
  WindowRec** Show();  // the window, or null
  // Load, LoadPanel and Show, each asserted; beforeShow runs on the loaded panel before it shows.
  void Open(const std::function<void(ObjHeap)>& beforeShow = nullptr);
  // Closes the VI (CloseVI's answer), handles the host's messages for pumpMs and forgets it.
  int32 Close(int pumpMs = 0);
  // Forgets the VI that its own window closed (the close box or a close request).
  void Forget() { vi_ = nullptr, window_ = nullptr; }

  VIRecord** vi() const { return vi_; }
  ObjHeap heap() const;
  WindowRec** window() const { return window_; }
  HWND host() const;
  const std::string& file() const { return file_.name(); }

 private:
  TempVIFile file_;
  VIRecord** vi_ = nullptr;
  WindowRec** window_ = nullptr;
};

// The pixels of a box that differ from its background (the colour of its top-left pixel), cut to
// their bounding box: what a test compares between a panel's drawing and the host's own.
struct Ink {
  int w = 0, h = 0;
  std::vector<COLORREF> px;
  bool operator==(const Ink& o) const { return w == o.w && h == o.h && px == o.px; }
};
Ink InkOf(const OffscreenDIB& d, Rect box);
// Draws the ink as rows of '.' (the first pixel's colour) and '#' (any other).
void PrintTo(const Ink& ink, std::ostream* os);
// The text as the host alone draws it, in black, in the host font of a text record, on the colour.
Ink HostText(const std::string& text, Handle textRecord, COLORREF back);

// A main frame of the frame class that the device layer posts to (socket notifications, device
// messages) for the object's scope; the earlier one comes back at its end.
class DeviceFrame {
 public:
  DeviceFrame();
  ~DeviceFrame();
  DeviceFrame(const DeviceFrame&) = delete;
  DeviceFrame& operator=(const DeviceFrame&) = delete;
  HWND hwnd() const { return frame_; }

 private:
  HWND frame_ = nullptr;
  void* saved_ = nullptr;
};

}  // namespace panelkit
