#include "commands/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "utf8.h"

namespace tovali::commands {

namespace {

namespace fs = std::filesystem;

// Follows symbolic links at `path` to the entry they finally name (which may not exist).
fs::path resolve_links(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
        fs::path target = fs::read_symlink(path, error);
        if (error) return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;  // a loop: the rename fails or replaces the link, as the system decides
}

// A name for the temporary file that no other write of this process uses at once.
fs::path temporary_path_beside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    std::string name = ".tovali-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1)) + ".tmp";
    return target.parent_path() / name;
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

}  // namespace

std::string os_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in `buffer`.
    const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

namespace {

// The one bounded reader. Opening never blocks (a FIFO without a writer would wait) and
// never makes a terminal ours; only a regular file is read, and one over the bound is refused
// before reading. A folder is refused with `folder_error`.
std::optional<std::string> read_regular_file(const std::string& path, std::string* error,
                                             const std::string& folder_error) {
    if (path.find('\0') != std::string::npos) {
        *error = "the path contains a NUL character";
        return std::nullopt;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = os_error_text(errno);
        return std::nullopt;
    }
    const auto fail = [&](std::string text) {
        *error = std::move(text);
        ::close(fd);
        return std::nullopt;
    };
    struct stat info;
    if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
    if (S_ISDIR(info.st_mode)) return fail(folder_error);
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    const std::string too_large =
        "the file is larger than " + std::to_string(kMaxReadFileBytes / (1024 * 1024)) + " MiB";
    if (static_cast<std::uint64_t>(info.st_size) > kMaxReadFileBytes) return fail(too_large);

    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        // A file that grows while it is read is held to the same bound.
        if (content.size() > kMaxReadFileBytes) return fail(too_large);
    }
    ::close(fd);
    return content;
}

}  // namespace

std::optional<std::string> read_text_file(const std::string& path, std::string* error) {
    // A folder: what reading it says, as the project commands have always reported.
    std::optional<std::string> content = read_regular_file(path, error, os_error_text(EISDIR));
    if (content && !is_valid_utf8(*content)) {
        *error = "stream did not contain valid UTF-8";
        return std::nullopt;
    }
    return content;
}

std::optional<std::string> read_file_bytes(const std::string& path, std::string* error) {
    return read_regular_file(path, error, "not a regular file");
}

std::optional<std::string> write_file_atomically(const std::string& path, std::string_view content,
                                                 std::optional<mode_t> mode) {
    // 1. Write through symbolic links: the file they name is replaced, the links stay.
    const fs::path target = resolve_links(path);

    // 2. A new file beside the target, so that the rename stays on one file system.
    // Created with the default permissions; an existing target passes its own on.
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporary_path_beside(target);
        fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return os_error_text(errno);
    struct stat existing;
    if (mode) {
        ::fchmod(fd, *mode);
    } else if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(fd, existing.st_mode & 07777);
    }

    // 3. All bytes, flushed to disk before the file takes the target's place.
    int error = 0;
    if (!write_all(fd, content) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;

    // 4. The rename replaces the target in one step.
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return os_error_text(error);
    }

    // 5. Make the new directory entry durable too; the file is in place either way.
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return std::nullopt;
}

}  // namespace tovali::commands
