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

        .section .rdata,"dr"
        .p2align 2
kControlWord:
        .word   0x037F
