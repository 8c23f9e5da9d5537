#include "system/create_exclusively.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace cfgconv {
namespace {

// What one step answers: its error number, and whether the name was taken
// (Create) or what stood there was opened instead (MakeRoom).
struct Answer {
  ErrorNumber error;
  bool flag;
};

// Steps that answer from a script, each list in its order; a step beyond
// its script throws, and fails the test.
class ScriptedSteps final : public CreateSteps {
 public:
  ScriptedSteps(std::vector<Answer> creates, std::vector<Answer> rooms)
      : creates_(std::move(creates)), rooms_(std::move(rooms)) {}

  ErrorNumber Create(bool* taken) override {
    const Answer& answer = creates_.at(creates_made_++);
    *taken = answer.flag;
    return answer.error;
  }
  ErrorNumber MakeRoom(bool* opened) override {
    const Answer& answer = rooms_.at(rooms_made_++);
    *opened = answer.flag;
    return answer.error;
  }

  std::size_t creates_made() const { return creates_made_; }
  std::size_t rooms_made() const { return rooms_made_; }

 private:
  std::vector<Answer> creates_;
  std::vector<Answer> rooms_;
  std::size_t creates_made_ = 0;
  std::size_t rooms_made_ = 0;
};

constexpr Answer kMade = {kNoError, false};
constexpr Answer kTaken = {kNoError, true};
constexpr Answer kRoomMade = {kNoError, false};
constexpr Answer kDeviceOpened = {kNoError, true};

struct CreateCase {
  const char* name;
  std::vector<Answer> creates;
  std::vector<Answer> rooms;
  ErrorNumber expected;
};

TEST(CreateExclusivelyTest, TriesAgainAfterMakingRoomAndGivesUpWithFive) {
  const CreateCase cases[] = {
      {"made at once", {kMade}, {}, kNoError},
      {"the create fails", {{kPathNotFound, false}}, {}, kPathNotFound},
      {"taken, erased, made", {kTaken, kMade}, {kRoomMade}, kNoError},
      {"taken twice, made the last time",
       {kTaken, kTaken, kMade},
       {kRoomMade, kRoomMade},
       kNoError},
      {"taken every time",
       {kTaken, kTaken, kTaken},
       {kRoomMade, kRoomMade, kRoomMade},
       kAccessDenied},
      {"what is there may not go",
       {kTaken},
       {{kAccessDenied, false}},
       kAccessDenied},
      {"the erase fails",
       {kTaken},
       {{kWriteProtected, false}},
       kWriteProtected},
      {"a device is opened in its place", {kTaken}, {kDeviceOpened}, kNoError},
      {"taken, then the create fails",
       {kTaken, {kNoHandleLeft, false}},
       {kRoomMade},
       kNoHandleLeft},
  };
  static_assert(kCreateAttempts == 3, "the rows take three attempts");
  for (const CreateCase& row : cases) {
    SCOPED_TRACE(row.name);
    ScriptedSteps steps(row.creates, row.rooms);
    EXPECT_EQ(CreateExclusively(steps), row.expected);
    // Every answer of the script was asked for, and none beyond it.
    EXPECT_EQ(steps.creates_made(), row.creates.size());
    EXPECT_EQ(steps.rooms_made(), row.rooms.size());
  }
}

}  // namespace
}  // namespace cfgconv
