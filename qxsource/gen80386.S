// The trampoline into compiled code.
//
// void* CallCode(void* resume, void* ds): enters the code at resume with the data-space header
// address in EBP. The code may change EBX, ECX, ESI and EDI and answers its next resume
// address in EAX (0 when it finished); all of them and EBP are restored here.
        .text
        .p2align 4
        .globl  _CallCode
_CallCode:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ecx
        movl    24(%esp), %eax          // resume
        movl    28(%esp), %ebp          // ds
        call    *%eax
        popl    %ecx
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
