// Paths: text <-> path tables, normal form, building and comparing, native strings, flattened
// forms with their corruptions, name checks and wildcard matching.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr.h"
#include "pathbox.h"
#include "math.h"
#include "memory.h"
#include "testkit.h"

namespace {

using testkit::PathBox;

std::string Text(Path p) {
  // The leading int32 is the room offered for text; -1 asks only for the length, which comes back
  // in the same word. For "C:\abc" that is 6, and the second call then gets a buffer of 4 + 6 + 1
  // bytes.
  int32 measure[1] = {-1};
  if (FPathToText(p, measure) != kNoErr) return "<error>";
  std::vector<uInt8> buf(4 + size_t(measure[0]) + 1);
  int32 n = measure[0];
  std::memcpy(buf.data(), &n, 4);
  EXPECT_EQ(FPathToText(p, buf.data()), kNoErr);
  std::memcpy(&n, buf.data(), 4);
  return std::string(reinterpret_cast<const char*>(buf.data() + 4), size_t(n));
}

// The error is dropped on purpose: for an invalid handle FGetPathType still stores kNotAPath, as
// the last test checks.
int32 Kind(Path p) {
  int32 k = -1;
  (void)FGetPathType(p, &k);
  return k;
}

// Names joined by '|', so that empty names show.
std::string Names(Path p) {
  // A negative depth marks a record whose names do not fit its handle, so the walk below runs only
  // over names that were checked.
  int32 n = FPathDepth(p);
  if (n < 0) return "<invalid>";
  std::string out;
  // The record opens with a 16-bit kind and a 16-bit count; the names follow, each a length byte
  // and its characters. An empty name stands for one step to the parent, so "..\x" shows as "|x".
  const uInt8* q = *p + 4;
  for (int32 i = 0; i < n; ++i) {
    if (i) out += '|';
    out.append(reinterpret_cast<const char*>(q + 1), q[0]);
    q += q[0] + 1;
  }
  return out;
}

using testkit::PStrOf;

char CurrentDrive() {
  char dir[MAX_PATH + 1] = "";
  GetCurrentDirectoryA(sizeof dir, dir);
  // The cast to uInt8 matters because toupper is undefined for negative char values.
  return char(toupper(uInt8(dir[0])));
}

// ---- text -> path -> text ----

struct TextCase {
  const char* text;
  int32 kind;
  const char* names;
  // What the path writes back, which is the normal form and often not the input: "C:x" comes back
  // as "C:\x".
  const char* back;
};

// Parent steps cancel the name before them and survive only where nothing is left to cancel. In
// "a\..\..\b" the first step removes "a" and the second stays as an empty name, giving "|b". "."
// and the empty text both have no names; only their kinds, relative and absolute, tell them apart.
constexpr TextCase kTextCases[] = {
    // drives
    {"C:\\dir\\..\\f.vi", kAbsPath, "C|f.vi", "C:\\f.vi"},
    {"C:", kAbsPath, "C", "C:\\"},
    {"C:\\", kAbsPath, "C", "C:\\"},
    {"c:\\a\\\\b\\", kAbsPath, "c|a|b", "c:\\a\\b"},
    {"C:::\\x", kAbsPath, "C|x", "C:\\x"},
    {"C:x", kAbsPath, "C|x", "C:\\x"},
    // relative
    {"C", kRelPath, "C", "C"},
    {"..\\x", kRelPath, "|x", "..\\x"},
    {".", kRelPath, "", "."},
    {"a\\.\\b", kRelPath, "a|b", "a\\b"},
    {"a\\..\\..\\b", kRelPath, "|b", "..\\b"},
    {"a\\b\\..", kRelPath, "a", "a"},
    {"a\\..", kRelPath, "", "."},
    // climbing above the drive stays at the drive
    {"C:\\..\\x", kAbsPath, "C|x", "C:\\x"},
    {"C:\\a\\..\\..\\..\\x", kAbsPath, "C|x", "C:\\x"},
    {"\\\\srv\\share\\..\\f", kUNCPath, "\\\\srv\\share|f", "\\\\srv\\share\\f"},
    // the empty text is the empty path
    {"", kAbsPath, "", ""},
    // shares
    {"\\\\srv\\share\\f", kUNCPath, "\\\\srv\\share|f", "\\\\srv\\share\\f"},
    {"\\\\srv\\share", kUNCPath, "\\\\srv\\share", "\\\\srv\\share"},
    {"\\\\\\srv\\\\share\\\\f\\", kUNCPath, "\\\\srv\\share|f", "\\\\srv\\share\\f"},
};

TEST(FilePathTest, TextToPathAndBack) {
  for (size_t i = 0; i < std::size(kTextCases); ++i) {
    const TextCase& c = kTextCases[i];
    SCOPED_TRACE(c.text);
    PathBox p{std::string(c.text)};
    ASSERT_NE(p.p, nullptr);
    EXPECT_EQ(Kind(p.p), c.kind);
    EXPECT_EQ(Names(p.p), c.names);
    EXPECT_EQ(Text(p.p), c.back);
    // The text written parses back to the same path.
    PathBox again{Text(p.p)};
    EXPECT_EQ(FPathCmp(p.p, again.p), 0);
    // The handle must be exactly as large as the record, with no slack left from parsing or from
    // names that cancelled.
    EXPECT_EQ(AZGetHandleSize(p.p), FPathByteSize(p.p));
  }
}

TEST(FilePathTest, TextEdgeCases) {
  // A leading backslash or colon takes the current drive.
  std::string drive(1, CurrentDrive());
  for (const char* t : {"\\x\\y", ":x\\y"}) {
    SCOPED_TRACE(t);
    PathBox p{std::string(t)};
    EXPECT_EQ(Kind(p.p), kAbsPath);
    EXPECT_EQ(Names(p.p), drive + "|x|y");
  }
  // Components longer than 255 keep their first 255.
  std::string longName(300, 'n');
  PathBox p{"C:\\" + longName + "\\z"};
  EXPECT_EQ(Names(p.p), "C|" + std::string(255, 'n') + "|z");
  // A share's server keeps 251 characters and the whole first name stays within 255.
  PathBox s{"\\\\" + std::string(300, 's') + "\\" + std::string(10, 'h') + "\\f"};
  EXPECT_EQ(Kind(s.p), kUNCPath);
  // The first name holds both server and share: 2 backslashes, 251 characters and 1 separator make
  // 254, so just one "h" of the ten fits below the limit of 255.
  EXPECT_EQ(Names(s.p), "\\\\" + std::string(251, 's') + "\\" + "h|f");
  // Parsing into an existing handle reuses it.
  Path reuse = FEmptyPath(nullptr);
  // FTextToPath takes the handle by address and could replace it, so a copy is passed and compared
  // with the original afterwards.
  Path same = reuse;
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>("C:\\q"), 4, &same), kNoErr);
  EXPECT_EQ(same, reuse);
  EXPECT_EQ(Text(same), "C:\\q");
  EXPECT_EQ(FDisposePath(reuse), kNoErr);
}

TEST(FilePathTest, NotAPathAndTextBuffers) {
  PathBox nap{FNotAPath(nullptr)};
  EXPECT_EQ(Text(nap.p), "<Not A Path>");
  EXPECT_FALSE(FIsPath(nap.p));
  EXPECT_TRUE(FIsPathOrNotAPath(nap.p));
  EXPECT_TRUE(FIsPathOfType(nap.p, kNotAPath));
  int32 kind = -1;
  EXPECT_EQ(FGetPathType(nap.p, &kind), kNoErr);
  EXPECT_EQ(kind, kNotAPath);

  // A buffer too small for the text is refused and left as it was.
  PathBox p{std::string("C:\\abc")};
  uInt8 buf[16];
  std::memset(buf, 0xEE, sizeof buf);
  // Room for 3 cannot hold the 6 characters of "C:\abc". The byte at index 4 is the first of the
  // text, so its fill value shows that not even a part was written.
  int32 room = 3;
  std::memcpy(buf, &room, 4);
  EXPECT_EQ(FPathToText(p.p, buf), kErrBadArg);
  EXPECT_EQ(buf[4], 0xEE);
  // Exactly 6 is enough because no terminator is written: the text fills bytes 4 to 9 and byte 10
  // keeps its fill value.
  room = 6;
  std::memcpy(buf, &room, 4);
  EXPECT_EQ(FPathToText(p.p, buf), kNoErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 4), 6), "C:\\abc");
  EXPECT_EQ(buf[10], 0xEE);

  LStrHandle l = nullptr;
  ASSERT_EQ(FPathToLStr(p.p, &l), kNoErr);
  EXPECT_EQ((*l)->cnt, 6);
  PathBox back;
  ASSERT_EQ(FLStrToPath(l, &back.p), kNoErr);
  EXPECT_EQ(FPathCmp(back.p, p.p), 0);
  // Emptying keeps the same handle and only sets the count to zero, so l still has to be disposed,
  // once.
  LStrHandle e = FEmptyLStr(l);
  EXPECT_EQ(e, l);
  EXPECT_EQ((*e)->cnt, 0);
  EXPECT_EQ(AZDisposeHandle(reinterpret_cast<Handle>(l)), kNoErr);

  LStrHandle d = nullptr;
  ASSERT_EQ(FPathToDSString(p.p, &d), kNoErr);
  EXPECT_EQ((*d)->cnt, 6);
  // This string is released with the DZ call, unlike the AZ handles around it; the pairing follows
  // the function that made the string.
  EXPECT_EQ(DZDisposeHandle(reinterpret_cast<Handle>(d)), kNoErr);

  Handle c = FPathToCStr(p.p);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(*c), "C:\\abc");
  EXPECT_EQ(AZDisposeHandle(c), kNoErr);

  // Invalid handles are refused.
  int32 measure = -1;
  EXPECT_EQ(FPathToText(nullptr, &measure), kErrBadArg);
  // Two bytes cannot even hold the 4-byte head of a path record.
  Handle junk = AZNewHandleClear(2);
  EXPECT_EQ(FPathToText(junk, &measure), kErrBadArg);
  EXPECT_EQ(FPathDepth(junk), -1);
  EXPECT_EQ(AZDisposeHandle(junk), kNoErr);
}

// ---- building and taking apart ----

TEST(FilePathTest, MakeAndAppend) {
  auto a = PStrOf("a"), b = PStrOf("b"), empty = PStrOf(""), c = PStrOf("C");
  // The names are Pascal strings and the closing nullptr ends the list. For an absolute path the
  // first name is the drive letter.
  PathBox made{FMakePath(nullptr, kAbsPath, c.data(), a.data(), b.data(), nullptr)};
  EXPECT_EQ(Text(made.p), "C:\\a\\b");
  // Normal form: "a" then the parent name cancel.
  PathBox rel{FMakePath(nullptr, kRelPath, a.data(), empty.data(), b.data(), nullptr)};
  EXPECT_EQ(Names(rel.p), "b");
  // Refused: a kind outside 0..3, an absolute path beginning with the parent name.
  EXPECT_EQ(FMakePath(nullptr, 4, nullptr), nullptr);
  EXPECT_EQ(FMakePath(nullptr, kAbsPath, empty.data(), a.data(), nullptr), nullptr);
  // A handle given by the caller stays the caller's on failure.
  Handle junk = AZNewHandleClear(1);
  EXPECT_EQ(FMakePath(junk, kRelPath, a.data(), nullptr), nullptr);
  EXPECT_EQ(AZGetHandleSize(junk), 1);
  EXPECT_EQ(AZDisposeHandle(junk), kNoErr);

  // An empty name means "go to the parent". FAppendName refuses it on an absolute path, although
  // parsing text such as "C:\a\.." accepts the same step.
  EXPECT_EQ(FAppendName(made.p, empty.data()), kErrBadArg);  // absolute: no parent name
  EXPECT_EQ(FAppendName(made.p, nullptr), kErrBadArg);
  auto f = PStrOf("f.vi");
  EXPECT_EQ(FAppendName(made.p, f.data()), kNoErr);
  EXPECT_EQ(Text(made.p), "C:\\a\\b\\f.vi");
  EXPECT_EQ(FAppendName(rel.p, empty.data()), kNoErr);  // relative "b" + parent = "."
  EXPECT_EQ(Text(rel.p), ".");

  // Two of the three parent steps cancel "b" and "a"; the third would climb above the drive and is
  // dropped, so only "x" follows "C:\".
  PathBox base{std::string("C:\\a\\b")}, up{std::string("..\\..\\..\\x")}, res{FEmptyPath(nullptr)};
  EXPECT_EQ(FAppendPath(base.p, up.p, res.p), kNoErr);
  EXPECT_EQ(Kind(res.p), kAbsPath);
  EXPECT_EQ(Text(res.p), "C:\\x");
  PathBox sub{std::string("d\\e")};
  EXPECT_EQ(FAppendPath(base.p, sub.p, base.p), kNoErr);  // result may be the base
  EXPECT_EQ(Text(base.p), "C:\\a\\b\\d\\e");
  EXPECT_EQ(FAppendPath(base.p, made.p, res.p), kErrBadArg);  // second path must be relative
}

TEST(FilePathTest, TakingApart) {
  PathBox p{std::string("C:\\a\\b")}, r{FEmptyPath(nullptr)};
  uInt8 name[256];
  EXPECT_EQ(FPathLastName(p.p, name), kNoErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "b");
  // Index 0 is the drive, so 1 is "a" and 2 is "b"; 3 equals the depth and is out of range.
  EXPECT_EQ(FNthName(p.p, 1, name), kNoErr);
  EXPECT_EQ(name[1], 'a');
  EXPECT_EQ(FNthName(p.p, 3, name), kErrBadArg);
  EXPECT_EQ(FNthName(p.p, -1, name), kErrBadArg);
  Handle h = AZNewHandle(0);
  EXPECT_EQ(FLastNameToHandle(p.p, h), kNoErr);
  // The handle grew from 0 to a length byte plus one character.
  EXPECT_EQ(AZGetHandleSize(h), 2);
  EXPECT_EQ((*h)[1], 'b');
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);

  EXPECT_EQ(FPathRoot(p.p, r.p), kNoErr);
  EXPECT_EQ(Text(r.p), "C:\\");
  EXPECT_EQ(FStripLastName(p.p, r.p), kNoErr);
  EXPECT_EQ(Text(r.p), "C:\\a");
  // r holds "C:\a" here. The first strip leaves "C:\", the second removes the drive as well and
  // leaves the empty path, and from that nothing more can be stripped. Source and result may be
  // the same handle.
  EXPECT_EQ(FStripLastName(r.p, r.p), kNoErr);
  EXPECT_EQ(FStripLastName(r.p, r.p), kNoErr);
  EXPECT_TRUE(FIsEmptyPath(r.p));
  EXPECT_EQ(FStripLastName(r.p, r.p), kErrBadArg);
  EXPECT_EQ(FPathLastName(r.p, name), kErrBadArg);
  PathBox share{std::string("\\\\s\\h")};
  // Server and share form a single root name, which may not be stripped, unlike a drive.
  EXPECT_EQ(FStripLastName(share.p, r.p), kErrBadArg);

  PathBox rel{std::string("x\\y")};
  EXPECT_EQ(FNthName(rel.p, 0, name), kErrBadArg);
  EXPECT_EQ(FPathRoot(rel.p, r.p), kErrBadArg);
  EXPECT_TRUE(FIsAbsPath(share.p));
  EXPECT_FALSE(FIsAbsPath(rel.p));
  // Only the kind changes, not the names, so the first name "x" now reads as a drive. A path that
  // starts with a parent step has no name to serve as the drive, which is why "..\y" is refused
  // below.
  EXPECT_EQ(FSetPathType(rel.p, kAbsPath), kNoErr);
  EXPECT_EQ(Text(rel.p), "x:\\y");
  EXPECT_EQ(FSetPathType(rel.p, kUNCPath), kErrBadArg);
  PathBox up{std::string("..\\y")};
  EXPECT_EQ(FSetPathType(up.p, kAbsPath), kErrBadArg);

  // Dup and copy.
  Path dup = p.p;
  EXPECT_EQ(FPathDup(&dup), kNoErr);
  EXPECT_NE(dup, p.p);
  EXPECT_EQ(FPathCmp(dup, p.p), 0);
  EXPECT_EQ(FDisposePath(dup), kNoErr);
  PathBox nap{FNotAPath(nullptr)};
  // The destination comes first here, the reverse of FStripLastName and FPathRoot above.
  EXPECT_EQ(FPathCopy(r.p, nap.p), kNoErr);
  EXPECT_EQ(Kind(r.p), kNotAPath);
}

TEST(FilePathTest, RelativeAndCompare) {
  PathBox from{std::string("C:\\a\\b")}, to{std::string("c:\\A\\c\\d")}, res{FEmptyPath(nullptr)};
  ASSERT_EQ(FRelativePath(from.p, to.p, res.p), kNoErr);
  EXPECT_EQ(Kind(res.p), kRelPath);
  // "C" and "a" are shared when case is ignored. One parent step leaves "b", then "c" and "d" lead
  // down to the target.
  EXPECT_EQ(Names(res.p), "|c|d");
  // Appending the relative path to its origin gives the target.
  PathBox back{FEmptyPath(nullptr)};
  ASSERT_EQ(FAppendPath(from.p, res.p, back.p), kNoErr);
  EXPECT_EQ(FPathCmp(back.p, to.p), 0);
  PathBox rel{std::string("a")};
  // The origin must be absolute; a relative one gives no fixed place to start from.
  EXPECT_EQ(FRelativePath(rel.p, to.p, res.p), kErrBadArg);

  static constexpr struct {
    const char *a, *b;
    // 0 means equal without regard to case, 3 the same first name with a difference later (a
    // longer or shorter path included), 1 the same kind but no common first name, and -1 different
    // kinds or an invalid handle.
    int32 cmp;
    // clang-format off
  } kCmp[] = {
      {"C:\\a\\b", "C:\\a\\c", 3}, {"C:\\a", "C:\\a\\b", 3}, {"C:\\a\\b", "C:\\a", 3},
      {"C:\\a\\b", "c:\\A\\B", 0}, {"C:\\a", "a", -1},       {"D:\\a", "C:\\a", 1},
      {"", "", 0},                 {"", "C:", 1},
  };
  // clang-format on
  for (const auto& c : kCmp) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    PathBox a{std::string(c.a)}, b{std::string(c.b)};
    EXPECT_EQ(FPathCmp(a.p, b.p), c.cmp);
  }
  EXPECT_EQ(FPathCmp(nullptr, from.p), -1);
}

// ---- native strings ----

TEST(FilePathTest, Native) {
  // A native string needs a root, so relative and empty paths are refused, as is a drive that is
  // not a single letter. A bare drive or share gains a closing backslash; reserved device names, a
  // trailing dot and wildcard characters are errors.
  static constexpr struct {
    const char* text;
    MgErr err;
    const char* native;
  } kNative[] = {
      {"C:\\a\\b.vi", kNoErr, "C:\\a\\b.vi"},
      {"C:", kNoErr, "C:\\"},
      {"\\\\srv\\share\\f", kNoErr, "\\\\srv\\share\\f"},
      {"\\\\srv\\share", kNoErr, "\\\\srv\\share\\"},
      {"C:\\a\\CON", kErrBadArg, ""},
      {"C:\\a\\com1", kErrBadArg, ""},
      {"C:\\a\\x.", kErrBadArg, ""},
      {"C:\\a\\b?", kErrBadArg, ""},
      {"a\\b", kErrBadArg, ""},
      {"", kErrBadArg, ""},
      {"CC:\\a", kErrBadArg, ""},
      {"1:\\a", kErrBadArg, ""},
  };
  for (const auto& c : kNative) {
    SCOPED_TRACE(c.text);
    PathBox p{std::string(c.text)};
    char buf[kMaxNativePath + 1];
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(FPathToNative(p.p, buf), c.err);
    // The buffer is compared only on success; after an error nothing is expected of its contents.
    if (c.err == kNoErr) { EXPECT_STREQ(buf, c.native); }
  }
  PathBox nap{FNotAPath(nullptr)};
  char buf[kMaxNativePath + 1];
  EXPECT_EQ(FPathToNative(nap.p, buf), kErrBadArg);
}

TEST(FilePathTest, NativeTooLongLeavesCurrentDirectory) {
  char before[MAX_PATH + 1];
  GetCurrentDirectoryA(sizeof before, before);
  std::string text = "C:";
  // Ten components of 9 characters and twenty of 10, after the 2 of "C:", make 292, more than
  // MAX_PATH.
  for (int i = 0; i < 30; ++i) text += "\\folder_" + std::to_string(i);
  PathBox p{text};
  char buf[kMaxNativePath + 1];
  // The folders do not exist, so they have no short names: refused, never over the limit.
  EXPECT_NE(FPathToNative(p.p, buf), kNoErr);
  char after[MAX_PATH + 1];
  GetCurrentDirectoryA(sizeof after, after);
  // The current directory belongs to the whole process, so a conversion that left it changed would
  // alter how later relative names resolve.
  EXPECT_STREQ(before, after);
}

// ---- flattened forms ----

std::vector<uInt8> Flatten(Path p) {
  // With no destination FFlattenPath only returns the size. The 0xCD fill then makes a byte that
  // was counted but not written show up in the golden comparisons.
  int32 n = FFlattenPath(p, nullptr);
  std::vector<uInt8> out(size_t(n), 0xCD);
  EXPECT_EQ(FFlattenPath(p, out.data()), n);
  return out;
}

TEST(FilePathTest, FlattenGoldenBytes) {
  PathBox p{std::string("C:\\a")};
  // The tag is followed by a big-endian length that counts everything after itself: 2 for the
  // kind, 2 for the count and 2 + 2 for the names, so 8 in an image of 16 bytes.
  const std::vector<uInt8> golden = {'P', 'T', 'H', '0', 0, 0, 0, 8, 0, 0, 0, 2, 1, 'C', 1, 'a'};
  EXPECT_EQ(Flatten(p.p), golden);
  PathBox rel{std::string("..\\x")};
  // Kind 1 is relative, and the parent step takes a single zero byte: 4 + 1 + 2 = 7.
  const std::vector<uInt8> relGolden = {'P', 'T', 'H', '0', 0, 0, 0, 7, 0, 1, 0, 2, 0, 1, 'x'};
  EXPECT_EQ(Flatten(rel.p), relGolden);
  // A null path has length 0 but still takes 12 bytes, so its last four bytes are not covered by
  // the length word.
  const std::vector<uInt8> nullGolden = {'P', 'T', 'H', '0', 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Flatten(nullptr), nullGolden);
}

TEST(FilePathTest, FlattenRoundTrips) {
  for (const char* t : {"C:\\a\\b\\c.vi", "..\\x", ".", "", "\\\\srv\\share\\f"}) {
    SCOPED_TRACE(t);
    PathBox p{std::string(t)};
    std::vector<uInt8> flat = Flatten(p.p);
    PathBox back;
    // The return value is the number of bytes consumed. A result larger than the bytes offered
    // means refusal, and the later tests rely on that.
    EXPECT_EQ(FUnflattenPath(flat.data(), &back.p, int32(flat.size())), int32(flat.size()));
    EXPECT_EQ(FPathCmp(back.p, p.p), 0);
    // Into an existing handle, which is reused.
    PathBox reuse{FNotAPath(nullptr)};
    Path before = reuse.p;
    EXPECT_EQ(FUnflattenPath(flat.data(), &reuse.p, int32(flat.size())), int32(flat.size()));
    EXPECT_EQ(reuse.p, before);
    EXPECT_EQ(FPathCmp(reuse.p, p.p), 0);
    // This form takes no byte count, so it has only the image's own length to go by.
    EXPECT_EQ(FUnflattenPathAny(flat.data(), &reuse.p), int32(flat.size()));
  }
  // Not-a-path flattens and reads back.
  PathBox nap{FNotAPath(nullptr)};
  std::vector<uInt8> flat = Flatten(nap.p);
  PathBox back;
  EXPECT_EQ(FUnflattenPath(flat.data(), &back.p, int32(flat.size())), 12);
  EXPECT_TRUE(FIsPathOfType(back.p, kNotAPath));
}

TEST(FilePathTest, FlattenNullAndPadding) {
  std::vector<uInt8> flat = Flatten(nullptr);
  Path none = nullptr;
  EXPECT_EQ(FUnflattenPath(flat.data(), &none, 12), 12);
  EXPECT_EQ(none, nullptr);
  // A null path does not read into an existing handle.
  PathBox p{std::string("C:\\a")};
  // 13 is one more than the 12 bytes offered, which is the refusal: an existing handle cannot be
  // turned into a null path.
  EXPECT_EQ(FUnflattenPath(flat.data(), &p.p, 12), 13);
  EXPECT_EQ(Text(p.p), "C:\\a");
  // A null image cut short of its 12 bytes.
  EXPECT_EQ(FUnflattenPath(flat.data(), &none, 8), 9);

  // Under the even-padding option an odd image consumes one more byte.
  PathBox rel{std::string("..\\x")};
  std::vector<uInt8> odd = Flatten(rel.p);
  // The image is 8 + 7 = 15 bytes. The extra zero is the padding byte, consumed as the 16th only
  // while the option is set.
  odd.push_back(0);
  PathBox back;
  gFlattenOptions.evenPadding = 1;
  EXPECT_EQ(FUnflattenPath(odd.data(), &back.p, int32(odd.size())), 16);
  // The option is global, so it has to go back to 0 before other paths are read.
  gFlattenOptions.evenPadding = 0;
  EXPECT_EQ(FUnflattenPath(odd.data(), &back.p, int32(odd.size())), 15);
}

TEST(FilePathTest, UnflattenCorruptions) {
  PathBox good{std::string("C:\\ab\\c")};
  const std::vector<uInt8> base = Flatten(good.p);  // L = 4 + 2 + 3 + 2 = 11, 19 bytes
  ASSERT_EQ(base.size(), 19u);
  struct Corruption {
    const char* what;
    int32 offset;  // -1: no change
    uInt8 value;
    int32 avail;  // bytes offered
  };
  // Offsets into the image: 4 to 7 length, 8 and 9 kind, 10 and 11 count, then name length bytes
  // at 12, 14 and 17. A length of 12 would need 20 bytes, while 10 cuts into the last name. A
  // count of 2 leaves bytes over, which is refused just as names that overrun are.
  static constexpr Corruption kCorrupt[] = {
      {"fewer than 4 bytes", -1, 0, 3},
      {"header cut", -1, 0, 7},
      {"record cut by one", -1, 0, 18},
      {"length past the end", 7, 12, 19},
      {"huge length", 4, 0x80, 19},
      {"length shorter than the names", 7, 10, 19},
      {"kind outside 0..3", 9, 7, 19},
      {"negative kind", 8, 0x80, 19},
      {"negative count", 10, 0x80, 19},
      {"count beyond the names", 11, 4, 19},
      {"count short of the names", 11, 2, 19},
      {"name length past the record", 12, 200, 19},
      {"last name past the record", 17, 2, 19},
      {"negative available", -1, 0, -5},
  };
  for (const auto& c : kCorrupt) {
    SCOPED_TRACE(c.what);
    std::vector<uInt8> img = base;
    if (c.offset >= 0) img[size_t(c.offset)] = c.value;
    // Each corruption is read once into an existing path and once into a null handle; a refusal
    // must neither change the one nor allocate the other.
    PathBox into{std::string("D:\\keep")};
    int32 got = FUnflattenPath(img.data(), &into.p, c.avail);
    EXPECT_GT(got, c.avail);
    EXPECT_EQ(Text(into.p), "D:\\keep");  // the caller's path is untouched
    Path none = nullptr;
    EXPECT_GT(FUnflattenPath(img.data(), &none, c.avail), c.avail);
    EXPECT_EQ(none, nullptr);
  }
  // Every truncation of the good image is refused.
  for (int32 avail = 0; avail < 19; ++avail) {
    Path none = nullptr;
    EXPECT_GT(FUnflattenPath(base.data(), &none, avail), avail) << avail;
    EXPECT_EQ(none, nullptr);
  }
  // The good image itself reads.
  PathBox back;
  EXPECT_EQ(FUnflattenPath(base.data(), &back.p, 19), 19);
}

// Old untagged form: u32 size, u32 count, PStr names each padded to an even length.
std::vector<uInt8> OldForm(const std::vector<std::string>& names) {
  // Only the low byte of each big-endian word is filled in, so this helper suits names and bodies
  // below 256 bytes.
  std::vector<uInt8> body = {0, 0, 0, uInt8(names.size())};
  for (const auto& n : names) {
    body.push_back(uInt8(n.size()));
    body.insert(body.end(), n.begin(), n.end());
    // The count word is 4 bytes, so an even body size means an even name. "f.vi" takes 1 + 4 = 5
    // bytes and gets one of padding; "dir" takes 4 and gets none.
    if (body.size() % 2) body.push_back(0);
  }
  // The size word counts the body with its count word but not itself: 4 + 2 + 4 + 6 = 16 for the
  // three names used below, in an image of 20 bytes.
  std::vector<uInt8> out = {0, 0, 0, uInt8(body.size())};
  for (uInt8 b : body) out.push_back(b);
  return out;
}

TEST(FilePathTest, OldForm) {
  std::vector<uInt8> abs = OldForm({"C", "dir", "f.vi"});  // 8 + 2 + 4 + 6
  PathBox a;
  {
    // The capture covers just this one read, so the line count proves that the old form is
    // reported once.
    testkit::DebugCapture debug;
    EXPECT_EQ(FUnflattenPath(abs.data(), &a.p, int32(abs.size())), int32(abs.size()));
    ASSERT_EQ(debug.Lines().size(), 1u);
    EXPECT_NE(debug.Lines()[0].find("unflattening oldstyle flattened path"), std::string::npos);
  }
  EXPECT_EQ(Text(a.p), "C:\\dir\\f.vi");
  // The old form has no kind field; a leading empty name marks the path as relative and is
  // dropped, so it does not become a parent step.
  std::vector<uInt8> rel = OldForm({"", "x"});
  PathBox r;
  EXPECT_EQ(FUnflattenPath(rel.data(), &r.p, int32(rel.size())), int32(rel.size()));
  EXPECT_EQ(Kind(r.p), kRelPath);
  EXPECT_EQ(Names(r.p), "x");
  // A null old path: size below 4.
  const uInt8 null8[] = {0, 0, 0, 0, 0, 0, 0, 0};
  Path none = nullptr;
  EXPECT_EQ(FUnflattenPath(null8, &none, 8), 8);
  EXPECT_EQ(none, nullptr);
  // As with the tagged form, null does not read into an existing handle: 9 is one more than the 8
  // bytes offered.
  EXPECT_EQ(FUnflattenPath(null8, &a.p, 8), 9);

  static constexpr struct {
    const char* what;
    int32 offset;
    uInt8 value;
    int32 cut;  // bytes removed from the end
  } kCorrupt[] = {
      {"count too large", 7, 9, 0},
      {"huge count", 4, 0x7F, 0},
      {"name past the size", 8, 40, 0},
      {"last name cut", -1, 0, 3},
      {"padding of the last name missing", -1, 0, 1},
      {"size word cut", -1, 0, 18},
  };
  for (const auto& c : kCorrupt) {
    SCOPED_TRACE(c.what);
    std::vector<uInt8> img = abs;
    if (c.offset >= 0) img[size_t(c.offset)] = c.value;
    // The image keeps its bytes and only the offered count shrinks. A cut of 1 takes away just the
    // padding after "f.vi", and that alone must be refused; a cut of 18 leaves 2 bytes of the size
    // word.
    int32 avail = int32(img.size()) - c.cut;
    PathBox into{std::string("D:\\keep")};
    EXPECT_GT(FUnflattenPath(img.data(), &into.p, avail), avail);
    EXPECT_EQ(Text(into.p), "D:\\keep");
  }
}

// ---- names and patterns ----

TEST(FilePathTest, CheckName) {
  // Flags combine, so "a:b." reports both faults. A device name counts only as the whole name with
  // at most one digit: "COM12" and "nul.txt" pass, and "CON." is reported for its dot alone.
  static constexpr struct {
    const char* name;
    int32 flags;
    const char* illegal;
    // clang-format off
  } kNames[] = {
      {"COM1", kNameReservedDevice, ""},   {"com9", kNameReservedDevice, ""},
      {"COM12", 0, ""},                    {"clock$", kNameReservedDevice, ""},
      {"LPT", 0, ""},                      {"LPTx", 0, ""},
      {"nul", kNameReservedDevice, ""},    {"nul.txt", 0, ""},
      {"a?b", kNameIllegalChar, "?"},      {"x.", kNameTrailingDot, ""},
      {"a<b>c<", kNameIllegalChar, "<>"},  {"ok name-1.vi", 0, ""},
      {"", 0, ""},
      {"CON.", kNameTrailingDot, ""},      {"a:b.", kNameIllegalChar | kNameTrailingDot, ":"},
  };
  // clang-format on
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.name);
    auto n = PStrOf(c.name);
    char illegal[32] = "";
    EXPECT_EQ(FCheckName(n.data(), illegal, 0), c.flags);
    EXPECT_STREQ(illegal, c.illegal);
  }
  // A long run of illegal characters adds each character once.
  auto many = PStrOf(std::string(200, '*') + "??");
  // 200 stars would overrun these 16 bytes if each were added. The list does not follow the order
  // in the name either: "?" comes first although the stars precede it.
  char illegal[16] = "";
  EXPECT_EQ(FCheckName(many.data(), illegal, 0), kNameIllegalChar);
  EXPECT_STREQ(illegal, "?*");
  auto empty = PStrOf("");
  EXPECT_EQ(FCheckNewName(empty.data(), nullptr, 0, illegal, nullptr), 2);
  auto nul = PStrOf("NUL");
  // The third argument set to 1 lets a reserved device name through; with 0 the same name is
  // reported.
  EXPECT_EQ(FCheckNewName(nul.data(), nullptr, 1, illegal, nullptr), 0);
  EXPECT_EQ(FCheckNewName(nul.data(), nullptr, 0, illegal, nullptr), kNameReservedDevice);
}

TEST(FilePathTest, MatchPattern) {
  // Letters match without regard to case unless a backquote precedes them: "a`A" takes "aA" but
  // not "aa". The backquote also makes a star literal. "*.*" matches even a name without a dot,
  // while "?" needs exactly one character.
  static constexpr struct {
    const char *pattern, *name;
    bool match;
    // clang-format off
  } kMatch[] = {
      {"*.vi", "test.VI", true},   {"*.vi", "test.ctl", false}, {"a?c", "abc", true},
      {"a?c", "ac", false},        {"*", "noext", true},        {"*", "with.ext", true},
      {"abc", "ABC", true},        {"abc", "abcd", false},      {"*.*", "x", true},
      {"a*z.txt", "abcz.txt", true}, {"a*z.txt", "abc.txt", false},
      {"`*x", "*x", true},         {"`*x", "ax", false},        {"a`A", "aA", true},
      {"a`A", "aa", false},
      {"**.vi", "q.vi", true},     {"?", "", false},
      // a long pattern of stars stays fast
      {"*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  // clang-format on
  for (const auto& c : kMatch) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    // Lengths are passed explicitly because the matcher works on counted strings, such as the
    // names in a path record.
    EXPECT_EQ(FStrMatchPattern(reinterpret_cast<const uInt8*>(c.pattern), reinterpret_cast<const uInt8*>(c.name),
                               int32(std::strlen(c.pattern)), int32(std::strlen(c.name))) != 0,
              c.match);
  }
  // An escape at the very end of a pattern matches a backquote.
  const uInt8 esc[] = "ab`";
  EXPECT_TRUE(FWildcardMatch(esc, 3, reinterpret_cast<const uInt8*>("ab`"), 3));
  EXPECT_FALSE(FWildcardMatch(esc, 3, reinterpret_cast<const uInt8*>("abc"), 3));
  EXPECT_FALSE(FWildcardMatch(esc, 3, reinterpret_cast<const uInt8*>("ab`x"), 4));
  const uInt8 pat[] = "ab?c*d`e";
  // The index is both input and output: the search starts there and stops at the next wildcard.
  // From 7, past the backquote, only "e" is left, so the index ends at 8, the length.
  int32 i = 0;
  EXPECT_TRUE(FFindWildcard(pat, &i, 8));
  EXPECT_EQ(i, 2);
  i = 3;
  EXPECT_TRUE(FFindWildcard(pat, &i, 8));
  EXPECT_EQ(i, 4);
  i = 7;
  EXPECT_FALSE(FFindWildcard(pat, &i, 8));
  EXPECT_EQ(i, 8);
}

TEST(FilePathTest, NormalizeAndValidity) {
  // A record built by hand out of normal form: C, a, "" , b.
  const uInt8 rec[] = {0, 0, 4, 0, 1, 'C', 1, 'a', 0, 1, 'b'};
  Handle h = AZNewHandle(sizeof rec);
  std::memcpy(*h, rec, sizeof rec);
  // Validity asks only that the names fit the handle; a record out of normal form is still a path.
  EXPECT_TRUE(FIsPath(h));
  EXPECT_EQ(FNormalizePath(h), kNoErr);
  EXPECT_EQ(Names(h), "C|b");
  EXPECT_EQ(AZGetHandleSize(h), 8);
  // Names that run past the handle make it no path at all.
  (*h)[6] = 9;
  EXPECT_FALSE(FIsPath(h));
  EXPECT_EQ(FPathDepth(h), -1);
  // Starting from 0, the absolute kind, shows that the failing call really stores kNotAPath.
  int32 kind = 0;
  EXPECT_EQ(FGetPathType(h, &kind), kErrBadArg);
  EXPECT_EQ(kind, kNotAPath);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  EXPECT_FALSE(FIsPath(nullptr));
}

}  // namespace
