// Numeric kernel: x87 start-up, elementary functions in extended precision, the block and bit
// primitives, and the loads and stores of every numeric type to and from extended.
// The elementary functions and the load/store routines keep the x87 register-stack convention
// (operands and results on the register stack); they are declared here only so that their
// addresses can be taken. The block and bit primitives are plain cdecl functions.
#pragma once

#include "mgdefs.h"

extern "C" {
// Resets the unit: control word 0x037F (all exceptions masked, 64-bit significands, nearest).
void FPUInit();
// Builds the powers-of-ten table (1, then 10^(2^k) for k = 0..12).
void PowersOfTenInit();
// Do nothing; the number routines call them around conversions (two entry points).
void FPUNoOp();
void FPUNoOp2();
// Copies n bytes from src to dst; correct for overlapping ranges.
void MoveBlock(const void* src, void* dst, int32 n);
// Sets n bytes at dst to 0.
void ClearBlock(void* dst, int32 n);
// Atomically sets bit 0 of the word and returns its previous value (0 or 1).
int32 TestAndSetBit0(volatile uInt32* word);
// The unit's status word.
uInt16 GetFPUStatus();
}
