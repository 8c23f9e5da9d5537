#ifndef CFGCONV_WINDOWS_FILE_SERVICES_H_
#define CFGCONV_WINDOWS_FILE_SERVICES_H_

#include <cstddef>

#include "system/file_services.h"

namespace cfgconv {

class ScopedHandle;

// The file services of Windows, through its UTF-16 calls; every
// GetLastError becomes an error number by ErrorNumberFromWindowsError.
// Handles are numbers into a small table of the system's handles.
//
// A file opened for reading lets others delete it but neither read nor
// write it: a second run on the same file fails at its open with the
// sharing violation, 32. Lock keeps that open file, so the protection
// outlasts the input's close; it ends at the replacement of
// that same file, since Windows keeps the name of a file that is still open.
// Attributes are the file's own: the read-only, hidden, system and archive
// bits.
//
// A file OpenWrite makes is its owner's alone, by a protected DACL, and
// shared with no one; its handle may delete it, so that Replace renames the
// file through the handle Lock keeps of it, never by its name.
class WindowsFileServices final : public FileServices {
 public:
  WindowsFileServices() = default;
  WindowsFileServices(const WindowsFileServices&) = delete;
  WindowsFileServices& operator=(const WindowsFileServices&) = delete;

  ErrorNumber OpenRead(const char* name, FileHandle* handle) override;
  ErrorNumber OpenWrite(const char* name, const FileIdentity* spare,
                        FileHandle* handle) override;
  ErrorNumber Read(FileHandle handle, unsigned char* buffer,
                   std::size_t capacity, std::size_t* count) override;
  ErrorNumber Write(FileHandle handle, const unsigned char* bytes,
                    std::size_t count, std::size_t* stored) override;
  ErrorNumber Sync(FileHandle handle) override;
  ErrorNumber Close(FileHandle handle) override;
  ErrorNumber Lock(FileHandle handle, const char* name,
                   FileHandle* lock) override;
  void Unlock(FileHandle lock) override;
  void MakePrivate(FileHandle lock) override;
  ErrorNumber CheckReplace(const char* name,
                           const FileAttributes& expected) override;
  ErrorNumber Replace(const char* replacement, FileHandle made,
                      const char* original, FileHandle kept,
                      const FileAttributes& expected,
                      ReplaceOutcome* outcome) override;
  bool IsCharacterDevice(FileHandle handle) override;
  ErrorNumber GetAttributes(FileHandle handle,
                            FileAttributes* attributes) override;
  ErrorNumber SetAttributes(FileHandle handle,
                            const FileAttributes& attributes) override;

 private:
  static constexpr int kHandles = 8;
  // OpenWrite's and Replace's steps.
  class NewFileSteps;
  class ReplaceByHandle;

  // A free place in the table for `system_handle`, or -1.
  FileHandle Keep(void* system_handle);
  // Keeps `file` in the table as `*handle`; 4 where the table is full, and
  // `file` is then closed.
  ErrorNumber KeepOpen(ScopedHandle& file, FileHandle* handle);
  // The system's handle behind `handle`, or null.
  void* SystemHandle(FileHandle handle) const;

  // 5 unless `name` reaches the plain, writable file `expected` tells of,
  // unchanged: its size, times and attributes as they were, and no delete
  // pending on it.
  ErrorNumber CheckOriginal(const char* name,
                            const FileAttributes& expected) const;
  // Keeps `copy`, a handle of the file `identity` tells of, as a lock;
  // where none is left, `copy` is closed.
  ErrorNumber KeepLock(ScopedHandle& copy, const FileIdentity& identity,
                       FileHandle* lock);
  // Replace once the checks are done: takes the old file's place by the
  // first way `steps` offer, and flushes the renamed file.
  ErrorNumber FinishReplace(ReplaceByHandle& steps, ReplaceOutcome* outcome);
  // The system's handle of the lock held on the file `identity` tells of,
  // or null.
  void* HeldHandle(const FileIdentity& identity) const;
  // Ends the locks held on the file `identity` tells of.
  void UnlockFile(const FileIdentity& identity);
  // Points `*descriptor` at a security descriptor whose protected DACL
  // grants this process's user all access to a file and no one else any.
  ErrorNumber PrivateDescriptor(void** descriptor);
  // Takes the access list (DACL) of the file open as `handle`, into a store
  // of this object's; GiveAccessList gives it to another file, or tells why
  // it could not be taken.
  void TakeAccessList(FileHandle handle);
  ErrorNumber GiveAccessList(FileHandle handle);

  // A lock: a handle of its own on the file locked.
  struct Held {
    FileHandle lock = -1;
    FileIdentity identity;
  };

  static constexpr std::size_t kAccessListSize = 8192;
  // Room for a TOKEN_USER with the largest SID, for an ACL of one entry
  // naming it, and for an absolute SECURITY_DESCRIPTOR.
  static constexpr std::size_t kUserSize = 96;
  static constexpr std::size_t kPrivateListSize = 96;
  static constexpr std::size_t kDescriptorSize = 64;

  void* handles_[kHandles] = {};
  // A self-relative security descriptor holding the DACL.
  alignas(8) unsigned char access_list_[kAccessListSize] = {};
  unsigned long access_list_size_ = 0;
  unsigned long access_list_error_ = 0;
  Held locks_[2];  // the configuration's and the converted file's
  // The owner-only descriptor, made at its first use.
  alignas(8) unsigned char user_[kUserSize] = {};
  alignas(8) unsigned char private_list_[kPrivateListSize] = {};
  alignas(8) unsigned char private_descriptor_[kDescriptorSize] = {};
  bool private_ready_ = false;
};

}  // namespace cfgconv

#endif  // CFGCONV_WINDOWS_FILE_SERVICES_H_
