#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "io/file_io.h"
#include "project_fixtures.h"

namespace tovali::commands {
namespace {

using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;

// Runs `action` as an ordinary user, as the program runs for its users; as the superuser
// in a child process that gives up its privileges first. `folder` is made that user's.
std::string as_ordinary_user(const TempFolder& folder, const std::function<std::string()>& action) {
    if (::geteuid() != 0) return action();
    const uid_t nobody = 65534;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        ::lchown(entry.path().c_str(), nobody, nobody);
    }
    ::chown(folder.path().c_str(), nobody, nobody);
    int channel[2];
    if (::pipe(channel) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string result = "could not drop privileges";
        if (::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0) {
            result = action();
        }
        ssize_t ignored = ::write(channel[1], result.data(), result.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        result.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return result;
}

TEST(FileIo, ReplacesTheWholeFileAndLeavesNothingElse) {
    TempFolder folder;
    const std::string path = folder.file("a.tovali");
    write_bytes(path, std::string(5000, 'x'));
    EXPECT_FALSE(write_file_atomically(path, "short"));
    EXPECT_EQ(read_bytes(path), "short");  // no tail of the longer old content
    EXPECT_EQ(folder.names(), std::vector<std::string>{"a.tovali"});
}

// A disk that fills up mid-write (here: the process's file size limit) must not cost the
// user the file they had.
TEST(FileIo, OldFileSurvivesAWriteThatFailsHalfway) {
    TempFolder folder;
    const std::string path = folder.file("a.tovali");
    write_bytes(path, "the old project");

    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto error = write_file_atomically(path, std::string(10000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(error.value_or(""), "File too large (os error 27)");
    EXPECT_EQ(read_bytes(path), "the old project");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"a.tovali"});  // temp file removed
}

TEST(FileIo, OldFileSurvivesAFolderThatCannotBeWritten) {
    TempFolder folder;
    const std::string path = folder.file("a.tovali");
    write_bytes(path, "the old project");
    const std::string error = as_ordinary_user(folder, [&] {
        ::chmod(folder.path().c_str(), 0555);
        auto error = write_file_atomically(path, "new");
        ::chmod(folder.path().c_str(), 0755);
        return error.value_or("written");
    });
    EXPECT_EQ(error, "Permission denied (os error 13)");
    EXPECT_EQ(read_bytes(path), "the old project");
}

TEST(FileIo, LinksKeepPointingAndPermissionsAreKept) {
    TempFolder folder;
    const std::string real = folder.file("real.tovali");
    const std::string link = folder.file("link.tovali");
    write_bytes(real, "old");
    ::chmod(real.c_str(), 0640);
    std::filesystem::create_symlink("real.tovali", link);  // relative to the link's folder

    ASSERT_FALSE(write_file_atomically(link, "new"));
    // Writing through the link replaces the file it names, not the link itself.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_bytes(real), "new");
    // The replaced file keeps its permission bits rather than the temporary file's.
    struct stat info;
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(FileIo, ReadTextFile) {
    TempFolder folder;
    std::string error;
    write_bytes(folder.file("ok"), "caf\xC3\xA9");
    EXPECT_EQ(read_text_file(folder.file("ok"), &error).value_or(""), "caf\xC3\xA9");
    // Overlong forms and surrogates are not UTF-8.
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE6\x97", "\xF5\x80\x80\x80"}) {
        write_bytes(folder.file("bad"), bad);
        EXPECT_FALSE(read_text_file(folder.file("bad"), &error));
        EXPECT_EQ(error, "stream did not contain valid UTF-8");
    }
    EXPECT_FALSE(read_text_file(folder.file("none"), &error));
    EXPECT_EQ(error, "No such file or directory (os error 2)");
}

// What is not a regular file, or is larger than any file the program writes, is refused
// before reading: a FIFO without a writer would block the reader forever, a stray huge
// file would fill memory.
TEST(FileIo, ReadTextFileRefusesWhatItCannotReadSafely) {
    TempFolder folder;
    ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0644), 0);
    std::filesystem::create_directory(folder.file("dir"));
    write_bytes(folder.file("limit"), "");
    std::filesystem::resize_file(folder.file("limit"), kMaxReadFileBytes);
    write_bytes(folder.file("over"), "");
    std::filesystem::resize_file(folder.file("over"), kMaxReadFileBytes + 1);
    struct Row {
        std::string path, error;
    };
    const std::vector<Row> rows = {
        {folder.file("pipe"), "it is a named pipe (FIFO), not a regular file"},
        {"/dev/zero", "it is a character device, not a regular file"},
        {folder.file("dir"), "Is a directory (os error 21)"},
        {folder.file("over"), "the file is larger than 64 MiB (67108865 bytes)"},
        // Without the check the system would read the path only up to the NUL.
        {folder.file(std::string("limit\0x", 7)), "the path contains a NUL character"},
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_FALSE(read_text_file(row.path, &error)) << row.path;
        EXPECT_EQ(error, row.error);
    }
    // The limit itself is read (zero bytes are valid UTF-8).
    std::string error;
    EXPECT_EQ(read_text_file(folder.file("limit"), &error).value_or("x").size(), kMaxReadFileBytes);
}

// ---- Hostile files: each fixture is the smallest thing that shows the fault. ----------

namespace fs = std::filesystem;

// A socket file at `path` (the listening socket itself is closed again; the file stays).
void make_socket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

// A file of `size` bytes that takes no disk space.
void make_sparse(const std::string& path, off_t size) {
    write_bytes(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

TEST(FileIo, ReadingRefusesWhatIsNotAnOrdinaryFileBeforeReading) {
    TempFolder folder;
    ::mkfifo(folder.file("fifo.tovali").c_str(), 0644);
    fs::create_symlink("/dev/zero", folder.file("zero.tovali"));
    make_socket(folder.file("socket.tovali"));
    make_sparse(folder.file("sparse.tovali"), off_t{2} << 30);
    make_sparse(folder.file("just-over.tovali"), kMaxReadFileBytes + 1);
    fs::create_symlink("loop.tovali", folder.file("loop.tovali"));
    fs::create_directory(folder.file("folder.tovali"));
    write_bytes(folder.file("victim.json"), "{}");

    struct Row {
        std::string path;
        std::string error;
    };
    const std::vector<Row> rows = {
        // Opening a pipe for reading blocked the window until a writer came.
        {folder.file("fifo.tovali"), "it is a named pipe (FIFO), not a regular file"},
        // A link to a device that never ends grew the process without bound.
        {folder.file("zero.tovali"), "it is a character device, not a regular file"},
        {folder.file("socket.tovali"), "it is a socket, not a regular file"},
        // Large files are refused by their size, before a byte is read.
        {folder.file("sparse.tovali"), "the file is larger than 64 MiB (2147483648 bytes)"},
        {folder.file("just-over.tovali"), "the file is larger than 64 MiB (67108865 bytes)"},
        {folder.file("loop.tovali"), "Too many levels of symbolic links (os error 40)"},
        {folder.file("folder.tovali"), "Is a directory (os error 21)"},
        // The system would read "victim.json".
        {folder.file("victim.json") + std::string(1, '\0') + ".tovali",
         "the path contains a NUL character"},
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_FALSE(read_file_bytes(row.path, &error)) << row.path;
        EXPECT_EQ(error, row.error) << row.path;
        EXPECT_FALSE(read_text_file(row.path, &error)) << row.path;
        EXPECT_EQ(error, row.error) << row.path;
    }
}

TEST(FileIo, ReadingStopsAtTheCallersLimit) {
    TempFolder folder;
    std::string error;
    write_bytes(folder.file("ten"), std::string(10, 'x'));
    EXPECT_EQ(read_file_bytes(folder.file("ten"), &error, 10).value_or(""), std::string(10, 'x'));
    EXPECT_FALSE(read_file_bytes(folder.file("ten"), &error, 9));
    EXPECT_EQ(error, "the file is larger than 9 bytes (10 bytes)");
    // A link to a regular file is read as that file; binary bytes are kept.
    write_bytes(folder.file("image.png"), std::string("\x89PNG\0\xFF", 7));
    fs::create_symlink("image.png", folder.file("link.png"));
    EXPECT_EQ(read_file_bytes(folder.file("link.png"), &error).value_or(""),
              std::string("\x89PNG\0\xFF", 7));
    // The virtual files of /proc say size 0 and still hold bytes: read to the end.
    EXPECT_FALSE(read_file_bytes("/proc/self/status", &error).value_or("").empty());
}

// Only what is not there is missing: a loop of links or a folder that may not be searched
// is named, so that the user is not told a file is gone that the system refuses to reach.
TEST(FileIo, LookingUpTellsMissingFromUnreachable) {
    TempFolder folder;
    write_bytes(folder.file("file.json"), "{}");
    fs::create_symlink("file.json", folder.file("link.json"));
    fs::create_symlink("gone.json", folder.file("dangling.json"));
    fs::create_symlink("loop.json", folder.file("loop.json"));
    fs::create_symlink("b.json", folder.file("a.json"));
    fs::create_symlink("a.json", folder.file("b.json"));
    fs::create_directory(folder.file("closed"));
    write_bytes(folder.file("closed/inside.json"), "{}");

    struct Row {
        std::string name;
        std::optional<LookupFailure> failure;
    };
    const std::string loop = "Too many levels of symbolic links (os error 40)";
    const std::vector<Row> rows = {
        {"file.json", std::nullopt},
        {"link.json", std::nullopt},
        {"absent.json", LookupFailure{true, "No such file or directory (os error 2)"}},
        {"dangling.json", LookupFailure{true, "No such file or directory (os error 2)"}},
        {"file.json/inside.json", LookupFailure{true, "Not a directory (os error 20)"}},
        {"loop.json", LookupFailure{false, loop}},
        {"a.json", LookupFailure{false, loop}},
        {"a.json/inside.json", LookupFailure{false, loop}},
        {std::string("file.json\0.x", 12),
         LookupFailure{false, "the path contains a NUL character"}},
    };
    for (const Row& row : rows) {
        std::optional<LookupFailure> failure = look_up_file(folder.file(row.name));
        ASSERT_EQ(failure.has_value(), row.failure.has_value()) << row.name;
        if (!failure) continue;
        EXPECT_EQ(failure->missing, row.failure->missing) << row.name;
        EXPECT_EQ(failure->reason, row.failure->reason) << row.name;
    }

    // A folder that may not be searched hides its files without their being gone.
    ::chmod(folder.file("closed").c_str(), 0);
    const std::string seen = as_ordinary_user(folder, [&] {
        std::optional<LookupFailure> failure = look_up_file(folder.file("closed/inside.json"));
        if (!failure) return std::string("found");
        return (failure->missing ? "missing: " : "unreachable: ") + failure->reason;
    });
    ::chmod(folder.file("closed").c_str(), 0700);
    EXPECT_EQ(seen, "unreachable: Permission denied (os error 13)");
}

TEST(FileIo, WritingNeverReplacesWhatIsNotAnOrdinaryFile) {
    TempFolder folder;
    ::mkfifo(folder.file("fifo.tovali").c_str(), 0644);
    fs::create_symlink("fifo.tovali", folder.file("to-fifo.tovali"));
    make_socket(folder.file("socket.tovali"));
    fs::create_symlink("loop.tovali", folder.file("loop.tovali"));
    // A device node of its own in the private folder, never one of the machine's: as root
    // a link to /dev/full was replaced by a regular file. Making one needs the superuser.
    const bool device = ::mknod(folder.file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    if (device) fs::create_symlink("full", folder.file("to-device.tovali"));

    struct Row {
        std::string name;
        std::string error;
    };
    std::vector<Row> rows = {
        {"fifo.tovali", "it is a named pipe (FIFO), not a regular file"},
        {"to-fifo.tovali", "it is a named pipe (FIFO), not a regular file"},
        {"socket.tovali", "it is a socket, not a regular file"},
        {"loop.tovali", "Too many levels of symbolic links (os error 40)"},
    };
    if (device)
        rows.push_back({"to-device.tovali", "it is a character device, not a regular file"});
    for (const Row& row : rows) {
        EXPECT_EQ(write_file_atomically(folder.file(row.name), "x").value_or(""), row.error)
            << row.name;
    }
    // Each is still what it was, and no temporary file is left.
    EXPECT_EQ(fs::symlink_status(folder.file("fifo.tovali")).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_symlink(folder.file("to-fifo.tovali")));
    EXPECT_EQ(fs::symlink_status(folder.file("socket.tovali")).type(), fs::file_type::socket);
    EXPECT_TRUE(fs::is_symlink(folder.file("loop.tovali")));
    std::vector<std::string> expected = {"fifo.tovali", "loop.tovali", "socket.tovali",
                                         "to-fifo.tovali"};
    if (device) {
        EXPECT_EQ(fs::symlink_status(folder.file("full")).type(), fs::file_type::character);
        expected = {"fifo.tovali",      "full",          "loop.tovali", "socket.tovali",
                    "to-device.tovali", "to-fifo.tovali"};
    }
    EXPECT_EQ(folder.names(), expected);
}

TEST(FileIo, WritingRefusesAPathWithANul) {
    TempFolder folder;
    const std::string path = folder.file("target.sh") + std::string(1, '\0') + ".tovali";
    EXPECT_EQ(write_file_atomically(path, "x").value_or(""), "the path contains a NUL character");
    EXPECT_TRUE(folder.names().empty());  // "target.sh" was written before
}

// The rename needs only the folder's permission; the file's own read-only mark must hold
// as it would for a write in place.
TEST(FileIo, WritingKeepsAReadOnlyFile) {
    TempFolder folder;
    const std::string path = folder.file("kept.tovali");
    write_bytes(path, "protected");
    ::chmod(path.c_str(), 0444);
    const std::string error = as_ordinary_user(
        folder, [&] { return write_file_atomically(path, "replaced").value_or("written"); });
    EXPECT_EQ(error, "Permission denied (os error 13)");
    EXPECT_EQ(read_bytes(path), "protected");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"kept.tovali"});
}

// A write killed before its rename leaves its temporary file; the next write to that folder
// removes it, and only what is certainly such a leftover.
TEST(FileIo, WritingRemovesStaleTemporariesOfKilledWrites) {
    TempFolder folder;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone);
    const std::string self = std::to_string(::getpid());
    auto make = [&](const std::string& name, bool old) {
        write_bytes(folder.file(name), "half a project");
        if (old) {
            const struct timespec hour_ago[2] = {{::time(nullptr) - 3600, 0},
                                                 {::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, folder.file(name).c_str(), hour_ago, 0);
        }
    };
    make(".tovali-" + dead + "-0.tmp", true);   // removed: its process is gone
    make(".tovali-" + dead + "-1.tmp", false);  // kept: written a moment ago
    make(".tovali-" + self + "-7.tmp", true);   // kept: may be a write of this process
    make(".tovali-1-0.tmp", true);              // kept: its process runs
    make(".tovali-" + dead + "-x.tmp", true);   // kept: not our pattern
    make(".other-" + dead + "-0.tmp", true);    // kept: not ours
    make("notes-" + dead + "-0.tmp", true);     // kept: not ours
    fs::create_directory(folder.file(".tovali-" + dead + "-2.tmp"));  // kept: a folder

    ASSERT_FALSE(write_file_atomically(folder.file("a.tovali"), "new"));
    std::vector<std::string> kept = {".tovali-" + dead + "-1.tmp",
                                     ".tovali-" + self + "-7.tmp",
                                     ".tovali-1-0.tmp",
                                     ".tovali-" + dead + "-x.tmp",
                                     ".other-" + dead + "-0.tmp",
                                     "notes-" + dead + "-0.tmp",
                                     ".tovali-" + dead + "-2.tmp",
                                     "a.tovali"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folder.names(), kept);
}

}  // namespace
}  // namespace tovali::commands
