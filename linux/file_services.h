#ifndef CFGCONV_LINUX_FILE_SERVICES_H_
#define CFGCONV_LINUX_FILE_SERVICES_H_

#include "linux/directory.h"
#include "linux/extended_attributes.h"
#include "system/file_services.h"

namespace cfgconv {

// The file services of a POSIX system. Interrupted calls are retried; every
// errno is turned into an error number by ErrorNumberFromErrno. The names of
// a run are reached through their directory, opened at the first call, so
// all its calls work in that one directory.
class LinuxFileServices final : public FileServices {
 public:
  ErrorNumber OpenRead(const char* name, FileHandle* handle) override;
  ErrorNumber OpenWrite(const char* name, const FileIdentity* original,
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
  // Flushes the directory held.
  ErrorNumber SyncDirectory();
  // 5 when `leaf`, in the directory held, is no longer what the name of the
  // file `expected` tells of was when it was opened: the file itself, or a
  // link to it. A file not opened here is not checked.
  ErrorNumber CheckEntry(const char* leaf,
                         const FileAttributes& expected) const;
  // 5 unless `leaf`, in the directory held, is the regular file `made`
  // tells of (a link is not followed).
  ErrorNumber CheckMade(const char* leaf, const FileIdentity& made) const;
  // Replace after the exchange of `from` and `to`, names in the directory
  // held: removes the old file, or undoes the exchange where it did not
  // put the file `made` holds in the place of the file `expected` tells of.
  ErrorNumber FinishExchange(const char* from, FileHandle made, const char* to,
                             FileHandle kept, const FileAttributes& expected,
                             ReplaceOutcome* outcome);
  // Exchanges `from` and `to` once more, to put back what the first
  // exchange moved; returns `error`, or the exchange's own error, with
  // `*outcome` set to kSwapped where the file written here stays under `to`
  // (`made_moved`).
  ErrorNumber ExchangeBack(const char* from, const char* to, ErrorNumber error,
                           bool made_moved, ReplaceOutcome* outcome);
  // Replace where the file system has no exchange of two names: `from` and
  // `to` are names in the directory held.
  ErrorNumber ReplaceWithoutExchange(const char* from, const FileIdentity& made,
                                     const char* to,
                                     const FileAttributes& expected,
                                     ReplaceOutcome* outcome);

  LinuxDirectory directory_;
  // The file OpenRead opened last, and what its name was then.
  FileIdentity read_file_;
  FileIdentity read_entry_;
  // What GetAttributes took beyond the mode, for SetAttributes.
  LinuxExtendedAttributes extended_;
};

}  // namespace cfgconv

#endif  // CFGCONV_LINUX_FILE_SERVICES_H_
