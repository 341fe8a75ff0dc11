// Arrays: counts and limits, the sizing families, insert and delete in 1 to 3 dimensions (packed
// booleans included), block replacement, dimension changes, reshape, initialise, transpose,
// rotate, reverse, split and the number reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arrays.h"
#include "memory.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Ints = std::vector<int32_t>;

// Scalar descriptor bytes {size 4, code, flags 0}.
Bytes Scalar(uint8_t code) { return {4, 0, code, 0}; }

// Array descriptor of n variable dimensions around an element descriptor.
Bytes ArrayOf(int n, const Bytes& elem) {
  // The size word counts the whole descriptor: 6 fixed bytes, 4 for each dimension and the element
  // descriptor, so one dimension of a 4-byte scalar gives 14. It is stored low byte first. The
  // 0xFF fill makes each dimension word -1, which marks it as variable.
  Bytes b;
  int size = 6 + 4 * n + int(elem.size());
  b.push_back(uint8_t(size));
  b.push_back(uint8_t(size >> 8));
  b.push_back(kTDArray);
  b.push_back(0);
  b.push_back(uint8_t(n));
  b.push_back(0);
  for (int i = 0; i < 4 * n; ++i) b.push_back(0xFF);
  b.insert(b.end(), elem.begin(), elem.end());
  return b;
}

// The result points into the vector's own storage, so the Bytes object must outlive each use of
// the pointer and must not be resized meanwhile.
const TypeDescriptor* TD(const Bytes& b) { return reinterpret_cast<const TypeDescriptor*>(b.data()); }

// Type handle holding the descriptor bytes (for the At forms).
struct TypeHandle {
  // Owned by this object: allocated at the descriptor's exact size and released by the destructor,
  // so the handle must not be used after the scope ends.
  Handle h;
  explicit TypeHandle(const Bytes& b) : h(DZNewHandle(int32(b.size()))) { std::memcpy(*h, b.data(), b.size()); }
  ~TypeHandle() { DZDisposeHandle(h); }
};

// i32 array with the sizes and the elements.
Handle I32Array(const Ints& dims, const Ints& elems) {
  // The block is the dimension words followed directly by the elements. Its size comes from the
  // two vectors and not from the product of dims, so the caller must pass exactly as many elements
  // as the dimensions call for.
  Handle h = DZNewHandle(int32(4 * (dims.size() + elems.size())));
  std::memcpy(*h, dims.data(), 4 * dims.size());
  std::memcpy(*h + 4 * dims.size(), elems.data(), 4 * elems.size());
  return h;
}
// Copies the words out, so the result stays valid when the handle is later resized. The block must
// hold at least 4 * n bytes.
Ints Dims(Handle h, int n) {
  Ints d(n);
  std::memcpy(d.data(), *h, 4 * size_t(n));
  return d;
}
// Besides reading the elements, this checks that the handle is exactly as large as its dimensions
// require. Tests rely on that to catch a wrong resize. The check is an EXPECT because gtest's
// ASSERT forms need a function returning void.
Ints I32Elems(Handle h, int n) {
  Ints d = Dims(h, n);
  int64_t c = 1;
  for (int v : d) c *= v;
  EXPECT_EQ(DZGetHandleSize(h), int32_t(4 * n + 4 * c));
  Ints e(size_t(c > 0 ? c : 0));
  std::memcpy(e.data(), *h + 4 * n, 4 * e.size());
  return e;
}
Ints Iota(int count, int from = 1) {
  Ints v(count);
  for (int i = 0; i < count; ++i) v[i] = from + i;
  return v;
}

// Boolean arrays written as strings of '0'/'1', one string per run of the last dimension.
Handle BoolArray(const Ints& dims, const std::vector<std::string>& runs) {
  // A run takes whole 16-bit words, rounded up: 16 bits need one word, 17 and 20 need two. The
  // next run starts on a fresh word.
  int last = dims.back();
  int words = (last + 15) / 16;
  // The block must start cleared, because the loop below stores only the '1' bits. That is why a
  // short or empty string stands for a run that is false from there on.
  Handle h = DZNewHandleClear(int32(4 * dims.size() + 2 * words * runs.size()));
  std::memcpy(*h, dims.data(), 4 * dims.size());
  uint8_t* base = *h + 4 * dims.size();
  for (size_t r = 0; r < runs.size(); ++r)
    for (int i = 0; i < last; ++i)
      if (i < int(runs[r].size()) && runs[r][i] == '1') {
        // Element 0 of a word is its highest bit. Element 18 therefore lies in the run's second
        // word under mask 0x8000 >> 2 = 0x2000. The word is read, changed and written back so that
        // bits set earlier survive.
        uint16_t w;
        std::memcpy(&w, base + 2 * (r * words + i / 16), 2);
        w = uint16_t(w | (0x8000u >> (i % 16)));
        std::memcpy(base + 2 * (r * words + i / 16), &w, 2);
      }
  return h;
}
// Inverse of BoolArray, with the same exact size check as I32Elems. Padding bits after the last
// element of a run are not looked at, so tests that care about them must read the words directly.
std::vector<std::string> BoolRuns(Handle h, int n) {
  Ints d = Dims(h, n);
  int last = d.back();
  int words = (last + 15) / 16;
  // The run count is the product of all dimensions but the last. With one dimension the loop does
  // nothing and the single run remains.
  int rows = 1;
  for (int i = 0; i + 1 < n; ++i) rows *= d[i];
  EXPECT_EQ(DZGetHandleSize(h), 4 * n + 2 * words * rows);
  std::vector<std::string> runs;
  const uint8_t* base = *h + 4 * n;
  for (int r = 0; r < rows; ++r) {
    std::string s;
    for (int i = 0; i < last; ++i) {
      uint16_t w;
      std::memcpy(&w, base + 2 * (r * words + i / 16), 2);
      s += (w >> (15 - i % 16)) & 1 ? '1' : '0';
    }
    runs.push_back(s);
  }
  return runs;
}

const Bytes kI32 = Scalar(kTDI32);
const Bytes kDbl = Scalar(kTDDbl);
const Bytes kBool = Scalar(kTDBoolean);

// ---- Counts and limits ----

TEST(ArraysCount, ElemAndWordCounts) {
  // Elements and packed words have separate limits: 2^29 elements are refused with -1, while the
  // same size as 2^25 boolean words is accepted. Words round up per run, so {3, 17} is 3 * 2 = 6
  // and not 51 / 16 rounded up. No dimensions at all count as one element, the empty product.
  static const struct {
    Ints sizes;
    int32_t elems, words;
    // clang-format off
  } kCases[] = {
      {{}, 1, 1},
      {{0}, 0, 0},
      {{65536, 16384}, -1, 65536 * 1024},  // product would be 2^30
      {{32767, 32767}, 32767 * 32767, 32767 * 2048},
      {{32768, 32767}, -1, 32768 * 2048},  // 16 + 15 significant bits
      {{1 << 29}, -1, 1 << 25},
      {{(1 << 29) - 1}, (1 << 29) - 1, 1 << 25},
      {{3, 17}, 51, 6},
      {{2, -1}, -1, -1},
      {{0, 1 << 30}, -1, 0},               // the bit lengths are checked before multiplying
      {{2, 3, 20}, 120, 12},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = kCases[i];
    EXPECT_EQ(ArrayElemCount(int32_t(c.sizes.size()), c.sizes.data()), c.elems);
    EXPECT_EQ(BoolArrayWordCount(int32_t(c.sizes.size()), c.sizes.data()), c.words);
  }
  // The length is that of the magnitude: 5 is binary 101, hence 3 for -5. The most negative value
  // has magnitude 2^31, which needs all 32 bits.
  EXPECT_EQ(BitLength(0), 0);
  EXPECT_EQ(BitLength(-5), 3);
  EXPECT_EQ(BitLength(int32_t(0x80000000u)), 32);
}

// ---- Sizing ----

TEST(ArraysSizing, SetSizeKeepsElementsAndRefusesLimits) {
  Handle h = nullptr;
  // 2^27 doubles would be 2^30 bytes. A refused call must leave the null handle null, so that the
  // caller has nothing to release.
  EXPECT_EQ(SetArraySize(TD(kDbl), 1, &h, 1 << 27), kErrMemFull);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(SetArraySize(TD(kDbl), 1, &h, -1), kErrMemFull);
  ASSERT_EQ(SetArraySize(TD(kI32), 2, &h, 6), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DZGetHandleSize(h), 8 + 24);
  EXPECT_EQ(Dims(h, 2), (Ints{0, 0}));  // dimension words are the caller's
  // Existing handle: counts come from its sizes; growing clears, shrinking keeps the front.
  Handle a = I32Array({2, 3}, Iota(6));
  // Growth from 6 to 8 elements: the old 24 bytes must stay in place behind the two dimension
  // words, and the first added element, at byte 8 + 24, must read as zero.
  ASSERT_EQ(SetArraySize(TD(kI32), 2, &a, 8), 0);
  EXPECT_EQ(DZGetHandleSize(a), 8 + 32);
  EXPECT_EQ(std::memcmp(*a + 8, Iota(6).data(), 24), 0);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(*a + 8 + 24), 0);
  ASSERT_EQ(SetArraySize(TD(kI32), 1, &a, 1), 0);  // now seen as one dimension of 2
  EXPECT_EQ(DZGetHandleSize(a), 4 + 4);
  // Numeric code form: 14 is the complex extended (20 bytes).
  Handle c = nullptr;
  ASSERT_EQ(SetNumArraySize(kTDCExt, 1, &c, 3), 0);
  EXPECT_EQ(DZGetHandleSize(c), 4 + 60);
  for (Handle x : {h, a, c}) DZDisposeHandle(x);
}

// The Min forms take over the shape of whichever source has fewer elements as a whole; they do not
// take the smaller of each dimension. {2, 3} against {4, 1} is 6 against 4 elements and gives {4,
// 1}, not {2, 1}. Targets are reused from call to call, so later steps also cover resizing a
// handle that has another shape.
TEST(ArraysSizing, MatchAndMinFamilies) {
  Handle a = I32Array({2, 3}, Iota(6));
  Handle b = I32Array({4, 1}, Iota(4));
  // Typed n-dimensional forms.
  Handle m = nullptr;
  ASSERT_EQ(ResizeArrayDimsToMatch(TD(kI32), 2, &m, a), 0);
  EXPECT_EQ(Dims(m, 2), (Ints{2, 3}));
  EXPECT_EQ(DZGetHandleSize(m), 8 + 24);
  // A null source counts as an empty array: the dimensions become zero and just the 8 header bytes
  // remain.
  ASSERT_EQ(ResizeArrayDimsToMatch(TD(kI32), 2, &m, nullptr), 0);
  EXPECT_EQ(Dims(m, 2), (Ints{0, 0}));
  EXPECT_EQ(DZGetHandleSize(m), 8);
  ASSERT_EQ(ResizeArrayDimsToMin(TD(kI32), 2, &m, a, b), 0);
  EXPECT_EQ(Dims(m, 2), (Ints{4, 1}));
  Handle b6 = I32Array({3, 2}, Iota(6));
  ASSERT_EQ(ResizeArrayDimsToMin(TD(kI32), 2, &m, a, b6), 0);  // a on a tie
  EXPECT_EQ(Dims(m, 2), (Ints{2, 3}));
  // One-dimensional typed, counted and element-size forms.
  Handle v5 = I32Array({5}, Iota(5)), v2 = I32Array({2}, Iota(2));
  Handle one = nullptr;
  ASSERT_EQ(ResizeArrayToMin(TD(kI32), &one, v5, v2), 0);
  EXPECT_EQ(I32Elems(one, 1).size(), 2u);
  ASSERT_EQ(ResizeArrayToMatch(TD(kI32), &one, v5), 0);
  EXPECT_EQ(Dims(one, 1), (Ints{5}));
  Handle counted = nullptr;
  // The element size is the argument 2 and not the 4 bytes of the source's own elements; the
  // source supplies the count alone. The result is a 4-byte header plus 5 * 2 bytes.
  ASSERT_EQ(SetCountedHandleSize(2, 4, &counted, v5), 0);
  EXPECT_EQ(DZGetHandleSize(counted), 4 + 10);
  ASSERT_EQ(SetCountedHandleSizeToMin(2, 4, &counted, v5, v2), 0);
  EXPECT_EQ(DZGetHandleSize(counted), 4 + 4);
  EXPECT_EQ(Dims(counted, 1), (Ints{2}));
  Handle nd = nullptr;
  ASSERT_EQ(ResizeNDArrayToMatch(8, 8, 2, &nd, a), 0);
  EXPECT_EQ(DZGetHandleSize(nd), 8 + 48);
  // The source with 4 elements wins over the one with 6, and its count is multiplied by the given
  // 8 bytes: 8 + 4 * 8 = 40.
  ASSERT_EQ(ResizeNDArrayToMin(8, 8, 2, &nd, a, b), 0);
  EXPECT_EQ(DZGetHandleSize(nd), 8 + 32);
  EXPECT_EQ(Dims(nd, 2), (Ints{4, 1}));
  // Boolean forms count words: {2, 17} is 4 words, {3, 16} 3 words but more elements.
  Handle ba = BoolArray({2, 17}, {"", ""}), bb = BoolArray({3, 16}, {"", "", ""});
  Handle bm = nullptr;
  // Words are compared before elements. {3, 16} wins with 3 words against 4, although it holds 48
  // elements against 34.
  ASSERT_EQ(ResizeBoolArrayDimsToMin(2, &bm, ba, bb), 0);
  EXPECT_EQ(Dims(bm, 2), (Ints{3, 16}));
  EXPECT_EQ(DZGetHandleSize(bm), 8 + 6);
  ASSERT_EQ(ResizeBoolArrayDimsToMatch(2, &bm, ba), 0);
  EXPECT_EQ(DZGetHandleSize(bm), 8 + 8);
  // Equal words: element counts decide ({2, 17}: 34 against {2, 20}: 40).
  Handle bc = BoolArray({2, 20}, {"", ""});
  ASSERT_EQ(ResizeBoolArrayDimsToMin(2, &bm, bc, ba), 0);
  EXPECT_EQ(Dims(bm, 2), (Ints{2, 17}));
  Handle b20 = BoolArray({20}, {""}), b1 = nullptr;
  ASSERT_EQ(ResizeBoolArrayToMatch(&b1, b20), 0);
  EXPECT_EQ(DZGetHandleSize(b1), 4 + 4);
  EXPECT_EQ(Dims(b1, 1), (Ints{20}));
  Handle b3 = BoolArray({3}, {""});
  // Going from 20 bits to 3 releases a word: two words of data become one behind the 4-byte
  // dimension.
  ASSERT_EQ(ResizeBoolArrayToMin(&b1, b20, b3), 0);
  EXPECT_EQ(DZGetHandleSize(b1), 4 + 2);
  for (Handle x : {a, b, m, b6, v5, v2, one, counted, nd, ba, bb, bm, bc, b20, b1, b3}) DZDisposeHandle(x);
}

// ---- Insert and delete ----

struct IDCase {
  const char* name;
  Ints dims;
  // One entry per dimension. A positive count inserts that many at the start index, a negative
  // count deletes, and zero leaves the dimension alone.
  Ints starts, counts;
  bool fill;  // fill value 99
  int32_t err;
  // The call writes back what it really did, so starts and counts are outputs as well. For the
  // refused case these hold the unchanged input, since a failure must alter neither the arguments
  // nor the array.
  Ints wantStarts, wantCounts, wantDims, wantElems;
};

// Requests are clamped before they are applied. Deleting 10 at index 2 of 5 becomes -3, and
// inserting at index 7 of 3 becomes index 3. One negative count turns the whole call into a
// delete, so {-1, 5} is carried out as {-1, 0}. In the row and column case the new cells form a
// cross of 99 around the old 2 by 2 values.
TEST(ArraysInsertDelete, I32InOneToThreeDimensions) {
  // 3-D {2, 2, 2} of 1..8: insert one plane of the middle dimension at 1 filled with 99.
  const Ints k3 = {1, 2, 99, 99, 3, 4, 5, 6, 99, 99, 7, 8};
  // clang-format off
  const IDCase kCases[] = {
      {"insert 1-D middle", {4}, {2}, {2}, true, 0, {2}, {2}, {6}, {1, 2, 99, 99, 3, 4}},
      {"insert 1-D at end, default", {3}, {7}, {1}, false, 0, {3}, {1}, {4}, {1, 2, 3, 0}},
      {"delete clamped to the end", {5}, {2}, {-10}, false, 0, {2}, {-3}, {2}, {1, 2}},
      {"all zero moves nothing", {3}, {1}, {0}, true, 0, {1}, {0}, {3}, {1, 2, 3}},
      {"delete mode wins, other sign zeroed", {3, 4}, {1, 2}, {-1, 5}, false, 0, {1, 2}, {-1, 0}, {2, 4},
       {1, 2, 3, 4, 9, 10, 11, 12}},
      {"insert row and column at once", {2, 2}, {1, 0}, {1, 1}, true, 0, {1, 0}, {1, 1}, {3, 3},
       {99, 1, 2, 99, 99, 99, 99, 3, 4}},
      {"delete column of 2-D", {2, 3}, {0, 1}, {0, -1}, false, 0, {0, 1}, {0, -1}, {2, 2}, {1, 3, 4, 6}},
      {"negative start clamped", {3}, {-4}, {1}, true, 0, {0}, {1}, {4}, {99, 1, 2, 3}},
      {"insert 3-D middle dimension", {2, 2, 2}, {0, 1, 0}, {0, 1, 0}, true, 0, {0, 1, 0}, {0, 1, 0},
       {2, 3, 2}, k3},
      {"delete 3-D middle dimension", {2, 3, 2}, {0, 1, 0}, {0, -1, 0}, false, 0, {0, 1, 0}, {0, -1, 0},
       {2, 2, 2}, {1, 2, 5, 6, 7, 8, 11, 12}},
      {"delete 3-D in two dimensions", {2, 2, 2}, {1, 0, 0}, {-1, 0, -1}, false, 0, {1, 0, 0}, {-1, 0, -1},
       {1, 2, 1}, {2, 4}},
      {"beyond the limits", {2}, {0}, {0x7FFFFFF0}, false, kErrMemFull, {0}, {0x7FFFFFF0}, {2}, {1, 2}},
  };
  // clang-format on
  const Bytes fillTd[3] = {ArrayOf(1, kI32), ArrayOf(2, kI32), ArrayOf(3, kI32)};
  // A single element in the array's own format, used for every inserted position. Cases without it
  // pass null and expect zeros.
  const int32_t fill = 99;
  for (const IDCase& c : kCases) {
    SCOPED_TRACE(c.name);
    testkit::ZoneBalance zb;
    int n = int(c.dims.size());
    int64_t count = 1;
    for (int v : c.dims) count *= v;
    Handle h = I32Array(c.dims, Iota(int(count)));
    // Working copies are needed because the call changes both vectors, while the case table is
    // const.
    Ints starts = c.starts, counts = c.counts;
    // The descriptor must have the same number of dimensions as the array, hence the index n - 1.
    // A mismatch is reported with EXPECT, so the loop still reaches the dispose below.
    EXPECT_EQ(ArrayInsertDelete(TD(fillTd[n - 1]), h, starts.data(), counts.data(), c.fill ? &fill : nullptr), c.err);
    EXPECT_EQ(starts, c.wantStarts);
    EXPECT_EQ(counts, c.wantCounts);
    EXPECT_EQ(Dims(h, n), c.wantDims);
    EXPECT_EQ(I32Elems(h, n), c.wantElems);
    DZDisposeHandle(h);
  }
}

// Bits move within their own run and never into the next one. Inserting 3 at 5 of 20 pushes bits
// 13 to 15 over the word edge to 16 to 18. Growing {2, 1, 16} to a last dimension of 18 doubles
// the words per run, so the second run must also move from word 1 to word 2.
TEST(ArraysInsertDelete, BooleanRunsStayWordAligned) {
  static const struct {
    const char* name;
    Ints dims;
    std::vector<std::string> runs;
    Ints starts, counts;
    bool fill;
    Ints wantDims;
    std::vector<std::string> want;
    // clang-format off
  } kCases[] = {
      {"insert 3 true at 5 of 20",
       {20}, {"10101100111000111101"}, {5}, {3}, true, {23}, {"10101" "111" "100111000111101"}},
      {"insert without fill is false", {4}, {"1111"}, {2}, {2}, false, {6}, {"110011"}},
      {"delete 2 at 3 of 20", {20}, {"11100111000011110000"}, {3}, {-2}, false, {18}, {"111" "111000011110000"}},
      {"delete 2 at 3 of each run of {2, 20}",
       {2, 20},
       {"11100111000011110001", "00011000111100001111"},
       {0, 3},
       {0, -2},
       false,
       {2, 18},
       {"111111000011110001", "000000111100001111"}},
      {"insert a run into {2, 17}",
       {2, 17},
       {"10000000000000001", "01000000000000010"},
       {1, 0},
       {1, 0},
       true,
       {3, 17},
       {"10000000000000001", "11111111111111111", "01000000000000010"}},
      {"3-D insert across the last word edge",
       {2, 1, 16},
       {"1000000000000001", "0111111111111110"},
       {0, 0, 16},
       {0, 0, 2},
       true,
       {2, 1, 18},
       {"100000000000000111", "011111111111111011"}},
  };
  // clang-format on
  const int16_t trueFill = int16_t(0x8000);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testkit::ZoneBalance zb;
    int n = int(c.dims.size());
    Bytes td = ArrayOf(n, kBool);
    Handle h = BoolArray(c.dims, c.runs);
    Ints starts = c.starts, counts = c.counts;
    // A boolean fill is a 16-bit value with its top bit set, the place of element 0 in a packed
    // word. A null fill inserts false.
    ASSERT_EQ(ArrayInsertDelete(TD(td), h, starts.data(), counts.data(), c.fill ? &trueFill : nullptr), 0);
    EXPECT_EQ(Dims(h, n), c.wantDims);
    EXPECT_EQ(BoolRuns(h, n), c.want);
    DZDisposeHandle(h);
  }
}

TEST(ArraysInsertDelete, InternalFailures) {
  Bytes td = ArrayOf(1, kI32);
  Ints s = {0}, c = {1};
  // Start and count are valid here, so the null handle alone causes the error.
  EXPECT_NE(ArrayInsertDelete(TD(td), nullptr, s.data(), c.data(), nullptr), 0);
  Handle h = I32Array({2}, {1, 2});
  // A fill pointer with all bits set must be refused and not read. The array is compared
  // afterwards to show that the refusal comes before any change.
  EXPECT_NE(ArrayInsertDelete(TD(td), h, s.data(), c.data(), reinterpret_cast<const void*>(-1)), 0);
  EXPECT_EQ(I32Elems(h, 1), (Ints{1, 2}));
  DZDisposeHandle(h);
}

// ---- Replace ----

TEST(ArraysReplace, BlocksAndBooleanRanges) {
  Bytes td2 = ArrayOf(2, kI32);
  Handle dst = I32Array({3, 4}, Iota(12));
  Handle src = I32Array({2, 2}, {-1, -2, -3, -4});
  Ints starts = {1, 1};
  // The source's dimensions give the block size. From {1, 1} it covers rows 1 and 2, columns 1 and
  // 2, so 6, 7, 10 and 11 are overwritten and the destination keeps its shape.
  ASSERT_EQ(ReplaceArraySubset(TD(td2), dst, starts.data(), src), 0);
  EXPECT_EQ(I32Elems(dst, 2), (Ints{1, 2, 3, 4, 5, -1, -2, 8, 9, -3, -4, 12}));
  // From {2, 3} a 2 by 2 block would need 4 rows and 5 columns of a 3 by 4 array. The call must
  // report an error and not clip the block.
  Ints outside = {2, 3};
  EXPECT_NE(ReplaceArraySubset(TD(td2), dst, outside.data(), src), 0);
  EXPECT_NE(ReplaceArraySubset(TD(td2), dst, starts.data(), nullptr), 0);

  Bytes tb = ArrayOf(1, kBool);
  Handle row = BoolArray({16}, {"1111000011110000"});
  Handle bits = BoolArray({3}, {"010"});
  Ints at = {2};
  // Three bits are replaced inside one word: bits 2 to 4 change from 110 to 010 and the neighbours
  // on both sides must survive.
  ASSERT_EQ(ReplaceArraySubset(TD(tb), row, at.data(), bits), 0);
  EXPECT_EQ(BoolRuns(row, 1), (std::vector<std::string>{"1101000011110000"}));
  Bytes tb2 = ArrayOf(2, kBool);
  Handle grid = BoolArray({2, 18}, {"000000000000000000", "111111111111111111"});
  Handle blk = BoolArray({2, 3}, {"101", "010"});
  Ints at2 = {0, 15};
  // Column 15 is the last bit of a word, so each 3-bit source run is split, one bit into the first
  // word and two into the second. The source run itself starts at bit 0 and has to be shifted.
  ASSERT_EQ(ReplaceArraySubset(TD(tb2), grid, at2.data(), blk), 0);
  EXPECT_EQ(BoolRuns(grid, 2), (std::vector<std::string>{"000000000000000101", "111111111111111010"}));
  for (Handle x : {dst, src, row, bits, grid, blk}) DZDisposeHandle(x);
}

// ---- Dimension changes, reshape, initialise ----

TEST(ArraysReshape, DimensionCount) {
  // Dropping dimensions keeps the last ones and the elements at the front, so {2, 3} becomes {3}
  // with 1, 2, 3. Added dimensions are leading ones. If any dimension is zero, the result is zero
  // throughout: {2, 0, 3} gives {0, 0} and does not keep the 3.
  static const struct {
    Ints dims;
    int newN;
    Ints wantDims;
    int wantElems;
    // clang-format off
  } kCases[] = {
      {{2, 3}, 1, {3}, 3},
      {{5}, 3, {1, 1, 5}, 5},
      {{0}, 2, {0, 0}, 0},
      {{2, 0, 3}, 2, {0, 0}, 0},
      {{2, 3}, 2, {2, 3}, 6},
      {{2, 2, 2}, 2, {2, 2}, 4},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    testkit::ZoneBalance zb;
    const auto& c = kCases[i];
    int64_t count = 1;
    for (int v : c.dims) count *= v;
    Handle h = I32Array(c.dims, Iota(int(count)));
    // The handle is passed by value, so it must stay the same while its block changes size. Any
    // pointer taken from *h before the call may be stale afterwards, which is why Dims and
    // I32Elems dereference it anew.
    ASSERT_EQ(ReshapeArrayDims(TD(kI32), h, int32_t(c.dims.size()), c.newN), 0);
    EXPECT_EQ(Dims(h, c.newN), c.wantDims);
    EXPECT_EQ(I32Elems(h, c.newN), Iota(c.wantElems));
    DZDisposeHandle(h);
  }
  testkit::ZoneBalance zb;
  EXPECT_NE(ReshapeArrayDims(TD(kI32), nullptr, 1, 2), 0);
  // Booleans keep whole runs: {2, 20} to one dimension keeps the first run.
  Handle b = BoolArray({2, 20}, {"10000000000000000001", "01000000000000000010"});
  ASSERT_EQ(ReshapeArrayDims(TD(kBool), b, 2, 1), 0);
  EXPECT_EQ(BoolRuns(b, 1), (std::vector<std::string>{"10000000000000000001"}));
  // The two data words keep their content but must move up by 4 bytes to make room for the extra
  // leading dimension; the block grows from 8 to 12 bytes.
  ASSERT_EQ(ReshapeArrayDims(TD(kBool), b, 1, 2), 0);
  EXPECT_EQ(Dims(b, 2), (Ints{1, 20}));
  EXPECT_EQ(BoolRuns(b, 2), (std::vector<std::string>{"10000000000000000001"}));
  DZDisposeHandle(b);
}

TEST(ArraysReshape, ReshapeAndInitialise) {
  TypeHandle th(kI32);
  Handle src = I32Array({3}, {1, 2, 3});
  Handle dst = I32Array({1, 1}, {7});  // the destination already has the new dimension count
  Ints to22 = {2, 2};
  // Elements are carried over in storage order. Three source values fill a 2 by 2 target and the
  // fourth is cleared to zero; the {1, 2, 1} case below goes the other way and drops the third
  // value.
  ASSERT_EQ(ReshapeArray(th.h, 0, &src, &dst, 1, 2, to22.data()), 0);
  EXPECT_EQ(Dims(dst, 2), to22);
  EXPECT_EQ(I32Elems(dst, 2), (Ints{1, 2, 3, 0}));
  Handle d1 = I32Array({2}, {8, 9});
  // A negative size is stored as 0. The size check in I32Elems shows this, since a stored -4 would
  // call for 4 - 16 bytes.
  Ints neg = {-4};
  ASSERT_EQ(ReshapeArray(th.h, 0, &src, &d1, 1, 1, neg.data()), 0);
  EXPECT_EQ(I32Elems(d1, 1), Ints{});
  Ints to3d = {1, 2, 1};
  Handle d3 = I32Array({0, 0, 0}, {});
  ASSERT_EQ(ReshapeArray(th.h, 0, &src, &d3, 1, 3, to3d.data()), 0);
  EXPECT_EQ(I32Elems(d3, 3), (Ints{1, 2}));
  // Source and destination may not be the same handle; the call has to refuse this instead of
  // reshaping in place.
  EXPECT_NE(ReshapeArray(th.h, 0, &src, &src, 1, 1, neg.data()), 0);
  // The product is 2^30 elements, beyond the count limit, so the memory error is expected.
  Ints big = {1 << 15, 1 << 15};
  EXPECT_EQ(ReshapeArray(th.h, 0, &src, &d1, 1, 2, big.data()), kErrMemFull);

  // Initialise: i16 7 over {3, 5}; 3-D i32 over {2, 3, 4} (doubling runs out unevenly).
  TypeHandle t16(Scalar(kTDI16));
  Handle a = nullptr;
  const int16_t seven = 7;
  Ints s35 = {3, 5};
  // A null destination is allocated by the call, with the two dimension words stored ahead of the
  // 15 values: 8 + 15 * 2 bytes.
  ASSERT_EQ(InitializeArray(t16.h, 0, &seven, &a, 2, s35.data()), 0);
  EXPECT_EQ(Dims(a, 2), s35);
  ASSERT_EQ(DZGetHandleSize(a), 8 + 30);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(reinterpret_cast<int16_t*>(*a + 8)[i], 7) << i;
  Handle b = nullptr;
  const int32_t minus = -3;
  Ints s234 = {2, 3, 4};
  ASSERT_EQ(InitializeArray(th.h, 0, &minus, &b, 3, s234.data()), 0);
  EXPECT_EQ(I32Elems(b, 3), Ints(24, -3));
  // The existing 3-D handle is reused with two dimensions. Only the negative size becomes 0 and
  // the 5 is kept, unlike ReshapeArrayDims, where one zero clears all dimensions.
  Ints sneg = {-1, 5};
  ASSERT_EQ(InitializeArray(th.h, 0, &minus, &b, 2, sneg.data()), 0);
  EXPECT_EQ(Dims(b, 2), (Ints{0, 5}));
  TypeHandle tb(kBool);
  Handle bits = nullptr;
  const int16_t yes = int16_t(0x8000);
  Ints s20 = {20};
  ASSERT_EQ(InitializeArray(tb.h, 0, &yes, &bits, 1, s20.data()), 0);
  ASSERT_EQ(DZGetHandleSize(bits), 4 + 4);
  // Both words are compared whole because BoolRuns would skip the padding. 20 elements use 4 bits
  // of the second word, and the 12 bits after them are expected to be set too.
  EXPECT_EQ(reinterpret_cast<uint16_t*>(*bits + 4)[0], 0xFFFF);
  EXPECT_EQ(reinterpret_cast<uint16_t*>(*bits + 4)[1], 0xFFFF);
  for (Handle x : {src, dst, d1, d3, a, b, bits}) DZDisposeHandle(x);
}

// ---- Transpose, rotate, reverse, split ----

TEST(ArraysPrimitives, Transpose) {
  Handle scratch = nullptr;
  Handle row = I32Array({1, 4}, Iota(4));
  // With a dimension of 1 the element order does not change, so swapping the two sizes is enough.
  // The scratch handle staying null shows that no buffer was needed.
  ASSERT_EQ(TransposeArray(row, &scratch, 4, 8), 0);
  EXPECT_EQ(Dims(row, 2), (Ints{4, 1}));
  EXPECT_EQ(scratch, nullptr);
  Handle m = I32Array({2, 3}, Iota(6));
  ASSERT_EQ(TransposeArray(m, &scratch, 4, 8), 0);
  EXPECT_EQ(Dims(m, 2), (Ints{3, 2}));
  EXPECT_EQ(I32Elems(m, 2), (Ints{1, 4, 2, 5, 3, 6}));
  ASSERT_NE(scratch, nullptr);  // kept for the next call while small
  // 3-byte elements are copied byte by byte.
  Handle b3 = DZNewHandle(8 + 12);
  Ints d22 = {2, 2};
  std::memcpy(*b3, d22.data(), 8);
  std::memcpy(*b3 + 8, "aaabbbcccddd", 12);
  // The 3-byte groups trade places as units: the rows aaa bbb and ccc ddd become aaa ccc and bbb
  // ddd.
  ASSERT_EQ(TransposeArray(b3, &scratch, 3, 8), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*b3 + 8), 12), "aaacccbbbddd");
  // Booleans {2, 3} -> {3, 2}.
  Handle bs = nullptr;
  Handle bb = BoolArray({2, 3}, {"110", "011"});
  ASSERT_EQ(TransposeBoolArray(bb, &bs), 0);
  EXPECT_EQ(Dims(bb, 2), (Ints{3, 2}));
  EXPECT_EQ(BoolRuns(bb, 2), (std::vector<std::string>{"10", "11", "01"}));
  // Transposing can change the block size although the bit count stays the same: 17 runs of two
  // words are 68 data bytes, 20 runs of two words are 80. Only columns 0 and 19 are set, so
  // exactly those two result runs must be all ones, across the word edge at 16.
  Handle big = BoolArray({17, 20}, std::vector<std::string>(17, "10000000000000000001"));
  ASSERT_EQ(TransposeBoolArray(big, &bs), 0);
  auto runs = BoolRuns(big, 2);
  ASSERT_EQ(runs.size(), 20u);
  EXPECT_EQ(runs[0], std::string(17, '1'));
  EXPECT_EQ(runs[1], std::string(17, '0'));
  EXPECT_EQ(runs[19], std::string(17, '1'));
  for (Handle x : {scratch, row, m, b3, bs, bb, big}) DZDisposeHandle(x);
}

TEST(ArraysPrimitives, RotateAndReverse) {
  static const struct {
    int32_t k;
    Ints want;
  } kRot[] = {
      {2, {4, 5, 1, 2, 3}}, {-7, {3, 4, 5, 1, 2}}, {5, {1, 2, 3, 4, 5}},
      {4, {2, 3, 4, 5, 1}}, {-1, {2, 3, 4, 5, 1}}, {0, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : kRot) {
    SCOPED_TRACE(c.k);
    Ints v = Iota(5);
    // The element at i moves to (i + k) mod n, with the remainder taken as non-negative. For k =
    // -7 and n = 5 the shift is 3, so the 1 lands at index 3.
    RotateArray(c.k, 5, v.data(), 4);
    EXPECT_EQ(v, c.want);
  }
  // Booleans: 20 bits with bit 0 set, by 18 -> bit 18; by -3 -> bit 17.
  for (auto [k, want] : {std::pair{18, 18}, std::pair{-3, 17}, std::pair{21, 1}}) {
    SCOPED_TRACE(k);
    Handle b = BoolArray({20}, {"10000000000000000000"});
    // An element size of 0 selects packed booleans. The wrap must happen at 20 and not at the 32
    // bits of storage: a shift of -3 takes bit 0 to 17, where wrapping at 32 would give 29.
    RotateArray(k, 20, *b + 4, 0);
    std::string s(20, '0');
    s[want] = '1';
    EXPECT_EQ(BoolRuns(b, 1)[0], s);
    DZDisposeHandle(b);
  }
  Handle b = BoolArray({5}, {"11000"});
  // The reversal covers the 5 elements and not the whole word, so the two set bits end at 3 and 4
  // and not at 14 and 15.
  ReverseArray(5, *b + 4, 0);
  EXPECT_EQ(BoolRuns(b, 1)[0], "00011");
  DZDisposeHandle(b);
  Ints v = Iota(4);
  ReverseArray(4, v.data(), 4);
  EXPECT_EQ(v, (Ints{4, 3, 2, 1}));
  char s6[] = "abcdef";
  // Two elements of 3 bytes are exchanged and the bytes inside each keep their order.
  ReverseArray(2, s6, 3);
  EXPECT_STREQ(s6, "defabc");
  int16_t w[3] = {1, 2, 3};
  ReverseArray(3, w, 2);
  EXPECT_EQ(w[0], 3);
  EXPECT_EQ(w[2], 1);
}

TEST(ArraysPrimitives, SplitBooleans) {
  Handle src = BoolArray({20}, {"00000100000000000011"});
  // One output starts as null and the other as an existing one-element array, so a single call
  // covers both allocation and resizing.
  Handle first = nullptr, second = BoolArray({1}, {"1"});
  // The first output takes the bits before index 5 and the second takes 15 bits from there. Source
  // bit 5 becomes bit 0, so the second output combines bits from both source words.
  ASSERT_EQ(SplitBoolArray(src, 5, 15, &first, &second), 0);
  EXPECT_EQ(BoolRuns(first, 1)[0], "00000");
  EXPECT_EQ(BoolRuns(second, 1)[0], "100000000000011");
  // A null first output skips the leading part. 18 + 2 reaches exactly the end of the 20 bits and
  // is accepted, whereas 15 + 6 = 21 below is refused.
  ASSERT_EQ(SplitBoolArray(src, 18, 2, nullptr, &second), 0);
  EXPECT_EQ(BoolRuns(second, 1)[0], "11");
  EXPECT_NE(SplitBoolArray(src, 15, 6, nullptr, &second), 0);
  for (Handle x : {src, first, second}) DZDisposeHandle(x);
}

// ---- Number at an offset ----

TEST(ArraysScan, NumberAtOffset) {
  auto Str = [](const std::string& s) {
    // The string is a 32-bit length followed by its characters with no terminator, so a scan has
    // to stop by the length.
    Handle h = DZNewHandle(int32_t(4 + s.size()));
    int32_t n = int32_t(s.size());
    std::memcpy(*h, &n, 4);
    std::memcpy(*h + 4, s.data(), s.size());
    return h;
  };
  Handle s = Str("x12ab");
  // The return value is the offset where reading stopped, not the number of characters read. From
  // offset 1, decimal takes "12" and ends at 3, while hexadecimal takes "12ab" and ends at 5. When
  // nothing is read, the given offset comes back. 0x12ab is 4779, too large for a signed byte, so
  // that case yields 127.
  static const struct {
    int32_t offset, kind, code;
    int32_t wantEnd;
    int64_t want;
    // clang-format off
  } kCases[] = {
      {1, 64, kTDI32, 3, 12},
      {1, 66, kTDI32, 5, 0x12ab},
      {1, 67, kTDI32, 3, 10},   // octal 12
      {0, 64, kTDI32, 0, -1},   // nothing read: result untouched
      {1, 65, kTDI32, 1, -1},   // other kinds read nothing
      {1, 66, kTDI8, 5, 127},   // saturates to the code's range
      {1, 66, kTDU16, 5, 0x12ab},
      {5, 64, kTDI32, 5, -1},   // offset at the end
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind * 100 + c.offset);
    // Preset to -1 so that a case which reads nothing can show that the output was left alone.
    int64_t out = -1;
    EXPECT_EQ(ScanNumberAt(s, c.offset, c.kind, c.code, &out), c.wantEnd);
    int64_t got = -1;
    // Just the bytes of the requested type are compared, because the rest of the 8-byte variable
    // may still hold the preset. Untouched cases compare the full width.
    if (c.want != -1) {
      got = 0;
      if (c.code == kTDI8) got = *reinterpret_cast<int8_t*>(&out);
      else if (c.code == kTDU16) got = *reinterpret_cast<uint16_t*>(&out);
      else got = *reinterpret_cast<int32_t*>(&out);
    } else {
      got = out;
    }
    EXPECT_EQ(got, c.want);
  }
  Handle d = Str("v=2.5e1;");
  double x = 0;
  // The fraction and the exponent belong to the number: "2.5e1" is five characters from offset 2,
  // so the scan ends at 7, on the semicolon.
  EXPECT_EQ(ScanNumberAt(d, 2, 1, kTDDbl, &x), 7);
  EXPECT_EQ(x, 25.0);
  Handle big = Str("-9000000000");
  int64_t w = 0;
  // The value does not fit in 32 bits, so it shows that the 64-bit code keeps the full range. The
  // sign counts as read, giving 11 for ten digits.
  EXPECT_EQ(ScanNumberAt(big, 0, 64, kTDI64, &w), 11);
  EXPECT_EQ(w, -9000000000LL);
  for (Handle x2 : {s, d, big}) DZDisposeHandle(x2);
}

}  // namespace
