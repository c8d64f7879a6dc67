// The one way the program reads and writes a user's files. Every command that touches a
// file the user named goes through these functions (projects and exports now; the folder
// scan, templates, wizards, QR images and the key file as they are added), so that each
// refuses the same hostile paths and files with the same texts:
// - a path with a NUL character (the system would read it only up to that character, so
//   another file than the one named);
// - reading: anything that is not a regular file (a pipe would block, a device never ends)
//   and a file above a size limit, both refused before a byte is read;
// - writing: a target that is not a regular file, or one the user may not write to.
// Error texts come without a prefix; callers put theirs before them ("Failed to read
// file: ...").
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovali::commands {

// What the readers accept unless the caller names a smaller limit: far above any project
// the editor can make, so a larger file is not one of ours (a disk image, a runaway log).
inline constexpr std::uint64_t kMaxReadFileBytes = 64 * 1024 * 1024;

// The limit for the files that carry a few block chains between users (block templates,
// custom wizards): they take kilobytes, so a larger one is refused before it is read or
// parsed, and what is parsed costs a bounded amount of memory.
inline constexpr std::uint64_t kMaxSmallFileBytes = 4 * 1024 * 1024;

// Why `path` cannot name a file ("the path contains a NUL character"), or nullopt. Checked
// before any other test of a path and before any file access.
std::optional<std::string> path_problem(std::string_view path);

// "{description} (os error {number})", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// Why the entry at `path` (symbolic links followed) cannot be examined, for the commands that
// tell a missing file ("File not found") from one that cannot be read. Only a missing entry,
// a dangling link or a file where a folder should be is `missing`; a loop of links ("Too
// many levels of symbolic links (os error 40)") or a folder that may not be searched is
// not, and `reason` says what it is. nullopt when the entry is there.
struct LookupFailure {
    bool missing = false;
    std::string reason;
};
std::optional<LookupFailure> look_up_file(const std::string& path);

// The whole regular file at `path` (symbolic links followed) as bytes, at most `max_size`
// of them. Never blocks and never opens a device. On failure nullopt, and `error` gets the
// reason: the path's problem, the system's error text, "it is a named pipe (FIFO), not a
// regular file" (and the like), or "the file is larger than 64 MiB (… bytes)".
std::optional<std::string> read_file_bytes(const std::string& path, std::string* error,
                                           std::uint64_t max_size = kMaxReadFileBytes);

// The same, as UTF-8 text; other bytes fail with "stream did not contain valid UTF-8".
std::optional<std::string> read_text_file(const std::string& path, std::string* error,
                                          std::uint64_t max_size = kMaxReadFileBytes);

// Replaces the file at `path` with `content`: the bytes go to a new file in the same
// folder, which is flushed to disk and then renamed over the target, so a failed or
// interrupted write leaves the previous file whole. The temporary file is removed on
// failure, and temporary files that earlier, killed writes left in that folder are
// removed first. A symbolic link at `path` keeps pointing at the replaced file; an
// existing file keeps its permission bits, a new one gets the default ones.
// With `mode` the file has exactly those bits, from its creation on (a file of secrets is
// never readable by others).
// Refused, as a write in place would be: a target that exists and is not a regular file
// (a device, a pipe, a socket, a directory), a link loop, a file the user may not write.
// Returns nullopt on success, or the reason.
std::optional<std::string> write_file_atomically(const std::string& path, std::string_view content,
                                                 std::optional<mode_t> mode = std::nullopt);

// What the test build does where a call on a slow or stopped share waits: `hook` runs on the
// calling thread first in every look-up, read and write of these functions, with "read" or
// "write" and the path as the caller gave it, and returns when the call may go on. None is
// set in the shipped program.
using FileCallHook = void (*)(std::string_view operation, const std::string& path);
void set_file_call_hook(FileCallHook hook);

// Runs the hook, if one is set, for a call of another kind on a user's path (a folder's
// listing, "folder" for the file choosers' look at their start folder).
void before_file_call(std::string_view operation, const std::string& path);

}  // namespace tovali::commands
