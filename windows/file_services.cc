#include "windows/file_services.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "system/create_exclusively.h"
#include "system/replace_checks.h"
#include "windows/error.h"
#include "windows/replace_order.h"
#include "windows/scoped_handle.h"
#include "windows/wide_name.h"

namespace cfgconv {
namespace {

// The attributes a file keeps through a conversion, and those a file has of
// its own. The converted file is a file just written: it always has the
// archive attribute, so that a backup of changed files takes it.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD kOwnAttributes =
    kKeptAttributes | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
// What OpenWrite never erases to make room.
constexpr DWORD kNotPlain = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY |
                            FILE_ATTRIBUTE_REPARSE_POINT |
                            FILE_ATTRIBUTE_DEVICE;

// The length of the last part of a NUL-ended UTF-16 name: what follows its
// last separator.
std::size_t LastPartLength(const wchar_t* name) {
  std::size_t length = 0;
  while (name[length] != L'\0') ++length;
  std::size_t leaf = length;
  while (leaf > 0 && name[leaf - 1] != L'\\' && name[leaf - 1] != L'/' &&
         name[leaf - 1] != L':') {
    --leaf;
  }
  return length - leaf;
}

ErrorNumber LastError(FailedCall call = FailedCall::kOther) {
  return ErrorNumberFromWindowsError(static_cast<std::uint32_t>(GetLastError()),
                                     call);
}

// FILE_RENAME_INFO as FileRenameInfoEx takes it: flags in place of the
// BOOLEAN of FileRenameInfo (which mingw-w64 declares only for newer
// Windows versions than this program asks for).
struct RenameInfoEx {
  DWORD flags;
  HANDLE root_directory;
  DWORD name_bytes;
  WCHAR name[WideName::kCapacity];
};
// Its class, 22, which mingw-w64 names only for those newer versions too.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;  // FILE_RENAME_FLAG_...
constexpr DWORD kRenamePosixSemantics = 0x2;

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// The size, the last write and the last change of any kind: content,
// attributes, access list, names.
FileVersion VersionOf(const BY_HANDLE_FILE_INFORMATION& info,
                      const FILE_BASIC_INFO& basic) {
  return {(std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
          basic.LastWriteTime.QuadPart, basic.ChangeTime.QuadPart};
}

bool BasicInformation(HANDLE file, FILE_BASIC_INFO* basic) {
  return GetFileInformationByHandleEx(file, FileBasicInfo, basic,
                                      sizeof *basic) != 0;
}

// What the system tells of the file `name` reaches, opened for its
// attributes only, which no share mode refuses; `basic` may be null.
ErrorNumber InformationOfName(const char* name,
                              BY_HANDLE_FILE_INFORMATION* info,
                              FILE_BASIC_INFO* basic = nullptr) {
  const ScopedHandle file(
      CreateFileUtf8(name, FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!file.valid()) return LastError();
  const bool got = GetFileInformationByHandle(file.get(), info) != 0 &&
                   (basic == nullptr || BasicInformation(file.get(), basic));
  return got ? kNoError : LastError();
}

// The identity of the file `name` reaches.
ErrorNumber IdentityOfName(const char* name, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  const ErrorNumber error = InformationOfName(name, &info);
  if (error == kNoError) *identity = IdentityOf(info);
  return error;
}

// Tells in `*kept` whether the volume of the file open as `file` keeps
// access lists, as KeepsAccessLists of replace_order.h decides.
unsigned long VolumeKeepsAccessLists(HANDLE file, bool* kept) {
  DWORD flags = 0;
  const bool told =
      GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags,
                                    nullptr, 0) != 0;
  return KeepsAccessLists(told, flags, told ? ERROR_SUCCESS : GetLastError(),
                          kept);
}

// Whether `name` is one of the device names Windows keeps for DOS (AUX,
// COM1, NUL), with or without an extension, rather than a directory entry.
bool IsDosDeviceName(const wchar_t* name) {
  using Check = ULONG(NTAPI*)(PCWSTR);
  static const auto check = reinterpret_cast<Check>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlIsDosDeviceName_U")));
  return check != nullptr && check(name) != 0;
}

// Fills in `info` with the full path of the file a rename through a handle
// is to replace: `wide`, with its last part as its directory lists it in
// `found` (an 8.3 short name given for it would otherwise be all the new
// file gets), its directory as given. A rename by handle takes the target
// by its full path: a bare name would be resolved against the current
// directory, not the file's own.
ErrorNumber RenameTarget(const WideName& wide, const WIN32_FIND_DATAW& found,
                         RenameInfoEx* info) {
  const std::size_t directory_part = wide.size() - LastPartLength(wide.get());
  const std::size_t leaf = LastPartLength(found.cFileName);
  if (directory_part + leaf >= WideName::kCapacity) {
    return ErrorNumberFromWindowsError(ERROR_FILENAME_EXCED_RANGE);
  }
  wchar_t named[WideName::kCapacity];
  std::copy_n(wide.get(), directory_part, named);
  std::copy_n(found.cFileName, leaf + 1, named + directory_part);
  const DWORD units =
      GetFullPathNameW(named, WideName::kCapacity, info->name, nullptr);
  if (units == 0) return LastError();
  if (units >= WideName::kCapacity) {
    return ErrorNumberFromWindowsError(ERROR_FILENAME_EXCED_RANGE);
  }
  info->name_bytes = static_cast<DWORD>(units * sizeof(WCHAR));
  return kNoError;
}

// What is under a name where a new file could not be made there.
enum class Found {
  kNothing,  // nothing any more: the name is free again
  kDevice,   // a device name of Windows' own (AUX, COM1)
  kErased,   // a plain, writable file of its own, now erased
};

// The directory entry `wide` names, as its directory lists it.
ErrorNumber FindEntry(const WideName& wide, WIN32_FIND_DATAW* entry) {
  if (!wide.ok()) return LastError();
  HANDLE search = FindFirstFileW(wide.get(), entry);
  if (search == INVALID_HANDLE_VALUE) return LastError();
  FindClose(search);
  return kNoError;
}

// Whether the file open as `file` is the entry `entry` of the directory
// `wide` names, not one a link or reparse point leads to.
ErrorNumber IsTheEntry(HANDLE file, const WideName& wide,
                       const WIN32_FIND_DATAW& entry) {
  // The directory is followed as any open follows it, so that only the
  // last part can make a difference.
  wchar_t directory[WideName::kCapacity];
  const std::size_t part = wide.size() - LastPartLength(wide.get());
  if (part + 2 > WideName::kCapacity) {
    return ErrorNumberFromWindowsError(ERROR_FILENAME_EXCED_RANGE);
  }
  std::copy_n(wide.get(), part, directory);
  directory[part] = L'.';
  directory[part + 1] = L'\0';
  wchar_t expected[WideName::kCapacity];
  DWORD length = 0;
  {
    const ScopedHandle folder(CreateFileW(
        directory, FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.valid()) return LastError();
    length = GetFinalPathNameByHandleW(folder.get(), expected,
                                       WideName::kCapacity, 0);
    if (length == 0) return LastError();
  }
  // A longer path than the room tells the room it needs.
  const std::size_t leaf = LastPartLength(entry.cFileName);
  if (length + 1 + leaf >= WideName::kCapacity) {
    return ErrorNumberFromWindowsError(ERROR_FILENAME_EXCED_RANGE);
  }
  if (expected[length - 1] != L'\\') expected[length++] = L'\\';
  std::copy_n(entry.cFileName, leaf + 1, expected + length);
  wchar_t final_path[WideName::kCapacity];
  length = GetFinalPathNameByHandleW(file, final_path, WideName::kCapacity, 0);
  if (length == 0) return LastError();
  if (length >= WideName::kCapacity) return kAccessDenied;
  return CompareStringOrdinal(final_path, -1, expected, -1, TRUE) == CSTR_EQUAL
             ? kNoError
             : kAccessDenied;
}

// Whether the file open as `stale`, found under `wide` where a new file
// could not be made, may be erased to make room: a plain, writable file of
// its own, listed in its directory under that name, and not the file
// `spare` tells of (may be null). 5 otherwise.
ErrorNumber MayErase(HANDLE stale, const WideName& wide,
                     const FileIdentity* spare) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(wide.get(), &entry);
  if (search == INVALID_HANDLE_VALUE) return kAccessDenied;
  FindClose(search);
  if (GetFileType(stale) != FILE_TYPE_DISK) return kAccessDenied;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(stale, &info) == 0) return LastError();
  if ((info.dwFileAttributes & kNotPlain) != 0 ||
      (spare != nullptr && IdentityOf(info) == *spare)) {
    return kAccessDenied;
  }
  return IsTheEntry(stale, wide, entry);
}

// Looks at what is under `name`, where a new file could not be made, and,
// where `erase` and the name is in use, erases it where it is a plain,
// writable file of its own, the file `spare` tells of (may be null)
// excepted. It is opened without following a link or reparse point: one
// that leads elsewhere, or anything else under the name, is refused with 5
// and left as it is.
ErrorNumber EraseStale(const char* name, const FileIdentity* spare, bool erase,
                       Found* found) {
  *found = Found::kNothing;
  const WideName wide(name);
  if (!wide.ok()) return LastError();
  const ScopedHandle stale(CreateFileW(
      wide.get(), DELETE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
      nullptr));
  if (!stale.valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? kNoError : LastError();
  }
  if (GetFileType(stale.get()) == FILE_TYPE_CHAR &&
      IsDosDeviceName(wide.get())) {
    *found = Found::kDevice;
    return kNoError;
  }
  // Not in use: the failure to make the file is the one to tell.
  if (!erase) return kNoError;
  if (ErrorNumber error = MayErase(stale.get(), wide, spare)) return error;
  // Erased through this handle: the file looked at is the one erased.
  FILE_DISPOSITION_INFO disposition = {TRUE};
  if (SetFileInformationByHandle(stale.get(), FileDispositionInfo, &disposition,
                                 sizeof disposition) == 0) {
    return LastError();
  }
  *found = Found::kErased;
  return kNoError;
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

ErrorNumber WindowsFileServices::KeepOpen(ScopedHandle& file,
                                          FileHandle* handle) {
  *handle = Keep(file.get());
  if (*handle < 0) return kNoHandleLeft;
  file.Release();
  return kNoError;
}

ErrorNumber WindowsFileServices::OpenRead(const char* name,
                                          FileHandle* handle) {
  ScopedHandle file(CreateFileUtf8(name, GENERIC_READ, FILE_SHARE_DELETE,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
  if (!file.valid()) return LastError();
  return KeepOpen(file, handle);
}

// OpenWrite's steps. Only a file made here is written, shared with no one
// while it is, and readable by its owner alone until it has the original's
// access list: the list is its own, not the one the directory would pass
// on.
class WindowsFileServices::NewFileSteps final : public CreateSteps {
 public:
  NewFileSteps(WindowsFileServices& files, const char* name,
               const FileIdentity* spare, SECURITY_ATTRIBUTES* security,
               FileHandle* handle)
      : files_(files),
        name_(name),
        spare_(spare),
        security_(security),
        handle_(handle) {}

  ErrorNumber Create(bool* taken) override {
    // WRITE_DAC: the file is given the original's access list, or made its
    // owner's again. DELETE: it is renamed through this handle, or the
    // copy Lock keeps of it, which no other program can then share.
    ScopedHandle file(CreateFileUtf8(name_, GENERIC_WRITE | WRITE_DAC | DELETE,
                                     0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                     security_));
    if (file.valid()) return files_.KeepOpen(file, handle_);
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      *taken = true;
      return kNoError;
    }
    // A device name of Windows' own may refuse a new file, and be opened.
    Found found = Found::kNothing;
    if (EraseStale(name_, spare_, false, &found) == kNoError &&
        found == Found::kDevice) {
      return OpenDevice();
    }
    return ErrorNumberFromWindowsError(static_cast<std::uint32_t>(error));
  }

  ErrorNumber MakeRoom(bool* opened) override {
    Found found = Found::kNothing;
    if (ErrorNumber error = EraseStale(name_, spare_, true, &found)) {
      return error;
    }
    if (found != Found::kDevice) return kNoError;
    *opened = true;
    return OpenDevice();
  }

 private:
  // A device name of Windows' own is no file to make: it is the device,
  // which is opened as it is.
  ErrorNumber OpenDevice() {
    ScopedHandle device(CreateFileUtf8(name_, GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       OPEN_EXISTING, 0));
    if (!device.valid()) return LastError();
    return files_.KeepOpen(device, handle_);
  }

  WindowsFileServices& files_;
  const char* const name_;
  const FileIdentity* const spare_;
  SECURITY_ATTRIBUTES* const security_;
  FileHandle* const handle_;
};

ErrorNumber WindowsFileServices::OpenWrite(const char* name,
                                           const FileIdentity* spare,
                                           FileHandle* handle) {
  void* descriptor = nullptr;
  if (ErrorNumber error = PrivateDescriptor(&descriptor)) return error;
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
  NewFileSteps steps(*this, name, spare, &security, handle);
  return CreateExclusively(steps);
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
  ScopedHandle copy;
  if (DuplicateHandle(GetCurrentProcess(), SystemHandle(handle),
                      GetCurrentProcess(), copy.out(), 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0) {
    return LastError();
  }
  // A device or pipe has no identity to check, and is never replaced.
  FileIdentity named;
  if (GetFileType(copy.get()) != FILE_TYPE_DISK) {
    return KeepLock(copy, named, lock);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(copy.get(), &info) == 0) return LastError();
  // A name that cannot be looked at reaches no file to hold.
  if (IdentityOfName(name, &named) != kNoError) return kSharingViolation;
  if (ErrorNumber error = CheckLockedIsNamed(IdentityOf(info), named)) {
    return error;
  }
  return KeepLock(copy, named, lock);
}

ErrorNumber WindowsFileServices::KeepLock(ScopedHandle& copy,
                                          const FileIdentity& identity,
                                          FileHandle* lock) {
  Held* const free =
      std::find_if(std::begin(locks_), std::end(locks_),
                   [](const Held& held) { return held.lock < 0; });
  if (free == std::end(locks_)) return kNoHandleLeft;
  if (ErrorNumber error = KeepOpen(copy, lock)) return error;
  free->lock = *lock;
  free->identity = identity;
  return kNoError;
}

void WindowsFileServices::MakePrivate(FileHandle lock) {
  // A device keeps what it has.
  HANDLE file = SystemHandle(lock);
  if (file == nullptr || GetFileType(file) != FILE_TYPE_DISK) return;
  void* descriptor = nullptr;
  if (PrivateDescriptor(&descriptor) != kNoError) return;
  SetKernelObjectSecurity(file, AccessListInformation(true), descriptor);
}

ErrorNumber WindowsFileServices::PrivateDescriptor(void** descriptor) {
  static_assert(sizeof(SECURITY_DESCRIPTOR) <= kDescriptorSize);
  static_assert(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE <= kUserSize);
  static_assert(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) +
                    SECURITY_MAX_SID_SIZE <=
                kPrivateListSize);
  if (!private_ready_) {
    ScopedHandle token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out()) == 0) {
      return LastError();
    }
    DWORD size = 0;
    if (GetTokenInformation(token.get(), TokenUser, user_, sizeof user_,
                            &size) == 0) {
      return LastError();
    }
    PSID user = reinterpret_cast<TOKEN_USER*>(user_)->User.Sid;
    auto* list = reinterpret_cast<ACL*>(private_list_);
    void* made = private_descriptor_;
    if (InitializeAcl(list, sizeof private_list_, ACL_REVISION) == 0 ||
        AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, user) == 0 ||
        InitializeSecurityDescriptor(made, SECURITY_DESCRIPTOR_REVISION) == 0 ||
        SetSecurityDescriptorDacl(made, TRUE, list, FALSE) == 0 ||
        SetSecurityDescriptorControl(made, SE_DACL_PROTECTED,
                                     SE_DACL_PROTECTED) == 0) {
      return LastError();
    }
    private_ready_ = true;
  }
  *descriptor = private_descriptor_;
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

ErrorNumber WindowsFileServices::CheckOriginal(
    const char* name, const FileAttributes& expected) const {
  // A device or pipe is read, never replaced; its name is not looked at.
  if (!expected.regular) return kAccessDenied;
  const DWORD found = GetFileAttributesUtf8(name);
  if (found == INVALID_FILE_ATTRIBUTES) return LastError();
  // A link counts as the file it names, which is looked at below.
  if (ErrorNumber error = CheckPlainAndWritable(
          (found & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0,
          (found & FILE_ATTRIBUTE_READONLY) == 0)) {
    return error;
  }
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (ErrorNumber error = InformationOfName(name, &info, &basic)) return error;
  // The run's own handle tells of the file it read, where the name still
  // reaches it: a delete another program has asked for is a change too,
  // and the times and attributes are those of that file, whatever its name
  // has come to reach since.
  HANDLE held = HeldHandle(expected.identity);
  if (held != nullptr && IdentityOf(info) == expected.identity) {
    FILE_STANDARD_INFO standard;
    if (GetFileInformationByHandleEx(held, FileStandardInfo, &standard,
                                     sizeof standard) == 0 ||
        !BasicInformation(held, &basic)) {
      return LastError();
    }
    if (standard.DeletePending) return kAccessDenied;
  }
  // The change time moves with any change: content, attributes, access
  // list. The attributes are compared too, where a file system keeps no
  // change time. Windows has no owner or group to compare.
  FileAttributes now;
  now.mode = basic.FileAttributes & kOwnAttributes;
  now.identity = IdentityOf(info);
  now.version = VersionOf(info, basic);
  return CheckUnchanged(now, expected, false);
}

void* WindowsFileServices::HeldHandle(const FileIdentity& identity) const {
  const Held* const held = std::find_if(
      std::begin(locks_), std::end(locks_),
      [&](const Held& h) { return h.lock >= 0 && h.identity == identity; });
  return held != std::end(locks_) ? SystemHandle(held->lock) : nullptr;
}

ErrorNumber WindowsFileServices::CheckReplace(const char* name,
                                              const FileAttributes& expected) {
  if (ErrorNumber error = CheckOriginal(name, expected)) return error;
  // What the replacement will need: the right to delete the file, shared
  // with this run's own handles of it, which read it. A program that holds
  // the file without letting others delete it gives 32 here.
  const ScopedHandle probe(CreateFileUtf8(
      name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  return probe.valid() ? kNoError : LastError();
}

// The three ways, in the order ReplaceInOneStep takes them. Each goes over
// the old name in one metadata operation: the old file or the new one is
// under it, never neither. The first two rename the file this run holds,
// whatever its name has come to reach; the converted file's handle shares
// nothing, so no other program can have opened, renamed or written it.
// Windows keeps the names of open files, so for the second and third the
// configuration's lock ends first; a second run that opens it in the
// instant before makes the rename fail, with the configuration as it was.
class WindowsFileServices::ReplaceByHandle final : public ReplaceSteps {
 public:
  ReplaceByHandle(WindowsFileServices& files, HANDLE made_file,
                  const FileIdentity& made, const FileIdentity& original,
                  RenameInfoEx& info, const char* replacement,
                  const wchar_t* wide_replacement)
      : files_(files),
        made_file_(made_file),
        made_(made),
        original_(original),
        info_(info),
        replacement_(replacement),
        wide_replacement_(wide_replacement) {}
  unsigned long RenameOverOpenFile() override {
    // POSIX semantics: the old file is replaced even while it is open, as
    // it is by this run's lock (Windows 10 1607 and later, on NTFS).
    return RenameThrough(kFileRenameInfoEx,
                         kRenameReplaceIfExists | kRenamePosixSemantics);
  }
  void ReleaseOriginal() override { files_.UnlockFile(original_); }
  unsigned long RenameOverClosedFile() override {
    // FileRenameInfo reads the first byte of the flags as its
    // ReplaceIfExists.
    return RenameThrough(FileRenameInfo, kRenameReplaceIfExists);
  }
  unsigned long MoveOverClosedFile() override {
    // The move opens the file by its name, which the converted file's own
    // handle, shared with no one, would refuse: it ends here, and the name
    // must still reach the file written.
    files_.UnlockFile(made_);
    made_file_ = nullptr;
    FileIdentity there;
    if (IdentityOfName(replacement_, &there) != kNoError || there != made_) {
      refused = true;
      return ERROR_ACCESS_DENIED;
    }
    // MOVEFILE_WRITE_THROUGH makes a move done as a copy wait for the disk;
    // a rename in one volume is what the file system makes of it.
    return MoveFileExW(wide_replacement_, info_.name,
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
               ? ERROR_SUCCESS
               : GetLastError();
  }
  // The handle still held on the converted file, null once it has ended.
  HANDLE made_file() const { return made_file_; }
  // Set where the name no longer reached the file written.
  bool refused = false;

 private:
  unsigned long RenameThrough(FILE_INFO_BY_HANDLE_CLASS kind, DWORD flags) {
    info_.flags = flags;
    return SetFileInformationByHandle(
               made_file_, kind, &info_,
               static_cast<DWORD>(offsetof(RenameInfoEx, name) +
                                  info_.name_bytes + sizeof(WCHAR))) != 0
               ? ERROR_SUCCESS
               : GetLastError();
  }

  WindowsFileServices& files_;
  HANDLE made_file_;
  const FileIdentity made_;
  const FileIdentity original_;
  RenameInfoEx& info_;
  const char* replacement_;
  const wchar_t* wide_replacement_;
};

ErrorNumber WindowsFileServices::Replace(const char* replacement,
                                         FileHandle made_lock,
                                         const char* original,
                                         FileHandle /*kept*/,
                                         const FileAttributes& expected,
                                         ReplaceOutcome* outcome) {
  *outcome = ReplaceOutcome::kNotReplaced;
  HANDLE made_file = SystemHandle(made_lock);
  BY_HANDLE_FILE_INFORMATION written;
  if (GetFileInformationByHandle(made_file, &written) == 0) return LastError();
  *outcome = ReplaceOutcome::kRefused;
  // The file renamed is the one `made` holds: it must be the one the
  // replacement's name reaches, not one a link there leads to.
  const WideName wide_replacement(replacement);
  WIN32_FIND_DATAW made_entry;
  if (ErrorNumber error = FindEntry(wide_replacement, &made_entry)) {
    return error;
  }
  if (ErrorNumber error = IsTheEntry(made_file, wide_replacement, made_entry)) {
    return error;
  }
  if (ErrorNumber error = CheckOriginal(original, expected)) return error;
  const WideName wide_original(original);
  WIN32_FIND_DATAW found;
  if (ErrorNumber error = FindEntry(wide_original, &found)) return error;
  *outcome = ReplaceOutcome::kNotReplaced;
  RenameInfoEx info = {};
  if (ErrorNumber error = RenameTarget(wide_original, found, &info)) {
    return error;
  }
  ReplaceByHandle steps(*this, made_file, IdentityOf(written),
                        expected.identity, info, replacement,
                        wide_replacement.get());
  return FinishReplace(steps, outcome);
}

ErrorNumber WindowsFileServices::FinishReplace(ReplaceByHandle& steps,
                                               ReplaceOutcome* outcome) {
  const unsigned long error = ReplaceInOneStep(steps);
  if (error != ERROR_SUCCESS) {
    if (steps.refused) *outcome = ReplaceOutcome::kRefused;
    return ErrorNumberFromWindowsError(static_cast<std::uint32_t>(error));
  }
  *outcome = ReplaceOutcome::kReplaced;
  // The flush of the renamed file commits what the file system logged of
  // it, the rename among them on NTFS; the move waited for the disk.
  if (steps.made_file() != nullptr &&
      FlushFileBuffers(steps.made_file()) == 0) {
    return LastError(FailedCall::kWrite);
  }
  return kNoError;
}

bool WindowsFileServices::IsCharacterDevice(FileHandle handle) {
  void* file = SystemHandle(handle);
  return file != nullptr && GetFileType(file) == FILE_TYPE_CHAR;
}

ErrorNumber WindowsFileServices::GetAttributes(FileHandle handle,
                                               FileAttributes* attributes) {
  // A device or pipe refuses the questions a file on a disk answers: it
  // is read, and never replaced, with no identity or access list to keep.
  void* file = SystemHandle(handle);
  SetLastError(ERROR_SUCCESS);
  const DWORD type = GetFileType(file);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != ERROR_SUCCESS) {
    return LastError();
  }
  if (type != FILE_TYPE_DISK) {
    *attributes = FileAttributes{};
    attributes->regular = false;
    access_list_size_ = 0;
    access_list_error_ = ERROR_SUCCESS;
    return kNoError;
  }
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandle(file, &info) == 0 ||
      !BasicInformation(file, &basic)) {
    return LastError();
  }
  TakeAccessList(handle);
  attributes->mode = info.dwFileAttributes & kOwnAttributes;
  attributes->owner = 0;
  attributes->group = 0;
  attributes->identity = IdentityOf(info);
  attributes->version = VersionOf(info, basic);
  attributes->regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY |
                                                  FILE_ATTRIBUTE_DEVICE)) == 0;
  return kNoError;
}

ErrorNumber WindowsFileServices::SetAttributes(
    FileHandle handle, const FileAttributes& attributes) {
  void* file = SystemHandle(handle);
  if (ErrorNumber error = GiveAccessList(handle)) return error;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info) == 0) return LastError();
  // Read-only is not kept: a read-only original is never replaced, and its
  // converted copy must not block the next run.
  const DWORD wanted =
      (attributes.mode & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  if ((info.dwFileAttributes & kOwnAttributes) == wanted) return kNoError;
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = wanted;
  if (SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) ==
      0) {
    return LastError();
  }
  return kNoError;
}

void WindowsFileServices::TakeAccessList(FileHandle handle) {
  access_list_size_ = 0;
  access_list_error_ = ERROR_SUCCESS;
  // A file system without access lists (FAT) has none to copy.
  bool kept = false;
  access_list_error_ = VolumeKeepsAccessLists(SystemHandle(handle), &kept);
  if (access_list_error_ != ERROR_SUCCESS || !kept) return;
  DWORD needed = 0;
  if (GetKernelObjectSecurity(SystemHandle(handle), DACL_SECURITY_INFORMATION,
                              access_list_, sizeof access_list_,
                              &needed) != 0) {
    access_list_size_ = needed;
    return;
  }
  access_list_error_ = GetLastError();
}

ErrorNumber WindowsFileServices::GiveAccessList(FileHandle handle) {
  // Where the file system holds no access list, the copy keeps what it
  // gives; it is no failure.
  bool kept = false;
  if (const unsigned long error =
          VolumeKeepsAccessLists(SystemHandle(handle), &kept)) {
    return ErrorNumberFromWindowsError(static_cast<std::uint32_t>(error));
  }
  if (!kept) return kNoError;
  if (access_list_error_ != ERROR_SUCCESS) {
    return ErrorNumberFromWindowsError(
        static_cast<std::uint32_t>(access_list_error_));
  }
  if (access_list_size_ == 0) return kNoError;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(access_list_, &control, &revision) == 0) {
    return LastError();
  }
  // Protected as the original is: otherwise the directory's inheritable
  // entries would be merged back into a list whose inheritance was cut.
  const SECURITY_INFORMATION what =
      AccessListInformation((control & SE_DACL_PROTECTED) != 0);
  if (SetKernelObjectSecurity(SystemHandle(handle), what, access_list_) == 0) {
    return LastError();
  }
  return kNoError;
}

}  // namespace cfgconv
