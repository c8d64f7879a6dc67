#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

#include "commands/folder_scan.h"
#include "commands/project.h"
#include "project_fixtures.h"

namespace tovali::commands {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using testing_support::write_bytes;

std::string project_text(const std::string& name, const std::string& modified_at,
                         std::vector<std::string> tags = {},
                         std::optional<std::string> description = std::nullopt) {
    TovaliProject project;
    project.version = "1.0.0";
    project.metadata.name = name;
    project.metadata.description = std::move(description);
    project.metadata.created_at = "2024-12-01T00:00:00Z";
    project.metadata.modified_at = modified_at;
    project.metadata.tags = std::move(tags);
    project.workspace = Json::object();
    project.settings = Json{{"zoom", 1.0}};
    return project_file_text(project);
}

// The superuser reads every folder; for this thread, drop that right so that an
// unreadable folder is unreadable in the test too (CI runs as root).
class WithoutReadOverride {
  public:
    WithoutReadOverride() {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header_, reduced);
    }
    ~WithoutReadOverride() { ::syscall(SYS_capset, &header_, saved_); }
    WithoutReadOverride(const WithoutReadOverride&) = delete;
    WithoutReadOverride& operator=(const WithoutReadOverride&) = delete;

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
};

// Whether the file system lists `a` before `b` in `dir`: the walk's order, which decides
// between entries with equal `modifiedAt`.
bool listed_before(const fs::path& dir, const std::string& a, const std::string& b) {
    DIR* listing = ::opendir(dir.c_str());
    std::string first;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name == a || entry->d_name == b) {
            first = entry->d_name;
            break;
        }
    }
    ::closedir(listing);
    return first == a;
}

// One tree with every case the walk must handle, and one outside it.
class FolderScanTest : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root);
        fs::create_directories(outside);
        auto project = [&](const std::string& relative, const std::string& text) {
            fs::create_directories((root / relative).parent_path());
            write_bytes((root / relative).string(), text);
        };
        const std::string valid = project_text("Valid", "2025-06-01T00:00:00Z");

        project("notes.tovali",
                project_text("Notes", "2025-03-01T00:00:00Z", {"work", "Draft"}, "For <b>"));
        // The extension counts only in lower case, and a name that is all extension has none.
        project("upper.TOVALI", valid);
        project("capital.Tovali", valid);
        project(".tovali", valid);
        // Hidden files are candidates.
        project(".old.tovali", project_text("Old", "2025-01-01T10:00:00.500Z"));
        // Not project documents, or not readable as one: passed over.
        project("bad.tovali", "{\"version\":");
        project("nosettings.tovali", R"({"version":"1","metadata":{"name":"n","createdAt":"c",)"
                                     R"("modifiedAt":"9999"},"workspace":{}})");
        project("latin1.tovali", R"({"version":"1","metadata":{"name":"Caf)"
                                 "\xE9"
                                 R"(","createdAt":"c","modifiedAt":"9999"},)"
                                 R"("workspace":{},"settings":{}})");
        ASSERT_EQ(::mkfifo((root / "fifo.tovali").c_str(), 0644), 0);
        fs::create_symlink(root / "gone", root / "dangling.tovali");
        // Larger than any project file can be: passed over unread (sparse, so cheap).
        project("huge.tovali", valid);
        fs::resize_file(root / "huge.tovali", (64u << 20) + 1);
        // A file name that is not UTF-8 is listed with U+FFFD in its path.
        project("caf\xE9.tovali", project_text("Cafe", "2025-02-01T00:00:00Z"));

        // Tools' folders are not entered; similar names are.
        project(".git/hidden.tovali", valid);
        project("target/built.tovali", valid);
        project("node_modules/dep.tovali", valid);
        project("Target/upper.tovali", project_text("Target", "2025-01-01T10:00:00Z"));
        project("node_modules_old/old.tovali", project_text("Old deps", "2025-01-02T00:00:00Z"));
        // A folder name that is not valid text is never taken for a tool's folder.
        project(".\xFF/odd.tovali", project_text("Odd", "2025-01-01T12:00:00Z"));

        // An unreadable subfolder contributes nothing.
        project("locked/l.tovali", valid);
        ::chmod((root / "locked").c_str(), 0);

        // Links back up the descent end there; a link to a sibling lists it twice; a link
        // out of the tree is walked.
        fs::create_directories(root / "sub");
        fs::create_directory_symlink("..", root / "sub" / "back");
        fs::create_directory_symlink(".", root / "sub" / "self");
        fs::create_directory_symlink(root, root / "sub" / "root");
        project("sibling/s.tovali", project_text("Sibling", "2025-01-05T00:00:00Z"));
        fs::create_directory_symlink("../sibling", root / "sub" / "sib");
        write_bytes((outside / "o.tovali").string(),
                    project_text("Outside", "2025-01-04T00:00:00Z"));
        fs::create_directory_symlink(outside, root / "out");

        // Equal times keep the walk's order.
        project("equal/e1.tovali", project_text("E1", "2025-01-03T00:00:00Z"));
        project("equal/e2.tovali", project_text("E2", "2025-01-03T00:00:00Z"));
    }

    void TearDown() override { ::chmod((root / "locked").c_str(), 0755); }

    std::string at(const std::string& relative) const { return root.string() + "/" + relative; }

    TempFolder folder;
    fs::path root = folder.path() / "root";
    fs::path outside = folder.path() / "outside";
};

TEST_F(FolderScanTest, ListsEveryProjectNewestFirst) {
    FolderScan scan;
    {
        WithoutReadOverride unprivileged;
        scan = scan_projects_folder(root.string());
    }
    ASSERT_TRUE(scan.entries) << scan.error;

    std::vector<std::string> siblings = {at("sibling/s.tovali"), at("sub/sib/s.tovali")};
    if (!listed_before(root, "sibling", "sub")) std::swap(siblings[0], siblings[1]);
    std::vector<std::string> equal = {at("equal/e1.tovali"), at("equal/e2.tovali")};
    if (!listed_before(root / "equal", "e1.tovali", "e2.tovali")) std::swap(equal[0], equal[1]);
    const std::vector<std::string> expected = {
        at("notes.tovali"),
        at("caf\xEF\xBF\xBD.tovali"),
        siblings[0],
        siblings[1],
        at("out/o.tovali"),
        equal[0],
        equal[1],
        at("node_modules_old/old.tovali"),
        at(".\xEF\xBF\xBD/odd.tovali"),
        // Byte order: "Z" sorts after ".", so the whole second comes first.
        at("Target/upper.tovali"),
        at(".old.tovali"),
    };
    std::vector<std::string> paths;
    for (const ProjectIndexEntry& entry : *scan.entries) paths.push_back(entry.path);
    EXPECT_EQ(paths, expected);

    // Every key always present; no description is null; tags as stored.
    const Json json = to_json(*scan.entries);
    EXPECT_EQ(to_json_compact(json[0]),
              R"({"path":")" + at("notes.tovali") +
                  R"(","name":"Notes","description":"For <b>","tags":["work","Draft"],)"
                  R"("modifiedAt":"2025-03-01T00:00:00Z"})");
    EXPECT_EQ(to_json_compact(json.back()), R"({"path":")" + at(".old.tovali") +
                                                R"(","name":"Old","description":null,"tags":[],)"
                                                R"("modifiedAt":"2025-01-01T10:00:00.500Z"})");
}

TEST_F(FolderScanTest, ATrailingSeparatorIsNotDoubled) {
    FolderScan scan = scan_projects_folder(root.string() + "/equal/");
    ASSERT_TRUE(scan.entries) << scan.error;
    ASSERT_EQ(scan.entries->size(), 2u);
    EXPECT_TRUE((*scan.entries)[0].path == at("equal/e1.tovali") ||
                (*scan.entries)[0].path == at("equal/e2.tovali"));
}

// The name rules apply below the scanned folder, never to the folder itself.
TEST_F(FolderScanTest, AScannedToolFolderIsWalked) {
    for (const std::string name : {"node_modules", ".git"}) {
        FolderScan scan = scan_projects_folder(at(name));
        ASSERT_TRUE(scan.entries) << scan.error;
        EXPECT_EQ(scan.entries->size(), 1u) << name;
    }
}

TEST_F(FolderScanTest, FailureTexts) {
    fs::create_symlink(folder.path() / "nowhere", folder.path() / "dangling");
    struct Row {
        std::string folder_path;
        std::string failure;
    };
    const std::vector<Row> rows = {
        {folder.file("missing"), "Folder not found: " + folder.file("missing")},
        {"", "Folder not found: "},
        {folder.file("dangling"), "Folder not found: " + folder.file("dangling")},
        // Only the text up to a NUL would reach the system: it names nothing.
        {root.string() + std::string(1, '\0') + "x",
         "Folder not found: " + root.string() + std::string(1, '\0') + "x"},
        {at("notes.tovali"), "Not a directory: " + at("notes.tovali")},
        {at("fifo.tovali"), "Not a directory: " + at("fifo.tovali")},
        {at("locked"),
         "Failed to read directory " + at("locked") + ": Permission denied (os error 13)"},
    };
    for (const Row& row : rows) {
        FolderScan scan;
        {
            WithoutReadOverride unprivileged;
            scan = scan_projects_folder(row.folder_path);
        }
        EXPECT_FALSE(scan.entries) << row.folder_path;
        EXPECT_EQ(scan.error, row.failure);
    }
}

TEST(FolderScan, AnEmptyTreeAnswersAnEmptyList) {
    TempFolder folder;
    fs::create_directories(folder.path() / "a" / "b");
    write_bytes(folder.file("a/readme.txt"), "x");
    FolderScan scan = scan_projects_folder(folder.path().string());
    ASSERT_TRUE(scan.entries);
    EXPECT_EQ(to_json_compact(to_json(*scan.entries)), "[]");
}

// As deep as path names allow, with no descriptor or stack frame held per level.
TEST(FolderScan, CopesWithTheDeepestTree) {
    TempFolder folder;
    const std::string root = folder.path().string();
    const int levels = (4080 - static_cast<int>(root.size()) - 10) / 2;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << i;
        int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = child;
    }
    const std::string text = project_text("Deep", "2025-01-01T00:00:00Z");
    int file = ::openat(fd, "p.tovali", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(file);
    ::close(fd);

    FolderScan scan = scan_projects_folder(root);
    ASSERT_TRUE(scan.entries) << scan.error;
    ASSERT_EQ(scan.entries->size(), 1u);
    EXPECT_EQ((*scan.entries)[0].name, "Deep");
    EXPECT_GT((*scan.entries)[0].path.size(), 4070u);
}

}  // namespace
}  // namespace tovali::commands
