// Panel transactions: the object-path stack.
#include "transact.h"

#include "dbgtools.h"
#include "memory.h"
#include "FONTMGR.h"

extern "C" {

Ptr gObjPathStack;

Ptr InitObjectPath() {
  if (gObjPathStack == nullptr) gObjPathStack = AZNewPtrClear(kObjPathStackSize);
  if (gObjPathStack == nullptr) (void)MG_FAILURE("InitObjectPath: no memory for the object-path stack");
  return gObjPathStack;
}

}  // extern "C"

namespace {
// The default text styles of the two contexts: both empty at start.
struct TextStyleEntry {
  int32 font;
  uInt32 color;
  uInt32 flags;
  Bool32 fontGiven;
  Bool32 colorGiven;
};
TextStyleEntry gTextStyles[2];
}  // namespace

extern "C" {

void GetCurrentTextStyle(int32* font, uInt32* color, uInt32* flags, int32 context) {
  const TextStyleEntry& e = gTextStyles[context == 2 ? 1 : 0];
  if (font != nullptr) *font = e.fontGiven ? e.font : StandardFontNumbers[kStdAppFont];
  if (color != nullptr && e.colorGiven) *color = e.color;
  if (flags != nullptr) *flags = e.flags;
}

}  // extern "C"
