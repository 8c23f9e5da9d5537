/*
 * Drives the batching layer over a fake system that records the requests reaching it, so the tests
 * can check sizes and order as well as the bytes stored. The same fake is passed twice to the
 * layer, as its file services and as its flusher. Fail and StoreShort pick the call to spoil by
 * its kind and its number, counted from 1. Most tests use the layer directly through handles; the
 * last two run whole conversions over it.
 */
#include "system/batching_file_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/deferred_writer.h"
#include "tests/support/fake_file_services.h"
#include "tests/support/fake_process_services.h"
#include "tests/support/run_harness.h"

namespace cfgconv {
namespace {

constexpr std::size_t kBlock = BatchingFileServices::kBlockSize;

// Repeats the 23 letters a to w. Since 23 shares no factor with 128, neighbouring pieces start at
// different letters (byte 128 is 'n', as 128 mod 23 is 13), so a lost, doubled or swapped piece
// shows when the contents are compared.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>('a' + i % 23);
  }
  return bytes;
}

// One Write of all of `bytes`; `*stored` tells how many were taken.
ErrorNumber WriteBytes(FileServices& files, FileHandle handle,
                       std::string_view bytes, std::size_t* stored) {
  return files.Write(handle,
                     reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size(), stored);
}

// Writes `bytes` in the 128-byte pieces that a text file's buffer sends.
void WriteInPieces(FileServices& files, FileHandle handle,
                   const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += 128) {
    std::size_t stored = 0;
    // A failed ASSERT leaves only this helper, which must return void for it; the calling test
    // goes on.
    ASSERT_EQ(WriteBytes(files, handle, bytes.substr(at, 128), &stored),
              kNoError);
    // The last piece may be shorter: 200000 bytes make 1562 whole pieces and one of 64.
    ASSERT_EQ(stored, std::min<std::size_t>(128, bytes.size() - at));
  }
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(BatchingFileServicesTest, ReadsAheadAndDeliversDataBeforeAReadError) {
  FakeFileServices system;
  const std::string bytes = Pattern(100000);
  system.Put("in", bytes);
  // The first read must succeed, so that the layer holds a block of good data when the second one
  // fails.
  system.Fail({FileCall::kRead, 2}, kReadFault);
  BatchingFileServices files(system, system);
  FileHandle handle;
  ASSERT_EQ(files.OpenRead("in", &handle), kNoError);
  std::string delivered;
  ErrorNumber error = kNoError;
  unsigned char chunk[128];
  for (;;) {
    std::size_t count = 0;
    error = files.Read(handle, chunk, sizeof chunk, &count);
    if (error != kNoError || count == 0) break;
    delivered.append(reinterpret_cast<const char*>(chunk), count);
  }
  EXPECT_EQ(error, kReadFault);
  // The 128-byte reads are served from the first block until it is used up, and only then does the
  // caller meet the error. None of the good bytes is lost to it.
  EXPECT_EQ(delivered, bytes.substr(0, kBlock));
  EXPECT_EQ(system.read_requests(), (std::vector<std::size_t>{kBlock, kBlock}));
}

TEST(BatchingFileServicesTest, GathersWritesIntoBlocksAndFlushesAtSync) {
  FakeFileServices system;
  BatchingFileServices files(system, system);
  FileHandle handle;
  ASSERT_EQ(files.OpenWrite("out", nullptr, &handle), kNoError);
  const std::string bytes = Pattern(200000);
  WriteInPieces(files, handle, bytes);
  // Only full blocks have gone out so far; the rest of the data still waits in the layer.
  EXPECT_EQ(system.write_requests(),
            (std::vector<std::size_t>{kBlock, kBlock, kBlock}));
  ASSERT_EQ(files.Sync(handle), kNoError);
  // Sync first sends the partly filled block, since a flush cannot cover bytes the system has not
  // been given. With blocks of 65536 bytes that is 200000 - 196608 = 3392.
  EXPECT_EQ(system.write_requests().back(), 200000 - 3 * kBlock);
  EXPECT_EQ(system.CallCount(FileCall::kSync), 1);
  EXPECT_EQ(files.Close(handle), kNoError);
  EXPECT_EQ(system.Bytes("out"), bytes);
}

// Early write-back is asked for once a MiB, and only after that MiB went
// out: never for every write, which would cost a system call each.
TEST(BatchingFileServicesTest, AsksForWriteBackOnceAMiBOfBlocksWentOut) {
  FakeFileServices system;
  BatchingFileServices files(system, system);
  FileHandle handle;
  ASSERT_EQ(files.OpenWrite("out", nullptr, &handle), kNoError);
  const std::string bytes = Pattern(2 * kMiB + 100);
  WriteInPieces(files, handle, bytes);
  // The entries are the amounts written when each request was made. The last 100 bytes complete no
  // MiB, so they bring no third request.
  EXPECT_EQ(system.write_backs(), (std::vector<std::size_t>{kMiB, 2 * kMiB}));
  ASSERT_EQ(files.Close(handle), kNoError);
  EXPECT_EQ(system.Bytes("out"), bytes);
}

// From the first MiB on, a flush runs in the background. No other starts
// while it runs; the next MiB that finds it ended starts the next one.
TEST(BatchingFileServicesTest, FlushesInTheBackgroundOneAtATime) {
  FakeFileServices system;
  system.flush_polls = 1;  // each flush is found running once
  BatchingFileServices files(system, system);
  FileHandle handle;
  ASSERT_EQ(files.OpenWrite("out", nullptr, &handle), kNoError);
  const std::string bytes = Pattern(4 * kMiB + 100);
  WriteInPieces(files, handle, bytes);
  // Started at 1 MiB, found running at 2, ended at 3 where the next one
  // starts, found running at 4.
  EXPECT_EQ(system.flushes(), (std::vector<std::size_t>{kMiB, 3 * kMiB}));
  // Sync waits for the flush that runs, then flushes itself.
  ASSERT_EQ(files.Sync(handle), kNoError);
  // The order of the last two calls matters: the running flush is collected before the file's own
  // flush begins.
  const std::vector<FileCall>& calls = system.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], FileCall::kFinishFlush);
  EXPECT_EQ(calls.back(), FileCall::kSync);
  // One end for each of the two flushes. The polls at 2 and 4 MiB that found a flush still running
  // are not counted.
  EXPECT_EQ(system.CallCount(FileCall::kFinishFlush), 2);
  ASSERT_EQ(files.Close(handle), kNoError);
  EXPECT_EQ(system.Bytes("out"), bytes);
  EXPECT_EQ(system.closes_while_flushing(), 0);
}

// The system tells of a lost write once only, so the flush in Sync could
// pass after a background flush failed: Sync and Close report that failure
// themselves, and no further flush starts.
TEST(BatchingFileServicesTest, SyncAndCloseReportABackgroundFlushThatFailed) {
  FakeFileServices system;
  // Spoils the first collected end of a flush, which belongs to the one started at 1 MiB.
  system.Fail({FileCall::kFinishFlush, 1}, kWriteFault);
  BatchingFileServices files(system, system);
  FileHandle handle;
  ASSERT_EQ(files.OpenWrite("out", nullptr, &handle), kNoError);
  WriteInPieces(files, handle, Pattern(3 * kMiB + 100));
  EXPECT_EQ(system.flushes(), std::vector<std::size_t>{kMiB});
  EXPECT_EQ(files.Sync(handle), kWriteFault);
  // The system's own Sync is not even called, as its success would say nothing about the write
  // already lost.
  EXPECT_EQ(system.CallCount(FileCall::kSync), 0);
  // The failure is kept after Sync has told it, so a caller that looks only at Close learns of it
  // too. The handle is closed all the same.
  EXPECT_EQ(files.Close(handle), kWriteFault);
  EXPECT_EQ(system.open_handles(), 0u);
}

TEST(BatchingFileServicesTest, CloseWaitsForARunningFlushAndReportsItsFailure) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the flush fails" : "the flush succeeds");
    FakeFileServices system;
    // Far more polls than the layer makes while writing, so the flush can end only because Close
    // waits for it.
    system.flush_polls = 100;  // still running at the close
    if (fails) system.Fail({FileCall::kFinishFlush, 1}, kWriteFault);
    BatchingFileServices files(system, system);
    FileHandle handle;
    ASSERT_EQ(files.OpenWrite("out", nullptr, &handle), kNoError);
    WriteInPieces(files, handle, Pattern(kMiB + 100));
    EXPECT_EQ(system.flushes().size(), 1u);
    EXPECT_EQ(files.Close(handle), fails ? kWriteFault : kNoError);
    // The flush is collected once, whether it fails or not; the next check shows that this came
    // before the system's close.
    EXPECT_EQ(system.CallCount(FileCall::kFinishFlush), 1);
    EXPECT_EQ(system.closes_while_flushing(), 0);
    EXPECT_EQ(system.open_handles(), 0u);
  }
}

TEST(BatchingFileServicesTest, WithoutBackgroundFlushesEveryByteStillGoesOut) {
  FakeFileServices system;
  // StartFlush now returns false, which is no failure: the layer must go on writing and leave the
  // flushing to Sync.
  system.refuse_flushes = true;
  BatchingFileServices files(system, system);
  FileHandle handle;
  ASSERT_EQ(files.OpenWrite("out", nullptr, &handle), kNoError);
  const std::string bytes = Pattern(2 * kMiB + 100);
  WriteInPieces(files, handle, bytes);
  EXPECT_TRUE(system.flushes().empty());
  // The hints to start writing out do not depend on flushes, so both full MiBs still bring one.
  EXPECT_EQ(system.write_backs().size(), 2u);
  ASSERT_EQ(files.Sync(handle), kNoError);
  EXPECT_EQ(system.CallCount(FileCall::kSync), 1);
  // No flush was started, so there is no end to collect.
  EXPECT_EQ(system.CallCount(FileCall::kFinishFlush), 0);
  ASSERT_EQ(files.Close(handle), kNoError);
  EXPECT_EQ(system.Bytes("out"), bytes);
}

TEST(BatchingFileServicesTest, ACloseReportsAFailedLastWriteOut) {
  for (bool short_store : {false, true}) {
    FakeFileServices system;
    if (short_store) {
      // Stores 3 of the 6 bytes. The layer has to compare the counts to notice this, and reports
      // it as 101.
      system.StoreShort({FileCall::kWrite, 1}, 3);
    } else {
      system.Fail({FileCall::kWrite, 1}, kWriteFault);
    }
    BatchingFileServices files(system, system);
    FileHandle handle;
    ASSERT_EQ(files.OpenWrite("out", nullptr, &handle), kNoError);
    std::size_t stored = 0;
    // The six bytes only wait in the block, so this succeeds although the system's first write is
    // set to go wrong. Close is the first call that can tell of it.
    ASSERT_EQ(WriteBytes(files, handle, "abcdef", &stored), kNoError);
    EXPECT_EQ(files.Close(handle), short_store ? kDiskFull : kWriteFault);
    EXPECT_EQ(system.open_handles(), 0u);
  }
}

// With a writer behind, a full block is written while the next fills. Each
// way to end a file waits for that write first: the block goes out before
// the rest, before the flush, and its failure, 101 for a short store, is
// what that call reports. Attributes come after every byte, as a write
// takes set-id bits away: none are set once a write-out failed.
TEST(BatchingFileServicesTest, AWriteBehindEndsBeforeSyncCloseOrAwaitWrites) {
  enum class End { kSync, kClose, kAwaitWrites, kSetAttributes };
  enum class Fault { kNone, kFails, kStoresShort };
  for (const End end :
       {End::kSync, End::kClose, End::kAwaitWrites, End::kSetAttributes}) {
    for (const Fault fault :
         {Fault::kNone, Fault::kFails, Fault::kStoresShort}) {
      SCOPED_TRACE(testing::Message() << "end " << static_cast<int>(end)
                                      << ", fault " << static_cast<int>(fault));
      FakeFileServices system;
      if (fault == Fault::kFails) system.Fail({FileCall::kWrite, 1}, 160);
      if (fault == Fault::kStoresShort) {
        system.StoreShort({FileCall::kWrite, 1}, 100);
      }
      // Holds a started write back until the layer waits for it, which makes the overlap the same
      // in every run without a real thread.
      DeferredWriter writer;
      BatchingFileServices files(system, system, &writer);
      FileHandle handle;
      ASSERT_EQ(files.OpenWrite("out", nullptr, &handle), kNoError);
      // One full block for the writer behind, and 10 bytes that stay in the layer meanwhile.
      const std::string bytes = Pattern(kBlock + 10);
      std::size_t stored = 0;
      // A text file's whole-block write, then a piece.
      ASSERT_EQ(WriteBytes(files, handle, bytes.substr(0, kBlock), &stored),
                kNoError);
      ASSERT_EQ(WriteBytes(files, handle, bytes.substr(kBlock), &stored),
                kNoError);
      EXPECT_EQ(writer.started(), 1);
      EXPECT_EQ(system.CallCount(FileCall::kWrite), 0) << "not yet written";
      ErrorNumber error = kNoError;
      switch (end) {
        case End::kSync:
          error = files.Sync(handle);
          break;
        case End::kClose:
          error = files.Close(handle);
          break;
        case End::kAwaitWrites:
          error = files.AwaitWrites(handle);
          break;
        case End::kSetAttributes:
          // Octal 04000 is the set-user-ID bit, here over the permissions 0640.
          error = files.SetAttributes(handle, FileAttributes{.mode = 04640});
          break;
      }
      const ErrorNumber expected = fault == Fault::kNone    ? kNoError
                                   : fault == Fault::kFails ? 160
                                                            : kDiskFull;
      EXPECT_EQ(error, expected);
      ASSERT_GE(system.write_requests().size(), 1u);
      EXPECT_EQ(system.write_requests()[0], kBlock) << "the block went first";
      // AwaitWrites is left out because it waits only for writes already begun; the 10 bytes may
      // still be in the layer after it.
      if (fault == Fault::kNone && end != End::kAwaitWrites) {
        EXPECT_EQ(system.write_requests(),
                  (std::vector<std::size_t>{kBlock, 10}));
        if (end == End::kClose) {
          EXPECT_EQ(system.Bytes("out"), bytes);
        }
      }
      if (end == End::kSetAttributes) {
        const std::vector<FileCall>& calls = system.calls();
        const auto set =
            std::find(calls.begin(), calls.end(), FileCall::kSetAttributes);
        // The attributes reach the system exactly when no write-out failed.
        EXPECT_EQ(set != calls.end(), fault == Fault::kNone);
        if (set != calls.end()) {
          // The search starts at the attribute call, so it finds only writes that come after it.
          EXPECT_EQ(std::find(set, calls.end(), FileCall::kWrite), calls.end())
              << "a write after the attributes";
          EXPECT_EQ(system.write_requests().size(), 2u) << "all before them";
        }
      }
      // Frees the handle after the other ways to end. The result is not checked, since a write
      // that failed before may be reported again here.
      if (end != End::kClose) files.Close(handle);
      EXPECT_EQ(system.open_handles(), 0u);
    }
  }
}

TEST(BatchingFileServicesTest, ACharacterDeviceGetsItsWritesStraightThrough) {
  FakeFileServices system;
  system.Put("con", "");
  system.Get("con").character_device = true;
  BatchingFileServices files(system, system);
  FileHandle handle;
  ASSERT_EQ(files.OpenWrite("con", nullptr, &handle), kNoError);
  std::size_t stored = 0;
  ASSERT_EQ(WriteBytes(files, handle, "ab\r\n", &stored), kNoError);
  // The write arrives with its own size and before any Sync or Close, so text for a device is not
  // held back.
  EXPECT_EQ(system.write_requests(), std::vector<std::size_t>{4});
  EXPECT_EQ(system.Bytes("con"), "ab\r\n");
}

TEST(BatchingFileServicesTest, HandlesBeyondTheTwoBlocksPassStraightThrough) {
  FakeFileServices system;
  for (const char* name : {"a", "b", "c"}) system.Put(name, Pattern(300));
  BatchingFileServices files(system, system);
  FileHandle a, b, c;
  ASSERT_EQ(files.OpenRead("a", &a), kNoError);
  ASSERT_EQ(files.OpenRead("b", &b), kNoError);
  ASSERT_EQ(files.OpenRead("c", &c), kNoError);
  unsigned char chunk[128];
  std::size_t count = 0;
  // Files a and b hold the two blocks, so the read of c goes to the system with the caller's 128
  // bytes instead of a block's size.
  ASSERT_EQ(files.Read(c, chunk, sizeof chunk, &count), kNoError);
  EXPECT_EQ(count, 128u);
  EXPECT_EQ(system.read_requests(), std::vector<std::size_t>{128});
  // A block freed by a close serves the next file.
  ASSERT_EQ(files.Close(a), kNoError);
  FileHandle d;
  system.Put("d", Pattern(300));
  ASSERT_EQ(files.OpenRead("d", &d), kNoError);
  ASSERT_EQ(files.Read(d, chunk, sizeof chunk, &count), kNoError);
  // A request for a whole block, though d has only 300 bytes, shows that d took over the block a
  // gave up.
  EXPECT_EQ(system.read_requests().back(), kBlock);
}

// Whole conversions through the batching layer.
struct BatchedFaultCase {
  const char* title;
  std::size_t lines;  // of 20 bytes each, written unchanged
  // Chooses the fault: a store of 10 bytes when true, otherwise a failure with `error`, which is
  // not used for a short store.
  bool short_store;
  ErrorNumber error;
  int status;
  const char* report;
};

TEST(BatchedRunTest, AFailedBlockWriteOutEndsTheRunAndKeepsTheConfiguration) {
  // 50 lines make 1000 bytes, which fit in one block, so the first system write comes at the
  // close. 10000 lines make 200000 bytes and fill blocks, so there the first write comes while the
  // conversion still runs, and the report gives another address.
  for (const BatchedFaultCase& c : {
           BatchedFaultCase{"short store at close", 50, true, 0, 101,
                            "Runtime error 101 at 0001:0071.\r\n"},
           BatchedFaultCase{"write fault at close", 50, false, kWriteFault, 160,
                            "Runtime error 160 at 0001:0071.\r\n"},
           BatchedFaultCase{"short store of a full block", 10000, true, 0, 101,
                            "Runtime error 101 at 0002:0006.\r\n"},
       }) {
    std::string config;
    for (std::size_t i = 0; i < c.lines; ++i) {
      // Counting from 10000 keeps the number at five digits up to 19999, so each line has 8 + 10 +
      // 2 = 20 bytes.
      config += "key" + std::to_string(10000 + i) + "=value-abc\r\n";
    }
    FakeFileServices system;
    system.Put("c.CFG", config);
    if (c.short_store) {
      system.StoreShort({FileCall::kWrite, 1}, 10);
    } else {
      system.Fail({FileCall::kWrite, 1}, c.error);
    }
    BatchingFileServices files(system, system);
    FakeProcessServices process;
    const RunOutcome outcome = RunOnFakes(files, process, "c");
    EXPECT_EQ(outcome.status, c.status) << c.title;
    EXPECT_EQ(outcome.report, c.report) << c.title;
    // The failed output is never put in the original's place, so the configuration keeps every
    // byte.
    EXPECT_EQ(system.Bytes("c.CFG"), config) << c.title;
    EXPECT_EQ(system.CallCount(FileCall::kReplace), 0) << c.title;
  }
}

TEST(BatchedRunTest, TheConvertedFileIsFlushedBeforeItReplacesTheOld) {
  FakeFileServices system;
  system.Put("c.CFG", "1=a\r\nO=b\r\n");
  BatchingFileServices files(system, system);
  FakeProcessServices process;
  ASSERT_EQ(RunOnFakes(files, process, "c").status, 0);
  EXPECT_EQ(system.Bytes("c.CFG"), "1=a,1\r\nO=1,b\r\n");
  const std::vector<FileCall>& calls = system.calls();
  // Each search finds the first call of its kind. The file is small enough to wait in a block, so
  // its bytes go out only when the layer is made to send them.
  const auto write = std::find(calls.begin(), calls.end(), FileCall::kWrite);
  const auto sync = std::find(calls.begin(), calls.end(), FileCall::kSync);
  const auto replace =
      std::find(calls.begin(), calls.end(), FileCall::kReplace);
  // Checking this one for the end is enough: the two comparisons below put the write and the sync
  // before it, so they were found too.
  ASSERT_NE(replace, calls.end());
  EXPECT_LT(write, sync);
  EXPECT_LT(sync, replace);
}

}  // namespace
}  // namespace cfgconv
