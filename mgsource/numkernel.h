// Numeric kernel: x87 start-up, elementary functions in extended precision, the block and bit
// primitives, and the loads and stores of every numeric type to and from extended.
//
// Register-stack routines (declared `void Name()` so that their addresses can be taken; call them
// from C++ through NKCallX87): operands are on the x87 register stack, st(0) first, and the results
// replace them. A real operand is st(0); ExtPow takes the base in st(0) and the exponent in st(1);
// a complex operand is st(0) = real part, st(1) = imaginary part; a polar one st(0) = magnitude,
// st(1) = angle; CxDivide takes the divisor in st(0), st(1) and the dividend in st(2), st(3).
// They use no memory argument and preserve every general register except eax; the x87 registers
// below the operands are kept.
//
// Loads and stores: the address is the one stack argument (ExtToDecimal: the digit count, then the
// record's address), removed by the caller. Loads push the value and change no general register;
// stores pop it and return their result in eax, changing no other general register.
#pragma once

#include "mgdefs.h"

// The decimal form of one number: digits × 10^exponent. The first two fields are the unit's
// packed-BCD format: 18 digits, least significant byte first, low nibble the lower digit.
struct MG_PACKED DecimalRecord {
  uInt8 digits[9];
  uInt8 sign;       // kDecimalNegative or 0
  int16 exponent;   // power of ten of the least significant digit, or kDecimalInfinity/NaN
  int16 lastDigit;  // index of the leading digit: the number of digits kept minus 1
};
static_assert(sizeof(DecimalRecord) == 14);
static_assert(offsetof(DecimalRecord, digits) == 0);
static_assert(offsetof(DecimalRecord, sign) == 9);
static_assert(offsetof(DecimalRecord, exponent) == 10);
static_assert(offsetof(DecimalRecord, lastDigit) == 12);

constexpr uInt8 kDecimalNegative = 0x80;
constexpr int16 kDecimalInfinity = 32767;  // exponent of an infinity (with the sign)
constexpr int16 kDecimalNaN = 32766;       // exponent of a NaN
constexpr int32 kDecimalMaxDigits = 18;
constexpr int32 kDecimalMaxLastDigit = kDecimalMaxDigits - 1;

// Entries of the powers-of-ten table: 1, then 10^(2^k) for k = 0..12.
constexpr int kPowersOfTenCount = 14;

extern "C" {
// Resets the unit: control word 0x037F (all exceptions masked, 64-bit significands, nearest).
void FPUInit();
// Builds the powers-of-ten table (1, then 10^(2^k) for k = 0..12).
void PowersOfTenInit();
// The powers-of-ten table, read-only once PowersOfTenInit has run.
extern floatExt gPowersOfTen[kPowersOfTenCount];
// Do nothing; the number routines call them around conversions (two entry points).
void FPUNoOp();
void FPUNoOp2();
// Copies n bytes from src to dst; correct for overlapping ranges. A count <= 0 copies nothing.
void MoveBlock(const void* src, void* dst, int32 n);
// Sets n bytes at dst to 0. A count <= 0 clears nothing.
void ClearBlock(void* dst, int32 n);
// Atomically sets bit 0 of the word and returns its previous value (0 or 1).
int32 TestAndSetBit0(volatile uInt32* word);
// The unit's status word.
uInt16 GetFPUStatus();

// Stands for a routine of a 16-bit external-code library: shows the alert registered with
// SetCIN16BitDLLAlertHook (none by default) and returns 0. It removes its one argument itself.
int32 __stdcall Absent16BitRoutine(uInt32 arg);
// Registers the alert that Absent16BitRoutine shows (the run-time's CIN16BitDLLAlert).
void SetCIN16BitDLLAlertHook(void (*alert)());

// Continues at the procedure stored in gStoredProc with the caller's arguments and returns its
// result (cast CallStoredProc to the procedure's type to call it). With no procedure stored it
// returns 0.
extern void* gStoredProc;
void CallStoredProc();

// Register-stack routines: elementary functions (x → f x; complex z → f z).
void ExtExp2M1();  // 2^y - 1, used by the hyperbolic functions
void ExtSinh();
void ExtCosh();
void ExtTanh();
void ExtAsinh();
void ExtAcosh();
void ExtAtanh();
void ExtLog1p();
void ExtPow();  // base st(0), exponent st(1) → base^exponent
void ExtExp2();
void CxToPolar();  // (re, im) → (magnitude, angle)
void PolarToCx();  // (magnitude, angle) → (re, im)
void CxDivide();   // divisor st(0..1), dividend st(2..3) → quotient
void CxRecip();
void CxSin();
void CxCos();
void CxTan();
void CxCot();
void CxSinh();
void CxCosh();
void CxTanh();
void CxSinCos();   // z → cos z in st(0..1), sin z in st(2..3)
void CxExtract();  // z → exponent of re, of im, significand of re, of im
void CxSinc();
void CxAsin();
void CxAcos();
void CxAsinh();
void CxAcosh();
void CxAtan();
void CxAtanh();

// The bodies behind the register-stack routines above, for C++ callers that hold their
// operands in memory: v[0] stands for st(0), v[1] for st(1) and so on, on entry the operands and
// on return the results. They run under the caller's control word.
void NKBodyExp2(floatExt* v);
void NKBodySinh(floatExt* v);
void NKBodyCosh(floatExt* v);
void NKBodyTanh(floatExt* v);
void NKBodyAsinh(floatExt* v);
void NKBodyAcosh(floatExt* v);
void NKBodyAtanh(floatExt* v);
void NKBodyLog1p(floatExt* v);
void NKBodyCxToPolar(floatExt* v);
void NKBodyPolarToCx(floatExt* v);
void NKBodyCxSin(floatExt* v);
void NKBodyCxCos(floatExt* v);
void NKBodyCxTan(floatExt* v);
void NKBodyCxSinh(floatExt* v);
void NKBodyCxCosh(floatExt* v);
void NKBodyCxTanh(floatExt* v);

// Loads: push the value at the address. Callable from C++ as declared (a long double result).
floatExt I8ToExt(const int8* p);
floatExt I16ToExt(const int16* p);
floatExt I32ToExt(const int32* p);
floatExt I64ToExt(const int64* p);
floatExt U32ToExt(const uInt32* p);
floatExt U64ToExt(const uInt64* p);
floatExt SglToExt(const float32* p);
floatExt DblToExt(const float64* p);
floatExt LoadExt(const floatExt* p);
// Pushes the record's value and returns 1 in eax; callable from C++ for the value.
floatExt DecimalToExt(const DecimalRecord* rec);

// Stores: pop st(0) to the address; eax = 1, or 0 where the store failed (see numkernel.S).
void ExtToI8();
void ExtToI16();
void ExtToI32();
void ExtToI64();
void ExtToU32();
void ExtToU64();
void ExtToSgl();
void ExtToDbl();
void ExtToExt();
// Pops st(0) and fills the record; stack arguments: int32 digits, DecimalRecord* record.
void ExtToDecimal();

// Calls a register-stack routine from C++: pushes io[nin-1] .. io[0] (io[0] ends in st(0)) and
// the nargs 32-bit stack arguments (args[0] nearest), calls the routine, stores the nout results
// st(0) .. into io[0] .. and returns eax.
int32 NKCallX87(void (*routine)(), floatExt* io, int32 nin, int32 nout, const uInt32* args, int32 nargs);
}
