#ifndef CFGCONV_CONVERT_PROGRAM_H_
#define CFGCONV_CONVERT_PROGRAM_H_

#include <optional>
#include <string_view>

#include "system/background_writer.h"
#include "system/file_services.h"
#include "system/flusher.h"
#include "system/process_services.h"

namespace cfgconv {

// The whole program over the services of the system it runs on, made by
// that system's entry point: converts the configuration named by
// `base_name`, the first argument (empty when there is none), and returns
// the exit status, or ends the program itself. With a `writer`, the
// converted file is written in the background while the next lines are
// converted. No `base_name` stands for
// an argument this system cannot turn into a name: refused with 3, as a
// path that cannot exist, before any file is opened.
int RunProgram(FileServices& system, Flusher& flusher, BackgroundWriter* writer,
               ProcessServices& process,
               std::optional<std::string_view> base_name);

}  // namespace cfgconv

#endif  // CFGCONV_CONVERT_PROGRAM_H_
