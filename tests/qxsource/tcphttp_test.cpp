// A peer no one here wrote: Python's own HTTP server, started by tools/test.sh on 127.0.0.1 over
// a fixture folder before the Wine run (its port in QX_HTTP_PORT, the folder in QX_HTTP_DIR).
// An HTTP/1.0 GET goes through the routine-table entries as compiled code calls them, the reply is
// read until the server closes (66) and written to a file; the body equals the served file byte for
// byte, and a path the server does not have gives its 404 status line.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "connect.h"
#include "device.h"
#include "gencode.h"
#include "panelkit.h"
#include "testkit.h"
#include "window.h"

namespace {

using OpenEntry = MgErr (*)(const NCNetAddr*, NCCompletionProc, uInt32, int32, NConn*);
using ReadEntry = MgErr (*)(NConn, void*, int32*, int32, NCCompletionProc, uInt32);
using WriteEntry = MgErr (*)(NConn, const void*, int32*, int32, NCCompletionProc, uInt32);
using CloseEntry = MgErr (*)(NConn);
using NameEntry = MgErr (*)(ConstPStr, uInt32*);
template <typename T> T Entry(int index) { return reinterpret_cast<T>(QXRTTable[index]); }

volatile LONG gReported;
NCReportRec gReport;
void Done(NConn, NCReportRec* report) {
  gReport = *report;
  InterlockedExchange(&gReported, 1);
}
bool PumpUntilReported() {
  for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 20000;) {
    if (gReported) return true;
    MSG m;
    for (int i = 0; i < 64 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageA(&m);
    (void)ServiceOccurrences();
  }
  return gReported != 0;
}

class HttpPeerTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* port = getenv("QX_HTTP_PORT");
    const char* dir = getenv("QX_HTTP_DIR");
    if (!port || !dir || !*port) GTEST_SKIP() << "no HTTP server: tools/test.sh starts one";
    port_ = uInt16(atoi(port));
    dir_ = dir;
    ASSERT_EQ(DeviceInit(), kNoErr);
    frame_.emplace();
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    out_ = std::string(temp) + "qxhttp-reply.bin";
  }
  void TearDown() override {
    NCShutdown();
    frame_.reset();
    if (!out_.empty()) DeleteFileA(out_.c_str());
  }

  // The whole reply to a GET of the path, as read until the server closed; the final code in err.
  std::string Get(const std::string& path, MgErr* err) {
    *err = -1;
    uInt32 addr = 0;
    EXPECT_EQ(Entry<NameEntry>(960)(testkit::PName("127.0.0.1"), &addr), kNoErr);
    NCNetAddr to{0, addr, htons(port_)};
    NConn id = 0;
    gReported = 0;
    MgErr e = Entry<OpenEntry>(956)(&to, Done, 1, 5000, &id);
    if (e == kErrNetInProgress) {
      if (!PumpUntilReported()) return "";
      e = gReport.err;
    }
    EXPECT_EQ(e, kNoErr);
    if (e != kNoErr) return "";
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    int32 n = int32(request.size());
    gReported = 0;
    e = Entry<WriteEntry>(959)(id, request.data(), &n, -1, Done, 2);
    if (e == kErrNetInProgress && PumpUntilReported()) e = gReport.err;
    EXPECT_EQ(e, kNoErr);
    std::string reply;
    std::string buf(1 << 16, '\0');
    // Reads until the server closes; bounded by the size a reply here can have.
    while (reply.size() < (16u << 20)) {
      n = int32(buf.size());
      gReported = 0;
      e = Entry<ReadEntry>(957)(id, buf.data(), &n, -1, Done, 3);
      if (e == kErrNetInProgress) {
        if (!PumpUntilReported()) break;
        e = gReport.err;
        n = int32(gReport.io.done);
      }
      reply.append(buf.data(), size_t(n));
      if (e != kNoErr) break;
    }
    *err = e;
    EXPECT_EQ(Entry<CloseEntry>(958)(id), kNoErr);
    std::ofstream(out_, std::ios::binary).write(reply.data(), std::streamsize(reply.size()));
    return testkit::ReadAll(out_);
  }

  uInt16 port_ = 0;
  std::string dir_, out_;
  std::optional<panelkit::DeviceFrame> frame_;
};

TEST_F(HttpPeerTest, AGetReadsTheServedFileUntilTheServerCloses) {
  const struct Case {
    const char* path;
    const char* file;  // the served file, or null for a path the server does not have
  } kCases[] = {{"/ten.txt", "ten.txt"}, {"/five.bin", "five.bin"}, {"/no-such-file", nullptr}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    MgErr err;
    const std::string reply = Get(c.path, &err);
    EXPECT_EQ(err, kErrNetClosed);
    const size_t end = reply.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << reply.substr(0, 200);
    const std::string status = reply.substr(0, reply.find("\r\n"));
    if (!c.file) {
      EXPECT_EQ(status.rfind("HTTP/1.0 404", 0), 0u) << status;
      continue;
    }
    EXPECT_EQ(status.rfind("HTTP/1.0 200", 0), 0u) << status;
    const std::string served = testkit::ReadAll(dir_ + "\\" + c.file);
    ASSERT_FALSE(served.empty());
    const std::string body = reply.substr(end + 4);
    EXPECT_EQ(body.size(), served.size());
    EXPECT_TRUE(body == served);
  }
}

}  // namespace
