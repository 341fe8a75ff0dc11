# Object-message dispatch. A sender leaves the stack exactly as its caller built it (return
# address, heap, ObjID, the message's further arguments), puts its message number in eax and
# enters the common body, which asks the message hook for the number to use, looks the method up
# in the receiver's class record and jumps to it: the method receives the sender's own arguments,
# whatever their number, and returns straight to the sender's caller.

        .intel_syntax noprefix
        .text

        .set    kClassTableLength, 206      # class ids 0..205 (kObjClassTableLength)
        .set    kLastSlotOffset, 76         # ObjClassRecord.lastSlot
        .set    kMethodsOffset, 100         # ObjClassRecord.methods

# Message number in eax; [esp] the caller's return address, [esp+4] heap, [esp+8] ObjID,
# [esp+12] the first further argument (read even when the message has none: it lies in the
# caller's frame).
        .p2align 4
ObjMsgSend:
        push    0                           # the sending routine's first two arguments: not
        push    0                           # passed by this system
        push    eax                         # message
        push    dword ptr [esp+24]          # first further argument
        push    dword ptr [esp+24]          # ObjID
        push    dword ptr [esp+24]          # heap
        push    dword ptr [esp+24]          # return address
        call    _ObjMsgHook
        add     esp, 28
        mov     edx, [esp+4]                # heap (a handle)
        mov     edx, [edx]                  # its data
        mov     ecx, [esp+8]                # ObjID
        mov     ecx, [edx+ecx-4]            # the class word before the object
        cmp     ecx, kClassTableLength
        jb      1f
        xor     ecx, ecx                    # outside the table: unbound, as id 0
1:      mov     ecx, [_gObjClassTable+ecx*4]
        mov     edx, [ecx+kLastSlotOffset]
        cmp     eax, edx                    # unsigned: a negative number counts as beyond
        jbe     2f
        mov     eax, edx
2:      jmp     dword ptr [ecx+kMethodsOffset+eax*4]

# int32 ObjMsgDispatch(int32 m, ObjHeap heap, ObjID id, ...): the same for a caller that names
# the message itself; the receiver and up to ten further argument words are passed on.
        .set    kForwardedWords, 12
        .globl  _ObjMsgDispatch
        .def    _ObjMsgDispatch; .scl 2; .type 32; .endef
        .p2align 4
_ObjMsgDispatch:
        push    ebp
        mov     ebp, esp
        mov     ecx, kForwardedWords
        lea     edx, [ebp+12+4*(kForwardedWords-1)]
3:      push    dword ptr [edx]
        sub     edx, 4
        dec     ecx
        jnz     3b
        mov     eax, [ebp+8]
        call    ObjMsgSend
        leave
        ret

        .macro  SENDER name, number
        .globl  _\name
        .def    _\name; .scl 2; .type 32; .endef
        .p2align 4
_\name:
        mov     eax, \number
        jmp     ObjMsgSend
        .endm

        SENDER  OError, 0
        SENDER  OStandardize, 1
        SENDER  OPrImage, 2
        SENDER  OPrDraw, 3
        SENDER  OMsg4, 4
        SENDER  OInit, 5
        SENDER  OPrInit, 5
        SENDER  OMsg6, 6
        SENDER  OEvent, 7
        SENDER  ODoit, 8
        SENDER  OMsg9, 9
        SENDER  OMsg10, 10
        SENDER  OAttr, 11
        SENDER  OLoad, 12
        SENDER  OUnload, 13
        SENDER  OMsg14, 14
        SENDER  OMsg15, 15
        SENDER  OAddObject, 16
        SENDER  OMsg17, 17
        SENDER  ODraw, 18
        SENDER  OSetColors, 19
        SENDER  OMsg20, 20
        SENDER  OMarkUpdate, 21
        SENDER  OInval, 22
        SENDER  OGetBounds, 23
        SENDER  OMsg24, 24
        SENDER  OSetBounds, 25
        SENDER  OOffset, 26
        SENDER  OCopy, 27
        SENDER  OMsg28, 28
        SENDER  OSelect, 29
        SENDER  ODragOutline, 30
        SENDER  OMsg31, 31
        SENDER  OMsg32, 32
        SENDER  OMsg33, 33
        SENDER  OMsg34, 34
        SENDER  OMsg35, 35
        SENDER  OGetData, 36
        SENDER  OHelp, 37
        SENDER  ODisplayVal, 38
        SENDER  OGetType, 39
        SENDER  OMsg40, 40
        SENDER  OSetIndicator, 41
        SENDER  OMsg42, 42
        SENDER  OPopup, 43
        SENDER  OMsg44, 44
        SENDER  OMsg45, 45
        SENDER  OMsg46, 46
        SENDER  OMsg47, 47
        SENDER  OBlink, 48
        SENDER  OMsg49, 49
        SENDER  OMsg50, 50
        SENDER  OMsg51, 51
        SENDER  OMsg52, 52
        SENDER  OMsg53, 53
        SENDER  OMsg54, 54
        SENDER  OAllocData, 55
        SENDER  OMsg56, 56
        SENDER  OMsg57, 57
        SENDER  OMsg58, 58
        SENDER  OMsg59, 59
        SENDER  OMsg60, 60
        SENDER  OMsg61, 61
