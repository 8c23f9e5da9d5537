// The strace trace reader: what it makes of a record, and what it refuses.
#include "tests/support/strace_trace.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/hand_written_trace.h"

namespace cfgconv {
namespace {

// A step as text: its kind, names and inodes, the begin an end names, and
// the line of the trace it came from.
std::string StepText(const Op& op) {
  const std::string at = " @" + std::to_string(op.line);
  const std::string inode = std::to_string(op.inode);
  const std::string from = " from " + std::to_string(op.begin);
  switch (op.kind) {
    case OpKind::kCreate:
      return "create " + op.name + " " + inode + at;
    case OpKind::kUnlink:
      return "unlink " + op.name + at;
    case OpKind::kRename:
      return "rename " + op.name + " " + op.other + " " + inode + at;
    case OpKind::kExchange:
      return "exchange " + op.name + " " + op.other + " " + inode + " " +
             std::to_string(op.other_inode) + at;
    case OpKind::kWriteBegin:
      return "write-begin " + inode + at;
    case OpKind::kWriteEnd:
      return "write-end " + inode + from + at;
    case OpKind::kSyncBegin:
      return "sync-begin " + inode + at;
    case OpKind::kSyncEnd:
      return "sync-end " + inode + from + at;
    case OpKind::kDirSyncBegin:
      return "dirsync-begin" + at;
    case OpKind::kDirSyncEnd:
      return "dirsync-end" + from + at;
  }
  // The switch has no default, so a kind outside its cases ends up here and shows as a mismatch
  // when the steps are compared.
  return "?";
}

// What the hand-written start reads as: the temporary file made and
// written once.
const std::vector<std::string> kStartSteps = {
    "create app.$$$ 1 @4", "write-begin 1 @5", "write-end 1 from 1 @5"};

TEST(StraceTraceTest, ReadsARecordIntoTheStepsThatMatterToTheDisk) {
  struct Case {
    const char* title;
    const char* calls;  // after the hand-written start, from line 6
    std::vector<std::string> steps;  // after the start's
    std::map<std::string, int> end;
    std::set<int> threads;
    int writes;
  };
  // `writes` counts write calls, not truncations: the last case expects 1, the start's own,
  // although opening with O_TRUNC adds a write-begin and a write-end. Lines with no number in
  // front belong to thread 0. `end` tells which inode a name leads to once the calls are done, so
  // after an exchange and an unlink just app.CFG is left, leading to 1.
  for (const Case& c : {
           Case{"flushed, exchanged and the old file removed",
                "fsync(5) = 0\n"
                "close(5) = 0\n"
                "renameat2(3, \"app.$$$\", 3, \"app.CFG\", RENAME_EXCHANGE) "
                "= 0\n"
                "unlinkat(3, \"app.$$$\", 0) = 0\n",
                {"sync-begin 1 @6", "sync-end 1 from 3 @6",
                 "exchange app.$$$ app.CFG 1 0 @8", "unlink app.$$$ @9"},
                {{"app.CFG", 1}},
                {0},
                1},
           // A call another thread makes while one is under way begins at
           // its own line, and each ends where it is resumed.
           Case{
               "a second thread's directory flush during a write",
               "write(5, \"2=g\\r\\n\", 5 <unfinished ...>\n"
               "11 fsync(3 <unfinished ...>\n"
               "<... write resumed>) = 5\n"
               "11 <... fsync resumed>) = 0\n"
               "rename(\"app.$$$\", \"app.CFG\") = 0\n",
               {"write-begin 1 @6", "dirsync-begin @7", "write-end 1 from 3 @8",
                "dirsync-end from 4 @9", "rename app.$$$ app.CFG 1 @10"},
               {{"app.CFG", 1}},
               {0, 11},
               2},
           // A copy of an fd leads where it does; a truncation is a write;
           // a failed flush makes nothing durable.
           Case{"a duplicated fd, a truncation and a failed flush",
                "fcntl(4, F_DUPFD_CLOEXEC, 0) = 6\n"
                "close(4) = 0\n"
                "fsync(6) = 0\n"
                "openat(3, \"app.CFG\", O_WRONLY|O_TRUNC) = 7\n"
                "fsync(5) = -1 EIO (Input/output error)\n",
                {"sync-begin 0 @8", "sync-end 0 from 3 @8", "write-begin 0 @9",
                 "write-end 0 from 5 @9", "sync-begin 1 @10"},
                {{"app.$$$", 1}, {"app.CFG", 0}},
                {0},
                1},
       }) {
    SCOPED_TRACE(c.title);
    const Trace trace = ReadTrace(std::string(kHandStart) + c.calls, kHandDir,
                                  kHandDir, "app.CFG");
    EXPECT_TRUE(trace.errors.empty()) << JoinLines(trace.errors);
    std::vector<std::string> steps;
    for (const Op& op : trace.ops) steps.push_back(StepText(op));
    std::vector<std::string> expected = kStartSteps;
    expected.insert(expected.end(), c.steps.begin(), c.steps.end());
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(trace.end, c.end);
    EXPECT_EQ(trace.threads, c.threads);
    EXPECT_EQ(trace.writes, c.writes);
    // Inode 0 is the file app.CFG led to at the outset and 1 is the temporary file. Exchanging
    // names or truncating on open makes no new inode, so the count stays at 2 in each case.
    EXPECT_EQ(trace.inodes, 2);
  }
}

// Calls the reader cannot place make the reading fail, with the line.
TEST(StraceTraceTest, CallsItCannotPlaceAreErrors) {
  struct ErrorCase {
    const char* calls;
    const char* error;
  };
  for (const ErrorCase& c : {
           ErrorCase{"linkat(3</d>, \"app.$$$\", 3</d>, \"app.BAK\", 0) = 0",
                     "line 6: a call this reader does not know touches the "
                     "directory: linkat("},
           ErrorCase{"mmap(NULL, 9, PROT_READ|PROT_WRITE, MAP_SHARED, "
                     "5</d/app.$$$>, 0) = 0x7f0000000000",
                     "line 6: a call this reader does not know touches the "
                     "directory: mmap("},
           ErrorCase{"openat(3, \"app.BAK\", O_RDONLY) = 6",
                     "line 6: opened a name the run never made"},
           ErrorCase{"openat(3, \"sub/app.CFG\", O_RDONLY) = 6",
                     "line 6: a path below the directory"},
           ErrorCase{"renameat2(3, \"app.$$$\", 3, \"app.CFG\", "
                     "RENAME_WHITEOUT) = 0",
                     "line 6: a rename with flags this reader does not know"},
           ErrorCase{"renameat(3, \"app.$$$\", AT_FDCWD, \"/e/app.CFG\") = 0",
                     "line 6: a rename into or out of the directory"},
           ErrorCase{"<... fsync resumed>) = 0",
                     "line 6: a call resumed that never began"},
       }) {
    SCOPED_TRACE(c.calls);
    const Trace trace = ReadTrace(std::string(kHandStart) + c.calls + "\n",
                                  kHandDir, kHandDir, "app.CFG");
    // This has to be an ASSERT: the next check reads errors[0], which an empty list does not have.
    ASSERT_EQ(trace.errors.size(), 1u) << JoinLines(trace.errors);
    // Only the beginning is compared, so the message may go on after it, for instance with the
    // rest of the call.
    EXPECT_TRUE(trace.errors[0].starts_with(c.error)) << trace.errors[0];
  }
}

// This trace goes without the hand-written start, and its calls reuse fd 3 for two different files
// after a close. The app.CFG opened, written and removed here lies under "/e", so matching on the
// last part of a name alone would wrongly give steps.
TEST(StraceTraceTest, CallsOnOtherPathsAreLeftOut) {
  const Trace trace = ReadTrace(
      "openat(AT_FDCWD, \"/etc/ld.so.cache\", O_RDONLY|O_CLOEXEC) = 3\n"
      "mmap(NULL, 41491, PROT_READ, MAP_PRIVATE, 3, 0) = 0x7f0000000000\n"
      "close(3) = 0\n"
      "openat(AT_FDCWD, \"/e\", O_RDONLY|O_DIRECTORY) = 3\n"
      "openat(3, \"app.CFG\", O_WRONLY|O_CREAT|O_TRUNC, 0644) = 4\n"
      "write(4, \"x\", 1) = 1\n"
      "fsync(4) = 0\n"
      "unlinkat(3, \"app.CFG\", 0) = 0\n",
      kHandDir, kHandDir, "app.CFG");
  EXPECT_TRUE(trace.errors.empty()) << JoinLines(trace.errors);
  EXPECT_TRUE(trace.ops.empty());
  // The watched app.CFG still leads to inode 0: the unlink of the same name in the other directory
  // must not take it away.
  EXPECT_EQ(trace.end, (std::map<std::string, int>{{"app.CFG", 0}}));
}

}  // namespace
}  // namespace cfgconv
