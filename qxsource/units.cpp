// Physical units. The definitions of the table are unit texts with operators ("* 60 s",
// "- 32 * 5 / 9 degC"); InitUnitTable compiles them in table order, each into one record of the
// unit block, so a term of a later text costs one table lookup and one merge.
#include "units.h"

#include <cmath>
#include <cstring>

#include "dbgtools.h"
#include "memory.h"
#include "support.h"

extern "C" {

// Turns unit texts into a scale, an offset and a list of base-unit exponents, and uses them to
// check labels against typed data and to convert values. ParseUnitText is the one parser: it reads
// the table's definitions with number operators and labels without them. InitUnitTable must run
// before a text naming a derived unit can parse, because ParseTerm takes such a unit from its
// row's record. The object side finds the label belonging to an object and converts its data;
// after an edit it rescales the scale mapping or puts back the data's own unit.
UnitTableRow UnitTable[kUnitRowCount + 1] = {
    {"plane angle", "radian", "rad", nullptr, nullptr},
    {"solid angle", "steradian", "sr", nullptr, nullptr},
    {"time", "second", "s", nullptr, nullptr},
    {"length", "meter", "m", nullptr, nullptr},
    {"mass", "kilogram", "kg", nullptr, nullptr},
    {"electric current", "ampere", "A", nullptr, nullptr},
    {"thermodynamic temperature", "kelvin", "K", nullptr, nullptr},
    {"amount of substance", "mole", "mol", nullptr, nullptr},
    {"luminous intensity", "candela", "cd", nullptr, nullptr},
    {"mass", "gram", "g", "/ 1000 kg", nullptr},
    {"frequency", "hertz", "Hz", "s^-1", nullptr},
    {"force", "newton", "N", "kg m/s^2", nullptr},
    {"pressure", "pascal", "Pa", "N/m^2", nullptr},
    {"energy", "joule", "J", "N m", nullptr},
    {"power", "watt", "W", "J/s", nullptr},
    {"electric charge", "coulomb", "C", "A s", nullptr},
    {"electric potential", "volt", "V", "W/A", nullptr},
    {"capacitance", "farad", "F", "C/V", nullptr},
    {"electric resistance", "ohm", "Ohm", "V/A", nullptr},
    {"conductance", "siemens", "S", "A/V", nullptr},
    {"magnetic flux", "weber", "Wb", "V s", nullptr},
    {"magnetic flux density", "tesla", "T", "Wb/m^2", nullptr},
    {"inductance", "henry", "H", "Wb/A", nullptr},
    {"luminous flux", "lumen", "lm", "cd sr", nullptr},
    {"illuminance", "lux", "lx", "lm/m^2", nullptr},
    {"Celsius temperature", "degree Celsius", "degC", "+ 273.15 K", nullptr},
    {"activity", "becquerel", "Bq", "s^-1", nullptr},
    {"absorbed dose", "gray", "Gy", "J/kg", nullptr},
    {"dose equivalent", "sievert", "Sv", "J/kg", nullptr},
    {"time", "minute", "min", "* 60 s", nullptr},
    {"time", "hour", "h", "* 60 min", nullptr},
    {"time", "day", "d", "* 24 h", nullptr},
    {"plane angle", "degree", "deg", "/ 180 * pi rad", nullptr},
    {"plane angle", "minute", "'", "/ 60 deg", nullptr},
    {"plane angle", "second", "\"", "/ 60 '", nullptr},
    {"volume", "liter", "l", "/ 1000 m^3", nullptr},
    {"mass", "metric tonne", "t", "* 1000 kg", nullptr},
    {"area", "hectare", "ha", "* 10000 m^2", nullptr},
    {"energy", "electron volt", "eV", "* 1.602e-19 J", nullptr},
    {"mass", "unified atomic mass unit", "u", "* 1.66057e-27 kg", nullptr},
    {"area", "barn", "b", "* 1e-24 cm^2", nullptr},
    {"force", "dyne", "dyn", "g cm s^-2", nullptr},
    {"energy", "erg", "erg", "dyn cm", nullptr},
    {"pressure", "bar", "bar", "* 1e6 dyn cm^-2", nullptr},
    {"magnetic flux", "maxwell", "Mx", "/ 1e8 Wb", nullptr},
    {"magnetic flux density", "gauss", "Gs", "/ 1e4 T", nullptr},
    {"magnetic field", "oersted", "Oe", "/4 / pi kA m^-1", nullptr},
    {"magnetic moment", "emu", "emu", "/ 1000 A m^2", nullptr},
    {"absorbed dose", "Rad", "Rad", "* 1e-2 J/kg", nullptr},
    {"Fahrenheit temperature", "degree Fahrenheit", "degF", "- 32 * 5 / 9 degC", nullptr},
    {"Celsius temp. difference", "Celsius degree", "Cdeg", "K", nullptr},
    {"Fahrenheit temp. difference", "Fahrenheit degree", "Fdeg", "* 5 / 9 Cdeg", nullptr},
    {"time", "year", "a", "* 365.2531897 d", nullptr},
    {"mass", "pound", "lb", "* .45359237 kg", nullptr},
    {"mass", "ounce", "oz", "/ 16 lb", nullptr},
    {"mass", "dram", "dr", "/ 16 oz", nullptr},
    {"mass", "slug", "slug", "* 32.174 lb", nullptr},
    {"mass", "stone", "stone", "* 14 lb", nullptr},
    {"mass", "US short ton", "ton", "* 2000 lb", nullptr},
    {"mass", "UK ton", "Ton", "* 2240 lb", nullptr},
    {"mass", "grain", "gr", "/ 7000 lb", nullptr},
    {"mass", "carat", "CM", "* 200 mg", nullptr},
    {"length", "fermi", "fermi", "fm", nullptr},
    {"length", "Angstrom", "Angstrom", "/ 1e10 m", nullptr},
    {"length", "foot", "ft", "* 0.3048 m", nullptr},
    {"length", "inch", "in", "/ 12 ft", nullptr},
    {"length", "line", "line", "/ 12 in", nullptr},
    {"length", "cubit", "cubit", "* 20.6 in", nullptr},
    {"length", "rod", "rod", "* 16.5 ft", nullptr},
    {"length", "mile", "mi", "* 5280 ft", nullptr},
    {"length", "yard", "yd", "* 3 ft", nullptr},
    {"length", "chain", "chain", "* 22 yd", nullptr},
    {"length", "furlong", "furlong", "* 10 chain", nullptr},
    {"length", "fathom", "fathom", "* 2 yd", nullptr},
    {"length", "astronomical unit", "AU", "* 149498845000 m", nullptr},
    {"length", "light year", "ly", "* 9.4605 Pm", nullptr},
    {"length", "hubble", "hubble", "Gly", nullptr},
    {"area", "acre", "acre", "* 43560 ft^2", nullptr},
    {"volume", "imperial gallon", "UKgal", "* 4.54596 l", nullptr},
    {"volume", "US gallon", "gal", "/ 1.20094 UKgal", nullptr},
    {"volume", "quart", "quart", "/ 4 gal", nullptr},
    {"volume", "pint", "pint", "/ 2 quart", nullptr},
    {"volume", "gill", "gill", "/ 4 pint", nullptr},
    {"volume", "fluid ounce", "fl.oz", "/ 4 gill", nullptr},
    {"volume", "fluid dram", "fl.dr", "/ 32 gill", nullptr},
    {"volume", "minim", "minim", "/ 1920 gill", nullptr},
    {"volume", "barrel", "barrel", "* 42 gal", nullptr},
    {"volume", "bushel", "bushel", "* 8 gal", nullptr},
    {"volume", "peck", "peck", "/ 4 bushel", nullptr},
    {"velocity", "knot", "kn", "* 1852 m h^-1", nullptr},
    {"force", "pound force", "lbf", "* 4.448 N", nullptr},
    {"pressure", "atmosphere", "atm", "* 1.01325 bar", nullptr},
    {"pressure", "torr", "torr", "/ 760 atm", nullptr},
    {"pressure", "meter of Mercury", "m.Hg", "ktorr", nullptr},
    {"pressure", "pounds per square inch", "psi", "lbf in^-2", nullptr},
    {"energy", "calorie", "cal", "* 4.184 J", nullptr},
    {"energy", "British Thermal Unit (mean)", "Btu", "* 1055.79 J", nullptr},
    {"power", "horse power", "hp", "* 745.7 W", nullptr},
    {"dynamic viscosity", "poise", "P", "g cm^-1 s^-1", nullptr},
    {"illuminance", "foot-candle", "fc", "* 10.764 lx", nullptr},
    {"radiation exposure", "roentgen", "r", "* 2.58e-4 C/kg", nullptr},
    {"radiation exposure", "roentgen equivalent man", "rem", "Rad", nullptr},
    {"activity", "curie", "Ci", "* 3.7e10 s^-1", nullptr},
    {"lens power", "dioptre", "dpt", "m^-1", nullptr},
    {"area", nullptr, nullptr, "m^2", nullptr},
    {"volume", nullptr, nullptr, "m^3", nullptr},
    {"velocity", nullptr, nullptr, "m/s", nullptr},
    {"acceleration", nullptr, nullptr, "m/s^2", nullptr},
    {"wave number", nullptr, nullptr, "m^-1", nullptr},
    {"mass density", nullptr, nullptr, "kg/m^3", nullptr},
    {"specific volume", nullptr, nullptr, "m^3 kg^-1", nullptr},
    {"current density", nullptr, nullptr, "A/m^2", nullptr},
    {"magnetic field strength", nullptr, nullptr, "A/m", nullptr},
    {"concentration", nullptr, nullptr, "mol/m^3", nullptr},
    {"luminance", nullptr, nullptr, "cd/m^2", nullptr},
    {"dynamic viscosity", nullptr, nullptr, "Pa s", nullptr},
    {"moment of force", nullptr, nullptr, "N m", nullptr},
    {"surface tension", nullptr, nullptr, "N/m", nullptr},
    {"irradiance", nullptr, nullptr, "W/m^2", nullptr},
    {"entropy", nullptr, nullptr, "J/K", nullptr},
    {"specific entropy", nullptr, nullptr, "J kg^-1 K^-1", nullptr},
    {"specific energy", nullptr, nullptr, "J/kg", nullptr},
    {"thermal conductivity", nullptr, nullptr, "W m^-1 K^-1", nullptr},
    {"energy density", nullptr, nullptr, "J/m^3", nullptr},
    {"electric field strength", nullptr, nullptr, "V/m", nullptr},
    {"electric charge density", nullptr, nullptr, "C/m^3", nullptr},
    {"electric flux density", nullptr, nullptr, "C/m^2", nullptr},
    {"permittivity", nullptr, nullptr, "F/m", nullptr},
    {"permeability", nullptr, nullptr, "H/m", nullptr},
    {"molar energy", nullptr, nullptr, "J/mol", nullptr},
    {"molar entropy", nullptr, nullptr, "J mol^-1 K^-1", nullptr},
    {"exposure", nullptr, nullptr, "C/kg", nullptr},
    {"absorbed dose rate", nullptr, nullptr, "Gy/s", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// clang-format off
const UnitPrefix UnitPrefixTable[kUnitPrefixCount] = {
    {"", 0},    {"a", -18}, {"f", -15}, {"p", -12}, {"n", -9}, {"u", -6},
    {"m", -3},  {"c", -2},  {"d", -1},  {"da", 1},  {"h", 2},  {"k", 3},
    {"M", 6},   {"G", 9},   {"T", 12},  {"P", 15},  {"E", 18},
};
// clang-format on

}  // extern "C"

namespace {

constexpr float64 kPi = 3.14159265358979323846;
// Longest definition text of the table, with room to spare.
constexpr int32 kDefinitionMax = 64;

// The compiled definitions, one per row with a definition, in table order.
UnitRecord* gUnitBlock = nullptr;
// Rows of the table, counted at start-up.
int32 gUnitRows = 0;

// DBFailure's result is dropped and control comes back, so a caller has to leave or skip on its
// own after reporting.
void Failure(int32 line, const char* msg) { (void)DBFailure(MG_SOURCE_FILE, line, msg); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}
// Where a name of the table may end.
bool IsNameEnd(char c) { return c == 0 || IsBlank(c) || c == '^' || c == '/'; }
bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Clamps instead of wrapping: 40000 becomes 32767, so an exponent that grows too large keeps its
// sign.
int16 Sat16(int32 v) { return int16(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// The name a row is known by in unit texts.
const char* RowName(const UnitTableRow& r) { return r.symbol ? r.symbol : r.name ? r.name : r.quantity; }
// The name a row is written with in base-unit texts.
const char* RowSymbol(const UnitTableRow& r) { return r.symbol ? r.symbol : r.name; }

// Leaves the neutral unit: no pairs, offset 0, scale 1. The scale has to be 1 because later steps
// multiply it and divide offsets by it.
void ResetRecord(UnitRecord* rec) {
  std::memset(rec, 0, sizeof *rec);
  rec->scale = 1;
}

// The row whose name the text starts with, followed by the end of a name: the longest, the
// lowest row among equal lengths; -1 for none.
int32 MatchRowName(const char* p, int32* len) {
  int32 best = -1, bestLen = 0;
  // The row with a null quantity ends the table; kUnitRowCount is only the upper bound.
  for (int32 i = 0; i < kUnitRowCount && UnitTable[i].quantity != nullptr; ++i) {
    const char* n = RowName(UnitTable[i]);
    int32 l = int32(std::strlen(n));
    // The strict > keeps the lowest row on a tie. IsNameEnd stops "m" from matching the start of
    // "mol"; as '*' and '-' do not end a name, "m*s" is not read as m followed by an operator.
    if (l > bestLen && std::strncmp(p, n, size_t(l)) == 0 && IsNameEnd(p[l])) {
      best = i;
      bestLen = l;
    }
  }
  *len = bestLen;
  return best;
}

// Multiplies the scale by 10^power, dividing for negative powers so that 10^-3 is one rounding.
void ScaleByPowerOfTen(UnitRecord* rec, int32 power) {
  if (power >= 0) rec->scale *= std::pow(10.0, float64(power));
  else rec->scale /= std::pow(10.0, -float64(power));
}

// Adds exponent e of unit word w into the pairs, kept in ascending word order.
int32 MergePair(UnitRecord* rec, int16 w, int32 e) {
  if (e == 0) return 0;
  // Ascending order gives each set of exponents one layout, which the byte comparison in SamePairs
  // relies on: "kg m" and "m kg" both store m (word 3) before kg (word 4).
  int32 i = 0;
  while (i < rec->count && rec->pairs[i].unit < w) ++i;
  if (i < rec->count && rec->pairs[i].unit == w) {
    int16 sum = Sat16(rec->pairs[i].exponent + e);
    // A sum of 0 removes the pair: in "J/kg" the kg exponent becomes 1 - 1 = 0 and s^-2 m^2
    // remains. A pair kept with exponent 0 would make equal units compare as different.
    if (sum != 0) {
      rec->pairs[i].exponent = sum;
      return 0;
    }
    std::memmove(&rec->pairs[i], &rec->pairs[i + 1], sizeof(UnitPair) * size_t(rec->count - i - 1));
    --rec->count;
    return 0;
  }
  // Only a new word can hit the limit; a pair in a full list can still be changed or cancelled.
  // The check must precede the shift, which writes one pair past the current end.
  if (rec->count >= kUnitMaxPairs) return kUnitErrTooManyUnits;
  std::memmove(&rec->pairs[i + 1], &rec->pairs[i], sizeof(UnitPair) * size_t(rec->count - i));
  rec->pairs[i].unit = w;
  rec->pairs[i].exponent = Sat16(e);
  ++rec->count;
  return 0;
}

// The number of an operator: "pi" or a decimal number. False when none follows.
bool ReadNumber(const char** text, float64* value) {
  // *text moves only on success. ParseUnitText counts on this: after a '/' without a number it
  // goes on right behind the slash.
  const char* p = SkipBlanks(*text);
  // Testing the third character keeps "pint" from being read as pi followed by "nt".
  if (p[0] == 'p' && p[1] == 'i' && !IsAlnum(p[2])) {
    *value = kPi;
    *text = p + 2;
    return true;
  }
  const uInt8* s = reinterpret_cast<const uInt8*>(p);
  int32 len = int32(std::strlen(p));
  const uInt8* end = SkipNumberText(s, len);
  // An unmoved end means that no number starts here, the normal case for a unit after a slash.
  if (end == s) return false;
  float64 v = 0;
  if (!TextToNumeric(s, int32(end - s), kNumDbl, &v, 0, 0, nullptr)) return false;
  *value = v;
  *text = reinterpret_cast<const char*>(end);
  return true;
}

// A unit name at *p: a row of the table (*row) or a placeholder $1..$9 (*word = -n, *row -1).
int32 ParseUnitName(const char** p, int32* row, int16* word) {
  const char* s = *p;
  if (*s == 0) return kUnitErrEndOfText;
  if (*s == '$') {
    const uInt8* q = reinterpret_cast<const uInt8*>(s + 1);
    if (!(*q >= '0' && *q <= '9')) return kUnitErrPlaceholder;
    int64 n = ParseDecUInt(&q, int32(std::strlen(s + 1)), kNumU32);
    // Placeholders become the words -1 to -9, which cannot clash with row numbers and sort before
    // them in the pairs: "$3" gives -3.
    if (n < 1 || n > 9) return kUnitErrPlaceholder;
    if (!IsNameEnd(char(*q))) return kUnitErrUnknown;
    *row = -1;
    *word = int16(-n);
    *p = reinterpret_cast<const char*>(q);
    return 0;
  }
  int32 len;
  int32 r = MatchRowName(s, &len);
  if (r < 0) return kUnitErrUnknown;
  *row = r;
  *word = int16(r);
  *p = s + len;
  return 0;
}

// A prefix at *p, tried from the largest down so that "da" comes before "d"; 0 for none.
int32 ParseUnitPrefix(const char** p) {
  // Entry 0 is left out because its empty text would match everything. The first match is final:
  // "da" is the prefix for ten with no unit behind it, not a tenth of a year (d and a).
  for (int32 k = kUnitPrefixCount - 1; k >= 1; --k) {
    const char* t = UnitPrefixTable[k].text;
    size_t l = std::strlen(t);
    if (std::strncmp(*p, t, l) == 0) {
      *p += l;
      // A dash behind the prefix is skipped and so can part it from the name: "min" is the minute
      // row, "m-in" is a thousandth of an inch.
      if (**p == '-') ++*p;
      return k;
    }
  }
  return 0;
}

// "^" and a signed integer (saturated to 16 bits), or 1 without "^".
int32 ParseUnitExponent(const char** p, int32* e) {
  // Blanks may stand before "^". Without a "^" *p stays where it was.
  const char* s = SkipBlanks(*p);
  if (*s != '^') {
    *e = 1;
    return 0;
  }
  ++s;
  const uInt8* q = reinterpret_cast<const uInt8*>(s);
  int64 v = ParseDecInt(&q, int32(std::strlen(s)), kNumI16);
  // An unmoved q means no number follows the "^". *p is then set behind the "^", which is where
  // EditUnitLabel puts its question mark.
  if (q == reinterpret_cast<const uInt8*>(s)) {
    *p = s;
    return kUnitErrExponent;
  }
  *e = int32(int16(v));
  *p = reinterpret_cast<const char*>(q);
  return 0;
}

// One term: unit, optional exponent, folded into rec.
int32 ParseTerm(const char** text, UnitRecord* rec, bool* denominator) {
  const char* p = *text;
  int32 row;
  int16 word;
  int32 prefix = 0;
  // The whole word is tried as a name first, and a prefix only if that fails: "cd" is candela, not
  // a hundredth of a day, and "ft" is foot, not a prefixed tonne.
  int32 err = ParseUnitName(&p, &row, &word);
  if (err == kUnitErrUnknown) {
    prefix = ParseUnitPrefix(&p);
    // Moving *text past the prefix even if the name then fails puts the error place behind it:
    // "kxyz" is marked as "k?xyz".
    if (prefix != 0) *text = p;
    err = ParseUnitName(&p, &row, &word);
    // The kilogram row already includes a prefix, so "mkg" is refused; "mg" gets through by way of
    // the gram row.
    if (err == 0 && prefix != 0 && row == kUnitKilogramIndex) err = kUnitErrUnknown;
  }
  if (err != 0) return err;
  *text = p;
  int32 e;
  if ((err = ParseUnitExponent(text, &e)) != 0) return err;
  // A slash holds for the one term after it: "J/kg K" has kg^-1 but K^1. Two divisors need two
  // slashes or negative exponents, as in "J kg^-1 K^-1".
  if (*denominator) {
    e = -e;
    *denominator = false;
  }
  // The exponent covers the prefix too: "cm^2" gives 10^(-2 * 2) = 10^-4.
  if (prefix != 0) ScaleByPowerOfTen(rec, UnitPrefixTable[prefix].power * e);
  // Placeholders have row -1 and so come here together with the base rows; neither needs a record.
  if (row < kUnitBaseCount) return MergePair(rec, word, e);
  // The record stays null until InitUnitTable has compiled that row, so a definition may name only
  // derived rows above its own.
  const UnitRecord* r = UnitTable[row].record;
  if (r == nullptr) {
    Failure(__LINE__, "unit without record");
    return kUnitErrUnknown;
  }
  // A unit with an offset is accepted only to the first power: "degC^2" and "J/degC" are refused,
  // while "J/Cdeg" parses.
  if (r->offset != 0 && e != 1) return kUnitErrOffsetPower;
  // The base value is (v + offset) * scale, so an offset inside a unit is divided by the scale
  // gathered so far, and this must come before the scale changes. For degF the scale is 5 / 9
  // here, and 273.15 / (5 / 9) = 491.67 takes the offset from -32 to 459.67.
  rec->offset += r->offset / rec->scale;
  // Exponents 1 and -1 use the unit's scale as it is, without pow. Negative ones divide: "h^-1"
  // divides the scale by 3600.
  if (e == 1) rec->scale *= r->scale;
  else if (e < 0) rec->scale /= e == -1 ? r->scale : std::pow(r->scale, -float64(e));
  else rec->scale *= std::pow(r->scale, float64(e));
  // The power applies to each exponent of the unit: N^2 turns s^-2 m kg into s^-4 m^2 kg^2. An
  // error here leaves rec partly filled, so callers must not use it.
  for (int32 i = 0; i < r->count; ++i)
    if ((err = MergePair(rec, r->pairs[i].unit, r->pairs[i].exponent * e)) != 0) return err;
  return 0;
}

// The list is a count followed by pairs of 16-bit words, unit and exponent. Comparing the count
// first also bounds the memcmp by the number of pairs in rec.
bool SamePairs(const UnitRecord& rec, const int16* list) {
  int32 n = list[0];
  return n == rec.count && std::memcmp(rec.pairs, list + 1, sizeof(UnitPair) * size_t(n)) == 0;
}

// Bounded output of the label texts: counts everything, writes what fits.
struct TextOut {
  // May be null; then only the length is counted.
  char* buf;
  int32 size;
  // Length of the full text, which can exceed what buf holds. A caller recognises a cut text by a
  // result of at least size.
  int32 len = 0;
  void Put(const char* s) {
    for (; *s; ++s, ++len)
      if (buf != nullptr && len < size - 1) buf[len] = *s;
  }
  void PutNumber(int32 v) {
    char digits[16];
    (void)LongToDecStr(v, digits);
    Put(digits);
  }
  int32 Finish() {
    // The zero goes behind the last stored character: a text of 12 in a buffer of 8 ends at index
    // 7.
    if (buf != nullptr && size > 0) buf[len < size - 1 ? len : size - 1] = 0;
    return len;
  }
};

void PutWord(TextOut* out, int16 w) {
  // Small negative words must be taken out before the bit split below, which would read them as an
  // index and a prefix.
  if (w <= -1 && w >= -kUnitMaxPlaceholder) {
    out->Put("$");
    out->PutNumber(-w);
    return;
  }
  // Other words hold a row index with a prefix number above it. ParseTerm stores base rows without
  // one, since it turns prefixes into the scale.
  int32 index = uInt16(w) & kUnitWordIndexMask;
  int32 prefix = (uInt16(w) >> kUnitWordPrefixShift) & kUnitWordPrefixMask;
  // EditUnitLabel stores the unknown index for a text that does not parse; it is caught here
  // before either table is indexed.
  if (index >= kUnitUnknownIndex || prefix >= kUnitPrefixCount) {
    out->Put("??");
    return;
  }
  // Moves the prefix up by 10^3: n (entry 4) becomes u (5), c (7, 10^-2) becomes da (9, 10^1), and
  // m (6) becomes none. The prefixes da, h and E are left out because the table has no 10^4, 10^5
  // or 10^21; they are written in front of kg.
  if (index == kUnitKilogramIndex && prefix >= 1 && prefix <= 15 && prefix != 9 && prefix != 10) {
    // "kg" takes no prefix: the same quantity as a prefixed gram.
    int32 gramPrefix = prefix == 6 ? 0 : (prefix == 7 || prefix == 8) ? prefix + 2 : prefix + 1;
    out->Put(UnitPrefixTable[gramPrefix].text);
    out->Put(RowSymbol(UnitTable[kUnitGramIndex]));
    return;
  }
  out->Put(UnitPrefixTable[prefix].text);
  out->Put(RowSymbol(UnitTable[index]));
}

int32 ParseLabel(const char* text, UnitRecord* rec) {
  // Without number operators "* 60 s" is refused, while "min" and "m/s" are accepted. An empty
  // text or "-" parses as a unit without pairs.
  const char* p = text;
  return ParseUnitText(&p, rec, 0);
}

}  // namespace

extern "C" {

// The row records point into gUnitBlock and must not outlive it. Base units still parse
// afterwards; derived ones fail in ParseTerm.
void DisposeUnitTable() {
  for (int32 i = 0; i < kUnitRowCount && UnitTable[i].quantity != nullptr; ++i) UnitTable[i].record = nullptr;
  if (gUnitBlock != nullptr) AZDisposePtr(reinterpret_cast<Ptr>(gUnitBlock));
  gUnitBlock = nullptr;
  gUnitRows = 0;
}

void InitUnitTable() {
  int32 rows = 0, bases = 0;
  while (rows < kUnitRowCount && UnitTable[rows].quantity != nullptr) {
    if (UnitTable[rows].definition == nullptr) ++bases;
    ++rows;
  }
  MaxDataAlignment = 1;
  // One record for each row with a definition; base rows need none. The new block is obtained
  // before the old table is dropped, so running out of memory leaves the old one in use.
  UnitRecord* block = reinterpret_cast<UnitRecord*>(AZNewPtrClear(int32(sizeof(UnitRecord)) * (rows - bases)));
  if (block == nullptr) {
    Failure(__LINE__, "no memory for the unit table");
    return;
  }
  DisposeUnitTable();
  gUnitBlock = block;
  gUnitRows = rows;
  const char point = char(NumDecimalPoint());
  UnitRecord* next = block;
  for (int32 i = 0; i < rows; ++i) {
    const char* def = UnitTable[i].definition;
    if (def == nullptr) continue;
    char text[kDefinitionMax];
    size_t n = std::strlen(def);
    // The longest text that fits with its zero has 63 characters.
    if (n >= sizeof text) {
      Failure(__LINE__, "unit definition too long");
      continue;
    }
    // Numbers are handed over with the decimal point that NumDecimalPoint reports. The replacement
    // hits names as well, so a definition must not name a unit such as "fl.oz", which would no
    // longer match where the point differs.
    for (size_t k = 0; k <= n; ++k) text[k] = def[k] == '.' ? point : def[k];
    const char* p = text;
    int32 err = ParseUnitText(&p, next, 1);
    // A failed row keeps a null record and next does not move, so the following definition reuses
    // the slot. Definitions that build on the failed row then fail too.
    if (err != 0) {
      DbgPrintf("error %ld on unit conversion:%s at #%s", long(err), def, p);
      Failure(__LINE__, "unit definition does not parse");
      continue;
    }
    UnitTable[i].record = next++;
  }
}

int32 ParseUnitText(const char** text, UnitRecord* rec, int32 operators) {
  // Resetting first lets callers pass an uninitialised record, or one left over from a failed
  // parse.
  ResetRecord(rec);
  const char* p = SkipBlanks(*text);
  // A lone "-" stands for no unit: no pairs, scale 1, offset 0. With anything but blanks behind it
  // the dash is an operator.
  if (*p == '-' && *SkipBlanks(p + 1) == 0) {
    *text = SkipBlanks(p + 1);
    return 0;
  }
  bool denominator = false;
  int32 err = 0;
  for (;;) {
    p = SkipBlanks(p);
    char c = *p;
    if (c == 0) {
      // A slash with no term behind it, as in "m/", is an error; an empty text is not.
      if (denominator) err = kUnitErrEndOfText;
      break;
    }
    if (c == '/' || c == '*' || c == '+' || c == '-') {
      const char* q = p + 1;
      float64 v;
      // The number decides what a slash means: "/ 1000 kg" divides the scale, "/kg" makes the next
      // term a divisor.
      bool number = ReadNumber(&q, &v);
      if (c == '/' && !number) {
        denominator = true;
        p = q;
        continue;
      }
      // Refuses operators in labels, and in definitions while a slash still waits for its term. p
      // stays on the operator, which becomes the reported error place.
      if (!operators || denominator) {
        err = kUnitErrOperator;
        break;
      }
      if (!number) {
        // The reported place is behind the operator, where the number was expected.
        p = SkipBlanks(p + 1);
        err = kUnitErrNumber;
        break;
      }
      // The text lists steps applied to the value, while the record keeps (x + offset) * scale, so
      // adding v is stored as v / scale. "* 2 + 10" gives scale 2 and offset 5, since (x + 5) * 2
      // = 2x + 10; "- 32 * 5 / 9" gives offset -32 and scale 5 / 9.
      switch (c) {
        case '*': rec->scale *= v; break;
        case '/': rec->scale /= v; break;
        case '+': rec->offset += v / rec->scale; break;
        default: rec->offset -= v / rec->scale; break;
      }
      p = q;
      continue;
    }
    if ((err = ParseTerm(&p, rec, &denominator)) != 0) break;
  }
  *text = p;
  return err;
}

int32 BaseUnitLabelText(const int16* list, char* buf, int32 size) {
  TextOut out{buf, size};
  int32 n = list != nullptr ? list[0] : 0;
  const UnitPair* pairs = reinterpret_cast<const UnitPair*>(list + 1);
  for (int32 i = 0; i < n; ++i) {
    if (i > 0) out.Put(" ");
    PutWord(&out, pairs[i].unit);
    // An exponent of 1 is not written: the pairs of the newton come out as "s^-2 m kg".
    if (pairs[i].exponent != 1) {
      out.Put("^");
      out.PutNumber(pairs[i].exponent);
    }
  }
  return out.Finish();
}

int32 UnitLabelText(const int16* list, char* buf, int32 size) {
  int32 n = list != nullptr ? list[0] : 0;
  if (list != nullptr && n >= 0 && n <= kUnitMaxPairs) {
    for (int32 i = 0; i < gUnitRows; ++i) {
      const UnitTableRow& row = UnitTable[i];
      const UnitRecord* r = row.record;
      // Only rows equal to their base units qualify, with scale 1 and no offset, so the number
      // beside the label needs no conversion. The lowest row wins: s^-1 gives "Hz", not "Bq".
      if (r == nullptr || r->offset != 0 || r->scale != 1 || !SamePairs(*r, list)) continue;
      TextOut out{buf, size};
      // Rows without a symbol are written by their definition: the pairs of a square metre match
      // the area row and give "m^2".
      out.Put(row.symbol ? row.symbol : row.definition);
      return out.Finish();
    }
  }
  return BaseUnitLabelText(list, buf, size);
}

int32 UnitTextFactors(const char* text, float64* offset, float64* scale, const TypeDescriptor* td) {
  UnitRecord rec;
  const int16* list =
      td != nullptr ? reinterpret_cast<const int16*>(reinterpret_cast<const uInt8*>(td) + kTDHeadSize) : nullptr;
  // The order of the tests matters: the size must cover the count before list[0] is read, and the
  // whole list before SamePairs walks it. Three pairs need kTDHeadSize + 2 + 12 bytes.
  bool ok = list != nullptr && td->code >= kTDUnitSgl && td->code <= kTDUnitCExt && td->size >= kTDHeadSize + 2 &&
            list[0] >= 0 && int32(td->size) >= kTDHeadSize + 2 + 4 * list[0] && text != nullptr &&
            ParseLabel(text, &rec) == 0 && SamePairs(rec, list);
  // rec is not filled if an early test failed, so zeros are handed out instead; a scale of 0 goes
  // with the result 0.
  if (offset != nullptr) *offset = ok ? rec.offset : 0;
  if (scale != nullptr) *scale = ok ? rec.scale : 0;
  return ok ? 1 : 0;
}

void UnitLabelFactors(const char* text, float64* offset, float64* scale) {
  UnitRecord rec;
  // Nothing is compared with a type here, so a text of any dimension yields its factors. With no
  // result value, a scale of 0 is the only sign of failure.
  bool ok = text != nullptr && ParseLabel(text, &rec) == 0;
  if (offset != nullptr) *offset = ok ? rec.offset : 0;
  if (scale != nullptr) *scale = ok ? rec.scale : 0;
}

void ScaleUnitValues(const void* src, int32 direction, void* dst, int32 code, float64 offset, float64 scale) {
  // Bit 0x10 is dropped, so codes that differ only in it are treated alike; ConvertUnitData passes
  // a descriptor's code here.
  code &= ~0x10;
  if (code < kNumI8 || code > kNumCExt || src == nullptr || dst == nullptr) return;
  // A nonzero direction goes from the label's unit to base units, zero goes back. With degF
  // (offset 459.67, scale 5 / 9) 212 becomes 671.67 * 5 / 9 = 373.15, and returns as 212. The way
  // back needs a nonzero scale.
  auto scaled = [&](float64 v) { return direction != 0 ? (v + offset) * scale : v / scale - offset; };
  float64 v[2];
  if (code == kNumDbl) {
    // memcpy lets src and dst be unaligned, and going through v lets them be the same place.
    std::memcpy(v, src, sizeof(float64));
    v[0] = scaled(v[0]);
    std::memcpy(dst, v, sizeof(float64));
  } else if (code >= kNumCSgl) {
    // Codes from kNumCSgl up hold two parts, and each goes through the formula on its own.
    NumConvert(code, src, kNumCDbl, v);
    v[0] = scaled(v[0]);
    v[1] = scaled(v[1]);
    NumConvert(kNumCDbl, v, code, dst);
  } else {
    // The other codes are computed in float64 and converted back, so the result is bound by the
    // range and precision of the data's own type.
    NumConvert(code, src, kNumDbl, v);
    v[0] = scaled(v[0]);
    NumConvert(kNumDbl, v, code, dst);
  }
}

}  // extern "C"

int32 UnitLabelUsable(const char* text, const int16* units, float64* offset, float64* scale) {
  UnitRecord rec;
  // Looser than UnitTextFactors: a text without units fits any data, and null units take any unit
  // that parses. LabelText leaves an over-long text one character above the limit, so that it
  // fails the length test here.
  bool ok = text != nullptr && std::strlen(text) <= size_t(kUnitLabelMaxText) && ParseLabel(text, &rec) == 0 &&
            (rec.count == 0 || units == nullptr || SamePairs(rec, units));
  if (offset != nullptr) *offset = ok ? rec.offset : 0;
  if (scale != nullptr) *scale = ok ? rec.scale : 0;
  return ok ? 1 : 0;
}

bool UnitDataType(const TypeDescriptor* td, bool arrays, int32* code, const int16** units) {
  // At most one array and then one cluster are unwrapped, so an array of clusters is judged by the
  // first member of its element.
  if (td != nullptr && arrays && td->code == kTDArray && td->size >= kTDHeadSize + 2) {
    int32 dims = *reinterpret_cast<const int16*>(reinterpret_cast<const uInt8*>(td) + kTDHeadSize);
    // The element follows the dimension count and 4 bytes per dimension: at kTDHeadSize + 10 for
    // two dimensions. It must lie wholly inside the array's descriptor before it takes the place
    // of td.
    int32 at = kTDHeadSize + 2 + 4 * dims;
    if (dims < 0 || at + kTDHeadSize > td->size) return false;
    const TypeDescriptor* elem = reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + at);
    if (elem->size < kTDHeadSize || elem->size > td->size - at) return false;
    td = elem;
  }
  if (td != nullptr && td->code == kTDCluster) {
    const int16* count = reinterpret_cast<const int16*>(reinterpret_cast<const uInt8*>(td) + kTDHeadSize);
    if (td->size < kTDMembersOffset + kTDHeadSize || *count < 1) return false;
    td = TypeNthElem(td, 0);
  }
  // This also catches a null from TypeNthElem. When the result is false, *code and *units are left
  // as they were.
  if (td == nullptr || td->code < kTDI8 || td->code > kTDUnitCExt) return false;
  const bool hasUnits = td->code >= kTDUnitSgl;
  if (hasUnits) {
    const int16* list = reinterpret_cast<const int16*>(reinterpret_cast<const uInt8*>(td) + kTDHeadSize);
    if (td->size < kTDHeadSize + 2 || list[0] < 0 || td->size < kTDHeadSize + 2 + 4 * list[0]) return false;
    // The list is not copied: the pointer leads into the descriptor and is valid only as long as
    // the descriptor's address.
    if (units != nullptr) *units = list;
  } else if (units != nullptr) {
    *units = nullptr;
  }
  if (code != nullptr) *code = td->code;
  return true;
}

void EditUnitLabel(const char* text, const int16* units, UnitLabelEdit* out) {
  std::memset(out, 0, sizeof *out);
  char clean[kUnitLabelMaxText + 1];
  int32 n = 0;
  bool removed = false;
  for (const char* s = text != nullptr ? text : ""; *s && n < kUnitLabelMaxText; ++s) {
    // Question marks are taken out so that the mark of an earlier failed edit is neither parsed
    // nor doubled. removed has the cleaned text written back even when it parses.
    if (*s == '?') removed = true;
    else clean[n++] = *s;
  }
  clean[n] = 0;
  const char* stop = clean;
  int32 err = ParseUnitText(&stop, &out->unit, 0);
  out->parsed = err == 0;
  if (!out->parsed) {
    // The mark takes one more character, so a text already at the limit gets none. "m/xyz" fails
    // at index 2 and becomes "m/?xyz"; the second copy takes the ending zero along.
    if (n < kUnitLabelMaxText) {
      int32 at = int32(stop - clean);
      std::memcpy(out->text, clean, size_t(at));
      out->text[at] = '?';
      std::memcpy(out->text + at + 1, clean + at, size_t(n - at + 1));
      out->setText = true;
    }
    // Terms folded in before the error are discarded. The single unknown pair keeps count from
    // being 0, which would pass as a label without units.
    ResetRecord(&out->unit);
    out->unit.count = 1;
    out->unit.pairs[0] = UnitPair{int16(kUnitUnknownIndex), 1};
  } else if (removed) {
    std::memcpy(out->text, clean, size_t(n + 1));
    out->setText = true;
  }
  // Data without units accepts only a label without units. With a label such as "m" it ends up
  // neither compatible nor replaced, since it has no unit text of its own to put back.
  out->compatible = units == nullptr ? out->unit.count == 0 : SamePairs(out->unit, units);
  out->replace = units != nullptr && !out->compatible;
}

void RescaleUnitMapping(float64* multiplier, float64* mapOffset, float64 o1, float64 s1, bool hasSaved, float64 o0,
                        float64 s0) {
  // o1 and s1 belong to the new label, o0 and s0 to the saved one. From m to km the multiplier is
  // divided by 1000 and multiplied by 1; from degC to K the offset loses 0 and gains 273.15. A new
  // scale of 0 cannot be divided by, so the mapping restarts at 1 and 0.
  if (s1 == 0) {
    *multiplier = 1;
    *mapOffset = 0;
  } else {
    *multiplier /= s1;
    *mapOffset -= o1;
  }
  // Without a usable saved label only the new unit counts, as if the old one had scale 1 and
  // offset 0.
  if (hasSaved && s0 != 0) {
    *multiplier *= s0;
    *mapOffset += o0;
  }
}

// ---- Unit labels of controls: the object side ----

#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "textmgr.h"
#include "typemgr.h"

namespace {

// Classes that stand for their owner when asked for a unit.
constexpr int32 kUnitOwnerClassA = 15, kUnitOwnerClassB = 16;
// A graph's scale parts and the label part of each.
constexpr struct { int16 scale, label; } kGraphScaleLabels[] = {{kPartXScale, 71}, {kPartYScale, 72}, {68, 73}};

// The label's text as a C string of at most kUnitLabelMaxText + 1 characters (a longer text is
// cut there, which no unit accepts).
void LabelText(ObjHeap heap, ObjID label, char* out) {
  // Set first, so that each early return leaves a valid empty string.
  out[0] = 0;
  if (!ObjIDInUse(heap, label, int32(sizeof(LabelObject)))) return;
  TextRecord rec = reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, label)->text);
  Handle text = rec != nullptr ? TGetText(rec) : nullptr;
  if (text == nullptr || AZGetHandleSize(text) < 4) return;
  uInt32 n;
  std::memcpy(&n, *text, 4);
  // The text block is a 4-byte count followed by the characters; a count larger than the block is
  // cut to what it really holds.
  if (n > uInt32(AZGetHandleSize(text) - 4)) n = uInt32(AZGetHandleSize(text) - 4);
  if (n > uInt32(kUnitLabelMaxText + 1)) n = kUnitLabelMaxText + 1;
  std::memcpy(out, *text + 4, n);
  out[n] = 0;
  // A zero inside the text would cut it short and look like a shorter unit.
  if (std::strlen(out) != n) out[0] = '?', out[1] = 0;
}

}  // namespace

extern "C" {

int32 UnitConversionFactors(ObjHeap heap, ObjID obj, float64* offset, float64* scale, int32* code, uInt32* labelFlags) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(PanelObjHeader)))) return 0;
  const int32 cls = ObjClassOf(heap, obj);
  // For these two classes the question passes to the owner, one step up only.
  if (cls == kUnitOwnerClassA || cls == kUnitOwnerClassB) {
    obj = ObjHdr(heap, obj)->owner;
    if (!ObjIDInUse(heap, obj, int32(sizeof(PanelObjHeader)))) return 0;
  }
  ObjID label = 0;
  const int16* units = nullptr;
  int32 numCode = kTDDbl;
  const ObjID owner = ObjHdr(heap, obj)->owner;
  const int16 partId = ObjHdr(heap, obj)->partId;
  bool graphScale = false;
  if (owner != 0 && ObjIDInUse(heap, owner, int32(sizeof(DataDisplayObject))) &&
      ObjClassOf(heap, owner) == kClassGraphChart) {
    // A graph's scale has its label among the graph's parts, found by the label id paired with the
    // scale's part id and by the same ordinal. units stays null and the code kTDDbl, so any unit
    // that parses is accepted.
    for (const auto& g : kGraphScaleLabels)
      if (g.scale == partId) {
        graphScale = true;
        label = OFindPart(heap, owner, g.label, ObjHdr(heap, obj)->ordinal);
      }
  }
  if (!graphScale) {
    if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return 0;
    const TypeDescriptor* td = GetTypeDescByID(heap, PanelObj<DataDisplayObject>(heap, obj)->typeId);
    if (!UnitDataType(td, true, &numCode, &units)) {
      Failure(__LINE__, "UnitConversionFactors: not numeric data");
      return 0;
    }
    // Numeric data whose type has no units is a normal case and leaves without a report, unlike
    // the non-numeric data above.
    if (units == nullptr) return 0;
    // The unit label of the object, or of an owner while the object searched is a part.
    for (ObjID at = obj; at != 0 && label == 0;) {
      label = OFindPart(heap, at, kPartUnitLabel, 0);
      // The climb goes on only while the object is itself a part, that is while its partId is not
      // 0.
      if (label != 0 || ObjHdr(heap, at)->partId == 0) break;
      at = ObjHdr(heap, at)->owner;
      if (!ObjIDInUse(heap, at, int32(sizeof(DataDisplayObject)))) break;
    }
    if (label == 0) DbgPrintf("%lx, %lx didn't have a unit label", (unsigned long)uintptr_t(heap), (unsigned long)obj);
  }
  if (label == 0) return 0;
  char text[kUnitLabelMaxText + 2];
  LabelText(heap, label, text);
  float64 o = 0, s = 0;
  // The outputs are written only past this point; on a result of 0 the caller's values stay as
  // they were.
  if (!UnitLabelUsable(text, units, &o, &s)) return 0;
  if (offset != nullptr) *offset = o;
  if (scale != nullptr) *scale = s;
  if (code != nullptr) *code = numCode;
  if (labelFlags != nullptr) *labelFlags = ObjHdr(heap, label)->flags;
  return 1;
}

int32 ConvertUnitData(ObjHeap heap, ObjID obj, const void* src, int32 direction, void* dst) {
  float64 offset = 0, scale = 0;
  int32 code = 0;
  // Without factors dst is not written, so the caller has to check for 0.
  if (!UnitConversionFactors(heap, obj, &offset, &scale, &code, nullptr)) return 0;
  ScaleUnitValues(src, direction, dst, code, offset, scale);
  return 1;
}

}  // extern "C"

// ---- Unit labels of controls: the edit ----

#include "gencode.h"
#include "instr.h"
#include "resource.h"
#include "scale.h"
#include "window.h"

namespace {

// The label text saved when a unit-label edit began (a zero-terminated copy), null when none.
Handle gSavedPartText = nullptr;
constexpr int32 kUnitLabelTooLongList = 11190;

// The part's text as a zero-terminated string of at most kUnitLabelMaxText characters; a longer
// one is replaced by the run-time's message; false without a text.
bool PartLabelText(ObjHeap heap, ObjID part, char* out) {
  out[0] = 0;
  if (!ObjIDInUse(heap, part, int32(sizeof(LabelObject)))) return false;
  TextRecord rec = PanelObj<LabelObject>(heap, part)->text;
  Handle text = rec != nullptr && *rec != nullptr ? TGetText(rec) : nullptr;
  if (text == nullptr || *text == nullptr || AZGetHandleSize(text) < 4) return false;
  uInt32 n;
  std::memcpy(&n, *text, 4);
  const uInt32 room = uInt32(AZGetHandleSize(text) - 4);
  if (n > room) n = room;
  if (n > uInt32(kUnitLabelMaxText)) {
    uInt8 msg[256] = {0};
    // msg holds its length in msg[0] and its characters from msg[1] on. If the string cannot be
    // read, the length 0 gives an empty text, still with the result true.
    if (RunTimeState.runTimeRsrc == 0 ||
        RGetIndString(RunTimeState.runTimeRsrc, msg, kUnitLabelTooLongList, 1) != kNoErr)
      msg[0] = 0;
    std::memcpy(out, msg + 1, msg[0]);
    out[msg[0]] = 0;
    return true;
  }
  std::memcpy(out, *text + 4, n);
  out[n] = 0;
  return true;
}

}  // namespace

extern "C" {

void SavePartText(ObjHeap heap, ObjID part) {
  // The old text goes first, so after an early return the handle is null, which ApplyUnitLabelText
  // takes as no earlier label.
  FreeSavedPartText();
  char text[kUnitLabelMaxText + 1];
  if (!PartLabelText(heap, part, text) || text[0] == 0) return;
  // The zero is counted in because the copy is later read as a C string.
  const size_t n = std::strlen(text) + 1;
  gSavedPartText = AZNewHandle(int32(n));
  if (gSavedPartText != nullptr) std::memcpy(*gSavedPartText, text, n);
}

void FreeSavedPartText() {
  if (gSavedPartText != nullptr) AZDisposeHandle(gSavedPartText);
  gSavedPartText = nullptr;
}

int32 ApplyUnitLabelText(ObjHeap heap, ObjID obj) {
  const ObjID label = OFindPart(heap, obj, kPartUnitLabel, 0);
  if (label == 0 || !ObjIDInUse(heap, label, int32(sizeof(LabelObject)))) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "ApplyUnitLabelText: no unit label");
    return 0;
  }
  const TypeDescriptor* td = ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))
                                 ? GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId))
                                 : nullptr;
  int32 code = 0;
  const int16* units = nullptr;
  // With arrays false an array's descriptor is turned away here, while UnitConversionFactors
  // accepts one.
  if (td == nullptr || !UnitDataType(td, false, &code, &units)) return 0;
  char text[kUnitLabelMaxText + 1];
  (void)PartLabelText(heap, label, text);
  static UnitLabelEdit edit;  // large; the user-interface thread only
  EditUnitLabel(text, units, &edit);
  int32 r = 0;
  if (!edit.parsed) WBeep();
  TextRecord rec = PanelObj<LabelObject>(heap, label)->text;
  // This writes back a text in which question marks were removed or inserted. For data with units
  // the replace branch below may then overwrite it with the data's own unit.
  if (edit.setText && rec != nullptr)
    if (TSetText(rec, reinterpret_cast<const uInt8*>(edit.text), uInt32(std::strlen(edit.text))) != kNoErr) r |= 0x10;
  if (edit.compatible) {
    const ObjID scale = OFindPart(heap, obj, kPartScale, 0);
    ScaleMap* map = scale != 0 ? ScaleMapOf(heap, scale) : nullptr;
    if (map != nullptr) {
      float64 o0 = 0, s0 = 0;
      const bool saved = gSavedPartText != nullptr;
      // If the saved text does not parse, o0 and s0 become 0 and RescaleUnitMapping leaves them
      // out.
      if (saved) UnitLabelFactors(reinterpret_cast<const char*>(*gSavedPartText), &o0, &s0);
      float64 multiplier = map->multiplier, offset = map->offset;
      RescaleUnitMapping(&multiplier, &offset, edit.unit.offset, edit.unit.scale, saved, o0, s0);
      map->multiplier = multiplier;
      map->offset = offset;
    }
    r |= 0x10000;
  } else if (edit.replace) {
    const ObjHeapHdrExtension* root = HeapRoot(heap);
    const VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
    // While the VI's update is pending the label is not replaced; the case is only reported.
    if (vi != nullptr && *vi != nullptr && ((*vi)->state & kVIStateUpdatePending) != 0) {
      DBFailure(MG_SOURCE_FILE, __LINE__, "ApplyUnitLabelText: label replaced while the VI is edited");
    } else {
      char own[kUnitLabelMaxText + 2];
      // UnitLabelText returns the full length even if own could not hold it, so this test also
      // catches a cut text.
      if (UnitLabelText(units, own, int32(sizeof own)) > kUnitLabelMaxText) {
        DBFailure(MG_SOURCE_FILE, __LINE__, "ApplyUnitLabelText: unit text too long");
      } else if (rec != nullptr) {
        if (TSetText(rec, reinterpret_cast<const uInt8*>(own), uInt32(std::strlen(own))) != kNoErr) r |= 0x10;
        ObjHdr(heap, label)->flags &= ~kObjHidden;
      }
    }
    r &= 0x10;
  }
  (void)OInval(heap, obj, 0);
  // 0x10 tells that setting a text failed, 0x10000 that the label fits the data. A replaced label
  // gives 0 unless setting the text failed.
  return r;
}

}  // extern "C"
