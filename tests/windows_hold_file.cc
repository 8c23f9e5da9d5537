// Holds a file open as another program would, for the Windows tests:
//   windows_hold_file NAME ACCESS SHARE    opens NAME once with that access
//                                          and share mode (hexadecimal)
//   windows_hold_file --scan NAME          opens NAME for reading, sharing
//                                          reading and writing but not
//                                          deleting, again and again, as an
//                                          on-access scanner does
//   windows_hold_file --swap NAME          renames NAME away and creates a
//                                          file of its own there ("9=swap"),
//                                          again and again
// and says "held" once it has started; it ends when its standard input
// does.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  const bool scan = argc == 3 && std::strcmp(argv[1], "--scan") == 0;
  const bool swap = argc == 3 && std::strcmp(argv[1], "--swap") == 0;
  if (scan || swap) {
    std::atomic<bool> done{false};
    char aside[MAX_PATH];
    std::snprintf(aside, sizeof aside, "%s.aside", argv[2]);
    std::thread scanner([&] {
      while (!done.load()) {
        if (swap) {
          if (MoveFileExA(argv[2], aside, MOVEFILE_REPLACE_EXISTING) == 0) {
            continue;
          }
          HANDLE file =
              CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
          DWORD written = 0;
          if (file != INVALID_HANDLE_VALUE) {
            WriteFile(file, "9=swap\r\n", 8, &written, nullptr);
            CloseHandle(file);
          }
          continue;
        }
        HANDLE file = CreateFileA(argv[2], GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
          Sleep(1);
          CloseHandle(file);
        }
      }
    });
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    done.store(true);
    scanner.join();
    return 0;
  }
  if (argc != 4) return 2;
  const DWORD access = std::strtoul(argv[2], nullptr, 16);
  const DWORD share = std::strtoul(argv[3], nullptr, 16);
  HANDLE file = CreateFileA(argv[1], access, share, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::puts("held");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  CloseHandle(file);
  return 0;
}
