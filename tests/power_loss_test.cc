// A power cut at any moment of a run must leave NAME.CFG whole. The built
// program's calls on a real file are recorded with strace and read
// (strace_trace.h), and every state a cut could leave on the disk is derived
// from them under two models of what a file system keeps
// (power_cut_model.h).
//
// In every state a cut can leave, NAME.CFG must exist and hold exactly the
// old or exactly the converted text. Where a NAME.$$$ is left beside it, the
// next run must convert what NAME.CFG holds, whatever NAME.$$$ holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/power_cut_model.h"
#include "tests/support/program_run.h"
#include "tests/support/strace_trace.h"
#include "tests/support/temp_dir.h"

namespace cfgconv {
namespace {

namespace fs = std::filesystem;

// Over 1 MiB, so the converted text goes out in several blocks and a flush
// runs in the background.
std::string LargeConfiguration() {
  std::string text;
  for (int i = 0; i < 50000; ++i) {
    const std::string n = std::to_string(i);
    text += n + "=v" + n + "\r\n[S]\r\nOpt" + n + "=x\r\n";
  }
  return text;
}

void Sync(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(fsync(fd), 0) << path;
  close(fd);
}

// What the program makes of NAME.CFG holding `text`, from a run on a copy.
std::string ConversionOf(const std::string& text) {
  ScopedTempDir scratch("power-again");
  WriteFile(scratch.path() / "app.CFG", text);
  const Result result = RunCfgconv(scratch.path(), {"app"});
  EXPECT_EQ(result.status, 0) << result.output;
  return ReadFile(scratch.path() / "app.CFG");
}

TEST(PowerLossTest, EveryCutLeavesTheConfigurationAndTheNextRunFinishes) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace is missing: a run's calls cannot be recorded";
  }
  ScopedTempDir work("power");
  ScopedTempDir records("power-trace");
  ASSERT_FALSE(work.path().empty());
  ASSERT_FALSE(records.path().empty());
  const fs::path dir = fs::canonical(work.path());
  const fs::path cwd = fs::canonical(records.path());
  const std::string old_text = LargeConfiguration();
  WriteFile(dir / "app.CFG", old_text);
  Sync(dir / "app.CFG");
  Sync(dir);

  // Started elsewhere, so that only the run's own fds lead into `dir`.
  const fs::path record = cwd / "trace";
  const Result run =
      RunCfgconv(cwd, {(dir / "app").string()},
                 RunOptions{.strace = {"-f", "-qq", "-yy", "-X", "raw", "-s",
                                       "0", "-o", record.string()}});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string converted = ReadFile(dir / "app.CFG");
  ASSERT_NE(converted, old_text);

  const Trace trace = ReadTrace(ReadFile(record), cwd, dir, "app.CFG");
  ASSERT_TRUE(trace.errors.empty()) << JoinLines(trace.errors);
  std::vector<std::string> names;
  for (const auto& [name, inode] : trace.end) names.push_back(name);
  EXPECT_EQ(names, Listing(dir)) << "the trace does not end as the run did";
  EXPECT_GT(trace.writes, 4);
  EXPECT_GE(trace.threads.size(), 2u) << "no flush by a second thread";

  std::set<DiskState> leftovers;
  for (Model model : {Model::kInOrder, Model::kWeak}) {
    const Cuts cuts = StatesAfterACut(trace, model);
    ASSERT_EQ(cuts.error, "");
    for (const auto& [state, witness] : cuts.states) {
      if (const std::optional<std::string> fault = Fault(state, "app.CFG")) {
        ADD_FAILURE() << Describe(model) << ": " << witness << ": "
                      << Describe(state) << ": " << *fault;
      } else if (state.size() > 1) {
        leftovers.insert(state);
      }
    }
  }

  // Each state with a NAME.$$$ beside a whole NAME.CFG, on a disk again:
  // the next run converts NAME.CFG as it stands.
  const std::string torn = converted.substr(0, 70000) + std::string(4096, '\0');
  std::map<Content, std::string> bytes = {{Content::kOld, old_text},
                                          {Content::kConverted, converted},
                                          {Content::kEmpty, ""},
                                          {Content::kUnknown, torn}};
  std::map<Content, std::string> expected = {{Content::kOld, converted}};
  for (const DiskState& state : leftovers) {
    SCOPED_TRACE("after a cut: " + Describe(state));
    const Content config = state.at("app.CFG");
    if (!expected.contains(config)) {
      expected[config] = ConversionOf(bytes[config]);
    }
    ScopedTempDir again("power-next");
    for (const auto& [name, content] : state) {
      WriteFile(again.path() / name, bytes[content],
                fs::perms(name == "app.CFG" ? 0644 : 0600));
    }
    const Result next = RunCfgconv(again.path(), {"app"});
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(ReadFile(again.path() / "app.CFG"), expected[config]);
    EXPECT_EQ(Listing(again.path()), std::vector<std::string>{"app.CFG"});
  }
}

}  // namespace
}  // namespace cfgconv
