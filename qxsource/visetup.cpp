/*
 * Fills and runs a modal dialog showing a VI's name, description, path and sizes. VIInfoDialog
 * creates it from a resource, has FillVIInfoDialog load the items, then runs it until
 * VIInfoDialogFilter ends the modal loop, and disposes of it. The size helpers share one
 * convention: -1 means unknown, which FormatKBytes shows as a dash and leaves out of the total.
 */
#include "visetup.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "data.h"
#include "dbgtools.h"
#include "filemgr.h"
#include "gencode.h"
#include "keytrans.h"
#include "memory.h"
#include "objmsg.h"
#include "panelobj.h"
#include "qxinit.h"

namespace {

constexpr char kNotSaved[] = "VI not saved to disk";
constexpr char kUnknown[] = "-";

// The size of a handle of either zone; -1 (unknown) for none.
int32 HandleBytes(Handle h) {
  if (h == nullptr) return -1;
  if (AZIsHandle(h)) return AZGetHandleSize(h);
  if (DZIsHandle(h)) return DZGetHandleSize(h);
  return -1;
}

int32 FileBytes(Path path) {
  if (path == nullptr) return -1;
  FileInfo info{};
  // A folder counts as unknown, just like a failed lookup.
  if (FGetFileInfo(path, &info) != kNoErr || info.folder != 0) return -1;
  return info.size;
}

int32 DataBytes(VIRecordHandle vi) {
  Handle h = (*vi)->mainDS;
  if (h == nullptr || *h == nullptr) return -1;
  const DataSpace* ds = reinterpret_cast<const DataSpace*>(*h);
  // The data space's own type map wins; the record's map is only the fallback.
  Handle map = ds->typeMap != nullptr ? ds->typeMap : (*vi)->dsTypeMap;
  if (map == nullptr || *map == nullptr) return -1;
  return FlattenedSize(reinterpret_cast<const TypeDescriptor*>(*map), ds);
}

void SetCText(DialogHandle d, int32 item, const char* text) {
  (void)DlgSetItemValue(d, item, kDlgValCStr, const_cast<char*>(text));
}

// Locked or read-only VIs always refuse edits. Otherwise the editable state matters only while the
// panel has a window, so a VI with a closed panel keeps an editable description.
bool DescriptionReadOnly(VIRecordHandle vi) {
  const VIRecord* r = *vi;
  if ((r->flags & kVIInfoFlagLocked) != 0 || (r->state & kVIInfoStateReadOnly) != 0) return true;
  ObjHeap panel = r->panelHeap;
  const bool open = panel != nullptr && HeapRoot(panel) != nullptr && HeapRoot(panel)->window != nullptr;
  return open && (r->state & kVIInfoStateEditable) == 0;
}

}  // namespace

extern "C" {

// The buffer must hold at least 32 bytes. The factor is 1/1024, so 1536 gives "1.5K"; the total
// gains the unrounded value, and a null total skips the sum.
void FormatKBytes(int32 count, double* total, char* out) {
  if (count < 0) {
    std::strcpy(out, kUnknown);
    return;
  }
  const double k = count * 0.0009765625;
  if (total != nullptr) *total += k;
  std::snprintf(out, 32, "%.1fK", k);
}

void FillVIInfoDialog(DialogHandle d, VIRecordHandle vi, int32 focus) {
  if (d == nullptr || vi == nullptr || *vi == nullptr) return;
  uInt8 name[256];
  // The first byte is the length, so length plus one bytes are copied, at most 256, which just
  // fits.
  std::memcpy(name, (*vi)->name, size_t((*vi)->name[0]) + 1);
  (void)DlgSetItemValue(d, kVIInfoName, kDlgValPStr, name);
  for (int32 item : {kVIInfoLocked, kVIInfoCancel, kVIInfoExplain}) DlgHideItem(d, item);
  if (DescriptionReadOnly(vi)) {
    if (ObjID obj = DlgGetItemObj(d, kVIInfoDescription)) (void)OSetIndicator(d, obj, 1);
  }
  Handle description = (*vi)->description;
  if (description != nullptr) (void)DlgSetItemValue(d, kVIInfoDescription, kDlgValLStr, &description);
  if (focus == 0) (void)DlgSetKeyFocus(d, kVIInfoDescription, 0, 0x7FFFFFFF);
  Path path = static_cast<Path>((*vi)->path);
  LStrHandle text = nullptr;
  if (path != nullptr && FPathToLStr(path, &text) == kNoErr && text != nullptr) {
    (void)DlgSetItemValue(d, kVIInfoPath, kDlgValLStr, &text);
    AZDisposeHandle(reinterpret_cast<Handle>(text));
  } else {
    // A failed conversion may still have left a handle, so it is released here too.
    if (text != nullptr) AZDisposeHandle(reinterpret_cast<Handle>(text));
    SetCText(d, kVIInfoPath, kNotSaved);
  }
  char buf[32];
  // File size is passed no total, since the sum covers only the panel, code and data sizes below.
  FormatKBytes(FileBytes(path), nullptr, buf);
  SetCText(d, kVIInfoFileSize, buf);
  DlgHideItem(d, kVIInfoRevision);
  DlgHideItem(d, kVIInfoRevisionText);
  double total = 0;
  FormatKBytes(HandleBytes((*vi)->panelHeap), &total, buf);
  SetCText(d, kVIInfoPanelSize, buf);
  // The constant -1 makes the diagram size a dash and adds nothing.
  FormatKBytes(-1, &total, buf);
  SetCText(d, kVIInfoDiagramSize, buf);
  FormatKBytes(HandleBytes((*vi)->code), &total, buf);
  SetCText(d, kVIInfoCodeSize, buf);
  FormatKBytes(DataBytes(vi), &total, buf);
  SetCText(d, kVIInfoDataSize, buf);
  // Zero means no part had a known, nonzero size. With 2048 and 512 bytes known, the text is
  // "~2.5K".
  if (total == 0) std::strcpy(buf, kUnknown);
  else std::snprintf(buf, sizeof buf, "~%.1fK", total);
  SetCText(d, kVIInfoTotal, buf);
  DlgHideItem(d, kVIInfoSpare);
  for (int32 item = kVIInfoFileSize; item <= kVIInfoName; ++item) DlgSetTextItemFlag(d, item, 1);
}

int32 VIInfoDialogFilter(WEvent* event, DialogHandle d, uInt32) {
  if (event == nullptr) return 0;
  if (event->code == weDlgCancel) {
    // Ending the loop does not free the dialog; VIInfoDialog does that after DlgRunModal returns.
    DlgEndModal(d, 0);
  } else if (event->code == weDlgValueChanged && (event->data[1] & kDlgChangeDone) != 0) {
    const int32 item = int32(event->data[0]);
    if (item == kVIInfoOK) DlgEndModal(d, 1);
    else if (item == kVIInfoCancel) DlgEndModal(d, 0);
  }
  return 0;
}

int32 VIInfoDialog(VIRecordHandle vi, int32 focus) {
  if (vi == nullptr || *vi == nullptr) return 0;
  if (ObjHeap panel = (*vi)->panelHeap) (void)CommitKeyFocus(panel);
  DialogHandle d =
      DlgNewFromRsrc(RunTimeState.runTimeRsrc, kVIInfoDialogId, nullptr, kVIInfoWindowKind, VIInfoDialogFilter, 0);
  if (d == nullptr) {
    (void)MG_FAILURE("VIInfoDialog: no dialog resource");
    return 0;
  }
  FillVIInfoDialog(d, vi, focus);
  DlgPosition(d, kDlgCentre, kDlgCentre);
  (void)DlgRunModal(d);
  DlgDispose(d);
  return 0;
}

}  // extern "C"
