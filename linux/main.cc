// cfgconv NAME: converts NAME.CFG in place.
#include <new>
#include <string_view>

#include "convert/program.h"
#include "linux/background_threads.h"
#include "linux/file_services.h"
#include "linux/process_services.h"

namespace {

// Room for the background threads and their stacks, outside main's own
// stack. Made by main, not before it, and never ended: when main returns
// the threads are idle, and the exit ends them, with nothing handed back to
// the C library's heap.
alignas(cfgconv::BackgroundThreads) unsigned char background_room[sizeof(
    cfgconv::BackgroundThreads)];

}  // namespace

int main(int argc, char** argv) {
  cfgconv::LinuxFileServices files;
  auto& background = *new (background_room) cfgconv::BackgroundThreads;
  cfgconv::LinuxProcessServices process;
  // The shell has already cut the command line into words; the first one is
  // the base name, and later ones are ignored. Names are bytes here: every
  // argument is one.
  return cfgconv::RunProgram(
      files, background, &background, process,
      argc > 1 ? std::string_view(argv[1]) : std::string_view());
}
