// The help window's target, the online help of objects and the Help menu's topic. Help files
// open only through the window manager's help engine.
#include "help.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "dbgtools.h"
#include "dialog.h"
#include "drawmgr.h"
#include "filemgr.h"
#include "blink.h"
#include "gencode.h"
#include "instr.h"
#include "memory.h"
#include "menu.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panel.h"
#include "panelobj.h"
#include "path.h"
#include "qxinit.h"
#include "resource.h"
#include "scroll.h"
#include "support2.h"
#include "textmgr.h"
#include "toolbar.h"
#include "window.h"

namespace {
constexpr int32 kHelpTimer = 2;      // the root window's timer of the help window
constexpr int32 kHelpDelayMs = 600;  // the mouse rests this long before the target is taken

// Is asks for one exact object, while Of takes object 0 as a wildcard for the whole heap. The word
// is carried along and handed to DlgNotifyHelp or SetHelpPicture.
struct HelpTarget {
  ObjHeap heap = nullptr;
  ObjID object = 0;
  int32 word = 0;
  bool Is(ObjHeap h, ObjID o) const { return heap == h && object == o; }
  bool Of(ObjHeap h, ObjID o) const { return heap == h && (o == 0 || object == o); }
};
// gPending is the target last announced by SetHelpTarget; gCurrent is the one the help window's
// picture was made for. UpdateHelpWindow turns the first into the second.
HelpTarget gPending, gCurrent;
// Set by SetHelpTarget and cleared by SetHelpPicture. It decides whether a new picture may resize
// the window, and if it is still set after OHelp, UpdateHelpWindow knows that no picture arrived.
int32 gHelpChanged;
int32 gScrollH, gScrollV;

// The object lies in a dialog: its heap's VI is of kind 0.
bool InDialog(ObjHeap heap, ObjID object) {
  if (heap == nullptr || object < 1) return false;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  return vi != nullptr && *vi != nullptr && (*vi)->kind == kVIKindDialog;
}

void StopHelpTimer() { (void)WKillTimer(kWRootWindow, kHelpTimer); }
// Killing the timer first means that a new target waits the full 600 ms again, so help does not
// follow a mouse that is still passing over objects.
void RestartHelpTimer() {
  StopHelpTimer();
  (void)WSetTimer(kWRootWindow, kHelpDelayMs, kHelpTimer);
}
}  // namespace

extern "C" {

int32 SetHelpTarget(ObjHeap heap, ObjID object, int32 word) {
  // Repeating the same target leaves the running timer alone; restarting it here would push the
  // help back with each repeated call for one object. The word of a repeat is not stored.
  if (gPending.Is(heap, object)) {
    if (heap == nullptr && object == 0) {
      gHelpChanged = 0;
      gPending = {};
      StopHelpTimer();
    }
    return word;
  }
  // Without a help window shown only dialogs hear of targets: any other target stops the timer.
  if (heap != nullptr && object >= 1 && (HelpWindowShown() || InDialog(heap, object))) RestartHelpTimer();
  else StopHelpTimer();
  gPending = {heap, object, word};
  gHelpChanged = 1;
  return word;
}

ObjHeap HelpTargetHeap() { return gPending.heap; }
ObjID HelpTargetObject() { return gPending.object; }
int32 HelpTargetChanged() { return gHelpChanged; }

ObjHeap HelpCurrentHeap() { return gCurrent.heap; }
ObjID HelpCurrentObject() { return gCurrent.object; }

// Acts on the pending target. With the help window shown, the object makes a picture through
// OHelp; otherwise an object in a dialog is reported to DlgNotifyHelp. The timer is stopped first,
// so one rest of the mouse leads to one update.
void UpdateHelpWindow() {
  StopHelpTimer();
  if (HelpWindowShown()) {
    if (gPending.Is(gCurrent.heap, gCurrent.object) || gPending.heap == nullptr) return;
    gScrollH = gScrollV = 0;
    const HelpTarget previous = gCurrent;
    // gCurrent has to change before OHelp runs, because DDOOHelpMethod passes gCurrent.word on
    // with the picture.
    gCurrent = gPending;
    (void)OHelp(gCurrent.heap, gCurrent.object, uInt32(uintptr_t(HelpWindow())));
    // No picture was made (the Front Panel, a failure): the window keeps what it showed.
    if (gHelpChanged) {
      // Putting the previous target back keeps gCurrent in step with the picture still on view, so
      // the help button opens the file that belongs to it.
      gHelpChanged = 0;
      gCurrent = previous;
    }
    return;
  }
  if (InDialog(gPending.heap, gPending.object)) {
    gScrollH = gScrollV = 0;
    const HelpTarget t = gPending;
    DlgNotifyHelp(t.heap, t.object, uInt32(t.word));
  }
}

void ClearHelpTarget(ObjHeap heap, ObjID object) {
  const bool all = heap == nullptr && object == 0;
  if ((all && gCurrent.heap != nullptr) || (!all && gCurrent.Is(heap, object))) {
    const ObjHeap shown = gCurrent.heap;
    StopHelpTimer();
    gPending = gCurrent = {};
    // Clearing the flag before SetHelpPicture brings the built-in picture back without resizing
    // the window.
    gHelpChanged = 0;
    SetHelpPicture(0, 0, 1);
    // The label drawn for the picture had its hidden flag cleared for a moment: redraw the VI.
    if (shown != nullptr && *shown != nullptr && HeapRoot(shown) != nullptr && HeapRoot(shown)->window != nullptr)
      WInvalRect(HeapRoot(shown)->window, nullptr);
  } else if (all || gPending.Is(heap, object)) {
    gPending = {};
  }
}

// Compares handles and reads nothing inside the heap; object 0 stands for the whole heap. It must
// run before the help timer can fire on a heap that is gone, since gPending and gCurrent keep bare
// handles.
void ForgetHelpTargetsOf(ObjHeap heap, ObjID object) {
  if (heap == nullptr) return;
  // The heap goes away: nothing of it is drawn or redrawn any more.
  if (gCurrent.Of(heap, object)) {
    StopHelpTimer();
    gPending = gCurrent = {};
    gHelpChanged = 0;
    SetHelpPicture(0, 0, 1);
  }
  if (gPending.Of(heap, object)) {
    StopHelpTimer();
    gPending = {};
    gHelpChanged = 0;
  }
}

namespace {
// The file exists: the candidate replaces the path.
bool TakeIfExists(Path path, Path candidate) { return FExists(candidate) == 1 && FPathCopy(path, candidate) == kNoErr; }

// The VI whose help an object offers.
VIRecordHandle HelpVIOf(ObjHeap heap, ObjID obj) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle panelVI = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  if (!ObjIDInUse(heap, obj, int32(sizeof(PanelObjHeader)))) return nullptr;
  const int32 cls = ObjClassOf(heap, obj);
  if (cls < 0 || cls >= kObjClassTableLength) return nullptr;
  // The second group of four characters in the class tag tells the family: a data controller leads
  // on to its control, the panel and plain controls give the panel's VI, and a type definition
  // gives its own VI.
  const char* tag = reinterpret_cast<const char*>(gObjClassTable[cls]->tag);
  if (std::memcmp(tag + 4, "DCO ", 4) == 0) {
    if (cls != kClassFPDataController || !ObjIDInUse(heap, obj, int32(sizeof(FPDataControllerObject)))) return nullptr;
    const ObjID control = PanelObj<FPDataControllerObject>(heap, obj)->control;
    return control != 0 && control != obj ? HelpVIOf(heap, control) : nullptr;
  }
  if (std::memcmp(tag + 4, "FPSC", 4) == 0) return panelVI;
  if (std::memcmp(tag + 4, "DDO ", 4) != 0) return nullptr;
  auto ownVI = [&](ObjID typeDef) {
    return ObjIDInUse(heap, typeDef, int32(sizeof(TypeDefObject)))
               ? reinterpret_cast<VIRecordHandle>(uintptr_t(PanelObj<TypeDefObject>(heap, typeDef)->runWord40))
               : nullptr;
  };
  if (cls == kClassTypeDefinition) return ownVI(obj);
  const ObjID owner = ObjHdr(heap, obj)->owner;
  if (owner != 0 && ObjIDInUse(heap, owner, 0) && ObjClassOf(heap, owner) == kClassTypeDefinition) return ownVI(owner);
  return panelVI;
}
}  // namespace

// Rewrites path in place to a full path that exists: a relative one is tried first in the folder
// of base, then in the help folder. When neither candidate exists path stays as it was, and an
// absolute path is just tested.
Bool32 FindHelpFile(Path path, Handle, Path base) {
  if (path == nullptr || !FIsPath(path) || FIsEmptyPath(path)) return 0;
  if (FIsAbsPath(path)) return FExists(path) == 1;
  Path candidate = FEmptyPath(nullptr);
  if (candidate == nullptr) return 0;
  bool found = false;
  if (base != nullptr && FIsAbsPath(base) && FStripLastName(base, candidate) == kNoErr &&
      FAppendPath(candidate, path, candidate) == kNoErr)
    found = TakeIfExists(path, candidate);
  if (!found && GetHelpDir(candidate) == kNoErr && FAppendPath(candidate, path, candidate) == kNoErr)
    found = TakeIfExists(path, candidate);
  FDisposePath(candidate);
  return found ? 1 : 0;
}

Bool32 GetHelpTag(ObjHeap heap, ObjID obj, Path* path, Handle* tag) {
  if (path != nullptr) *path = nullptr;
  if (tag != nullptr) *tag = nullptr;
  VIRecordHandle vi = HelpVIOf(heap, obj);
  if (vi == nullptr || *vi == nullptr || (*vi)->helpPath == nullptr) return 0;
  Path file = static_cast<Path>((*vi)->helpPath);
  // FindHelpFile may overwrite the path it is given, so it works on a duplicate and the VI's
  // stored path stays unchanged.
  if (FPathDup(&file) != kNoErr) return 0;
  if (!FindHelpFile(file, (*vi)->helpTag, static_cast<Path>((*vi)->path))) {
    FDisposePath(file);
    return 0;
  }
  // The caller owns the path it receives and must dispose it. The tag below stays the VI's own
  // handle and must not be disposed. CurrentHasHelpFile passes null for both and just uses the
  // answer.
  if (path != nullptr) *path = file;
  else FDisposePath(file);
  if (tag != nullptr) *tag = (*vi)->helpTag;
  return 1;
}

void OpenHelpForObject(ObjHeap heap, ObjID obj) {
  Path file = nullptr;
  Handle tag = nullptr;
  if (!GetHelpTag(heap, obj, &file, &tag)) return;
  int32 length = 0;
  if (tag != nullptr && *tag != nullptr && AZGetHandleSize(tag) >= 4) {
    std::memcpy(&length, *tag, 4);
    // The stored length is held to what the handle contains: 50 in a 24-byte handle is read as 20.
    // An empty result opens the help contents in place of a keyword.
    length = std::clamp<int32>(length, 0, AZGetHandleSize(tag) - 4);
  }
  if (length == 0) {
    (void)WHelp(nullptr, file, kHelpContents, 0);
  } else {
    std::vector<char> keyword(size_t(length) + 1, 0);
    std::memcpy(keyword.data(), *tag + 4, size_t(length));
    (void)WHelp(nullptr, file, kHelpKeyword, uInt32(uintptr_t(keyword.data())));
  }
  FDisposePath(file);
}

namespace {
constexpr int32 kHelpFileList = 30001;
constexpr int32 kHelpFileCount = 3;
// These paths are owned by the table and packed from the front by InitHelpPaths; unused slots are
// null.
Path gHelpFiles[kHelpFileCount];
Path gTopicPath;
std::string gTopicKeyword;

// The bytes of a keyword LStr handle, within its handle.
std::string KeywordText(LStrHandle h) {
  if (h == nullptr || *h == nullptr) return {};
  const int32 size = AZGetHandleSize(reinterpret_cast<Handle>(h));
  if (size < 4) return {};
  int32 n = 0;
  std::memcpy(&n, *h, 4);
  n = std::clamp<int32>(n, 0, size - 4);
  return std::string(reinterpret_cast<const char*>(*h) + 4, size_t(n));
}

// Calls the help engine with a keyword (contents for an empty one when asked).
int32 OpenHelp(Path file, uInt32 command, const std::string& keyword) {
  const uInt32 data = command == kHelpKeyword ? uInt32(uintptr_t(keyword.c_str())) : 0;
  return WHelp(nullptr, reinterpret_cast<Handle>(file), command, data);
}
}  // namespace

void InitHelpPaths() {
  for (Path& p : gHelpFiles) {
    if (p != nullptr) FDisposePath(p);
    p = nullptr;
  }
  int32 kept = 0;
  for (int32 i = 1; i <= kHelpFileCount; ++i) {
    uInt8 name[256] = {0};
    if (RunTimeState.runTimeRsrc == 0 || RGetIndString(RunTimeState.runTimeRsrc, name, kHelpFileList, i) != kNoErr ||
        name[0] == 0)
      continue;
    Path file = FEmptyPath(nullptr);
    if (file == nullptr) continue;
    if (GetHelpDir(file) == kNoErr && FAppendName(file, name) == kNoErr && FExists(file) == 1) {
      // kept advances just for a file that exists, so the table has no holes: if entry 1 is
      // missing and entry 2 is found, entry 2 becomes slot 0, the file DefaultHelpFile returns.
      // The table takes over the path.
      gHelpFiles[kept++] = file;
    } else {
      FDisposePath(file);
    }
  }
  SetHelpTopic(nullptr, nullptr);
}

Path DefaultHelpFile() { return gHelpFiles[0]; }

void SetHelpTopic(Path path, const char* keyword) {
  if (gTopicPath != nullptr) FDisposePath(gTopicPath);
  gTopicPath = path;
  // The topic keeps its own copy, so the caller still owns what it passed. If the copy fails, the
  // caller's pointer must not stay here, hence the null.
  if (gTopicPath != nullptr && FPathDup(&gTopicPath) != kNoErr) gTopicPath = nullptr;
  gTopicKeyword = keyword != nullptr ? keyword : "";
}

void ShowOnlineHelp() {
  if (gTopicPath == nullptr) return;
  Path file = gTopicPath;
  if (FPathDup(&file) != kNoErr) return;
  if (FindHelpFile(file, nullptr, nullptr))
    (void)OpenHelp(file, gTopicKeyword.empty() ? kHelpContents : kHelpKeyword, gTopicKeyword);
  FDisposePath(file);
}

int32 ControlOnlineHelp(Path path, LStrHandle keyword, int32 operation, Path base) {
  static constexpr uInt32 kCommands[] = {kHelpContents, kHelpKeyword, kHelpQuit};
  if (operation < 0 || operation > 2) return 1;
  Path file = path != nullptr ? path : DefaultHelpFile();
  if (file == nullptr || !FIsPath(file) || FPathDup(&file) != kNoErr) return 2;
  if (!FIsAbsPath(file) && FPathDepth(file) > 0) {
    // A relative path whose first name lies in the help folder is taken from there.
    uInt8 first[256] = {0};
    Path dir = FEmptyPath(nullptr);
    if (dir != nullptr && GetHelpDir(dir) == kNoErr) {
      Path whole = FEmptyPath(nullptr);
      if (whole != nullptr && FAppendPath(dir, file, whole) == kNoErr) {
        // whole = help folder + names; its first name lies there when help folder + first exists.
        Path probe = FEmptyPath(nullptr);
        if (probe != nullptr && FPathCopy(probe, dir) == kNoErr) {
          // Names count from 0 here, so the help folder's depth is the index of the first name of
          // file within whole: behind a folder of 3 names that is index 3, the fourth name.
          int32 depth = FPathDepth(dir);
          // Just the first name has to exist. The names after it are not tested, so the path is
          // taken from the help folder even when a later part of it is absent.
          if (FNthName(whole, depth, first) == kNoErr && FAppendName(probe, first) == kNoErr && FExists(probe) != 0)
            (void)FPathCopy(file, whole);
        }
        if (probe != nullptr) FDisposePath(probe);
      }
      if (whole != nullptr) FDisposePath(whole);
    }
    if (dir != nullptr) FDisposePath(dir);
  }
  (void)FindHelpFile(file, nullptr, base);
  (void)OpenHelp(file, kCommands[operation], KeywordText(keyword));
  FDisposePath(file);
  return 0;
}

int32 ReturnNotSupported() { return kErrNotSupported; }
int32 HelpNullEntry() { return 0; }

}  // extern "C"

// ---- The help window ----

namespace {
constexpr int32 kHelpTitleList = 301, kHelpTitleEntry = 9;
constexpr int32 kHelpTipList = 11116, kHelpTipEntry = 5;
constexpr int32 kKeyTextList = 11110, kKeyHeadingList = 12001;
constexpr int32 kDefaultDescriptionId = 2025;
constexpr int32 kBuiltinPicture = 8000, kBuiltinPictureBW = 8001;
constexpr int32 kPictKind = 9;  // 'DSIM'
constexpr int32 kHelpButtonPict = 7018, kNoHelpButtonPict = 7019;
constexpr Rect kHelpFirstBounds = {50, 50, 180, 290};  // content at (50, 50), 240 x 130
constexpr int32 kHelpWidth = 240, kHelpMargin = 60;
constexpr int32 kFitSlack = 50;

// picture may be the same image as builtin; owned is then false, so it is disposed just once.
// maxWidth and maxHeight limit the picture area that FitHelpWindow gives the window, not the
// window's outer size.
struct HelpWindowState {
  WindowRec** window = nullptr;
  int32 maxWidth = 0, maxHeight = 0;
  ImageNumber picture = 0;
  bool owned = false;
  ImageNumber builtin = 0;  // 'DSIM' 8000 or 8001, loaded with the window
  int32 changes = 0;
  bool hiddenForDialog = false;
  int32 autoResizes = 0;
  // Set around sizing done by the code itself, so HelpWindowSized does not take that size for the
  // user's choice of maximum.
  bool autoResizing = false;
  Point tipAt{};  // global point the tip timer was started at
  bool tipShown = false;
};
HelpWindowState gWin;
std::string gDefaultDescription;
bool gDefaultLoaded;

struct HelpLayout {
  Rect view;  // where the picture shows
  Rect vBar, hBar, grow, button;
};
// Splits the port into the picture view, a bar at the right, a bar at the bottom, and two bottom
// corners kHelpBar wide: the help button on the left, the grow box on the right. The bars overlap
// their neighbours by one pixel, which lets the border lines coincide.
HelpLayout LayoutOf(WindowRec** w) {
  Rect port{};
  WGetPortRect(w, &port);
  const int16 b = int16(port.bottom - kHelpBar), r = int16(port.right - kHelpBar);
  HelpLayout l{};
  l.view = {port.top, port.left, b, r};
  l.vBar = {int16(port.top - 1), r, int16(b + 1), port.right};
  l.hBar = {b, int16(port.left + kHelpBar - 1), port.bottom, int16(r + 1)};
  l.grow = {b, r, port.bottom, port.right};
  l.button = {b, port.left, port.bottom, int16(port.left + kHelpBar)};
  return l;
}

// The picture's size plus the inset: what the bars scroll over.
Point ScrollTotal() {
  Rect pb{};
  if (gWin.picture != 0) (void)IGetBounds(gWin.picture, &pb);
  return {int16(RectHeight(&pb) + kHelpPictureInset), int16(RectWidth(&pb) + kHelpPictureInset)};
}

void ClampScroll(const HelpLayout& l) {
  const Point total = ScrollTotal();
  // The scroll range is what does not fit: a total of 500 in a view of 300 allows 0 to 200, and a
  // picture smaller than the view is held at 0.
  gScrollV = std::clamp<int32>(gScrollV, 0, std::max<int32>(0, total.v - RectHeight(&l.view)));
  gScrollH = std::clamp<int32>(gScrollH, 0, std::max<int32>(0, total.h - RectWidth(&l.view)));
}

bool CurrentHasHelpFile() {
  return gCurrent.heap != nullptr && gCurrent.object != 0 &&
         GetHelpTag(gCurrent.heap, gCurrent.object, nullptr, nullptr);
}

void DrawHelpButton(const Rect& button) {
  Rect box = button;
  (void)DSelectNormPen(kWhite, kWhite);
  (void)DPaintRect(&box);
  (void)DSelectNormPen(kBlack, kBlack);
  (void)DFrameRect(&box);
  if (ImageNumber glyph = LookupPictCode(CurrentHasHelpFile() ? kHelpButtonPict : kNoHelpButtonPict)) {
    // The one-bit member with its mask, scaled into the square.
    Rect inside = button;
    RectInset(&inside, 1, 1);
    const int32 bw = DIsBlackWhite();
    DSetBlackWhite(1);
    (void)IDraw(glyph, nullptr, &inside, kBlack, kWhite, kBlack, kWhite);
    DSetBlackWhite(bw);
  }
}

void DrawHelpWindow(WindowRec** w) {
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  const HelpLayout l = LayoutOf(w);
  // The picture or the window may have changed size since the last scroll, so the offsets are
  // clamped before anything is placed with them.
  ClampScroll(l);
  WSetClip(nullptr, nullptr);
  Rect view = l.view;
  ImageNumber off = 0, previousPort = 0;
  void* previousWindow = nullptr;
  if (gQXPrefs[kPrefOffscreenUpdates] != 0) {
    Rect area = view;
    if (INewOffscreen(w, &area, 0, &off) == kNoErr && off != 0) {
      DGetPort(&previousPort, &previousWindow);
      ISetPort(off, w);
    } else {
      off = 0;
    }
  }
  WSetClip(&view, nullptr);
  (void)DSelectNormPen(kWhite, kWhite);
  (void)DPaintRect(&view);
  if (gWin.picture != 0) {
    Rect src{};
    (void)IGetBounds(gWin.picture, &src);
    // The picture lies one inset inside the view and moves against the scroll: scrolling down by
    // 32 puts its top 32 pixels higher. The clip set above cuts off what leaves the view.
    Rect dst = {int16(view.top + kHelpPictureInset - gScrollV), int16(view.left + kHelpPictureInset - gScrollH), 0, 0};
    dst.bottom = int16(dst.top + RectHeight(&src));
    dst.right = int16(dst.left + RectWidth(&src));
    (void)IDraw(gWin.picture, &src, &dst, kBlack, kWhite, kBlack, kWhite);
  }
  if (off != 0) {
    // The window's port must be current again before the finished image is copied, or the copy
    // would go into the offscreen image itself.
    ISetPort(previousPort, previousWindow);
    Rect src{};
    (void)IGetBounds(off, &src);
    (void)IDraw(off, &src, &view, kBlack, kWhite, kBlack, kWhite);
    (void)IDispose(off);
  }
  WSetClip(nullptr, nullptr);
  const Point total = ScrollTotal();
  const MSysColors* sc = MGetSysColors();
  ScrollDrawWhole(&l.vBar, gScrollV, RectHeight(&view), total.v, &sc->scrollThumb, &sc->scrollTrack, 1);
  ScrollDrawWhole(&l.hBar, gScrollH, RectWidth(&view), total.h, &sc->scrollThumb, &sc->scrollTrack, 0);
  WDrawGrowBox(&l.grow);
  DrawHelpButton(l.button);
  WDone(saved);
}

// How far a bar part scrolls: arrows by up to 32, pages by the visible size.
int32 ScrollDeltaOf(int32 part, int32 value, int32 page, int32 total) {
  const int32 room = std::max<int32>(0, total - page);
  // A dragged thumb is told by the two top bits, which give the axis; the other 30 bits hold the
  // new position. With value 50 and a thumb at 120 in a room of 200 the result is 70.
  const uInt32 axis = uInt32(part) & 0xC0000000u;
  if (axis == kScrollVerticalValue || axis == kScrollHorizontalValue)
    return std::clamp<int32>(int32(uInt32(part) & 0x3FFFFFFFu), 0, room) - value;
  int32 delta = 0;
  switch (part) {
    case kScrollUpArrow:
    case kScrollLeftArrow: delta = -kHelpScrollStep; break;
    case kScrollDownArrow:
    case kScrollRightArrow: delta = kHelpScrollStep; break;
    case kScrollPageUp:
    case kScrollPageLeft: delta = -page; break;
    case kScrollPageDown:
    case kScrollPageRight: delta = page; break;
    default: break;
  }
  // Clamping the sum and then subtracting gives the move that is really possible: at 190 of 200 a
  // step of 32 returns 10, and at 200 it returns 0.
  return std::clamp<int32>(value + delta, 0, room) - value;
}

void TrackHelpBar(WindowRec** w, Point where, bool vertical) {
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  WCaptureMouse();
  int32 event = weMouseDown;
  const MSysColors* sc = MGetSysColors();
  // Bounded: a tracking loop ends at the end of tracking (scripts answer it once spent).
  for (int32 step = 0; step < 100000; ++step) {
    const HelpLayout l = LayoutOf(w);
    const Point total = ScrollTotal();
    const Rect bar = vertical ? l.vBar : l.hBar;
    // The reference lets one loop serve both bars: the change below goes straight into gScrollV or
    // gScrollH, which DrawHelpWindow reads.
    int32& value = vertical ? gScrollV : gScrollH;
    const int32 page = vertical ? RectHeight(&l.view) : RectWidth(&l.view);
    const int32 range = vertical ? total.v : total.h;
    WSetClip(nullptr, nullptr);
    const int32 part =
        ScrollTrack(&bar, where, event, value, page, range, &sc->scrollThumb, &sc->scrollTrack, vertical ? 1 : 0);
    if (part == 0) break;
    if (const int32 delta = ScrollDeltaOf(part, value, page, range); delta != 0) {
      value += delta;
      WInvalRect(w, nullptr);
      WUpdate(w);
    }
    WEvent e{};
    WGetMouseEvent(&e, 100);
    event = e.code;
    std::memcpy(&where, &e.data[0], 4);
    // The bar gets a closing mouse-up at the last point, so ScrollTrack sees the end of the drag
    // before the loop is left.
    if (e.code == weTrackEnd) {
      (void)ScrollTrack(&bar, where, weMouseUp, value, page, range, &sc->scrollThumb, &sc->scrollTrack,
                        vertical ? 1 : 0);
      break;
    }
  }
  WReleaseMouse();
  WInvalRect(w, nullptr);
  WDone(saved);
}

void HideHelpTip() {
  if (gWin.tipShown) (void)TipHide();
  gWin.tipShown = false;
  if (gWin.window != nullptr) {
    (void)WKillTimer(gWin.window, kHelpTipTimer);
    (void)WKillTimer(gWin.window, kHelpTipKeepTimer);
  }
}

bool MouseStill() {
  Point now{};
  WGetMousePos(&now);
  return now.h == gWin.tipAt.h && now.v == gWin.tipAt.v;
}

void ShowHelpTip(WindowRec** w) {
  uInt8 text[256] = {0};
  if (RunTimeState.runTimeRsrc == 0 ||
      RGetIndString(RunTimeState.runTimeRsrc, text, kHelpTipList, kHelpTipEntry) != kNoErr)
    text[0] = 0;
  Rect button = LayoutOf(w).button;
  WGetBoundsGlobal(w, &button);
  if (text[0] != 0 && TipShow(text, &button) == kNoErr) gWin.tipShown = true;
  (void)WSetTimer(w, kHelpTipKeepMs, kHelpTipKeepTimer);
}

// The picture and the maximum fit the window: content of the picture's size plus bars and 16.
void FitHelpWindow() {
  WindowRec** w = gWin.window;
  Rect pb{};
  if (w == nullptr || gWin.picture == 0) return;
  (void)IGetBounds(gWin.picture, &pb);
  // The wanted size is the picture's, held between kHelpMinContent and the maximum. The inner max
  // keeps the clamp's upper bound from falling below its lower one when the maximum is small.
  const int32 pw = std::clamp<int32>(RectWidth(&pb), kHelpMinContent, std::max(kHelpMinContent, gWin.maxWidth));
  const int32 ph = std::clamp<int32>(RectHeight(&pb), kHelpMinContent, std::max(kHelpMinContent, gWin.maxHeight));
  Rect port{};
  WGetPortRect(w, &port);
  const int32 cw = RectWidth(&port) - kHelpBar - kHelpPictureInset;
  const int32 ch = RectHeight(&port) - kHelpBar - kHelpPictureInset;
  // Small differences are left alone, so the window does not change with each target. For a
  // picture 200 wide and a height that fits, a content width of 240 stays, while 190 or 251 leads
  // to a new size.
  const bool smaller = cw < pw || ch < ph;
  const bool twice = cw > 2 * pw || ch > 2 * ph;
  const bool larger = cw > pw + kFitSlack || ch > ph + kFitSlack;
  if (!smaller && !twice && !larger) return;
  Rect g{};
  WGetGlobalRect(w, &g);
  g.right = int16(g.left + pw + kHelpBar + 2 * kHelpPictureInset);
  g.bottom = int16(g.top + ph + kHelpBar + 2 * kHelpPictureInset);
  Rect area{};
  WGetWorkArea(0, &area);
  KeepPanelOnScreen(&area, &g);
  ++gWin.autoResizes;
  gWin.autoResizing = true;
  WSetGlobalRect(w, &g);
  gWin.autoResizing = false;
}

// The window was sized: at least 100 x 100; the user's size sets the maximum.
void HelpWindowSized(WindowRec** w) {
  Rect g{};
  WGetGlobalRect(w, &g);
  if (RectWidth(&g) < kHelpMinContent || RectHeight(&g) < kHelpMinContent) {
    g.right = int16(g.left + std::max<int32>(RectWidth(&g), kHelpMinContent));
    g.bottom = int16(g.top + std::max<int32>(RectHeight(&g), kHelpMinContent));
    // This may itself run inside an automatic resize, so the flag is put back to its former value,
    // not simply cleared.
    const bool was = gWin.autoResizing;
    gWin.autoResizing = true;
    WSetGlobalRect(w, &g);
    gWin.autoResizing = was;
  }
  // This subtracts what FitHelpWindow adds around a picture, so the size the user chose becomes
  // the largest picture area. The current object's picture is then made anew for the window.
  if (!gWin.autoResizing) {
    gWin.maxWidth = RectWidth(&g) - (kHelpBar + 2 * kHelpPictureInset);
    gWin.maxHeight = RectHeight(&g) - (kHelpBar + 2 * kHelpPictureInset);
    if (gCurrent.heap != nullptr) (void)OHelp(gCurrent.heap, gCurrent.object, uInt32(uintptr_t(w)));
  }
  WInvalRect(w, nullptr);
}

// The description as bytes: an LStr handle read within its handle, at most kHelpTextCap long.
std::string LStrText(Handle h) {
  if (h == nullptr || *h == nullptr) return {};
  const int32 size = AZGetHandleSize(h);
  if (size < 4) return {};
  int32 n = 0;
  std::memcpy(&n, *h, 4);
  n = std::clamp<int32>(n, 0, std::min(size - 4, kHelpTextCap));
  return std::string(reinterpret_cast<const char*>(*h) + 4, size_t(n));
}

// Loaded once; a missing resource is reported each time it is looked for.
const std::string& DefaultDescription() {
  if (!gDefaultLoaded) {
    Handle h = CopyRunTimeResource(MakeResType("STR "), kDefaultDescriptionId);
    if (h == nullptr) {
      (void)DBError(MG_SOURCE_FILE, __LINE__, kErrRsrcNotFound, "DDOOHelpMethod: no default description");
    } else {
      const int32 size = AZGetHandleSize(h);
      // The resource is a Pascal string: its first byte is the length, held to the bytes that
      // follow it. A 10-byte handle whose first byte says 20 gives 9 characters.
      if (size >= 1 && *h != nullptr)
        gDefaultDescription.assign(reinterpret_cast<const char*>(*h) + 1,
                                   size_t(std::min<int32>(uInt8(**h), size - 1)));
      AZDisposeHandle(h);
      gDefaultLoaded = true;
    }
  }
  return gDefaultDescription;
}

std::string IndString(int32 list, int32 index) {
  uInt8 text[256] = {0};
  if (RunTimeState.runTimeRsrc == 0 || RGetIndString(RunTimeState.runTimeRsrc, text, list, index) != kNoErr) return {};
  return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// The front panel's key-navigation role list (0 when it has none) and how many roles it holds.
ObjID RoleListOf(ObjHeap heap, int32* count) {
  *count = 0;
  if (heap == nullptr || *heap == nullptr || ObjHeapHdr(heap)->kind != kObjHeapFrontPanel) return 0;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || !ObjIDInUse(heap, root->top, int32(sizeof(FrontPanelObject)))) return 0;
  const ObjID roles = PanelObj<FrontPanelObject>(heap, root->top)->keyBindings;
  if (roles == 0 || !ObjIDInUse(heap, roles, 0)) return 0;
  *count = std::min<int32>(OListCount(heap, roles), kDlgRoleCount);
  return roles;
}

// The key-navigation role the object holds on its front panel, or -1.
int32 KeyRoleOf(ObjHeap heap, ObjID obj) {
  int32 n = 0;
  const ObjID roles = RoleListOf(heap, &n);
  for (int32 k = 0; k < n; ++k)
    if (OListAt(heap, roles, k) == obj) return k;
  return -1;
}

// One-line height and width of a long text, measured in pieces (the metrics are 16-bit).
struct LineSize {
  int32 height, width;
};
LineSize LineMetrics(const std::string& text, FontNumber font) {
  // The widths of the pieces are added and the greatest height is kept. A text of 2500 bytes is
  // measured as 1024, 1024 and 452; an empty one still goes through the loop once.
  constexpr size_t kPiece = 1024;
  int32 height = 0, width = 0;
  size_t at = 0;
  do {
    const size_t n = std::min(kPiece, text.size() - at);
    FontMetricsRec m{};
    TFontMetrics(reinterpret_cast<const uInt8*>(text.data()) + at, int32(n), font, &m);
    height = std::max<int32>(height, m.height);
    width += m.width;
    at += n;
  } while (at < text.size());
  return {height, width};
}

// Adapter between HelpTextFrame, which knows nothing of text records, and the text manager: Bottom
// is the callback and self points to this struct. The record is left set to the last frame that
// was tried.
struct TextFit {
  TextRecord rec;
  static int32 Bottom(void* self, const Rect* frame) {
    TextRecord rec = static_cast<TextFit*>(self)->rec;
    TSetBounds(rec, frame);
    Rect b{};
    TGetBoundsRect(rec, nullptr, &b);
    return b.bottom;
  }
};

int32 ClampCoord(int32 v) { return std::clamp<int32>(v, -0x7FFF, 0x7FFF); }
}  // namespace

std::string HelpDescriptionOf(ObjHeap heap, ObjID obj) {
  if (heap == nullptr || !ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return {};
  // For a type definition the description is read from its inner object; if there is none, holder
  // becomes 0 and the default description is used.
  ObjID holder = obj;
  if (IsKindOfClass(heap, obj, kClassTypeDefinition)) {
    holder = OFindPart(heap, obj, kPartTypeDefInner, 0);
    if (holder != 0 && !ObjIDInUse(heap, holder, int32(sizeof(DataDisplayObject)))) holder = 0;
  }
  std::string text = holder != 0 ? LStrText(PanelObj<DataDisplayObject>(heap, holder)->description) : std::string();
  if (text.empty()) text = DefaultDescription();
  if (text.empty()) return {};
  if (const int32 role = KeyRoleOf(heap, obj); role >= 0) {
    // Roles count from 0 but string list entries from 1, hence role + 1. The added heading can
    // push the text over kHelpTextCap, so it is cut again.
    text = IndString(kKeyHeadingList, 1) + ": " + IndString(kKeyTextList, role + 1) + " \n\n" + text;
    if (text.size() > size_t(kHelpTextCap)) text.resize(size_t(kHelpTextCap));
  }
  return text;
}

extern "C" {

// Looks for a frame below the label that holds the whole text. a is the height of one line and b
// the width of the text set on one line. The callback returns where the text ends in a given
// frame, and the frame grows until that fits, both sides reach the cap or the rounds run out;
// fitted stays 0 in the last two cases.
HelpFrame HelpTextFrame(int32 a, int32 b, const Rect* label, HelpLayoutProc layout, void* context) {
  const Rect L = label != nullptr ? *label : Rect{};
  a = std::clamp<int32>(a, 0, kHelpFrameCap);
  b = std::max<int32>(b, 0);
  // The start is estimated from the text's area: a = 16 and b = 1600 give the root of 15802, cut
  // to 125, plus 16 = 141. The width is then 13 * 141 / 8 = 229, before the label's width and the
  // cap are applied.
  const int32 h = int32(std::sqrt(double(a) * double(b) * 0.6172839506172839)) + a;
  HelpFrame out{};
  const int32 top = L.bottom + 8, left = L.left;
  int32 height = std::min(h, kHelpFrameCap);
  int32 width = std::min<int32>(std::max<int32>(RectWidth(&L), 13 * h / 8), kHelpFrameCap);
  auto frame = [&] {
    return Rect{int16(ClampCoord(top)), int16(ClampCoord(left)), int16(ClampCoord(top + height)),
                int16(ClampCoord(left + width))};
  };
  out.frame = frame();
  for (out.rounds = 0; out.rounds < kHelpFitRounds; ++out.rounds) {
    const int32 bottom = layout(context, &out.frame);
    if (bottom <= out.frame.bottom) {
      // The frame is cut back to the end of the text, so the picture has no empty space below it.
      out.frame.bottom = int16(bottom);
      out.fitted = 1;
      return out;
    }
    // At the cap the text is cut: what lies below the frame is not shown.
    if (height >= kHelpFrameCap && width >= kHelpFrameCap) return out;
    // A round adds one line of height and 13/8 of that in width: with a = 16 these are 16 and 26
    // pixels.
    height = std::min(height + a, kHelpFrameCap);
    width = std::min(width + 13 * a / 8, kHelpFrameCap);
    out.frame = frame();
  }
  DbgPrintf("DDOOHelp: Weird description taking too long too fit");
  return out;
}

// Lays out the description below the label, records both into a new picture and hands that to
// SetHelpPicture, which clears gHelpChanged. Each return of 0 comes before that point, so
// UpdateHelpWindow can tell that the picture did not change.
int32 DDOOHelpMethod(ObjHeap heap, ObjID obj, uInt32 port) {
  // The picture is made for a window: without one there is nothing to show it in.
  if (port == 0 || heap == nullptr || !ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return 0;
  const std::string text = HelpDescriptionOf(heap, obj);
  if (text.empty()) return 0;
  // The label: the owner's when the object is a Type Definition's content.
  ObjID named = obj;
  if (ObjHdr(heap, obj)->partId == kPartTypeDefInner && ObjHdr(heap, obj)->owner != 0 &&
      ObjIDInUse(heap, ObjHdr(heap, obj)->owner, int32(sizeof(DataDisplayObject))))
    named = ObjHdr(heap, obj)->owner;
  ObjID label = OFindPart(heap, named, kPartLabel, 0);
  if (label != 0 &&
      (!ObjIDInUse(heap, label, int32(sizeof(LabelObject))) || PanelObj<LabelObject>(heap, label)->text == nullptr ||
       TIsBlank(PanelObj<LabelObject>(heap, label)->text)))
    label = 0;
  const Rect L = label != 0 ? ObjHdr(heap, label)->bounds : Rect{};

  const FontNumber font = StandardFontNumbers[kStdAppFont];
  const LineSize m = LineMetrics(text, font);
  Rect first = L;
  first.top = first.bottom = int16(L.bottom + 8);
  first.right = int16(first.left + 1);
  TextFit fit{
      TNew(&first, 4, reinterpret_cast<const uInt8*>(text.data()), uInt32(text.size()), font, kBlack, kTransparent)};
  if (fit.rec == nullptr) return 0;
  const HelpFrame f = HelpTextFrame(m.height, m.width, &L, &TextFit::Bottom, &fit);
  Rect all = f.frame;
  if (label != 0) RectUnion(&L, &all);
  RectInset(&all, -4, -4);

  ImageNumber pict = 0;
  if (ICreatePict(reinterpret_cast<void*>(uintptr_t(port)), &all, 0, nullptr, 0, &pict) != kNoErr || pict == 0) {
    DbgPrintf("DDOOHelpMethod: Can't ICreatePict");
    TDispose(fit.rec);
    return 0;
  }
  // Kept because the hidden bit is cleared for drawing, so that a label hidden on the panel still
  // shows in the picture.
  const uInt32 labelFlags = label != 0 ? ObjHdr(heap, label)->flags : 0;
  // The picture records through the port of the help window (the timer runs without a port).
  WindowRec** portWindow = nullptr;
  WSetup(reinterpret_cast<WindowRef>(uintptr_t(port)), &portWindow);
  SavedPort saved{};
  if (IOpen(pict, &saved) == kNoErr) {
    if (label != 0) {
      ObjHdr(heap, label)->flags &= ~uInt32(kObjHidden);
      (void)ODraw(heap, label, nullptr, 0, kDrawNormal);
    }
    TSetBounds(fit.rec, &f.frame);
    (void)TDraw(fit.rec);
    (void)IClose(pict, &saved);
  }
  WDone(portWindow);
  TDispose(fit.rec);
  // The 1 passes ownership: the picture is disposed when the next one replaces it, or with the
  // window.
  SetHelpPicture(pict, gCurrent.word, 1);
  // The label is checked again because drawing has run in between. Just the hidden bit is taken
  // from the saved flags; other bits keep what the drawing left.
  if (label != 0 && ObjIDInUse(heap, label, int32(sizeof(LabelObject)))) {
    ObjHdr(heap, label)->flags = (ObjHdr(heap, label)->flags & ~uInt32(kObjHidden)) | (labelFlags & kObjHidden);
    // A text under edit is put back where the panel keeps it, drawing nothing.
    if (WindowRef w = HeapRoot(heap) != nullptr ? HeapRoot(heap)->window : nullptr) {
      WindowRec** was = nullptr;
      WSetup(w, &was);
      const Rect none{0, 0, 0, 0};
      WSetClip(&none, nullptr);
      EndHeapTextEdit(heap, 0);
      WSetClip(nullptr, nullptr);
      WDone(was);
    }
  }
  return 1;
}

int32 GraphOHelpMethod(ObjHeap heap, ObjID obj, uInt32 port) { return DDOOHelpMethod(heap, obj, port); }

// Returns 1 without making a picture, so gHelpChanged stays set and UpdateHelpWindow goes back to
// the previous target.
int32 FPOHelpMethod(ObjHeap, ObjID, uInt32) { return 1; }

int32 FPDCOHelpMethod(ObjHeap heap, ObjID obj, uInt32 port) {
  if (heap == nullptr || !ObjIDInUse(heap, obj, int32(sizeof(FPDataControllerObject)))) return 0;
  const ObjID control = PanelObj<FPDataControllerObject>(heap, obj)->control;
  if (control == 0 || control == obj || !ObjIDInUse(heap, control, int32(sizeof(PanelObjHeader)))) return 0;
  return OHelp(heap, control, port);
}

// Creates the window on the first call and returns the same one until DisposeHelpWindow. Asking
// for the window is therefore enough to create it, and callers must allow for null when WNew
// fails.
WindowRec** HelpWindow() {
  if (gWin.window != nullptr) return gWin.window;
  Rect area{};
  WGetWorkArea(0, &area);
  if (gWin.maxWidth == 0) {
    gWin.maxWidth = RectWidth(&area) / 3;
    gWin.maxHeight = RectHeight(&area) / 3;
  }
  uInt8 title[256] = "\x04Help";
  if (RunTimeState.runTimeRsrc != 0) {
    uInt8 listed[256] = {0};
    if (RGetIndString(RunTimeState.runTimeRsrc, listed, kHelpTitleList, kHelpTitleEntry) == kNoErr && listed[0] != 0)
      std::memcpy(title, listed, size_t(listed[0]) + 1);
  }
  Rect bounds = kHelpFirstBounds;
  WindowRec** w = WNew(kHelpWindowKind, title, HelpWindowProc, &bounds, 0, 0, 0);
  if (w == nullptr) return nullptr;
  // Stored before the first sizing, because HelpWindowProc ignores events while gWin.window is
  // null.
  gWin.window = w;
  // The left edge leaves room for the window to grow to its maximum: with the area's right edge at
  // 1200 and a maximum of 400 it is 1200 - 400 - 60 = 740.
  const int32 left = area.right - std::max(gWin.maxWidth, kHelpWidth) - kHelpMargin;
  Rect g{bounds.top, int16(left), bounds.bottom, int16(left + RectWidth(&bounds))};
  KeepPanelOnScreen(&area, &g);
  gWin.autoResizing = true;
  WSetGlobalRect(w, &g);
  gWin.autoResizing = false;
  if (gWin.picture == 0) {
    // The built-in picture at the first size: a pending target fits the window when it is taken.
    const int32 changed = gHelpChanged;
    // With the flag at 0 SetHelpPicture skips FitHelpWindow. The old value is put back so that a
    // pending target still counts as new.
    gHelpChanged = 0;
    SetHelpPicture(0, 0, 1);
    gHelpChanged = changed;
  }
  return w;
}

Bool32 HelpWindowShown() { return gWin.window != nullptr && WIsShown(gWin.window) ? 1 : 0; }

void ShowHelpWindow(int32 show) {
  if (!show) {
    HideHelpWindow();
    return;
  }
  WindowRec** w = HelpWindow();
  if (w == nullptr) return;
  gWin.hiddenForDialog = false;
  if (!WIsShown(w)) WShow(w);
  WInvalRect(w, nullptr);
  // The object under the mouse is taken at the next rest.
  if (gPending.heap != nullptr && gPending.object >= 1) RestartHelpTimer();
}

void DisposeHelpWindow() {
  HideHelpTip();
  if (gWin.picture != 0 && gWin.owned) (void)IDispose(gWin.picture);
  if (gWin.builtin != 0) (void)IDispose(gWin.builtin);
  if (gWin.window != nullptr) WDispose(gWin.window);
  gWin = HelpWindowState{};
  gPending = gCurrent = {};
  gHelpChanged = 0;
  gScrollH = gScrollV = 0;
  StopHelpTimer();
}

void HideHelpWindow() {
  HideHelpTip();
  if (gWin.window != nullptr && WIsShown(gWin.window)) WHide(gWin.window);
}

// Swaps the picture shown; image 0 stands for the built-in one. The former picture is disposed if
// it was owned, so its number must not be used afterwards. Passing owned as 0 leaves the disposal
// with the caller.
void SetHelpPicture(ImageNumber image, int32, int32 owned) {
  if (gWin.picture != 0 && gWin.owned) (void)IDispose(gWin.picture);
  gWin.picture = image;
  gWin.owned = owned != 0;
  if (image == 0) {
    // The built-in picture is loaded once for the window and goes with it.
    gWin.owned = false;
    if (gWin.builtin == 0 && gWin.window != nullptr && RunTimeState.runTimeRsrc != 0) {
      const int32 id = WGetDepth(gWin.window) <= 1 ? kBuiltinPictureBW : kBuiltinPicture;
      if (IGetResImage(RunTimeState.runTimeRsrc, kPictKind, id, &gWin.builtin, 1) != kNoErr) gWin.builtin = 0;
    }
    gWin.picture = gWin.builtin;
  }
  ++gWin.changes;
  // The fit has to come before the flag is cleared below: just a picture for a newly set target
  // may resize the window.
  if (gHelpChanged && gWin.window != nullptr) FitHelpWindow();
  if (HelpWindowShown()) WInvalRect(gWin.window, nullptr);
  gHelpChanged = 0;
}

ImageNumber HelpPicture() { return gWin.picture; }
int32 HelpPictureChanges() { return gWin.changes; }
int32 HelpAutoResizes() { return gWin.autoResizes; }
Point HelpMaxSize() { return {int16(gWin.maxHeight), int16(gWin.maxWidth)}; }
Point HelpScroll() { return {int16(gScrollV), int16(gScrollH)}; }

int32 HelpWindowProc(WEvent* event, uInt32) {
  if (event == nullptr || event->code < 1 || event->code > 47) return 0;
  WindowRec** w = gWin.window;
  if (w == nullptr) return 0;
  Point where{};
  std::memcpy(&where, &event->data[0], 4);
  switch (event->code) {
    case weMouseDown: {
      HideHelpTip();
      const HelpLayout l = LayoutOf(w);
      if (RectHasPoint(where, &l.vBar)) TrackHelpBar(w, where, true);
      else if (RectHasPoint(where, &l.hBar)) TrackHelpBar(w, where, false);
      else if (RectHasPoint(where, &l.button) && gCurrent.heap != nullptr)
        OpenHelpForObject(gCurrent.heap, gCurrent.object);
      break;
    }
    case weMouseMove: {
      // A move hides the tip and, over the button, starts the delay again, so the tip appears once
      // the mouse rests there.
      HideHelpTip();
      const HelpLayout l = LayoutOf(w);
      if (RectHasPoint(where, &l.button)) {
        Point global = where;
        WLocalToGlobal(w, &global);
        gWin.tipAt = global;
        (void)WSetTimer(w, kHelpTipDelayMs, kHelpTipTimer);
      }
      break;
    }
    case weTimer:
      if (int32(event->data[0]) == kHelpTipTimer) {
        (void)WKillTimer(w, kHelpTipTimer);
        if (MouseStill()) ShowHelpTip(w);
      } else if (int32(event->data[0]) == kHelpTipKeepTimer) {
        (void)WKillTimer(w, kHelpTipKeepTimer);
        // The keep timer is renewed while the mouse stays put, so the tip remains until the
        // pointer has moved.
        if (MouseStill()) (void)WSetTimer(w, kHelpTipKeepMs, kHelpTipKeepTimer);
        else HideHelpTip();
      }
      break;
    case weKey:
    case weKeyRepeat:
      // The help window takes no keys itself: they go to the front window with the event
      // readdressed, and the test against w avoids sending them back here without end.
      if (WindowRec** front = WGetFront(0); front != nullptr && front != w) {
        WEvent e = *event;
        e.window = front;
        return WSendEvent(&e);
      }
      break;
    case weWindDeactivate: HideHelpTip(); break;
    // Closing just hides the window, so its place, picture and size limit remain for the next
    // show.
    case weWindClose: HideHelpWindow(); break;
    case weWindSize: HelpWindowSized(w); break;
    case weWindDraw: DrawHelpWindow(w); break;
    default: break;
  }
  return 0;
}

// Both arguments are optional: a null where skips the move and a null show leaves the visibility
// alone. Giving a place creates the window if there is none. In show the bit 0x8000 means true.
MgErr ControlHelpWindow(const Point* where, const uInt16* show) {
  if (where != nullptr) {
    WindowRec** w = HelpWindow();
    if (w != nullptr) WMoveTo(w, where->h, where->v);
  }
  if (show != nullptr) ShowHelpWindow((*show & 0x8000) != 0);
  return kNoErr;
}

MgErr GetHelpWindowInfo(Point* where, uInt16* shown) {
  if (where != nullptr) {
    *where = {};
    if (WindowRec** w = HelpWindow()) WGetTopLeft(w, where);
  }
  if (shown != nullptr) *shown = HelpWindowShown() ? 0x8000 : 0;
  return kNoErr;
}

void SyncFloatingHelpWindow(ObjHeap heap) {
  const bool dialogWithoutKeys =
      heap != nullptr && *heap != nullptr && HeapRoot(heap) != nullptr && InDialog(heap, 1) && !PanelHasKeyTarget(heap);
  if (heap == nullptr || dialogWithoutKeys) {
    if (HelpWindowShown()) {
      HideHelpWindow();
      // Remembers that the hiding was done here, so that a window which was already hidden is not
      // opened by the later call.
      gWin.hiddenForDialog = true;
    }
  } else if (gWin.hiddenForDialog) {
    gWin.hiddenForDialog = false;
    if (gWin.window != nullptr) WShow(gWin.window);
  }
}

}  // extern "C"
