// Physical units: the compiled table, the parser of unit texts (with and without operators), the
// label texts of unit lists, the factors of texts against descriptors, the value conversion and
// the text side of an edited unit label.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dbgtools.h"
#include "support.h"
#include "testkit.h"
#include "units.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

constexpr double kPi = 3.14159265358979323846;

// Relative closeness for scales that the parser reaches through several roundings.
bool Near(double a, double b) {
  if (a == b) return true;
  return std::fabs(a - b) <= 1e-12 * std::fmax(std::fabs(a), std::fabs(b));
}

Pairs PairsOf(const UnitRecord& r) {
  Pairs p;
  for (int i = 0; i < r.count; ++i) p.emplace_back(r.pairs[i].unit, r.pairs[i].exponent);
  return p;
}

// A unit list (count, then pairs) as the body of a descriptor holds it.
std::vector<int16> List(const Pairs& pairs) {
  std::vector<int16> l{int16(pairs.size())};
  for (auto [u, e] : pairs) {
    l.push_back(int16(u));
    l.push_back(int16(e));
  }
  return l;
}

// A unit descriptor of the code with the pairs, built byte by byte.
std::vector<uint8_t> UnitDesc(uint8_t code, const Pairs& pairs) {
  std::vector<int16> words{0, int16(code)};
  std::vector<int16> l = List(pairs);
  words.insert(words.end(), l.begin(), l.end());
  words[0] = int16(2 * words.size());
  std::vector<uint8_t> b(2 * words.size());
  std::memcpy(b.data(), words.data(), b.size());
  return b;
}

int16 Word(int index, int prefix) { return int16(index | prefix << kUnitWordPrefixShift); }

class UnitsFixture : public testing::Test {
 protected:
  // The unit block is released after every test.
  void SetUp() override { InitUnitTable(); }
};

// ---- The table and its compiled definitions ----

using UnitsTable = UnitsFixture;

TEST_F(UnitsTable, RowsPrefixesAndRecordShape) {
  EXPECT_EQ(UnitTable[kUnitRowCount].quantity, nullptr);
  EXPECT_STREQ(UnitTable[34].symbol, "\"");
  EXPECT_STREQ(UnitTable[132].quantity, "absorbed dose rate");
  for (int i = 0; i < kUnitRowCount; ++i) {
    SCOPED_TRACE(i);
    const UnitTableRow& row = UnitTable[i];
    ASSERT_NE(row.quantity, nullptr);
    EXPECT_EQ(row.definition == nullptr, i < kUnitBaseCount);
    ASSERT_EQ(row.record != nullptr, i >= kUnitBaseCount);
    if (row.record == nullptr) continue;
    const UnitRecord& r = *row.record;
    ASSERT_LE(r.count, kUnitMaxPairs);
    for (int k = 0; k < r.count; ++k) {
      EXPECT_NE(r.pairs[k].exponent, 0);
      EXPECT_GE(r.pairs[k].unit, 0);
      EXPECT_LT(r.pairs[k].unit, kUnitBaseCount);
      if (k > 0) { EXPECT_LT(r.pairs[k - 1].unit, r.pairs[k].unit); }
    }
  }
  // clang-format off
  static const char* const kPrefixes[kUnitPrefixCount] = {
      "", "a", "f", "p", "n", "u", "m", "c", "d", "da", "h", "k", "M", "G", "T", "P", "E"};
  static const int kPowers[kUnitPrefixCount] = {0,  -18, -15, -12, -9, -6, -3, -2, -1,
                                                1,  2,   3,   6,   9,  12, 15, 18};
  for (int k = 0; k < kUnitPrefixCount; ++k) {
    EXPECT_STREQ(UnitPrefixTable[k].text, kPrefixes[k]);
    EXPECT_EQ(UnitPrefixTable[k].power, kPowers[k]);
  }
}

struct RowCase {
  int row;
  double offset, scale;
  Pairs pairs;
};

const RowCase kRowCases[] = {
    {9, 0, 1e-3, {{4, 1}}},
    {13, 0, 1, {{2, -2}, {3, 2}, {4, 1}}},
    {16, 0, 1, {{2, -3}, {3, 2}, {4, 1}, {5, -1}}},
    {25, 273.15, 1, {{6, 1}}},
    {31, 0, 86400, {{2, 1}}},
    {34, 0, kPi / 648000, {{0, 1}}},
    {40, 0, 1e-28, {{3, 2}}},
    {46, 0, 1000 / (4 * kPi), {{3, -1}, {5, 1}}},
    {49, 459.67, 5.0 / 9, {{6, 1}}},
    {51, 0, 5.0 / 9, {{6, 1}}},
    {53, 0, 0.45359237, {{4, 1}}},
    {61, 0, 2e-4, {{4, 1}}},
    {62, 0, 1e-15, {{3, 1}}},
    {76, 0, 9.4605e24, {{3, 1}}},
    {79, 0, 4.54596e-3 / 1.20094, {{3, 3}}},
    {89, 0, 1852.0 / 3600, {{2, -1}, {3, 1}}},
    {93, 0, 1000 * 1.01325e5 / 760, {{2, -2}, {3, -1}, {4, 1}}},
    {94, 0, 4.448 / (0.0254 * 0.0254), {{2, -2}, {3, -1}, {4, 1}}},
    {98, 0, 0.1, {{2, -1}, {3, -1}, {4, 1}}},
    {101, 0, 0.01, {{2, -2}, {3, 2}}},
    {104, 0, 1, {{3, 2}}},
    {130, 0, 1, {{2, -2}, {3, 2}, {4, 1}, {6, -1}, {7, -1}}},
};

TEST_F(UnitsTable, CompiledDefinitions) {
  for (const RowCase& c : kRowCases) {
    SCOPED_TRACE(c.row);
    const UnitRecord& r = *UnitTable[c.row].record;
    EXPECT_TRUE(Near(r.offset, c.offset)) << r.offset;
    EXPECT_TRUE(Near(r.scale, c.scale)) << r.scale;
    EXPECT_EQ(PairsOf(r), c.pairs);
  }
}

TEST_F(UnitsTable, CompilesUnderACommaDecimalPoint) {
  uInt8 saved = NumDecimalPoint();
  NumSetDecimalPoint(',');
  InitUnitTable();
  double lb = UnitTable[53].record->scale, degC = UnitTable[25].record->offset;
  NumSetDecimalPoint(saved);
  InitUnitTable();
  EXPECT_TRUE(Near(lb, 0.45359237)) << lb;
  EXPECT_TRUE(Near(degC, 273.15)) << degC;
  EXPECT_STREQ(UnitTable[53].definition, "* .45359237 kg");
}

TEST_F(UnitsTable, DefinitionThatDoesNotParseIsReported) {
  const char* saved = UnitTable[40].definition;
  UnitTable[40].definition = "* 2 foo";
  testkit::ClearAlerts();
  {
    testkit::DebugCapture capture;
    InitUnitTable();
    std::string all;
    for (const std::string& l : capture.Lines()) all += l;
    EXPECT_NE(all.find("error 5 on unit conversion:* 2 foo at #oo"), std::string::npos) << all;
  }
  EXPECT_FALSE(testkit::Alerts().empty());
  EXPECT_EQ(UnitTable[40].record, nullptr);
  EXPECT_NE(UnitTable[41].record, nullptr);
  UnitTable[40].definition = saved;
  InitUnitTable();
  testkit::ClearAlerts();
  ASSERT_NE(UnitTable[40].record, nullptr);
  EXPECT_TRUE(Near(UnitTable[40].record->scale, 1e-28));
}

// ---- Parsing ----

struct ParseCase {
  const char* text;
  int operators;
  int err;
  int stop;  // where parsing stopped; -1: at the end
  double offset = 0, scale = 1;
  Pairs pairs = {};
};

const ParseCase kParseCases[] = {
    // Prefixes, longest names, the kilogram.
    {"km/h", 0, 0, -1, 0, 1000.0 / 3600, {{2, -1}, {3, 1}}},
    {"degF", 0, 0, -1, 459.67, 5.0 / 9, {{6, 1}}},
    {"kg", 0, 0, -1, 0, 1, {{4, 1}}},
    {"g", 0, 0, -1, 0, 1e-3, {{4, 1}}},
    {"mg", 0, 0, -1, 0, 1e-6, {{4, 1}}},
    {"ms", 0, 0, -1, 0, 1e-3, {{2, 1}}},
    {"min", 0, 0, -1, 0, 60, {{2, 1}}},
    {"mi", 0, 0, -1, 0, 1609.344, {{3, 1}}},
    {"Pa", 0, 0, -1, 0, 1, {{2, -2}, {3, -1}, {4, 1}}},
    {"P", 0, 0, -1, 0, 0.1, {{2, -1}, {3, -1}, {4, 1}}},
    {"Pm", 0, 0, -1, 0, 1e15, {{3, 1}}},
    {"dam", 0, 0, -1, 0, 10, {{3, 1}}},
    {"dm", 0, 0, -1, 0, 0.1, {{3, 1}}},
    {"cd", 0, 0, -1, 0, 1, {{8, 1}}},
    {"k-m", 0, 0, -1, 0, 1000, {{3, 1}}},
    {"fl.oz", 0, 0, -1, 0, 4.54596e-3 / 1.20094 / 128, {{3, 3}}},
    {"\"", 0, 0, -1, 0, kPi / 648000, {{0, 1}}},
    {"area", 0, 0, -1, 0, 1, {{3, 2}}},
    {"wave number", 0, 0, -1, 0, 1, {{3, -1}}},
    // Exponents, denominators, merging.
    {"m m", 0, 0, -1, 0, 1, {{3, 2}}},
    {"m^2", 0, 0, -1, 0, 1, {{3, 2}}},
    {" m ^ 2 ", 0, 0, -1, 0, 1, {{3, 2}}},
    {"\tm/m\t", 0, 0, -1, 0, 1, {}},
    {"m^0", 0, 0, -1, 0, 1, {}},
    {"/s", 0, 0, -1, 0, 1, {{2, -1}}},
    {"N/m^2", 0, 0, -1, 0, 1, {{2, -2}, {3, -1}, {4, 1}}},
    {"km^2", 0, 0, -1, 0, 1e6, {{3, 2}}},
    {"cm^-1", 0, 0, -1, 0, 100, {{3, -1}}},
    {"h^-1", 0, 0, -1, 0, 1.0 / 3600, {{2, -1}}},
    {"s^40000", 0, 0, -1, 0, 1, {{2, 32767}}},
    {"kdegC", 0, 0, -1, 0.27315, 1000, {{6, 1}}},
    {"$3^2 m", 0, 0, -1, 0, 1, {{-3, 2}, {3, 1}}},
    {"$1 $1^-1", 0, 0, -1, 0, 1, {}},
    // The empty unit.
    {"", 0, 0, -1, 0, 1, {}},
    {"-", 0, 0, -1, 0, 1, {}},
    {"  -\t", 0, 0, -1, 0, 1, {}},
    // Operators in definitions.
    {"* 2 m", 1, 0, -1, 0, 2, {{3, 1}}},
    {"/ 180 * pi rad", 1, 0, -1, 0, kPi / 180, {{0, 1}}},
    {"+ 273.15 K", 1, 0, -1, 273.15, 1, {{6, 1}}},
    {"* 2 - 4 K", 1, 0, -1, -2, 2, {{6, 1}}},
    {"* 2", 1, 0, -1, 0, 2, {}},
    {"/4 / pi kA m^-1", 1, 0, -1, 0, 1000 / (4 * kPi), {{3, -1}, {5, 1}}},
    // Errors and where they stop.
    {"degC^2", 0, kUnitErrOffsetPower, 6},
    {"m/degC", 0, kUnitErrOffsetPower, 6},
    {"m^", 0, kUnitErrExponent, 2},
    {"m^x", 0, kUnitErrExponent, 2},
    {"foo", 0, kUnitErrUnknown, 1},  // "f" is read as femto
    {"xyz", 0, kUnitErrUnknown, 0},
    {"kmx", 0, kUnitErrUnknown, 1},
    {"mkg", 0, kUnitErrUnknown, 1},
    {"m*s", 0, kUnitErrUnknown, 1},
    {"$12", 0, kUnitErrPlaceholder, 0},
    {"$0", 0, kUnitErrPlaceholder, 0},
    {"$", 0, kUnitErrPlaceholder, 0},
    {"* 2 m", 0, kUnitErrOperator, 0},
    {"m / 2", 0, kUnitErrOperator, 2},
    {"- m", 0, kUnitErrOperator, 0},
    {"-5 m", 0, kUnitErrOperator, 0},
    {"/ * 2 m", 1, kUnitErrOperator, 2},
    {"* m", 1, kUnitErrNumber, 2},
    {"- ", 1, 0, -1, 0, 1, {}},
    {"k", 0, kUnitErrEndOfText, 1},
    {"da", 0, kUnitErrEndOfText, 2},
    {"m/", 0, kUnitErrEndOfText, 2},
    {"$1 $2 $3 $4 $5 $6 $7 $8 $9 m", 0, kUnitErrTooManyUnits, 28},
};

TEST_F(UnitsFixture, ParseTexts) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" operators " + std::to_string(c.operators));
    UnitRecord rec;
    std::memset(&rec, 0xFF, sizeof rec);
    const char* p = c.text;
    int err = ParseUnitText(&p, &rec, c.operators);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(p - c.text, c.stop < 0 ? int(std::strlen(c.text)) : c.stop);
    if (err != 0) continue;
    EXPECT_TRUE(Near(rec.offset, c.offset)) << rec.offset;
    EXPECT_TRUE(Near(rec.scale, c.scale)) << rec.scale;
    EXPECT_EQ(PairsOf(rec), c.pairs);
  }
}

TEST_F(UnitsFixture, DegreesFahrenheitReachKelvin) {
  UnitRecord rec;
  const char* p = "degF";
  ASSERT_EQ(ParseUnitText(&p, &rec, 0), 0);
  EXPECT_TRUE(Near((32 + rec.offset) * rec.scale, 273.15));
}

// ---- Label texts ----

struct LabelCase {
  Pairs list;
  const char* label;  // UnitLabelText
  const char* base;   // BaseUnitLabelText
};

const LabelCase kLabelCases[] = {
    {{{2, -2}, {3, 1}, {4, 1}}, "N", "s^-2 m kg"},
    {{{3, 2}}, "m^2", "m^2"},
    {{{2, -1}}, "Hz", "s^-1"},
    {{{2, -1}, {3, 1}}, "m/s", "s^-1 m"},
    {{{0, 1}, {3, 1}}, "rad m", "rad m"},
    {{{3, 1}}, "m", "m"},
    {{{3, -1}}, "dpt", "m^-1"},
    // Only rows with a definition are searched: the kelvin's list is the Celsius degree's.
    {{{6, 1}}, "Cdeg", "K"},
    {{}, "", ""},
    // Prefixed words.
    {{{Word(4, 11), 1}}, "Mg", "Mg"},
    {{{Word(4, 9), 1}}, "dakg", "dakg"},
    {{{Word(4, 10), 1}}, "hkg", "hkg"},
    {{{Word(4, 16), 1}}, "Ekg", "Ekg"},
    {{{Word(4, 15), 1}}, "Eg", "Eg"},
    {{{Word(4, 6), 1}}, "g", "g"},
    {{{Word(4, 7), 2}}, "dag^2", "dag^2"},
    {{{Word(4, 8), 1}}, "hg", "hg"},
    {{{Word(4, 5), 1}}, "mg", "mg"},
    {{{Word(4, 1), -1}}, "fg^-1", "fg^-1"},
    {{{Word(3, 7), 1}}, "cm", "cm"},
    {{{int16(0x8003), 1}}, "m", "m"},
    {{{9, 1}}, "g", "g"},
    // Placeholders and the unknown unit; words outside the table.
    {{{-2, 3}}, "$2^3", "$2^3"},
    {{{-1022, 1}, {-1, 1}}, "$1022 $1", "$1022 $1"},
    {{{10, 1}}, "??", "??"},
    {{{10, 2}}, "??^2", "??^2"},
    {{{11, 1}, {-1023, 1}, {Word(3, 17), 1}}, "?? ?? ??", "?? ?? ??"},
};

TEST_F(UnitsFixture, LabelTexts) {
  for (size_t i = 0; i < std::size(kLabelCases); ++i) {
    const LabelCase& c = kLabelCases[i];
    SCOPED_TRACE(c.base);
    std::vector<int16> list = List(c.list);
    char buf[64];
    std::memset(buf, 0x7F, sizeof buf);
    EXPECT_EQ(UnitLabelText(list.data(), buf, sizeof buf), int(std::strlen(c.label)));
    EXPECT_STREQ(buf, c.label);
    EXPECT_EQ(UnitLabelText(list.data(), nullptr, 0), int(std::strlen(c.label)));
    std::memset(buf, 0x7F, sizeof buf);
    EXPECT_EQ(BaseUnitLabelText(list.data(), buf, sizeof buf), int(std::strlen(c.base)));
    EXPECT_STREQ(buf, c.base);
  }
}

TEST_F(UnitsFixture, LabelTextIsCutToTheBuffer) {
  std::vector<int16> list = List({{0, 1}, {3, 1}});
  struct {
    int size;
    const char* text;
  } const kCases[] = {{6, "rad m"}, {5, "rad "}, {1, ""}};
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    char buf[8];
    std::memset(buf, 0x7F, sizeof buf);
    EXPECT_EQ(UnitLabelText(list.data(), buf, c.size), 5);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(buf[c.size], 0x7F);
  }
  char buf[2] = {0x7F, 0x7F};
  EXPECT_EQ(BaseUnitLabelText(list.data(), buf, 0), 5);
  EXPECT_EQ(buf[0], 0x7F);
  // A long list from outside: counted whole, written only as far as the buffer goes.
  Pairs many(200, {-1000, -1000});
  std::vector<int16> big = List(many);
  char small[16];
  std::memset(small, 0x7F, sizeof small);
  EXPECT_EQ(BaseUnitLabelText(big.data(), small, 10), 200 * 12 - 1);
  EXPECT_STREQ(small, "$1000^-10");
  EXPECT_EQ(small[10], 0x7F);
}

// ---- Factors against descriptors and labels ----

struct FactorCase {
  const char* text;
  uint8_t code;
  Pairs units;
  int usable;
  double offset = 0, scale = 0;
};

const FactorCase kFactorCases[] = {
    {"km", kTDUnitDbl, {{3, 1}}, 1, 0, 1000},
    {"degC", kTDUnitSgl, {{6, 1}}, 1, 273.15, 1},
    {"km/h", kTDUnitCExt, {{2, -1}, {3, 1}}, 1, 0, 1000.0 / 3600},
    {"", kTDUnitDbl, {}, 1, 0, 1},
    {"s", kTDUnitDbl, {{3, 1}}, 0},
    {"", kTDUnitDbl, {{3, 1}}, 0},
    {"m/s", kTDUnitDbl, {{3, 1}}, 0},
    {"xyz", kTDUnitDbl, {{3, 1}}, 0},
    {"* 2 m", kTDUnitDbl, {{3, 1}}, 0},
    {"m", kTDDbl, {}, 0},
};

TEST_F(UnitsFixture, TextFactorsAgainstDescriptors) {
  for (const FactorCase& c : kFactorCases) {
    SCOPED_TRACE(std::string(c.text) + " code " + std::to_string(c.code));
    std::vector<uint8_t> td = UnitDesc(c.code, c.units);
    double offset = -1, scale = -1;
    EXPECT_EQ(UnitTextFactors(c.text, &offset, &scale, reinterpret_cast<const TypeDescriptor*>(td.data())), c.usable);
    EXPECT_TRUE(Near(offset, c.offset)) << offset;
    EXPECT_TRUE(Near(scale, c.scale)) << scale;
  }
  // A descriptor whose count runs past its size is refused.
  std::vector<uint8_t> td = UnitDesc(kTDUnitDbl, {{3, 1}});
  td[4] = 5;
  EXPECT_EQ(UnitTextFactors("m", nullptr, nullptr, reinterpret_cast<const TypeDescriptor*>(td.data())), 0);
}

TEST_F(UnitsFixture, LabelFactors) {
  struct {
    const char* text;
    double offset, scale;
  } const kCases[] = {{"km", 0, 1000}, {"degC", 273.15, 1}, {"-", 0, 1}, {"foo", 0, 0}, {"* 2 m", 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    double offset = -1, scale = -1;
    UnitLabelFactors(c.text, &offset, &scale);
    EXPECT_TRUE(Near(offset, c.offset)) << offset;
    EXPECT_TRUE(Near(scale, c.scale)) << scale;
  }
}

TEST_F(UnitsFixture, LabelUsableForData) {
  const std::vector<int16> meter = List({{3, 1}});
  const std::string tooLong(256, 'm');
  struct {
    const char* text;
    const int16* units;
    int usable;
    double offset, scale;
    // clang-format off
  } const kCases[] = {
      {"km", meter.data(), 1, 0, 1000},
      {"", meter.data(), 1, 0, 1},
      {"s", meter.data(), 0, 0, 0},
      {"s", nullptr, 1, 0, 1},
      {"degF", nullptr, 1, 459.67, 5.0 / 9},
      {"k?m", meter.data(), 0, 0, 0},
      {tooLong.c_str(), nullptr, 0, 0, 0},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text).substr(0, 20));
    double offset = -1, scale = -1;
    EXPECT_EQ(UnitLabelUsable(c.text, c.units, &offset, &scale), c.usable);
    EXPECT_TRUE(Near(offset, c.offset)) << offset;
    EXPECT_TRUE(Near(scale, c.scale)) << scale;
  }
}

// Descriptor bytes: a head (size, code, no flags) in front of the body words.
std::vector<uint8_t> Desc(uint8_t code, std::vector<uint8_t> body) {
  std::vector<uint8_t> b{0, 0, code, 0};
  for (uint8_t x : body) b.push_back(x);
  b[0] = uint8_t(b.size());
  b[1] = uint8_t(b.size() >> 8);
  return b;
}
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  for (uint8_t x : b) a.push_back(x);
  return a;
}

TEST_F(UnitsFixture, DataTypeOfALabel) {
  const std::vector<uint8_t> km = UnitDesc(kTDUnitDbl, {{3, 1}});
  const std::vector<uint8_t> i32 = Desc(kTDI32, {});
  const std::vector<uint8_t> arrayOfKm = Desc(kTDArray, Cat({1, 0, 0xFF, 0xFF, 0xFF, 0xFF}, km));
  const std::vector<uint8_t> clusterKmFirst = Desc(kTDCluster, Cat(Cat({2, 0}, km), i32));
  const std::vector<uint8_t> clusterI32First = Desc(kTDCluster, Cat(Cat({2, 0}, i32), km));
  const std::vector<uint8_t> emptyCluster = Desc(kTDCluster, {0, 0});
  const std::vector<uint8_t> string = Desc(kTDString, {});
  std::vector<uint8_t> badUnits = km;
  badUnits[4] = 9;
  std::vector<uint8_t> arrayOverrun = arrayOfKm;
  arrayOverrun[10] = 0x7F;  // the element's size word runs past the array
  struct {
    const char* name;
    const std::vector<uint8_t>& td;
    bool arrays;
    bool ok;
    int code = 0;
    bool units = false;
  } const kCases[] = {
      {"unit double", km, false, true, kTDUnitDbl, true},
      {"i32", i32, false, true, kTDI32, false},
      {"array, elements", arrayOfKm, true, true, kTDUnitDbl, true},
      {"array, not descended", arrayOfKm, false, false},
      {"cluster, unit first", clusterKmFirst, false, true, kTDUnitDbl, true},
      {"cluster, i32 first", clusterI32First, true, true, kTDI32, false},
      {"empty cluster", emptyCluster, true, false},
      {"string", string, true, false},
      {"count past the descriptor", badUnits, true, false},
      {"element past the array", arrayOverrun, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int32 code = -1;
    const int16* units = reinterpret_cast<const int16*>(&code);
    EXPECT_EQ(UnitDataType(reinterpret_cast<const TypeDescriptor*>(c.td.data()), c.arrays, &code, &units), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(code, c.code);
    ASSERT_EQ(units != nullptr, c.units);
    if (units != nullptr) {
      EXPECT_EQ(units[0], 1);
      EXPECT_EQ(units[1], 3);
    }
  }
}

// ---- Conversion of values ----

TEST(UnitsScale, ValuesToAndFromBaseUnits) {
  struct Case {
    int code;
    int direction;
    double offset, scale;
    double in[2], want[2];
  };
  // clang-format off
  const Case kCases[] = {
      {kNumDbl, 1, 0, 1000, {5}, {5000}},                         // 5 km
      {kNumDbl, 0, 273.15, 1, {300}, {300 - 273.15}},             // 300 K in degC
      {kNumDbl, 1, 459.67, 5.0 / 9, {32}, {273.15}},              // 32 degF
      {kTDUnitDbl, 0, 0, 1000, {5000}, {5}},                      // the unit bit is ignored
      {kNumDbl, 0, 0, 0, {1}, {INFINITY}},
      {kNumSgl, 1, 0, 2, {1.5}, {3}},
      {kNumExt, 0, 1, 4, {10}, {1.5}},
      {kNumI32, 1, 0, 2.5, {5}, {12}},                            // 12.5 rounds to even
      {kNumU8, 1, 0, 1000, {5}, {255}},                           // held at the limit
      {kNumI16 | 0x10, 0, 0, 0.5, {-3}, {-6}},
      {kNumCDbl, 1, 1, 2, {1, 2}, {4, 6}},                        // both parts alike
      {kNumCSgl, 0, 0, 4, {2, -8}, {0.5, -2}},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(i);
    int code = c.code & ~0x10;
    uint8_t src[24] = {}, dst[24];
    std::memset(dst, 0xEE, sizeof dst);
    const int parts = code >= kNumCSgl ? 2 : 1;
    const int base = code >= kNumCSgl ? code - 3 : code;
    const int size = NumTypeSize(base);
    for (int k = 0; k < parts; ++k) NumConvert(kNumDbl, &c.in[k], base, src + k * size);
    ScaleUnitValues(src, c.direction, dst, c.code, c.offset, c.scale);
    for (int k = 0; k < parts; ++k) {
      double got;
      NumConvert(base, dst + k * size, kNumDbl, &got);
      EXPECT_TRUE(Near(got, c.want[k]) || (std::isinf(got) && std::isinf(c.want[k]))) << got;
    }
    EXPECT_EQ(dst[parts * size], 0xEE);
    // In place gives the same.
    ScaleUnitValues(src, c.direction, src, c.code, c.offset, c.scale);
    EXPECT_EQ(std::memcmp(src, dst, size_t(parts * size)), 0);
  }
}

TEST(UnitsScale, OtherCodesChangeNothing) {
  for (int code : {0, 15, 0x1F, 0x20, -1}) {
    SCOPED_TRACE(code);
    double src = 5, dst = -7;
    ScaleUnitValues(&src, 1, &dst, code, 0, 1000);
    EXPECT_EQ(dst, -7);
  }
}

// ---- Edited unit labels ----

TEST_F(UnitsFixture, EditedLabels) {
  const std::vector<int16> meter = List({{3, 1}});
  const std::vector<int16> none = List({});
  struct Case {
    const char* text;
    const int16* units;  // null: data without units
    bool parsed, setText;
    const char* newText;
    bool compatible, replace;
    double scale;
  };
  const Case kCases[] = {
      {"km", meter.data(), true, false, "", true, false, 1000},
      {"k?m", meter.data(), true, true, "km", true, false, 1000},
      {"??m?", meter.data(), true, true, "m", true, false, 1},
      {"xyz", meter.data(), false, true, "?xyz", false, true, 1},
      {"?xyz", meter.data(), false, true, "?xyz", false, true, 1},
      {"kmx", meter.data(), false, true, "k?mx", false, true, 1},
      {"m^", meter.data(), false, true, "m^?", false, true, 1},
      {"s", meter.data(), true, false, "", false, true, 1},
      {"", meter.data(), true, false, "", false, true, 1},
      {"", none.data(), true, false, "", true, false, 1},
      {"", nullptr, true, false, "", true, false, 1},
      {"-", nullptr, true, false, "", true, false, 1},
      {"m", nullptr, true, false, "", false, false, 1},
      {"foo", nullptr, false, true, "f?oo", false, false, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    UnitLabelEdit e;
    std::memset(&e, 0x5A, sizeof e);
    EditUnitLabel(c.text, c.units, &e);
    EXPECT_EQ(e.parsed, c.parsed);
    EXPECT_EQ(e.setText, c.setText);
    if (c.setText) { EXPECT_STREQ(e.text, c.newText); }
    EXPECT_EQ(e.compatible, c.compatible);
    EXPECT_EQ(e.replace, c.replace);
    EXPECT_TRUE(Near(e.unit.scale, c.scale)) << e.unit.scale;
    if (!c.parsed) { EXPECT_EQ(PairsOf(e.unit), (Pairs{{kUnitUnknownIndex, 1}})); }
  }
}

TEST_F(UnitsFixture, EditedLabelNearTheLengthLimit) {
  // A failing text of 254 characters still gets its mark; one of 255 is left as it is.
  for (int n : {254, 255}) {
    SCOPED_TRACE(n);
    std::string text(size_t(n), 'x');
    UnitLabelEdit e;
    EditUnitLabel(text.c_str(), nullptr, &e);
    EXPECT_FALSE(e.parsed);
    EXPECT_EQ(e.setText, n < kUnitLabelMaxText);
    if (e.setText) { EXPECT_EQ(std::string(e.text), "?" + text); }
  }
}

TEST(UnitsMapping, RescaledWhenTheLabelChanges) {
  struct Case {
    double mult, off;
    double o1, s1;
    bool saved;
    double o0, s0;
    double wantMult, wantOff;
  };
  // clang-format off
  const Case kCases[] = {
      {1, 0, 0, 1000, false, 0, 0, 0.001, 0},       // m -> km, nothing saved
      {0.001, 0, 0, 1, true, 0, 1000, 1, 0},        // km -> m
      {2, 5, 273.15, 1, true, 0, 1, 2, 5 - 273.15},  // K -> degC
      {3, 7, 0, 0, true, 1, 10, 10, 1},             // a zero scale resets, the saved unit stays
      {3, 7, 0, 2, true, 9, 0, 1.5, 7},             // a saved zero scale is not put back
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(i);
    double m = c.mult, o = c.off;
    RescaleUnitMapping(&m, &o, c.o1, c.s1, c.saved, c.o0, c.s0);
    EXPECT_TRUE(Near(m, c.wantMult)) << m;
    EXPECT_TRUE(Near(o, c.wantOff)) << o;
  }
}

}  // namespace
