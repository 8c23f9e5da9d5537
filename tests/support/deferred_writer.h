#ifndef CFGCONV_TESTS_SUPPORT_DEFERRED_WRITER_H_
#define CFGCONV_TESTS_SUPPORT_DEFERRED_WRITER_H_

#include <cstddef>

#include "system/background_writer.h"

namespace cfgconv {

// A background writer that makes each write only when its end is asked
// for, on the caller's thread: as late as any background writer could, and
// the same way every time, so that a test meets the latest order a real one
// may give.
class DeferredWriter final : public BackgroundWriter {
 public:
  bool StartWrite(FileServices& files, FileHandle handle,
                  const unsigned char* bytes, std::size_t count) override {
    if (pending_) return false;
    files_ = &files;
    handle_ = handle;
    bytes_ = bytes;
    count_ = count;
    pending_ = true;
    ++started_;
    return true;
  }
  ErrorNumber FinishWrite(std::size_t* stored) override {
    *stored = 0;
    if (!pending_) return kNoError;
    pending_ = false;
    return files_->Write(handle_, bytes_, count_, stored);
  }

  // How many writes were started in the background.
  int started() const { return started_; }

 private:
  bool pending_ = false;
  FileServices* files_ = nullptr;
  FileHandle handle_ = -1;
  const unsigned char* bytes_ = nullptr;
  std::size_t count_ = 0;
  int started_ = 0;
};

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_DEFERRED_WRITER_H_
