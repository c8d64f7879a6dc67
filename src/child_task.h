// Work that may not end on its own, such as a decoder's search of a picture from outside,
// run where it can be stopped: in a child process that is killed at a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tovali {

struct ChildOutcome {
    enum class Status {
        done,       // `output` holds what the work returned
        timed_out,  // the deadline (or the child's CPU limit) ended the work
        failed,     // the child could not start, or ended without an answer; see `error`
    };
    Status status = Status::failed;
    std::string output;
    std::string error;
};

// Whether `run_in_child` limits the child's address space in this build. Not under
// AddressSanitizer: when the limit refuses its runtime memory, it fails a check of its own
// instead of failing the allocation, and the child may hang until its deadline.
#if defined(__SANITIZE_ADDRESS__)  // gcc and clang alike
inline constexpr bool kChildMemoryLimited = false;
#else
inline constexpr bool kChildMemoryLimited = true;
#endif

// Runs `work` in a forked child and returns its text, or stops it at `deadline`. The child
// has a CPU limit matching the time left (so it ends even if this process dies first), may
// map at most `memory_bytes` more address space than it starts with (see
// `kChildMemoryLimited`; no limit when /proc cannot be read), is the first process the
// kernel's out-of-memory killer takes, has no core files, none of this process's
// descriptors but its answer pipe, and ends without running exit handlers. Work that runs
// out of memory gives `failed` with a text that says so. `work` runs on a copy of this
// process: it may read anything the caller holds but changes nothing here.
ChildOutcome run_in_child(const std::function<std::string()>& work,
                          std::chrono::steady_clock::time_point deadline,
                          std::uint64_t memory_bytes);

}  // namespace tovali
