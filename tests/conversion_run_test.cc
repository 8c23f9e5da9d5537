/*
 * Runs the whole conversion of a .CFG file against fake file and process services and checks the
 * status, the report, the files left behind and the handling of signals. A test typically puts a
 * configuration into the file fake, arranges a failure or a before_call hook, calls RunOnFakes and
 * then inspects the same fakes. Hooks and failures must be in place before the call, because they
 * act in the middle of the run. The run reads the .CFG file, writes a .$$$ file beside it and puts
 * that in the configuration's place as its last file call, so the injected failures must leave the
 * old configuration intact.
 */
#include "convert/conversion_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/whole_lines.h"
#include "tests/support/fake_file_services.h"
#include "tests/support/fake_process_services.h"
#include "tests/support/run_harness.h"
#include "textfile/dos_text_file.h"

namespace cfgconv {
namespace {

// The strings are compared byte for byte, so line ends are spelled out in both; title appears only
// in failure messages.
struct ConversionCase {
  const char* title;
  std::string input;
  std::string output;
};

// 2 + 298 = 300 bytes, which is 45 more than the 255 bytes of a line that are used.
const std::string kLong300 = "k=" + std::string(298, 'v');

// The rules these cases pin down: a line without '=' in its first 255 bytes is dropped, an integer
// key gets ",1" after its value, and an O key such as Options gets "1," before it. Other lines
// pass unchanged, so " O = 5 " stays as it is because its key begins with a blank. Lines end at
// CR, not at LF: "1=a\n2=b\n" is a single entry with key 1 and value "a\n2=b\n", and so gets one
// ",1" at its very end.
std::vector<ConversionCase> ConversionCases() {
  return {
      {"representative file",
       "[Main]\r\n1=red\r\nOptions=5\r\nHost=a\r\n; note\r\n\r\n$1F=x\r\n",
       "1=red,1\r\nOptions=1,5\r\nHost=a\r\n$1F=x,1\r\n"},
      {"empty file", "", ""},
      {"only lines without =", "\r\n[Section]\r\n; note\r\n\r\n", ""},
      {"later = belong to the value", "a=b=c\r\n", "a=b=c\r\n"},
      {"empty key is written unchanged", "=x\r\n", "=x\r\n"},
      {"blanks stay in key and value", " O = 5 \r\n", " O = 5 \r\n"},
      {"integer key with empty value", "7=\r\n", "7=,1\r\n"},
      {"O key with empty value", "o=\r\n", "o=1,\r\n"},
      {"300-byte line is written from its first 255 bytes",
       kLong300 + "\r\nx=1\r\n", kLong300.substr(0, 255) + "\r\nx=1\r\n"},
      {"= only beyond byte 255 drops the line",
       std::string(280, 'k') + "=v\r\nx=1\r\n", "x=1\r\n"},
      {"Ctrl-Z ends the data",
       "1=a\r\n\x1a"
       "2=b\r\n",
       "1=a,1\r\n"},
      {"bytes before a Ctrl-Z inside a line are a whole line",
       "1=a\x1a"
       "zz\r\n",
       "1=a,1\r\n"},
      {"LF-only lines are one entry", "1=a\n2=b\n", "1=a\n2=b\n,1\r\n"},
      {"LF-only lines without = in 255 bytes write nothing",
       std::string(100, 'a') + "\n" + std::string(200, 'b') + "\n=x", ""},
      {"lone CR lines are written with CR LF", "1=a\r2=b\r",
       "1=a,1\r\n2=b,1\r\n"},
      {"last line without a line end", "x=1", "x=1\r\n"},
      {"a UTF-8 byte-order mark belongs to the first key",
       "\xef\xbb\xbf"
       "1=a\r\n2=b\r\n\xef\xbb\xbfO=c\r\nO=d\r\n",
       "\xef\xbb\xbf"
       "1=a\r\n2=b,1\r\n\xef\xbb\xbfO=c\r\nO=1,d\r\n"},
      {"any byte passes", std::string("\0\xff=\x80\r\n", 6),
       std::string("\0\xff=\x80\r\n", 6)},
      {"the longest rewritten values",
       "1=" + std::string(253, 'v') + "\r\nO=" + std::string(253, 'w'),
       "1=" + std::string(253, 'v') + ",1\r\nO=1," + std::string(253, 'w') +
           "\r\n"},
  };
}

TEST(ConversionRunTest, ConvertsEachFixtureInPlace) {
  for (const ConversionCase& c : ConversionCases()) {
    FakeFileServices files;
    FakeProcessServices process;
    files.Put("conf.CFG", c.input);
    // The argument has no extension; the run adds .CFG itself and so finds the file put in above.
    const RunOutcome outcome = RunOnFakes(files, process, "conf");
    EXPECT_EQ(outcome.status, 0) << c.title;
    EXPECT_EQ(outcome.report, "") << c.title;
    // An exact list of names also proves that the temporary file is gone.
    EXPECT_EQ(files.Names(), std::vector<std::string>{"conf.CFG"}) << c.title;
    // If the file is missing, the check of the names has already failed this case, and there are
    // no bytes to compare.
    if (files.Exists("conf.CFG")) {
      EXPECT_EQ(files.Bytes("conf.CFG"), c.output) << c.title;
    }
    EXPECT_EQ(files.open_handles(), 0u) << c.title;
  }
}

TEST(ConversionRunTest, NamesTheFilesAfterTheArgumentUnaltered) {
  struct NameCase {
    std::string argument;
    std::string config;
    std::string temporary;
  };
  // The empty argument gives a name that is the bare extension, and an argument that already ends
  // in .CFG gets a second one. The last case is the longest argument accepted: the limit of 255
  // applies to the argument alone, as the full name has 259 bytes.
  for (const NameCase& c :
       {NameCase{"", ".CFG", ".$$$"},
        NameCase{"a.CFG", "a.CFG.CFG", "a.CFG.$$$"},
        NameCase{"dir/My Conf", "dir/My Conf.CFG", "dir/My Conf.$$$"},
        NameCase{std::string(255, 'n'), std::string(255, 'n') + ".CFG",
                 std::string(255, 'n') + ".$$$"}}) {
    FakeFileServices files;
    FakeProcessServices process;
    // For "dir/My Conf.CFG" the last slash is at index 3, so the directory "dir" is made before
    // the file that lies in it.
    if (const std::size_t slash = c.config.rfind('/');
        slash != std::string::npos) {
      files.PutDirectory(c.config.substr(0, slash));
    }
    files.Put(c.config, "1=a\r\n");
    const RunOutcome outcome = RunOnFakes(files, process, c.argument);
    EXPECT_EQ(outcome.status, 0) << c.argument;
    EXPECT_EQ(files.Names(), std::vector<std::string>{c.config});
    EXPECT_EQ(files.Bytes(c.config), "1=a,1\r\n");
  }
}

// The empty argument leads to .CFG, which was never put in. The report repeats the status padded
// to three digits and ends with CR LF.
TEST(ConversionRunTest, MissingConfigurationFileWithoutArgumentIsError2) {
  FakeFileServices files;
  FakeProcessServices process;
  const RunOutcome outcome = RunOnFakes(files, process, "");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.report, "Runtime error 002 at 0001:0003.\r\n");
}

TEST(ConversionRunTest, AnOverLongArgumentIsRefusedBeforeAnyFileIsOpened) {
  FakeFileServices files;
  FakeProcessServices process;
  // Cut to 255 bytes, the argument would name this file.
  files.Put(std::string(255, 'n') + ".CFG", "1=a\r\n");
  // One byte over the limit. A run that cut the name would convert the file above and end with
  // status 0.
  const RunOutcome outcome = RunOnFakes(files, process, std::string(256, 'n'));
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.report, "Runtime error 003 at 0001:0003.\r\n");
  // An empty call list shows that the length is checked before the file services are used at all.
  EXPECT_TRUE(files.calls().empty());
}

TEST(ConversionRunTest, ATemporaryFileFromAnEarlierRunIsOverwritten) {
  FakeFileServices files;
  FakeProcessServices process;
  files.Put("c.CFG", "1=a\r\n");
  // The old content is far longer than the 7 bytes of new output, so a temporary file that was
  // opened without being emptied would leave a tail of j's in the result.
  files.Put("c.$$$", std::string(500, 'j'));
  EXPECT_EQ(RunOnFakes(files, process, "c").status, 0);
  EXPECT_EQ(files.Names(), std::vector<std::string>{"c.CFG"});
  EXPECT_EQ(files.Bytes("c.CFG"), "1=a,1\r\n");
}

TEST(ConversionRunTest, TheConvertedFileKeepsTheConfigurationsAttributes) {
  FakeFileServices files;
  FakeProcessServices process;
  files.Put("c.CFG", "1=a\r\n");
  // A reference into the fake, so the assignments below change the stored file itself.
  FileAttributes& original = files.Get("c.CFG").attributes;
  original.mode = 0600;
  original.owner = 42;
  original.group = 43;
  EXPECT_EQ(RunOnFakes(files, process, "c").status, 0);
  // Looked up again by name, because the converted copy now stands where the original did.
  const FileAttributes& kept = files.Get("c.CFG").attributes;
  EXPECT_EQ(kept.mode, 0600u);
  EXPECT_EQ(kept.owner, 42u);
  EXPECT_EQ(kept.group, 43u);
}

// The configuration is locked before the temporary file is made, and the
// temporary file before it takes the configuration's name; both until the
// old file is gone.
TEST(ConversionRunTest, BothFilesAreLockedUntilTheOldOneIsReplaced) {
  FakeFileServices files;
  FakeProcessServices process;
  files.Put("c.CFG", "1=a\r\n");
  std::vector<std::size_t> held;
  // The hook runs before the call takes effect, so the count at kOpenWrite does not yet include
  // the temporary file's lock.
  files.before_call = [&](FileCall call) {
    if (call == FileCall::kOpenWrite || call == FileCall::kRead ||
        call == FileCall::kCheckReplace || call == FileCall::kReplace) {
      held.push_back(files.locks_held());
    }
  };
  ASSERT_EQ(RunOnFakes(files, process, "c").status, 0);
  // In order: the opening of the temporary file with only the configuration locked, then two
  // reads, the check and the replacement with both locked. The second read is the one that finds
  // the end of the 5-byte input.
  EXPECT_EQ(held, (std::vector<std::size_t>{1, 2, 2, 2, 2}));
  EXPECT_EQ(files.locks_held(), 0u);
}

// Another program at work on the configuration: what the run must leave.
TEST(ConversionRunTest, AConfigurationAnotherProgramHoldsOrReplacedIsLeftToIt) {
  // Each case plays the other program through meddle, which is called before every file call and
  // acts on the one kind it picks. A plain function pointer is enough because the lambdas capture
  // nothing. The names are listed with c.$$$ first, as '$' sorts before 'C'.
  struct OthersCase {
    const char* title;
    void (*meddle)(FakeFileServices& files, FileCall call);
    int status;
    const char* report;
    std::vector<std::string> names;
    const char* config;
  };
  for (const OthersCase& c : {
           OthersCase{"held by another run",
                      [](FakeFileServices&files, FileCall call) {
                        // The lock is already taken when the run opens the file, so it ends with
                        // error 32 before a temporary file is made.
                        if (call == FileCall::kOpenRead) {
                          files.Get("c.CFG").locked = true;
                        }
                      },
                      32,
                      "Runtime error 032 at 0001:0003.\r\n",
                      {"c.CFG"},
                      "1=a\r\n"},
           OthersCase{"replaced before the erase's check",
                      [](FakeFileServices&files, FileCall call) {
                        // The name now leads to a different file from the one that was read. The
                        // edit must survive, and the finished copy stays under its temporary name.
                        if (call == FileCall::kCheckReplace) {
                          files.Put("c.CFG", "edited\r\n");
                        }
                      },
                      5,
                      "Runtime error 005 at 0001:0072.\r\n",
                      {"c.$$$", "c.CFG"},
                      "edited\r\n"},
           OthersCase{"replaced in the instant before the replacement",
                      [](FakeFileServices&files, FileCall call) {
                        // The check has already passed here, so the replacement itself has to
                        // notice the change.
                        if (call == FileCall::kReplace) {
                          files.Put("c.CFG", "edited\r\n");
                        }
                      },
                      5,
                      "Runtime error 005 at 0001:0072.\r\n",
                      {"c.$$$", "c.CFG"},
                      "edited\r\n"},
           OthersCase{"written to in place during the run",
                      [](FakeFileServices&files, FileCall call) {
                        // This is still the same file under the same name, only longer, so
                        // comparing the file's identity alone would miss the late line.
                        if (call == FileCall::kCheckReplace) {
                          files.Get("c.CFG").bytes += "9=late\r\n";
                        }
                      },
                      5,
                      "Runtime error 005 at 0001:0072.\r\n",
                      {"c.$$$", "c.CFG"},
                      "1=a\r\n9=late\r\n"},
           OthersCase{"replaced before the lock",
                      [](FakeFileServices&files, FileCall call) {
                        // Between the open and the lock the name moves to a new file; a lock on
                        // the old one would protect nothing, and the run ends as if the file were
                        // held.
                        if (call == FileCall::kLock) {
                          files.Put("c.CFG", "edited\r\n");
                        }
                      },
                      32,
                      "Runtime error 032 at 0001:0003.\r\n",
                      {"c.CFG"},
                      "edited\r\n"},
       }) {
    SCOPED_TRACE(c.title);
    FakeFileServices files;
    FakeProcessServices process;
    files.Put("c.CFG", "1=a\r\n");
    // Captures by reference are sound here, since both the case and the fake outlive the run
    // within this round of the loop.
    files.before_call = [&](FileCall call) { c.meddle(files, call); };
    const RunOutcome outcome = RunOnFakes(files, process, "c");
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.report, c.report);
    EXPECT_EQ(files.Names(), c.names);
    EXPECT_EQ(files.Bytes("c.CFG"), c.config);
  }
}

TEST(ConversionRunTest, TheCopyOfAReadOnlyConfigurationDoesNotBlockTheNextRun) {
  FakeFileServices files;
  FakeProcessServices process;
  files.Put("c.CFG", "1=a\r\n");
  // With no write permission on the configuration, its replacement is refused with error 5, but
  // only after the copy has been written.
  files.Get("c.CFG").attributes.mode = 0444;
  RunOutcome outcome = RunOnFakes(files, process, "c");
  EXPECT_EQ(outcome.status, 5);
  EXPECT_EQ(outcome.report, "Runtime error 005 at 0001:0072.\r\n");
  // Left behind, the copy is its owner's alone, and writable.
  EXPECT_EQ(files.Get("c.$$$").attributes.mode, 0600u);
  // The second run stands for a new program on the same files, so the first one is ended here and
  // the next run gets a process fake of its own.
  files.EndProgram();
  // Makes the configuration replaceable, so that only the leftover copy could still stop the
  // second run. Had the copy taken over mode 0444, opening it for writing would be refused.
  files.Get("c.CFG").attributes.mode = 0644;
  FakeProcessServices next;
  outcome = RunOnFakes(files, next, "c");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(files.Names(), std::vector<std::string>{"c.CFG"});
  EXPECT_EQ(files.Bytes("c.CFG"), "1=a,1\r\n");
}

TEST(ConversionRunTest, TheOutputIsOnDiskBeforeTheConfigurationIsReplaced) {
  FakeFileServices files;
  FakeProcessServices process;
  files.Put("c.CFG", "1=a\r\n2=b\r\n");
  // What stood when the replacement was checked and when it was made.
  struct Seen {
    FileCall call;
    std::size_t open_handles;
    bool copy_durable;  // every byte and the attributes set
  };
  std::vector<Seen> seen;
  files.before_call = [&](FileCall call) {
    if (call != FileCall::kCheckReplace && call != FileCall::kReplace) return;
    // At both calls the copy still has its temporary name, as the hook runs before the replacement
    // is made.
    const FakeFileServices::File& copy = files.Get("c.$$$");
    // The state is recorded now and checked after the run, because the replacement takes the
    // temporary name away.
    seen.push_back(
        {call, files.open_handles(),
         copy.durable_size == copy.bytes.size() && copy.attributes_durable});
  };
  ASSERT_EQ(RunOnFakes(files, process, "c").status, 0);
  EXPECT_EQ(files.Bytes("c.CFG"), "1=a,1\r\n2=b,1\r\n");
  // The copy, whole and with its attributes, is durable and closed before
  // the check that makes its name durable, and still is at the replacement;
  // nothing touches either file after it.
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& at : seen) {
    SCOPED_TRACE(FileCallName(at.call));
    EXPECT_EQ(at.open_handles, 0u);
    EXPECT_TRUE(at.copy_durable);
  }
  // The assertion on the size has ended the test already if either entry is missing.
  EXPECT_EQ(seen[0].call, FileCall::kCheckReplace);
  EXPECT_EQ(seen[1].call, FileCall::kReplace);
  EXPECT_EQ(files.calls().back(), FileCall::kReplace);
}

// A configuration that is not a regular file, such as a device or a FIFO
// a user feeds, is read but never replaced; its copy stays private.
TEST(ConversionRunTest, ADeviceIsReadButNeverReplaced) {
  FakeFileServices files;
  FakeProcessServices process;
  files.Put("c.CFG", "1=a\r\n");
  // Only the regular flag sets this apart from an ordinary configuration; the open mode 0666 rules
  // out a refusal for lack of permission.
  files.Get("c.CFG").attributes.regular = false;
  files.Get("c.CFG").attributes.mode = 0666;
  const RunOutcome outcome = RunOnFakes(files, process, "c");
  EXPECT_EQ(outcome.status, 5);
  EXPECT_EQ(outcome.report, "Runtime error 005 at 0001:0072.\r\n");
  EXPECT_EQ(files.Bytes("c.CFG"), "1=a\r\n");
  // The conversion runs to its end, and its result is kept in the copy because it may not go to
  // the configuration's name.
  EXPECT_EQ(files.Bytes("c.$$$"), "1=a,1\r\n");
  EXPECT_EQ(files.Get("c.$$$").attributes.mode, 0600u);
  // The refusal has to come before the replacement is attempted, not from a failed attempt.
  EXPECT_EQ(files.CallCount(FileCall::kReplace), 0);
}

// A temporary name that is a character device, as CON on DOS, gets each
// line as it ends, with every way of building the run: the whole-lines
// kernel must not gather lines for it.
TEST(ConversionRunTest, ADeviceAsTemporaryFileGetsEachLineAtItsEnd) {
  // One pair of buffers serves both rounds, so the second run starts on storage the first has
  // used.
  static TextFileStorage<192> input;
  static TextFileStorage<192> output;
  // A null kernel makes the run handle line by line; the other entry is the one chosen for this
  // machine.
  const WholeLinesKernel kernels[] = {nullptr, ChooseWholeLinesKernel()};
  for (const WholeLinesKernel kernel : kernels) {
    SCOPED_TRACE(kernel == nullptr ? "line by line" : "with the kernel");
    FakeFileServices files;
    FakeProcessServices process;
    files.Put("c.CFG", "1=a\r\n;c\r\nOpt=5\r\nKey=v\r\n");
    // The file must exist before it can be marked as a character device.
    files.Put("c.$$$", "");
    files.Get("c.$$$").character_device = true;
    RunOnFakes(files, process, "c", {input.bytes, output.bytes}, kernel);
    // "1=a,1\r\n", "Opt=1,5\r\n", "Key=v\r\n".
    EXPECT_EQ(files.write_requests(), (std::vector<std::size_t>{7, 9, 7}));
  }
}

// What a run leaves of one of its two files.
enum class Left { kAbsent, kOld, kNew, kPartial };

// The order of the tests matters only for the first, which keeps a missing file from being read.
// Anything that is neither text counts as kPartial, including a temporary file that was opened but
// is still empty.
Left StateOf(const FakeFileServices& files, const std::string& name,
             const std::string& old_bytes, const std::string& new_bytes) {
  if (!files.Exists(name)) return Left::kAbsent;
  if (files.Bytes(name) == old_bytes) return Left::kOld;
  if (files.Bytes(name) == new_bytes) return Left::kNew;
  return Left::kPartial;
}

// One injected fault and what must remain after it. The occurrence counts calls of the same kind
// from 1, so kClose 2 is the second close of the run. The status equals the error except for a
// short store, where no error is injected and the run must arrive at 101 itself.
struct FaultCase {
  FileCall call;
  int occurrence;
  ErrorNumber error;
  bool short_store;  // the write stores 10 bytes instead of failing
  int status;
  const char* report;
  Left config;
  Left temporary;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; without it
// a failing case would be printed as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << FileCallName(c.call) << " #" << c.occurrence
       << (c.short_store ? " short" : "") << " error " << c.error;
}

// A first line of over 128 bytes makes the run read and write more than one
// block; the input is 214 bytes.
const std::string kOld = "1=" + std::string(200, 'x') + "\r\n;c\r\nO=5\r\n";
// The first line grows to 206 bytes, the comment vanishes and the last line becomes 7 bytes, 213
// in all. That is more than one block, so a second write is left for the end of the run.
const std::string kNew = "1=" + std::string(200, 'x') + ",1\r\nO=1,5\r\n";

// A replacement the directory refuses, as it would refuse the erase, is
// reported where the erase's failure is; any other where the rename's is.
// Both leave the configuration as it was.
TEST(ConversionRunTest, AFailedReplacementIsReportedWhereItsStepIs) {
  for (const bool as_erase : {true, false}) {
    SCOPED_TRACE(as_erase ? "as the erase" : "as the rename");
    FakeFileServices files;
    FakeProcessServices process;
    files.Put("c.CFG", kOld);
    files.Fail({FileCall::kReplace, 1}, 5);
    files.replace_fails_as_erase = as_erase;
    const RunOutcome outcome = RunOnFakes(files, process, "c");
    EXPECT_EQ(outcome.status, 5);
    EXPECT_EQ(outcome.report, as_erase ? "Runtime error 005 at 0001:0072.\r\n"
                                       : "Runtime error 005 at 0001:0008.\r\n");
    EXPECT_EQ(files.Bytes("c.CFG"), kOld);
    // The refused copy is complete and stays, so the converted text is not lost with the failure.
    EXPECT_EQ(files.Bytes("c.$$$"), kNew);
  }
}

class RunFaultTest : public testing::TestWithParam<FaultCase> {};

// Each parameter gets fresh fakes in the body, so no case sees the files or events of another.
TEST_P(RunFaultTest, EndsWithTheErrorAndLeavesTheFilesAsExpected) {
  const FaultCase& c = GetParam();
  FakeFileServices files;
  FakeProcessServices process;
  files.Put("c.CFG", kOld);
  if (c.short_store) {
    // The write keeps 10 bytes and gives no error, so the run can notice only by comparing the
    // stored count with the requested one.
    files.StoreShort({FileCall::kWrite, c.occurrence}, 10);
  } else {
    files.Fail({c.call, c.occurrence}, c.error);
  }
  const RunOutcome outcome = RunOnFakes(files, process, "c");
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.report, c.report);
  EXPECT_EQ(StateOf(files, "c.CFG", kOld, kNew), c.config);
  EXPECT_EQ(StateOf(files, "c.$$$", kOld, kNew), c.temporary);
  // The signals are handed back before the report and the end.
  ASSERT_GE(process.events.size(), 3u);
  // Only the last three events are compared, since what comes before depends on how far the run
  // got. The size assertion above keeps end() - 3 inside the vector.
  EXPECT_EQ(
      std::vector<std::string>(process.events.end() - 3, process.events.end()),
      (std::vector<std::string>{"hand back", "output", "exit"}));
}

// Short names for the table below. Two of them end in File because kOld and kNew already name the
// texts.
constexpr Left kAbsent = Left::kAbsent;
constexpr Left kOldFile = Left::kOld;
constexpr Left kNewFile = Left::kNew;
constexpr Left kPartial = Left::kPartial;

// The rows follow the course of the run, and the configuration is old in every one. The temporary
// file is absent until its opening succeeds, partial until the second write is done, and new from
// then on. The first close comes before that second write, so its failure still leaves a partial
// copy. The second write, the attributes, the sync and the second close all report at 0001:0071.
INSTANTIATE_TEST_SUITE_P(
    EveryCheckPoint, RunFaultTest,
    testing::Values(
        FaultCase{FileCall::kOpenRead, 1, 2, false, 2,
                  "Runtime error 002 at 0001:0003.\r\n", kOldFile, kAbsent},
        FaultCase{FileCall::kGetAttributes, 1, 162, false, 162,
                  "Runtime error 162 at 0001:0003.\r\n", kOldFile, kAbsent},
        FaultCase{FileCall::kOpenWrite, 1, 5, false, 5,
                  "Runtime error 005 at 0001:0004.\r\n", kOldFile, kAbsent},
        FaultCase{FileCall::kRead, 1, 161, false, 161,
                  "Runtime error 161 at 0002:0001.\r\n", kOldFile, kPartial},
        FaultCase{FileCall::kRead, 2, 154, false, 154,
                  "Runtime error 154 at 0002:0002.\r\n", kOldFile, kPartial},
        FaultCase{FileCall::kWrite, 1, 160, false, 160,
                  "Runtime error 160 at 0002:0006.\r\n", kOldFile, kPartial},
        FaultCase{FileCall::kWrite, 1, 0, true, 101,
                  "Runtime error 101 at 0002:0006.\r\n", kOldFile, kPartial},
        FaultCase{FileCall::kClose, 1, 162, false, 162,
                  "Runtime error 162 at 0001:0006.\r\n", kOldFile, kPartial},
        FaultCase{FileCall::kWrite, 2, 101, false, 101,
                  "Runtime error 101 at 0001:0071.\r\n", kOldFile, kPartial},
        FaultCase{FileCall::kWrite, 2, 0, true, 101,
                  "Runtime error 101 at 0001:0071.\r\n", kOldFile, kPartial},
        FaultCase{FileCall::kSetAttributes, 1, 5, false, 5,
                  "Runtime error 005 at 0001:0071.\r\n", kOldFile, kNewFile},
        FaultCase{FileCall::kSync, 1, 160, false, 160,
                  "Runtime error 160 at 0001:0071.\r\n", kOldFile, kNewFile},
        FaultCase{FileCall::kSync, 1, 101, false, 101,
                  "Runtime error 101 at 0001:0071.\r\n", kOldFile, kNewFile},
        FaultCase{FileCall::kClose, 2, 160, false, 160,
                  "Runtime error 160 at 0001:0071.\r\n", kOldFile, kNewFile},
        FaultCase{FileCall::kCheckReplace, 1, 5, false, 5,
                  "Runtime error 005 at 0001:0072.\r\n", kOldFile, kNewFile},
        FaultCase{FileCall::kCheckReplace, 1, 160, false, 160,
                  "Runtime error 160 at 0001:0072.\r\n", kOldFile, kNewFile},
        FaultCase{FileCall::kReplace, 1, 17, false, 17,
                  "Runtime error 017 at 0001:0008.\r\n", kOldFile, kNewFile}));

// A break before the replacement ends the run at once; one during it waits
// for its end, and counts only where the replacement failed: once the
// converted file is in place, the run has succeeded.
TEST(RunBreakTest, ABreakEndsTheRunWithoutCostingTheConfiguration) {
  // The config pointer selects the expected text and also tells below, by its address, whether the
  // run was meant to succeed.
  struct BreakCase {
    FileCall call;
    bool replace_fails;
    int status;
    const std::string* config;
  };
  for (const BreakCase& c :
       {BreakCase{FileCall::kRead, false, 255, &kOld},
        BreakCase{FileCall::kWrite, false, 255, &kOld},
        BreakCase{FileCall::kSync, false, 255, &kOld},
        BreakCase{FileCall::kCheckReplace, false, 255, &kOld},
        BreakCase{FileCall::kReplace, false, 0, &kNew},
        BreakCase{FileCall::kReplace, true, 255, &kOld}}) {
    SCOPED_TRACE(FileCallName(c.call));
    FakeFileServices files;
    FakeProcessServices process;
    files.Put("c.CFG", kOld);
    // With both a failure and a break the status must be 255, not 162, and no report may appear.
    if (c.replace_fails) files.Fail({FileCall::kReplace, 1}, 162);
    files.before_call = [&](FileCall made) {
      if (made == c.call) process.DeliverBreak();
    };
    const RunOutcome outcome = RunOnFakes(files, process, "c");
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.report, "");
    ASSERT_TRUE(files.Exists("c.CFG"));
    EXPECT_EQ(files.Bytes("c.CFG"), *c.config);
    // Only the successful case promises that the copy is gone; after a break one may remain.
    if (c.config == &kNew) {
      EXPECT_EQ(files.Names(), std::vector<std::string>{"c.CFG"});
    }
    // A copy left behind is its owner's alone, also where the break came
    // once it had the configuration's attributes.
    if (files.Exists("c.$$$")) {
      EXPECT_EQ(files.Get("c.$$$").attributes.mode, 0600u);
    }
    // A run that ends by the break has handed the signals back.
    if (c.status != 0) {
      EXPECT_FALSE(process.taken_over());
    }
  }
}

// A run that succeeded ends with its signals held, so that one in its last
// instant cannot end it with a failure's status.
TEST(RunBreakTest, ACompleteRunEndsWithItsSignalsStillHeld) {
  FakeFileServices files;
  FakeProcessServices process;
  files.Put("c.CFG", kOld);
  ASSERT_EQ(RunOnFakes(files, process, "c").status, 0);
  // The whole list is compared, so a "hand back", "output" or "exit" anywhere in a successful run
  // fails the test.
  EXPECT_EQ(process.events,
            (std::vector<std::string>{"take over", "hold", "drop"}));
  EXPECT_TRUE(process.taken_over());
}

}  // namespace
}  // namespace cfgconv
