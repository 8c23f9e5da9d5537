#include "convert/program.h"

#include "convert/conversion_run.h"
#include "textfile/batching_file_services.h"

namespace cfgconv {

int RunProgram(FileServices& system, Flusher& flusher, ProcessServices& process,
               std::optional<std::string_view> base_name) {
  BatchingFileServices files(system, flusher);
  ConversionRun run(files, process);
  if (!base_name) run.RefuseArgument();
  return run.Run(*base_name);
}

}  // namespace cfgconv
