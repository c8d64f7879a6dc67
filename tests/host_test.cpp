// The headless host, driven through a shell pipe like a script would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The host sits at the build root, one folder above this test program.
std::string host_path() {
    // The variable wins over the derived path and is used as given, without checking that the file
    // exists. Even an empty value counts as set.
    if (const char* host = std::getenv("TOVALI_HOST")) return host;
    // On Linux this link names the running binary, so the result doesn't depend on the working
    // directory: /b/tests/t leads to /b/tovali-host.
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "tovali-host").string();
}

// Input goes through a file because the pipe opened here only reads. Just standard output is
// returned, and the host's exit status is dropped.
std::string run_host(const std::string& input) {
    std::string host = host_path();
    std::string in_path = testing::TempDir() + "host_input.txt";
    // The unnamed stream closes at the end of this statement, so the input is on disk before the
    // shell opens it.
    std::ofstream(in_path) << input;
    std::string command = std::string("'") + host + "' < '" + in_path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    pclose(pipe);
    return out;
}

// One process gets all seven lines, so a failed request must not stop the ones after it. "this is
// not json" starts like `true` and fails at its second byte, hence column 2.
TEST(Host, AnswersEachRequestLineInOrder) {
    std::string out =
        run_host(R"({"cmd":"generate_prompt_from_text","args":{"input":"_N:User が _V:作成"}})"
                 "\n"
                 R"({"cmd":"nope","args":{}})"
                 "\n"
                 "this is not json\n"
                 R"({"args":{}})"
                 "\n"
                 R"({"cmd":"generate_raw_prompt_from_text","args":{"input":"_N:a b"}})"
                 "\n"
                 R"({"cmd":"show_confirm_dialog","args":{"title":"t","message":"m"}})"
                 "\n"
                 R"({"cmd":"generate_prompt_from_text"})"
                 "\n");
    EXPECT_EQ(
        out,
        R"({"ok":"User (NOUN) が 作成\n"})"
        "\n"
        R"({"error":"Command nope not found"})"
        "\n"
        R"({"error":"invalid request: expected ident at line 1 column 2"})"
        "\n"
        R"({"error":"invalid request: expected an object with a string \"cmd\""})"
        "\n"
        R"({"ok":"a b\n"})"
        "\n"
        R"({"ok":false})"
        "\n"
        R"({"error":"invalid args `input` for command `generate_prompt_from_text`: command generate_prompt_from_text missing required key input"})"
        "\n");
}

}  // namespace
