// The power-cut model on hand-written runs: which states a cut can leave
// under each model of what the disk keeps.
#include "tests/support/power_cut_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/hand_written_trace.h"
#include "tests/support/strace_trace.h"

namespace cfgconv {
namespace {

// A run of five calls on "c", given as steps without a trace to read: the
// temporary file "t" made (line 1), written (2) and flushed (3), then, when
// `erase_first`, "c" erased (4), and "t" renamed over "c" (5).
Trace ShortRun(bool erase_first) {
  Trace trace;
  trace.config = "c";
  trace.lines = {"openat t", "write t", "fsync t", "unlinkat c",
                 "renameat t c"};
  trace.inodes = 2;
  trace.ops = {
      {.kind = OpKind::kCreate, .name = "t", .inode = 1, .line = 1},
      {.kind = OpKind::kWriteBegin, .inode = 1, .line = 2},
      {.kind = OpKind::kWriteEnd, .inode = 1, .begin = 1, .line = 2},
      {.kind = OpKind::kSyncBegin, .inode = 1, .line = 3},
      {.kind = OpKind::kSyncEnd, .inode = 1, .begin = 3, .line = 3},
  };
  if (erase_first) {
    trace.ops.push_back({.kind = OpKind::kUnlink, .name = "c", .line = 4});
  }
  trace.ops.push_back({.kind = OpKind::kRename,
                       .name = "t",
                       .other = "c",
                       .inode = 1,
                       .line = 5});
  trace.end = {{"c", 1}};
  return trace;
}

std::set<DiskState> StatesOf(const Cuts& cuts) {
  std::set<DiskState> states;
  for (const auto& [state, witness] : cuts.states) states.insert(state);
  return states;
}

TEST(PowerCutModelTest, GivesEveryStateAShortRunCanLeave) {
  constexpr Content kOld = Content::kOld;
  constexpr Content kConverted = Content::kConverted;
  // Before the run, with "t" made, "t" being written or written but not yet
  // flushed, "t" flushed, and the run done.
  const std::set<DiskState> renamed_over = {
      {{"c", kOld}},
      {{"c", kOld}, {"t", Content::kEmpty}},
      {{"c", kOld}, {"t", Content::kUnknown}},
      {{"c", kOld}, {"t", kConverted}},
      {{"c", kConverted}}};
  std::set<DiskState> erased_in_order = renamed_over;
  erased_in_order.insert({{"t", kConverted}});  // between erase and rename
  // Weakly, the erase may also persist without the create, leaving nothing.
  std::set<DiskState> erased_weakly = erased_in_order;
  erased_weakly.insert(DiskState{});
  struct Case {
    bool erase_first;
    Model model;
    const std::set<DiskState>* states;
  };
  for (const Case& c : {Case{false, Model::kInOrder, &renamed_over},
                        Case{false, Model::kWeak, &renamed_over},
                        Case{true, Model::kInOrder, &erased_in_order},
                        Case{true, Model::kWeak, &erased_weakly}}) {
    SCOPED_TRACE(std::string(Describe(c.model)) +
                 (c.erase_first ? ", erased first" : ", renamed over"));
    const Cuts cuts = StatesAfterACut(ShortRun(c.erase_first), c.model);
    ASSERT_EQ(cuts.error, "");
    EXPECT_EQ(StatesOf(cuts), *c.states);
    // Only what leaves "c" missing is a fault here.
    std::vector<DiskState> faulty;
    for (const DiskState& state : *c.states) {
      if (!state.contains("c")) faulty.push_back(state);
    }
    EXPECT_EQ(FaultyStates(cuts, "c"), faulty);
  }
}

TEST(PowerCutModelTest, TellsTheFirstCutThatLeavesAState) {
  const Cuts cuts = StatesAfterACut(ShortRun(true), Model::kWeak);
  ASSERT_EQ(cuts.error, "");
  ASSERT_TRUE(cuts.states.contains(DiskState{}));
  EXPECT_EQ(cuts.states.at(DiskState{}),
            "power cut after line 4 `unlinkat c`, calls lost: line 1");
  EXPECT_EQ(cuts.states.at({{"c", Content::kOld}}),
            "power cut before the first call");
  EXPECT_EQ(Fault(DiskState{}, "c"), "c is missing");
  EXPECT_EQ(Fault({{"c", Content::kUnknown}}, "c"), "c holds unknown data");
  EXPECT_EQ(Fault({{"c", Content::kConverted}}, "c"), std::nullopt);
}

// The temporary file made durable and swapped in.
constexpr char kSyncedAndExchanged[] =
    "fchmod(5, 0644) = 0\n"
    "fsync(5) = 0\n"
    "close(5) = 0\n"
    "fsync(3) = 0\n"
    "renameat2(3, \"app.$$$\", 3, \"app.CFG\", RENAME_EXCHANGE) = 0\n";

constexpr char kOldCopyRemoved[] =
    "newfstatat(3, \"app.$$$\", {st_mode=S_IFREG|0644, st_size=20, ...}, "
    "AT_SYMLINK_NOFOLLOW) = 0\n"
    "unlinkat(3, \"app.$$$\", 0) = 0\n"
    "fsync(3) = 0\n";

struct ModelCase {
  const char* title;
  std::string calls;
  // A faulty state each model must find, or nothing where it must find none.
  std::optional<DiskState> in_order_fault;
  std::optional<DiskState> weak_fault;
};

TEST(PowerCutModelTest, FindsTheFaultsOfHandWrittenRuns) {
  const DiskState kOnlyTemporary = {{"app.$$$", Content::kConverted}};
  const DiskState kUnknownSwappedIn = {{"app.$$$", Content::kOld},
                                       {"app.CFG", Content::kUnknown}};
  const DiskState kOldCutShortInPlace = {{"app.$$$", Content::kConverted},
                                         {"app.CFG", Content::kUnknown}};

  const ModelCase cases[] = {
      {"exchanged once its data and the directory are synced",
       std::string(kHandStart) + kSyncedAndExchanged + kOldCopyRemoved,
       std::nullopt, std::nullopt},
      {"renamed over it where the file system has no exchange",
       std::string(kHandStart) +
           "fsync(5) = 0\nclose(5) = 0\nfsync(3) = 0\n"
           "renameat2(3, \"app.$$$\", 3, \"app.CFG\", RENAME_EXCHANGE) = -1 "
           "EINVAL (Invalid argument)\n"
           "renameat(3, \"app.$$$\", 3, \"app.CFG\") = 0\n"
           "fsync(3) = 0\n",
       std::nullopt, std::nullopt},
      // The cut between the erase and the rename leaves no NAME.CFG in either
      // model; the weak one can lose the create too, and leave nothing.
      {"erased, then the temporary file renamed in its place",
       std::string(kHandStart) +
           "fsync(5) = 0\nclose(5) = 0\n"
           "unlinkat(3, \"app.CFG\", 0) = 0\n"
           "renameat2(3, \"app.$$$\", 3, \"app.CFG\", RENAME_NOREPLACE) = 0\n"
           "fsync(3) = 0\n",
       kOnlyTemporary, DiskState{}},
      {"exchanged before the temporary file's data is synced",
       std::string(kHandStart) +
           "fsync(3) = 0\n"
           "renameat2(3, \"app.$$$\", 3, \"app.CFG\", RENAME_EXCHANGE) = 0\n"
           "fsync(5) = 0\nclose(5) = 0\n" +
           kOldCopyRemoved,
       kUnknownSwappedIn, kUnknownSwappedIn},
      // No directory fsync before the exchange: the create of NAME.$$$ may be
      // lost while the exchange persists. The exchange still assigns
      // NAME.CFG the temporary file's inode, whose data and size its own
      // fsync kept, and NAME.$$$ the old inode: NAME.CFG holds the converted
      // text, and a leftover NAME.$$$ the old one. Losing the create alone
      // leaves the old NAME.CFG. So neither model finds a fault here: the
      // fsync before the exchange is not what keeps NAME.CFG whole.
      {"exchanged with no directory fsync before it",
       std::string(kHandStart) +
           "fsync(5) = 0\nclose(5) = 0\n"
           "renameat2(3, \"app.$$$\", 3, \"app.CFG\", RENAME_EXCHANGE) = 0\n" +
           kOldCopyRemoved,
       std::nullopt, std::nullopt},
      // Where the directory fsync does count: the old file, now NAME.$$$, is
      // emptied after the exchange. In order, the exchange is on the disk
      // before the truncation; weakly, the exchange may be lost and the old
      // inode, cut short, stays NAME.CFG.
      {"the old file emptied after the exchange, the directory not synced",
       std::string(kHandStart) + kSyncedAndExchanged +
           "openat(3, \"app.$$$\", O_WRONLY|O_TRUNC|O_CLOEXEC) = 6\n"
           "close(6) = 0\n" +
           kOldCopyRemoved,
       std::nullopt, kOldCutShortInPlace},
      {"the old file emptied after the exchange and a directory fsync",
       std::string(kHandStart) + kSyncedAndExchanged +
           "fsync(3) = 0\n"
           "openat(3, \"app.$$$\", O_WRONLY|O_TRUNC|O_CLOEXEC) = 6\n"
           "close(6) = 0\n" +
           kOldCopyRemoved,
       std::nullopt, std::nullopt},
      // A flush from a second thread (pid 11) keeps only the writes that had
      // ended when it began: not one under way then, though it ends first.
      {"a flush begun while the last write was under way",
       std::string(kHandStart) +
           "write(5, \"2=green,1\\r\\n\", 11 <unfinished ...>\n"
           "11 fdatasync(5 <unfinished ...>\n"
           "<... write resumed>) = 11\n"
           "11 <... fdatasync resumed>) = 0\n"
           "close(5) = 0\nfsync(3) = 0\n"
           "renameat2(3, \"app.$$$\", 3, \"app.CFG\", RENAME_EXCHANGE) = 0\n" +
           kOldCopyRemoved,
       kUnknownSwappedIn, kUnknownSwappedIn},
      {"a flush begun once the last write had ended",
       std::string(kHandStart) +
           "write(5, \"2=green,1\\r\\n\", 11 <unfinished ...>\n"
           "<... write resumed>) = 11\n"
           "11 fdatasync(5 <unfinished ...>\n"
           "newfstatat(5, \"\", {st_mode=S_IFREG|0600, st_size=20, ...}, "
           "AT_EMPTY_PATH) = 0\n"
           "11 <... fdatasync resumed>) = 0\n"
           "close(5) = 0\nfsync(3) = 0\n"
           "renameat2(3, \"app.$$$\", 3, \"app.CFG\", RENAME_EXCHANGE) = 0\n" +
           kOldCopyRemoved,
       std::nullopt, std::nullopt},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.title);
    const Trace trace = ReadTrace(c.calls, kHandDir, kHandDir, "app.CFG");
    ASSERT_TRUE(trace.errors.empty()) << JoinLines(trace.errors);
    for (Model model : {Model::kInOrder, Model::kWeak}) {
      SCOPED_TRACE(Describe(model));
      const Cuts cuts = StatesAfterACut(trace, model);
      ASSERT_EQ(cuts.error, "");
      const std::vector<DiskState> faulty = FaultyStates(cuts, "app.CFG");
      const std::optional<DiskState>& expected =
          model == Model::kInOrder ? c.in_order_fault : c.weak_fault;
      std::string found;
      for (const DiskState& state : faulty) found += Describe(state) + " ";
      if (expected) {
        EXPECT_NE(std::find(faulty.begin(), faulty.end(), *expected),
                  faulty.end())
            << "expected " << Describe(*expected) << ", found " << found;
      } else {
        EXPECT_TRUE(faulty.empty()) << "found " << found;
      }
    }
  }
}

}  // namespace
}  // namespace cfgconv
