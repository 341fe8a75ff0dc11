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
  // The pixel in the bitmap's memory (as an RGB COLORREF).
  COLORREF Pixel(int x, int y) const;
  // Writes the bitmap as build/screenshots/NAME.bmp; false when it cannot.
  bool Save(const std::string& name) const;

 private:
  std::vector<uint8_t> Bits() const;
  int w_, h_;
  HDC dc_;
  HBITMAP bmp_;
  HGDIOBJ old_;
  const uint8_t* bits_ = nullptr;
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
}  // namespace panelkit
