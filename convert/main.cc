// cfgconv NAME: converts NAME.CFG in place.
#include <string_view>

#include "convert/conversion_run.h"
#include "convert/posix_process_services.h"
#include "textfile/batching_file_services.h"
#include "textfile/flush_thread.h"
#include "textfile/posix_file_services.h"

int main(int argc, char** argv) {
  cfgconv::PosixFileServices system;
  cfgconv::FlushThread flusher;
  cfgconv::BatchingFileServices files(system, flusher);
  cfgconv::PosixProcessServices process;
  cfgconv::ConversionRun run(files, process);
  // The shell has already cut the command line into words; the first one is
  // the base name, and later ones are ignored.
  return run.Run(argc > 1 ? std::string_view(argv[1]) : std::string_view());
}
