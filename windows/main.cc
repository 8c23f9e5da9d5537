// cfgconv NAME: converts NAME.CFG in place.
#include <optional>
#include <string_view>

#include "convert/program.h"
#include "system/flusher.h"
#include "windows/file_services.h"
#include "windows/process_services.h"
#include "windows/wide_name.h"

namespace {

// Room for the base name in UTF-8: a longer one is refused anyway.
constexpr std::size_t kNameRoom = 1024;

}  // namespace

// The arguments in UTF-16, as Windows holds them: the ANSI ones would have
// gone through the code page, which maps a name it cannot hold to a
// look-alike ("łódź" to "lodz") and so to another file.
int wmain(int argc, wchar_t** argv) {
  cfgconv::WindowsFileServices files;
  cfgconv::NoFlusher flusher;
  cfgconv::WindowsProcessServices process;
  // The C runtime has already cut the command line into words; the first
  // one is the base name, and later ones are ignored.
  char room[kNameRoom];
  const std::optional<std::string_view> base_name =
      argc > 1 ? cfgconv::Utf8FromWide(argv[1], room, kNameRoom)
               : std::string_view();
  // Every write is made at once: no writer thread has been measured here.
  return cfgconv::RunProgram(files, flusher, nullptr, process, base_name);
}
