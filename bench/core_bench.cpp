// Core values: String concatenation and the compact integers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "type/strings_.h"
#include "util/compact.h"
#include "util/fastmem.h"

namespace {

void BM_StringConcat(benchmark::State& state) {
  FastMemory_Transient::Init();
  auto length = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    AutoUnlocker frame;
    // Both fills run inside the timed loop, so the figure covers making the operands as well as
    // joining them.
    String a = String::Fill('a', length);
    String b = String::Fill('b', length);
    benchmark::DoNotOptimize(String::Concat(a, b).data);
  }
  FastMemory_Transient::Release();
  state.SetBytesProcessed(state.iterations() * 2 * state.range(0));
}
BENCHMARK(BM_StringConcat)->Arg(16)->Arg(1024)->Arg(16000);

// Values spread over every size class of both forms, signs mixed, so that the
// branch predictor cannot settle on one length.
template <typename Value>
std::vector<Value> Magnitudes() {
  std::vector<Value> values;
  // The fixed seed gives every run the same values, so figures from different runs can be
  // compared.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 4096; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The top six bits choose a width from 1 to 31 for 32-bit values and 1 to 63 for 64-bit ones,
    // so the shift below stays under 64. A draw of 40 gives 1 + 40 % 31 = 10 bits, a value below
    // 1024.
    unsigned bits = 1 + static_cast<unsigned>(state >> 58) % (8 * sizeof(Value) - 1);
    Value value = static_cast<Value>((state >> 7) & ((uint64_t(1) << bits) - 1));
    // The low bit picks the sign; the shift by 7 above keeps it out of the value. Negation wraps
    // in the unsigned type, so 5 becomes 2^32 - 5 for 32 bits.
    values.push_back(state & 1 ? value : static_cast<Value>(-value));
  }
  return values;
}

template <typename Value, uint8_t* (*Encode)(Value, uint8_t*)>
void BM_CompactEncode(benchmark::State& state) {
  std::vector<Value> values = Magnitudes<Value>();
  // The encoder gets no end pointer, so the buffer must have room for the longest form of every
  // value.
  std::vector<uint8_t> out(values.size() * 9);
  for (auto _ : state) {
    uint8_t* at = out.data();
    for (Value v : values) at = Encode(v, at);
    benchmark::DoNotOptimize(at);
  }
  state.SetItemsProcessed(state.iterations() * values.size());
}
BENCHMARK(BM_CompactEncode<uint32_t, Compact_Encode>)->Name("BM_CompactEncode32");
BENCHMARK(BM_CompactEncode<uint64_t, Compact_Encode64>)->Name("BM_CompactEncode64");

template <typename Value, uint8_t* (*Encode)(Value, uint8_t*), auto DecodeAt>
void BM_CompactDecode(benchmark::State& state) {
  std::vector<Value> values = Magnitudes<Value>();
  std::vector<uint8_t> bytes(values.size() * 9);
  uint8_t* end = bytes.data();
  // Encoding is done once, outside the timing; end then marks the last byte written, not the end
  // of the buffer.
  for (Value v : values) end = Encode(v, end);
  for (auto _ : state) {
    Value sum = 0;
    for (const uint8_t* at = bytes.data(); at < end;) {
      auto decoded = DecodeAt(at, end);
      sum += decoded.value;
      // Values have no fixed length, so the next one is found only through the size just decoded,
      // which must be above zero for the loop to end.
      at += decoded.size;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * values.size());
}
BENCHMARK(BM_CompactDecode<uint32_t, Compact_Encode, Compact_DecodeAt>)->Name("BM_CompactDecode32");
BENCHMARK(BM_CompactDecode<uint64_t, Compact_Encode64, Compact_DecodeAt64>)->Name("BM_CompactDecode64");

}  // namespace

BENCHMARK_MAIN();
