#ifndef CFGCONV_TEXTFILE_DOS_TEXT_FILE_H_
#define CFGCONV_TEXTFILE_DOS_TEXT_FILE_H_

#include <cstddef>
#include <string_view>

#include "system/file_services.h"
#include "textfile/byte_scan.h"
#include "textfile/file_name.h"
#include "textfile/line_text.h"
#include "textfile/pending_io_error.h"
#include "textfile/small_copy.h"
#include "textfile/text_buffer.h"

namespace cfgconv {

// A DOS text file bound to a name, read line by line or written through a
// 128-byte buffer. A line ends at CR LF or at a lone CR; LF alone is an
// ordinary byte; Ctrl-Z ends the data. A failed operation stores its error
// number in PendingIoError and never stops the program; while that number is
// not 0, reads and writes do nothing.
class DosTextFile {
 public:
  static constexpr std::size_t kBufferSize = kTextBufferSize;

  explicit DosTextFile(FileServices& files) : files_(files) {}
  DosTextFile(const DosTextFile&) = delete;
  DosTextFile& operator=(const DosTextFile&) = delete;

  // Stores the name, sets the mode to closed and empties the buffer. Does
  // not touch the disk and never fails.
  void Bind(const FileName& name);
  // Opens the existing named file for reading from its start, closing the
  // file first if it is open. On failure the mode stays closed.
  void OpenRead();
  // Creates the named file anew, replacing an earlier plain file of that
  // name but never the file set by Replaces, and opens it for writing,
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
    if (text.size() < kBufferSize - end_ && mode_ == Mode::kWriting &&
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
  // buffer's 128 bytes into the room behind them; a full buffer is then
  // written out and what came past it moved to the front.
  void WriteText(const LineText& text) {
    if (mode_ == Mode::kWriting && PendingIoError == kNoError) {
      CopyBlocks(buffer_ + end_, text.data(), text.size());
      end_ += text.size();
      if (end_ >= kBufferSize) WriteOutFullBuffers();
      return;
    }
    WriteTextSlowly(text.view());
  }
  // Appends CR LF; on a character device, writes out the buffer.
  void WriteLineEnd();
  // Open for writing: writes out the buffer and flushes the file to stable
  // storage; then gives it the attributes set by Replaces, if any, and
  // flushes again. Then closes the handle and sets the mode to closed, even
  // when a step before failed; a failure of the close itself replaces an
  // earlier number, as in every layer below: the last failure is told.
  void Close();
  // Locks the open file against other programs that lock it, until Unlock;
  // the lock outlasts Close. 32 when another program holds it.
  void Lock();
  void Unlock();
  // Leaves the file, locked and closed, its owner's alone, as a copy that
  // will not take another's place. Changes no error number.
  void KeepPrivate();
  // Deletes the file of this name. For a closed file; when it was read
  // since Bind, only while the name still reaches the file that was read (5
  // otherwise).
  void RemoveFile();
  // Renames the file of this name and makes the rename durable; on success
  // the file's name becomes `new_name`. For a closed file.
  void RenameTo(const FileName& new_name);
  // Checks, changing nothing, that another file may take the place of this
  // one, read since Bind and closed: its name must still reach the regular
  // file that was read, unchanged since, and writable (5 otherwise). Makes
  // the entries of its directory durable.
  void CheckReplaceable();
  // Puts this closed file in the place of `original`, which passed
  // CheckReplaceable, in one step, and removes the file it replaces; on
  // success this file's name becomes `original`'s. Returns true when it
  // failed as an erase of `original` would have, nothing having changed.
  bool TakePlaceOf(const DosTextFile& original);

  // The attributes the file had when it was last opened for reading.
  const FileAttributes& attributes() const { return attributes_; }
  // Makes this file the one that takes the place of the file `original`
  // tells of: OpenWrite refuses a name that reaches that file, and the next
  // Close of a file open for writing gives it these attributes.
  void Replaces(const FileAttributes& original);

  const FileName& name() const { return name_; }

 private:
  enum class Mode { kClosed, kReading, kWriting };

  // The error number for opening, erasing or renaming this file's name
  // before the file services are asked: 102 unbound, 3 too long, else 0.
  ErrorNumber NameError() const;
  // One read of up to 128 bytes into the empty buffer; a failure leaves it
  // empty. Does nothing while an error is pending.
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
  // While the buffer holds 128 bytes or more: writes out the first 128, and
  // moves the rest to the front. After a failure the buffer is empty.
  void WriteOutFullBuffers();
  // Skips to the end of the current line: past the next CR and an LF right
  // after it, or up to a Ctrl-Z, or to the end of the file.
  void SkipLineEnd();
  // Offset from `position` of the first CR or Ctrl-Z among the `count`
  // buffered bytes there, `count` when there is none.
  std::size_t FindLineStopAt(std::size_t position, std::size_t count) const {
    return FindLineStop(buffer_ + position, count, kStorage - position);
  }

  FileServices& files_;
  FileName name_;
  bool bound_ = false;
  Mode mode_ = Mode::kClosed;
  FileHandle handle_ = -1;
  bool line_end_write_out_ = false;
  FileAttributes attributes_;
  bool read_since_bind_ = false;  // attributes_ tell of the named file
  bool replaces_ = false;
  FileAttributes replaced_;
  FileHandle lock_ = -1;
  FileIdentity made_;  // of the file OpenWrite made last
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  // The buffer, and room past its end. Reading, block copies and scans may
  // touch the room, which never holds data; writing, a LineText copied in
  // blocks at any end below 128 may run into it until the buffer is written
  // out, so the room is a LineText's whole storage.
  static constexpr std::size_t kStorage = kBufferSize + LineText::kStorage;
  unsigned char buffer_[kStorage] = {};
};

}  // namespace cfgconv

#endif  // CFGCONV_TEXTFILE_DOS_TEXT_FILE_H_
