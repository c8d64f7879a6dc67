#include "io/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "utf8.h"

namespace tovali::commands {

namespace {

namespace fs = std::filesystem;

// Temporary files are named ".tovali-<pid>-<n>.tmp": hidden, and recognisable as ours so a
// later write can clean up after one that was killed.
constexpr std::string_view kTemporaryPrefix = ".tovali-";
constexpr std::string_view kTemporarySuffix = ".tmp";
// A temporary file this recent may still be written by a copy of the program that the
// process check cannot see (another process namespace).
constexpr time_t kTemporaryGraceSeconds = 60;

// The same limit as the kernel's for one path lookup.
constexpr int kMaxLinkHops = 40;

// "it is a named pipe (FIFO), not a regular file" for what is neither a regular file nor a
// directory (a directory gets the system's own "Is a directory" text).
std::optional<std::string> not_regular_text(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return os_error_text(EISDIR);
    const char* kind = "a special file";
    if (S_ISFIFO(info.st_mode)) kind = "a named pipe (FIFO)";
    if (S_ISCHR(info.st_mode)) kind = "a character device";
    if (S_ISBLK(info.st_mode)) kind = "a block device";
    if (S_ISSOCK(info.st_mode)) kind = "a socket";
    return std::string("it is ") + kind + ", not a regular file";
}

// "64 MiB", "512 KiB" or "100 bytes".
std::string size_text(std::uint64_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) {
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    }
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string too_large_text(std::uint64_t size, std::uint64_t max_size) {
    return "the file is larger than " + size_text(max_size) + " (" + std::to_string(size) +
           " bytes)";
}

// Follows symbolic links at `path` to the entry they finally name (which may not exist).
// nullopt with `error` set when a link cannot be read or the links form a loop.
std::optional<fs::path> resolve_links(fs::path path, int* error) {
    for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::error_code link_error;
        fs::path target = fs::read_symlink(path, link_error);
        if (link_error) {
            *error = link_error.value();
            return std::nullopt;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    *error = ELOOP;
    return std::nullopt;
}

// A name for the temporary file that no other write of this process uses at once.
fs::path temporary_path_beside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    std::string name = std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1)) + std::string(kTemporarySuffix);
    return target.parent_path() / name;
}

// The process number in a name of our temporary pattern, or 0 for any other name.
pid_t temporary_owner(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return 0;
    name.remove_prefix(kTemporaryPrefix.size());
    name.remove_suffix(kTemporarySuffix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return 0;
    for (char c : name.substr(dash + 1)) {
        if (c < '0' || c > '9') return 0;
    }
    pid_t pid = 0;
    const char* end = name.data() + dash;
    auto [stop, status] = std::from_chars(name.data(), end, pid);
    if (status != std::errc() || stop != end || pid <= 0) return 0;
    return pid;
}

// Removes the temporary files that writes of this program, killed before their rename,
// left in `folder`: ours by name and owner, their process gone, and not written to lately.
// Temporaries of this process and of running ones may belong to a write going on now.
void remove_stale_temporaries(const fs::path& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const int dir_fd = ::dirfd(dir);
    const pid_t self = ::getpid();
    const time_t now = ::time(nullptr);
    while (const struct dirent* entry = ::readdir(dir)) {
        const pid_t owner = temporary_owner(entry->d_name);
        if (owner == 0 || owner == self) continue;
        struct stat info;
        if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        if (now - info.st_mtime < kTemporaryGraceSeconds) continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::atomic<FileCallHook> file_call_hook{nullptr};

}  // namespace

void set_file_call_hook(FileCallHook hook) {
    file_call_hook.store(hook);
}

void before_file_call(std::string_view operation, const std::string& path) {
    if (FileCallHook hook = file_call_hook.load()) hook(operation, path);
}

std::optional<std::string> path_problem(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return "the path contains a NUL character";
    return std::nullopt;
}

std::string os_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in `buffer`.
    const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::optional<LookupFailure> look_up_file(const std::string& path) {
    if (auto problem = path_problem(path)) return LookupFailure{false, *problem};
    before_file_call("read", path);
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) return std::nullopt;
    const int error = errno;
    return LookupFailure{error == ENOENT || error == ENOTDIR, os_error_text(error)};
}

std::optional<std::string> read_file_bytes(const std::string& path, std::string* error,
                                           std::uint64_t max_size) {
    if (auto problem = path_problem(path)) {
        *error = *problem;
        return std::nullopt;
    }
    before_file_call("read", path);
    // 1. What the path names, before opening it: opening a device can have effects of its
    // own, and a pipe without a writer blocks.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        *error = os_error_text(errno);
        return std::nullopt;
    }
    if (auto refusal = not_regular_text(info)) {
        *error = *refusal;
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(info.st_size) > max_size) {
        *error = too_large_text(info.st_size, max_size);
        return std::nullopt;
    }

    // 2. Opened without waiting, and checked again: the entry may have changed meanwhile.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = os_error_text(errno);
        return std::nullopt;
    }
    std::optional<std::string> refusal;
    if (::fstat(fd, &info) != 0) {
        refusal = os_error_text(errno);
    } else if (auto kind = not_regular_text(info)) {
        refusal = kind;
    } else if (static_cast<std::uint64_t>(info.st_size) > max_size) {
        refusal = too_large_text(info.st_size, max_size);
    }
    if (refusal) {
        ::close(fd);
        *error = *refusal;
        return std::nullopt;
    }

    // 3. At most one byte over the limit, which tells that the file grew past it.
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            *error = os_error_text(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        if (content.size() > max_size) {
            ::close(fd);
            *error = too_large_text(content.size(), max_size);
            return std::nullopt;
        }
    }
    ::close(fd);
    return content;
}

std::optional<std::string> read_text_file(const std::string& path, std::string* error,
                                          std::uint64_t max_size) {
    std::optional<std::string> content = read_file_bytes(path, error, max_size);
    if (content && !is_valid_utf8(*content)) {
        *error = "stream did not contain valid UTF-8";
        return std::nullopt;
    }
    return content;
}

std::optional<std::string> write_file_atomically(const std::string& path, std::string_view content,
                                                 std::optional<mode_t> mode) {
    if (auto problem = path_problem(path)) return problem;
    before_file_call("write", path);

    // 1. Write through symbolic links: the file they name is replaced, the links stay.
    int link_error = 0;
    const std::optional<fs::path> resolved = resolve_links(path, &link_error);
    if (!resolved) return os_error_text(link_error);
    const fs::path& target = *resolved;

    // 2. Only a regular file is replaced, and only one the user may write to: the rename
    // needs only the folder's permission, which would bypass the file's own protection.
    struct stat existing;
    const bool exists = ::lstat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) return os_error_text(errno);
    if (exists) {
        if (auto refusal = not_regular_text(existing)) return refusal;
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            return os_error_text(errno);
        }
    }

    // 3. What killed writes left in the folder goes first: it may be as large as the file.
    remove_stale_temporaries(target.parent_path());

    // 4. A new file beside the target, so that the rename stays on one file system.
    // Created with the caller's mode, or the default permissions; an existing target then
    // passes its own on.
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporary_path_beside(target);
        fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return os_error_text(errno);
    if (mode) {
        ::fchmod(fd, *mode);
    } else if (exists) {
        ::fchmod(fd, existing.st_mode & 07777);
    }

    // 5. All bytes, flushed to disk before the file takes the target's place.
    int error = 0;
    if (!write_all(fd, content) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;

    // 6. The rename replaces the target in one step.
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return os_error_text(error);
    }

    // 7. Make the new directory entry durable too; the file is in place either way.
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return std::nullopt;
}

}  // namespace tovali::commands
