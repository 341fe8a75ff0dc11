// Stand-ins for compiled code, run by the kernel tests: entered with the data-space header in
// EBP, they answer the next resume address in EAX. The data area after the 200-byte header:
//   +200 u32  calls left (the stub finishes when it reaches 0)
//   +204 u32  id written to the call log
//   +208 u32  when non-zero, the i16 at +212 becomes the requested priority at each call
//   +216 u32  the thread that made the last call
//   +220 u32  the slice word as the last call found it (gKTSliceAddr)
        .text
        .globl  _KTYieldStub
_KTYieldStub:
        movl    _gKTLogCount, %eax
        cmpl    $255, %eax
        jae     1f
        movl    204(%ebp), %ecx
        movl    %ecx, _gKTLog(,%eax,4)
        incl    _gKTLogCount
1:      cmpl    $0, 208(%ebp)
        je      2f
        movw    212(%ebp), %cx
        movw    %cx, 154(%ebp)
2:      movl    _gKTSliceAddr, %eax
        testl   %eax, %eax
        jz      4f
        movl    (%eax), %eax
        movl    %eax, 220(%ebp)
4:      call    _GetCurrentThreadId@0
        movl    %eax, 216(%ebp)
        decl    200(%ebp)
        jz      3f
        movl    $_KTYieldStub, %eax
        ret
3:      xorl    %eax, %eax
        ret

// Changes every register the code may change and answers EBP, the data space it received.
        .globl  _KTRegisterStub
_KTRegisterStub:
        movl    $0x11111111, %ebx
        movl    $0x22222222, %ecx
        movl    $0x33333333, %esi
        movl    $0x44444444, %edi
        movl    %ebp, %eax
        ret
