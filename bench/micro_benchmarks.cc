#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "convert/conversion_run.h"
#include "convert/key_rules.h"
#include "convert/whole_lines.h"
#include "system/batching_file_services.h"
#include "tests/support/line_kernels.h"
#include "tests/support/memory_file_services.h"
#include "tests/support/quiet_process_services.h"
#include "textfile/dos_text_file.h"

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

// A configuration of about 1 MiB of one shape of line, as bench/compare.sh
// generates them: the usual mix, short lines of 3 to 9 bytes, integer keys,
// or mostly dropped lines. The kinds and lengths follow each other at random,
// as in a real file: a fixed cycle would let the processor learn every branch.
enum class Shape { kMix, kShort, kInteger, kDropped };

std::string SampleConfig(Shape shape = Shape::kMix) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> kind(0.0, 1.0);
  std::string text;
  for (int i = 1; text.size() < (1u << 20); ++i) {
    const double r = kind(random);
    const std::string n = std::to_string(i);
    if (shape == Shape::kShort) {
      const auto from = static_cast<std::size_t>(r * 5);
      const auto length = 1 + static_cast<std::size_t>(r * 37) % 4;
      text +=
          std::string("KabcOdef").substr(from, length) + "=" +
          std::string("v123456").substr(0, 1 + static_cast<std::size_t>(i) % 4);
    } else if (shape == Shape::kInteger) {
      text += std::to_string(static_cast<int>(r * 100000)) + "=value " + n;
    } else if (shape == Shape::kDropped) {
      text += r < 0.9 ? "; a comment that holds no entry, line " + n
                      : "Key" + n + "=kept";
    } else if (r < 0.05) {
      text += "[Section" + n + "]";
    } else if (r < 0.30) {
      text +=
          n + "=value " + std::to_string(i * 7) + "," + std::to_string(i % 13);
    } else if (r < 0.45) {
      text += "Option" + n + "=on";
    } else if (r < 0.50) {
      text += "; comment line " + n;
    } else if (r >= 0.52) {
      text += "Key" + n + "=some text value number " + n;
    }
    text += "\r\n";
  }
  return text;
}

// One whole-lines kernel over a sample, as one buffer: what the program's
// line loop costs on that processor, without the text files around it.
void BM_WholeLines(benchmark::State& state, WholeLinesKernel kernel,
                   Shape shape) {
  const std::string config = SampleConfig(shape);
  std::vector<unsigned char> in(config.begin(), config.end());
  in.resize(config.size() + kWholeLinesReach);
  std::vector<unsigned char> out(2 * config.size() + kWholeLinesReach);
  std::size_t produced = 0;
  for (auto _ : state) {
    const WholeLines done =
        kernel(in.data(), config.size(), out.data(), 2 * config.size());
    produced = done.produced;
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(config.size()));
  state.counters["output_bytes"] = static_cast<double>(produced);
}

// One benchmark for each kernel this processor runs and each shape.
const bool kKernelsRegistered = [] {
  const std::pair<const char*, Shape> shapes[] = {
      {"", Shape::kMix},
      {"/short", Shape::kShort},
      {"/integer", Shape::kInteger},
      {"/dropped", Shape::kDropped}};
  for (const auto& [suffix, shape] : shapes) {
    for (const NamedKernel& kernel : LineKernelsHere()) {
      benchmark::RegisterBenchmark(
          (std::string("BM_WholeLines/") + kernel.name + suffix).c_str(),
          BM_WholeLines, kernel.convert, shape);
    }
  }
  return true;
}();

// Times whole runs, line loop included, over `files`, which end in the
// memory files `memory` that hold `config`: through the text files' own
// 128-byte buffers, or the program's, as `buffers` says.
void TimeRuns(benchmark::State& state, FileServices& files,
              const MemoryFileServices& memory, const std::string& config,
              const RunBuffers* buffers = nullptr) {
  QuietProcessServices process;
  ConversionRun run =
      buffers != nullptr
          ? ConversionRun(files, process, *buffers, ChooseWholeLinesKernel())
          : ConversionRun(files, process);
  for (auto _ : state) {
    benchmark::DoNotOptimize(run.Run("bench"));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(config.size()));
  state.counters["output_bytes"] = static_cast<double>(memory.bytes_written());
}

// The whole run over in-memory files.
void BM_ConversionRun(benchmark::State& state) {
  const std::string config = SampleConfig();
  MemoryFileServices memory(config);
  TimeRuns(state, memory, memory, config);
}
BENCHMARK(BM_ConversionRun)->Unit(benchmark::kMillisecond);

// The same, through the batching layer the program puts before the system.
void BM_BatchedConversionRun(benchmark::State& state) {
  const std::string config = SampleConfig();
  MemoryFileServices memory(config);
  // The layer's blocks are too large for the stack; each call of this
  // function gets a layer of its own, over its own memory files.
  const auto files = std::make_unique<BatchingFileServices>(memory, memory);
  TimeRuns(state, *files, memory, config);
}
BENCHMARK(BM_BatchedConversionRun)->Unit(benchmark::kMillisecond);

// The same with the program's buffers, a batching block each, as the
// program runs.
void BM_ProgramConversionRun(benchmark::State& state) {
  static TextFileStorage<BatchingFileServices::kBlockSize> input;
  static TextFileStorage<BatchingFileServices::kBlockSize> output;
  const std::string config = SampleConfig();
  MemoryFileServices memory(config);
  const auto files = std::make_unique<BatchingFileServices>(memory, memory);
  const RunBuffers buffers{input.bytes, output.bytes};
  TimeRuns(state, *files, memory, config, &buffers);
}
BENCHMARK(BM_ProgramConversionRun)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cfgconv

BENCHMARK_MAIN();
