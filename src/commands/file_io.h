// Whole-file reading and writing for the project and export commands, with the system's
// error texts in the form the page shows them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovali::commands {

// "{description} (os error {number})", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// The largest file that `read_file_bytes` and `read_text_file` read.
inline constexpr std::size_t kMaxReadFileBytes = std::size_t{64} * 1024 * 1024;

// The whole file at `path` as UTF-8 text, under the same rules as `read_file_bytes` (a
// folder is refused with the system's "Is a directory" text, as reading it says). On failure
// nullopt, and `error` gets the reason, or "stream did not contain valid UTF-8".
std::optional<std::string> read_text_file(const std::string& path, std::string* error);

// The whole file at `path` as bytes, for binary formats such as images. Refuses, before
// reading, a path with an embedded NUL, anything that is not a regular file (opened without
// blocking, so a FIFO or device cannot hang the call) and a file over `kMaxReadFileBytes`.
// On failure nullopt, and `error` gets the reason.
std::optional<std::string> read_file_bytes(const std::string& path, std::string* error);

// Replaces the file at `path` with `content`: the bytes go to a new file in the same
// folder, which is flushed to disk and then renamed over the target, so a failed or
// interrupted write leaves the previous file whole. The temporary file is removed on
// failure. A symbolic link at `path` keeps pointing at the replaced file; an existing
// file keeps its permission bits, a new one gets the default ones. With `mode` the file has
// exactly those bits, from its creation on (a file of secrets is never readable by others).
// Returns nullopt on success, or the system's error text.
std::optional<std::string> write_file_atomically(const std::string& path, std::string_view content,
                                                 std::optional<mode_t> mode = std::nullopt);

}  // namespace tovali::commands
