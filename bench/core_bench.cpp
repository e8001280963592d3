// Core values: String concatenation.
#include <benchmark/benchmark.h>

#include "type/strings_.h"
#include "util/fastmem.h"

namespace {

void BM_StringConcat(benchmark::State& state) {
  FastMemory_Transient::Init();
  auto length = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    AutoUnlocker frame;
    String a = String::Fill('a', length);
    String b = String::Fill('b', length);
    benchmark::DoNotOptimize(String::Concat(a, b).data);
  }
  FastMemory_Transient::Release();
  state.SetBytesProcessed(state.iterations() * 2 * state.range(0));
}
BENCHMARK(BM_StringConcat)->Arg(16)->Arg(1024)->Arg(16000);

}  // namespace

BENCHMARK_MAIN();
