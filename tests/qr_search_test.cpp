// Reading pictures from outside: a crafted picture ends within the time budget, and a search
// beyond the reader's memory with a clear text; share pictures that were turned, scaled or
// negated are still read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "child_task.h"
#include "modules/qr_share/png_image.h"
#include "modules/qr_share/qr_share.h"
#include "modules/qr_share/qr_symbol.h"
#include "project_fixtures.h"
#include "qr_fixtures.h"

namespace tovali::modules::qr_share {
namespace {

using Clock = std::chrono::steady_clock;
using testing_support::record_json;
using testing_support::symbol_text_of;
using testing_support::TempFolder;
using testing_support::write_bytes;

long long ms(std::chrono::microseconds time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

std::string png_of(const GrayImage& image) {
    std::string error;
    std::optional<std::string> png = encode_png(image, &error);
    EXPECT_TRUE(png) << error;
    return png.value_or("");
}

GrayImage plain(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
    GrayImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(std::size_t{width} * height, shade);
    return image;
}

// How many times dearer the sanitizers' checks make the search's work.
#ifdef __SANITIZE_ADDRESS__
constexpr int kCheckedCost = 4;
#else
constexpr int kCheckedCost = 1;
#endif

// Bounded by what stops the search, not by the clock, which a busy machine stretches: the
// search's child may use no more processor time than its limit, and a picture the search
// shrinks first needs less than the budget even where it is given all the time it wants.
TEST(QrSearch, CraftedPicturesEndWithinTheBudget) {
    TempFolder folder;
    struct Row {
        std::string file;
        GrayImage picture;
        std::chrono::milliseconds budget;
        std::string expected;
        std::chrono::microseconds search_limit;  // the search's processor time
    };
    const std::vector<Row> rows = {
        // A kilobyte of finder marks: minutes of searching without the budget.
        {"marks.png", testing_support::finder_mark_tiles(256), kDecodeBudget,
         std::string(kDecodeTimeoutText), testing_support::search_cpu_limit(kDecodeBudget)},
        // Just under the pixel bound: searched at a smaller size, so it ends well within
        // the budget.
        {"plain.png", plain(7900, 7900, 255), testing_support::kReadingBudget,
         "No QR code found in image", kDecodeBudget * kCheckedCost},
    };
    for (const Row& row : rows) {
        const std::string path = folder.file(row.file);
        write_bytes(path, png_of(row.picture));
        const auto self = testing_support::cpu_time(RUSAGE_SELF);
        const auto children = testing_support::cpu_time(RUSAGE_CHILDREN);
        QrDecodeResult result = decode_qr_from_file(path, row.budget);
        const auto search = testing_support::cpu_time(RUSAGE_CHILDREN) - children;
        EXPECT_FALSE(result.success) << row.file;
        EXPECT_EQ(result.error.value_or(""), row.expected) << row.file;
        EXPECT_LT(search, row.search_limit)
            << row.file << ": the search used " << ms(search) << " ms of processor time (and "
            << ms(testing_support::cpu_time(RUSAGE_SELF) - self)
            << " ms the reading of the picture)";
    }
}

// What a user expects to be read: a share picture of the largest version turned, scaled
// down to a few pixels a module, or light on dark. The decoder's plain search refuses each
// of these pictures.
TEST(QrSearch, ReadsTurnedScaledAndNegatedSharePictures) {
    TempFolder folder;
    const std::string record = record_json(
        "turned", testing_support::workspace_of_compressed_size(1740, "turned", "en"), "en");
    std::string error;
    std::optional<QrSymbol> symbol = encode_symbol(symbol_text_of(record), &error);
    ASSERT_TRUE(symbol) << error;
    ASSERT_EQ(symbol->version, 40);
    const GrayImage drawn = render_symbol(*symbol);
    struct Row {
        const char* file;
        double degrees, scale;
        bool negative;
    };
    const Row rows[] = {
        {"small.png", 0, 0.35, false},   // 2.8 pixels a module: read at another size
        {"larger.png", 0, 0.45, false},  // 3.6 pixels a module
        {"tilted.png", 7, 0.4, false},   // slightly turned and small
        {"turned.png", 15, 1.0, false},  // turned: read by the second decoder
        {"turned-small.png", 30, 0.4, false},
        {"negative.png", 0, 1.0, true},  // light on dark: read negated
    };
    for (const Row& row : rows) {
        GrayImage picture = testing_support::turned(drawn, row.degrees, row.scale);
        if (row.negative) picture = testing_support::negative(std::move(picture));
        const std::string path = folder.file(row.file);
        write_bytes(path, png_of(picture));
        QrDecodeResult result = decode_qr_from_file(path, testing_support::kReadingBudget);
        ASSERT_TRUE(result.success) << row.file << ": " << result.error.value_or("");
        EXPECT_EQ(to_json_compact(to_json(*result.data)), record) << row.file;
    }
}

// The search runs in a child: whatever it reads comes back whole, and an outcome that
// needs no search does not start one.
TEST(QrSearch, ChildAnswersAsTheSearchWould) {
    const std::string text = symbol_text_of(record_json("child", "{}", "fr"));
    std::string error;
    const GrayImage drawn = render_symbol(*encode_symbol(text, &error));
    const auto deadline = Clock::now() + testing_support::kReadingBudget;

    SymbolContent own = read_symbol_before(drawn, deadline);
    EXPECT_EQ(own.outcome, SymbolSearch::found);
    EXPECT_EQ(own.bytes, text);

    SymbolContent turned = read_symbol_before(testing_support::turned(drawn, 90, 1.0), deadline);
    EXPECT_EQ(turned.outcome, SymbolSearch::found);
    EXPECT_EQ(turned.bytes, text);

    EXPECT_EQ(read_symbol_before(plain(300, 200, 255), deadline).outcome, SymbolSearch::none);
    // A deadline already past: the child is stopped at once.
    EXPECT_EQ(read_symbol_before(plain(300, 200, 255), Clock::now()).outcome,
              SymbolSearch::timed_out);
}

// The child is the first process the out-of-memory killer takes, and may map only the
// search's budget beyond what it starts with, whatever its parent has mapped.
TEST(QrSearch, ChildIsFirstForTheOomKillerAndHasAMemoryLimit) {
    ChildOutcome child = run_in_child(
        [] {
            std::ifstream score("/proc/self/oom_score_adj");
            std::ifstream statm("/proc/self/statm");
            std::uint64_t pages = 0;
            statm >> pages;
            rlimit space{};
            getrlimit(RLIMIT_AS, &space);
            std::ostringstream out;
            out << score.rdbuf() << ' ' << pages * sysconf(_SC_PAGESIZE) << ' ' << space.rlim_cur
                << ' ' << space.rlim_max;
            return out.str();
        },
        Clock::now() + testing_support::kReadingBudget, kSearchMemoryBytes);
    ASSERT_EQ(child.status, ChildOutcome::Status::done) << child.error;
    std::istringstream in(child.output);
    int score = 0;
    std::uint64_t mapped = 0, soft = 0, hard = 0;
    in >> score >> mapped >> soft >> hard;
    EXPECT_EQ(score, 1000) << child.output;
    if (!kChildMemoryLimited) return;  // none under AddressSanitizer
    EXPECT_EQ(soft, hard) << "the work must not raise its own limit";
    // What the child mapped before the limit was set counts in: the limit is the budget above
    // it, less what the work mapped since (an ifstream's buffers).
    ASSERT_GT(soft, mapped) << child.output;
    EXPECT_LE(soft - mapped, kSearchMemoryBytes) << child.output;
    EXPECT_GT(soft - mapped, kSearchMemoryBytes - (std::uint64_t{8} << 20)) << child.output;
}

// How the child ends is told in words: what the user reads after "QR decode failed: ".
TEST(QrSearch, ChildEndingsAreToldClearly) {
    struct Row {
        const char* ending;
        std::function<std::string()> work;
        std::string error;
    };
    const std::vector<Row> rows = {
        // An allocation refused by the memory limit, where the work sees it.
        {"refused allocation", []() -> std::string { throw std::bad_alloc(); },
         "the picture needs more memory than the reader may use"},
        // The out-of-memory killer, which takes this child first.
        {"killed",
         []() -> std::string {
             std::raise(SIGKILL);
             return "";
         },
         "the reader was stopped by the system, most likely for lack of memory"},
        // Anything else the work throws.
        {"threw", []() -> std::string { throw std::runtime_error("x"); }, "the reader failed"},
    };
    for (const Row& row : rows) {
        ChildOutcome child = run_in_child(row.work, Clock::now() + testing_support::kReadingBudget,
                                          kSearchMemoryBytes);
        EXPECT_EQ(child.status, ChildOutcome::Status::failed) << row.ending;
        EXPECT_EQ(child.error, row.error) << row.ending;
    }
}

// A search that needs more memory than its child may map ends with a clear text, and the
// process that started it goes on reading.
TEST(QrSearch, SearchBeyondTheMemoryLimitFailsWithAClearText) {
    if (!kChildMemoryLimited) GTEST_SKIP() << "no memory limit under AddressSanitizer";
    // Run in a fresh process: the child of one that has freed large pictures before serves
    // the search from the free space of its copy of that heap, which the limit does not count.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The search's first working copy of this picture alone takes 4 MiB.
    const GrayImage picture = plain(2048, 2048, 255);
    EXPECT_EXIT(
        {
            const auto deadline = Clock::now() + testing_support::kReadingBudget;
            SymbolContent starved = read_symbol_before(picture, deadline, std::uint64_t{1} << 20);
            SymbolContent after = read_symbol_before(picture, deadline);
            std::fprintf(
                stderr, "starved: %s; after: %s\n",
                starved.outcome == SymbolSearch::failed ? starved.error.c_str() : "not failed",
                after.outcome == SymbolSearch::none ? "none" : "other");
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "starved: the picture needs more memory than the reader may use; after: none");
}

}  // namespace
}  // namespace tovali::modules::qr_share
