// cfgconv NAME: converts NAME.CFG in place.
#include <string_view>

#include "convert/program.h"
#include "linux/background_threads.h"
#include "linux/file_services.h"
#include "linux/process_services.h"

int main(int argc, char** argv) {
  cfgconv::LinuxFileServices files;
  cfgconv::BackgroundThreads background;
  cfgconv::LinuxProcessServices process;
  // The shell has already cut the command line into words; the first one is
  // the base name, and later ones are ignored. Names are bytes here: every
  // argument is one.
  return cfgconv::RunProgram(
      files, background, &background, process,
      argc > 1 ? std::string_view(argv[1]) : std::string_view());
}
