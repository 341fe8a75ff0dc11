// The panel test kit (see panelkit.h).
#include "panelkit.h"
#include "livewait.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "bigend.h"
#include "memory.h"
#include "instr.h"
#include "mgsource/drawtest.h"
#include "qxpict.h"
#include "objlist.h"
#include "showerr.h"
#include "typemgr.h"

namespace panelkit {

namespace {

// Kept as a function-local static, so the map exists by the time anything first asks for it. The
// outer key is a class ID and the inner key a method slot.
std::map<int32, std::map<int32, std::function<int32(const SpyCall&)>>>& Answers() {
  static std::map<int32, std::map<int32, std::function<int32(const SpyCall&)>>> answers;
  return answers;
}

// A method gets no slot number from its caller, so each slot has its own instantiation that knows
// it as Slot. The array c.args is filled to its full length whatever the message takes, so a test
// should read just the entries its message defines.
template <int32 Slot> int32 SpyMethod(ObjHeap heap, ObjID id, ...) {
  SpyCall c{heap, id, Slot, {}};
  va_list ap;
  va_start(ap, id);
  for (uInt32& a : c.args) a = va_arg(ap, uInt32);
  va_end(ap);
  // The call is logged before its answer runs, so an answer that looks at SpyLog finds its own
  // call there, and calls made from inside the answer come after it.
  SpyLog().push_back(c);
  // Answers are found by the object's own class ID, not by the class whose table was used.
  auto& byClass = Answers()[ObjClassOf(heap, id)];
  if (auto it = byClass.find(Slot); it != byClass.end()) return it->second(c);
  // Reached when the class has no answer for the slot. Bounds are filled in from the object's
  // header, since a caller passing a result address would otherwise read back whatever it held;
  // the other slots just return 0.
  if (Slot == oGetBounds && c.args[0] != 0)
    std::memcpy(reinterpret_cast<void*>(c.args[0]), &ObjHdr(heap, id)->bounds, 8);
  return 0;
}

// The pack expands in slot order, so entry 3 of the table is SpyMethod<3>. The table and the
// recorded slot numbers agree for that reason alone.
template <int32... S> constexpr ObjMethodTable SpyTable(std::integer_sequence<int32, S...>) {
  return ObjMethodTable{{&SpyMethod<S>...}};
}
constexpr ObjMethodTable kSpyMethods = SpyTable(std::make_integer_sequence<int32, kObjMsgSlots>{});

// The offset is in bytes from the start of the object. The address is looked up on each call, so
// no pointer is kept across an allocation.
void PutWord(ObjHeap heap, ObjID obj, size_t off, uInt32 v) { std::memcpy(ObjAddr(heap, obj) + off, &v, 4); }

// A message number no window or thread of the tests uses.
constexpr UINT kNoSuchMessage = WM_APP + 0x3FFE;

}  // namespace

// One log serves all spied classes, in the order of the calls. It is returned by reference, so a
// test can clear it between steps.
std::vector<SpyCall>& SpyLog() {
  static std::vector<SpyCall> log;
  return log;
}

// The result is a copy, so calls made later do not show up in it.
std::vector<SpyCall> SpyCalls(int32 slot) {
  std::vector<SpyCall> out;
  for (const SpyCall& c : SpyLog())
    if (c.slot == slot) out.push_back(c);
  return out;
}

// The new class is a copy of the base class's record with the methods swapped for spies, so sizes
// and other facts stay those of the base. A non-null tag must point to at least 8 bytes; it is
// copied without a terminator.
SpyClass::SpyClass(int32 classId, int32 baseClassId, const char* tag)
    : id_(classId), record_(*gObjClassTable[baseClassId]) {
  record_.methods = kSpyMethods;
  record_.lastSlot = kObjLastSlot;
  // A base without a parent becomes the parent of the new class. When a class is spied under its
  // own ID this is skipped, or it would be its own parent and a walk up the parents would not end.
  if (record_.parentId == -1 && baseClassId != classId) record_.parentId = baseClassId;
  if (tag != nullptr) std::memcpy(record_.tag, tag, 8);
  // The class table now points into this object, so the object has to stay where it is until its
  // destructor puts the old record back.
  old_ = ObjSetClassRecordSeam(classId, &record_);
}

// Puts back the record found at construction. Two spies on one class ID must therefore end in the
// reverse of the order they were made in.
SpyClass::~SpyClass() {
  (void)ObjSetClassRecordSeam(id_, old_);
  // The answers are kept per class ID, not per SpyClass, so all of them for this ID go.
  Answers().erase(id_);
}

// A second answer for the same slot replaces the first.
void SpyClass::Answer(int32 slot, std::function<int32(const SpyCall&)> answer) {
  Answers()[id_][slot] = std::move(answer);
}

// Builds the smallest panel the other methods can add to: a front panel object with three empty
// lists, a cleared data space, and the root's top set to it.
PanelBuilder::PanelBuilder() {
  heap_ = ObjHeapNew(kFPHeapExtra, kObjHeapFrontPanel, kFPHeapRootSize, kFPHeapRootClass);
  if (heap_ == nullptr) return;
  dataSpace_ = DZNewHandleClear(256);
  ObjID fp = ObjNew(heap_, int32(sizeof(FrontPanelObject)), kClassFrontPanel);
  ObjID controllers = NewList({}), items = NewList({}), parts = NewList({});
  // The raw pointer is taken after the lists are made, so no allocation comes between taking it
  // and its last use.
  auto* f = PanelObj<FrontPanelObject>(heap_, fp);
  f->cluster.elements = controllers;
  f->cluster.items = items;
  f->cluster.ddo.parts = parts;
  f->dataSpace = dataSpace_;
  HeapRoot(heap_)->top = fp;
}

// The data space is a handle outside the object heap, so it needs a disposal of its own.
PanelBuilder::~PanelBuilder() {
  ObjHeapDispose(heap_);
  if (dataSpace_ != nullptr) DZDisposeHandle(dataSpace_);
}

ObjID PanelBuilder::top() const { return HeapRoot(heap_)->top; }

// A list is a 4-byte count followed by 4-byte object IDs: three entries take 16 bytes, with the
// IDs at offsets 4, 8 and 12. Returns 0 when the object cannot be made.
ObjID PanelBuilder::NewList(const std::vector<ObjID>& entries) {
  ObjID list = ObjNew(heap_, int32(4 + 4 * entries.size()), kClassList);
  if (list == 0) return 0;
  const int32 n = int32(entries.size());
  std::memcpy(ObjAddr(heap_, list), &n, 4);
  for (int32 i = 0; i < n; ++i) PutWord(heap_, list, 4 + 4 * size_t(i), entries[size_t(i)]);
  return list;
}

// A size of 0 means the class's own instance size; a larger one leaves room for extra fields.
ObjID PanelBuilder::NewObject(int32 classId, Rect bounds, int32 size) {
  const ObjClassRecord* rec = gObjClassTable[classId];
  if (size == 0) size = int32(rec->instanceSize);
  // Bytes 4 to 7 of the class tag tell whether the object has the data display layout. Just those
  // objects get a parts list, because writing the parts field into another kind would overwrite
  // something else.
  const bool control = std::memcmp(rec->tag + 4, "DDO ", 4) == 0;
  ObjID parts = control ? NewList({}) : 0;
  ObjID obj = ObjNew(heap_, size, classId);
  if (obj == 0) return 0;
  ObjHdr(heap_, obj)->bounds = bounds;
  if (control) PanelObj<DataDisplayObject>(heap_, obj)->parts = parts;
  return obj;
}

// The panel's lists hold the data controller, not the control. The control is reached through the
// controller's control field and points back to it as its owner.
ObjID PanelBuilder::AddControl(int32 classId, Rect bounds, int32 size) {
  ObjID ctl = NewObject(classId, bounds, size);
  ObjID dco = ObjNew(heap_, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
  PanelObj<FPDataControllerObject>(heap_, dco)->control = ctl;
  ObjHdr(heap_, ctl)->owner = dco;
  auto* f = PanelObj<FrontPanelObject>(heap_, top());
  // OListInsert takes the list's ID by address and may change it, so each insertion works on a
  // local copy that is then written back. The front panel pointer is fetched again for each write,
  // as f may be stale once the list has grown.
  ObjID controllers = f->cluster.elements, items = f->cluster.items;
  if (OListInsert(heap_, &controllers, dco, kOListAppend) != kNoErr) return 0;
  PanelObj<FrontPanelObject>(heap_, top())->cluster.elements = controllers;
  // Elements takes the controller at its end, while items takes it at position 0, so the two lists
  // run in opposite orders.
  if (OListInsert(heap_, &items, dco, 0) != kNoErr) return 0;
  PanelObj<FrontPanelObject>(heap_, top())->cluster.items = items;
  controllers_.emplace_back(ctl, dco);
  return ctl;
}

// The owner must have the data display layout, since its parts field is read and written here. A 0
// result after a failed insertion leaves the new part in the heap, outside the owner's list.
ObjID PanelBuilder::AddPart(ObjID owner, int32 classId, int16 partId, int16 ordinal, Rect bounds, int16 anchor) {
  ObjID p = NewObject(classId, bounds);
  if (p == 0) return 0;
  PanelObjHeader* h = ObjHdr(heap_, p);
  h->owner = owner;
  h->partId = partId;
  h->ordinal = ordinal;
  h->anchorPartId = anchor;
  ObjID parts = PanelObj<DataDisplayObject>(heap_, owner)->parts;
  if (OListInsert(heap_, &parts, p, kOListAppend) != kNoErr) return 0;
  PanelObj<DataDisplayObject>(heap_, owner)->parts = parts;
  return p;
}

// A decoration has no data controller: its owner is the front panel itself, and it goes into items
// but not into elements.
ObjID PanelBuilder::AddDecoration(int32 classId, Rect bounds) {
  ObjID d = NewObject(classId, bounds);
  if (d == 0) return 0;
  ObjHdr(heap_, d)->owner = top();
  ObjID items = PanelObj<FrontPanelObject>(heap_, top())->cluster.items;
  if (OListInsert(heap_, &items, d, 0) != kNoErr) return 0;
  PanelObj<FrontPanelObject>(heap_, top())->cluster.items = items;
  return d;
}

// Knows only controls made by AddControl; a part, a decoration or any other ID gives 0.
ObjID PanelBuilder::ControllerOf(ObjID control) const {
  for (const auto& [c, d] : controllers_)
    if (c == control) return d;
  return 0;
}

// A failure on the way leaves vi_ null, and then heap() answers null and top() answers 0, so a
// test can check either before going on.
VIPanel::VIPanel() {
  if (gTypeHeap == nullptr && TypeMgrInit() != kNoErr) return;
  vi_ = NewVICore(kVIKindVI, nullptr, kNoIcon);
  if (vi_ == nullptr) return;
  ObjHeap h = heap();
  ObjID fp = top();
  // A panel that already has key bindings is left as it is; OInit runs just for one whose field is
  // still 0.
  if (PanelObj<FrontPanelObject>(h, fp)->keyBindings == 0) (void)OInit(h, fp, 0, 0);
}
VIPanel::~VIPanel() {
  if (vi_ != nullptr) (void)CloseVI(vi_, 0, 0, 0);
}
ObjHeap VIPanel::heap() const { return vi_ != nullptr ? (*vi_)->panelHeap : nullptr; }
ObjID VIPanel::top() const { return vi_ != nullptr ? HeapRoot(heap())->top : 0; }

// Makes a top-down 24-bit bitmap whose memory can be read directly through bits_, and fills it
// with one colour, so that tests start from known pixels.
OffscreenDIB::OffscreenDIB(int width, int height, COLORREF fill) : w_(width), h_(height) {
  BITMAPINFO bi = drawtest::TopDown24Info(width, height);
  void* bits = nullptr;
  dc_ = CreateCompatibleDC(nullptr);
  bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<const uint8_t*>(bits);
  // The bitmap selected before is kept because GDI will not delete a bitmap while it is selected
  // into a device context; the destructor selects the old one back first.
  old_ = SelectObject(dc_, bmp_);
  HBRUSH b = CreateSolidBrush(fill);
  RECT r{0, 0, width, height};
  FillRect(dc_, &r, b);
  DeleteObject(b);
}

OffscreenDIB::~OffscreenDIB() {
  SelectObject(dc_, old_);
  DeleteObject(bmp_);
  DeleteDC(dc_);
}

std::vector<uint8_t> OffscreenDIB::Bits() const {
  // Rows are padded to a multiple of 4 bytes: a width of 10 gives 30 bytes of pixels, and (30 + 3)
  // & ~3 makes the stride 32.
  const size_t stride = size_t((w_ * 3 + 3) & ~3);
  // GDI may hold drawing calls back in a batch. Without the flush the memory could lack the latest
  // drawing.
  GdiFlush();
  return std::vector<uint8_t>(bits_, bits_ + stride * size_t(h_));
}

// Read in place: a copy of the whole bitmap per pixel made full-window loops take minutes.
COLORREF OffscreenDIB::Pixel(int x, int y) const {
  GdiFlush();
  const int stride = (w_ * 3 + 3) & ~3;
  const uint8_t* p = bits_ + size_t(y) * size_t(stride) + size_t(x) * 3;
  // The bytes of a 24-bit pixel are stored blue, green, red, so red is the third one. No range
  // check is made: x and y must lie inside the bitmap.
  return RGB(p[2], p[1], p[0]);
}

bool OffscreenDIB::Save(const std::string& name) const {
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string dir(exe, n);
  // The folder stands beside the running program. A failed creation is ignored because the folder
  // usually exists already; if it really is missing, opening the file fails and Save returns
  // false.
  dir = dir.substr(0, dir.find_last_of("\\/") + 1) + "screenshots";
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::vector<uint8_t> bits = Bits();
  const int stride = (w_ * 3 + 3) & ~3;
  BITMAPFILEHEADER fh{};
  BITMAPINFOHEADER ih{};
  ih.biSize = sizeof ih;
  ih.biWidth = w_;
  // A negative height marks the rows as stored from the top down, which is how Bits returns them.
  // A positive one would show the picture upside down.
  ih.biHeight = -h_;
  ih.biPlanes = 1;
  ih.biBitCount = 24;
  ih.biCompression = BI_RGB;
  ih.biSizeImage = DWORD(bits.size());
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = DWORD(fh.bfOffBits + bits.size());
  (void)stride;
  FILE* f = std::fopen((dir + "\\" + name + ".bmp").c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&ih, sizeof ih, 1, f) == 1 &&
            std::fwrite(bits.data(), 1, bits.size(), f) == bits.size();
  // The file is closed first, so it does not stay open after a failed write, and an error on
  // closing also counts as failure.
  return std::fclose(f) == 0 && ok;
}

// A read past the end of the data gives a marker value, so a test sees a wrong number instead of
// reading out of bounds. I16 does the same with a marker of its own.
uint32_t PictCall::U32(size_t at) const { return at + 4 <= data.size() ? BEGet32(&data[at]) : 0xDEADBEEF; }
int16_t PictCall::I16(size_t at) const { return at + 2 <= data.size() ? int16_t(BEGet16(&data[at])) : int16_t(0x7EEE); }

// The stream starts with a 4-byte length, followed by records of a 2-byte operation code, a 4-byte
// byte count and that many bytes. A record with 4 bytes of data thus takes 10. A null or too short
// handle gives an empty list.
std::vector<PictCall> DecodePict(Handle stream) {
  std::vector<PictCall> out;
  if (!stream) return out;
  // The handle may come from either of the two memory zones, and each zone has its own size
  // function.
  int32 size = AZIsHandle(stream) ? AZGetHandleSize(stream) : DZGetHandleSize(stream);
  if (size < 4) return out;
  uInt32 length = *reinterpret_cast<const uInt32*>(*stream);
  // The length is cut to what the handle holds, so a wrong count cannot lead the reader past the
  // end.
  if (length > uInt32(size) - 4) length = uInt32(size) - 4;
  BEReader r(*stream + 4, length);
  while (!r.AtEnd()) {
    uInt16 op = 0;
    uInt32 n = 0;
    const uInt8* d = nullptr;
    // A record cut off in the middle ends the decoding; the complete ones before it are kept.
    if (r.U16(&op) != kNoErr || r.U32(&n) != kNoErr || r.View(n, &d) != kNoErr) break;
    out.push_back({op, PictOpName(op), std::vector<uint8_t>(d, d + n)});
  }
  return out;
}

ImageNumber NewPicture(Rect bounds, Handle stream, uInt16 flags) {
  if (!stream) {
    // Four zero bytes are a stream of length 0, that is, a picture without any drawing in it.
    stream = AZNewHandleClear(4);
    if (!stream) return 0;
  }
  Handle rec = AZNewHandleClear(sizeof(PictRec));
  ImageNumber pict = 0;
  if (!rec || INewImageOfKind(ImgPict, uInt32(uintptr_t(stream)), &pict) != kNoErr) {
    AZDisposeHandle(rec);
    return 0;
  }
  reinterpret_cast<PictRec*>(*rec)->bounds = bounds;
  reinterpret_cast<PictRec*>(*rec)->depth = 24;
  ImageEntry e;
  (void)IGetEntry(pict, &e);
  // The entry's first data word is the stream, given at creation; the second is the record with
  // bounds and depth. ImgOwnsData is set whatever flags the caller passes.
  e.flags = uInt16(flags | ImgOwnsData);
  e.data2 = uInt32(uintptr_t(rec));
  (void)ISetEntry(pict, &e);
  return pict;
}

// Runs draw with a fresh picture as the port, so the drawing is recorded as operations that can be
// compared one by one. If picture is given, the caller receives the image and has to dispose of
// it; otherwise it is disposed of here.
std::vector<PictCall> RecordDrawing(void* window, Rect bounds, const std::function<void()>& draw,
                                    ImageNumber* picture) {
  ImageNumber oldImage = 0;
  void* oldWindow = nullptr;
  DGetPort(&oldImage, &oldWindow);
  ImageNumber pict = NewPicture(bounds);
  if (!pict) return {};
  ISetPort(pict, window);
  draw();
  if (oldImage) ISetPort(oldImage, oldWindow);
  else ISetPort(0, nullptr);
  // The entry is read after the drawing, so data1 is the stream as the drawing left it. Decoding
  // copies the bytes, which lets the picture be disposed of afterwards.
  ImageEntry e;
  (void)IGetEntry(pict, &e);
  std::vector<PictCall> calls = DecodePict(reinterpret_cast<Handle>(uintptr_t(e.data1)));
  if (picture) *picture = pict;
  else (void)IDispose(pict);
  return calls;
}

}  // namespace panelkit

#include "gencode.h"
#include "qxinit.h"
#include "resource.h"

namespace panelkit {

// Opens the program's own executable, expected in the test program's folder, as the run-time
// resource file. The executable path is changed just for the opening and reset right after. If
// opening fails, the run-time file stays what it was.
RunTimeFile::RunTimeFile() {
  (void)RInit();
  char self[MAX_PATH + 1];
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string exe(self);
  exe = exe.substr(0, exe.find_last_of("\\/") + 1) + "quarvex.exe";
  RSetExecutablePath(exe.c_str());
  RsrcRefnum f = 0;
  if (ROpenPath(nullptr, kRsrcReadOnly, &f) != kNoErr) f = 0;
  RSetExecutablePath(nullptr);
  file_ = f;
  old_ = RunTimeState.runTimeRsrc;
  if (f != 0) RunTimeState.runTimeRsrc = f;
}

RunTimeFile::~RunTimeFile() {
  // The old file is put back before this one is closed, so the run-time state does not refer to a
  // closed file.
  RunTimeState.runTimeRsrc = old_;
  if (file_ != 0) (void)RCloseFile(RsrcRefnum(file_));
}

void RunTimePictures::Make() {
  RunTimeFile file;  // the pictures read from it keep their own copies of its resources
  ForgetFPImages();
  InitFPImages();
}

void RunTimePictures::Forget() { ForgetFPImages(); }

// Copying starts at the client area's top left corner, and the size of the target decides how much
// is taken.
void CopyWindowPixels(void* hwnd, OffscreenDIB& into) {
  HDC dc = GetDC(static_cast<HWND>(hwnd));
  BitBlt(into.DC(), 0, 0, into.width(), into.height(), dc, 0, 0, SRCCOPY);
  ReleaseDC(static_cast<HWND>(hwnd), dc);
}

}  // namespace panelkit

#include "FONTMGR.h"
#include "data.h"
#include "datatype.h"
#include "device.h"
#include "drawmgr.h"
#include "drawport.h"
#include "eventq.h"
#include "filemgr.h"
#include "initlink.h"
#include "load.h"
#include "panelsup.h"
#include "picc.h"
#include "testkit.h"
#include "textmgr.h"
#include "window.h"

#include <gtest/gtest.h>

namespace panelkit {

// Each manager is started after those listed before it, with the key table and fonts only when
// their bits are set in with. A failed ASSERT returns from this function alone, so callers need
// ASSERT_NO_FATAL_FAILURE to stop as well.
void StartWindowManagers(uInt32 with) {
  if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
  ASSERT_EQ(RInit(), kNoErr);
  ASSERT_EQ(WMakeEventQueue(), kNoErr);
  WInitInternalWindows();
  if (with & kWithKeys) WInitKeyTable();
  ASSERT_EQ(DeviceInit(), kNoErr);
  if (with & kWithFonts) TFontMgrInit();
}

void BeginWindowTest() {
  ASSERT_EQ(InitLinker(), kNoErr);
  testkit::ClearAlerts();
  IMgrInit(350);
  (void)DMgrInit();
  WNDCLASSA probe;
  // Windows refuses to register a class name twice for one module, so registration is skipped when
  // an earlier test has done it.
  if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kDocClass, &probe)) WRegisterClasses();
}

void EndWindowTest() {
  DMgrFinish();
  IMgrFinish();
}

void PicturedWindowTest::Begin() {
  // The count is taken before anything is made, so that End can tell what the test left behind.
  objects_ = DHostObjectCount();
  hadPortRegion_ = gPort.clipRgn != nullptr;
  ASSERT_NO_FATAL_FAILURE(BeginWindowTest());
  ASSERT_NO_FATAL_FAILURE(pictures_.Make());
}

void PicturedWindowTest::End() {
  // The pictures are forgotten while the image manager is still running, since IMgrFinish ends it
  // below.
  pictures_.Forget();
  DMgrFinish();
  // The port's clip region, made by the first clipped drawing, lives as long as the window
  // manager; the host bitmaps the pictures made when drawn go with the image table.
  const int32 portRegion = !hadPortRegion_ && gPort.clipRgn != nullptr ? 1 : 0;
  IMgrFinish();
  // With 40 objects at the start and a clip region first made during the test, 41 are expected; if
  // the region was there before, 40.
  EXPECT_EQ(DHostObjectCount(), objects_ + portRegion);
}

void BuiltinPictures::Make(const std::vector<int32>& codes) {
  ForgetStalePictImages();  // entries of an image table that has gone are not put back
  for (int32 code : codes) {
    // Only the procedure pictures have a record here (the sheet's and the icons' have none).
    if (code < kPictCodeFirst || code > kPictCodeLast) {
      ADD_FAILURE() << "BuiltinPictures: " << code << " is not a procedure picture's code";
      continue;
    }
    const int32 k = code - kPictCodeFirst;
    // The old image is saved before the next call overwrites it. Codes index the table from
    // kPictCodeFirst, so that code itself is entry 0.
    saved_.emplace_back(code, gBuiltinPictImages[k]);
    ASSERT_EQ(INewProcPict(PictCodeTable[k].proc, PictCodeTable[k].param, &gBuiltinPictImages[k]), kNoErr);
  }
}

void BuiltinPictures::Restore() {
  for (const auto& [code, old] : saved_) {
    const int32 k = code - kPictCodeFirst;
    (void)IDispose(gBuiltinPictImages[k]);
    gBuiltinPictImages[k] = old;
  }
  saved_.clear();
}

// Both ends are included: 3 and 5 give 3, 4, 5. A first above last gives an empty list.
std::vector<int32> PictCodes(int32 first, int32 last) {
  std::vector<int32> codes;
  for (int32 c = first; c <= last; ++c) codes.push_back(c);
  return codes;
}

void FreshWindows() {
  // The queue is thrown away and made anew, so events left by an earlier test do not reach this
  // one.
  WDisposeEventQueue();
  ASSERT_EQ(WMakeEventQueue(), kNoErr);
  WSetStartupComplete(1);
  WInitInternalWindows();
  WNDCLASSA probe;
  if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kDocClass, &probe)) WRegisterClasses();
}

void HostFrame::Begin() {
  WSetHostFacts(nullptr, GetVersion(), "");
  ASSERT_NO_FATAL_FAILURE(FreshWindows());
  saved_ = WGetMainFrameHost();
  // The frame is made far off the screen and without the visible style, so it serves as a host
  // without covering the windows under test.
  frame_ = CreateWindowExA(0, kFrameClass, "", 0, -10000, -10000, 10, 10, nullptr, nullptr,
                           static_cast<HINSTANCE>(WInstanceHandle()), nullptr);
  ASSERT_NE(frame_, nullptr);
  WSetMainFrameHost(frame_);
}

void HostFrame::End() {
  // The saved host goes back before the frame is destroyed, so the window manager is not left with
  // a dead window handle.
  WSetMainFrameHost(saved_);
  if (frame_ != nullptr) DestroyWindow(frame_);
  frame_ = nullptr;
  WDisposeEventQueue();
}

void MoveMouse(int x, int y) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT in{};
  in.type = INPUT_MOUSE;
  // Absolute mouse positions divide the screen into 65536 steps, and rounding up makes the way
  // back land on the same pixel. On a screen 1920 wide, x = 100 gives 3414, which maps back to
  // 100; rounding down gives 3413, which maps back to 99.
  in.mi.dx = LONG((int64_t(x) * 65536 + w - 1) / w);
  in.mi.dy = LONG((int64_t(y) * 65536 + h - 1) / h);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof in);
}

// The event carries no movement, so the button acts wherever the pointer is; call MoveMouse first.
void MouseButton(DWORD flag) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flag;
  SendInput(1, &in, sizeof in);
}

namespace {
// Handles every message the queue holds.
void DrainQueue() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}
}  // namespace

// Handles messages for up to ms milliseconds but returns early once the queue has gone quiet. A
// longer sleepMs asks for a longer quiet spell; one below kIdleQuantumMs has no effect.
void Pump(int ms, int sleepMs) {
  const DWORD start = GetTickCount();
  const DWORD quantum = DWORD(sleepMs > kIdleQuantumMs ? sleepMs : kIdleQuantumMs);
  for (;;) {
    DrainQueue();
    // Unsigned subtraction keeps the elapsed time right even when the tick count wraps round to 0.
    const DWORD spent = GetTickCount() - start;
    if (spent >= DWORD(ms)) return;
    const DWORD left = DWORD(ms) - spent;
    // Idle: nothing new arrived for one quantum.
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, quantum < left ? quantum : left, QS_ALLINPUT) == WAIT_TIMEOUT &&
        GetQueueStatus(QS_ALLINPUT) == 0)
      return;
  }
}

// The condition is tested at least once, even with ms at 0, and again at the deadline. Waits last
// at most 5 ms because it may come true without any message arriving.
bool PumpUntil(const std::function<bool()>& done, int ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    DrainQueue();
    if (done()) return true;
    const DWORD spent = GetTickCount() - start;
    if (spent >= DWORD(ms)) return done();
    const DWORD left = DWORD(ms) - spent;
    (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, left < 5 ? left : 5, QS_ALLINPUT);
  }
}

void LoopUntilIdle(int ms) { LoopUntilIdle(ms, false); }

// Runs the program's own event loop instead of a bare message pump, with one execution slice per
// pass when kernel is set. The time limit is checked between passes, so a long pass can overrun
// it.
void LoopUntilIdle(int ms, bool kernel) {
  const DWORD start = GetTickCount();
  for (;;) {
    while (WEventLoop(0, 0) != 0) {}
    if (kernel) (void)RunExecSlice(1);
    const DWORD spent = GetTickCount() - start;
    if (spent >= DWORD(ms)) return;
    const DWORD left = DWORD(ms) - spent;
    // Idle: no host message arrived for one quantum and the pass left the event queue as it was.
    const int32 queued = WCountEvents();
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, left < DWORD(kIdleQuantumMs) ? left : DWORD(kIdleQuantumMs),
                                  QS_ALLINPUT) == WAIT_TIMEOUT &&
        GetQueueStatus(QS_ALLINPUT) == 0) {
      (void)WEventLoop(0, 0);
      // Counts are compared rather than tested for 0, so events that the loop leaves in the queue
      // do not keep this from ending.
      if (WCountEvents() == queued) return;
    }
  }
}

bool WaitPainted(void* host, int ms) {
  HWND w = static_cast<HWND>(host);
  return PumpUntil(
      [w] {
        // A hidden or destroyed window does not count as painted, so the wait goes on and gives
        // false if the window is not shown in time.
        if (!IsWindow(w) || !IsWindowVisible(w)) return false;
        UpdateWindow(w);
        MSG m;
        return !GetUpdateRect(w, nullptr, FALSE) && !PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE);
      },
      ms);
}

// Modifiers go down before the key and come up after it in reverse order, so none stays held.
// Everything goes in one SendInput call, which keeps other input from slipping in between; with
// shift and ctrl that is six events.
void PressKey(WORD vk, bool shift, bool ctrl) {
  std::vector<INPUT> in;
  auto add = [&](WORD k, DWORD flags) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k;
    i.ki.dwFlags = flags;
    in.push_back(i);
  };
  if (shift) add(VK_SHIFT, 0);
  if (ctrl) add(VK_CONTROL, 0);
  add(vk, 0);
  add(vk, KEYEVENTF_KEYUP);
  if (ctrl) add(VK_CONTROL, KEYEVENTF_KEYUP);
  if (shift) add(VK_SHIFT, KEYEVENTF_KEYUP);
  EXPECT_EQ(SendInput(UINT(in.size()), in.data(), sizeof(INPUT)), UINT(in.size()));
}

MessageWindow MessageWindowKind(HWND w) {
  char cls[16] = "";
  GetClassNameA(w, cls, sizeof cls);
  if (!IsWindowVisible(w)) return MessageWindow::kNone;
  // This is the class name Windows gives its own dialog boxes, message boxes included. Any other
  // window counts as an alert only if it has a static text child with the alert's ID.
  if (std::strcmp(cls, "#32770") == 0) return MessageWindow::kHostBox;
  HWND text = GetDlgItem(w, kAlertTextId);
  if (text == nullptr) return MessageWindow::kNone;
  GetClassNameA(text, cls, sizeof cls);
  return std::strcmp(cls, "Static") == 0 || std::strcmp(cls, "STATIC") == 0 ? MessageWindow::kAlert
                                                                            : MessageWindow::kNone;
}

void AnswerMessageWindow(HWND w) {
  if (MessageWindowKind(w) == MessageWindow::kHostBox) {
    // The message is posted, not sent, so this returns at once and the box handles it in its own
    // loop.
    PostMessageA(w, WM_COMMAND, IDOK, 0);
    return;
  }
  // Injected keys go to the window that has the keyboard, so the alert is brought to the front
  // before Return is pressed.
  SetForegroundWindow(w);
  INPUT key[2] = {};
  key[0].type = key[1].type = INPUT_KEYBOARD;
  key[0].ki.wVk = key[1].ki.wVk = VK_RETURN;
  key[1].ki.dwFlags = KEYEVENTF_KEYUP;
  (void)SendInput(2, key, sizeof(INPUT));
}

void PressLeftButton() {
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  EXPECT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
}

void Settle(void* host, int firstMs, int thenMs) {
  Pump(firstMs);
  // Invalidates the whole window and paints it before returning, so the second pump starts from a
  // full redraw.
  RedrawWindow(static_cast<HWND>(host), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump(thenMs);
}

// The pixels are copied from the screen, so a window lying over the host appears in the shot. The
// checks do not stop the test, and the result is never null.
std::unique_ptr<OffscreenDIB> ShootClient(void* host, const char* name) {
  RECT client{};
  EXPECT_TRUE(IsWindow(static_cast<HWND>(host))) << host;
  EXPECT_TRUE(GetClientRect(static_cast<HWND>(host), &client)) << GetLastError();
  POINT origin{0, 0};
  ClientToScreen(static_cast<HWND>(host), &origin);
  // A window gone or of no sane size gives a one-pixel shot (the test has failed already).
  const bool sane = client.right > 0 && client.bottom > 0 && client.right < 4000 && client.bottom < 4000;
  EXPECT_TRUE(sane) << client.right << " x " << client.bottom;
  const int w = sane ? client.right : 1, h = sane ? client.bottom : 1;
  // The host puts a window's drawing on the screen when its thread next looks for messages and
  // finds none (or a while later): without such a look the screen may still show what was there
  // before the last drawing. A look at a message range nothing uses finds none. A shot taken from
  // another thread (while the window's thread is busy) shows what the screen holds.
  MSG none;
  if (GetWindowThreadProcessId(static_cast<HWND>(host), nullptr) == GetCurrentThreadId())
    (void)PeekMessageA(&none, nullptr, kNoSuchMessage, kNoSuchMessage, PM_NOREMOVE);
  auto shot = std::make_unique<OffscreenDIB>(w, h);
  HDC screen = GetDC(nullptr);
  BitBlt(shot->DC(), 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
  ReleaseDC(nullptr, screen);
  EXPECT_TRUE(shot->Save(name));
  return shot;
}

// All three channels must be below 0x60, which is 96: (95, 95, 95) is dark, while (96, 0, 0) is
// not.
bool Shot::Dark(int32 x, int32 y) const {
  const COLORREF p = At(x, y);
  return GetRValue(p) < 0x60 && GetGValue(p) < 0x60 && GetBValue(p) < 0x60;
}

Rect Shot::DarkBox(const Rect& r, int32* count) const {
  // The box starts inside out, so the first dark pixel sets all four sides. Bottom and right are
  // exclusive: a single dark pixel at x 5, y 7 gives top 7, left 5, bottom 8, right 6. With none
  // found the box stays inside out and the result is all zeros.
  Rect box{r.bottom, r.right, r.top, r.left};
  int32 n = 0;
  for (int32 y = std::max<int32>(r.top, 0); y < r.bottom && y < h; ++y)
    for (int32 x = std::max<int32>(r.left, 0); x < r.right && x < w; ++x)
      if (Dark(x, y)) {
        ++n;
        box.top = int16(std::min<int32>(box.top, y));
        box.left = int16(std::min<int32>(box.left, x));
        box.bottom = int16(std::max<int32>(box.bottom, y + 1));
        box.right = int16(std::max<int32>(box.right, x + 1));
      }
  if (count != nullptr) *count = n;
  return box.bottom > box.top ? box : Rect{0, 0, 0, 0};
}

Shot GrabClient(void* host, const char* name) {
  const auto dib = ShootClient(host, name);
  Shot s;
  s.w = dib->width();
  s.h = dib->height();
  // Pixels are stored row by row, so the one at (x, y) stands at y * w + x.
  s.px.reserve(size_t(s.w) * size_t(s.h));
  for (int32 y = 0; y < s.h; ++y)
    for (int32 x = 0; x < s.w; ++x) s.px.push_back(dib->Pixel(x, y));
  return s;
}

void ValuesFromDefaults(ObjHeap heap) {
  Handle ds = GetFPDataSpace(heap);
  ASSERT_NE(ds, nullptr);
  const ObjID dcs = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  for (int32 i = 0, n = OListCount(heap, dcs); i < n; ++i) {
    const auto* c = PanelObj<FPDataControllerObject>(heap, OListAt(heap, dcs, i));
    const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(c->dco.typeId));
    ASSERT_NE(td, nullptr);
    // A control's value starts at the first aligned place 4 bytes past its item offset, and its
    // default follows directly. With an offset of 16 and a 4-byte number, the value is at 20 and
    // the default at 24, so the data space must hold at least 28 bytes.
    const int32 at = AlignDataOffset(td, int32(c->itemOffset) + 4), size = TypeDataSize(td);
    ASSERT_LE(at + 2 * size, DZGetHandleSize(ds));
    if (td->code == kTDString || td->code == kTDString37) {  // a string's or a picture's bytes
      Handle value, fallback;
      std::memcpy(&value, *ds + at, 4);
      std::memcpy(&fallback, *ds + at + size, 4);
      const int32 bytes = DZGetHandleSize(fallback);
      // The bytes are copied rather than the handle, or value and default would share one block.
      // The handles are dereferenced after the resize, which may move the block.
      ASSERT_EQ(DZSetHandleSize(value, bytes), kNoErr);
      std::memcpy(*value, *fallback, size_t(bytes));
    } else if (td->code == kTDArray || (td->code == kTDCluster && TypeHandleKind(td) != 0)) {
      // An array's value (a cluster's arrays) is a handle of its own: a copy, never the default's.
      ASSERT_EQ(CopyData(td, *ds + at + size, *ds + at), kNoErr);
    } else if (td->code != kTDPath) {
      // Types without handles of their own are plain bytes and can be copied as they are. Paths
      // are left untouched.
      std::memmove(*ds + at, *ds + at + size, size_t(size));
    }
  }
}

TempVIFile::TempVIFile(const unsigned char* bytes, size_t size, const char* stem) {
  static int serial = 0;
  char dir[MAX_PATH + 1];
  GetTempPathA(sizeof dir, dir);
  // The process ID keeps test programs running side by side apart, and the serial number does so
  // for files within one process.
  name_ = std::string(dir) + stem + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++) + ".vi";
  HANDLE f = CreateFileA(name_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(f, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(f, bytes, DWORD(size), &put, nullptr));
  CloseHandle(f);
}

TempVIFile::~TempVIFile() { DeleteFileA(name_.c_str()); }

int32 TempVIFile::Load(VIRecord*** vi) const {
  Path path = nullptr;
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(name_.data()), int32(name_.size()), &path), kNoErr);
  RsrcRefnum rf = 0;
  EXPECT_EQ(ROpenFile(path, kRsrcReadOnly, &rf, nullptr, nullptr), kNoErr);
  return LoadInstrument(path, 0, nullptr, rf, vi, 0);
}

WindowedVI::~WindowedVI() {
  if (vi_ != nullptr) (void)CloseVI(vi_, 0, 0, 0);
}

int32 WindowedVI::Load() { return file_.Load(&vi_); }

MgErr WindowedVI::LoadPanel() { return vi_ != nullptr ? EnsureFPLoaded(vi_) : kErrBadArg; }

// The panel must be loaded first, as without a panel heap there is nothing to show and the result
// is null. The root's content rectangle is then set to the real window's.
WindowRec** WindowedVI::Show() {
  ObjHeap h = heap();
  if (h == nullptr) return nullptr;
  window_ = OpenFPWindowAt(vi_, h, 1);
  if (window_ != nullptr) HeapRoot(h)->contentRect = (*window_)->portRect;
  return window_;
}

// The callback runs when the panel is loaded but has no window yet, so it can change objects
// before they are first drawn.
void WindowedVI::Open(const std::function<void(ObjHeap)>& beforeShow) {
  ASSERT_EQ(Load(), kFindFoundNearby);
  ASSERT_EQ(LoadPanel(), kNoErr) << gQXLoadErrorCode;
  ASSERT_NE(heap(), nullptr);
  if (beforeShow) {
    beforeShow(heap());
    // An ASSERT that fails in the callback returns from the callback alone; this check keeps the
    // window from being opened afterwards.
    if (testing::Test::HasFatalFailure()) return;
  }
  ASSERT_NE(Show(), nullptr);
}

int32 WindowedVI::Close(int pumpMs) {
  const int32 answer = vi_ != nullptr ? CloseVI(vi_, 0, 0, 0) : 0;
  // Both pointers are cleared, so the destructor does not close the VI again and heap() and host()
  // answer null.
  vi_ = nullptr;
  window_ = nullptr;
  if (pumpMs > 0) Pump(pumpMs);
  return answer;
}

ObjHeap WindowedVI::heap() const { return vi_ != nullptr ? (*vi_)->panelHeap : nullptr; }

HWND WindowedVI::host() const { return window_ != nullptr ? static_cast<HWND>((*window_)->host) : nullptr; }

Ink InkOf(const OffscreenDIB& d, Rect box) {
  // The top left pixel of the box defines the background, so the box must begin outside the ink.
  const COLORREF back = d.Pixel(box.left, box.top);
  int top = box.bottom, left = box.right, bottom = box.top, right = box.left;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x)
      if (d.Pixel(x, y) != back) {
        top = std::min(top, y), left = std::min(left, x);
        bottom = std::max(bottom, y + 1), right = std::max(right, x + 1);
      }
  Ink ink;
  if (bottom <= top) return ink;
  // Only the smallest box around the ink is kept, not where it lay, so the same drawing at two
  // places gives the same Ink. Ink in columns 3 to 6 has left 3 and right 7, hence a width of 4.
  ink.w = right - left;
  ink.h = bottom - top;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) ink.px.push_back(d.Pixel(x, y));
  return ink;
}

// GoogleTest calls this to print an Ink in a failure message. Dots are pixels equal to the first
// one, so an ink whose corner is itself drawn on comes out with the signs swapped.
void PrintTo(const Ink& ink, std::ostream* os) {
  *os << ink.w << " x " << ink.h;
  for (int y = 0; y < ink.h; ++y) {
    *os << "\n";
    for (int x = 0; x < ink.w; ++x) *os << (ink.px[size_t(y * ink.w + x)] == ink.px[0] ? '.' : '#');
  }
}

// Draws the text straight through GDI in the record's host font, as a reference for what the
// program draws. The width allows 16 pixels a character and 8 on each side, so three characters
// get 64.
Ink HostText(const std::string& text, Handle textRecord, COLORREF back) {
  const int w = 16 + 16 * int(text.size());
  OffscreenDIB dib(w, 40, back);
  const FontEntry* font = TFontEntry(TGetFontRef(textRecord));
  if (font == nullptr || font->hostFont == nullptr) return Ink{};
  HGDIOBJ old = SelectObject(dib.DC(), static_cast<HFONT>(font->hostFont));
  SetTextColor(dib.DC(), RGB(0, 0, 0));
  SetBkMode(dib.DC(), TRANSPARENT);
  TextOutA(dib.DC(), 8, 8, text.data(), int(text.size()));
  // The font belongs to the font manager, so it is only deselected here, not deleted.
  SelectObject(dib.DC(), old);
  return InkOf(dib, Rect{0, 0, 40, int16(w)});
}

DeviceFrame::DeviceFrame() : saved_(DeviceGetFrameWindow()) {
  WNDCLASSA probe;
  if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kFrameClass, &probe)) WRegisterClasses();
  frame_ = CreateWindowExA(0, kFrameClass, "", WS_POPUP, -10000, -10000, 10, 10, nullptr, nullptr,
                           static_cast<HINSTANCE>(WInstanceHandle()), nullptr);
  EXPECT_NE(frame_, nullptr);
  DeviceSetFrameWindow(frame_);
}

DeviceFrame::~DeviceFrame() {
  // As with the host frame, the saved window is put back before this one is destroyed.
  DeviceSetFrameWindow(saved_);
  if (frame_ != nullptr) DestroyWindow(frame_);
}

}  // namespace panelkit
