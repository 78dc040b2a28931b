/*
 * Installs a seccomp filter on the calling thread and a process-wide SIGSYS handler that work as a
 * pair. A filtered call raises the signal; the handler reads number and arguments from the saved
 * registers, repeats the call through the assembly stub and puts the result back. The filter
 * recognises the stub by its return address, so the repeated call is not trapped again. A
 * thread-local flag decides whether a trap adds to the shared atomic count.
 */
#include "SyscallTrapSupport.h"

#include <atomic>
#include <csignal>
#include <cstddef>

#if defined(__x86_64__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

// The one place armed threads enter the kernel from: (number, six arguments).
extern "C" long qorTrappedSyscall(long, long, long, long, long, long, long);
extern "C" char qorTrappedSyscallReturn[];
// Shifts the C argument registers into the kernel's order; each register is read before it is
// overwritten, so the moves cannot be reordered freely. The seventh argument lies on the stack,
// just above the return address.
asm(R"(
    .text
    .globl qorTrappedSyscall
    .type qorTrappedSyscall, @function
qorTrappedSyscall:
    mov %rdi, %rax
    mov %rsi, %rdi
    mov %rdx, %rsi
    mov %rcx, %rdx
    mov %r8, %r10
    mov %r9, %r8
    mov 8(%rsp), %r9
    syscall
    .globl qorTrappedSyscallReturn
qorTrappedSyscallReturn:
    ret
    .size qorTrappedSyscall, . - qorTrappedSyscall
)");
#endif

namespace qor::test {
namespace {

__attribute__((tls_model("initial-exec"))) thread_local bool tTrapCounting = false;
std::atomic<std::int64_t> gTrappedCalls{0};

#if defined(__x86_64__)
// SIGSYS is blocked while this runs, so a system call made here outside the stub would be trapped
// again and end the process.
void onTrap(int, siginfo_t*, void* context) {
    auto& registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    if (tTrapCounting) gTrappedCalls.fetch_add(1, std::memory_order_relaxed);
    // The kernel's raw result, a negative errno on failure, goes into the saved RAX, which the
    // interrupted code sees once the handler returns.
    registers[REG_RAX] = qorTrappedSyscall(registers[REG_RAX], registers[REG_RDI], registers[REG_RSI],
                                           registers[REG_RDX], registers[REG_R10], registers[REG_R8],
                                           registers[REG_R9]);
}

bool installHandler() {
    struct sigaction action {};
    action.sa_sigaction = &onTrap;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGSYS, &action, nullptr) == 0;
}
#endif

}  // namespace

bool CSyscallTrap::armThisThread() {
#if defined(__x86_64__)
    // Runs once per process, and before the filter: an unhandled SIGSYS kills the process.
    static const bool handled = installHandler();
    if (!handled) return false;
    // BPF compares 32-bit words, so 0x7f0012345678 is checked as 0x12345678, then 0x7f00.
    const auto ip = reinterpret_cast<std::uint64_t>(&qorTrappedSyscallReturn[0]);
    constexpr std::uint32_t kIpLow = offsetof(seccomp_data, instruction_pointer);
    constexpr std::uint32_t kIpHigh = kIpLow + 4;
    // Let through: other architectures' calls (none here), calls from the
    // stub, returns from the handler, and thread creation and exit (a call
    // made from a handler cannot start a thread); trap the rest.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kIpLow),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(ip), 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kIpHigh),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(ip >> 32), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // Without this an unprivileged thread may not install a filter.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
    return false;
#endif
}

std::int64_t CSyscallTrap::counted() { return gTrappedCalls.load(); }

CSyscallTrap::CSyscallTrap() { tTrapCounting = true; }

CSyscallTrap::~CSyscallTrap() { tTrapCounting = false; }

}  // namespace qor::test
