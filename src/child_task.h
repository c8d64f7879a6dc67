// Work that may not end on its own, such as a decoder's search of a picture from outside,
// run where it can be stopped: in a child process that is killed at a deadline.
#pragma once

#include <chrono>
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

// Runs `work` in a forked child and returns its text, or stops it at `deadline`. The child
// has a CPU limit matching the time left (so it ends even if this process dies first), no
// core files, none of this process's descriptors but its answer pipe, and ends without
// running exit handlers. `work` runs on a copy of this process: it may read anything the
// caller holds but changes nothing here. No memory limit is set: address-space limits break
// sanitizer builds, so `work` bounds its own memory.
ChildOutcome run_in_child(const std::function<std::string()>& work,
                          std::chrono::steady_clock::time_point deadline);

}  // namespace tovali
