#include "convert/program.h"

#include "convert/conversion_run.h"
#include "convert/whole_lines.h"
#include "system/batching_file_services.h"
#include "textfile/dos_text_file.h"

namespace cfgconv {
namespace {

// The text files' buffers are as large as the batching layer's blocks, so
// each fill and each write-out is one whole block, passed straight through.
// Static: one run per process, and the pages cost nothing until touched.
constexpr std::size_t kProgramBufferSize = BatchingFileServices::kBlockSize;
TextFileStorage<kProgramBufferSize> input_storage;
TextFileStorage<kProgramBufferSize> output_storage;

}  // namespace

int RunProgram(FileServices& system, Flusher& flusher, BackgroundWriter* writer,
               ProcessServices& process,
               std::optional<std::string_view> base_name) {
  BatchingFileServices files(system, flusher, writer);
  ConversionRun run(files, process,
                    RunBuffers{input_storage.bytes, output_storage.bytes},
                    ChooseWholeLinesKernel());
  if (!base_name) run.RefuseArgument();
  return run.Run(*base_name);
}

}  // namespace cfgconv
