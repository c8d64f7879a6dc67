#include "commands/export_commands.h"

#include <array>

#include "commands/chrono.h"
#include "io/file_io.h"

namespace tovali::commands {

namespace {

constexpr std::array<ExportFormatRow, 3> kExportFormats = {{
    {ExportFormat::txt, "txt", "Text Files", "txt"},
    {ExportFormat::md, "md", "Markdown Files", "md"},
    {ExportFormat::json, "json", "JSON Files", "json"},
}};

const ExportFormatRow* find_format(const std::string& wire_name) {
    for (const auto& row : kExportFormats) {
        if (row.wire_name == wire_name) return &row;
    }
    return nullptr;
}

std::string unknown_variant_text(const std::string& name) {
    return "unknown variant `" + name + "`, expected one of `txt`, `md`, `json`";
}

// Writes `text` to `path` and answers with `success_message`, or the write failure.
ExportResult write_export(const std::string& path, const std::string& text,
                          const char* success_message) {
    if (auto error = write_file_atomically(path, text)) {
        return {false, std::nullopt, "Failed to write file: " + *error};
    }
    return {true, path, success_message};
}

}  // namespace

const ExportFormatRow& export_format_row(ExportFormat format) {
    for (const auto& row : kExportFormats) {
        if (row.format == format) return row;
    }
    return kExportFormats[0];
}

ExportFormat export_format_argument(const CommandArgs& args, const char* key) {
    const Json& value = args.value(key);
    if (value.is_string()) {
        const std::string& name = value.get_ref<const std::string&>();
        if (const ExportFormatRow* row = find_format(name)) return row->format;
        args.fail(key, unknown_variant_text(name));
    }
    // A variant may also come as a map of one key to null (the reader's externally
    // tagged form); the page never sends it, but the reader accepts it.
    if (value.is_object() && value.size() == 1) {
        auto member = value.begin();
        const ExportFormatRow* row = find_format(member.key());
        if (!row) args.fail(key, unknown_variant_text(member.key()));
        if (!member->is_null()) args.fail(key, invalid_type_text(*member, "unit"));
        return row->format;
    }
    if (value.is_object()) args.fail(key, "invalid value: map, expected map with a single key");
    args.fail(key, invalid_type_text(value, "string or map"));
}

Json to_json(const ExportResult& result) {
    Json json = Json::object();
    json["success"] = result.success;
    json["path"] = result.path ? Json(*result.path) : Json(nullptr);
    json["message"] = result.message;
    return json;
}

std::string prompt_export_text(const std::string& content, ExportFormat format,
                               const std::string& exported_at) {
    switch (format) {
        case ExportFormat::txt:
            return content;
        case ExportFormat::md:
            return "# Generated Prompt\n\n" + content + "\n";
        case ExportFormat::json: {
            // Keys in sorted order, as every dynamic JSON object is written.
            Json envelope = Json::object();
            envelope["content"] = content;
            envelope["exportedAt"] = exported_at;
            envelope["type"] = "prompt";
            envelope["version"] = "1.0.0";
            return to_json_pretty(envelope);
        }
    }
    return content;
}

std::string project_export_text(const TovaliProject& project, const std::string& prompt,
                                const std::string& exported_at) {
    Json envelope = Json::object();
    envelope["exportedAt"] = exported_at;
    envelope["generatedPrompt"] = prompt;
    envelope["project"] = project_value(project);
    envelope["type"] = "project_export";
    envelope["version"] = "1.0.0";
    return to_json_pretty(envelope);
}

ExportResult export_prompt(const std::string& path, const std::string& content,
                           ExportFormat format) {
    // 1. The file text; the JSON writer cannot fail on a held value.
    std::string text = prompt_export_text(content, format, chrono_now());
    // 2.-4. Write it to the path as received.
    return write_export(path, text, "Export successful");
}

ExportResult export_project(const std::string& path, const TovaliProject& project,
                            const std::string& prompt) {
    // 1.-3. The envelope, with the document in its value form.
    std::string text = project_export_text(project, prompt, chrono_now());
    // 4.-5. Write it to the path as received.
    return write_export(path, text, "Project export successful");
}

}  // namespace tovali::commands
