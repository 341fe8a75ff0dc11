// Error reports: the display texts of manager and VI error codes.
#include "showerr.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "color.h"
#include "dbgtools.h"
#include "dialog.h"
#include "filemgr.h"
#include "textmgr.h"
#include "gencode.h"
#include "instr.h"
#include "memory.h"
#include "objmsg.h"
#include "osupport.h"
#include "viwind.h"
#include "support.h"
#include "window.h"
#include "FONTMGR.h"
#include "objheap.h"
#include "panelobj.h"

namespace {
// Codes below 1000 index this list directly, while VI codes are renumbered from 1 for theirs.
constexpr int32 kMgErrorList = 10001;
constexpr int32 kVIErrorList = 10002;
constexpr MgErr kFirstVIError = 1000;
constexpr int32 kUnspecifiedEntry = 19;  // of the VI error list
constexpr char kUnspecified[] = "Unspecified error occurred.";

// While this is 0 the error texts come from the built-in lists. RunAlert also uses it as the file
// for its dialogs when the run-time state names none.
RsrcRefnum gTextFile;

#include "showtexts.inc"

constexpr int32 kNotRunnableList = 14200;

// An entry that exists and is not empty, from the error-text file or else the built-in lists.
bool Entry(int32 list, int32 index, PStr text) {
  text[0] = 0;
  // A file that has been set is the sole source: an entry missing there is not looked up in the
  // built-in lists.
  if (gTextFile) return RGetIndString(gTextFile, text, list, index) == kNoErr && text[0] != 0;
  constexpr int32 nNotRunnable = int32(sizeof kStrList14200 / sizeof kStrList14200[0]);
  // Entries count from 1, the array from 0. An index out of range gives a null pointer, handled
  // below as not found.
  const char* s = list != kNotRunnableList              ? DBErrorListEntry(list, index)
                  : index >= 1 && index <= nNotRunnable ? kStrList14200[index - 1]
                                                        : nullptr;
  if (s == nullptr) return false;
  size_t n = strlen(s);
  // The length of a PStr is one byte, so longer texts are cut. Callers must pass room for 256
  // bytes.
  if (n > 255) n = 255;
  memcpy(text + 1, s, n);
  text[0] = uInt8(n);
  return n != 0;
}
}  // namespace

extern "C" void GetErrorText(MgErr code, PStr text) {
  if (text == nullptr) return;
  text[0] = 0;
  if (code == kNoErr) return;
  // Code 1000 becomes entry 1 of the VI list, 1018 entry 19. If that entry is missing or empty,
  // the list's unspecified entry is tried, and then the constant, so any code but kNoErr gets some
  // text.
  bool found =
      code >= kFirstVIError ? Entry(kVIErrorList, code - (kFirstVIError - 1), text) : Entry(kMgErrorList, code, text);
  if (found || Entry(kVIErrorList, kUnspecifiedEntry, text)) return;
  text[0] = uInt8(sizeof kUnspecified - 1);
  memcpy(text + 1, kUnspecified, sizeof kUnspecified - 1);
}

void SetErrorTextFile(RsrcRefnum refnum) { gTextFile = refnum; }
RsrcRefnum ErrorTextFile() { return gTextFile; }

// Gives back the code it was passed, whether or not anything was shown, so callers can report and
// return an error in one step.
extern "C" MgErr ReportError(MgErr code, ConstPStr extra) {
  DLG_ON_UI_THREAD(ReportError, code, extra);
  // Held at 1 while the alert is up. An error reported meanwhile, for example by code that runs
  // during the alert, returns at once instead of stacking another alert.
  static std::atomic<int32> showing{0};
  if (code == kNoErr) return code;
  int32 idle = 0;
  if (!showing.compare_exchange_strong(idle, 1)) return code;
  uInt8 text[256];
  GetErrorText(code, text);
  // Room for two texts of up to 255 characters, the line break between them and the closing zero,
  // 512 bytes at most.
  char message[256 + 1 + 256];
  std::memcpy(message, text + 1, text[0]);
  size_t n = text[0];
  if (extra != nullptr) {
    message[n++] = '\n';
    std::memcpy(message + n, extra + 1, extra[0]);
    n += extra[0];
  }
  message[n] = 0;
  OneButtonAlert(kAlertCStr, message, nullptr, kAlertCentred, kAlertCentred);
  showing.store(0);
  return code;
}

namespace {

constexpr int32 kOneButtonDlg = 2300, kTwoButtonDlg = 3400, kThreeButtonDlg = 6308;
constexpr int32 kAlertWindowKind = 13;
// The same number as the third button, so a three-button alert gives the same answer for a cancel
// as for button 3.
constexpr int32 kAlertCancelled = 3;
// A line longer than this is cut before the layout: wider lines would not fit the text's 16-bit
// rectangle in any font.
constexpr int32 kAlertMaxLine = 2000;

// The message's characters and length, by its kind.
void MessageChars(int32 kind, const void* message, const uInt8** chars, int32* len) {
  *chars = nullptr;
  *len = 0;
  // A null message, an unknown kind or an unusable handle leaves a null pointer and length 0.
  // Otherwise the result points into the message itself, so it must not be used after the message
  // is freed or its handle resized.
  if (message == nullptr) return;
  if (kind == kAlertPStr) {
    *chars = static_cast<const uInt8*>(message) + 1;
    *len = *static_cast<const uInt8*>(message);
  } else if (kind == kAlertCStr) {
    *chars = static_cast<const uInt8*>(message);
    *len = int32(std::strlen(static_cast<const char*>(message)));
  } else if (kind == kAlertLStr || kind == kAlertLStrAlt) {
    // For the LStr kinds the message is the address of a handle, not the handle itself.
    Handle h = *static_cast<const Handle*>(message);
    if (h == nullptr || *h == nullptr || AZGetHandleSize(h) < 4) return;
    int32 n;
    std::memcpy(&n, *h, 4);
    *len = n < 0 ? 0 : std::min(n, AZGetHandleSize(h) - 4);
    *chars = reinterpret_cast<const uInt8*>(*h) + 4;
  }
}

// The message as an LStr handle (AZ), each line cut to kAlertMaxLine characters.
Handle MessageCopy(int32 kind, const void* message) {
  const uInt8* chars;
  int32 len;
  MessageChars(kind, message, &chars, &len);
  std::string out;
  out.reserve(size_t(len));
  for (int32 i = 0, line = 0; i < len; ++i) {
    const uInt8 c = chars[i];
    // A carriage return or line feed sets the count back to 0, so breaks are kept and each line
    // gets its own allowance. The characters past it are dropped, not wrapped to a new line.
    line = (c == '\r' || c == '\n') ? 0 : line + 1;
    if (line <= kAlertMaxLine) out.push_back(char(c));
  }
  // The block holds a 4-byte length followed by the characters. The caller owns it and must
  // dispose of it; null means that it could not be allocated.
  Handle h = AZNewHandle(int32(4 + out.size()));
  if (h == nullptr) return nullptr;
  const int32 n = int32(out.size());
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, out.data(), out.size());
  return h;
}

// The whole message, without the line cut of MessageCopy, for the alert seam and the hidden
// window.
std::string MessageText(int32 kind, const void* message) {
  const uInt8* chars;
  int32 len;
  MessageChars(kind, message, &chars, &len);
  return std::string(reinterpret_cast<const char*>(chars), size_t(len));
}

// When set, it is called with each layout SizeAlertToText works out, before the layout is applied.
void (*gLayoutProbe)(const AlertLayout& layout);

// Makes, lays out, runs and disposes the alert of n buttons: the alert result (the button hit,
// 3 for a cancel), or without the dialog the default button after the failure report.
int32 RunAlert(int32 id, int32 n, int32 kind, const void* message, const ConstPStr* texts, int32 defaultButton,
               int32 left, int32 top) {
  if (message == nullptr) {
    (void)DBFailure(MG_SOURCE_FILE, __LINE__, "alert: no message");
    return defaultButton;
  }
  // An installed seam answers in place of the dialog: it gets the text, and its return value is
  // taken as the alert result.
  if (WAlertSeam seam = WGetAlertSeam()) return seam(MessageText(kind, message).c_str());
  // AlertFilter writes the answer here through the address passed as user data. The variable
  // outlives the modal run, and it stays 0 if the run ends without an answer.
  int32 result = 0;
  const RsrcRefnum file = RunTimeState.runTimeRsrc != 0 ? RsrcRefnum(RunTimeState.runTimeRsrc) : gTextFile;
  DialogHandle d = DlgNewFromRsrc(file, id, nullptr, kAlertWindowKind, AlertFilter, uInt32(uintptr_t(&result)));
  if (d == nullptr) {
    (void)DBFailure(MG_SOURCE_FILE, __LINE__, "alert: the alert dialog cannot be made");
    return defaultButton;
  }
  // Items 1 to n are the buttons and item n + 1 the message. A null text leaves the button with
  // the one from its resource.
  for (int32 i = 0; i < n; ++i)
    if (texts[i] != nullptr) DlgSetItemText(d, i + 1, texts[i]);
  Handle copy = MessageCopy(kind, message);
  if (copy != nullptr) (void)DlgSetItemValue(d, n + 1, kDlgValLStr, &copy);
  // Measures the same cut copy that the item was given, so the copy can be disposed of only after
  // this. If it could not be made, the message counts as empty.
  SizeAlertToText(d, kDlgValLStr, &copy, n);
  if (copy != nullptr) AZDisposeHandle(copy);
  // The default button takes Enter as the panel's default button (role 0), without the key
  // focus: a focused Boolean keeps Enter from the role's binding and does not press itself.
  DlgPosition(d, left, top);
  DlgSetRoleItem(d, defaultButton, 0);
  // The message also as the text of a hidden child window, where tools that read windows' texts
  // (screen readers, the live tests' harness) find it: the panel itself only draws it.
  // Shown early only for a window whose host is made when it is first shown: showing it takes the
  // focus from the window below before the run notes that window's key focus.
  WindowRef w = HeapRoot(d)->window;
  if (w != nullptr && (*w)->host == nullptr) DlgShowWindow(d, 0);
  HWND host = w != nullptr ? static_cast<HWND>((*w)->host) : nullptr;
  HWND text = host != nullptr ? CreateWindowExA(0, "STATIC", MessageText(kind, message).c_str(), WS_CHILD, 0, 0, 0, 0,
                                                host, reinterpret_cast<HMENU>(intptr_t(kAlertTextId)),
                                                static_cast<HINSTANCE>(WInstanceHandle()), nullptr)
                              : nullptr;
  (void)DlgRunModal(d);
  // The child goes before the dialog: destroying a parent window destroys its children as well,
  // which would leave this handle stale.
  if (text != nullptr) DestroyWindow(text);
  DlgDispose(d);
  return result;
}

// A default button outside 1..n is reported and taken as 1.
int32 CheckDefault(int32 defaultButton, int32 n) {
  if (defaultButton >= 1 && defaultButton <= n) return defaultButton;
  // The wording covers two and three buttons, as the one-button alert passes a fixed 1 and does
  // not come through here.
  DbgPrintf(n == 2 ? "Buttons are one based.  Use either 1 or 2." : "Buttons are one based.  Use either 1, 2 or 3.");
  (void)DBFailure(MG_SOURCE_FILE, __LINE__, "alert: default button out of range");
  return 1;
}

// The measures of the message's text record in the text part's font.
struct TextMeasure {
  // AlertLayoutFor sees just the two static functions and an untyped pointer to this struct, so it
  // can work out a layout without knowing about text records.
  TextRecord rec;
  Rect natural;  // the bounds unwrapped, read before the record wraps
  static void Natural(void* self, Rect* r) { *r = static_cast<TextMeasure*>(self)->natural; }
  // r goes in as the wanted bounds and comes back as the bounds the text takes when wrapped to
  // them.
  static void Fit(void* self, Rect* r) {
    TextRecord rec = static_cast<TextMeasure*>(self)->rec;
    TSetBounds(rec, r);
    TGetBoundsRect(rec, nullptr, r);
  }
};

}  // namespace

extern "C" {

int32 AlertFilter(WEvent* event, DialogHandle dialog, uInt32 userData) {
  // The user data is the address of RunAlert's result variable.
  auto* result = reinterpret_cast<int32*>(uintptr_t(userData));
  if (event == nullptr || result == nullptr) return 0;
  if (event->code == weDlgCancel) {
    *result = kAlertCancelled;
    DlgEndModal(dialog, 0);
  } else if (event->code == weDlgValueChanged && (event->data[1] & kDlgChangeDone) && int32(event->data[0]) >= 1 &&
             int32(event->data[0]) <= 3) {
    *result = int32(event->data[0]);
    DlgEndModal(dialog, 0);
  }
  return 0;
}

int32 TwoButtonAlert(int32 kind, const void* message, ConstPStr button1, ConstPStr button2, int32 defaultButton,
                     int32 left, int32 top) {
  DLG_ON_UI_THREAD(TwoButtonAlert, kind, message, button1, button2, defaultButton, left, top);
  const ConstPStr texts[2] = {button1, button2};
  // Button 1 gives 1; button 2, a cancel and everything else give 0. If the dialog can't be made
  // the default button decides, so a default of 1 gives 1 and a default of 2 gives 0.
  return RunAlert(kTwoButtonDlg, 2, kind, message, texts, CheckDefault(defaultButton, 2), left, top) == 1 ? 1 : 0;
}

void OneButtonAlert(int32 kind, const void* message, ConstPStr button, int32 left, int32 top) {
  DLG_ON_UI_THREAD(OneButtonAlert, kind, message, button, left, top);
  const ConstPStr texts[1] = {button};
  (void)RunAlert(kOneButtonDlg, 1, kind, message, texts, 1, left, top);
}

int32 ThreeButtonAlert(int32 kind, const void* message, ConstPStr button1, ConstPStr button2, ConstPStr button3,
                       int32 defaultButton, int32 left, int32 top) {
  DLG_ON_UI_THREAD(ThreeButtonAlert, kind, message, button1, button2, button3, defaultButton, left, top);
  const ConstPStr texts[3] = {button1, button2, button3};
  // Answers 1 to 3 for the buttons, with a cancel counted as 3.
  return RunAlert(kThreeButtonDlg, 3, kind, message, texts, CheckDefault(defaultButton, 3), left, top);
}

void SizeAlertToText(DialogHandle d, int32 kind, const void* message, int32 n) {
  // sizes below and the layout's button positions have room for three.
  if (n < 1 || n > 3) {
    (void)DBFailure(MG_SOURCE_FILE, __LINE__, "SizeAlertToText: 1 to 3 buttons");
    return;
  }
  WindowRef w = HeapRoot(d)->window;
  // The window origin and the panel are moved to 0, 0 first, so that the positions from the layout
  // can be applied as they are.
  WSetOrigin(w, Point{0, 0});
  Rect& panel = HeapRoot(d)->contentRect;
  RectOffset(&panel, int16(-panel.left), int16(-panel.top));
  Point sizes[3]{};
  // Moves each button to 0, 0 and notes its size. Points are written vertical first, so v holds
  // the height and h the width.
  for (int32 i = 1; i <= n; ++i) {
    Rect b;
    DlgGetItemBounds(d, i, &b);
    DlgOffsetItem(d, i, Point{int16(-b.top), int16(-b.left)});
    sizes[i - 1] = Point{int16(RectHeight(&b)), int16(RectWidth(&b))};
  }
  const ObjID ctl = PanelObj<FPDataControllerObject>(d, DlgGetItemObj(d, n + 1))->control;
  const ObjID part = OFindPart(d, ctl, kPartText, 0);
  if (part == 0) {
    (void)DBFailure(MG_SOURCE_FILE, __LINE__, "SizeAlertToText: the message has no text part");
    return;
  }
  Rect tp = ObjHdr(d, part)->bounds;
  // Shifts the whole message item by the position of its text part, so that the text, not the
  // item's frame, starts at 0, 0.
  DlgOffsetItem(d, n + 1, Point{int16(-tp.top), int16(-tp.left)});
  const uInt8* chars;
  int32 len;
  MessageChars(kind, message, &chars, &len);
  const FontNumber font = TGetFontRef(PanelObj<LabelObject>(d, part)->text);
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  const Rect frame{0, 0, 1, 1};
  TextMeasure m{TNew(&frame, 3, chars, uInt32(len), font, 0, kTransparent), Rect{}};
  AlertLayout layout{};
  if (m.rec != nullptr) {
    // The unwrapped bounds must be read before the mode is set, as the record wraps from then on.
    TGetBoundsRect(m.rec, nullptr, &m.natural);
    TSetMode(m.rec, 4, 0);
    Rect screen;
    WGetScreenRect(0, &screen);
    layout = AlertLayoutFor(n, sizes, &screen, &TextMeasure::Natural, &TextMeasure::Fit, &m);
    TDispose(m.rec);
  }
  WDone(saved);
  // Releases the font reference taken by TGetFontRef above, after the text record that used it is
  // gone.
  TDisposeFont(font);
  if (gLayoutProbe != nullptr) gLayoutProbe(layout);
  (void)OSetBounds(d, part, &layout.text, 0);
  (void)OSetBounds(d, ctl, nullptr, 0);
  // DlgOffsetItem moves by a distance, so the current position is subtracted from the wanted one.
  for (int32 i = 1; i <= n; ++i) {
    Rect b;
    DlgGetItemBounds(d, i, &b);
    DlgOffsetItem(d, i, Point{int16(layout.buttonTop - b.top), int16(layout.buttonLeft[i - 1] - b.left)});
  }
  Rect mb;
  // Read after the two OSetBounds calls, because the new size of the text part can change the
  // item's bounds.
  DlgGetItemBounds(d, n + 1, &mb);
  DlgOffsetItem(d, n + 1, Point{int16(10 - mb.top), int16(layout.textLeft - mb.left)});
  ObjHeapHdr(d)->flags |= kHeapDocStale;
  const Rect bounds{0, 0, layout.height, layout.width};
  DlgSetBounds(d, &bounds);
}

AlertLayout AlertLayoutFor(int32 n, const Point* sizes, const Rect* screen, AlertMeasureProc natural,
                           AlertMeasureProc fit, void* measure) {
  AlertLayout out{};
  const int32 w1 = sizes[0].h, w2 = n >= 2 ? sizes[1].h : 0, w3 = n >= 3 ? sizes[2].h : 0;
  int32 tallest = 0;
  for (int32 i = 0; i < n; ++i) tallest = std::max<int32>(tallest, sizes[i].v);
  // The row's width with gaps of 20. One button counts as two of its size: widths of 60 give 140
  // for one or two buttons and 220 for three.
  const int32 bw = n == 1 ? 2 * w1 + 20 : n == 2 ? w1 + (w2 + 20) : w1 + (w2 + 20) + (w3 + 20);
  const int32 bh = tallest + 35;
  Rect r{};
  natural(measure, &r);
  // Text up to 250 wider than the button row keeps its natural lines; anything wider is wrapped to
  // a better shape.
  if (RectWidth(&r) > bw + 250) {
    // Two rounds towards a text about 3 wide for every 2 high, counting the button row.
    const int64_t k = ((13 - int64_t(bh)) * 3) / 2;
    for (int32 round = 0; round < 2; ++round) {
      const int64_t a = k * k + ((int64_t(RectWidth(&r)) * RectHeight(&r) * 3) / 2) * 4;
      const int64_t right = int64_t(std::sqrt(double(a)) * 0.5 - double(k));
      r.right = int16(std::min<int64_t>(right, INT16_MAX));
      fit(measure, &r);
    }
  }
  const int32 sw = RectWidth(screen), sh = RectHeight(screen);
  // Leaves 80 pixels of the screen's width free. The text is wrapped again, since a narrower one
  // gets taller.
  if (RectWidth(&r) > sw - 80) {
    r.left = 0;
    r.right = int16(sw - 80);
    fit(measure, &r);
  }
  // Text that is still too tall has its rectangle cut at the bottom, with no new wrapping, to keep
  // the buttons on the screen.
  if (RectHeight(&r) > sh - bh - 80) {
    r.top = 0;
    r.bottom = int16(sh - bh - 80);
  }
  // Adds a margin around the measured text: two pixels on the left and one on each other side.
  r.left = int16(r.left - 1);
  RectInset(&r, -1, -1);
  const int32 width = RectWidth(&r);
  int32 bx;
  // The wider of text and button row sets the window's width, with 10 pixels on each side, and the
  // other is centred. A row of 140 with a text of 100 gives width 160 and the text at 30; a text
  // of 300 gives width 320 and the row at 90.
  if (width < bw) {
    out.width = int16(bw + 20);
    bx = 10;
    out.textLeft = int16((bw + 20 - width) / 2);
  } else {
    out.width = int16(width + 20);
    out.textLeft = 10;
    bx = (width - bw + 20) / 2;
  }
  // The row was counted as two buttons wide, so a single button is moved to its middle: with a
  // width of 60, bx goes from 10 to 50 in a window of 160.
  if (n == 1) bx += (bw + 20) / 4;
  out.text = r;
  out.buttonTop = int16(r.bottom + 25);
  out.buttonLeft[0] = int16(bx);
  if (n >= 2) out.buttonLeft[1] = int16(bx + w1 + 20);
  if (n >= 3) out.buttonLeft[2] = int16(bx + w1 + 20 + w2 + 20);
  // bh holds the button height and 35 for the spaces. For text bounds of -1 to 41 and buttons 20
  // high the buttons start at 66 and end at 86, and the height is 42 + 55 = 97.
  out.height = int16(RectHeight(&r) + bh);
  return out;
}

// Null turns the probe off.
void SetAlertLayoutProbe(void (*probe)(const AlertLayout& layout)) { gLayoutProbe = probe; }

}  // extern "C"

namespace {
constexpr uInt32 kNotExecutableFlags = 0x410003;  // the VI itself cannot run
constexpr uInt32 kSubVINotExecutable = 0x8;
constexpr uInt32 kSubVIMissing = 0x4;
constexpr uInt32 kSubVIRunning = 0x10;
}  // namespace

extern "C" void ShowVINotRunnable(VIRecordHandle vi) {
  // Any execution state bit set means there is nothing to explain, and no alert appears.
  if (vi == nullptr || ((*vi)->state & kVIStateExecMask) != 0) return;
  uInt32 flags = (*vi)->flags;
  // Several flags can be set at once, and the first match in this order is the reason shown: flags
  // 0x14 has both the missing and the running bit and gives entry 3.
  int32 entry = (flags & kNotExecutableFlags)   ? 1
                : (flags & kSubVINotExecutable) ? 2
                : (flags & kSubVIMissing)       ? 3
                : (flags & kSubVIRunning)       ? 4
                                                : 5;
  uInt8 text[256];
  if (!Entry(kNotRunnableList, entry, text)) return;
  if (entry == 5) {
    // Entry 5 is a format that takes the flags as a number. It is copied first because text is
    // also where the result goes.
    uInt8 format[256];
    std::memcpy(format, text, size_t(text[0]) + 1);
    (void)FormatPasToPasStr(text, format, long(flags));
  }
  OneButtonAlert(kAlertPStr, text, nullptr, kAlertCentred, kAlertCentred);
}

namespace {

constexpr int32 kNameReasonList = 11500;
constexpr int32 kNativeDialogTextList = 11480;
constexpr int32 kInvalidNameEntry = 1;
constexpr char kInvalidName[] = "Invalid Name";
constexpr int32 kNameHeading = 15;

// When set, CheckFileName shows its message in a native message box owned by this window instead
// of the panel alert.
void* gNativeNameParent;

// Appends the piece to the PStr, cut at 255 characters.
void Append(PStr to, const uInt8* chars, int32 len) {
  // A text that already has 250 characters takes just 5 more; the rest of the piece is dropped
  // without a sign.
  const int32 room = 255 - to[0];
  if (len > room) len = room;
  std::memcpy(to + 1 + to[0], chars, size_t(len));
  to[0] = uInt8(to[0] + len);
}

// Entry of the run-time resource file's list, empty when it has none.
void ListEntry(int32 list, int32 index, PStr text) {
  text[0] = 0;
  // Cleared again on failure, in case the call wrote to text before it failed. The built-in lists
  // are not tried here.
  if (gTextFile == 0 || RGetIndString(gTextFile, text, list, index) != kNoErr) text[0] = 0;
}

}  // namespace

void SetNativeNameParent(void* hwnd) { gNativeNameParent = hwnd; }

// Answers 0 for an acceptable name, leaving out untouched, and 1 for a refused one. The reasons
// then go to out if it is given, and are otherwise shown to the user.
extern "C" int32 CheckFileName(ConstPStr name, Path folder, int32 unused, PStr out) {
  DLG_ON_UI_THREAD(CheckFileName, name, folder, unused, out);
  static const uInt8 kEmpty[1] = {0};
  if (name == nullptr) name = kEmpty;
  FileInfo info{};
  // A null folder, a failed query and a path that is not a folder all count as no existing folder.
  const bool isFolder = folder != nullptr && FGetFileInfo(folder, &info) == kNoErr && info.folder != 0;
  char illegal[256] = {0};
  // Only an empty name is refused for a place that is not an existing folder.
  const int32 bits = FCheckNewName(name, folder, isFolder ? 0 : 1, illegal, nullptr);
  if (bits == 0) return 0;
  uInt8 message[256] = {0}, piece[256], format[256];
  ListEntry(kNameReasonList, kNameHeading, format);
  (void)FormatPasToPasStr(piece, format, name);
  Append(message, piece + 1, piece[0]);
  // The extension: what follows the last dot of the name.
  uInt8 ext[256] = {0};
  // Searches from the end, so "a.tar.gz" gives "gz". A name without a dot, or with the dot last,
  // gives an empty extension.
  for (int32 i = name[0]; i >= 1; --i)
    if (name[i] == '.') {
      ext[0] = uInt8(name[0] - i);
      std::memcpy(ext + 1, name + i + 1, ext[0]);
      break;
    }
  char extC[256];
  // The reasons' arguments are C strings, so the extension is copied once more with a closing
  // zero.
  std::memcpy(extC, ext + 1, ext[0]);
  extC[ext[0]] = 0;
  // Pairs each result bit with its text entry. The rows are in the order in which the reasons
  // appear in the message, which is not the order of the bits.
  const struct {
    int32 bit, entry;
    const char* arg;
  } kReasons[] = {{1, isFolder ? 18 : 16, nullptr},
                  {64, 40, nullptr},
                  {2, 19, nullptr},
                  {4, 20, extC},
                  {8, 21, illegal},
                  {16, 22, nullptr},
                  {32, 23, nullptr}};
  for (const auto& r : kReasons) {
    if (!(bits & r.bit)) continue;
    ListEntry(kNameReasonList, r.entry, format);
    // Entries with an argument are used as formats; the others are copied as they are, so a
    // percent sign in them is not interpreted.
    if (r.arg != nullptr) (void)FormatPasToPasStr(piece, format, r.arg);
    else std::memcpy(piece, format, size_t(format[0]) + 1);
    Append(message, piece + 1, piece[0]);
  }
  // A caller that takes the text gets it without any window being shown. out needs room for 256
  // bytes.
  if (out != nullptr) {
    std::memcpy(out, message, size_t(message[0]) + 1);
    return 1;
  }
  if (gNativeNameParent != nullptr) {
    uInt8 caption[256];
    ListEntry(kNativeDialogTextList, kInvalidNameEntry, caption);
    // The resource file may be unset or lack the entry, and the box still needs a caption.
    if (caption[0] == 0) {
      caption[0] = uInt8(sizeof kInvalidName - 1);
      std::memcpy(caption + 1, kInvalidName, sizeof kInvalidName - 1);
    }
    char text[256], title[256];
    std::memcpy(text, message + 1, message[0]);
    text[message[0]] = 0;
    std::memcpy(title, caption + 1, caption[0]);
    title[caption[0]] = 0;
    if (WAlertSeam seam = WGetAlertSeam()) {
      (void)seam(text);
      return 1;
    }
    // The flag is set while the box is up, and the earlier value, not 0, is put back, so a call
    // made while it was already set leaves it set.
    const Bool32 saved = WSetHostDialogUp(1);
    (void)MessageBoxA(static_cast<HWND>(gNativeNameParent), text, title, MB_OK);
    (void)WSetHostDialogUp(saved);
    return 1;
  }
  OneButtonAlert(kAlertPStr, message, nullptr, kAlertCentred, kAlertCentred);
  return 1;
}
