// uint32_t standin_call_misaligned(void* fn, uint32_t a0, uint32_t a1, uint32_t misalignment)
//
// A caller built for 16-byte stacks has esp % 16 == 0 at its call instruction. This one leaves
// esp % 16 == (16 - misalignment) % 16 there, so the callee starts `misalignment` bytes off.
        .text
        .globl  standin_call_misaligned
        .type   standin_call_misaligned, @function
standin_call_misaligned:
        pushl   %ebp
        movl    %esp, %ebp
        andl    $-16, %esp
        subl    $8, %esp            // the two argument words below end on a 16-byte boundary
        subl    20(%ebp), %esp      // then step `misalignment` bytes further down
        pushl   16(%ebp)            // a1
        pushl   12(%ebp)            // a0
        call    *8(%ebp)
        movl    %ebp, %esp
        popl    %ebp
        ret
        .size   standin_call_misaligned, .-standin_call_misaligned
        .section .note.GNU-stack,"",@progbits
