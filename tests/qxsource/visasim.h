// The simulated instrument library of the tests (tests/qxsource/visasim/): its folders under the
// build's test libraries, its controls and its call log.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace visasim {

// Must keep the same layout as LogEntry in visasim.c, because Sim reads entries through a pointer
// into the library's own log. args can hold a value past argc: viWrite logs argc 2 but puts the
// first byte written in args[2].
struct LogEntry {
  char name[16];
  int argc;
  unsigned args[4];
};

// Built from the running program's path, so the current directory doesn't matter: C:\b\t.exe with
// variant "x" gives C:\b\testlibs\visa\x.
inline std::string Folder(const char* variant) {
  char buf[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string s(buf, n);
  return s.substr(0, s.find_last_of("\\/") + 1) + "testlibs\\visa\\" + variant;
}

// The library's controls: the test holds its own reference to the variant, so that the
// manager's unloading leaves the simulator's state for the test to read.
class Sim {
 public:
  explicit Sim(const char* variant) {
    m_ = LoadLibraryA((Folder(variant) + "\\VISA32.DLL").c_str());
    // After a failed load the function pointers stay null, so check Loaded() before calling the
    // other methods, which don't test them.
    if (m_ == nullptr) return;
    reset_ = Get<void (*)()>("sim_reset");
    add_ = Get<void (*)(const char*, const char*)>("sim_add_resource");
    polls_ = Get<void (*)(int)>("sim_set_async_polls");
    warn_ = Get<void (*)(int)>("sim_set_open_warning");
    failAttr_ = Get<void (*)(unsigned, int)>("sim_fail_attribute");
    failRM_ = Get<void (*)(int, int)>("sim_fail_default_rm");
    win_ = Get<void (*)(unsigned)>("sim_set_win_access");
    queue_ = Get<void (*)(unsigned)>("sim_queue_event");
    desc_ = Get<void (*)(const char*)>("sim_set_desc_text");
    count_ = Get<int (*)()>("sim_log_count");
    entry_ = Get<const LogEntry* (*)(int)>("sim_log_entry");
    open_ = Get<int (*)()>("sim_open_objects");
    memory_ = Get<unsigned char* (*)()>("sim_memory");
    // The simulator's state is static in the library and outlives a Sim while anything else keeps
    // the module loaded, hence the reset at the start.
    reset_();
  }
  ~Sim() {
    if (m_ != nullptr) FreeLibrary(m_);
  }
  // One object owns one module reference; a copy would release it twice.
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;
  bool Loaded() const { return m_ != nullptr && memory_ != nullptr; }

  void AddResource(const char* name, const char* reply = "") const { add_(name, reply); }
  void AsyncPolls(int n) const { polls_(n); }
  void OpenWarning(int status) const { warn_(status); }
  void FailAttribute(unsigned attr, int status) const { failAttr_(attr, status); }
  void FailDefaultRM(int times, int status) const { failRM_(times, status); }
  void WinAccess(unsigned access) const { win_(access); }
  void QueueEvent(unsigned type) const { queue_(type); }
  void DescText(const char* text) const { desc_(text); }
  int OpenObjects() const { return open_(); }
  // Points into the library's static memory, so it is valid only while the module stays loaded.
  unsigned char* Memory() const { return memory_(); }
  // Take a mark before the action under test and pass it to Names or Log: with 5 entries logged
  // and two more calls made, Names(5) returns entries 5 and 6.
  size_t Mark() const { return size_t(count_()); }
  // The calls' names from a mark on.
  std::vector<std::string> Names(size_t from = 0) const {
    std::vector<std::string> v;
    for (int i = int(from), n = count_(); i < n; ++i) v.push_back(entry_(i)->name);
    return v;
  }
  // Returns copies, which remain usable after a reset or an unload.
  std::vector<LogEntry> Log(size_t from = 0) const {
    std::vector<LogEntry> v;
    for (int i = int(from), n = count_(); i < n; ++i) v.push_back(*entry_(i));
    return v;
  }

 private:
  // A missing export yields null. F carries the default calling convention, matching the sim_
  // controls, which lack the API mark.
  template <typename F> F Get(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m_, name)));
  }
  HMODULE m_ = nullptr;
  void (*reset_)() = nullptr;
  void (*add_)(const char*, const char*) = nullptr;
  void (*polls_)(int) = nullptr;
  void (*warn_)(int) = nullptr;
  void (*failAttr_)(unsigned, int) = nullptr;
  void (*failRM_)(int, int) = nullptr;
  void (*win_)(unsigned) = nullptr;
  void (*queue_)(unsigned) = nullptr;
  void (*desc_)(const char*) = nullptr;
  int (*count_)() = nullptr;
  const LogEntry* (*entry_)(int) = nullptr;
  int (*open_)() = nullptr;
  unsigned char* (*memory_)() = nullptr;
};

}  // namespace visasim
