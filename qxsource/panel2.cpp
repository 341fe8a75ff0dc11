// Numeric and string operation (see panel2.h).
#include "panel2.h"

#include <cstring>

#include "datatype.h"
#include "dbgtools.h"
#include "memory.h"
#include "menu.h"
#include "menusupp.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panldisp.h"
#include "rangebox.h"
#include "support.h"
#include "textmgr.h"
#include "typemgr.h"
#include "units.h"

namespace {

// The control's numeric type code (a cluster's first member), 0 when it has none in 1..30.
int32 NumTypeOf(ObjHeap heap, ObjID obj) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return 0;
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
  if (td == nullptr) return 0;
  int32 code = td->code;
  if (code == kTDCluster && td->size >= kTDMembersOffset + kTDHeadSize)
    code = reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + kTDMembersOffset)->code;
  return code >= 1 && code <= 30 ? code : 0;
}

bool IsIntegerType(int32 type) {
  const int32 c = NumTypeClass(type);
  return c == kClassSigned || c == kClassUnsigned;
}

// The characters of a text record's text, and their count (0 without text).
const uInt8* TextChars(TextRecord rec, int32* count) {
  *count = 0;
  if (rec == nullptr || *rec == nullptr) return nullptr;
  Handle text = TGetText(rec);
  if (text == nullptr || *text == nullptr || AZGetHandleSize(text) < 4) return nullptr;
  uInt32 n;
  std::memcpy(&n, *text, 4);
  const uInt32 room = uInt32(AZGetHandleSize(text) - 4);
  *count = int32(n <= room ? n : room);
  return reinterpret_cast<const uInt8*>(*text) + 4;
}

// oDisplayVal of the value with the panel's key focus suspended, so that a display being edited
// shows it too.
int32 ShowValueUnfocused(ObjHeap heap, ObjID obj, void* value) {
  ObjHeapHdrExtension* root = HeapRoot(heap);
  const ObjID focus = root != nullptr ? root->keyFocus : 0;
  if (root != nullptr) root->keyFocus = 0;
  const int32 r = ODisplayVal(heap, obj, nullptr, value);
  if ((root = HeapRoot(heap)) != nullptr) root->keyFocus = focus;
  return r;
}

}  // namespace

extern "C" {

void PrepareRadixMenu(ObjHeap heap, ObjID numeric) {
  MenuHandle menu = GetMenuByID(kRadixMenuID);
  if (menu == nullptr) return;
  const int32 type = NumTypeOf(heap, numeric);
  const int32 format = PanelObj<NumericObject>(heap, numeric)->displayWord;
  for (int32 item = 1; item <= 4; ++item) MCheckItem(menu, item, 0);
  if (IsIntegerType(type)) {
    for (int32 item = 2; item <= 4; ++item) MEnableItem(menu, item);
    // Both decimal forms check "Decimal"; a format below them checks nothing.
    if (format >= kFmtDec && format <= kFmtBin) MCheckItem(menu, format <= kFmtUDec ? 1 : format - kFmtDec, 1);
  } else {
    for (int32 item = 2; item <= 4; ++item) MDisableItem(menu, item);
    if (format == kFmtFloatDecimal) MCheckItem(menu, 1, 1);
  }
}

int32 RadixMenuFormat(int32 type, int32 item) {
  switch (item) {
    case 1:
      if (!IsIntegerType(type)) return kFmtFloatDecimal;
      return NumTypeClass(type) == kClassUnsigned ? kFmtUDec : kFmtDec;
    case 2: return kFmtHex;
    case 3: return kFmtOct;
    case 4: return kFmtBin;
    default:
      DbgPrintf("what the heck was selected");
      return kFmtHex;
  }
}

int32 StdNumCommitText(ObjHeap heap, ObjID obj, ObjReply* reply, int32 bits) {
  void* d = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, obj, 0, 0, nullptr))));
  if (d == nullptr) return int32(kResNoMemory);
  const int32 n = NumTypeOf(heap, obj) & ~0x10;
  const int32 f = PanelObj<NumericObject>(heap, obj)->displayWord;
  int32 len = 0;
  const uInt8* t = TextChars(reply->key.text, &len);
  // A copy: parsing may move nothing, but the text record is not ours to keep addresses into.
  uInt8 text[256];
  if (len > int32(sizeof text)) len = int32(sizeof text);
  if (t != nullptr) std::memcpy(text, t, size_t(len));
  uInt8 parsed[16] = {}, converted[16] = {};
  bool ok = n != 0 && t != nullptr && TextToNumeric(text, len, n, parsed, f, 0, nullptr) != 0;
  if (!ok && t != nullptr && IsIntegerType(n)) {
    float64 x = 0;
    if (TextToNumeric(text, len, kTDDbl, &x, 0, 0, nullptr) != 0) {
      NumConvert(kTDDbl, &x, n, parsed);
      ok = true;
    }
  }
  if (ok) {
    const void* value = parsed;
    if (ConvertUnitData(heap, obj, parsed, 1, converted) != 0) value = converted;
    std::memcpy(d, value, size_t(NumTypeSize(n)));
  }
  (void)CheckDataRange(heap, obj);
  bits |= DisplayNumValue(heap, obj, d, nullptr);
  return int32((uInt32(bits) & ~kResTextChanged) | kResDataChanged);
}

int32 StringCommitText(ObjHeap heap, ObjID obj, ObjReply* reply, int32 bits) {
  const ObjID part = OFindPart(heap, obj, kPartText, 0);
  if (part == 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "StringCommitText: no text part");
    return bits;
  }
  int32 len = 0;
  const uInt8* t = TextChars(reply->key.text, &len);
  if (t == nullptr) return bits;
  Handle ds = nullptr;
  const int32 at = OGetData(heap, obj, 0, 0, &ds);
  if (ds == nullptr || *ds == nullptr || at <= 0 || at > DZGetHandleSize(ds) - 4) return int32(kResNoMemory);
  Handle* slot = reinterpret_cast<Handle*>(*ds + at);
  Handle s = *slot;
  if (s == nullptr) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "StringCommitText: no string handle");
    return bits;
  }
  const bool escaped = (ObjHdr(heap, part)->flags & kLabelEscaped) != 0;
  // The text record may move while the string grows: work on a copy.
  Handle copy = AZNewHandle(len > 0 ? len : 1);
  if (copy == nullptr) return int32(kResNoMemory);
  std::memcpy(*copy, t, size_t(len));
  int32 size = len;
  if (escaped) {
    size = 0;
    const uInt8* p = reinterpret_cast<const uInt8*>(*copy);
    const uInt8* end = p + len;
    while (p < end) {
      (void)ParseEscapeChar(&p, end);
      ++size;
    }
  }
  // A string that cannot grow keeps its value; nothing is copied.
  if (DZSetHandleSize(s, size + 4) != kNoErr) {
    AZDisposeHandle(copy);
    return int32(kResNoMemory);
  }
  std::memcpy(*s, &size, 4);
  uInt8* out = reinterpret_cast<uInt8*>(*s) + 4;
  const uInt8* p = reinterpret_cast<const uInt8*>(*copy);
  if (escaped) {
    const uInt8* end = p + len;
    while (p < end) *out++ = ParseEscapeChar(&p, end);
  } else {
    std::memcpy(out, p, size_t(len));
  }
  AZDisposeHandle(copy);
  if (escaped) bits |= ShowValueUnfocused(heap, obj, *ds + at);
  return int32((uInt32(bits) & ~kResTextChanged) | kResDataChanged);
}

}  // extern "C"
