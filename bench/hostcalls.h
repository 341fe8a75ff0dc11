// Counts the benchmark program's calls into host libraries while a piece of work runs: every
// import of the named library in the program's import table is sent for the time through a
// thunk that counts its calls and jumps on. Used outside the timed rounds, to print a case's
// work beside its time.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

class HostCallCounter {
 public:
  struct Count {
    std::string name;
    long calls;
  };

  // Routes the imports of each library named (e.g. "gdi32.dll") through counting thunks.
  explicit HostCallCounter(std::initializer_list<const char*> libraries) {
    auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
      bool wanted = false;
      for (const char* lib : libraries) wanted |= lstrcmpiA(reinterpret_cast<char*>(base + d->Name), lib) == 0;
      if (!wanted || d->OriginalFirstThunk == 0) continue;
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        patches_.push_back({reinterpret_cast<char*>(byName->Name), &slots->u1.Function, slots->u1.Function});
      }
    }
    // Per import: the count, the original address and the thunk "inc dword [count]; jmp [original]".
    constexpr size_t kThunk = 16;
    code_ = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, patches_.size() * (kThunk + 8), MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (code_ == nullptr) {
      patches_.clear();
      return;
    }
    for (size_t i = 0; i < patches_.size(); ++i) {
      Patch& p = patches_[i];
      uint8_t* t = code_ + i * (kThunk + 8);
      p.count = reinterpret_cast<volatile long*>(t + kThunk);
      auto* original = reinterpret_cast<DWORD*>(t + kThunk + 4);
      *p.count = 0;
      *original = p.original;
      const DWORD count = DWORD(uintptr_t(p.count)), target = DWORD(uintptr_t(original));
      t[0] = 0xFF, t[1] = 0x05;  // inc dword [count]
      std::memcpy(t + 2, &count, 4);
      t[6] = 0xFF, t[7] = 0x25;  // jmp dword [original]
      std::memcpy(t + 8, &target, 4);
      Write(p.slot, DWORD(uintptr_t(t)));
    }
    FlushInstructionCache(GetCurrentProcess(), code_, patches_.size() * (kThunk + 8));
  }

  ~HostCallCounter() {
    for (Patch& p : patches_) Write(p.slot, p.original);
    // The thunks stay: a call that read its slot before the restore may still jump through one.
  }

  HostCallCounter(const HostCallCounter&) = delete;
  HostCallCounter& operator=(const HostCallCounter&) = delete;

  // The imports called since the counter began, in import-table order.
  std::vector<Count> Calls() const {
    std::vector<Count> out;
    for (const Patch& p : patches_)
      if (*p.count != 0) out.push_back({p.name, *p.count});
    return out;
  }

 private:
  struct Patch {
    std::string name;
    DWORD* slot;
    DWORD original;
    volatile long* count = nullptr;
  };

  static void Write(DWORD* slot, DWORD value) {
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
  }

  std::vector<Patch> patches_;
  uint8_t* code_ = nullptr;
};

}  // namespace bench
