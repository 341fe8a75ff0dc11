// Retrieval of a VI's logged panels: a record shown in the controls in retrieval mode, the
// purge of the records marked for deletion, and the read of one record by compiled code.
#pragma once

#include "instr.h"
#include "mgdefs.h"

// The state-panel items a shown record refreshes: its mark, and the erased Enter slot.
constexpr int32 kItemRecordUnmarked = 20, kItemRecordMarked = 21, kItemEnterHidden = 59;
constexpr MgErr kErrRecordNumber = 4;  // a programmatic read outside -count .. count - 1
constexpr uInt16 kRetrieveFailed = 0x8000;

extern "C" {
// Shows the record the state panel's field names (the last one when the field names none).
void ShowLogRecord(VIRecordHandle vi);
// Rewrites the log without the marked records; the log stays as it was when that fails.
[[nodiscard]] MgErr PurgeData(VIRecordHandle vi);
// Record *recordNumber (negative: from the end) into the time stamp and the panel data (either
// may be 0); *failed (when given) becomes 0x8000 on any failure, the outputs their defaults.
void ProgRetrieveRun(VIRecordHandle vi, void* stamp, const int32* recordNumber, void* panelData, uInt16* failed);
// Test seam: replaces the final step of a purge (the rewritten file moved over the log), which
// answers its error. Null restores the host's replace.
using PurgeReplaceSeam = MgErr (*)(Path from, Path to);
PurgeReplaceSeam SetPurgeReplaceSeam(PurgeReplaceSeam seam);
}
