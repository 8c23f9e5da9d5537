#include "system/forwarding_file_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/fake_file_services.h"

namespace cfgconv {
namespace {

// Handles of a fake with one file open for reading and one for writing,
// each locked, as a run holds them before its replacement.
struct OpenFiles {
  FileHandle input = -1;
  FileHandle output = -1;
  FileHandle input_lock = -1;
  FileHandle output_lock = -1;
  FileAttributes attributes;
};

OpenFiles OpenBoth(FakeFileServices& fake) {
  OpenFiles open;
  fake.Put("A.CFG", "key=value\r\n");
  EXPECT_EQ(fake.OpenRead("A.CFG", &open.input), kNoError);
  EXPECT_EQ(fake.GetAttributes(open.input, &open.attributes), kNoError);
  EXPECT_EQ(fake.Lock(open.input, "A.CFG", &open.input_lock), kNoError);
  EXPECT_EQ(fake.OpenWrite("A.$$$", nullptr, &open.output), kNoError);
  EXPECT_EQ(fake.Lock(open.output, "A.$$$", &open.output_lock), kNoError);
  return open;
}

struct ForwardedCall {
  FileCall call;
  std::function<ErrorNumber(FileServices&, const OpenFiles&)> make;
};

// Each call that can fail, made through the forwarding base over a fake
// that fails that call with an error of its own: the call reaches the
// target's call of the same kind, once, and its error comes back.
TEST(ForwardingFileServicesTest, EachCallReachesTheSameCallOfItsTarget) {
  unsigned char buffer[16] = {};
  std::size_t count = 0;
  const ForwardedCall calls[] = {
      {FileCall::kOpenRead,
       [](FileServices& files, const OpenFiles&) {
         FileHandle handle = -1;
         return files.OpenRead("A.CFG", &handle);
       }},
      {FileCall::kOpenWrite,
       [](FileServices& files, const OpenFiles&) {
         FileHandle handle = -1;
         return files.OpenWrite("B.$$$", nullptr, &handle);
       }},
      {FileCall::kRead,
       [&](FileServices& files, const OpenFiles& open) {
         return files.Read(open.input, buffer, sizeof buffer, &count);
       }},
      {FileCall::kWrite,
       [&](FileServices& files, const OpenFiles& open) {
         return files.Write(open.output, buffer, sizeof buffer, &count);
       }},
      {FileCall::kSync,
       [](FileServices& files, const OpenFiles& open) {
         return files.Sync(open.output);
       }},
      {FileCall::kClose,
       [](FileServices& files, const OpenFiles& open) {
         return files.Close(open.output);
       }},
      {FileCall::kLock,
       [](FileServices& files, const OpenFiles& open) {
         FileHandle lock = -1;
         return files.Lock(open.input, "A.CFG", &lock);
       }},
      {FileCall::kCheckReplace,
       [](FileServices& files, const OpenFiles& open) {
         return files.CheckReplace("A.CFG", open.attributes);
       }},
      {FileCall::kReplace,
       [](FileServices& files, const OpenFiles& open) {
         ReplaceOutcome outcome = ReplaceOutcome::kReplaced;
         return files.Replace("A.$$$", open.output_lock, "A.CFG",
                              open.input_lock, open.attributes, &outcome);
       }},
      {FileCall::kGetAttributes,
       [](FileServices& files, const OpenFiles& open) {
         FileAttributes attributes;
         return files.GetAttributes(open.input, &attributes);
       }},
      {FileCall::kSetAttributes,
       [](FileServices& files, const OpenFiles& open) {
         return files.SetAttributes(open.output, open.attributes);
       }},
  };
  ErrorNumber error = kWriteProtected;
  for (const ForwardedCall& row : calls) {
    SCOPED_TRACE(FileCallName(row.call));
    FakeFileServices fake;
    const OpenFiles open = OpenBoth(fake);
    ForwardingFileServices forwarding(fake);
    ++error;  // a number of the row's own
    fake.Fail({row.call, fake.CallCount(row.call) + 1}, error);
    const std::size_t calls_before = fake.calls().size();
    EXPECT_EQ(row.make(forwarding, open), error);
    ASSERT_EQ(fake.calls().size(), calls_before + 1);
    EXPECT_EQ(fake.calls().back(), row.call);
  }
}

// What goes in comes out: bytes written through the base reach the file,
// are read back through it, and the replacement puts the file in place.
TEST(ForwardingFileServicesTest, ArgumentsAndResultsPassBothWays) {
  FakeFileServices fake;
  OpenFiles open = OpenBoth(fake);
  ForwardingFileServices files(fake);
  const std::string text = "KEY=1\r\n";
  std::size_t stored = 0;
  ASSERT_EQ(files.Write(open.output,
                        reinterpret_cast<const unsigned char*>(text.data()),
                        text.size(), &stored),
            kNoError);
  EXPECT_EQ(stored, text.size());
  EXPECT_EQ(fake.Bytes("A.$$$"), text);

  unsigned char buffer[64] = {};
  std::size_t count = 0;
  ASSERT_EQ(files.Read(open.input, buffer, 4, &count), kNoError);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "key=");

  FileAttributes attributes;
  ASSERT_EQ(files.GetAttributes(open.input, &attributes), kNoError);
  EXPECT_EQ(attributes.identity, fake.Get("A.CFG").attributes.identity);

  ASSERT_EQ(files.Close(open.output), kNoError);
  EXPECT_EQ(fake.open_handles(), 1U);
  ReplaceOutcome outcome = ReplaceOutcome::kNotReplaced;
  ASSERT_EQ(files.Replace("A.$$$", open.output_lock, "A.CFG", open.input_lock,
                          open.attributes, &outcome),
            kNoError);
  EXPECT_EQ(outcome, ReplaceOutcome::kReplaced);
  EXPECT_EQ(fake.Bytes("A.CFG"), text);
  EXPECT_FALSE(fake.Exists("A.$$$"));
}

// A layer that changes one call only: AwaitWrites reports a failure of its
// own; every other call still reaches the fake.
class FailingAwait final : public ForwardingFileServices {
 public:
  using ForwardingFileServices::ForwardingFileServices;
  ErrorNumber AwaitWrites(FileHandle) override { return kWriteFault; }
};

// The calls that cannot fail: their effect or answer is the target's.
TEST(ForwardingFileServicesTest, CallsThatCannotFailReachTheTarget) {
  FakeFileServices fake;
  const OpenFiles open = OpenBoth(fake);
  FailingAwait layer(fake);
  FileServices& below = layer;
  ForwardingFileServices files(below);

  EXPECT_EQ(files.AwaitWrites(open.output), kWriteFault);
  EXPECT_EQ(ForwardingFileServices(fake).AwaitWrites(open.output), kNoError);

  EXPECT_FALSE(files.IsCharacterDevice(open.input));
  fake.Get("A.CFG").character_device = true;
  EXPECT_TRUE(files.IsCharacterDevice(open.input));

  fake.Get("A.$$$").attributes.mode = 0644;
  files.MakePrivate(open.output_lock);
  EXPECT_EQ(fake.Get("A.$$$").attributes.mode, 0600U);

  ASSERT_EQ(fake.locks_held(), 2U);
  files.Unlock(open.input_lock);
  EXPECT_EQ(fake.locks_held(), 1U);
  EXPECT_FALSE(fake.Get("A.CFG").locked);
  EXPECT_TRUE(fake.Get("A.$$$").locked);
}

}  // namespace
}  // namespace cfgconv
