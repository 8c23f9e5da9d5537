#ifndef CFGCONV_SYSTEM_BATCHING_FILE_SERVICES_H_
#define CFGCONV_SYSTEM_BATCHING_FILE_SERVICES_H_

#include <cstddef>

#include "system/background_writer.h"
#include "system/file_services.h"
#include "system/flusher.h"
#include "system/forwarding_file_services.h"

namespace cfgconv {

// File services that stand between small reads and writes and the system's
// own, as a disk cache would: reads are served from a read-ahead block and
// writes are gathered into a write-behind block, so a small buffer does not
// cost one system call per fill. A read of a block or more with none held,
// and a write of whole blocks with none gathered, go straight through, with
// no copy, as the block would have passed them. A character device opened for
// writing gets every write at once. Memory is fixed: two blocks, for the two
// files of a run; further handles pass straight through.
//
// SetAttributes, Sync and Close first write out what the block holds, so
// that attributes come after every byte written.
//
// Errors keep their meaning: bytes read before a failed read are delivered
// first, and the failure then comes with the next read. A failed or short
// write-out of a block is reported by the write that caused it, or by Sync or
// Close, with 101 for a short store; nothing reports success for bytes that
// did not reach the file.
//
// The text file above has the same two rules of its own, a character device
// written at each line end and a short store on a disk file told as 101;
// both layers need them, as each decides for the writes it makes: the text
// file for what reaches this layer (a device passes straight through), this
// layer for its blocks, which only a disk file gets.
//
// Given a background writer, a full block is written in the background while
// the next fills, in a spare block; a whole-block write is then copied in.
// The write's result is collected before the next block goes out, before
// Sync or Close, and by AwaitWrites: a failure is reported there, as 101
// for a short store.
//
// Once a MiB of a file has gone out, and after each further MiB, the flusher
// is asked to start write-back and, unless its flush still runs, to flush
// the file in the background; the flush in Sync then has little left to
// wait for. Sync and Close wait for a background flush, and report its
// failure: no file is closed while its flush runs. Only this layer knows
// which bytes a block still holds, so only it asks for flushes.
//
// The calls that touch no block (locks, attributes, the replacement) go to
// the system's services as they are.
class BatchingFileServices final : public ForwardingFileServices {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

  // The blocks hold no bytes until a file is attached to them.
  // cppcheck-suppress uninitMemberVar
  BatchingFileServices(FileServices& system, Flusher& flusher,
                       BackgroundWriter* writer = nullptr)
      : ForwardingFileServices(system), flusher_(flusher), writer_(writer) {
    for (int i = 0; i < kSlots; ++i) slots_[i].block = blocks_[i];
  }
  BatchingFileServices(const BatchingFileServices&) = delete;
  BatchingFileServices& operator=(const BatchingFileServices&) = delete;

  ErrorNumber OpenRead(const char* name, FileHandle* handle) override;
  ErrorNumber OpenWrite(const char* name, const FileIdentity* original,
                        FileHandle* handle) override;
  ErrorNumber Read(FileHandle handle, unsigned char* buffer,
                   std::size_t capacity, std::size_t* count) override;
  ErrorNumber Write(FileHandle handle, const unsigned char* bytes,
                    std::size_t count, std::size_t* stored) override;
  ErrorNumber SetAttributes(FileHandle handle,
                            const FileAttributes& attributes) override;
  ErrorNumber Sync(FileHandle handle) override;
  ErrorNumber Close(FileHandle handle) override;
  ErrorNumber AwaitWrites(FileHandle handle) override;

 private:
  enum class Use { kFree, kReading, kWriting };
  struct Slot {
    Use use = Use::kFree;
    FileHandle handle = -1;
    std::size_t position = 0;            // reading: next byte to deliver
    std::size_t end = 0;                 // bytes held in the block
    std::size_t blocks_out = 0;          // writing: blocks written out so far
    ErrorNumber flush_error = kNoError;  // of a finished background flush
    unsigned char* block = nullptr;      // one of blocks_
  };
  static constexpr int kSlots = 2;
  // Every this many written-out blocks (1 MiB), the system is asked to start
  // putting them on disk, so the flush at close has less left to wait for.
  static constexpr std::size_t kBlocksPerWriteBack = 16;

  Slot* Find(FileHandle handle);
  // Read and Write where the block cannot serve them as it stands: `slot` is
  // Find's answer for `handle`. Kept apart so that the common case stays
  // short.
  [[gnu::noinline]] ErrorNumber ReadSlowly(Slot* slot, FileHandle handle,
                                           unsigned char* buffer,
                                           std::size_t capacity,
                                           std::size_t* count);
  [[gnu::noinline]] ErrorNumber WriteSlowly(Slot* slot, FileHandle handle,
                                            const unsigned char* bytes,
                                            std::size_t count,
                                            std::size_t* stored);
  // Takes a free slot for `handle`, if one is left.
  void Attach(FileHandle handle, Use use);
  // Writes out the gathered bytes, or as many from `bytes` where given;
  // 101 when the file stored fewer.
  ErrorNumber WriteOut(Slot& slot, const unsigned char* bytes = nullptr);
  // Writes out the slot's full block: in the background where it can, once
  // the write before has been collected; else at once.
  ErrorNumber WriteOutFullBlock(Slot& slot);
  // Waits for the slot's write in the background, if one runs, and returns
  // its error number, 101 for a short store.
  ErrorNumber CollectWrite(Slot& slot);
  // Collects the write in the background, then writes out what the block
  // holds; returns the first failure.
  ErrorNumber WriteOutAll(Slot& slot);
  // Counts `blocks` more written out, asking for write-back and a
  // background flush after each 16th; returns KeepFlushing's failure.
  ErrorNumber CountBlocksOut(Slot& slot, std::size_t blocks);
  // Takes the result of the background flush that runs, once it has ended
  // or, with `wait`, after waiting for its end; keeps the first failure.
  // True when no flush runs any more.
  bool CollectFlush(Slot& slot, bool wait);
  // Collects the write in the background, and returns its failure; then
  // starts write-back of what went out, and a background flush unless one
  // runs, collecting the result of one that has finished.
  ErrorNumber KeepFlushing(Slot& slot);
  // Waits for a background flush that runs; returns the error number of the
  // first that failed, 0 if none did.
  ErrorNumber EndFlushes(Slot& slot);

  Flusher& flusher_;
  BackgroundWriter* writer_;
  Slot slots_[kSlots];
  // The slot whose block is written in the background, and its size.
  Slot* writing_ = nullptr;
  std::size_t writing_count_ = 0;
  // A block for each slot, and the spare that takes a full block's place
  // while it is written in the background.
  unsigned char blocks_[kSlots + 1][kBlockSize];
  unsigned char* spare_ = blocks_[kSlots];
};

}  // namespace cfgconv

#endif  // CFGCONV_SYSTEM_BATCHING_FILE_SERVICES_H_
