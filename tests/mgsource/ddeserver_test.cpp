// DDE server: which conversations it accepts and what the execute commands do.
#include <gtest/gtest.h>
#include <windows.h>
#include <ddeml.h>

#include <cstring>
#include <string>

#include "ddeserver.h"
#include "eventq.h"
#include "filemgr.h"
#include "testkit.h"
#include "window.h"

namespace {

// Calls DDECallBack directly with the transaction types and handles DDEML would pass, so no client
// process or conversation is needed. Every test starts with a new event queue and a live server
// instance, whose id the string and data handles are made with.
class DdeServerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { WInitInternalWindows(); }
  void SetUp() override {
    // Drops events left by earlier code, since the tests compare exact event counts.
    WDisposeEventQueue();
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WSetStartupComplete(1);
    (void)DdeServerInit();  // the name registration's answer
    inst_ = DdeServerInstance();
    ASSERT_NE(inst_, 0u);
  }
  void TearDown() override {
    DdeShutdown();
    EXPECT_EQ(DdeServerInstance(), 0u);
    WDisposeEventQueue();
  }
  HSZ Str(const char* s) { return DdeCreateStringHandleA(inst_, s, CP_WINANSI); }
  uInt32 Connect(const char* topic, const char* service) {
    HSZ t = Str(topic), s = Str(service);
    // For XTYP_CONNECT the first string handle is the topic and the second the service, the order
    // the parameters here follow.
    void* r = DDECallBack(XTYP_CONNECT, 0, nullptr, t, s, nullptr, 0, 0);
    DdeFreeStringHandle(inst_, t);
    DdeFreeStringHandle(inst_, s);
    return uInt32(uintptr_t(r));
  }
  uInt32 Execute(const char* command) {
    // The length includes the terminating NUL, so even the empty command yields one byte of data.
    HDDEDATA data = DdeCreateDataHandle(inst_, reinterpret_cast<LPBYTE>(const_cast<char*>(command)),
                                        DWORD(strlen(command) + 1), 0, nullptr, 0, 0);
    void* r = DDECallBack(XTYP_EXECUTE, 0, nullptr, nullptr, nullptr, data, 0, 0);
    DdeFreeDataHandle(data);
    return uInt32(uintptr_t(r));
  }
  DWORD inst_ = 0;
};

TEST_F(DdeServerTest, AcceptsOnlyTheSystemTopicOfItsService) {
  EXPECT_EQ(Connect("System", "QXrt"), 1u);
  EXPECT_EQ(Connect("System", "Other"), 0u);
  EXPECT_EQ(Connect("Files", "QXrt"), 0u);
}

TEST_F(DdeServerTest, OpenPostsOneOpenDocumentEventForThePath) {
  testkit::DebugCapture capture;
  EXPECT_EQ(Execute("open(C:\\a b\\c.vi)"), kDdeAck);
  ASSERT_EQ(WCountEvents(), 1);
  WEvent ev;
  ASSERT_EQ(WGetNextEvent(&ev), 1);
  EXPECT_EQ(ev.code, weOpenDocument);
  EXPECT_EQ(ev.window, WRootWindow());
  Path p = WOpenDocumentPath(&ev);
  // The count goes in as the room in text (256) and is read back as the length of the path.
  struct {
    int32 n;
    char text[256];
  } buf{256, {}};
  ASSERT_EQ(FPathToText(p, &buf), kNoErr);
  EXPECT_EQ(std::string(buf.text, size_t(buf.n)), "C:\\a b\\c.vi");
  EXPECT_EQ(FDisposePath(p), kNoErr);
  bool logged = false;
  for (const std::string& line : capture.Lines()) logged |= line == "path to open :C:\\a b\\c.vi\n";
  EXPECT_TRUE(logged);
}

TEST_F(DdeServerTest, MalformedAndUnknownCommandsPostNothing) {
  testkit::DebugCapture capture;
  // In turn: no closing parenthesis, no path, an unknown verb, the wrong case and no text at all.
  for (const char* command : {"open(C:\\x.vi", "open()", "close(C:\\x.vi)", "Activate", ""}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Execute(command), 0u);
  }
  // A recognised command answers 0 too, so only the log tells it from the rejected ones: five
  // unexpected lines for six commands.
  EXPECT_EQ(Execute("activate"), 0u);
  EXPECT_EQ(WCountEvents(), 0);
  int unexpected = 0;
  for (const std::string& line : capture.Lines()) unexpected += line.rfind("unexpected DDE exec[", 0) == 0;
  EXPECT_EQ(unexpected, 5);
}

TEST(AppMessages, OnlyBooleanAndStringValuesAreKnownAndNoneIsSent) {
  EXPECT_EQ(AppMsgSend(nullptr, nullptr, kAppMsgBoolType, nullptr), kErrNotSupported);
  EXPECT_EQ(AppMsgSend(nullptr, nullptr, kAppMsgStrType, nullptr), kErrNotSupported);
  // A type other than the two known ones gets its own error, which shows that the type is checked
  // before sending is declined.
  EXPECT_EQ(AppMsgSend(nullptr, nullptr, MakeResType("LI32"), nullptr), kErrAppMsgType);
  EXPECT_EQ(AppMsgAvailable(), 1);
}

}  // namespace
