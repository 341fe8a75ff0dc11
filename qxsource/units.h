// Physical units: the unit table with its decimal prefixes, the records that unit definitions are
// compiled into at start-up, the parser of unit texts, the label text of a unit list, the scale
// and offset between a unit and base units, and the text side of editing a control's unit label.
//
// Values of unit types are stored in base units (the SI base units, the radian and the
// steradian): a value v in a unit is (v + offset) x scale in base units. A unit list is the body
// of a unit descriptor (codes 0x19-0x1E): an i16 count, then count pairs {i16 unit word, i16
// exponent}. A unit word from -1 to -1022 is the placeholder $n with n = -word; otherwise bits
// 0-9 are the unit index (0-8 base units, 9 the gram, 10 the unknown unit "??") and bits 10-14 a
// prefix index (bit 15 ignored).
//
// Every parse fills a record that the caller supplies, so parses on the user-interface thread
// and on the execution thread never share state. The table and its records are read-only once
// InitUnitTable has built them.
#pragma once

#include "datatype.h"
#include "mgdefs.h"
#include "objheap.h"

// Parse errors of ParseUnitText.
enum : int32 {
  kUnitErrOffsetPower = 1,   // an offset unit (degC) raised to a power or in a denominator
  kUnitErrNumber = 2,        // number expected after an operator
  kUnitErrEndOfText = 3,     // unit expected at the end of the text
  kUnitErrExponent = 4,      // exponent expected after "^"
  kUnitErrUnknown = 5,       // unknown unit, or a prefix on "kg"
  kUnitErrPlaceholder = 6,   // placeholder outside $1-$9
  kUnitErrOperator = 7,      // operator not allowed here
  kUnitErrTooManyUnits = 8,  // more distinct units than a record holds
};

// Rows of the unit table, its base units (the rows without definition) and its prefixes.
constexpr int32 kUnitRowCount = 133;
constexpr int32 kUnitBaseCount = kTDBaseUnitCount;
constexpr int32 kUnitPrefixCount = 17;  // index 0 is no prefix
// Unit indexes of the unit words with a meaning of their own.
constexpr int32 kUnitGramIndex = 9;      // only in label texts: a prefixed kilogram
constexpr int32 kUnitUnknownIndex = 10;  // printed "??"
constexpr int32 kUnitKilogramIndex = 4;
// Fields of a unit word.
constexpr uInt16 kUnitWordIndexMask = 0x3FF;
constexpr int32 kUnitWordPrefixShift = 10;
constexpr uInt16 kUnitWordPrefixMask = 0x1F;
constexpr int32 kUnitMaxPlaceholder = 1022;  // words -1..-1022 are placeholders
// Pairs a record holds.
constexpr int32 kUnitMaxPairs = 9;
// Longest unit-label text that an edit keeps (characters).
constexpr int32 kUnitLabelMaxText = 255;

struct MG_PACKED UnitPair {
  int16 unit;      // unit word
  int16 exponent;  // never 0 in a record
};
static_assert(sizeof(UnitPair) == 4);

// A compiled unit: base value = (value + offset) x scale. The count and pairs have the layout of
// a descriptor's unit list, pairs in ascending unit word, no word twice, no zero exponent.
struct MG_PACKED UnitRecord {
  float64 offset;
  float64 scale;
  int16 count;
  UnitPair pairs[kUnitMaxPairs];
};
static_assert(sizeof(UnitRecord) == 18 + 4 * kUnitMaxPairs);
static_assert(offsetof(UnitRecord, scale) == 8 && offsetof(UnitRecord, count) == 16 &&
              offsetof(UnitRecord, pairs) == 18);

// A row of the unit table. A null quantity ends the table.
struct UnitTableRow {
  const char* quantity;
  const char* name;          // null for rows known only by their quantity
  const char* symbol;        // null for rows known only by their quantity
  const char* definition;    // null for a base unit
  const UnitRecord* record;  // the compiled definition; null before InitUnitTable and for base units
};

struct UnitPrefix {
  const char* text;
  int32 power;  // of ten
};

extern "C" {
// The 133 rows and the end row; the first kUnitBaseCount rows are the base units.
extern UnitTableRow UnitTable[kUnitRowCount + 1];
// The 17 decimal prefixes, index 0 the empty text.
extern const UnitPrefix UnitPrefixTable[kUnitPrefixCount];

// Builds the unit block: compiles every definition, in table order, into its row's record and
// sets the maximum data alignment to 1. A definition that does not compile and a block that
// cannot be had are internal failures. Called once by the run-time's start-up (a second call
// builds the block anew).
void InitUnitTable();
// Frees the unit block and forgets every row's record, as before start-up (safe to repeat).
void DisposeUnitTable();

// Parses the unit text at *text (zero-terminated) into rec. Operators with numbers ("* 2",
// "/ 60", "+ 273.15", "- 32") are accepted only with operators non-zero (definitions). Returns 0
// or a kUnitErr code; *text is left where parsing stopped (at the end on success).
[[nodiscard]] int32 ParseUnitText(const char** text, UnitRecord* rec, int32 operators);

// The label text of a unit list: the symbol of the first defined row with the same pairs, scale
// 1 and offset 0 (its definition when it has no symbol), else BaseUnitLabelText. Writes at most
// size - 1 characters and a zero into buf (buf may be null, size then unused); returns the length
// of the whole text.
int32 UnitLabelText(const int16* list, char* buf, int32 size);
// The pairs as text, one blank between them: "$n", "??", or prefix and symbol with "^e" for an
// exponent other than 1; a prefixed kilogram is written with the gram ("mg" for micro-kilogram).
// A word outside the table is written "??". Buffer as for UnitLabelText.
int32 BaseUnitLabelText(const int16* list, char* buf, int32 size);

// 1 when the text parses (without operators) to exactly the unit list of the unit descriptor td,
// with its offset and scale stored through the addresses that are not null; else 0 with both 0.
int32 UnitTextFactors(const char* text, float64* offset, float64* scale, const TypeDescriptor* td);
// The offset and scale of a unit text (without operators); both 0 when it does not parse.
void UnitLabelFactors(const char* text, float64* offset, float64* scale);

// Converts one value of numeric code code (the unit bit 0x10 ignored; 1-14 after it): direction
// non-zero to base units, (v + offset) x scale; 0 from base units, b / scale - offset. Codes
// other than double go through double (complex double for complex codes); both parts of a
// complex value are transformed alike. src and dst may be the same. Other codes change nothing.
void ScaleUnitValues(const void* src, int32 direction, void* dst, int32 code, float64 offset, float64 scale);
}

// ---- Unit labels of controls: the text side ----

// The numeric data that a control's unit label is about: the type itself, the first member of a
// cluster, and with arrays the element of an array (descended first). False when that is not a
// numeric code 1-0x1E or its unit list does not fit its descriptor; else its code, and its unit
// list, or null for a code without units.
bool UnitDataType(const TypeDescriptor* td, bool arrays, int32* code, const int16** units);

// Whether a unit label's text gives a usable unit for data with the unit list units (null: data
// of a graph scale, which takes any unit). The text is parsed without operators; an empty unit
// is usable with every list, any other must have the list's pairs. A text longer than
// kUnitLabelMaxText is never usable. 1 with offset and scale stored (addresses may be null),
// else 0 with both 0.
int32 UnitLabelUsable(const char* text, const int16* units, float64* offset, float64* scale);

// Outcome of an edited unit label against the data's unit list.
struct UnitLabelEdit {
  bool parsed;                       // the text, "?" removed, parsed
  bool setText;                      // text below is the label's new text (marked or cleaned)
  bool compatible;                   // the label stays: both without units, or the same pairs
  bool replace;                      // the data has units and the label does not fit them: show the data's own
  char text[kUnitLabelMaxText + 2];  // the new text when setText, zero-terminated
  UnitRecord unit;                   // the label's unit; the unknown unit ^1 when it did not parse
};

// Applies the rules of an ended unit-label edit to the label's text (at most kUnitLabelMaxText
// characters; the caller substitutes its message text for a longer one): every "?" is removed and
// the rest parsed without operators; a text that does not parse gets a "?" at the position where
// parsing stopped (when it is shorter than kUnitLabelMaxText) and stands for the unknown unit;
// a text that parsed but lost "?" is set cleaned. units is the data's unit list, null for data
// without units. The caller beeps when !parsed, sets the text when setText, and with replace sets
// the label to UnitLabelText of units.
void EditUnitLabel(const char* text, const int16* units, UnitLabelEdit* out);

// Rescales the value mapping of a control's scale (multiplier and offset) when its unit label
// changed from the saved text's unit (o0, s0; hasSaved false when nothing was saved) to the new
// one (o1, s1): the new unit is taken out (s1 == 0 resets the mapping to 1 and 0), the saved one
// put back in when its scale is not 0.
void RescaleUnitMapping(float64* multiplier, float64* mapOffset, float64 o1, float64 s1, bool hasSaved, float64 o0,
                        float64 s0);

// ---- Unit labels of controls: the object side ----

extern "C" {
// The conversion between what the object's unit label shows and its data's base units: 1 with
// offset, scale, the numeric code and the label part's flag word (each output may be null) when
// the object has a usable unit label, else 0. A label part stands for its owner; a graph's scale
// (parts 18, 19, 68) uses the graph's scale label of the same ordinal, as doubles.
int32 UnitConversionFactors(ObjHeap heap, ObjID obj, float64* offset, float64* scale, int32* code, uInt32* labelFlags);
// Converts one value of the object: direction 0 from base units into the label's unit, 1 from the
// label's unit into base units. 1 when converted; 0 (nothing written) without a usable label.
int32 ConvertUnitData(ObjHeap heap, ObjID obj, const void* src, int32 direction, void* dst);
}

extern "C" {
// Keeps a copy of the part's text for the edit that begins (an empty text is not kept; a
// previous copy is freed first).
void SavePartText(ObjHeap heap, ObjID part);
// Frees the copy kept by SavePartText.
void FreeSavedPartText();
// Applies the edited unit label of the object: a text that does not parse is marked with "?" at
// the error (with a beep), a compatible label rescales the object's scale from the saved text's
// unit to the new one and answers 0x10000; a label that does not fit the data's units is
// replaced by the data's own and shown (answer 0). The object is redrawn.
int32 ApplyUnitLabelText(ObjHeap heap, ObjID obj);
}
