// quorvan-script-runner: runs one handler call of a script for a host that does not trust the
// script, in a process of its own that the host can lose without harm. The interpreter does not
// check a compiled script when it loads it, so a damaged or hostile one can make it read and
// write out of bounds; here that ends this process, not the host.
//
// The request arrives on standard input and the answer leaves on standard output
// (RunnerProtocol.h). Before the first byte of the request is read the process gives up what a
// script has no use for: other descriptors, new files, child processes, privileges, and more
// than a bounded amount of CPU time and address space. Once the request is read, a system-call
// filter leaves it only memory, its pipes and its own end.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "RunnerProtocol.h"
#include "Script.h"

#if defined(__SANITIZE_ADDRESS__)
#define QOR_RUNNER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_RUNNER_SANITIZED 1
#endif
#endif
#ifndef QOR_RUNNER_SANITIZED
#define QOR_RUNNER_SANITIZED 0
#endif

// The leak check at exit needs descriptors and a tracer thread that the confinement takes away
// (it then dies by SIGKILL); the same code is checked for leaks where the tests run it.
#if QOR_RUNNER_SANITIZED
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

namespace {

using namespace qor::scripting;

// Exit statuses besides 0 (answered).
constexpr int kBadRequest = 2;
constexpr int kNoConfinement = 3;

bool limit(int resource, rlim_t value) {
    const rlimit r{value, value};
    return setrlimit(resource, &r) == 0;
}

bool confine() {
    closefrom(STDERR_FILENO + 1);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    // CPU seconds: far above any budgeted run, a stop for one that is not (the host's own time
    // limit is shorter and kills it first).
    bool confined = limit(RLIMIT_CPU, 10) && limit(RLIMIT_CORE, 0) && limit(RLIMIT_FSIZE, 0) &&
                    limit(RLIMIT_NOFILE, STDERR_FILENO + 1);
    // The address-sanitizer runtime of test builds reserves terabytes of address space for its
    // shadow memory and starts threads of its own, so those builds leave these two out.
    if (!QOR_RUNNER_SANITIZED)
        confined =
            confined && limit(RLIMIT_AS, rlim_t(kMaxRunnerMemory) * 2) && limit(RLIMIT_NPROC, 0);
    return confined;
}

#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#endif

// From here on the process may only use memory, its two pipes, the clock and end itself;
// any other system call kills it. A script that takes over the interpreter can still do no
// more than answer wrongly. (On an architecture not listed above the rlimits stand alone.)
bool allowOnlyComputing() {
#if defined(__x86_64__) || defined(__aarch64__)
    constexpr std::uint32_t kAllowed[] = {
        SYS_read,          SYS_write,       SYS_exit,         SYS_exit_group,
        SYS_rt_sigreturn,  SYS_brk,         SYS_mmap,         SYS_munmap,
        SYS_mremap,        SYS_madvise,     SYS_mprotect,     SYS_futex,
        SYS_clock_gettime, SYS_getpid,      SYS_gettid,       SYS_rt_sigprocmask,
        SYS_tgkill,        SYS_sigaltstack, SYS_rt_sigaction,
    };
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (std::uint32_t call : kAllowed) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
    return true;
#endif
}

bool readRequest(std::string& request) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (request.size() + static_cast<std::size_t>(got) > kMaxRequestBytes) return false;
        request.append(buffer, static_cast<std::size_t>(got));
    }
}

bool writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

int main(int argc, char**) {
    if (argc > 1) {
        std::fputs(
            "usage: quorvan-script-runner < request\n"
            "Runs one handler call of a script for the program that started it.\n",
            stderr);
        return kBadRequest;
    }
    if (!confine()) return kNoConfinement;
    std::string bytes;
    if (!readRequest(bytes)) return kBadRequest;
    std::optional<RunnerRequest> request = decodeRequest(bytes);
    if (!request) return kBadRequest;
    bytes.clear();
    bytes.shrink_to_fit();
    if (!allowOnlyComputing()) return kNoConfinement;
    const std::string answer = callHandler(request->script, request->form, request->handler,
                                           request->argument, request->limits);
    return writeAll(encodeAnswer(answer)) ? 0 : kBadRequest;
}
