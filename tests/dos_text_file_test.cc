/*
 * Drives DosTextFile against an in-memory FakeFileServices and checks both the lines or bytes that
 * result and the calls that reach the fake. A test puts bytes into the fake or scripts a failure
 * there, binds and opens a file on it, reads or writes lines, and compares the fake's records of
 * requests, calls and open handles. Errors do not come back as return values: they collect in
 * PendingIoError, which the files of a test share and which holds up further reads and writes
 * while it is set. Tests that go on after an expected error therefore clear it first.
 */
#include "textfile/dos_text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_file_services.h"
#include "textfile/pending_io_error.h"

namespace cfgconv {
namespace {

using Lines = std::vector<std::string>;

// Binds `file` to `name` and opens it for reading, or for writing.
void OpenToRead(DosTextFile& file, const std::string& name) {
  // Binding has to come before the open: an open on an unbound file stores kFileNotBound.
  file.Bind(FileName(name));
  file.OpenRead();
}
void OpenToWrite(DosTextFile& file, const std::string& name) {
  file.Bind(FileName(name));
  file.OpenWrite();
}

// GoogleTest builds a new fixture for each test, and for each parameter, so the fake's files,
// scripted failures and call counts start afresh.
class DosTextFileTest : public testing::Test {
 protected:
  // PendingIoError outlives the fixture; a number left by an earlier test would make the reads and
  // writes of the next one do nothing.
  void SetUp() override { PendingIoError = kNoError; }
  void TearDown() override { PendingIoError = kNoError; }

  // Every line of `name`, read as the conversion reads them.
  Lines ReadAll(const std::string& name) {
    DosTextFile file(files_);
    // If the open fails, its pending error makes AtEnd true, so the loop below ends at once and
    // the result is an empty list rather than an endless loop.
    OpenToRead(file, name);
    Lines lines;
    while (!file.AtEnd()) lines.push_back(std::string(file.ReadLine().view()));
    file.Close();
    return lines;
  }

  FakeFileServices files_;
};

struct ReadCase {
  const char* title;
  std::string bytes;
  Lines lines;
};

// The lengths sit on the limits under test: 255 is the longest line kept, and 127 bytes put a
// following CR at byte 128, the last of a fill, so that its LF opens the next one.
const std::string k300(300, 'x');
const std::string k255(255, 'x');
const std::string k127(127, 'c');

std::vector<ReadCase> ReadCases() {
  // A line is cut at 255 bytes, but what follows is still scanned for its end. In the LF-only row
  // 200 + 1 + 54 = 255, so 54 of the second run are kept; in the row with 260 bytes the Ctrl-Z is
  // found although five bytes before it were dropped. Literals are split after \x1a because a hex
  // escape would swallow the letters b, c and d as further digits. The row that starts with NUL
  // gives its length, 5, since the string would otherwise end there.
  return {
      {"empty file", "", {}},
      {"CR LF lines", "a=1\r\nb=2\r\n", {"a=1", "b=2"}},
      {"LF alone is an ordinary byte", "a\nb\nc", {"a\nb\nc"}},
      {"LF-only lines keep their first 255 bytes",
       std::string(200, 'a') + "\n" + std::string(200, 'b') + "\n",
       {std::string(200, 'a') + "\n" + std::string(54, 'b')}},
      {"CR CR LF ends a line and an empty line",
       "a\r\r\nb\r\n",
       {"a", "", "b"}},
      {"lone CR ends a line", "a\rb\r", {"a", "b"}},
      {"a 300-byte line keeps 255 bytes",
       k300 + "\r\nnext\r\n",
       {k255, "next"}},
      {"Ctrl-Z in a line ends it and the data",
       "ab\x1a"
       "cd\r\nef",
       {"ab"}},
      {"Ctrl-Z right after the last line end",
       "a\r\n\x1a"
       "b\r\n",
       {"a"}},
      {"Ctrl-Z beyond byte 255 ends the data",
       std::string(260, 'x') + "\x1a\r\nnext\r\n",
       {k255}},
      {"CR as the 128th byte, LF as the 129th",
       k127 + "\r\nz\r\n",
       {k127, "z"}},
      {"CR as the 128th byte, a lone CR", k127 + "\rz", {k127, "z"}},
      {"line end of an over-long line split across fills",
       std::string(255, 'y') + std::string(129, 'z') + "\r\nq",
       {std::string(255, 'y'), "q"}},
      {"last line without a line end", "a\r\nlast", {"a", "last"}},
      {"CR at the very end", "a\r", {"a"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"every byte value passes",
       std::string("\0\xff=\x01\x7f", 5) + "\r\n",
       {std::string("\0\xff=\x01\x7f", 5)}},
  };
}

class ReadLineTest : public DosTextFileTest,
                     public testing::WithParamInterface<std::size_t> {};

TEST_P(ReadLineTest, ReadsEveryFixtureLineByLine) {
  // Caps what one read of the fake delivers. With 1, a CR and its LF come in separate reads, so
  // the pairing must survive a refill at any place in the line.
  files_.read_chunk = GetParam();
  for (const ReadCase& c : ReadCases()) {
    files_.Put("in.CFG", c.bytes);
    EXPECT_EQ(ReadAll("in.CFG"), c.lines) << c.title;
    EXPECT_EQ(PendingIoError, kNoError) << c.title;
  }
}

// Reads that deliver fewer bytes than asked must not change any line.
INSTANTIATE_TEST_SUITE_P(ReadSizes, ReadLineTest,
                         testing::Values(128, 1, 3, 100));

TEST_F(DosTextFileTest, EachFillIsOneReadOf128Bytes) {
  files_.Put("in.CFG", std::string(1000, 'a'));
  ReadAll("in.CFG");
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(files_.read_requests().empty());
  for (std::size_t asked : files_.read_requests()) EXPECT_EQ(asked, 128u);
}

TEST_F(DosTextFileTest, AtEndConsumesNothing) {
  files_.Put("in.CFG", "k=v\r\n");
  DosTextFile file(files_);
  OpenToRead(file, "in.CFG");
  EXPECT_FALSE(file.AtEnd());
  EXPECT_FALSE(file.AtEnd());
  EXPECT_EQ(file.ReadLine().view(), "k=v");
  EXPECT_TRUE(file.AtEnd());
  // Reading past the end gives an empty line, so only AtEnd tells it from a real empty line.
  EXPECT_EQ(file.ReadLine().view(), "");
}

TEST_F(DosTextFileTest, ASmallerCapacityCutsTheLine) {
  files_.Put("in.CFG", "abcdef\r\ngh\r\n");
  DosTextFile file(files_);
  OpenToRead(file, "in.CFG");
  EXPECT_EQ(file.ReadLine(3).view(), "abc");
  // The cut-off "def" is dropped, not handed out as a line of its own.
  EXPECT_EQ(file.ReadLine(3).view(), "gh");
}

TEST_F(DosTextFileTest, WritesGoOutIn128ByteBlocksAndAtClose) {
  DosTextFile file(files_);
  OpenToWrite(file, "out.$$$");
  const std::string text(200, 't');
  file.WriteText(text);
  // Of the 200 bytes, 128 go out as soon as the buffer is full and 72 stay; the line end makes
  // them the 74 that the close writes.
  EXPECT_EQ(files_.write_requests(), std::vector<std::size_t>{128});
  file.WriteLineEnd();
  file.Close();
  EXPECT_EQ(files_.write_requests(), (std::vector<std::size_t>{128, 74}));
  // Nothing is added at the end: no Ctrl-Z.
  EXPECT_EQ(files_.Bytes("out.$$$"), text + "\r\n");
  EXPECT_EQ(files_.CallCount(FileCall::kSync), 1);
  EXPECT_EQ(PendingIoError, kNoError);
  EXPECT_EQ(files_.open_handles(), 0u);
}

// Line texts are copied past the buffer's 128 bytes before it is written
// out; every run of lengths must still give 128-byte write-outs of exactly
// the bytes written, in order.
TEST_F(DosTextFileTest, LineTextsGoOutIn128ByteBlocksWhateverTheirLengths) {
  // The sums matter as much as the single lengths: 127 + 255 = 382 gives blocks of 128, 128 and
  // 126, while three times 128 leaves nothing over, so the close must not add an empty write.
  const std::vector<std::vector<std::size_t>> runs = {
      {127, 255, 1, 128, 0, 129, 255, 255},
      {127, 255},
      {255, 255, 255, 255, 255},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
      {128, 128, 128},
      {100, 28, 27, 101, 0, 254},
  };
  for (const std::vector<std::size_t>& lengths : runs) {
    // A new fake for each run keeps the write requests of earlier runs out of the comparison.
    FakeFileServices files;
    DosTextFile file(files);
    OpenToWrite(file, "out.$$$");
    std::string expected;
    for (std::size_t length : lengths) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) {
        // The pattern runs on across texts and repeats every 53 bytes, which does not divide 128:
        // byte 0 is 'A' but byte 128 is 'A' + 22, so a block lost, doubled or out of place shows.
        text.push_back(static_cast<char>('A' + (expected.size() + i) % 53));
      }
      file.WriteText(LineText(text));
      expected += text;
    }
    file.Close();
    ASSERT_EQ(PendingIoError, kNoError);
    EXPECT_EQ(files.Bytes("out.$$$"), expected);
    std::vector<std::size_t> blocks(expected.size() / 128, 128);
    if (expected.size() % 128 != 0) blocks.push_back(expected.size() % 128);
    EXPECT_EQ(files.write_requests(), blocks) << expected.size() << " bytes";
  }
}

// A text that fills the buffer twice over: when the first write-out fails,
// the rest of the text is dropped and nothing more goes out, not even at
// the close.
TEST_F(DosTextFileTest, AFailedWriteOutDropsTheRestOfALineText) {
  files_.Fail({FileCall::kWrite, 1}, kWriteFault);
  DosTextFile file(files_);
  OpenToWrite(file, "out.$$$");
  file.WriteText(LineText(std::string(127, 'a')));
  // The first 'b' fills the buffer, 127 + 1 = 128, and that write-out fails. The other 254 would
  // fill it again, yet the single request checked below shows they were dropped.
  file.WriteText(LineText(std::string(255, 'b')));
  EXPECT_EQ(PendingIoError, kWriteFault);
  file.WriteText(LineText(std::string(200, 'c')));
  file.Close();
  EXPECT_EQ(files_.write_requests(), std::vector<std::size_t>{128});
  EXPECT_EQ(files_.Bytes("out.$$$"), "");
  EXPECT_EQ(PendingIoError, kWriteFault);
}

TEST_F(DosTextFileTest, ACharacterDeviceGetsEachLineAtItsEnd) {
  files_.Put("con", "");
  // The mark must be set on the entry before the file is opened for writing, so that the open can
  // find a device there.
  files_.Get("con").character_device = true;
  DosTextFile file(files_);
  OpenToWrite(file, "con");
  file.WriteText("ab");
  EXPECT_TRUE(files_.write_requests().empty());
  file.WriteLineEnd();
  file.WriteText("cde");
  file.WriteLineEnd();
  EXPECT_EQ(files_.write_requests(), (std::vector<std::size_t>{4, 5}));
  EXPECT_EQ(files_.Bytes("con"), "ab\r\ncde\r\n");
  // A line text longer than the buffer: 128 bytes go out when it is full,
  // the rest at the line end.
  const std::string long_line(200, 'L');
  file.WriteText(LineText(long_line));
  file.WriteLineEnd();
  // The long line is 200 + 2 = 202 bytes, so 74 remain for its line end after the full block of
  // 128.
  EXPECT_EQ(files_.write_requests(), (std::vector<std::size_t>{4, 5, 128, 74}));
  EXPECT_EQ(files_.Bytes("con"), "ab\r\ncde\r\n" + long_line + "\r\n");
}

TEST_F(DosTextFileTest, AShortStoreIsDiskFullOnlyOnADiskFile) {
  // The first write stores three of the six bytes and reports no error itself; the file has to
  // notice the shortfall.
  files_.StoreShort({FileCall::kWrite, 1}, 3);
  DosTextFile disk(files_);
  OpenToWrite(disk, "out.$$$");
  disk.WriteText("abcdef");
  disk.Close();
  EXPECT_EQ(PendingIoError, kDiskFull);

  PendingIoError = kNoError;
  // The fake counts writes over all its files: the disk file made the first, so the device's line
  // is the second.
  files_.StoreShort({FileCall::kWrite, 2}, 1);
  files_.Put("con", "");
  files_.Get("con").character_device = true;
  DosTextFile device(files_);
  OpenToWrite(device, "con");
  device.WriteText("ab");
  device.WriteLineEnd();
  EXPECT_EQ(PendingIoError, kNoError);
}

TEST_F(DosTextFileTest, CloseKeepsTheWriteOutErrorUnlessTheCloseFailsToo) {
  struct CloseCase {
    ErrorNumber write_error;
    ErrorNumber sync_error;
    ErrorNumber close_error;
    ErrorNumber expected;
  };
  // The rows show which number wins. A close error replaces an earlier write error, as 160 does in
  // the second row, and a sync error is reported when it stands alone.
  for (const CloseCase& c :
       {CloseCase{kDiskFull, 0, 0, kDiskFull},
        CloseCase{kDiskFull, 0, 160, 160}, CloseCase{0, 160, 0, 160},
        CloseCase{0, 0, 162, 162}}) {
    FakeFileServices files;
    if (c.write_error) files.Fail({FileCall::kWrite, 1}, c.write_error);
    if (c.sync_error) files.Fail({FileCall::kSync, 1}, c.sync_error);
    if (c.close_error) files.Fail({FileCall::kClose, 1}, c.close_error);
    PendingIoError = kNoError;
    DosTextFile file(files);
    OpenToWrite(file, "out.$$$");
    file.WriteText("abc");
    file.Close();
    EXPECT_EQ(PendingIoError, c.expected);
    EXPECT_EQ(files.open_handles(), 0u);
    // The file is closed whatever failed.
    PendingIoError = kNoError;
    file.Close();
    // A second close finds nothing open, which proves that the first one let go of the file
    // despite its error.
    EXPECT_EQ(PendingIoError, kFileNotOpen);
  }
}

TEST_F(DosTextFileTest, AFailedWriteOutSkipsTheFlush) {
  files_.Fail({FileCall::kWrite, 1}, kDiskFull);
  DosTextFile file(files_);
  OpenToWrite(file, "out.$$$");
  file.WriteText("abc");
  file.Close();
  EXPECT_EQ(files_.CallCount(FileCall::kSync), 0);
}

// After the last byte, since a write takes set-id bits away, and before the
// one flush, which makes both durable.
TEST_F(DosTextFileTest, CloseGivesTheKeptAttributesAfterTheBytesThenFlushes) {
  DosTextFile file(files_);
  file.Bind(FileName("out.$$$"));
  // The attributes are given before the open but take effect at the close, as the order of calls
  // below shows.
  file.MakeCopyOf(FileAttributes{0640, 7, 8, {}});
  file.OpenWrite();
  file.WriteText("abc");
  file.Close();
  const FileAttributes& kept = files_.Get("out.$$$").attributes;
  EXPECT_EQ(kept.mode, 0640u);
  EXPECT_EQ(kept.owner, 7u);
  EXPECT_EQ(kept.group, 8u);
  const std::vector<FileCall> tail(files_.calls().end() - 4,
                                   files_.calls().end());
  EXPECT_EQ(tail,
            (std::vector<FileCall>{FileCall::kWrite, FileCall::kSetAttributes,
                                   FileCall::kSync, FileCall::kClose}));
}

TEST_F(DosTextFileTest, WhileAnErrorIsPendingReadsAndWritesDoNothing) {
  files_.Put("in.CFG", "k=v\r\n");
  DosTextFile input(files_);
  OpenToRead(input, "in.CFG");
  DosTextFile output(files_);
  OpenToWrite(output, "out.$$$");
  // Set after both opens, so that the files are in the right modes and the pending error alone
  // holds the calls back.
  PendingIoError = kWriteFault;
  EXPECT_TRUE(input.AtEnd());
  EXPECT_EQ(input.ReadLine().view(), "");
  // 300 bytes would fill the buffer twice, so a write-out would show here if the text were taken.
  output.WriteText(std::string(300, 'w'));
  output.WriteText(LineText(std::string(200, 'w')));
  output.WriteLineEnd();
  EXPECT_EQ(files_.CallCount(FileCall::kRead), 0);
  EXPECT_EQ(files_.CallCount(FileCall::kWrite), 0);
  EXPECT_EQ(PendingIoError, kWriteFault);
}

TEST_F(DosTextFileTest, AFailedReadStoresItsNumberAndEndsTheLine) {
  files_.Put("in.CFG", std::string(200, 'a') + "\r\nb=2\r\n");
  files_.Fail({FileCall::kRead, 2}, kReadFault);
  DosTextFile file(files_);
  OpenToRead(file, "in.CFG");
  EXPECT_FALSE(file.AtEnd());
  // The first read brought 128 of the 200 'a' bytes; the line ends with those when the second read
  // fails.
  EXPECT_EQ(file.ReadLine().view(), std::string(128, 'a'));
  EXPECT_EQ(PendingIoError, kReadFault);
  EXPECT_TRUE(file.AtEnd());
}

TEST_F(DosTextFileTest, OperationsInTheWrongModeFail) {
  files_.Put("in.CFG", "k=v\r\n");
  struct ModeCase {
    const char* title;
    // These lambdas capture nothing, so that they convert to plain function pointers; the file
    // they need is put into the fake beforehand.
    void (*act)(DosTextFile&);
    ErrorNumber expected;
  };
  const ModeCase cases[] = {
      {"open unbound", [](DosTextFile& f) { f.OpenRead(); }, kFileNotBound},
      {"open unbound for writing", [](DosTextFile& f) { f.OpenWrite(); },
       kFileNotBound},
      {"close closed",
       [](DosTextFile& f) {
         f.Bind(FileName("in.CFG"));
         f.Close();
       },
       kFileNotOpen},
      {"end test on closed",
       [](DosTextFile& f) {
         f.Bind(FileName("in.CFG"));
         f.AtEnd();
       },
       kNotOpenForReading},
      {"read from output",
       [](DosTextFile& f) {
         OpenToWrite(f, "out.$$$");
         f.ReadLine();
       },
       kNotOpenForReading},
      {"write to input",
       [](DosTextFile& f) {
         OpenToRead(f, "in.CFG");
         f.WriteText("x");
       },
       kNotOpenForWriting},
      {"line text to input",
       [](DosTextFile& f) {
         OpenToRead(f, "in.CFG");
         f.WriteText(LineText("x"));
       },
       kNotOpenForWriting},
      {"line end to closed",
       [](DosTextFile& f) {
         f.Bind(FileName("out.$$$"));
         f.WriteLineEnd();
       },
       kNotOpenForWriting},
      {"failed open leaves it closed",
       [](DosTextFile& f) {
         OpenToRead(f, "missing.CFG");
         // Clears the failed open's own error, so that the number checked is the one the end test
         // stores on a closed file.
         PendingIoError = kNoError;
         f.AtEnd();
       },
       kNotOpenForReading},
      {"name too long",
       [](DosTextFile& f) {
         f.Bind(FileName(std::string(300, 'n')));
         f.OpenRead();
       },
       kPathNotFound},
  };
  for (const ModeCase& c : cases) {
    PendingIoError = kNoError;
    DosTextFile file(files_);
    c.act(file);
    EXPECT_EQ(PendingIoError, c.expected) << c.title;
  }
}

TEST_F(DosTextFileTest, OpeningAnOpenFileClosesItFirst) {
  files_.Put("in.CFG", "a\r\nb\r\n");
  DosTextFile file(files_);
  OpenToRead(file, "in.CFG");
  EXPECT_EQ(file.ReadLine().view(), "a");
  file.OpenRead();
  // Reading starts over at the first line, and the single open handle below shows that the earlier
  // one was given back.
  EXPECT_EQ(file.ReadLine().view(), "a");
  EXPECT_EQ(files_.open_handles(), 1u);
}

}  // namespace
}  // namespace cfgconv
