#ifndef CFGCONV_LINUX_DIRECTORY_H_
#define CFGCONV_LINUX_DIRECTORY_H_

#include <cstddef>

#include "system/error_number.h"

namespace cfgconv {

// The directory that holds a file name, opened once and kept, so that every
// call on the names in it (with openat, unlinkat, renameat2 ...) reaches that
// same directory, even when a link on the way to it is changed meanwhile.
// It holds one directory at a time: a name in another one opens that.
class LinuxDirectory {
 public:
  LinuxDirectory() = default;
  LinuxDirectory(const LinuxDirectory&) = delete;
  LinuxDirectory& operator=(const LinuxDirectory&) = delete;
  ~LinuxDirectory();

  // Opens the directory part of `path` ("." when it has none), unless it is
  // the one held, and points `*leaf` at the name's last part. 0 or the error
  // number of opening it: 3 when it does not exist.
  ErrorNumber Reach(const char* path, const char** leaf);
  // The directory's handle, for the calls that take one.
  int fd() const { return fd_; }
  // False when the directory could only be opened for finding names in it,
  // as for one its user may write but not read: it cannot then be flushed.
  bool readable() const { return readable_; }

 private:
  static constexpr std::size_t kCapacity = 4096;

  char path_[kCapacity] = {};  // of the directory held
  int fd_ = -1;
  bool readable_ = false;
};

}  // namespace cfgconv

#endif  // CFGCONV_LINUX_DIRECTORY_H_
