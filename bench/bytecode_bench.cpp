// Bytecode loading: reading a file and building its objects, beside the same
// file read into plain standard containers, for 10^3 to 10^5 nodes.
//
// Both sides read the whole file, check its header and checksum, split the
// string pool, decode every node and its operands, resolve the references,
// keep the holders' names in a hash map (the first of a name wins), and then
// let everything go again. The file is written once per size with tierwrite:
// the four built-in holders, then groups of a free holder with a null
// column, a natural constant and a text constant on it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "benchdir.h"
#include "objects/bytecode.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/runnable.h"
#include "platform/setup.h"
#include "tierwrite/tierwrite.h"
#include "util/fastmem.h"

namespace {

std::string benchDirectory;  // removed when the run ends

std::string FileFor(uint32_t nodes) {
  static std::map<uint32_t, std::string> files;
  auto found = files.find(nodes);
  if (found != files.end()) return found->second;
  std::string description = "node 16\nnode 18\nnode 19\nnode 20\n";
  for (uint32_t group = 0; 4 + 4 * group < nodes; ++group) {
    uint32_t holder = 4 + 4 * group;
    std::string h = std::to_string(holder);
    description += "node 21 str \"holder" + std::to_string(group) + "\"\n";
    description += "node 64 ref " + h + " ref 2\n";
    description += "node 84 ref " + h + " ref 1 nat " + std::to_string(group) + "\n";
    description += "node 86 ref " + h + " ref 3 str \"text" + std::to_string(group) + "\"\n";
  }
  std::string path = benchDirectory + "/bench" + std::to_string(nodes) + ".tier";
  std::string error;
  if (!TierWrite_WriteFile(description, path, error)) {
    std::fprintf(stderr, "tierwrite: %s\n", error.c_str());
    std::abort();
  }
  files[nodes] = path;
  return path;
}

// --- the plain-container baseline ------------------------------------------

struct PlainNode {
  uint8_t kind = 0;
  std::string name;
  PlainNode* domain = nullptr;
  PlainNode* value = nullptr;
  uint32_t natural = 0;
  std::string text;
};

struct PlainFile {
  std::vector<std::string> strings;
  std::vector<PlainNode*> nodes;
  std::unordered_map<std::string, PlainNode*> holders;
  ~PlainFile() {
    for (PlainNode* node : nodes) delete node;
  }
};

uint32_t Little32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// The file's checksum the usual way, one byte per table step.
uint32_t PlainCrc(const uint8_t* bytes, size_t length, uint32_t crc) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t entry = i << 24;
      for (int step = 0; step < 8; ++step) entry = (entry & 0x80000000u) ? (entry << 1) ^ 0xDAA97221u : entry << 1;
      t[i] = entry;
    }
    return t;
  }();
  for (size_t i = 0; i < length; ++i) crc = ((crc << 8) | bytes[i]) ^ table[crc >> 24];
  return crc;
}

// A compact integer of the 32-bit form; false when it runs past the end.
bool PlainCompact(const uint8_t*& at, const uint8_t* end, uint32_t& value) {
  if (at >= end) return false;
  uint32_t lead = *at;
  size_t size = lead < 0x80 ? 1 : lead <= 0xFD ? 2 : lead == 0xFE ? 4 : 5;
  if (static_cast<size_t>(end - at) < size) return false;
  if (size == 1) {
    value = lead;
  } else if (size == 2) {
    value = (lead << 8 | at[1]) - 0xBF00u;
  } else {
    value = at[1] | uint32_t{at[2]} << 8 | uint32_t{at[3]} << 16;
    value = size == 5 ? value | uint32_t{at[4]} << 24 : static_cast<uint32_t>(static_cast<int32_t>(value << 8) >> 8);
  }
  at += size;
  return true;
}

bool PlainLoad(const std::string& path, PlainFile& file) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 72 || Little32(bytes.data()) != 0x1A56555A) return false;
  uint32_t tableLength = Little32(&bytes[20]);
  uint32_t nodeCount = Little32(&bytes[24]);
  uint32_t poolLength = Little32(&bytes[32]);
  uint32_t stringCount = Little32(&bytes[36]);
  uint32_t checksum = Little32(&bytes[44]);
  uint32_t tiers = Little32(&bytes[64]);
  size_t header = 72 + 8 * size_t{tiers} + 4 * size_t{Little32(&bytes[68 + 8 * size_t{tiers}])};
  if (header + tableLength + poolLength > bytes.size()) return false;
  const uint8_t* table = bytes.data() + header;
  const uint8_t* pool = table + tableLength;
  if (PlainCrc(pool, poolLength, PlainCrc(table, tableLength, 0)) != checksum) return false;

  const uint8_t* at = pool;
  const uint8_t* poolEnd = pool + poolLength;
  file.strings.reserve(stringCount);
  for (uint32_t i = 0; i < stringCount; ++i) {
    uint32_t length = 0;
    if (!PlainCompact(at, poolEnd, length) || length > static_cast<size_t>(poolEnd - at)) return false;
    file.strings.emplace_back(reinterpret_cast<const char*>(at), length);
    at += length;
  }

  at = table;
  const uint8_t* tableEnd = table + tableLength;
  file.nodes.reserve(nodeCount);
  auto reference = [&](uint32_t index) -> PlainNode* {
    uint32_t distance = 0;
    if (!PlainCompact(at, tableEnd, distance) || distance == 0 || distance > index) return nullptr;
    return file.nodes[index - distance];
  };
  auto text = [&](std::string& out) {
    uint32_t i = 0;
    if (!PlainCompact(at, tableEnd, i) || i >= file.strings.size()) return false;
    out = file.strings[i];
    return true;
  };
  static const char* const kBuiltIn[] = {"#global", "#bool", "#natural", "#number", "#string"};
  for (uint32_t index = 0; index < nodeCount; ++index) {
    if (at >= tableEnd) return false;
    auto* node = new PlainNode;
    node->kind = *at++;
    file.nodes.push_back(node);
    switch (node->kind) {
      case 16: case 17: case 18: case 19: case 20:
        node->name = kBuiltIn[node->kind - 16];
        break;
      case 21:
        if (!text(node->name)) return false;
        break;
      case 64: case 84: case 86:
        node->name = std::to_string(index);
        node->domain = reference(index);
        node->value = reference(index);
        if (!node->domain || !node->value) return false;
        if (node->kind == 84 && !PlainCompact(at, tableEnd, node->natural)) return false;
        if (node->kind == 86 && !text(node->text)) return false;
        break;
      default:
        return false;
    }
    if (node->kind <= 21) file.holders.emplace(node->name, node);
  }
  return true;
}

// --- the benchmarks ----------------------------------------------------------

std::map<uint32_t, double> loadSeconds, baselineSeconds;  // per node, best run, by node count
// The median over the iterations of each iteration's own ratio of the two
// loads, which ran back to back: a busy machine slows both halves of a pair
// alike, so this ratio wanders less than the ratio of the two best runs.
std::map<uint32_t, double> pairedRatio;

// malloc sorts out the small blocks freed since its last large request only
// at the next large request: with the two loads taking turns, each would pay
// for the other's frees at its first large block. Each load makes such a
// request itself before its clock stops, so that it pays for its own.
void SettleFrees() {
  void* block = std::malloc(64 * 1024);
  benchmark::DoNotOptimize(block);
  std::free(block);
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The two loads of a file take turns, so that the load of a shared machine
// weighs on both alike; the best run of each counts.
void BM_Load(benchmark::State& state) {
  uint32_t nodes = static_cast<uint32_t>(state.range(0));
  std::string path = FileFor(nodes);
  double zuv = 0;
  double plain = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    {
      ByteCode code;
      if (!code.Read(path) || !Loader_LoadAll(code)) std::abort();
    }
    Run_DeleteLoadedObjects();
    Depletable_DeleteRegistry();
    SettleFrees();
    double ours = Seconds(start);
    start = std::chrono::steady_clock::now();
    {
      PlainFile file;
      if (!PlainLoad(path, file)) std::abort();
      benchmark::DoNotOptimize(file.holders.size());
    }
    SettleFrees();
    double theirs = Seconds(start);
    state.SetIterationTime(ours + theirs);
    ratios.push_back(ours / theirs);
    if (zuv == 0 || ours < zuv) zuv = ours;
    if (plain == 0 || theirs < plain) plain = theirs;
  }
  std::sort(ratios.begin(), ratios.end());
  pairedRatio[nodes] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  loadSeconds[nodes] = zuv / nodes;
  baselineSeconds[nodes] = plain / nodes;
  state.counters["zuv_ns_per_node"] = zuv / nodes * 1e9;
  state.counters["plain_ns_per_node"] = plain / nodes * 1e9;
}

}  // namespace

BENCHMARK(BM_Load)->RangeMultiplier(10)->Range(1000, 100000)->UseManualTime()->MinTime(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  FastMemory_Main::Init();
  FastMemory_Transient::Init();
  FastMemory_Startup::Init();
  benchDirectory = Bench_Directory("bytecode");
  Setup_SetDataDirectory(benchDirectory);  // the reader's "Checksum is" lines go there
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nLoading (read, build, let go) per node, best run, and the ratio to the plain containers:\n");
  for (const auto& [nodes, load] : loadSeconds) {
    auto baseline = baselineSeconds.find(nodes);
    if (baseline == baselineSeconds.end() || baseline->second <= 0) continue;
    std::printf("  %6u nodes  zuv %7.1f ns  plain %7.1f ns  zuv/plain %5.2f  median of paired runs %5.2f\n", nodes,
                load * 1e9, baseline->second * 1e9, load / baseline->second, pairedRatio[nodes]);
  }
  std::filesystem::remove_all(benchDirectory);
  return 0;
}
