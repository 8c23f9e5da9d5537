/*
 * Stands in for the disk with one input held in memory and a count of the bytes written, so that a
 * measured run spends next to nothing on files. Handles and names are ignored: all reads share one
 * position and all writes one count, which suits a single input and a single output at a time.
 * Opening for reading rewinds the position and opening for writing clears the count, so one object
 * can serve run after run.
 */
#ifndef CFGCONV_TESTS_SUPPORT_MEMORY_FILE_SERVICES_H_
#define CFGCONV_TESTS_SUPPORT_MEMORY_FILE_SERVICES_H_

#include <algorithm>
#include <cstring>
#include <string_view>

#include "system/file_services.h"
#include "system/flusher.h"

namespace cfgconv {

// File services for measuring the line loop alone: every OpenRead reads
// `input` from its start, writes are counted and dropped, and locking,
// erasing and renaming succeed without doing anything. As a flusher it
// starts no flush.
class MemoryFileServices final : public FileServices, public Flusher {
 public:
  // The view does not copy the text, so the caller's bytes must outlive this object.
  explicit MemoryFileServices(std::string_view input) : input_(input) {}

  // Covers the writes since the last OpenWrite, and stays readable after Close.
  std::size_t bytes_written() const { return written_; }

  ErrorNumber OpenRead(const char*, FileHandle* handle) override {
    read_at_ = 0;
    *handle = kInput;
    return kNoError;
  }
  ErrorNumber OpenWrite(const char*, const FileIdentity*,
                        FileHandle* handle) override {
    written_ = 0;
    *handle = kOutput;
    return kNoError;
  }
  ErrorNumber Read(FileHandle, unsigned char* buffer, std::size_t capacity,
                   std::size_t* count) override {
    *count = std::min(capacity, input_.size() - read_at_);
    // The count never passes what is left, so a read at the end delivers 0 bytes. An input of 10
    // bytes read with a capacity of 4 comes as 4, 4, 2 and then 0.
    std::memcpy(buffer, input_.data() + read_at_, *count);
    read_at_ += *count;
    return kNoError;
  }
  ErrorNumber Write(FileHandle, const unsigned char*, std::size_t count,
                    std::size_t* stored) override {
    written_ += count;
    *stored = count;
    return kNoError;
  }
  ErrorNumber Sync(FileHandle) override { return kNoError; }
  ErrorNumber Close(FileHandle) override { return kNoError; }
  ErrorNumber Lock(FileHandle, const char*, FileHandle* lock) override {
    *lock = -1;
    return kNoError;
  }
  void Unlock(FileHandle) override {}
  ErrorNumber CheckReplace(const char*, const FileAttributes&) override {
    return kNoError;
  }
  void MakePrivate(FileHandle) override {}
  ErrorNumber Replace(const char*, FileHandle, const char*, FileHandle,
                      const FileAttributes&, ReplaceOutcome* outcome) override {
    *outcome = ReplaceOutcome::kReplaced;
    return kNoError;
  }
  bool IsCharacterDevice(FileHandle) override { return false; }
  void StartWriteBack(FileHandle) override {}
  // Since no flush ever starts, Flushing is false for every handle and FinishFlush reports
  // completion without an error at once.
  bool StartFlush(FileHandle) override { return false; }
  bool Flushing(FileHandle) const override { return false; }
  bool FinishFlush(bool, ErrorNumber* error) override {
    *error = kNoError;
    return true;
  }
  // Succeeds without filling in the attributes, which keep the values the caller gave them.
  ErrorNumber GetAttributes(FileHandle, FileAttributes*) override {
    return kNoError;
  }
  ErrorNumber SetAttributes(FileHandle, const FileAttributes&) override {
    return kNoError;
  }

 private:
  static constexpr FileHandle kInput = 1;
  static constexpr FileHandle kOutput = 2;
  std::string_view input_;
  std::size_t read_at_ = 0;
  std::size_t written_ = 0;
};

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_MEMORY_FILE_SERVICES_H_
