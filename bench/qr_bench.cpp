// Sharing by QR code: making the image of a piece of work (record, DEFLATE, base64, symbol,
// PNG) and reading it back from its file, for a typical project and for the largest payload
// that always fits one symbol.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "io/file_io.h"
#include "json/json.h"
#include "modules/qr_share/qr_share.h"

namespace {

namespace qr = tovali::modules::qr_share;

// Block ids as the editor makes them: 20 random characters, which DEFLATE cannot shrink.
std::string block_id(std::mt19937& random) {
    static const char kAlphabet[] =
        "!#$%()*+,-./:;=?@[]^_`{|}~ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string id;
    for (int i = 0; i < 20; ++i) id += kAlphabet[random() % (sizeof kAlphabet - 1)];
    return id;
}

// The editor's serialization of one chain of 20 blocks: nouns with their text, particles,
// verbs and punctuation, each nested in the previous one's "next".
std::string twenty_block_workspace() {
    const char* types[] = {"tovali_noun", "tovali_particle_ga", "tovali_noun", "tovali_particle_wo",
                           "tovali_verb_summarize"};
    const char* nouns[] = {"ユーザー", "注文データ", "月次レポート", "顧客リスト"};
    std::mt19937 random(20);
    tovali::Json next = nullptr;
    for (int i = 19; i >= 0; --i) {
        tovali::Json block = tovali::Json::object();
        const char* type = i == 19 ? "tovali_punct_kuten" : types[i % 5];
        block["type"] = type;
        block["id"] = block_id(random);
        if (i == 0) {
            block["x"] = -120;
            block["y"] = -60;
        }
        if (std::string(type) == "tovali_noun") block["fields"] = {{"TEXT", nouns[i % 4]}};
        if (!next.is_null()) block["next"] = {{"block", next}};
        next = block;
    }
    tovali::Json state = {{"blocks", {{"languageVersion", 0}, {"blocks", {next}}}}};
    return tovali::to_json_compact(state);
}

// A workspace text of random base64 characters whose record compresses to 1,746 bytes, the
// most that is sure to fit one symbol (version 40).
std::string maximal_workspace() {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(1);
    std::string pool;
    for (int i = 0; i < 4000; ++i) pool += kAlphabet[random() % 64];
    std::string error;
    std::size_t best = 0;
    for (std::size_t length = 1; length <= pool.size(); ++length) {
        tovali::Json record = {
            {"v", 2}, {"name", "Plan"}, {"ws", pool.substr(0, length)}, {"locale", "ja"}};
        auto compressed = qr::compress_data(tovali::to_json_compact(record), &error);
        if (compressed->size() > 1746) break;
        best = length;
    }
    return pool.substr(0, best);
}

std::string temporary_png() {
    return "/tmp/tovali-qr-bench-" + std::to_string(::getpid()) + ".png";
}

void encode(benchmark::State& state, const std::string& workspace) {
    for (auto _ : state) {
        qr::QrGenerateResult result = qr::generate_qr_from_prompt("Plan", workspace, "ja");
        if (!result.success) state.SkipWithError(result.error->c_str());
        benchmark::DoNotOptimize(result);
    }
    qr::QrGenerateResult result = qr::generate_qr_from_prompt("Plan", workspace, "ja");
    state.counters["dataSize"] = static_cast<double>(result.data_size);
}

void decode(benchmark::State& state, const std::string& workspace) {
    const std::string path = temporary_png();
    qr::save_qr_to_file("Plan", workspace, "ja", path);
    for (auto _ : state) {
        qr::QrDecodeResult result = qr::decode_qr_from_file(path);
        if (!result.success) state.SkipWithError(result.error->c_str());
        benchmark::DoNotOptimize(result);
    }
    ::unlink(path.c_str());
}

// What sharing costs end to end: the image made and saved, then read back.
void round_trip(benchmark::State& state, const std::string& workspace) {
    const std::string path = temporary_png();
    for (auto _ : state) {
        qr::QrGenerateResult saved = qr::save_qr_to_file("Plan", workspace, "ja", path);
        qr::QrDecodeResult read = qr::decode_qr_from_file(path);
        if (!saved.success || !read.success) state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(read);
    }
    ::unlink(path.c_str());
}

void BM_QrEncodeTypical(benchmark::State& state) {
    encode(state, twenty_block_workspace());
}
void BM_QrDecodeTypical(benchmark::State& state) {
    decode(state, twenty_block_workspace());
}
void BM_QrSaveAndDecodeTypical(benchmark::State& state) {
    round_trip(state, twenty_block_workspace());
}
void BM_QrEncodeMaximal(benchmark::State& state) {
    encode(state, maximal_workspace());
}
void BM_QrDecodeMaximal(benchmark::State& state) {
    decode(state, maximal_workspace());
}
void BM_QrSaveAndDecodeMaximal(benchmark::State& state) {
    round_trip(state, maximal_workspace());
}

// With --benchmark_repetitions, the fastest repetition too: on a busy machine it is the
// closest to the cost of the work itself.
double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

BENCHMARK(BM_QrEncodeTypical)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_QrDecodeTypical)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_QrSaveAndDecodeTypical)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_QrEncodeMaximal)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_QrDecodeMaximal)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_QrSaveAndDecodeMaximal)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

}  // namespace
