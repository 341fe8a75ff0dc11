// The VI information dialog: a VI's name, path, description and memory use, shown from the VI
// window's Windows menu. It only informs: nothing typed into it reaches the VI.
#pragma once

#include "dialog.h"
#include "instr.h"
#include "mgdefs.h"

// The dialog resource ('DLG2' of the run-time file) and its window kind.
constexpr int32 kVIInfoDialogId = 3700;
constexpr int32 kVIInfoWindowKind = 13;

// Items (the numbering is the resource's).
enum : int32 {
  kVIInfoOK = 1,
  kVIInfoCancel = 2,
  kVIInfoExplain = 3,
  kVIInfoDescription = 4,
  kVIInfoLocked = 5,
  kVIInfoPath = 6,
  kVIInfoFileSize = 7,
  kVIInfoRevision = 8,
  kVIInfoRevisionText = 9,
  kVIInfoPanelSize = 10,
  kVIInfoDiagramSize = 11,
  kVIInfoCodeSize = 12,
  kVIInfoDataSize = 13,
  kVIInfoTotal = 14,
  kVIInfoName = 15,
  kVIInfoSpare = 16,
};

// VI flag and state bits that make the description read-only.
constexpr uInt32 kVIInfoFlagLocked = 0x2000;
constexpr uInt32 kVIInfoStateReadOnly = 0x2 | 0x4 | 0x8;
constexpr uInt32 kVIInfoStateEditable = 0x80000;

extern "C" {
// Runs the dialog for the VI; 0.
int32 VIInfoDialog(VIRecordHandle vi, int32 focus);
// Fills the items of an open dialog.
void FillVIInfoDialog(DialogHandle dialog, VIRecordHandle vi, int32 focus);
// "%.1fK" of count / 1024 added to *total, or "-" for a negative (unknown) count.
void FormatKBytes(int32 count, double* total, char* out);
// The dialog's filter: Cancel ends it with 0; OK (item 1) with 1, item 2 with 0.
int32 VIInfoDialogFilter(WEvent* event, DialogHandle dialog, uInt32 userData);
}
