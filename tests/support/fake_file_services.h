#ifndef CFGCONV_TESTS_SUPPORT_FAKE_FILE_SERVICES_H_
#define CFGCONV_TESTS_SUPPORT_FAKE_FILE_SERVICES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "system/file_services.h"
#include "system/flusher.h"

namespace cfgconv {

// The calls of FileServices that can fail.
enum class FileCall {
  kOpenRead,
  kOpenWrite,
  kRead,
  kWrite,
  kSync,
  kClose,
  kLock,
  kCheckReplace,
  kReplace,
  kGetAttributes,
  kSetAttributes,
  kFinishFlush,  // the end of a background flush
  kAny,          // no call: a CallSite that counts every call
};

// Where a fault strikes: the `occurrence`-th call (1-based) of `call`; with
// kAny, the `occurrence`-th call of any kind.
struct CallSite {
  FileCall call;
  int occurrence;
};

const char* FileCallName(FileCall call);

// In-memory file services, and their flusher, that can fail any chosen call
// with any error; both keep one log of calls. Writes reach the file at once,
// as if the system kept no cache.
class FakeFileServices final : public FileServices, public Flusher {
 public:
  struct File {
    std::string bytes;
    // Each file made gets an identity of its own.
    FileAttributes attributes{0644, 1000, 1000, {}, {}, true};
    // Opened as it is for writing, as DOS opens CON.
    bool character_device = false;
    // A directory: its name ends in '/' before the names of its files.
    bool directory = false;
    // Held by a lock of this fake's, or of another program.
    bool locked = false;
    // Counts the writes to the file, as its modification time would.
    std::int64_t writes = 0;
    // How many of its bytes a Sync or a flush made durable, and whether
    // its attributes are, as they were last set.
    std::size_t durable_size = 0;
    bool attributes_durable = true;
  };

  // The error number of a call on a handle that is not open (DOS's invalid
  // handle).
  static constexpr ErrorNumber kInvalidHandle = 6;

  // Makes the call at `site` fail with `error`.
  void Fail(CallSite site, ErrorNumber error);
  // Makes the Write at `site` store only `stored` bytes, without error.
  void StoreShort(CallSite site, std::size_t stored);
  // Runs before every call that can fail, with its kind.
  std::function<void(FileCall)> before_call;
  // A Replace made to fail by Fail fails as an erase of the original would,
  // nothing having changed.
  bool replace_fails_as_erase = false;
  // The most bytes one Read delivers.
  std::size_t read_chunk = std::numeric_limits<std::size_t>::max();
  // StartFlush starts no flush.
  bool refuse_flushes = false;
  // How many FinishFlush calls without waiting find each flush still
  // running.
  int flush_polls = 0;

  void Put(const std::string& name, const std::string& bytes);
  // A directory, whose files are named "name/...".
  void PutDirectory(const std::string& name);
  bool Exists(const std::string& name) const;
  // The file's bytes; the file must exist.
  const std::string& Bytes(const std::string& name) const;
  File& Get(const std::string& name);
  // The names of the files, directories left out.
  std::vector<std::string> Names() const;

  int CallCount(FileCall call) const;
  const std::vector<FileCall>& calls() const { return calls_; }
  // Capacities asked of Read and counts given to Write, in order.
  const std::vector<std::size_t>& read_requests() const {
    return read_requests_;
  }
  const std::vector<std::size_t>& write_requests() const {
    return write_requests_;
  }
  std::size_t open_handles() const { return handles_.size(); }
  std::size_t locks_held() const { return locks_.size(); }
  // What the system does when a program ends: its handles are closed and
  // its locks released.
  void EndProgram();
  // For each StartWriteBack, in order: how many bytes the file held then.
  const std::vector<std::size_t>& write_backs() const { return write_backs_; }
  // For each flush started, in order: how many bytes the file held then.
  const std::vector<std::size_t>& flushes() const { return flushes_; }
  // Closes of a handle whose flush still ran, which a flusher's caller must
  // never make.
  int closes_while_flushing() const { return closes_while_flushing_; }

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
  void StartWriteBack(FileHandle handle) override;
  bool StartFlush(FileHandle handle) override;
  bool Flushing(FileHandle handle) const override {
    return flushing_ == handle;
  }
  bool FinishFlush(bool wait, ErrorNumber* error) override;
  bool IsCharacterDevice(FileHandle handle) override;
  ErrorNumber GetAttributes(FileHandle handle,
                            FileAttributes* attributes) override;
  ErrorNumber SetAttributes(FileHandle handle,
                            const FileAttributes& attributes) override;

 private:
  struct Open {
    std::shared_ptr<File> file;
    std::size_t position = 0;
  };
  // Logs the call, runs before_call and returns the error it must fail
  // with, 0 for none.
  ErrorNumber Enter(FileCall call);
  // 3 where `name` is in a directory (before its last '/') that is not
  // there, as the system's services tell.
  ErrorNumber Reach(const std::string& name) const;
  // The bytes the Write just entered stores of `count`.
  std::size_t StoredOf(std::size_t count) const;
  Open* Find(FileHandle handle);
  std::shared_ptr<File> NewFile();

  std::map<std::string, std::shared_ptr<File>> files_;
  std::map<FileHandle, Open> handles_;
  std::map<FileHandle, std::shared_ptr<File>> locks_;
  FileHandle next_handle_ = 5;
  std::uint64_t next_file_number_ = 1;
  std::vector<FileCall> calls_;
  // By call and occurrence; kAny counts every call.
  std::map<std::pair<FileCall, int>, ErrorNumber> faults_;
  std::map<std::pair<FileCall, int>, std::size_t> short_stores_;
  std::vector<std::size_t> read_requests_;
  std::vector<std::size_t> write_requests_;
  std::vector<std::size_t> write_backs_;
  std::vector<std::size_t> flushes_;
  FileHandle flushing_ = -1;  // the handle whose flush runs
  int polls_left_ = 0;        // of the running flush
  int closes_while_flushing_ = 0;
};

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_FAKE_FILE_SERVICES_H_
