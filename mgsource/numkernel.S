# Numeric kernel: x87 start-up, machine primitives, the register-stack entry points of the
# elementary functions and the loads and stores between memory and the register stack.
#
# The elementary functions keep the register-stack convention of compiled code: operands in
# st(0..3), results left in their place, general registers preserved (eax and the flags may
# change). Their bodies are C++ (numkernel.cpp) on long double; each entry point here moves the
# operands to a per-call frame on the stack, saves the rest of the caller's FPU state, calls the
# body on an empty register stack under the caller's control word, and pushes the results back.

        .intel_syntax noprefix
        .text

# void FPUInit(void): empty register stack, control word 0x037F.
        .globl  _FPUInit
        .def    _FPUInit; .scl 2; .type 32; .endef
        .p2align 4
_FPUInit:
        fninit
        fldcw   word ptr [kControlWord]
        ret

# Two entry points that do nothing; the number routines call them around conversions.
        .globl  _FPUNoOp
        .def    _FPUNoOp; .scl 2; .type 32; .endef
        .globl  _FPUNoOp2
        .def    _FPUNoOp2; .scl 2; .type 32; .endef
        .p2align 4
_FPUNoOp:
_FPUNoOp2:
        ret

# uInt16 GetFPUStatus(void)
        .globl  _GetFPUStatus
        .def    _GetFPUStatus; .scl 2; .type 32; .endef
        .p2align 4
_GetFPUStatus:
        xor     eax, eax
        fnstsw  ax
        ret

# int32 TestAndSetBit0(volatile uInt32* word): previous value of bit 0.
        .globl  _TestAndSetBit0
        .def    _TestAndSetBit0; .scl 2; .type 32; .endef
        .p2align 4
_TestAndSetBit0:
        mov     ecx, [esp+4]
        xor     eax, eax
        lock bts dword ptr [ecx], 0
        setc    al
        ret

# void MoveBlock(const void* src, void* dst, int32 n)
# Forward when the destination lies below the source or past the end of the source range,
# otherwise backward from the end; one odd byte, one odd 16-bit word, then 32-bit words.
# A count of zero or less copies nothing.
        .globl  _MoveBlock
        .def    _MoveBlock; .scl 2; .type 32; .endef
        .p2align 4
_MoveBlock:
        push    esi
        push    edi
        mov     esi, [esp+12]
        mov     edi, [esp+16]
        mov     ecx, [esp+20]
        test    ecx, ecx
        jle     .Lmove_done
        cmp     edi, esi
        jb      .Lmove_fwd
        mov     eax, esi
        add     eax, ecx
        jc      .Lmove_back
        cmp     eax, edi
        jbe     .Lmove_fwd
.Lmove_back:
        add     esi, ecx
        add     edi, ecx
        test    ecx, 1
        jz      1f
        dec     esi
        dec     edi
        mov     al, [esi]
        mov     [edi], al
1:      test    ecx, 2
        jz      2f
        sub     esi, 2
        sub     edi, 2
        mov     ax, [esi]
        mov     [edi], ax
2:      shr     ecx, 2
        jz      .Lmove_done
        sub     esi, 4
        sub     edi, 4
        std
        rep movsd
        cld
        jmp     .Lmove_done
.Lmove_fwd:
        cld
        test    ecx, 1
        jz      1f
        movsb
1:      test    ecx, 2
        jz      2f
        movsw
2:      shr     ecx, 2
        rep movsd
.Lmove_done:
        pop     edi
        pop     esi
        ret

# void ClearBlock(void* dst, int32 n): one odd byte, one odd 16-bit word, then 32-bit words.
        .globl  _ClearBlock
        .def    _ClearBlock; .scl 2; .type 32; .endef
        .p2align 4
_ClearBlock:
        push    edi
        mov     edi, [esp+8]
        mov     ecx, [esp+12]
        test    ecx, ecx
        jle     .Lclear_done
        cld
        xor     eax, eax
        test    ecx, 1
        jz      1f
        stosb
1:      test    ecx, 2
        jz      2f
        stosw
2:      shr     ecx, 2
        rep stosd
.Lclear_done:
        pop     edi
        ret


# ---- Register-stack entry points with C++ bodies ----
# Frame (164 bytes below the saved ecx and edx): [esp] and [esp+4] the body's arguments (the
# value array and the caller's stack arguments), [esp+8] four 12-byte values st(0)..st(3),
# [esp+56] the caller's FPU state (108 bytes). The body runs on an empty register stack under the
# caller's control word (the polar conversions on a reset unit, reset = 1); exception flags it
# raises are merged into the caller's status where the caller masks them. eax is the body's
# result (the stores of the decimal conversions return it).
.macro X87ENTRY name, body, nin, nout, reset=0
        .globl  _\name
        .def    _\name; .scl 2; .type 32; .endef
        .p2align 4
_\name:
        push    ecx
        push    edx
        sub     esp, 164
  .if \nin >= 1
        fstp    tbyte ptr [esp+8]
  .endif
  .if \nin >= 2
        fstp    tbyte ptr [esp+20]
  .endif
  .if \nin >= 3
        fstp    tbyte ptr [esp+32]
  .endif
  .if \nin >= 4
        fstp    tbyte ptr [esp+44]
  .endif
        fnsave  [esp+56]
  .if \reset == 0
        fldcw   word ptr [esp+56]
  .endif
        lea     eax, [esp+8]
        mov     [esp], eax
        lea     eax, [esp+176]
        mov     [esp+4], eax
        call    _\body
        mov     ecx, eax
        fnstsw  ax
        and     ax, word ptr [esp+56]
        and     ax, 0x3F
        or      word ptr [esp+60], ax
        frstor  [esp+56]
  .if \nout >= 4
        fld     tbyte ptr [esp+44]
  .endif
  .if \nout >= 3
        fld     tbyte ptr [esp+32]
  .endif
  .if \nout >= 2
        fld     tbyte ptr [esp+20]
  .endif
  .if \nout >= 1
        fld     tbyte ptr [esp+8]
  .endif
        mov     eax, ecx
        add     esp, 164
        pop     edx
        pop     ecx
        ret
.endm

        X87ENTRY ExtExp2M1, NKBodyExp2M1, 1, 1
        X87ENTRY ExtSinh, NKBodySinh, 1, 1
        X87ENTRY ExtCosh, NKBodyCosh, 1, 1
        X87ENTRY ExtTanh, NKBodyTanh, 1, 1
        X87ENTRY ExtAsinh, NKBodyAsinh, 1, 1
        X87ENTRY ExtAcosh, NKBodyAcosh, 1, 1
        X87ENTRY ExtAtanh, NKBodyAtanh, 1, 1
        X87ENTRY ExtLog1p, NKBodyLog1p, 1, 1
        X87ENTRY ExtPow, NKBodyPow, 2, 1
        X87ENTRY ExtExp2, NKBodyExp2, 1, 1
        X87ENTRY CxToPolar, NKBodyCxToPolar, 2, 2, 1
        X87ENTRY PolarToCx, NKBodyPolarToCx, 2, 2, 1
        X87ENTRY CxDivide, NKBodyCxDivide, 4, 2
        X87ENTRY CxRecip, NKBodyCxRecip, 2, 2
        X87ENTRY CxSin, NKBodyCxSin, 2, 2
        X87ENTRY CxCos, NKBodyCxCos, 2, 2
        X87ENTRY CxTan, NKBodyCxTan, 2, 2
        X87ENTRY CxCot, NKBodyCxCot, 2, 2
        X87ENTRY CxSinh, NKBodyCxSinh, 2, 2
        X87ENTRY CxCosh, NKBodyCxCosh, 2, 2
        X87ENTRY CxTanh, NKBodyCxTanh, 2, 2
        X87ENTRY CxSinCos, NKBodyCxSinCos, 2, 4
        X87ENTRY CxExtract, NKBodyCxExtract, 2, 4
        X87ENTRY CxSinc, NKBodyCxSinc, 2, 2
        X87ENTRY CxAsin, NKBodyCxAsin, 2, 2
        X87ENTRY CxAcos, NKBodyCxAcos, 2, 2
        X87ENTRY CxAsinh, NKBodyCxAsinh, 2, 2
        X87ENTRY CxAcosh, NKBodyCxAcosh, 2, 2
        X87ENTRY CxAtan, NKBodyCxAtan, 2, 2
        X87ENTRY CxAtanh, NKBodyCxAtanh, 2, 2
        X87ENTRY ExtToDecimal, NKBodyExtToDecimal, 1, 0
        X87ENTRY DecimalToExt, NKBodyDecimalToExt, 0, 1

# ---- Loads: push the value at the address [esp+4]; no general register changes ----

.macro FUNC name
        .globl  _\name
        .def    _\name; .scl 2; .type 32; .endef
        .p2align 4
_\name:
.endm

        FUNC I8ToExt
        push    eax
        mov     eax, [esp+8]
        movsx   eax, byte ptr [eax]
        push    eax
        fild    dword ptr [esp]
        pop     eax
        pop     eax
        ret

        FUNC I16ToExt
        push    eax
        mov     eax, [esp+8]
        fild    word ptr [eax]
        pop     eax
        ret

        FUNC I32ToExt
        push    eax
        mov     eax, [esp+8]
        fild    dword ptr [eax]
        pop     eax
        ret

        FUNC I64ToExt
        push    eax
        mov     eax, [esp+8]
        fild    qword ptr [eax]
        pop     eax
        ret

# As a 64-bit integer with a zero high half.
        FUNC U32ToExt
        push    eax
        mov     eax, [esp+8]
        push    0
        push    dword ptr [eax]
        fild    qword ptr [esp]
        add     esp, 8
        pop     eax
        ret

# Below 2^63 a 64-bit integer; above, the extended value with the 64 bits as significand and
# exponent 63 (exact).
        FUNC U64ToExt
        push    eax
        mov     eax, [esp+8]
        test    byte ptr [eax+7], 0x80
        jnz     1f
        fild    qword ptr [eax]
        pop     eax
        ret
1:      push    ecx
        sub     esp, 12
        mov     ecx, [eax]
        mov     [esp], ecx
        mov     ecx, [eax+4]
        mov     [esp+4], ecx
        mov     word ptr [esp+8], 0x403E
        fld     tbyte ptr [esp]
        add     esp, 12
        pop     ecx
        pop     eax
        ret

        FUNC SglToExt
        push    eax
        mov     eax, [esp+8]
        fld     dword ptr [eax]
        pop     eax
        ret

        FUNC DblToExt
        push    eax
        mov     eax, [esp+8]
        fld     qword ptr [eax]
        pop     eax
        ret

        FUNC LoadExt
        push    eax
        mov     eax, [esp+8]
        fld     tbyte ptr [eax]
        pop     eax
        ret

# ---- Stores: pop st(0) to the address [esp+4]; eax the result, no other register changes ----

# Saturated integer stores. Above the upper bound stores the bound, below the lower bound (or a
# NaN, which fails the first comparison) stores the lower bound, both returning 1; otherwise the
# value is rounded with the current rounding and stored, returning 0 when the unit reports an
# invalid, zero-divide or overflow condition.
.macro INTSTORE name, kmax, kmin, width, vmax, vmin
        FUNC \name
        push    edx
        mov     edx, [esp+8]
        fld     qword ptr [\kmax]
        fucomip st, st(1)
        jp      2f
        jb      1f
        fld     qword ptr [\kmin]
        fucomip st, st(1)
        ja      2f
        fnclex
  .if \width == 8
        sub     esp, 4
        fistp   word ptr [esp]
        movzx   eax, byte ptr [esp]
        mov     [edx], al
        add     esp, 4
  .elseif \width == 16
        fistp   word ptr [edx]
  .elseif \width == 32
        fistp   dword ptr [edx]
  .else
        sub     esp, 8
        fistp   qword ptr [esp]
        mov     eax, [esp]
        mov     [edx], eax
        add     esp, 8
  .endif
        fnstsw  ax
        test    al, 0x0D
        setz    al
        movzx   eax, al
        pop     edx
        ret
1:      fstp    st(0)
  .if \width == 8
        mov     byte ptr [edx], \vmax
  .elseif \width == 16
        mov     word ptr [edx], \vmax
  .else
        mov     dword ptr [edx], \vmax
  .endif
        mov     eax, 1
        pop     edx
        ret
2:      fstp    st(0)
  .if \width == 8
        mov     byte ptr [edx], \vmin
  .elseif \width == 16
        mov     word ptr [edx], \vmin
  .else
        mov     dword ptr [edx], \vmin
  .endif
        mov     eax, 1
        pop     edx
        ret
.endm

        INTSTORE ExtToI8, kMaxI8, kMinI8, 8, 127, -128
        INTSTORE ExtToI16, kMaxI16, kMinI16, 16, 32767, -32768
        INTSTORE ExtToI32, kMaxI32, kMinI32, 32, 2147483647, -2147483648
        INTSTORE ExtToU32, kMaxU32, kMinU32, 64, 0xFFFFFFFF, 0

# Rounded 64-bit store; 0 when invalid (the integer indefinite is then stored).
        FUNC ExtToI64
        push    edx
        mov     edx, [esp+8]
        fnclex
        fistp   qword ptr [edx]
        fnstsw  ax
        test    al, 0x01
        setz    al
        movzx   eax, al
        pop     edx
        ret

# A negative value (sign bit set, -0 and negative NaNs too) is stored as a signed integer,
# returning 0; below 2^63 rounded, 1; from 2^63 below 2^64 the significand (the value itself),
# 1; larger values, +inf and NaNs store the integer indefinite and return 0. A value just below
# 2^63 that rounds up to it stores the indefinite 0x8000000000000000, which is 2^63 unsigned.
        FUNC ExtToU64
        push    edx
        mov     edx, [esp+8]
        fxam
        fnstsw  ax
        test    ah, 0x02
        jnz     3f
        fld     qword ptr [kTwoTo63]
        fucomip st, st(1)
        jp      3f
        ja      2f
        fld     qword ptr [kTwoTo64]
        fucomip st, st(1)
        jp      3f
        jbe     3f
        sub     esp, 12
        fstp    tbyte ptr [esp]
        mov     eax, [esp]
        mov     [edx], eax
        mov     eax, [esp+4]
        mov     [edx+4], eax
        add     esp, 12
        mov     eax, 1
        pop     edx
        ret
2:      fistp   qword ptr [edx]
        mov     eax, 1
        pop     edx
        ret
3:      fistp   qword ptr [edx]
        xor     eax, eax
        pop     edx
        ret

# Floating stores round to the target precision (overflow gives the infinity of the sign, which
# is also what an infinite source stores); they return 1.
        FUNC ExtToSgl
        push    edx
        mov     edx, [esp+8]
        fstp    dword ptr [edx]
        mov     eax, 1
        pop     edx
        ret

        FUNC ExtToDbl
        push    edx
        mov     edx, [esp+8]
        fstp    qword ptr [edx]
        mov     eax, 1
        pop     edx
        ret

        FUNC ExtToExt
        push    edx
        mov     edx, [esp+8]
        fstp    tbyte ptr [edx]
        mov     eax, 1
        pop     edx
        ret

# ---- Stubs and trampolines ----

# int32 __stdcall Absent16BitRoutine(uInt32): alerts through the registered hook, returns 0 and
# removes its argument.
        FUNC Absent16BitRoutine
        .globl  "_Absent16BitRoutine@4"
"_Absent16BitRoutine@4":
        mov     eax, [_gCIN16BitDLLAlertHook]
        test    eax, eax
        jz      1f
        call    eax
1:      xor     eax, eax
        ret     4

# Continues at the procedure stored in gStoredProc; the caller's arguments and return address are
# left as they are, so the procedure returns straight to the caller.
        FUNC CallStoredProc
        cmp     dword ptr [_gStoredProc], 0
        je      1f
        jmp     dword ptr [_gStoredProc]
1:      xor     eax, eax
        ret

# int32 NKCallX87(routine, io, nin, nout, args, nargs): C++ access to the register-stack routines.
        FUNC NKCallX87
        push    ebp
        mov     ebp, esp
        push    ebx
        push    esi
        push    edi
        mov     esi, [ebp+12]
        mov     ecx, [ebp+16]
1:      test    ecx, ecx
        jle     2f
        dec     ecx
        imul    eax, ecx, 12
        fld     tbyte ptr [esi+eax]
        jmp     1b
2:      mov     ecx, [ebp+28]
        mov     edx, [ebp+24]
3:      test    ecx, ecx
        jle     4f
        dec     ecx
        push    dword ptr [edx+ecx*4]
        jmp     3b
4:      call    dword ptr [ebp+8]
        lea     esp, [ebp-12]
        mov     esi, [ebp+12]
        xor     ecx, ecx
5:      cmp     ecx, [ebp+20]
        jge     6f
        imul    edx, ecx, 12
        fstp    tbyte ptr [esi+edx]
        inc     ecx
        jmp     5b
6:      pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret

        .section .rdata,"dr"
        .p2align 3
kMaxI8:   .double 127.0
kMinI8:   .double -128.0
kMaxI16:  .double 32767.0
kMinI16:  .double -32768.0
kMaxI32:  .double 2147483647.0
kMinI32:  .double -2147483648.0
kMaxU32:  .double 4294967295.0
kMinU32:  .double 0.0
kTwoTo63: .double 9223372036854775808.0
kTwoTo64: .double 18446744073709551616.0
kControlWord:
        .word   0x037F
