// Numbers: arithmetic, text and parsing beside plain int64 and std::to_chars/from_chars.
//
// Each Number benchmark has a baseline of the same shape; after the run the
// ratio Number time / baseline time of every pair is printed.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "type/numbers.h"
#include "type/strings_.h"
#include "util/fastmem.h"

namespace {

// The length of every input list. Each benchmark handles all of them in one iteration, so the item
// count is iterations times this number and the reported rate is per value.
constexpr int kValues = 1024;

// Raw values of every size, with and without fractions.
std::vector<int64_t> Values() {
  std::vector<int64_t> values;
  // A fixed seed makes each call return the same sequence, so both sides of a pair work on equal
  // numbers. It must not be zero, because the xorshift steps below would then yield zero for ever.
  uint64_t state = 88172645463325252ull;
  for (int i = 0; i < kValues; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The remainder is below 10^15, so the cast cannot turn negative. The shift, 0 to 39 bits,
    // spreads the sizes: at i = 39 at most 1818 is left.
    int64_t magnitude = static_cast<int64_t>(state % 1'000'000'000'000'000ull) >> (i % 40);
    // Odd positions are negative, even ones are not.
    values.push_back(i % 2 ? -magnitude : magnitude);
  }
  return values;
}

void BM_NumberAdd(benchmark::State& state) {
  std::vector<int64_t> values = Values();
  for (auto _ : state) {
    Number sum{0};
    // The shift, the same in the baseline, keeps each addend within 6.25 * 10^13 and the sum of
    // 1024 within 6.4 * 10^16.
    for (int64_t raw : values) sum = Number::Add(sum, Number{raw >> 4});
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_NumberAdd);

void BM_Int64Add(benchmark::State& state) {
  std::vector<int64_t> values = Values();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int64_t raw : values) {
      sum += raw >> 4;
      // Inside the loop, so that each partial sum must be produced and the additions cannot be
      // merged or vectorised.
      benchmark::DoNotOptimize(sum);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Int64Add);

void BM_NumberMult(benchmark::State& state) {
  std::vector<int64_t> values = Values();
  for (auto _ : state) {
    for (int64_t raw : values) benchmark::DoNotOptimize(Number::Mult(Number{raw}, Number{1'500'000}));
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_NumberMult);

void BM_Int64Mult(benchmark::State& state) {
  std::vector<int64_t> values = Values();
  for (auto _ : state) {
    // Dividing first keeps the product within int64: the quotient is below 10^9, while 10^15 *
    // 1'500'000 would overflow. The fraction is dropped, so 2'500'000 gives 3'000'000.
    for (int64_t raw : values) benchmark::DoNotOptimize(raw / 1'000'000 * 1'500'000);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Int64Mult);

void BM_NumberText(benchmark::State& state) {
  std::vector<int64_t> values = Values();
  for (auto _ : state) {
    // One frame spans all the texts of a pass, and its own cost is part of the timing.
    AutoUnlocker frame;
    for (int64_t raw : values) benchmark::DoNotOptimize(Number{raw}.Text().data);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_NumberText);

void BM_ToChars(benchmark::State& state) {
  std::vector<int64_t> values = Values();
  char buffer[32];
  for (auto _ : state) {
    for (int64_t raw : values) {
      // An int64 takes at most 20 characters with its sign, so the buffer is always large enough.
      benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, raw).ptr);
      // Makes the compiler assume the buffer is read, otherwise it could drop the character
      // writes.
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ToChars);

// The texts both parsers read: the plain text forms of the values.
std::vector<std::string> Texts() {
  AutoUnlocker frame;
  std::vector<std::string> texts;
  for (int64_t raw : Values()) {
    String text = Number{raw}.Text();
    // Copies the characters by length into a string that outlives the frame and has the closing
    // zero that c_str() hands to the parser.
    texts.emplace_back(text.data, text.length);
  }
  return texts;
}

void BM_NumberFromLocaleText(benchmark::State& state) {
  std::vector<std::string> texts = Texts();
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(Number::FromLocaleText(text.c_str(), "en"));
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_NumberFromLocaleText);

// The same values as a German user writes them: grouped, with a decimal comma.
void BM_NumberFromLocaleTextGrouped(benchmark::State& state) {
  std::vector<std::string> texts;
  {
    // The inner block ends this frame before the timed loop starts.
    AutoUnlocker frame;
    for (int64_t raw : Values()) {
      String text = Number::RepresentDecimal(Number{raw}, String::FromCString("6de"));
      texts.emplace_back(text.data, text.length);
    }
  }
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(Number::FromLocaleText(text.c_str(), "de"));
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_NumberFromLocaleTextGrouped);

void BM_FromChars(benchmark::State& state) {
  std::vector<std::string> texts = Texts();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      // A double, because an integer parse would stop at a decimal point.
      double value = 0;
      std::from_chars(text.data(), text.data() + text.size(), value);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_FromChars);

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Skips the aggregates, such as mean and median, that repetitions add. Repeated runs share a
      // name, so the last one counts.
      if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  FastMemory_Main::Init();
  FastMemory_Transient::Init();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // These must equal the registered names, as a pair with an unknown name is left out silently.
  const char* pairs[][2] = {{"BM_NumberAdd", "BM_Int64Add"},
                            {"BM_NumberMult", "BM_Int64Mult"},
                            {"BM_NumberText", "BM_ToChars"},
                            {"BM_NumberFromLocaleText", "BM_FromChars"},
                            {"BM_NumberFromLocaleTextGrouped", "BM_FromChars"}};
  std::printf("\nRatio (Number / baseline):\n");
  for (const auto& pair : pairs) {
    auto number = reporter.times.find(pair[0]);
    auto baseline = reporter.times.find(pair[1]);
    // A command-line filter can leave out either side, and a zero baseline cannot be divided by.
    if (number == reporter.times.end() || baseline == reporter.times.end() || baseline->second <= 0) continue;
    std::printf("  %-30s / %-14s %8.2f\n", pair[0], pair[1], number->second / baseline->second);
  }
  FastMemory_Transient::Release();
  return 0;
}
