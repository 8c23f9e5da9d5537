// Opens a configuration and locks it as a run does, says "held", and keeps
// it until its standard input ends: the first of two runs at once, for the
// Windows tests.
//   windows_hold_input NAME.CFG
#include <cstdio>

#include "windows/file_services.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  cfgconv::WindowsFileServices files;
  cfgconv::FileHandle input = -1;
  cfgconv::FileHandle lock = -1;
  if (files.OpenRead(argv[1], &input) != cfgconv::kNoError ||
      files.Lock(input, argv[1], &lock) != cfgconv::kNoError) {
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  files.Unlock(lock);
  files.Close(input);
  return 0;
}
