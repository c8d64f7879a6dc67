// Whether a path names a folder, asked where a share that stops answering cannot hold the
// caller.
#pragma once

#include <chrono>
#include <string>

namespace tovali::shell {

// True when `path` is a folder (symbolic links followed). The check runs on a thread of its
// own and is waited for at most `wait`: a check that has not answered by then (a network
// share that stopped answering holds it in the kernel) counts as false, and goes on alone.
// While a check of the same path still runs, it is waited on again rather than started
// twice, so a stopped share holds one thread however often it is asked about.
bool is_folder_within(const std::string& path, std::chrono::milliseconds wait);

}  // namespace tovali::shell
