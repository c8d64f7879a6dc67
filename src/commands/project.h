// The project document: its two records, their JSON forms and their readers.
//
// Three forms travel: the file form (pretty text, `save_project`), the command form (the
// same members written compact, whenever a command answers a document) and the value form
// (a dynamic value with every object's keys sorted, inside the project export).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tovali::commands {

struct ProjectMetadata {
    std::string name;
    std::optional<std::string> description;  // left out of the JSON when absent
    std::string created_at;                  // "createdAt", a UTC timestamp text
    std::string modified_at;                 // "modifiedAt"
    std::optional<std::string> author;       // left out of the JSON when absent
    std::vector<std::string> tags;           // left out of the JSON when empty
};

// Metadata members in declaration order, with the omissions above.
Json to_json(const ProjectMetadata& metadata);
// Reads metadata from a parsed value; nullopt and the reader's message (no position).
std::optional<ProjectMetadata> metadata_from_json(const Json& value, JsonError* error = nullptr);

struct TovaliProject {
    std::string version;  // written back as read, never checked
    ProjectMetadata metadata;
    // The block editor's workspace and view settings, never looked into. Held as the
    // reader made them: objects sorted by key, numbers as u64, i64 or double.
    Json workspace;
    Json settings;
};

// The document in declaration order: `version`, `metadata`, `workspace`, `settings`.
// Written compact it is the command form.
Json to_json(const TovaliProject& project);
// Reads a document from a parsed value (a command argument); nullopt and the reader's
// message without position.
std::optional<TovaliProject> project_from_json(const Json& value, JsonError* error = nullptr);

// The file form: pretty, two-space indent, no final line break.
std::string project_file_text(const TovaliProject& project);
// The value form: every object's keys sorted (`metadata`, `settings`, `version`,
// `workspace`).
Json project_value(const TovaliProject& project);
// Reads a document from text (a project file); nullopt and the reader's message ending
// with its position "at line {} column {}".
std::optional<TovaliProject> project_from_text(std::string_view text, JsonError* error = nullptr);

}  // namespace tovali::commands
