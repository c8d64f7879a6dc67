#include "commands/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "commands/project.h"
#include "io/file_io.h"
#include "utf8.h"

namespace tovali::commands {

namespace {

// One directory on the current descent, with what is still to visit in it.
struct Folder {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    // Each name with its type as listed (DT_UNKNOWN when the file system does not say).
    std::vector<std::pair<std::string, unsigned char>> entries;
    std::size_t next = 0;
};

std::string join(const std::string& dir, const std::string& name) {
    return dir.ends_with('/') ? dir + name : dir + '/' + name;
}

// Opens `path` as a directory and takes its identity; -1 and errno when it cannot.
int open_folder(Folder& folder) {
    int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    folder.device = info.st_dev;
    folder.inode = info.st_ino;
    return fd;
}

// Reads the whole listing and closes `fd`, so that a deep tree holds no descriptor per
// level. An entry that cannot be read ends the listing with what was read so far.
void read_listing(int fd, Folder& folder) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        folder.entries.emplace_back(std::move(name), entry->d_type);
    }
    ::closedir(dir);
}

enum class Kind { directory, regular_file, other };

// What the entry is, symbolic links followed (a dangling one is neither a directory nor a
// file). The listing's type answers without a system call for all but links.
Kind kind_of(const std::string& path, unsigned char type) {
    if (type == DT_DIR) return Kind::directory;
    if (type == DT_REG) return Kind::regular_file;
    if (type != DT_LNK && type != DT_UNKNOWN) return Kind::other;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return Kind::other;
    if (S_ISDIR(info.st_mode)) return Kind::directory;
    return S_ISREG(info.st_mode) ? Kind::regular_file : Kind::other;
}

// Folders that hold tools' data rather than the user's projects. A name that is not valid
// text is never taken for one of them.
bool is_skipped_folder_name(const std::string& name) {
    if (name.empty() || !is_valid_utf8(name)) return false;
    return name[0] == '.' || name == "target" || name == "node_modules";
}

// The extension is what follows the last full stop, unless that full stop begins the name;
// compared byte for byte, so "x.TOVALI" is no candidate.
bool has_scan_extension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 &&
           name.compare(dot + 1, std::string::npos, "tovali") == 0;
}

// The entry of a readable, valid project file at `path`; nullopt for anything else.
std::optional<ProjectIndexEntry> read_entry(const std::string& path) {
    std::string ignored;
    std::optional<std::string> text = read_text_file(path, &ignored);
    if (!text) return std::nullopt;
    std::optional<TovaliProject> project = project_from_text(*text);
    if (!project) return std::nullopt;
    ProjectMetadata& metadata = project->metadata;
    return ProjectIndexEntry{utf8_lossy(path), std::move(metadata.name),
                             std::move(metadata.description), std::move(metadata.tags),
                             std::move(metadata.modified_at)};
}

}  // namespace

Json to_json(const ProjectIndexEntry& entry) {
    Json json = Json::object();
    json["path"] = entry.path;
    json["name"] = entry.name;
    json["description"] = entry.description ? Json(*entry.description) : Json(nullptr);
    json["tags"] = entry.tags;
    json["modifiedAt"] = entry.modified_at;
    return json;
}

Json to_json(const std::vector<ProjectIndexEntry>& entries) {
    Json json = Json::array();
    for (const ProjectIndexEntry& entry : entries) json.push_back(to_json(entry));
    return json;
}

std::optional<std::string> scan_directory_recursive(const std::string& dir,
                                                    std::vector<ProjectIndexEntry>& results) {
    // 1. List `dir`; only this failure is reported.
    Folder root;
    root.path = dir;
    int fd = open_folder(root);
    if (fd < 0) {
        return "Failed to read directory " + utf8_lossy(dir) + ": " + os_error_text(errno);
    }
    read_listing(fd, root);

    // 2.-8. Depth first with an explicit stack, so that the deepest tree the path length
    // allows needs no deep call stack. The stack is also the current descent.
    std::vector<Folder> descent;
    descent.push_back(std::move(root));
    while (!descent.empty()) {
        Folder& folder = descent.back();
        if (folder.next == folder.entries.size()) {
            descent.pop_back();
            continue;
        }
        const auto& [name, type] = folder.entries[folder.next++];
        std::string path = join(folder.path, name);

        const Kind kind = kind_of(path, type);
        if (kind == Kind::directory) {
            // 4. Tools' folders are not entered at all.
            if (is_skipped_folder_name(name)) continue;
            Folder child;
            child.path = std::move(path);
            int child_fd = open_folder(child);
            if (child_fd < 0) continue;  // an unreadable subfolder contributes nothing
            // 5. A link back to a folder of this descent would walk it again, forever.
            bool on_descent = std::any_of(descent.begin(), descent.end(), [&](const Folder& f) {
                return f.device == child.device && f.inode == child.inode;
            });
            if (on_descent) {
                ::close(child_fd);
                continue;
            }
            read_listing(child_fd, child);
            descent.push_back(std::move(child));  // `folder` is not used past this point
            continue;
        }

        // 6.-7. Candidates: read, and kept when they are project documents. A FIFO or device
        // with the extension is never opened (opening some devices acts on them); the
        // reader checks again what it opened.
        if (kind != Kind::regular_file || !has_scan_extension(name)) continue;
        if (std::optional<ProjectIndexEntry> entry = read_entry(path)) {
            results.push_back(std::move(*entry));
        }
    }
    return std::nullopt;
}

FolderScan scan_projects_folder(const std::string& folder_path) {
    // 1.-2. The folder, symbolic links followed. No file name holds a NUL byte: such a
    // text names nothing (the system would read it only up to the NUL).
    if (folder_path.find('\0') != std::string::npos) {
        return {std::nullopt, "Folder not found: " + folder_path};
    }
    before_file_call("read", folder_path);
    struct stat info;
    if (::stat(folder_path.c_str(), &info) != 0) {
        return {std::nullopt, "Folder not found: " + folder_path};
    }
    if (!S_ISDIR(info.st_mode)) return {std::nullopt, "Not a directory: " + folder_path};

    // 3. The walk.
    std::vector<ProjectIndexEntry> entries;
    if (std::optional<std::string> error = scan_directory_recursive(folder_path, entries)) {
        return {std::nullopt, std::move(*error)};
    }

    // 4. Newest first; the texts compare as bytes, and equal ones keep the walk's order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ProjectIndexEntry& a, const ProjectIndexEntry& b) {
                         return a.modified_at > b.modified_at;
                     });
    return {std::move(entries), {}};
}

}  // namespace tovali::commands
