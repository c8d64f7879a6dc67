// The folder scan: every project file below a folder, summarised for the project index.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace tovali::commands {

// The summary of one project file; every key is always written, `description` as null
// when the document has none.
struct ProjectIndexEntry {
    std::string path;  // the scanned folder as given, joined with the path below it
    std::string name;
    std::optional<std::string> description;
    std::vector<std::string> tags;
    std::string modified_at;  // "modifiedAt": the document's own text, never the file's time
};

Json to_json(const ProjectIndexEntry& entry);
Json to_json(const std::vector<ProjectIndexEntry>& entries);

// Walks the tree below `dir` depth first, in the order the file system lists each folder,
// and appends one entry per readable, valid project file to `results`. Folders named with
// a leading "." or "target" or "node_modules" are not entered, nor a folder that is one of
// the folders being walked (a link back up the tree). Only a failure to list `dir` itself
// is reported: "Failed to read directory {dir}: {system's error text}".
std::optional<std::string> scan_directory_recursive(const std::string& dir,
                                                    std::vector<ProjectIndexEntry>& results);

// What `scan_projects_folder` answers: the entries, or the failure text.
struct FolderScan {
    std::optional<std::vector<ProjectIndexEntry>> entries;
    std::string error;
};

// Every project below `folder_path`, newest `modifiedAt` first (byte order of the texts;
// equal ones in the order of the walk). Fails with "Folder not found: {}", "Not a
// directory: {}" or the walk's own failure.
FolderScan scan_projects_folder(const std::string& folder_path);

}  // namespace tovali::commands
