#include "child_task.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

namespace tovali {

namespace {

using Clock = std::chrono::steady_clock;

// Exit codes of the child besides 0: an answer that could not be written, work that
// threw, or an allocation refused by the memory limit.
constexpr int kWriteFailed = 90;
constexpr int kWorkThrew = 91;
constexpr int kOutOfMemory = 92;

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(kWriteFailed);
        done += static_cast<std::size_t>(n);
    }
}

// Until the work starts, the child makes only system calls and allocates nothing, as
// async-signal-safe code must: the parent may have other threads. The work itself relies on
// the C library's allocator staying usable after a fork, as glibc's does.

// The first process the kernel's out-of-memory killer takes. Without /proc the child keeps
// its inherited score: that is no reason to refuse the work.
void volunteer_for_oom_killer() {
    const int fd = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    constexpr char kFirst[] = "1000";
    while (::write(fd, kFirst, sizeof kFirst - 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

// The address space this process has mapped now, in bytes; 0 when it cannot be read.
rlim_t mapped_bytes(long page_size) {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64];
    ssize_t n;
    while ((n = ::read(fd, text, sizeof text)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    // The first field is the size in pages.
    rlim_t pages = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        pages = pages * 10 + static_cast<rlim_t>(text[i] - '0');
    }
    return pages * static_cast<rlim_t>(page_size);
}

// The child may map `memory_bytes` more than the copy of its parent it starts as. The limit
// is relative because that copy holds all the parent's mappings (libraries, other threads'
// stacks, the picture), which vary from one program to another.
void limit_memory(std::uint64_t memory_bytes, long page_size) {
    if constexpr (!kChildMemoryLimited) return;
    const rlim_t mapped = mapped_bytes(page_size);
    if (mapped == 0) return;
    const rlimit space{mapped + memory_bytes, mapped + memory_bytes};
    ::setrlimit(RLIMIT_AS, &space);
    // The work's allocations that the limit refuses end the child with a status of its own
    // rather than an exception the work might swallow.
    std::set_new_handler([] { ::_exit(kOutOfMemory); });
}

// The child's side: limits first, then the work, then the answer. Never returns.
[[noreturn]] void run_child(int answer_fd, const std::function<std::string()>& work,
                            Clock::time_point deadline, std::uint64_t memory_bytes,
                            long page_size) {
    // Ends with its parent (the thread that forked it, which waits for it).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Other descriptors (a listening socket, another child's pipe) must not stay open for
    // as long as this child runs.
    if (answer_fd > 3) ::close_range(3, static_cast<unsigned>(answer_fd) - 1, 0);
    ::close_range(static_cast<unsigned>(answer_fd) + 1, ~0U, 0);
    volunteer_for_oom_killer();
    // The CPU limit in whole seconds, rounded up; SIGXCPU would write a core file.
    const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now());
    const rlim_t seconds = static_cast<rlim_t>(std::max<long long>(1, left.count()));
    const rlimit cpu{seconds, seconds + 1};
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::setrlimit(RLIMIT_CPU, &cpu);
    limit_memory(memory_bytes, page_size);
    try {
        write_all(answer_fd, work());
    } catch (const std::bad_alloc&) {
        ::_exit(kOutOfMemory);
    } catch (const std::exception&) {
        ::_exit(kWorkThrew);
    }
    ::_exit(0);
}

std::string exit_text(int status) {
    // Not the deadline's kill (that is a timeout): most likely the out-of-memory killer.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        return "the reader was stopped by the system, most likely for lack of memory";
    }
    if (WIFSIGNALED(status)) {
        return std::string("the reader stopped with signal ") + ::strsignal(WTERMSIG(status));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kWorkThrew) return "the reader failed";
    if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemory) {
        return "the picture needs more memory than the reader may use";
    }
    return "the reader stopped with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

ChildOutcome run_in_child(const std::function<std::string()>& work, Clock::time_point deadline,
                          std::uint64_t memory_bytes) {
    ChildOutcome outcome;
    const long page_size = ::sysconf(_SC_PAGESIZE);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        outcome.error = std::string("cannot start the reader: ") + std::strerror(errno);
        return outcome;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        outcome.error = std::string("cannot start the reader: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return outcome;
    }
    if (pid == 0) {
        ::close(fds[0]);
        run_child(fds[1], work, deadline, memory_bytes, page_size);
    }
    ::close(fds[1]);

    // 1. The answer, up to the end of the pipe (the child has closed it by exiting) or the
    // deadline.
    bool ended = false;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd wait{fds[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);

    // 2. The child is reaped in every case; past the deadline it is killed first.
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool cpu_limit = WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU;
    if (!ended || cpu_limit) {
        outcome.status = ChildOutcome::Status::timed_out;
        outcome.output.clear();
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome.status = ChildOutcome::Status::done;
    } else {
        outcome.error = exit_text(status);
        outcome.output.clear();
    }
    return outcome;
}

}  // namespace tovali
