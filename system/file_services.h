#ifndef CFGCONV_SYSTEM_FILE_SERVICES_H_
#define CFGCONV_SYSTEM_FILE_SERVICES_H_

#include <cstddef>
#include <cstdint>

#include "system/error_number.h"

namespace cfgconv {

using FileHandle = int;

// Which file a name or a handle reaches: two names of one file, such as
// hard links, or a symbolic link and the file it names, share it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;  // the file's number on its device (inode)
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What changes when a file's content or attributes change, though the file
// stays the same one: its size, the time of its last write and the time of
// its last change of any kind (content, mode, owner, links), each in
// nanoseconds where the file system keeps them.
struct FileVersion {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// Who may do what with a file, and who owns it.
struct FileAttributes {
  // POSIX: permission bits, with set-id and sticky bits. Windows: the
  // read-only, hidden, system and archive attributes.
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // Told by GetAttributes; SetAttributes ignores them.
  FileIdentity identity;
  FileVersion version;
  bool regular = true;  // a plain file, not a device, FIFO or directory
};

// Where a Replace leaves the two files.
enum class ReplaceOutcome {
  // The new file holds the original's name, and the old file is gone; a
  // failure is then only that of making this durable.
  kReplaced,
  // Refused as an erase of the original would be, or because another
  // program changed a name meanwhile: the original's name holds what it held
  // or what that program put there, and the new file was not moved to it.
  kRefused,
  // Failed otherwise: the original's name still holds the old file, and the
  // new one stands under its own name.
  kNotReplaced,
  // Failed with the two swapped: the new file under the original's name,
  // the old one under the replacement's.
  kSwapped,
};

// The operating system's file services: the only way the text files reach
// the disk. Every call returns 0 or the error number of its failure; a call
// that fails leaves its out-parameters unspecified.
class FileServices {
 public:
  virtual ~FileServices() = default;

  // Opens an existing file for reading only, from its start. A directory is
  // refused with 5.
  virtual ErrorNumber OpenRead(const char* name, FileHandle* handle) = 0;
  // Creates `name` as a new file, readable and writable by its owner only,
  // that no other program has open, and opens it for writing. A regular file
  // already there that grants write permission to someone is erased first,
  // never written through, unless it is `original`, the file the new one is
  // to replace (may be null): then, as for
  // a read-only file, a symbolic link, a directory or any other kind of
  // file, the call fails with 5 without opening or changing it. A system
  // with device names of its own (DOS's CON) may open such a device instead.
  virtual ErrorNumber OpenWrite(const char* name, const FileIdentity* original,
                                FileHandle* handle) = 0;
  // Reads up to `capacity` bytes; `*count` of 0 means the end of the file.
  virtual ErrorNumber Read(FileHandle handle, unsigned char* buffer,
                           std::size_t capacity, std::size_t* count) = 0;
  // Writes `count` bytes; `*stored` tells how many were taken. The system's
  // own services tell how many reached the file, also when the call fails.
  // A layer that gathers writes into blocks (BatchingFileServices) tells all
  // of them on success, whether they wait in its block or went out, and 0
  // on failure, since the failed block's bytes are lost with it; a write-out
  // that fails later is told by Sync or Close.
  virtual ErrorNumber Write(FileHandle handle, const unsigned char* bytes,
                            std::size_t count, std::size_t* stored) = 0;
  // Flushes what was written to stable storage.
  virtual ErrorNumber Sync(FileHandle handle) = 0;
  virtual ErrorNumber Close(FileHandle handle) = 0;
  // Locks the file open as `handle` against every other program that locks
  // it, until Unlock(*lock): the lock holds a handle of its own, so it
  // outlasts the close of `handle`. Fails with 32 when another program holds
  // the lock, or when `name` no longer names that file once it is locked.
  // Where the file system has no locks, succeeds without locking, but keeps
  // the file open all the same until Unlock.
  virtual ErrorNumber Lock(FileHandle handle, const char* name,
                           FileHandle* lock) = 0;
  virtual void Unlock(FileHandle lock) = 0;
  // Leaves the file that `lock` (from Lock) holds its owner's alone: read
  // and write for the owner, no more, and no ACL; for a copy that will not
  // take another's place, and may carry a mode its original no longer has.
  // Where that cannot be done, the file stays as it is.
  virtual void MakePrivate(FileHandle lock) = 0;
  // Checks, changing nothing, that another file may take the place of the
  // file `name` reaches (a link counts as the file it names): refused with
  // 5 where that is not the regular file `expected` tells of, as it was then
  // (identity, size, times), or grants write permission to no one, and with
  // what an erase of `name` would meet. Then makes the entries of the
  // directory durable, so a file made in it outlasts a crash of what follows.
  virtual ErrorNumber CheckReplace(const char* name,
                                   const FileAttributes& expected) = 0;
  // Puts the file `replacement` in the place of the file `original` in one
  // step, so that `original` names the old file or the new one at every
  // instant, through a crash too; then removes the old file and makes that
  // durable. The old file must still be the one CheckReplace was given, and
  // `replacement` the file `made` holds open (a lock from Lock), the one this
  // program wrote: 5 otherwise, as a refusal. `kept` holds the old file open
  // (a lock from Lock). A file another program puts under `original`
  // meanwhile is kept there, never moved away.
  // `*outcome` tells where the two files stand afterwards.
  virtual ErrorNumber Replace(const char* replacement, FileHandle made,
                              const char* original, FileHandle kept,
                              const FileAttributes& expected,
                              ReplaceOutcome* outcome) = 0;
  virtual bool IsCharacterDevice(FileHandle handle) = 0;
  // Tells the file's mode, owner, group and identity. Where the system has
  // them, also takes its access ACL and extended attributes for the next
  // SetAttributes; one that cannot be taken fails that call, not this one.
  virtual ErrorNumber GetAttributes(FileHandle handle,
                                    FileAttributes* attributes) = 0;
  // Gives the file this mode; also this owner and group where the caller
  // may hand a file to another owner. What the file already has is not set
  // again, and what the file system cannot hold at all (FAT has no owners)
  // is left out: the file keeps what it has. The file is never made
  // read-only: a read-only original is never replaced, so its converted copy
  // stays behind, and must not block the next run once the original is
  // writable. Then the ACL and attributes GetAttributes took, changed as the
  // mode was, or none where the original had no ACL; one the file cannot be
  // given fails the call, and leaves the file its owner's alone.
  virtual ErrorNumber SetAttributes(FileHandle handle,
                                    const FileAttributes& attributes) = 0;
  // Waits for writes to `handle` that a layer still does in the background,
  // and returns the error number of the first that failed, 101 for one that
  // stored fewer bytes; 0 when none did. Where no write goes on in the
  // background, as in the system's own services, returns 0 at once.
  virtual ErrorNumber AwaitWrites(FileHandle /*handle*/) { return kNoError; }
};

}  // namespace cfgconv

#endif  // CFGCONV_SYSTEM_FILE_SERVICES_H_
