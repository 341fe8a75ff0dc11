// The simulated GPIB driver of the tests (tests/qxsource/gpibsim/): its folders under the build's
// test libraries, its controls and its call log.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "gpibdrv.h"
#include "gpibmgr.h"

namespace gpibsim {

// Has the same layout as the library's LogEntry in gpibsim.c, since entry_ returns pointers into
// the library's own array. A field or array size changed in one must change in the other.
struct LogEntry {
  int ordinal, argc;
  int args[6];
  int end;
  int datalen;
  unsigned char data[128];
};

// The executable's path is cut after its last slash, so C:\out\tests.exe and "full" give
// C:\out\testlibs\gpib\full.
inline std::string Folder(const char* variant) {
  char buf[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string s(buf, n);
  return s.substr(0, s.find_last_of("\\/") + 1) + "testlibs\\gpib\\" + variant;
}

// The driver's controls, bound from the accepted library.
class Sim {
 public:
  // A driver must be bound first, because the module handle comes from the manager. One missing
  // control makes the result false. The other methods call their pointers unchecked, so they may
  // be used only after this has returned true.
  bool Load() {
    m_ = static_cast<HMODULE>(GpibDriverModule());
    if (m_ == nullptr) return false;
    reset_ = Get<void (*)()>("sim_reset");
    reply_ = Get<void (*)(int, const char*, int)>("sim_set_reply");
    status_ = Get<void (*)(int, int)>("sim_set_device_status");
    poll_ = Get<void (*)(int, int)>("sim_set_poll_byte");
    polls_ = Get<void (*)(int)>("sim_set_async_polls");
    e11_ = Get<void (*)(int)>("sim_set_async_error11");
    srq_ = Get<void (*)(int)>("sim_set_srq");
    board_ = Get<void (*)(int, int, int, int, int, int, int)>("sim_set_board");
    count_ = Get<int (*)()>("sim_log_count");
    entry_ = Get<const LogEntry* (*)(int)>("sim_log_entry");
    open_ = Get<int (*)()>("sim_open_descriptors");
    return reset_ && reply_ && status_ && poll_ && polls_ && e11_ && srq_ && board_ && count_ && entry_ && open_;
  }
  void Reset() const { reset_(); }
  void Reply(int pad, const std::string& s) const { reply_(pad, s.data(), int(s.size())); }
  void DeviceStatus(int pad, int bits) const { status_(pad, bits); }
  void PollByte(int pad, int byte) const { poll_(pad, byte); }
  void AsyncPolls(int n) const { polls_(n); }
  void AsyncError11(int on) const { e11_(on); }
  void Srq(int on) const { srq_(on); }
  void Board(int board, int sc, int tmo, int eos, int eot, int pad, int sad) const {
    board_(board, sc, tmo, eos, eot, pad, sad);
  }
  int OpenDescriptors() const { return open_(); }
  // Entries are copied, so the result outlives a later Reset or further driver calls.
  std::vector<LogEntry> Log() const {
    std::vector<LogEntry> v;
    for (int i = 0, n = count_(); i < n; ++i) v.push_back(*entry_(i));
    return v;
  }
  // The log as "ordinal(arg,arg)" items; pointers are shown as "*".
  std::vector<std::string> Calls(size_t from = 0) const {
    std::vector<std::string> v;
    const std::vector<LogEntry> log = Log();
    for (size_t i = from; i < log.size(); ++i) {
      std::string s = std::to_string(log[i].ordinal) + "(";
      for (int k = 0; k < log[i].argc; ++k) {
        // Pointer values differ from run to run, so anything above 0xFFFF becomes "*" and expected
        // strings stay fixed. The unsigned cast makes negative arguments "*" too, while 5130
        // prints as it is.
        unsigned a = unsigned(log[i].args[k]);
        s.append(k ? "," : "").append(a > 0xFFFF ? std::string("*") : std::to_string(log[i].args[k]));
      }
      v.push_back(s + ")");
    }
    return v;
  }

 private:
  // A name the library does not export gives null, which Load catches in its final test. F must
  // match the control's C signature exactly, as the casts hide any mismatch from the compiler.
  template <typename F> F Get(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m_, name)));
  }
  HMODULE m_ = nullptr;
  void (*reset_)() = nullptr;
  void (*reply_)(int, const char*, int) = nullptr;
  void (*status_)(int, int) = nullptr;
  void (*poll_)(int, int) = nullptr;
  void (*polls_)(int) = nullptr;
  void (*e11_)(int) = nullptr;
  void (*srq_)(int) = nullptr;
  void (*board_)(int, int, int, int, int, int, int) = nullptr;
  int (*count_)() = nullptr;
  const LogEntry* (*entry_)(int) = nullptr;
  int (*open_)() = nullptr;
};

}  // namespace gpibsim
