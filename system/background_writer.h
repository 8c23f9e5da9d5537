#ifndef CFGCONV_SYSTEM_BACKGROUND_WRITER_H_
#define CFGCONV_SYSTEM_BACKGROUND_WRITER_H_

#include <cstddef>

#include "system/error_number.h"
#include "system/file_services.h"

namespace cfgconv {

// Writes a block to a file in the background while the caller goes on, one
// write at a time. All calls come from one thread. The bytes must stay as
// they are until FinishWrite has told the write's end, and it must be told
// before anything else is done to the file.
class BackgroundWriter {
 public:
  virtual ~BackgroundWriter() = default;

  // Starts writing the `count` bytes at `bytes` to `handle` through `files`,
  // whose Write may be called from another thread, and returns without
  // waiting. False when none was started, because one runs or none can be:
  // the caller then writes the bytes itself.
  virtual bool StartWrite(FileServices& files, FileHandle handle,
                          const unsigned char* bytes, std::size_t count) = 0;
  // Waits for the write that was started to end, and gives what its Write
  // gave: the error number, and in `*stored` the bytes it stored. 0 and no
  // bytes when none was started.
  virtual ErrorNumber FinishWrite(std::size_t* stored) = 0;
};

}  // namespace cfgconv

#endif  // CFGCONV_SYSTEM_BACKGROUND_WRITER_H_
