// Binding the GPIB driver: no library, libraries that are refused, a library without one call,
// the accepted simulator bound ordinal by ordinal, and a failed load tried again.
#include <gtest/gtest.h>

#include <string>

#include "gpibsim.h"
#include "memory.h"

namespace {

// Binding leaves process-wide state (loaded module, filled slots, folder, status words), so the
// manager is reset and the folder cleared on both sides of a test. A test then picks the library
// by naming a folder, and the first operation or bind call loads it.
class GpibDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    GpibResetManager();
    GpibDriverSetFolder(nullptr);
  }
  void TearDown() override {
    GpibResetManager();
    GpibDriverSetFolder(nullptr);
  }
};

// Every operation on a board, each with what it needs to reach the driver.
void RunEveryOperation(std::vector<std::pair<std::string, GpibBlock>>* out) {
  // Four bytes of length plus three characters. The cleared handle makes them zero bytes, which is
  // enough for a write to have something to send.
  LStrHandle s = reinterpret_cast<LStrHandle>(DZNewHandleClear(4 + 3));
  (*s)->cnt = 3;
  // Six bytes hold an int32 count of 1 and one 16-bit address, 0. Routine 12 refuses a missing
  // list before it reaches the driver, so a list has to be there.
  Handle list = DZNewHandleClear(6);
  *reinterpret_cast<int32*>(*list) = 1;
  uInt16 byte = 0;
  auto run = [out](const char* name, auto op) {
    GpibBlock b{};
    // A value no operation is expected to leave, so a later check for error 0 proves that the
    // operation wrote the field.
    b.error = 0xEEEE;
    // The return value stays kNoErr even when the driver is absent; the failure is reported in the
    // block.
    EXPECT_EQ(op(&b), kNoErr) << name;
    out->push_back({name, b});
  };
  run("write", [&](GpibBlock* b) { return GpibWrite(0, 5, s, -1, 2, nullptr, b); });
  run("read", [&](GpibBlock* b) { return GpibRead(0, 5, s, -1, 0, 10, nullptr, b); });
  run("clear", [&](GpibBlock* b) { return GpibClear(0, 0xFFFF, nullptr, b); });
  run("trigger", [&](GpibBlock* b) { return GpibTrigger(0, 5, nullptr, b); });
  run("wait", [&](GpibBlock* b) { return GpibWait(0, 5, &byte, -1, nullptr, nullptr, b); });
  run("status", [&](GpibBlock* b) { return GpibStatus(0, nullptr, b); });
  run("serial poll", [&](GpibBlock* b) { return GpibSerialPoll(0, 5, &byte, nullptr, b); });
  run("misc", [&](GpibBlock* b) { return GpibMisc(0, kGpibSic, 0xFFFF, nullptr, nullptr, nullptr, b); });
  run("init", [&](GpibBlock* b) { return GpibInit(0, 0, 1, b); });
  // The list is set inside the lambda because run builds a fresh block for each operation.
  run("4882", [&](GpibBlock* b) {
    b->addressList = list;
    return Gpib4882Call(0, nullptr, 12, b);
  });
  run("srq", [&](GpibBlock* b) { return GpibWaitSRQ(0, nullptr, b); });
  DZDisposeHandle(reinterpret_cast<Handle>(s));
  DZDisposeHandle(list);
}

TEST_F(GpibDriverTest, WithoutTheLibraryEveryOperationReportsAPlainDriverError) {
  // Not beside the test program nor in the system folder.
  std::vector<std::pair<std::string, GpibBlock>> results;
  RunEveryOperation(&results);
  for (const auto& [name, b] : results) {
    SCOPED_TRACE(name);
    EXPECT_EQ(b.status, 0x8000);
    EXPECT_EQ(b.error, 0u);
    EXPECT_EQ(b.pending, 0u);
  }
  EXPECT_EQ(GpibDriverModule(), nullptr);
  // The stubs differ in what they return on failure: 14 gives the status word with its error bit,
  // 121 gives 0. Both leave the failure in the global status words.
  EXPECT_EQ(GpibDriverStub<14>(0), 0x8000);
  EXPECT_EQ(GpibDriverStub<121>(0), 0);
  EXPECT_EQ(gGpibStatus, 0x8000u);
  EXPECT_EQ(gGpibError, 0u);
  EXPECT_NE(gGpibCount, 0u);  // the system's reason
  EXPECT_EQ(gGpibLongCount, gGpibCount);
}

TEST_F(GpibDriverTest, ALibraryThatIsNotTheDriverIsRefused) {
  for (const char* variant : {"noiberr", "noident", "wrongident"}) {
    SCOPED_TRACE(variant);
    GpibDriverSetFolder(gpibsim::Folder(variant).c_str());
    EXPECT_FALSE(GpibBindDriver(14));
    EXPECT_EQ(gGpibStatus, 0x8000u);
    EXPECT_EQ(gGpibError, 0u);
    EXPECT_NE(gGpibCount, 0u);
    EXPECT_EQ(GpibDriverModule(), nullptr);
    // GetModuleHandleA finds only modules already loaded and adds no reference, so null here shows
    // that the refused library was freed.
    EXPECT_EQ(GetModuleHandleA("GPIB-32.DLL"), nullptr);  // unloaded again
  }
}

TEST_F(GpibDriverTest, ADriverWithoutOneCallFailsOnlyThatCall) {
  GpibDriverSetFolder(gpibsim::Folder("no13").c_str());
  GpibBlock b{};
  ASSERT_EQ(GpibMisc(0, kGpibSic, 0xFFFF, nullptr, nullptr, nullptr, &b), kNoErr);
  EXPECT_EQ(b.status & 0x8000, 0);
  EXPECT_NE(GpibDriverModule(), nullptr);
  // "cac" goes through ordinal 13, the one this library lacks, while the "sic" before it and the
  // "gts" after it use other ordinals and succeed.
  b.value = 1;
  ASSERT_EQ(GpibMisc(0, kGpibCac, 0xFFFF, nullptr, nullptr, nullptr, &b), kNoErr);
  EXPECT_EQ(b.status, 0x8000);
  EXPECT_EQ(b.error, 0u);
  EXPECT_EQ(gGpibCount, uInt32(ERROR_PROC_NOT_FOUND));
  ASSERT_EQ(GpibMisc(0, kGpibGts, 0xFFFF, nullptr, nullptr, nullptr, &b), kNoErr);
  EXPECT_EQ(b.status & 0x8000, 0);
}

TEST_F(GpibDriverTest, TheDriversCallsBindByOrdinalOnFirstUse) {
  GpibDriverSetFolder(gpibsim::Folder("full").c_str());
  EXPECT_EQ(GpibDriverSlot(14), nullptr);
  // The range runs one past the last ordinal to cover the upper bound. GpibArity decides what to
  // expect: a negative arity means that binding must fail and the slot stay null.
  for (int32 ord = kGpibFirstOrdinal; ord <= kGpibLastOrdinal + 1; ++ord) {
    SCOPED_TRACE(ord);
    bool call = GpibArity(ord) >= 0;
    EXPECT_EQ(GpibBindDriver(ord) != 0, call);
    EXPECT_EQ(GpibDriverSlot(ord) != nullptr, call);
    // Nothing else of the library sits at the calls' ordinals (a status variable bound as a
    // call would be run as code).
    if (!call && ord <= kGpibLastOrdinal) {
      EXPECT_EQ(GetProcAddress(static_cast<HMODULE>(GpibDriverModule()), MAKEINTRESOURCEA(ord)), nullptr);
    }
  }
  // The status words follow the driver's variables after each call.
  gpibsim::Sim sim;
  ASSERT_TRUE(sim.Load());
  sim.Reset();
  // Stub arguments are int32, so the address of the board name is passed as an integer. The result
  // is the descriptor used by the next call.
  int32 ud = GpibDriverStub<24>(int32(reinterpret_cast<uintptr_t>("gpib3")));
  EXPECT_GE(ud, 0);
  EXPECT_EQ(GpibDriverStub<50>(ud, 11), int32(gGpibStatus));
  // After a successful setting call the error word carries the old value, here step 13, and is not
  // an error code.
  EXPECT_EQ(gGpibError, 13u);  // the previous setting
}

TEST_F(GpibDriverTest, AFailedLoadIsTriedAgain) {
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
  // GetTempPathA returns a path ending in a backslash, so none is added. The process id keeps
  // parallel runs in separate folders.
  const std::string dir = std::string(temp) + "qxgpib" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::string dll = dir + "\\GPIB-32.DLL";
  // A copy left by an interrupted run would make the first load succeed, so it is removed first.
  DeleteFileA(dll.c_str());
  GpibDriverSetFolder(dir.c_str());
  GpibBlock b{};
  ASSERT_EQ(GpibClear(0, 0xFFFF, nullptr, &b), kNoErr);
  EXPECT_EQ(b.status, 0x8000);
  // The library appears only after the failed attempt. The same call with the same block must now
  // succeed, which shows that the failure was not remembered.
  ASSERT_TRUE(CopyFileA((gpibsim::Folder("full") + "\\GPIB-32.DLL").c_str(), dll.c_str(), FALSE));
  ASSERT_EQ(GpibClear(0, 0xFFFF, nullptr, &b), kNoErr);
  EXPECT_EQ(b.status & 0x8000, 0);
  EXPECT_NE(GpibDriverModule(), nullptr);
  // Windows does not delete the file of a loaded library, so the manager has to let go of it
  // before DeleteFileA, and the folder must be empty before it can be removed.
  GpibResetManager();
  GpibDriverSetFolder(nullptr);
  EXPECT_TRUE(DeleteFileA(dll.c_str()));
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
