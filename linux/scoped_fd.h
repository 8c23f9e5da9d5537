#ifndef CFGCONV_LINUX_SCOPED_FD_H_
#define CFGCONV_LINUX_SCOPED_FD_H_

#include <unistd.h>

namespace cfgconv {

// A file descriptor that is closed when this goes out of scope, unless it
// was handed on with Release: an open whose later steps fail gives its
// descriptor up on every path.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor held, if any, and holds `fd` instead.
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor on; this no longer closes it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace cfgconv

#endif  // CFGCONV_LINUX_SCOPED_FD_H_
