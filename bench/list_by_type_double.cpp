// TESKServiceListByType(SERVICE_TYPE_APP) on the recording double, with its
// journal off. Every push of the double moves the list, so the figure also
// holds the double's own copying.
#include <benchmark/benchmark.h>

#include "list_by_type_registry.h"
#include "recording_platform.h"
#include "teskservice.h"

namespace {

void FillDouble(int size) {
    teskdouble::RecordingPlatform &platform = teskdouble::Platform();
    platform.Reset();
    platform.SetJournalEnabled(false);
    for (int i = 0; i < size; ++i) {
        const BenchService service = MakeBenchService(i);
        auto builder = platform.AddService(service.name);
        builder.Supported(service.supported);
        for (const auto &[key, value] : service.attributes) {
            builder.Set(key, value);
        }
    }
}

void BM_ListByTypeAppOnDouble(benchmark::State &state) {
    FillDouble(static_cast<int>(state.range(0)));
    int listed = 0;
    for (auto _ : state) {
        SzList *out = TLIBCSzListAlloc(1024);
        listed = TESKServiceListByType(SERVICE_TYPE_APP, &out);
        benchmark::DoNotOptimize(listed);
        TLIBCSzListFree(out);
    }
    state.counters["listed"] = listed;
    state.counters["services"] = static_cast<double>(state.range(0));
    teskdouble::Platform().Reset();
}

BENCHMARK(BM_ListByTypeAppOnDouble)
    ->Arg(kBenchSizes[0])
    ->Arg(kBenchSizes[1])
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
