/*
 * Hands file-service calls to another FileServices object held by reference, so that a layer
 * derived from this class needs code only for what it changes. Handles, out-parameters and error
 * numbers are the target's own. Calls the target makes on itself do not come back through the
 * layer, so an override here does not affect them.
 */
#ifndef CFGCONV_SYSTEM_FORWARDING_FILE_SERVICES_H_
#define CFGCONV_SYSTEM_FORWARDING_FILE_SERVICES_H_

#include <cstddef>

#include "system/file_services.h"

namespace cfgconv {

// File services that pass every call on to `target`, unchanged, and return
// its result: a layer over another's services derives from this and
// overrides only the calls it changes. A call it overrides reaches the
// target only where the layer calls target() itself.
class ForwardingFileServices : public FileServices {
 public:
  // The target is not owned: it must outlive this object, and is not destroyed with it.
  explicit ForwardingFileServices(FileServices& target) : target_(target) {}
  // Without copies, a derived layer that keeps state per handle cannot end up twice over one
  // target.
  ForwardingFileServices(const ForwardingFileServices&) = delete;
  ForwardingFileServices& operator=(const ForwardingFileServices&) = delete;

  ErrorNumber OpenRead(const char* name, FileHandle* handle) override {
    return target_.OpenRead(name, handle);
  }
  ErrorNumber OpenWrite(const char* name, const FileIdentity* original,
                        FileHandle* handle) override {
    return target_.OpenWrite(name, original, handle);
  }
  ErrorNumber Read(FileHandle handle, unsigned char* buffer,
                   std::size_t capacity, std::size_t* count) override {
    return target_.Read(handle, buffer, capacity, count);
  }
  ErrorNumber Write(FileHandle handle, const unsigned char* bytes,
                    std::size_t count, std::size_t* stored) override {
    return target_.Write(handle, bytes, count, stored);
  }
  ErrorNumber Sync(FileHandle handle) override { return target_.Sync(handle); }
  ErrorNumber Close(FileHandle handle) override {
    return target_.Close(handle);
  }
  // The lock is a handle of the target's, so it must go back through an Unlock that reaches the
  // same target.
  ErrorNumber Lock(FileHandle handle, const char* name,
                   FileHandle* lock) override {
    return target_.Lock(handle, name, lock);
  }
  void Unlock(FileHandle lock) override { target_.Unlock(lock); }
  void MakePrivate(FileHandle lock) override { target_.MakePrivate(lock); }
  ErrorNumber CheckReplace(const char* name,
                           const FileAttributes& expected) override {
    return target_.CheckReplace(name, expected);
  }
  ErrorNumber Replace(const char* replacement, FileHandle made,
                      const char* original, FileHandle kept,
                      const FileAttributes& expected,
                      ReplaceOutcome* outcome) override {
    return target_.Replace(replacement, made, original, kept, expected,
                           outcome);
  }
  bool IsCharacterDevice(FileHandle handle) override {
    return target_.IsCharacterDevice(handle);
  }
  ErrorNumber GetAttributes(FileHandle handle,
                            FileAttributes* attributes) override {
    return target_.GetAttributes(handle, attributes);
  }
  ErrorNumber SetAttributes(FileHandle handle,
                            const FileAttributes& attributes) override {
    return target_.SetAttributes(handle, attributes);
  }
  // The base class has a body for this call alone, which returns 0 at once. Without this override
  // a layer would compile all the same, but hide a background write that failed in the target.
  ErrorNumber AwaitWrites(FileHandle handle) override {
    return target_.AwaitWrites(handle);
  }

 protected:
  // The services every call goes on to.
  FileServices& target() const { return target_; }

 private:
  // Bound once by the constructor; a reference cannot be made to name other services later.
  FileServices& target_;
};

}  // namespace cfgconv

#endif  // CFGCONV_SYSTEM_FORWARDING_FILE_SERVICES_H_
