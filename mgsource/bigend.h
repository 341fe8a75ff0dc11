// Bounded big-endian reading and writing of byte images (files, resources, flattened data).
// Every file format of the system goes through these two cursors: each read or write checks
// n <= size - pos (a subtraction, which cannot wrap on a 32-bit target), so a bad count or
// offset from a file answers an error code and never reads or writes outside the image.
// Header-only; the reader and the writer mirror each other so that a round trip tests both.
#pragma once

#include <cstring>

#include "mgdefs.h"

// Whole-value big-endian loads and stores at an address the caller has already checked.
inline uInt16 BEGet16(const void* p) {
  const uInt8* b = static_cast<const uInt8*>(p);
  return uInt16(b[0] << 8 | b[1]);
}
inline uInt32 BEGet32(const void* p) {
  const uInt8* b = static_cast<const uInt8*>(p);
  return uInt32(b[0]) << 24 | uInt32(b[1]) << 16 | uInt32(b[2]) << 8 | uInt32(b[3]);
}
inline uInt64 BEGet64(const void* p) {
  const uInt8* b = static_cast<const uInt8*>(p);
  return uInt64(BEGet32(b)) << 32 | BEGet32(b + 4);
}
inline void BEPut16(void* p, uInt16 v) {
  uInt8* b = static_cast<uInt8*>(p);
  b[0] = uInt8(v >> 8);
  b[1] = uInt8(v);
}
inline void BEPut32(void* p, uInt32 v) {
  uInt8* b = static_cast<uInt8*>(p);
  b[0] = uInt8(v >> 24);
  b[1] = uInt8(v >> 16);
  b[2] = uInt8(v >> 8);
  b[3] = uInt8(v);
}
inline void BEPut64(void* p, uInt64 v) {
  BEPut32(p, uInt32(v >> 32));
  BEPut32(static_cast<uInt8*>(p) + 4, uInt32(v));
}

// True when the range [off, off + len) lies within an image of size bytes.
inline bool BERangeOK(uInt32 off, uInt32 len, uInt32 size) { return off <= size && len <= size - off; }

// a * b into *out; false (and *out untouched) when the product does not fit in 32 bits.
inline bool BECheckedMul(uInt32 a, uInt32 b, uInt32* out) {
  uInt64 p = uInt64(a) * b;
  if (p > 0xFFFFFFFFu) return false;
  *out = uInt32(p);
  return true;
}
// a + b into *out; false when the sum does not fit in 32 bits.
inline bool BECheckedAdd(uInt32 a, uInt32 b, uInt32* out) {
  if (b > 0xFFFFFFFFu - a) return false;
  *out = a + b;
  return true;
}

// Reads values from a byte image. A read that would pass the end returns the cursor's error
// code (kErrEOF unless the constructor names the format's own) and changes neither the cursor
// nor the destination.
class BEReader {
 public:
  BEReader(const void* data, uInt32 size, MgErr shortErr = kErrEOF)
      : data_(static_cast<const uInt8*>(data)), size_(data ? size : 0), pos_(0), err_(shortErr) {}

  uInt32 Pos() const { return pos_; }
  uInt32 Size() const { return size_; }
  uInt32 Remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ == size_; }
  const uInt8* Data() const { return data_; }

  [[nodiscard]] MgErr Seek(uInt32 pos) {
    if (pos > size_) return err_;
    pos_ = pos;
    return kNoErr;
  }
  [[nodiscard]] MgErr Skip(uInt32 n) {
    if (n > size_ - pos_) return err_;
    pos_ += n;
    return kNoErr;
  }
  // Skips to the next multiple of align (a power of two) counted from the image's start.
  [[nodiscard]] MgErr Align(uInt32 align) {
    uInt32 pad = (align - (pos_ & (align - 1))) & (align - 1);
    return Skip(pad);
  }

  [[nodiscard]] MgErr U8(uInt8* v) {
    if (1 > size_ - pos_) return err_;
    *v = data_[pos_++];
    return kNoErr;
  }
  [[nodiscard]] MgErr I8(int8* v) { return U8(reinterpret_cast<uInt8*>(v)); }
  [[nodiscard]] MgErr U16(uInt16* v) {
    if (2 > size_ - pos_) return err_;
    *v = BEGet16(data_ + pos_);
    pos_ += 2;
    return kNoErr;
  }
  [[nodiscard]] MgErr I16(int16* v) {
    uInt16 u = 0;
    MG_TRY(U16(&u));
    *v = int16(u);
    return kNoErr;
  }
  [[nodiscard]] MgErr U32(uInt32* v) {
    if (4 > size_ - pos_) return err_;
    *v = BEGet32(data_ + pos_);
    pos_ += 4;
    return kNoErr;
  }
  [[nodiscard]] MgErr I32(int32* v) {
    uInt32 u = 0;
    MG_TRY(U32(&u));
    *v = int32(u);
    return kNoErr;
  }
  [[nodiscard]] MgErr U64(uInt64* v) {
    if (8 > size_ - pos_) return err_;
    *v = BEGet64(data_ + pos_);
    pos_ += 8;
    return kNoErr;
  }
  [[nodiscard]] MgErr I64(int64* v) {
    uInt64 u = 0;
    MG_TRY(U64(&u));
    *v = int64(u);
    return kNoErr;
  }
  // Copies n bytes as they are.
  [[nodiscard]] MgErr Bytes(void* dst, uInt32 n) {
    if (n > size_ - pos_) return err_;
    if (n) std::memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return kNoErr;
  }
  // Gives the address of the next n bytes inside the image and steps over them.
  [[nodiscard]] MgErr View(uInt32 n, const uInt8** p) {
    if (n > size_ - pos_) return err_;
    *p = data_ + pos_;
    pos_ += n;
    return kNoErr;
  }
  // A length byte and that many bytes into a 256-byte buffer.
  [[nodiscard]] MgErr PasStr(uInt8* dst256) {
    if (1 > size_ - pos_) return err_;
    uInt32 n = data_[pos_];
    if (n > size_ - pos_ - 1) return err_;
    std::memcpy(dst256, data_ + pos_, n + 1);
    pos_ += n + 1;
    return kNoErr;
  }
  // A counted string (length byte) of which only the bytes' address and count are wanted.
  [[nodiscard]] MgErr PasStrView(const uInt8** p) {
    if (1 > size_ - pos_) return err_;
    uInt32 n = data_[pos_];
    if (n > size_ - pos_ - 1) return err_;
    *p = data_ + pos_;
    pos_ += n + 1;
    return kNoErr;
  }

 private:
  const uInt8* data_;
  uInt32 size_;
  uInt32 pos_;
  MgErr err_;
};

// Writes values into a buffer of fixed size. A write that would pass the end returns the
// cursor's error code (kErrMemFull unless the constructor names another) and writes nothing.
// Constructed with a null buffer, the writer only counts: Pos() is then the size an image
// needs, so a caller can size its block first and write into it second with the same code.
class BEWriter {
 public:
  BEWriter(void* data, uInt32 size, MgErr fullErr = kErrMemFull)
      : data_(static_cast<uInt8*>(data)), size_(data ? size : 0xFFFFFFFFu), pos_(0), err_(fullErr) {}

  uInt32 Pos() const { return pos_; }
  uInt32 Size() const { return size_; }
  uInt32 Remaining() const { return size_ - pos_; }
  bool Counting() const { return data_ == nullptr; }

  [[nodiscard]] MgErr U8(uInt8 v) { return Put(&v, 1); }
  [[nodiscard]] MgErr I8(int8 v) { return U8(uInt8(v)); }
  [[nodiscard]] MgErr U16(uInt16 v) {
    uInt8 b[2];
    BEPut16(b, v);
    return Put(b, 2);
  }
  [[nodiscard]] MgErr I16(int16 v) { return U16(uInt16(v)); }
  [[nodiscard]] MgErr U32(uInt32 v) {
    uInt8 b[4];
    BEPut32(b, v);
    return Put(b, 4);
  }
  [[nodiscard]] MgErr I32(int32 v) { return U32(uInt32(v)); }
  [[nodiscard]] MgErr U64(uInt64 v) {
    uInt8 b[8];
    BEPut64(b, v);
    return Put(b, 8);
  }
  [[nodiscard]] MgErr I64(int64 v) { return U64(uInt64(v)); }
  [[nodiscard]] MgErr Bytes(const void* src, uInt32 n) { return Put(src, n); }
  // n zero bytes.
  [[nodiscard]] MgErr Zeros(uInt32 n) {
    if (n > size_ - pos_) return err_;
    if (data_ && n) std::memset(data_ + pos_, 0, n);
    pos_ += n;
    return kNoErr;
  }
  // Zero bytes up to the next multiple of align (a power of two).
  [[nodiscard]] MgErr Align(uInt32 align) { return Zeros((align - (pos_ & (align - 1))) & (align - 1)); }
  // The length byte and the bytes of a PStr.
  [[nodiscard]] MgErr PasStr(const uInt8* s) { return Put(s, uInt32(s[0]) + 1); }
  // Overwrites a u32 already written at offset off (a length or offset known only later).
  [[nodiscard]] MgErr PatchU32(uInt32 off, uInt32 v) {
    if (off > pos_ || 4 > pos_ - off) return err_;
    if (data_) BEPut32(data_ + off, v);
    return kNoErr;
  }

 private:
  [[nodiscard]] MgErr Put(const void* src, uInt32 n) {
    if (n > size_ - pos_) return err_;
    if (data_ && n) std::memcpy(data_ + pos_, src, n);
    pos_ += n;
    return kNoErr;
  }

  uInt8* data_;
  uInt32 size_;
  uInt32 pos_;
  MgErr err_;
};
