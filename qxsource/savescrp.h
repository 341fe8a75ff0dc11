// Object templates: fetching them from the run-time resource file (or the next record of the
// panel scrap being loaded), and their byte-order converters.
//
// Templates come from files (the run-time resource file, pasted scraps), so every converter is
// given the template's byte length and refuses (kErrEOF, nothing converted past the end) a
// template whose counts or lengths do not fit it. TakeObjTemplate hands out a private host-order
// copy: the loaded resource itself is never converted, so a second use reads the same bytes.
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"

// Template kinds: the resource type of each.
constexpr ResType kTmplDDO = MakeResType("DDOD");           // control: flags, ids, part entries
constexpr ResType kTmplCosm = MakeResType("Cosm");          // cosmetic part
constexpr ResType kTmplMultiCosm = MakeResType("MCos");     // several pictures
constexpr ResType kTmplBigMultiCosm = MakeResType("BCos");  // several pictures with their rectangles
constexpr ResType kTmplLabel = MakeResType("Labl");         // text part
constexpr ResType kTmplMultiLabel = MakeResType("MLbl");    // text part with one text per state
constexpr ResType kTmplNumeric = MakeResType("SNUM");       // numeric representation
constexpr ResType kTmplListbox = MakeResType("SLBX");       // listbox label style and flags

// Fixed sizes of the stored layouts.
constexpr int32 kTmplDDOHead = 12, kTmplDDOEntry = 8;
constexpr int32 kTmplCosmSize = 36;
constexpr int32 kTmplMultiCosmHead = 32, kTmplMultiCosmEntry = 8;
constexpr int32 kTmplBigMultiCosmHead = 16, kTmplBigMultiCosmEntry = 24;
constexpr int32 kTmplLabelFont = 52;  // the stored font of 'Labl' and 'MLbl'
constexpr int32 kTmplNumericHead = 4;
constexpr int32 kTmplListboxSize = 8;

// Style -1: the next record of the scrap being loaded.
constexpr int32 kTmplFromScrap = -1;

// Panel scraps ('DLG2'): a header, the title, the objects, the Tab list and the key bindings.
constexpr ResType kPanelScrapType = MakeResType("DLG2");
constexpr int32 kScrapPoint = 8, kScrapRect = 12, kScrapBackground = 28, kScrapTitle = 32;
constexpr int32 kScrapRecordHead = 8;  // u32 size (counting itself and the type), the type
constexpr int32 kScrapKeyBindings = 55;

// The bytes that a counted PStr of length n occupies: n + 1 rounded up to 4.
constexpr uInt32 TmplPStrSpan(uInt32 n) { return (n + 1 + 3) & ~3u; }

extern "C" {
// The template data: the resource of that type and id of the run-time resource file, or for id
// -1 the next record of the scrap being loaded (its type must match); 0 when there is none.
// Id 0, id -1 outside a scrap load and a record of another type are internal failures.
// *size (when given) receives the data's byte length.
const uInt8* GetObjTemplate(ResType type, int32 id, int32* size);
// Releases a template from a resource; nothing for 0 and for one inside the scrap.
void ReleaseObjTemplate(const uInt8* tmpl);

// The scrap being loaded (its data, byte length) and the template cursor (offset of the next
// record from the start, 0 outside an object's initialisation). Set by the scrap loader.
void SetObjTemplateScrap(const uInt8* scrap, int32 size, int32 cursor);

// A scrap in place, direction 0 stored to host / else host to stored, with its byte length:
// the header, object count, each object's size word and its records' size words (through
// SwapScrapObject), the Tab list and, when bytes remain, the key-binding list. kErrEOF, and
// nothing converted, when a count or size steers outside the scrap or its object.
[[nodiscard]] MgErr SwapPanelScrap(uInt8* scrap, int32 dir, int32 size);
// One scrap object after its size word (size: the bytes that follow the size word): the
// class name is skipped, the record count and every record's size word are converted.
[[nodiscard]] MgErr SwapScrapObject(uInt8* object, int32 dir, int32 size);

// The current class name of a scrap's stored class name (a static buffer); a name not in the
// table is kept.
ConstPStr ScrapClassName(ConstPStr name);

// Builds the panel of the heap (an empty Front Panel, its window when it has one) from a
// stored scrap: background, title, every object made by its class's oInit from the scrap's
// records and added to the panel, the Tab order, the key bindings and the window's place.
// The scrap is read from a private copy, so the caller's bytes stay as stored. kErrBadArg for
// a malformed scrap (nothing made), kErrMemFull, or the internal failure's code when an object
// cannot be made (the objects made before it stay on the panel).
[[nodiscard]] MgErr LoadPanelScrap(ObjHeap heap, Handle scrap);

// Converters (template, direction 0 stored to host / else host to stored, byte length) -> 0,
// or kErrEOF when a count or length steers outside the template (nothing is converted then).
[[nodiscard]] MgErr SwapDDOTemplate(uInt8* t, int32 dir, int32 size);
[[nodiscard]] MgErr SwapCosmTemplate(uInt8* t, int32 dir, int32 size);
[[nodiscard]] MgErr SwapMultiCosmTemplate(uInt8* t, int32 dir, int32 size);
[[nodiscard]] MgErr SwapBigMultiCosmTemplate(uInt8* t, int32 dir, int32 size);
[[nodiscard]] MgErr SwapLabelTemplate(uInt8* t, int32 dir, int32 size);
[[nodiscard]] MgErr SwapMultiLabelTemplate(uInt8* t, int32 dir, int32 size);
[[nodiscard]] MgErr SwapNumTemplate(uInt8* t, int32 dir, int32 size);
[[nodiscard]] MgErr SwapListboxTemplate(uInt8* t, int32 dir, int32 size);
}

// A template taken for one initialisation: a private host-order copy of the stored bytes,
// checked by its kind's converter; empty (data() null) when there is none or it does not fit.
class TakenTemplate {
 public:
  TakenTemplate(ResType type, int32 style);
  ~TakenTemplate();
  TakenTemplate(const TakenTemplate&) = delete;
  TakenTemplate& operator=(const TakenTemplate&) = delete;
  const uInt8* data() const { return data_; }
  int32 size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  // Host-order fields at an offset (the converter has checked the bounds of what it converts;
  // callers read only inside what their kind's layout holds).
  uInt32 U32(int32 off) const;
  int16 I16(int32 off) const;
  Rect RectAt(int32 off) const;

 private:
  uInt8* data_ = nullptr;
  int32 size_ = 0;
};
