// cfgconv NAME: converts NAME.CFG in place.
#include <string_view>

#include "convert/program.h"
#include "system/flusher.h"
#include "windows/file_services.h"
#include "windows/process_services.h"

int main(int argc, char** argv) {
  cfgconv::WindowsFileServices files;
  cfgconv::NoFlusher flusher;
  cfgconv::WindowsProcessServices process;
  // The C runtime has already cut the command line into words; the first
  // one is the base name, and later ones are ignored.
  return cfgconv::RunProgram(
      files, flusher, process,
      argc > 1 ? std::string_view(argv[1]) : std::string_view());
}
