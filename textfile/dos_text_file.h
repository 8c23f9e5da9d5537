#ifndef CFGCONV_TEXTFILE_DOS_TEXT_FILE_H_
#define CFGCONV_TEXTFILE_DOS_TEXT_FILE_H_

#include <cstddef>
#include <span>
#include <string_view>

#include "system/file_services.h"
#include "textfile/byte_scan.h"
#include "textfile/file_name.h"
#include "textfile/line_text.h"
#include "textfile/pending_io_error.h"
#include "textfile/small_copy.h"

namespace cfgconv {

// Bytes past the end of a text file's buffer that its block copies and
// scans, and those of a caller given its buffered bytes, may touch.
inline constexpr std::size_t kTextFileRoom = 512;

// Storage for a text file's buffer of `kSize` bytes and the room behind it.
// Zeroed where it is made static, and so never read before it is set.
template <std::size_t kSize>
struct TextFileStorage {
  static_assert(kSize % 64 == 0 && kSize > 0);
  alignas(64) unsigned char bytes[kSize + kTextFileRoom];
};

// A DOS text file bound to a name, read line by line or written through a
// buffer of 128 bytes, or of the size its storage gives. A line ends at
// CR LF or at a lone CR; LF alone is an ordinary byte; Ctrl-Z ends the
// data. A failed operation stores its error number in PendingIoError and
// never stops the program; while that number is not 0, reads and writes do
// nothing.
//
// The buffer's size changes how many bytes each read and write asks of the
// file services, never what is read or written, nor which operation a
// failure reaches: a fill happens when the next byte is needed, and a write
// out when the buffer is full.
class DosTextFile {
 public:
  static constexpr std::size_t kDefaultBufferSize = 128;

  explicit DosTextFile(FileServices& files)
      : DosTextFile(files, default_storage_) {}
  // A buffer of `storage.size() - kTextFileRoom` bytes in `storage`, which
  // must outlive the file; its size must be a multiple of 64.
  DosTextFile(FileServices& files, std::span<unsigned char> storage)
      : files_(files),
        buffer_(storage.data()),
        buffer_size_(storage.size() - kTextFileRoom) {}
  DosTextFile(const DosTextFile&) = delete;
  DosTextFile& operator=(const DosTextFile&) = delete;

  // Stores the name, sets the mode to closed and empties the buffer. Does
  // not touch the disk and never fails.
  void Bind(const FileName& name);
  // Opens the existing named file for reading from its start, closing the
  // file first if it is open. On failure the mode stays closed.
  void OpenRead();
  // Creates the named file anew, replacing an earlier plain file of that
  // name but never the file set by MakeCopyOf, and opens it for writing,
  // closing the file first if it is open. A character device gets its
  // buffer written out after every line end. On failure the mode stays
  // closed.
  void OpenWrite();
  // True when no byte is left to read or the next byte is Ctrl-Z. May fetch
  // bytes into the buffer; consumes nothing.
  bool AtEnd();
  // Reads one line, keeping at most `capacity` bytes of it; the rest of the
  // line and its line end are consumed.
  LineText ReadLine(std::size_t capacity = LineText::kCapacity);
  // Appends the bytes to the buffer, writing it out each time it fills.
  void WriteText(std::string_view text) {
    // Most texts fit in the buffer without filling it.
    if (text.size() < buffer_size_ - end_ && mode_ == Mode::kWriting &&
        PendingIoError == kNoError) {
      CopySmall(buffer_ + end_,
                reinterpret_cast<const unsigned char*>(text.data()),
                text.size());
      end_ += text.size();
      return;
    }
    WriteTextSlowly(text);
  }
  // WriteText for a LineText. Its bytes are copied in blocks, also past the
  // buffer's end into the room behind it; a full buffer is then written out
  // and what came past it moved to the front.
  void WriteText(const LineText& text) {
    if (mode_ == Mode::kWriting && PendingIoError == kNoError) {
      CopyBlocks(buffer_ + end_, text.data(), text.size());
      Commit(text.size());
      return;
    }
    WriteTextSlowly(text.view());
  }

  // The bytes that stand in the buffer and no read has taken yet; empty
  // unless open for reading with no error pending. kTextFileRoom bytes past
  // them may be read too, with unspecified values.
  std::span<const unsigned char> Buffered() const {
    if (mode_ != Mode::kReading || PendingIoError != kNoError) return {};
    return {buffer_ + position_, end_ - position_};
  }
  // Takes the first `count` bytes of Buffered() as read.
  void Consume(std::size_t count) { position_ += count; }
  // Where the next written byte goes, with `*until_full` set to how many
  // bytes fill the buffer; kTextFileRoom bytes past that may be written
  // too. Null, with no room, unless open for writing to a file that is no
  // character device, with no error pending.
  unsigned char* WriteRoom(std::size_t* until_full) {
    *until_full = 0;
    if (mode_ != Mode::kWriting || line_end_write_out_ ||
        PendingIoError != kNoError) {
      return nullptr;
    }
    *until_full = buffer_size_ - end_;
    return buffer_ + end_;
  }
  // Counts `count` bytes put at WriteRoom() as written text, at most
  // `until_full` plus the room; a full buffer is then written out as
  // WriteText would.
  void Commit(std::size_t count) {
    end_ += count;
    if (end_ >= buffer_size_) WriteOutFullBuffers();
  }
  // Appends CR LF; on a character device, writes out the buffer.
  void WriteLineEnd();
  // Open for writing: writes out the buffer, gives the file the attributes
  // set by MakeCopyOf, if any, and flushes it to stable storage, once for
  // both. Then closes the handle and sets the mode to closed, even
  // when a step before failed; a failure of the close itself replaces an
  // earlier number, as in every layer below: the last failure is told.
  void Close();
  // Open for writing: waits for what the file services still write of this
  // file in the background, and returns the number of the first of those
  // writes that failed, also storing it unless a number is pending.
  // Otherwise returns 0.
  ErrorNumber AwaitWrites();
  // Locks the open file against other programs that lock it, and returns
  // the lock, which outlasts Close and holds the file until the file
  // services' Unlock; 32 when another program holds it, and -1 returned on
  // any failure.
  FileHandle Lock();

  // The attributes the file had when it was last opened for reading.
  const FileAttributes& attributes() const { return attributes_; }
  // Whether the file of this name was opened for reading since Bind, so
  // that attributes() tell of it.
  bool was_read() const { return read_since_bind_; }
  // Makes this file the one that takes the place of the file `original`
  // tells of: OpenWrite refuses a name that reaches that file, and the next
  // Close of a file open for writing gives it these attributes.
  void MakeCopyOf(const FileAttributes& original);

  const FileName& name() const { return name_; }

 private:
  enum class Mode { kClosed, kReading, kWriting };

  // The error number for opening this file's name before the file services
  // are asked: 102 unbound, 3 too long, else 0.
  ErrorNumber NameError() const;
  // One read of up to the buffer's size into the empty buffer; a failure leaves
  // it empty. Does nothing while an error is pending.
  void Fill();
  // One write of the buffered bytes, which then count as written; returns
  // the write's error number, 101 for a short store on a disk file.
  ErrorNumber WriteOut();
  static void Fail(ErrorNumber error);
  bool CanRead();
  bool CanWrite();
  // WriteText for a text that fills the buffer or a file that cannot take
  // it.
  void WriteTextSlowly(std::string_view text);
  // While the buffer is full or more: writes out a full buffer, and moves
  // the rest to the front. After a failure the buffer is empty.
  void WriteOutFullBuffers();
  // Skips to the end of the current line: past the next CR and an LF right
  // after it, or up to a Ctrl-Z, or to the end of the file.
  void SkipLineEnd();
  // Offset from `position` of the first CR or Ctrl-Z among the `count`
  // buffered bytes there, `count` when there is none.
  std::size_t FindLineStopAt(std::size_t position, std::size_t count) const {
    return FindLineStop(buffer_ + position, count,
                        buffer_size_ + kTextFileRoom - position);
  }

  FileServices& files_;
  FileName name_;
  bool bound_ = false;
  Mode mode_ = Mode::kClosed;
  FileHandle handle_ = -1;
  bool line_end_write_out_ = false;
  FileAttributes attributes_;
  bool read_since_bind_ = false;  // attributes_ tell of the named file
  bool is_copy_ = false;
  FileAttributes original_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  // The buffer, and room past its end. Reading, block copies and scans may
  // touch the room, which never holds data; writing, a LineText copied in
  // blocks at any end below the buffer's size may run into it until the
  // buffer is written out, so the room holds a LineText's whole storage.
  static_assert(kTextFileRoom >= LineText::kStorage);
  unsigned char* buffer_;
  std::size_t buffer_size_;
  alignas(64) unsigned char default_storage_[kDefaultBufferSize +
                                             kTextFileRoom] = {};
};

}  // namespace cfgconv

#endif  // CFGCONV_TEXTFILE_DOS_TEXT_FILE_H_
