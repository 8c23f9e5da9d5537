/*
 * Moves text between an open file and one buffer that reading and writing share. While reading,
 * the bytes from position_ to end_ are still unread, and Fill replaces them once they are used up;
 * while writing, end_ counts the bytes waiting for WriteOut. An open sets mode_, which later calls
 * test, and Close sends what remains before it gives up the handle. Failures go through Fail into
 * PendingIoError, where callers find them.
 */
#include "textfile/dos_text_file.h"

#include <algorithm>
#include <cstring>

#include "textfile/pending_io_error.h"

namespace cfgconv {

void DosTextFile::Bind(const FileName& name) {
  name_ = name;
  bound_ = true;
  // attributes_ still hold the values of the earlier file; this flag marks them as stale.
  read_since_bind_ = false;
  mode_ = Mode::kClosed;
  position_ = end_ = 0;
}

ErrorNumber DosTextFile::NameError() const {
  if (!bound_) return kFileNotBound;
  if (name_.too_long()) return kPathNotFound;
  return kNoError;
}

void DosTextFile::Fail(ErrorNumber error) { PendingIoError = error; }

void DosTextFile::OpenRead() {
  // A failure of this Close stays pending even when the open then succeeds, and reads do nothing
  // until it is cleared.
  if (mode_ != Mode::kClosed) Close();
  position_ = end_ = 0;
  ErrorNumber error = NameError();
  if (error == kNoError) error = files_.OpenRead(name_.c_str(), &handle_);
  if (error == kNoError) {
    error = files_.GetAttributes(handle_, &attributes_);
    // mode_ is still closed here, so a later Close would only report kFileNotOpen and the handle
    // would stay open.
    if (error != kNoError) files_.Close(handle_);
  }
  if (error != kNoError) return Fail(error);
  mode_ = Mode::kReading;
  read_since_bind_ = true;
}

void DosTextFile::OpenWrite() {
  if (mode_ != Mode::kClosed) Close();
  position_ = end_ = 0;
  ErrorNumber error = NameError();
  if (error == kNoError) {
    error = files_.OpenWrite(
        name_.c_str(), is_copy_ ? &original_.identity : nullptr, &handle_);
  }
  if (error != kNoError) return Fail(error);
  mode_ = Mode::kWriting;
  // Asked once per open. The answer also makes WriteRoom return null and lets WriteOut accept a
  // short store.
  line_end_write_out_ = files_.IsCharacterDevice(handle_);
}

void DosTextFile::MakeCopyOf(const FileAttributes& original) {
  original_ = original;
  is_copy_ = true;
}

FileHandle DosTextFile::Lock() {
  if (mode_ == Mode::kClosed) {
    Fail(kFileNotOpen);
    return -1;
  }
  FileHandle lock = -1;
  const ErrorNumber error = files_.Lock(handle_, name_.c_str(), &lock);
  if (error == kNoError) return lock;
  Fail(error);
  return -1;
}

bool DosTextFile::CanRead() {
  if (PendingIoError != kNoError) return false;
  if (mode_ != Mode::kReading) {
    Fail(kNotOpenForReading);
    return false;
  }
  return true;
}

bool DosTextFile::CanWrite() {
  if (PendingIoError != kNoError) return false;
  if (mode_ != Mode::kWriting) {
    Fail(kNotOpenForWriting);
    return false;
  }
  return true;
}

void DosTextFile::Fill() {
  // Emptied before the error test, so that after any failure callers find position_ == end_, just
  // as at the end of the file.
  position_ = end_ = 0;
  if (PendingIoError != kNoError) return;
  std::size_t count = 0;
  const ErrorNumber error = files_.Read(handle_, buffer_, buffer_size_, &count);
  if (error != kNoError) return Fail(error);
  end_ = std::min(count, buffer_size_);
}

bool DosTextFile::AtEnd() {
  // An error counts as the end, so a loop that reads until AtEnd stops.
  if (!CanRead()) return true;
  if (position_ == end_) Fill();
  return position_ == end_ || buffer_[position_] == kEndOfData;
}

LineText DosTextFile::ReadLine(std::size_t capacity) {
  LineText line;
  if (!CanRead()) return line;
  capacity = std::min(capacity, LineText::kCapacity);
  // Kept in locals: the copies' byte stores could otherwise alias them.
  std::size_t size = 0;
  std::size_t position = position_;
  std::size_t end = end_;
  while (size < capacity) {
    if (position == end) {
      Fill();
      // Fill moves the members, so both locals are stale after it.
      position = position_;
      end = end_;
      if (position == end) break;
    }
    // Bounded by the buffer and by the line: with 200 bytes kept of 255 and 100 buffered, only 55
    // are scanned and copied.
    const std::size_t span = std::min(end - position, capacity - size);
    const std::size_t taken = FindLineStopAt(position, span);
    CopyBlocks(line.data() + size, buffer_ + position, taken);
    size += taken;
    position += taken;
    if (taken < span) break;  // stopped at CR or Ctrl-Z
  }
  line.set_size(size);
  // Most lines end at a CR LF that stands in the buffer.
  if (end - position >= 2 && buffer_[position] == kCarriageReturn) {
    // Two bytes must be buffered to tell CR LF from a lone CR. A CR that is the last buffered byte
    // goes to SkipLineEnd, which can refill.
    position_ = position + (buffer_[position + 1] == kLineFeed ? 2 : 1);
    return line;
  }
  // SkipLineEnd works on the members, so the local position is stored first.
  position_ = position;
  SkipLineEnd();
  return line;
}

void DosTextFile::SkipLineEnd() {
  for (;;) {
    if (position_ == end_) {
      Fill();
      if (position_ == end_) return;
    }
    const std::size_t stop =
        position_ + FindLineStopAt(position_, end_ - position_);
    if (stop == end_) {
      // The whole rest of the buffer belongs to the line, as with the tail of one longer than the
      // capacity; drop it and fetch more.
      position_ = end_;
      continue;
    }
    position_ = stop;
    // Ctrl-Z is left unread, so AtEnd stays true and further reads give empty lines.
    if (buffer_[stop] == kEndOfData) return;
    ++position_;  // past the CR
    // The LF of a CR LF pair may be the first byte of the next fill.
    if (position_ == end_) {
      Fill();
      if (position_ == end_) return;
    }
    if (buffer_[position_] == kLineFeed) ++position_;
    return;
  }
}

void DosTextFile::WriteTextSlowly(std::string_view text) {
  if (!CanWrite()) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t left = text.size();
  while (left > 0) {
    // With a 128-byte buffer holding 100 bytes, a text of 300 goes in as 28, 128, 128 and 16; the
    // last 16 stay buffered.
    const std::size_t count = std::min(left, buffer_size_ - end_);
    CopySmall(buffer_ + end_, bytes, count);
    end_ += count;
    bytes += count;
    left -= count;
    if (end_ == buffer_size_) {
      const ErrorNumber error = WriteOut();
      if (error != kNoError) return Fail(error);
    }
  }
}

void DosTextFile::WriteOutFullBuffers() {
  while (end_ >= buffer_size_) {
    // With a 128-byte buffer holding 120 bytes, a LineText of 255 makes end_ 375. The first pass
    // leaves 247, moved by memmove as the ranges overlap; the second leaves 119, which blocks can
    // copy.
    const std::size_t past = end_ - buffer_size_;
    // WriteOut sends end_ bytes, so end_ is cut to one buffer for the call.
    end_ = buffer_size_;
    const ErrorNumber error = WriteOut();
    if (error != kNoError) return Fail(error);
    // In blocks where their reach, at most a buffer's size, stays clear of
    // the bytes they read.
    if (past <= buffer_size_) {
      CopyBlocks(buffer_, buffer_ + buffer_size_, past);
    } else {
      std::memmove(buffer_, buffer_ + buffer_size_, past);
    }
    end_ = past;
  }
}

void DosTextFile::WriteLineEnd() {
  WriteText("\r\n");
  // If the file was not open for writing, WriteText has left an error pending, which also keeps
  // WriteOut from being called.
  if (!line_end_write_out_ || PendingIoError != kNoError) return;
  const ErrorNumber error = WriteOut();
  if (error != kNoError) Fail(error);
}

ErrorNumber DosTextFile::WriteOut() {
  const std::size_t count = end_;
  // Emptied before the write, so bytes of a failed write are not sent again by a later Close.
  end_ = 0;
  if (count == 0) return kNoError;
  std::size_t stored = 0;
  const ErrorNumber error = files_.Write(handle_, buffer_, count, &stored);
  if (error != kNoError) return error;
  // A device may take fewer bytes; a disk file that does is full.
  if (stored < count && !line_end_write_out_) return kDiskFull;
  return kNoError;
}

ErrorNumber DosTextFile::AwaitWrites() {
  if (mode_ != Mode::kWriting) return kNoError;
  const ErrorNumber error = files_.AwaitWrites(handle_);
  // Keeps an earlier number, unlike Close, whose failure overwrites it.
  if (error != kNoError && PendingIoError == kNoError) Fail(error);
  return error;
}

void DosTextFile::Close() {
  if (mode_ == Mode::kClosed) return Fail(kFileNotOpen);
  ErrorNumber error = kNoError;
  if (mode_ == Mode::kWriting) {
    // The attributes come after the last byte, as a write takes set-id
    // bits away, and before the one flush, which makes bytes and attributes
    // durable together. A copy that a failure leaves behind from here on is
    // made private again by the run. A device or FIFO is never replaced:
    // its copy stays private.
    error = WriteOut();
    if (error == kNoError && is_copy_ && original_.regular) {
      error = files_.SetAttributes(handle_, original_);
    }
    if (error == kNoError) error = files_.Sync(handle_);
  }
  // Runs even when a step above failed, so the handle is given back either way.
  const ErrorNumber close_error = files_.Close(handle_);
  if (close_error != kNoError) error = close_error;
  mode_ = Mode::kClosed;
  handle_ = -1;
  position_ = end_ = 0;
  if (error != kNoError) Fail(error);
}

}  // namespace cfgconv
