// Grammar validation and pattern scoring of a 100-word Zerv text, as run on every edit.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/validation_commands.h"

namespace {

// Repeats the sentences until the text has exactly `word_count` words.
std::string zerv_text(const std::vector<std::string>& sentence_words, std::size_t word_count) {
    std::string text;
    for (std::size_t i = 0; i < word_count; ++i) {
        // The space goes before every word but the first, so the text has none at either end.
        if (i > 0) text += ' ';
        // The list starts over when it runs out, so it must not be empty. The 19 Japanese entries
        // give five full rounds and five more words for 100, ending in the middle of a sentence;
        // the 20 English ones fit exactly five times. Punctuation marks are entries too and count
        // as words.
        text += sentence_words[i % sentence_words.size()];
    }
    return text;
}

const std::string& text_for(const std::string& locale) {
    // The first call builds all three texts, whatever its locale, and later calls reuse them. The
    // returned references stay valid until the program exits.
    static const std::string ja =
        zerv_text({"_N:ユーザー", "が", "_N:売上データ", "と", "_N:顧客リスト", "を", "_V:分析して",
                   "、", "_N:結果", "を", "_N:レポート", "に", "_V:保存して", "。", "_N:英語",
                   "から", "_N:日本語", "に", "_V:翻訳して"},
                  100);
    static const std::string en =
        zerv_text({"please", "_V:analyze", "the",  "_N:sales",  "data",    "from", "_N:January",
                   "to",     "_N:March",   "with", "_N:charts", ",",       "then", "_V:summarize",
                   "a",      "_N:report",  "for",  "the",       "_N:team", "."},
                  100);
    static const std::string fr =
        zerv_text({"veuillez", "_V:analyser", "les", "_N:ventes", "de", "_N:janvier", "à",
                   "_N:mars", "avec", "des", "_N:graphiques", ",", "puis", "_V:résumer", "le",
                   "_N:rapport", "pour", "l'équipe", "."},
                  100);
    if (locale == "en") return en;
    if (locale == "fr") return fr;
    // Any other locale gets the Japanese text.
    return ja;
}

void BM_ValidateDslSequence(benchmark::State& state, const char* locale) {
    const std::string& input = text_for(locale);
    // Text and locale are prepared before the loop, so that only the command itself is timed.
    const std::optional<std::string> loc = locale;
    for (auto _ : state)
        benchmark::DoNotOptimize(tovali::commands::validate_dsl_sequence(input, loc));
}

void BM_AnalyzeDslPatterns(benchmark::State& state, const char* locale) {
    const std::string& input = text_for(locale);
    const std::optional<std::string> loc = locale;
    for (auto _ : state)
        benchmark::DoNotOptimize(tovali::commands::analyze_dsl_patterns(input, loc));
}

// The second argument names the case in the report, the third is passed as the locale.
BENCHMARK_CAPTURE(BM_ValidateDslSequence, ja, "ja");
BENCHMARK_CAPTURE(BM_ValidateDslSequence, en, "en");
BENCHMARK_CAPTURE(BM_ValidateDslSequence, fr, "fr");
BENCHMARK_CAPTURE(BM_AnalyzeDslPatterns, ja, "ja");
BENCHMARK_CAPTURE(BM_AnalyzeDslPatterns, en, "en");
BENCHMARK_CAPTURE(BM_AnalyzeDslPatterns, fr, "fr");

}  // namespace
