/*
 * Keeps a block of bytes per open file between the caller and the target services. Each call finds
 * its file's slot by handle; Read and Write finish there when the block allows, and otherwise go
 * on to ReadSlowly or WriteSlowly. A block that fills goes through WriteOutFullBlock, then
 * CountBlocksOut, which calls KeepFlushing at each 16th. SetAttributes, Sync and Close empty the
 * block through WriteOutAll first. The slots share one background write, tracked in writing_ and
 * writing_count_, and one spare block, so a slot's write must be collected before its next one
 * starts.
 */
#include "system/batching_file_services.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace cfgconv {

BatchingFileServices::Slot* BatchingFileServices::Find(FileHandle handle) {
  // A plain loop, so that it is inlined into every read and write.
  for (Slot& slot : slots_) {
    // cppcheck-suppress useStlAlgorithm
    if (slot.handle == handle && slot.use != Use::kFree) return &slot;
  }
  return nullptr;
}

void BatchingFileServices::Attach(FileHandle handle, Use use) {
  Slot* const end = std::end(slots_);
  Slot* const free =
      std::find_if(std::begin(slots_), end,
                   [](const Slot& slot) { return slot.use == Use::kFree; });
  // With both slots taken the file gets none: Find then returns null for it, and its reads and
  // writes go straight to the target.
  if (free == end) return;
  free->use = use;
  free->handle = handle;
  // The counters and the flush error start afresh, so nothing of the slot's last file reaches this
  // one. The block pointer stays as it is, since swaps with the spare may have moved it.
  free->position = free->end = free->blocks_out = 0;
  free->flush_error = kNoError;
}

ErrorNumber BatchingFileServices::OpenRead(const char* name,
                                           FileHandle* handle) {
  const ErrorNumber error = target().OpenRead(name, handle);
  if (error == kNoError) Attach(*handle, Use::kReading);
  return error;
}

ErrorNumber BatchingFileServices::OpenWrite(const char* name,
                                            const FileIdentity* original,
                                            FileHandle* handle) {
  const ErrorNumber error = target().OpenWrite(name, original, handle);
  if (error == kNoError && !target().IsCharacterDevice(*handle)) {
    Attach(*handle, Use::kWriting);
  }
  return error;
}

ErrorNumber BatchingFileServices::Read(FileHandle handle, unsigned char* buffer,
                                       std::size_t capacity,
                                       std::size_t* count) {
  Slot* slot = Find(handle);
  // Most reads are served from the block as it stands.
  if (slot != nullptr && slot->use == Use::kReading &&
      slot->position != slot->end) {
    // May deliver less than asked: with 100 bytes left and room for 4096, the caller gets 100, and
    // only the next read fills the block again.
    const std::size_t taken = std::min(capacity, slot->end - slot->position);
    std::memcpy(buffer, slot->block + slot->position, taken);
    slot->position += taken;
    *count = taken;
    return kNoError;
  }
  return ReadSlowly(slot, handle, buffer, capacity, count);
}

ErrorNumber BatchingFileServices::ReadSlowly(Slot* slot, FileHandle handle,
                                             unsigned char* buffer,
                                             std::size_t capacity,
                                             std::size_t* count) {
  if (slot == nullptr || slot->use != Use::kReading) {
    return target().Read(handle, buffer, capacity, count);
  }
  // Emptied before the target is asked, so after a failed read the block offers no stale bytes and
  // the next read asks the target again.
  slot->position = slot->end = 0;
  // A read that would take a whole block goes straight to the caller.
  if (capacity >= kBlockSize) {
    return target().Read(handle, buffer, capacity, count);
  }
  std::size_t got = 0;
  const ErrorNumber error =
      target().Read(handle, slot->block, kBlockSize, &got);
  if (error != kNoError) return error;
  // At the end of the file got is 0: the block stays empty and the caller is told 0 bytes without
  // an error.
  slot->end = std::min(got, kBlockSize);
  const std::size_t taken = std::min(capacity, slot->end);
  std::memcpy(buffer, slot->block, taken);
  slot->position = taken;
  *count = taken;
  return kNoError;
}

ErrorNumber BatchingFileServices::CountBlocksOut(Slot& slot,
                                                 std::size_t blocks) {
  // Counts one at a time so that no multiple of 16 is stepped over: 18 blocks after 15 reach 33,
  // and KeepFlushing runs at 16 and at 32.
  for (; blocks > 0; --blocks) {
    if (++slot.blocks_out % kBlocksPerWriteBack != 0) continue;
    const ErrorNumber error = KeepFlushing(slot);
    if (error != kNoError) return error;
  }
  return kNoError;
}

ErrorNumber BatchingFileServices::WriteOut(Slot& slot,
                                           const unsigned char* bytes) {
  const std::size_t count = slot.end;
  // Cleared before the write, so bytes whose write-out failed are not written again by a later
  // Sync or Close.
  slot.end = 0;
  if (count == 0) return kNoError;
  std::size_t stored = 0;
  const ErrorNumber error = target().Write(
      slot.handle, bytes != nullptr ? bytes : slot.block, count, &stored);
  if (error != kNoError) return error;
  return stored < count ? kDiskFull : kNoError;
}

ErrorNumber BatchingFileServices::Write(FileHandle handle,
                                        const unsigned char* bytes,
                                        std::size_t count,
                                        std::size_t* stored) {
  // The comparison below is strict, so a block never stays full between calls: with 65000 bytes
  // held, 535 more are gathered, but 536 fill it and go to WriteSlowly.
  Slot* slot = Find(handle);
  // Most writes fit in the block without filling it.
  if (slot != nullptr && slot->use == Use::kWriting &&
      count < kBlockSize - slot->end) {
    std::memcpy(slot->block + slot->end, bytes, count);
    slot->end += count;
    *stored = count;
    return kNoError;
  }
  return WriteSlowly(slot, handle, bytes, count, stored);
}

ErrorNumber BatchingFileServices::WriteSlowly(Slot* slot, FileHandle handle,
                                              const unsigned char* bytes,
                                              std::size_t count,
                                              std::size_t* stored) {
  if (slot == nullptr || slot->use != Use::kWriting) {
    return target().Write(handle, bytes, count, stored);
  }
  // A write of whole blocks, with none held, goes straight to the file, as
  // a block's write-out would. With a background writer, it is copied into
  // the block instead, to be written while the caller goes on.
  if (slot->end == 0 && count % kBlockSize == 0 && writer_ == nullptr) {
    *stored = 0;
    ErrorNumber error = CollectWrite(*slot);
    if (error != kNoError) return error;
    // WriteOut takes its count from here. It may exceed the block size for a moment, which does no
    // harm as the bytes come from the caller's buffer and WriteOut clears it on every path.
    slot->end = count;
    error = WriteOut(*slot, bytes);
    if (error != kNoError) return error;
    *stored = count;
    return CountBlocksOut(*slot, count / kBlockSize);
  }
  std::size_t done = 0;
  // With 60000 bytes held, a write of 10000 puts 5536 in to fill the block, sends it out, and
  // leaves 4464 at the start of the next. The block pointer is read anew each turn, because
  // WriteOutFullBlock may have swapped it.
  while (done < count) {
    const std::size_t held = slot->end;
    const std::size_t part = std::min(count - done, kBlockSize - held);
    std::memcpy(slot->block + held, bytes + done, part);
    slot->end = held + part;
    done += part;
    if (held + part == kBlockSize) {
      // The block's bytes are lost once its write-out failed; so are these.
      const ErrorNumber error = WriteOutFullBlock(*slot);
      if (error != kNoError) {
        *stored = 0;
        return error;
      }
      const ErrorNumber count_error = CountBlocksOut(*slot, 1);
      if (count_error != kNoError) {
        *stored = 0;
        return count_error;
      }
    }
  }
  *stored = count;
  return kNoError;
}

ErrorNumber BatchingFileServices::CollectWrite(Slot& slot) {
  if (writing_ != &slot || writer_ == nullptr) return kNoError;
  // Forgotten before the result is known, so each write is finished once and its failure returned
  // once; a second call finds nothing to collect.
  writing_ = nullptr;
  std::size_t stored = 0;
  const ErrorNumber error = writer_->FinishWrite(&stored);
  if (error != kNoError) return error;
  return stored < writing_count_ ? kDiskFull : kNoError;
}

ErrorNumber BatchingFileServices::WriteOutFullBlock(Slot& slot) {
  if (writer_ == nullptr) return WriteOut(slot);
  const ErrorNumber error = CollectWrite(slot);
  if (error != kNoError) {
    slot.end = 0;
    return error;
  }
  // Refused, for instance, while the other slot's write runs. The block is then written at once,
  // still in order, as this file's own earlier write has just been collected.
  if (!writer_->StartWrite(target(), slot.handle, slot.block, slot.end)) {
    return WriteOut(slot);
  }
  writing_ = &slot;
  // Kept for CollectWrite, which needs the size to tell a short store after the slot's count is
  // cleared.
  writing_count_ = slot.end;
  // The block being written becomes the spare and must not change until its write is collected.
  // The next full block collects it before swapping again, so the slot never fills a block still
  // in use.
  std::swap(slot.block, spare_);
  slot.end = 0;
  return kNoError;
}

// Collects only the background write; bytes still gathered in the block stay there.
ErrorNumber BatchingFileServices::AwaitWrites(FileHandle handle) {
  Slot* slot = Find(handle);
  return slot != nullptr ? CollectWrite(*slot) : kNoError;
}

bool BatchingFileServices::CollectFlush(Slot& slot, bool wait) {
  if (!flusher_.Flushing(slot.handle)) return true;
  ErrorNumber error = kNoError;
  if (!flusher_.FinishFlush(wait, &error)) return false;
  // Kept rather than returned, so a failed flush does not fail the write that notices it; Sync and
  // Close report it.
  if (slot.flush_error == kNoError) slot.flush_error = error;
  return true;
}

ErrorNumber BatchingFileServices::KeepFlushing(Slot& slot) {
  // The flush is to cover the block being written in the background too:
  // the write ends first, and tells its failure.
  const ErrorNumber error = CollectWrite(slot);
  if (error != kNoError) return error;
  flusher_.StartWriteBack(slot.handle);
  // While the earlier flush still runs no other is started; what it misses is left to a later one
  // or to Sync.
  if (!CollectFlush(slot, false)) return kNoError;
  // After a failure, only the flush in Sync is left to tell how it stands.
  if (slot.flush_error == kNoError) flusher_.StartFlush(slot.handle);
  return kNoError;
}

ErrorNumber BatchingFileServices::EndFlushes(Slot& slot) {
  CollectFlush(slot, true);
  return slot.flush_error;
}

ErrorNumber BatchingFileServices::WriteOutAll(Slot& slot) {
  // The background block lies before the gathered bytes in the file, so it must end first.
  const ErrorNumber error = CollectWrite(slot);
  return error != kNoError ? error : WriteOut(slot);
}

ErrorNumber BatchingFileServices::Sync(FileHandle handle) {
  if (Slot* slot = Find(handle);
      slot != nullptr && slot->use == Use::kWriting) {
    ErrorNumber error = WriteOutAll(*slot);
    if (error != kNoError) return error;
    // A flush by the system can succeed after an earlier one has already reported the failure, so
    // the kept error has to be returned before the target is asked.
    error = EndFlushes(*slot);
    if (error != kNoError) return error;
  }
  return target().Sync(handle);
}

ErrorNumber BatchingFileServices::Close(FileHandle handle) {
  ErrorNumber error = kNoError;
  if (Slot* slot = Find(handle)) {
    if (slot->use == Use::kWriting) {
      error = WriteOutAll(*slot);
      // Waited for even when the write-out failed, since the handle must not be closed under a
      // running flush.
      const ErrorNumber flush_error = EndFlushes(*slot);
      if (error == kNoError) error = flush_error;
    }
    // Freed whatever failed, so a later file given the same handle number does not find this slot.
    slot->use = Use::kFree;
    slot->handle = -1;
  }
  const ErrorNumber close_error = target().Close(handle);
  // The handle is closed in any case; a failure to close is told before one of the write-out, and
  // that before one of a flush.
  return close_error != kNoError ? close_error : error;
}

ErrorNumber BatchingFileServices::SetAttributes(
    FileHandle handle, const FileAttributes& attributes) {
  // After every byte written: a write takes set-id bits away again.
  if (Slot* slot = Find(handle);
      slot != nullptr && slot->use == Use::kWriting) {
    const ErrorNumber error = WriteOutAll(*slot);
    if (error != kNoError) return error;
  }
  return target().SetAttributes(handle, attributes);
}

}  // namespace cfgconv
