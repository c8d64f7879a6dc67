// Our QR images against tools nobody here wrote: Debian's `qrencode` makes a symbol that we
// read, and `zbarimg` reads the symbol we make. The payload is built and unpacked in the
// test with zlib and OpenSSL directly.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "modules/qr_share/qr_share.h"
#include "project_fixtures.h"
#include "qr_fixtures.h"

namespace tovali::modules::qr_share {
namespace {

using testing_support::TempFolder;

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command and answers its standard output (its error output is dropped).
std::string output_of(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    *status = ::pclose(pipe);
    return out;
}

// Work with text that exercises escaping and non-ASCII characters.
const std::string kName = "Rapport «été» \"v2\" 日本語";
const std::string kWorkspace =
    R"({"blocks":{"languageVersion":0,"blocks":[{"type":"tovali_noun","id":"a\\b","x":10,"y":20,"fields":{"TEXT":"Ünïcödé ✓"}}]}})";

// A small workspace, and one whose payload needs a symbol of version 35 or so.
std::vector<std::string> workspaces() {
    return {kWorkspace, testing_support::workspace_of_compressed_size(1500, kName, "fr")};
}

TEST(QrInterop, ReadsTheSymbolOfDebiansQrencode) {
    if (!have("qrencode"))
        GTEST_SKIP() << "qrencode is not installed (scripts/setup.sh installs it)";
    TempFolder folder;
    for (const std::string& workspace : workspaces()) {
        const std::string record = testing_support::record_json(kName, workspace, "fr");
        const std::string text = testing_support::symbol_text_of(record);
        const std::string input = folder.file("payload.txt");
        testing_support::write_bytes(input, text);
        const std::string image = folder.file("theirs.png");
        int status = -1;
        output_of("qrencode -l M -s 6 -m 2 -o '" + image + "' < '" + input + "'", &status);
        ASSERT_EQ(status, 0);

        QrDecodeResult result = decode_qr_from_file(image, testing_support::kReadingBudget);
        ASSERT_TRUE(result.success) << result.error.value_or("");
        EXPECT_EQ(to_json_compact(to_json(*result.data)), record);
        EXPECT_EQ(result.data->name, kName);
        EXPECT_EQ(result.data->ws, workspace);
    }
}

TEST(QrInterop, DebiansZbarimgReadsOurSymbol) {
    if (!have("zbarimg")) GTEST_SKIP() << "zbarimg is not installed (scripts/setup.sh installs it)";
    TempFolder folder;
    for (const std::string& workspace : workspaces()) {
        const std::string image = folder.file("ours.png");
        QrGenerateResult saved = save_qr_to_file(kName, workspace, "fr", image);
        ASSERT_TRUE(saved.success) << saved.error.value_or("");

        int status = -1;
        std::string text = output_of("zbarimg --raw -q '" + image + "'", &status);
        ASSERT_EQ(status, 0);
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(text.back(), '\n');
        text.pop_back();
        const std::string record =
            testing_support::raw_inflate(testing_support::openssl_unbase64(text));
        EXPECT_EQ(record, testing_support::record_json(kName, workspace, "fr"));
        EXPECT_EQ(testing_support::raw_deflate(record).size(), saved.data_size);
    }
}

}  // namespace
}  // namespace tovali::modules::qr_share
