// The export commands: the prompt as text, Markdown or a JSON envelope, and the whole
// project as JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/project.h"
#include "json/command_args.h"

namespace tovali::commands {

enum class ExportFormat { txt, md, json };

// What is fixed about one format.
struct ExportFormatRow {
    ExportFormat format;
    std::string_view wire_name;    // the argument text
    std::string_view filter_name;  // the save dialog's filter
    std::string_view extension;    // without the dot
};

// The row of `format`.
const ExportFormatRow& export_format_row(ExportFormat format);

// The argument `key` read as a format from its wire name ("txt", "md", "json"); fails the
// call with the reader's message otherwise.
ExportFormat export_format_argument(const CommandArgs& args, const char* key);

// The answer of every export command; failures are reported here, not as failed calls.
struct ExportResult {
    bool success = false;
    std::optional<std::string> path;  // as received; absent on failure (written as null)
    std::string message;
};

Json to_json(const ExportResult& result);

// The text `export_prompt` writes for `content`, with `exported_at` in the JSON envelope.
std::string prompt_export_text(const std::string& content, ExportFormat format,
                               const std::string& exported_at);

// The text `export_project` writes.
std::string project_export_text(const TovaliProject& project, const std::string& prompt,
                                const std::string& exported_at);

// Writes the prompt to `path` exactly as named, replacing any file there.
ExportResult export_prompt(const std::string& path, const std::string& content,
                           ExportFormat format);

// Writes the project and its prompt to `path` exactly as named, replacing any file there.
ExportResult export_project(const std::string& path, const TovaliProject& project,
                            const std::string& prompt);

}  // namespace tovali::commands
