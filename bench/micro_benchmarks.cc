#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/memory_file_services.h"
#include "convert/conversion_run.h"
#include "convert/key_rules.h"
#include "tests/quiet_process_services.h"
#include "textfile/batching_file_services.h"

namespace cfgconv {
namespace {

const std::vector<LineText>& SampleKeys() {
  static const std::vector<LineText> keys = {
      LineText("12345"),      LineText("-2147483648"), LineText("$FFFF"),
      LineText("Host"),       LineText("12a"),         LineText("Options"),
      LineText("  7"),        LineText("Key17"),       LineText(";comment"),
      LineText("1234567890"),
  };
  return keys;
}

void BM_ReadInteger(benchmark::State& state) {
  const std::vector<LineText>& keys = SampleKeys();
  for (auto _ : state) {
    for (const LineText& key : keys) benchmark::DoNotOptimize(ReadInteger(key));
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_ReadInteger);

void BM_KeyRules(benchmark::State& state) {
  const std::vector<LineText>& keys = SampleKeys();
  const LineText value("some text value number 42");
  for (auto _ : state) {
    for (const LineText& key : keys)
      benchmark::DoNotOptimize(KeyRules(key, value));
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_KeyRules);

// A configuration of the usual kinds of line, about 1 MiB.
std::string SampleConfig() {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) {
    switch (i % 8) {
      case 0:
        text += "[Section" + std::to_string(i) + "]\r\n";
        break;
      case 1:
      case 2:
        text += std::to_string(i) + "=value " + std::to_string(i * 7) + "\r\n";
        break;
      case 3:
        text += "Option" + std::to_string(i) + "=on\r\n";
        break;
      case 4:
        text += "; comment line " + std::to_string(i) + "\r\n";
        break;
      default:
        text += "Key" + std::to_string(i) + "=some text value number " +
                std::to_string(i) + "\r\n";
    }
  }
  return text;
}

// The whole run, line loop included, over in-memory files.
void BM_ConversionRun(benchmark::State& state) {
  const std::string config = SampleConfig();
  MemoryFileServices files(config);
  QuietProcessServices process;
  ConversionRun run(files, process);
  for (auto _ : state) {
    benchmark::DoNotOptimize(run.Run("bench"));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(config.size()));
  state.counters["output_bytes"] = static_cast<double>(files.bytes_written());
}
BENCHMARK(BM_ConversionRun)->Unit(benchmark::kMillisecond);

// The same, through the batching layer the program puts before the system.
void BM_BatchedConversionRun(benchmark::State& state) {
  const std::string config = SampleConfig();
  MemoryFileServices memory(config);
  // The layer's blocks are too large for the stack; each call of this
  // function gets a layer of its own, over its own memory files.
  const auto files = std::make_unique<BatchingFileServices>(memory);
  QuietProcessServices process;
  ConversionRun run(*files, process);
  for (auto _ : state) {
    benchmark::DoNotOptimize(run.Run("bench"));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(config.size()));
  state.counters["output_bytes"] = static_cast<double>(memory.bytes_written());
}
BENCHMARK(BM_BatchedConversionRun)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cfgconv

BENCHMARK_MAIN();
