# Test shims for the register-stack routines: load the operands from memory onto the x87 stack
# above two sentinel values, push the stack arguments, fill the general registers with known
# patterns, call the routine, then record the registers, the stack-pointer change, the results
# and the sentinels. Single-threaded use only (the frame is global).

        .intel_syntax noprefix

        .data
        .p2align 4
        .globl  _gShimIo
_gShimIo:        .space 72          # six 12-byte values: operands in, results out
        .globl  _gShimSentinels
_gShimSentinels: .space 24          # the two values below the operands, as found afterwards
        .globl  _gShimRoutine
_gShimRoutine:   .long 0
        .globl  _gShimNin
_gShimNin:       .long 0
        .globl  _gShimNout
_gShimNout:      .long 0
        .globl  _gShimNargs
_gShimNargs:     .long 0
        .globl  _gShimArgs
_gShimArgs:      .space 16
        .globl  _gShimRegs
_gShimRegs:      .space 28          # ebx, esi, edi, ebp, ecx, edx, eax after the call
        .globl  _gShimEspDelta
_gShimEspDelta:  .long 0
        .globl  _gShimStatus
_gShimStatus:    .long 0
savedEsp:        .long 0
espBefore:       .long 0

        .text
        .globl  _NKShimRun
        .def    _NKShimRun; .scl 2; .type 32; .endef
        .p2align 4
_NKShimRun:
        push    ebp
        push    ebx
        push    esi
        push    edi
        mov     [savedEsp], esp
        fldpi
        fldl2e
        mov     ecx, [_gShimNin]
1:      test    ecx, ecx
        jle     2f
        dec     ecx
        imul    eax, ecx, 12
        fld     tbyte ptr [_gShimIo+eax]
        jmp     1b
2:      mov     ecx, [_gShimNargs]
3:      test    ecx, ecx
        jle     4f
        dec     ecx
        push    dword ptr [_gShimArgs+ecx*4]
        jmp     3b
4:      mov     [espBefore], esp
        mov     ebx, 0x11111111
        mov     esi, 0x22222222
        mov     edi, 0x33333333
        mov     ebp, 0x44444444
        mov     ecx, 0x55555555
        mov     edx, 0x66666666
        mov     eax, 0x77777777
        call    dword ptr [_gShimRoutine]
        mov     [_gShimRegs], ebx
        mov     [_gShimRegs+4], esi
        mov     [_gShimRegs+8], edi
        mov     [_gShimRegs+12], ebp
        mov     [_gShimRegs+16], ecx
        mov     [_gShimRegs+20], edx
        mov     [_gShimRegs+24], eax
        mov     eax, esp
        sub     eax, [espBefore]
        mov     [_gShimEspDelta], eax
        mov     esp, [savedEsp]
        xor     ecx, ecx
5:      cmp     ecx, [_gShimNout]
        jge     6f
        imul    edx, ecx, 12
        fstp    tbyte ptr [_gShimIo+edx]
        inc     ecx
        jmp     5b
6:      fstp    tbyte ptr [_gShimSentinels]
        fstp    tbyte ptr [_gShimSentinels+12]
        xor     eax, eax
        fnstsw  ax
        mov     [_gShimStatus], eax
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret

# Leaves three values on the register stack (for the reset test).
        .globl  _NKShimPushThree
        .def    _NKShimPushThree; .scl 2; .type 32; .endef
        .p2align 4
_NKShimPushThree:
        fldz
        fld1
        fldpi
        ret
