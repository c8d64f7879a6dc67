// The key file `api_keys.dat`: where it lives, its JSON form and the encoding of its values.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "base64.h"
#include "io/file_io.h"
#include "json/json_reader.h"
#include "json/json_shape.h"
#include "modules/api_keys/api_keys.h"
#include "utf8.h"

namespace tovali::modules::api_keys {

namespace {

namespace fs = std::filesystem;

// Scrambles the file's values; fixed for good, since files written with it must stay readable.
constexpr std::string_view kXorKey =
    "6ae10102f8a463d33a27dc8e790d812ffde94b6ff7431514dd90325ca33633d7";
// xor_transform wraps its index with a literal 64, so the length is fixed here: a shorter key
// would be read past its end.
static_assert(kXorKey.size() == 64);

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// XOR with the same byte twice gives the byte back, so encoding and decoding share this. The
// result depends on the position: 'A' (0x41) at index 0 meets '6' (0x36) and becomes 0x77; index
// 64 meets '6' again.
std::string xor_transform(std::string_view bytes) {
    std::string out(bytes);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ kXorKey[i % 64]);
    return out;
}

int char_to_val(char c) {
    const std::size_t at = kBase64Alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Written with the standard encoder; read leniently, in the ways old files need: every "=" is
// dropped wherever it stands, a final group of one character is ignored, and bits left over in a
// short group are dropped.
std::optional<std::string> lenient_base64_decode(std::string_view value) {
    std::string chars;
    for (char c : value) {
        if (c != '=') chars += c;
    }
    std::string out;
    for (std::size_t start = 0; start < chars.size(); start += 4) {
        const std::size_t length = std::min<std::size_t>(4, chars.size() - start);
        // Six bits cannot fill a byte. The lone character is not even looked up, so "QUJD!" still
        // gives "ABC", while a bad character in a longer group fails the whole value.
        if (length == 1) break;
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int bits = 0;
            if (k < length) {
                bits = char_to_val(chars[start + k]);
                if (bits < 0) return std::nullopt;
            }
            // Missing characters count as zero, which keeps the shifts below the same for short
            // groups. "dw" (29 and 48) gives 0x770000; with a length of two, just the top byte
            // 0x77 is written.
            v = (v << 6) | static_cast<unsigned>(bits);
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        if (length >= 3) out += static_cast<char>((v >> 8) & 0xFF);
        if (length == 4) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

constexpr JsonShape kEncodedValues{JsonShape::Kind::map, &kJsonStringShape};
constexpr JsonField kStoredKeysFields[] = {{"keys", &kEncodedValues}};
constexpr JsonShape kStoredKeysShape{JsonShape::Kind::record, nullptr, "struct StoredKeys",
                                     kStoredKeysFields};

std::optional<fs::path> home_directory() {
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home);
    std::array<char, 4096> buffer;
    passwd entry;
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, and then leaves found null. pw_dir
    // points into buffer, so it is copied into a path before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir) {
        return fs::path(found->pw_dir);
    }
    return std::nullopt;
}

std::optional<fs::path> data_directory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is treated as unset, since it would make the file's place depend on the
    // working directory.
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
    std::optional<fs::path> home = home_directory();
    if (!home) return std::nullopt;
    return *home / ".local" / "share";
}

void report(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

// Base64 comes last because the XORed bytes may not be valid text for a JSON string.
std::string encode_stored_key(std::string_view key) {
    return base64_encode(xor_transform(key));
}

std::optional<std::string> decode_stored_key(std::string_view value) {
    std::optional<std::string> bytes = lenient_base64_decode(value);
    if (!bytes) return std::nullopt;
    std::string key = xor_transform(*bytes);
    if (!is_valid_utf8(key)) return std::nullopt;
    return key;
}

// Creates the folder as a side effect, for load as well as save, but not the file. error must not
// be null; it is written on failure only.
std::optional<fs::path> get_keys_file_path(std::string* error) {
    std::optional<fs::path> data = data_directory();
    if (!data) {
        *error = "Could not determine data directory";
        return std::nullopt;
    }
    const fs::path folder = *data / "tovali-xel";
    std::error_code status_error;
    // Looks at the link itself, so a dangling symlink counts as present. A status that cannot be
    // read counts as absent, which leaves create_directories to report the reason.
    if (!fs::exists(fs::symlink_status(folder, status_error))) {
        std::error_code create_error;
        fs::create_directories(folder, create_error);
        if (create_error) {
            *error =
                "Failed to create app directory: " + commands::os_error_text(create_error.value());
            return std::nullopt;
        }
    }
    return folder / "api_keys.dat";
}

// Gives the values still encoded. A file that cannot be read or parsed yields the same empty
// result as a missing one, but with a line on stderr.
StoredKeys StoredKeys::load() {
    std::string error;
    std::optional<fs::path> path = get_keys_file_path(&error);
    if (!path) {
        report("Failed to get keys path: " + error);
        return {};
    }
    struct stat status;
    if (::stat(path->c_str(), &status) != 0) return {};
    std::optional<std::string> text = commands::read_text_file(path->string(), &error);
    if (!text) {
        report("Failed to read keys file: " + error);
        return {};
    }
    StoredKeys stored;
    try {
        // Values named by their kind only: a misplaced value may be an encoded key.
        Json file = read_shaped_json(*text, kStoredKeysShape, false);
        for (auto& [name, value] : file["keys"].items())
            stored.keys[name] = value.get<std::string>();
    } catch (const JsonReadError& e) {
        report(std::string("Failed to parse keys file: ") + e.what());
        return {};
    }
    return stored;
}

// An empty optional means success, a text is the failure. The file is replaced as a whole, so a
// name missing from keys disappears from it, and values are written as they stand, without
// encoding.
std::optional<std::string> StoredKeys::save() const {
    std::string error;
    std::optional<fs::path> path = get_keys_file_path(&error);
    if (!path) return error;
    Json values = Json::object();
    for (const auto& [name, value] : keys) values[name] = value;
    Json file = Json::object();
    file["keys"] = std::move(values);
    // Readable by its owner only, from the moment the file exists.
    if (auto failure =
            commands::write_file_atomically(path->string(), to_json_pretty(file), 0600)) {
        return "Failed to write keys file: " + *failure;
    }
    return std::nullopt;
}

}  // namespace tovali::modules::api_keys
