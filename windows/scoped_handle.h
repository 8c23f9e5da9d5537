#ifndef CFGCONV_WINDOWS_SCOPED_HANDLE_H_
#define CFGCONV_WINDOWS_SCOPED_HANDLE_H_

#include <windows.h>

namespace cfgconv {

// A system handle that is closed when this goes out of scope, unless it was
// handed on with Release: an open whose later steps fail gives its handle up
// on every path. Both null and INVALID_HANDLE_VALUE hold nothing, as the
// calls that make handles fail with one or the other.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() {
    if (valid()) CloseHandle(handle_);
  }

  HANDLE get() const { return handle_; }
  bool valid() const {
    return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
  }
  // Where a call fills in a handle: this must hold none yet.
  HANDLE* out() { return &handle_; }
  // Hands the handle on; this no longer closes it.
  HANDLE Release() {
    HANDLE const handle = handle_;
    handle_ = nullptr;
    return handle;
  }

 private:
  HANDLE handle_;
};

}  // namespace cfgconv

#endif  // CFGCONV_WINDOWS_SCOPED_HANDLE_H_
