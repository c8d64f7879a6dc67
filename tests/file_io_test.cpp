#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/file_io.h"
#include "project_fixtures.h"

namespace tovali::commands {
namespace {

using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;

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
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write into any folder";
    TempFolder folder;
    const std::string path = folder.file("a.tovali");
    write_bytes(path, "the old project");
    ::chmod(folder.path().c_str(), 0555);
    auto error = write_file_atomically(path, "new");
    ::chmod(folder.path().c_str(), 0755);
    EXPECT_EQ(error.value_or(""), "Permission denied (os error 13)");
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
        {folder.file("pipe"), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {folder.file("dir"), "Is a directory (os error 21)"},
        {folder.file("over"), "the file is larger than 64 MiB"},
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

}  // namespace
}  // namespace tovali::commands
