// Small helpers shared by the project and export tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "json/json.h"

namespace tovali::testing_support {

// A fresh folder under the test temporary directory, removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = ::testing::TempDir() + "tovali-project-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        path_ = ::mkdtemp(buffer.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

    // The names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::filesystem::path path_;
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// True for a timestamp text of whole seconds, "YYYY-MM-DDTHH:MM:SSZ".
inline bool is_whole_second_timestamp(const std::string& text) {
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        bool ok = shape[i] == 'd' ? text[i] >= '0' && text[i] <= '9' : text[i] == shape[i];
        if (!ok) return false;
    }
    return true;
}

// The block editor's serialization of one chain of `count` free-text blocks: each block
// holds the next one under "next" → "block", two levels deeper.
inline Json chain_workspace(int count) {
    Json next;
    for (int i = count - 1; i >= 0; --i) {
        Json block = Json::object();
        block["fields"] = Json{{"TEXT", "word " + std::to_string(i)}};
        block["id"] = "block" + std::to_string(i);
        if (!next.is_null()) block["next"] = Json{{"block", std::move(next)}};
        block["type"] = "tovali_other";
        if (i == 0) {
            block["x"] = 20;
            block["y"] = 20;
        }
        next = std::move(block);
    }
    Json workspace = Json::object();
    workspace["blocks"] = Json{{"blocks", Json::array({std::move(next)})}, {"languageVersion", 0}};
    sort_keys(workspace);
    return workspace;
}

}  // namespace tovali::testing_support
