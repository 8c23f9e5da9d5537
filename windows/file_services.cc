#include "windows/file_services.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "windows/error.h"

namespace cfgconv {
namespace {

// The attributes a file keeps through a conversion, and the one that makes
// it read-only.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kOwnAttributes = kKeptAttributes | FILE_ATTRIBUTE_READONLY;
// What OpenWrite never erases to make room.
constexpr DWORD kNotPlain = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY |
                            FILE_ATTRIBUTE_REPARSE_POINT |
                            FILE_ATTRIBUTE_DEVICE;
constexpr int kCreateAttempts = 3;

ErrorNumber LastError(FailedCall call = FailedCall::kOther) {
  return ErrorNumberFromWindowsError(static_cast<std::uint32_t>(GetLastError()),
                                     call);
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

FileVersion VersionOf(const BY_HANDLE_FILE_INFORMATION& info) {
  const std::int64_t written = static_cast<std::int64_t>(
      (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  return {(std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
          written, written};
}

// What the system tells of the file `name` reaches, opened for its
// attributes only, which no share mode refuses.
ErrorNumber InformationOfName(const char* name,
                              BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE file =
      CreateFileA(name, FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  const bool got = GetFileInformationByHandle(file, info) != 0;
  const ErrorNumber error = got ? kNoError : LastError();
  CloseHandle(file);
  return error;
}

// The identity of the file `name` reaches.
ErrorNumber IdentityOfName(const char* name, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  const ErrorNumber error = InformationOfName(name, &info);
  if (error == kNoError) *identity = IdentityOf(info);
  return error;
}

}  // namespace

FileHandle WindowsFileServices::Keep(void* system_handle) {
  for (int i = 0; i < kHandles; ++i) {
    if (handles_[i] == nullptr) {
      handles_[i] = system_handle;
      return i;
    }
  }
  return -1;
}

void* WindowsFileServices::SystemHandle(FileHandle handle) const {
  return handle >= 0 && handle < kHandles ? handles_[handle] : nullptr;
}

ErrorNumber WindowsFileServices::OpenRead(const char* name,
                                          FileHandle* handle) {
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  *handle = Keep(file);
  if (*handle < 0) {
    CloseHandle(file);
    return kNoHandleLeft;
  }
  return kNoError;
}

ErrorNumber WindowsFileServices::OpenWrite(const char* name,
                                           const FileIdentity* spare,
                                           FileHandle* handle) {
  // Only a file made here is written, shared with no one while it is.
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      *handle = Keep(file);
      if (*handle >= 0) return kNoError;
      CloseHandle(file);
      return kNoHandleLeft;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return ErrorNumberFromWindowsError(static_cast<std::uint32_t>(error));
    }
    const DWORD found = GetFileAttributesA(name);
    if (found == INVALID_FILE_ATTRIBUTES) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;
      return LastError();
    }
    if ((found & kNotPlain) != 0) return kAccessDenied;
    if (spare != nullptr) {
      FileIdentity there;
      if (IdentityOfName(name, &there) == kNoError && there == *spare) {
        return kAccessDenied;
      }
    }
    if (DeleteFileA(name) == 0 && GetLastError() != ERROR_FILE_NOT_FOUND) {
      return LastError();
    }
  }
  return kAccessDenied;
}

ErrorNumber WindowsFileServices::Read(FileHandle handle, unsigned char* buffer,
                                      std::size_t capacity,
                                      std::size_t* count) {
  DWORD got = 0;
  if (ReadFile(SystemHandle(handle), buffer, static_cast<DWORD>(capacity), &got,
               nullptr) == 0) {
    return LastError(FailedCall::kRead);
  }
  *count = got;
  return kNoError;
}

ErrorNumber WindowsFileServices::Write(FileHandle handle,
                                       const unsigned char* bytes,
                                       std::size_t count, std::size_t* stored) {
  std::size_t done = 0;
  while (done < count) {
    DWORD put = 0;
    if (WriteFile(SystemHandle(handle), bytes + done,
                  static_cast<DWORD>(count - done), &put, nullptr) == 0) {
      *stored = done;
      return LastError(FailedCall::kWrite);
    }
    if (put == 0) break;
    done += put;
  }
  *stored = done;
  return kNoError;
}

ErrorNumber WindowsFileServices::Sync(FileHandle handle) {
  // A console keeps nothing to flush.
  if (IsCharacterDevice(handle)) return kNoError;
  if (FlushFileBuffers(SystemHandle(handle)) == 0) {
    return LastError(FailedCall::kWrite);
  }
  return kNoError;
}

ErrorNumber WindowsFileServices::Close(FileHandle handle) {
  void* file = SystemHandle(handle);
  if (file == nullptr) return ErrorNumberFromWindowsError(ERROR_INVALID_HANDLE);
  handles_[handle] = nullptr;
  if (CloseHandle(file) == 0) return LastError(FailedCall::kWrite);
  return kNoError;
}

ErrorNumber WindowsFileServices::Lock(FileHandle handle, const char* name,
                                      FileHandle* lock) {
  *lock = -1;
  HANDLE copy = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), SystemHandle(handle),
                      GetCurrentProcess(), &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0) {
    return LastError();
  }
  BY_HANDLE_FILE_INFORMATION info;
  FileIdentity named;
  if (GetFileInformationByHandle(copy, &info) == 0) {
    const ErrorNumber error = LastError();
    CloseHandle(copy);
    return error;
  }
  // A run that finished meanwhile may have put another file under the name.
  if (IdentityOfName(name, &named) != kNoError || named != IdentityOf(info)) {
    CloseHandle(copy);
    return kSharingViolation;
  }
  Held* const free =
      std::find_if(std::begin(locks_), std::end(locks_),
                   [](const Held& held) { return held.lock < 0; });
  *lock = free != std::end(locks_) ? Keep(copy) : -1;
  if (*lock < 0) {
    CloseHandle(copy);
    return kNoHandleLeft;
  }
  free->lock = *lock;
  free->identity = named;
  return kNoError;
}

void WindowsFileServices::Unlock(FileHandle lock) {
  for (Held& held : locks_) {
    if (held.lock >= 0 && held.lock == lock) {
      Close(held.lock);
      held.lock = -1;
    }
  }
}

void WindowsFileServices::UnlockFile(const FileIdentity& identity) {
  for (const Held& held : locks_) {
    if (held.lock >= 0 && held.identity == identity) Unlock(held.lock);
  }
}

ErrorNumber WindowsFileServices::Remove(const char* name,
                                        const FileIdentity* expected) {
  const DWORD found = GetFileAttributesA(name);
  if (found == INVALID_FILE_ATTRIBUTES) return LastError();
  if ((found & FILE_ATTRIBUTE_READONLY) != 0) return kAccessDenied;
  FileIdentity there;
  if (ErrorNumber error = IdentityOfName(name, &there)) return error;
  if (expected != nullptr && there != *expected) return kAccessDenied;
  // Windows keeps the name of a file still open: the lock on it ends here.
  UnlockFile(there);
  if (DeleteFileA(name) == 0) return LastError();
  return kNoError;
}

ErrorNumber WindowsFileServices::Rename(const char* from, const char* to) {
  // Without MOVEFILE_REPLACE_EXISTING a file under the new name is kept (5).
  if (MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) == 0) return LastError();
  return kNoError;
}

ErrorNumber WindowsFileServices::CheckOriginal(
    const char* name, const FileAttributes& expected) const {
  const DWORD found = GetFileAttributesA(name);
  if (found == INVALID_FILE_ATTRIBUTES) return LastError();
  // A link counts as the file it names, which is looked at below.
  constexpr DWORD kNotReplaced = FILE_ATTRIBUTE_READONLY |
                                 FILE_ATTRIBUTE_DIRECTORY |
                                 FILE_ATTRIBUTE_DEVICE;
  if ((found & kNotReplaced) != 0 || !expected.regular) return kAccessDenied;
  BY_HANDLE_FILE_INFORMATION info;
  if (ErrorNumber error = InformationOfName(name, &info)) return error;
  if (IdentityOf(info) != expected.identity ||
      VersionOf(info) != expected.version) {
    return kAccessDenied;
  }
  return kNoError;
}

ErrorNumber WindowsFileServices::CheckReplace(const char* name,
                                              const FileAttributes& expected) {
  if (ErrorNumber error = CheckOriginal(name, expected)) return error;
  // What the replacement will need: the right to delete the file, shared
  // with this run's own handles of it, which read it. A program that holds
  // the file without letting others delete it gives 32 here.
  HANDLE probe = CreateFileA(
      name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return LastError();
  CloseHandle(probe);
  return kNoError;
}

ErrorNumber WindowsFileServices::Replace(const char* replacement,
                                         const char* original,
                                         const FileAttributes& expected,
                                         bool* refused) {
  *refused = false;
  if (ErrorNumber error = CheckOriginal(original, expected)) {
    *refused = true;
    return error;
  }
  // Windows keeps the names of open files: the locks end here. A second
  // run that opens the configuration in the instant before the move makes
  // the move fail, with the configuration as it was.
  for (const Held& held : locks_) Unlock(held.lock);
  // One metadata operation: the old file under the name, or the new one.
  if (MoveFileExA(replacement, original,
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    return LastError();
  }
  return kNoError;
}

ErrorNumber WindowsFileServices::SyncDirectoryOf(const char* /*name*/) {
  // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
  return kNoError;
}

bool WindowsFileServices::IsCharacterDevice(FileHandle handle) {
  void* file = SystemHandle(handle);
  return file != nullptr && GetFileType(file) == FILE_TYPE_CHAR;
}

ErrorNumber WindowsFileServices::GetAttributes(FileHandle handle,
                                               FileAttributes* attributes) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(SystemHandle(handle), &info) == 0) {
    return LastError();
  }
  attributes->mode = info.dwFileAttributes & kOwnAttributes;
  attributes->owner = 0;
  attributes->group = 0;
  attributes->identity = IdentityOf(info);
  attributes->version = VersionOf(info);
  attributes->regular =
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 &&
      GetFileType(SystemHandle(handle)) == FILE_TYPE_DISK;
  return kNoError;
}

ErrorNumber WindowsFileServices::SetAttributes(
    FileHandle handle, const FileAttributes& attributes) {
  void* file = SystemHandle(handle);
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info) == 0) return LastError();
  // Read-only is not kept: a read-only original is never erased, and its
  // converted copy must not block the next run.
  const DWORD wanted = attributes.mode & kKeptAttributes;
  if ((info.dwFileAttributes & kOwnAttributes) == wanted) return kNoError;
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL;
  if (SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) ==
      0) {
    return LastError();
  }
  return kNoError;
}

}  // namespace cfgconv
