// A scoped owner of one handle, path or open file: the value is disposed of when the owner's scope ends,
// on every way out, unless it was released to a new owner first. One clean-up style for the
// managers and the run-time instead of hand releases on each return.
//
//   PathOwner dir(CopyOf(entry));      // owns the copy
//   if (!dir) return kFindNotFound;
//   ... FStripLastName(dir.get(), dir.get()) ...
//   return Keep(dir.release());        // handed on: not disposed here
#pragma once

#include "filemgr.h"
#include "memory.h"

// Dispose is the routine that gives a value of type T back; its answer, if any, is not looked at.
template <typename T, auto Dispose> class Owner {
 public:
  Owner() = default;
  explicit Owner(T value) : value_(value) {}
  ~Owner() { reset(); }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  T get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  // Gives the value up: the caller owns it now.
  T release() {
    T v = value_;
    value_ = nullptr;
    return v;
  }
  // Disposes of the value held (when it is another) and holds the new one.
  void reset(T value = nullptr) {
    if (value_ != nullptr && value_ != value) Dispose(value_);
    value_ = value;
  }
  // For a call that answers the value through a pointer: the old value is disposed of first.
  T* out() {
    reset();
    return &value_;
  }

 private:
  T value_ = nullptr;
};

using AZOwner = Owner<Handle, AZDisposeHandle>;
using DZOwner = Owner<Handle, DZDisposeHandle>;
using PathOwner = Owner<Path, FDisposePath>;

// An owned file is closed when it was not handed on: that is a way out after a failure, whose
// error is the one reported, so the close's own answer is not looked at.
inline void CloseUnhandedFile(File f) { (void)FClose(f); }
using FileOwner = Owner<File, CloseUnhandedFile>;

// Disposes of the value a record field owns and answers the empty value to store back. Fields of
// packed records bind to no reference, so the field is read, given to an owner that goes at once,
// and cleared:  R(vi)->code = DisposedField<AZOwner>(R(vi)->code);
template <typename Own, typename T> T DisposedField(T field) {
  Own gone(static_cast<decltype(Own().get())>(field));
  return nullptr;
}
