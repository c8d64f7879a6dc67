// The per-edit path: the page renders the whole chain on every change of the workspace.
#include <benchmark/benchmark.h>

#include <future>
#include <string>

#include "commands/app_state.h"
#include "commands/prompt_commands.h"
#include "host/null_platform.h"
#include "json/json.h"
#include "main/dispatcher.h"

namespace {

// A chain of 100 blocks (the editor's limit), as the editor writes it.
std::string hundred_block_chain() {
    const char* blocks[] = {"_N:ユーザー", "が", "_N:注文データ", "を",  "_V:分析",
                            "する",        "。", "_N:report",     "the", "_V:summarize"};
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += blocks[i % 10];
        text += ' ';
    }
    text.pop_back();
    return text;
}

void BM_GeneratePromptFromText(benchmark::State& state) {
    std::string input = hundred_block_chain();
    for (auto _ : state)
        benchmark::DoNotOptimize(tovali::commands::generate_prompt_from_text(input));
}
BENCHMARK(BM_GeneratePromptFromText);

// Whole dispatch of one synchronous call: lookup, argument parsing, command, reply text.
void BM_DispatchGeneratePrompt(benchmark::State& state) {
    auto app_state = tovali::commands::make_app_state();
    tovali::NullPlatform platform;
    tovali::DispatchContext context{&app_state, &platform, nullptr};
    tovali::Json args = tovali::Json::object();
    args["input"] = hundred_block_chain();
    std::string args_text = tovali::to_json_compact(args);
    for (auto _ : state) {
        std::string body;
        tovali::command_dispatcher(context, "generate_prompt_from_text", args_text,
                                   [&](tovali::Reply r) { body = std::move(r.body); });
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_DispatchGeneratePrompt);

// Whole dispatch of a validation, whose answer (many findings) is the largest per edit.
void BM_DispatchValidate(benchmark::State& state) {
    auto app_state = tovali::commands::make_app_state();
    tovali::NullPlatform platform;
    tovali::DispatchContext context{&app_state, &platform, nullptr};
    tovali::Json args = tovali::Json::object();
    args["input"] = hundred_block_chain();
    args["locale"] = "ja";
    std::string args_text = tovali::to_json_compact(args);
    for (auto _ : state) {
        std::string body;
        tovali::command_dispatcher(context, "validate_dsl_sequence", args_text,
                                   [&](tovali::Reply r) { body = std::move(r.body); });
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_DispatchValidate);

// The dispatcher's own cost: the smallest command.
void BM_DispatchGreet(benchmark::State& state) {
    auto app_state = tovali::commands::make_app_state();
    tovali::NullPlatform platform;
    tovali::DispatchContext context{&app_state, &platform, nullptr};
    for (auto _ : state) {
        std::string body;
        tovali::command_dispatcher(context, "greet", R"({"name":"x"})",
                                   [&](tovali::Reply r) { body = std::move(r.body); });
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_DispatchGreet);

}  // namespace
