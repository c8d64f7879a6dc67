// Projects with a large object in the workspace: the export sorts every object's keys, which
// was quadratic in their number (160,000 keys took half a minute); now it is linear like
// save and load. Run with --benchmark_filter=Project.
#include <benchmark/benchmark.h>

#include <string>

#include "commands/export_commands.h"
#include "commands/project.h"
#include "commands/project_commands.h"
#include "json/json.h"

namespace {

// A document whose workspace holds one object of `keys` members in no particular order.
tovali::commands::TovaliProject project_with_object(int keys) {
    tovali::commands::TovaliProject project = tovali::commands::create_new_project("large");
    tovali::Json object = tovali::Json::object();
    auto& members = static_cast<std::vector<std::pair<const std::string, tovali::Json>>&>(
        object.get_ref<tovali::Json::object_t&>());
    for (int i = 0; i < keys; ++i) {
        members.emplace_back("k" + std::to_string((i * 7919) % keys), i);
    }
    project.workspace = tovali::Json{{"variables", std::move(object)}};
    return project;
}

void BM_ProjectExportLargeObject(benchmark::State& state) {
    const tovali::commands::TovaliProject project = project_with_object(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovali::commands::project_export_text(project, "", "now"));
    }
}
BENCHMARK(BM_ProjectExportLargeObject)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Arg(160'000)
    ->Unit(benchmark::kMillisecond);

void BM_ProjectFileLargeObject(benchmark::State& state) {
    const tovali::commands::TovaliProject project = project_with_object(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovali::commands::project_file_text(project));
    }
}
BENCHMARK(BM_ProjectFileLargeObject)->Arg(160'000)->Unit(benchmark::kMillisecond);

}  // namespace
