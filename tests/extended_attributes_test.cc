// The built cfgconv on files that carry access control lists and extended
// attributes: the converted file grants no one more, and no named user less,
// than the configuration it replaces.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "tests/support/file_acl.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace cfgconv {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr gid_t kDaemonGroup = 1;  // a group nobody is not in
constexpr gid_t kStaffGroup = 50;
// Users that need no account: ACL entries name them by number.
constexpr uid_t kAlice = 12345;
constexpr uid_t kBob = 12346;

bool IsRoot() { return geteuid() == 0; }

const Acl kAliceMayWrite = {
    {kUserObj, 6}, {kUser, 6, kAlice}, {kGroupObj, 0}, {kMask, 6}, {kOther, 0}};
// Its mode (0664) is not the one a new file has: the converted file's mode
// is set, and so would rewrite the mask of an ACL set before it.
const Acl kGroupAndOthersMayRead = {
    {kUserObj, 6}, {kUser, 6, kAlice}, {kGroupObj, 4}, {kMask, 6}, {kOther, 4}};
const Acl kBobMayWriteNewFiles = {
    {kUserObj, 7}, {kUser, 6, kBob}, {kGroupObj, 5}, {kMask, 7}, {kOther, 5}};

// A user.* value of 3000 bytes: two exceed what a file on ext4 holds, three
// what a run takes in.
const std::string kLargeValue(3000, 'v');

// Where a row's files are made: `work` is the directory the run works in,
// `shared` one on tmpfs, which holds more attributes than ext4 does.
struct Place {
  fs::path work;
  fs::path shared;
};

enum Needs : unsigned {
  kNothing = 0,
  kRoot = 1,    // to hand files to others, or to run as nobody
  kStrace = 2,  // to have a call fail
  kTmpfs = 4,   // user.* attributes on /dev/shm
  // The run is made in a user namespace of its own that maps only its own
  // user, as root of it (unshare -U -r), as a rootless container runs.
  kUserNamespace = 8,
};

bool CanMakeUserNamespace() {
  return std::system("unshare -U -r true > /dev/null 2>&1") == 0;
}

struct Row {
  const char* title;
  unsigned needs;
  bool as_nobody;      // the run is made by nobody, in a directory of its own
  bool work_on_tmpfs;  // `work` lies on tmpfs
  const char* inject;  // a call strace makes fail, or null
  // Makes app.CFG in place.work; returns why the row cannot run here, or
  // an empty string.
  std::string (*plant)(const Place& place);
  int status;
  const char* report;
  void (*check)(const Place& place);
};

void ExpectAcl(const fs::path& path, const Acl& expected) {
  const std::optional<Acl> acl = ReadAcl(path);
  ASSERT_TRUE(acl.has_value()) << path << " has no ACL";
  EXPECT_EQ(*acl, expected);
}

void ExpectConverted(const fs::path& path) {
  EXPECT_EQ(ReadFile(path), kConverted);
}

const Row kRows[] = {
    {"an access ACL is copied entry for entry", kNothing, false, false, nullptr,
     [](const Place& place) -> std::string {
       const fs::path config = place.work / "app.CFG";
       WriteFile(config, kConfig, fs::perms(0600));
       if (IsRoot()) {
         EXPECT_EQ(chown(config.c_str(), 0, kStaffGroup), 0);
       }
       if (WriteAcl(config, kAliceMayWrite) != 0) return "no ACLs here";
       return "";
     },
     0, "",
     [](const Place& place) {
       const fs::path config = place.work / "app.CFG";
       ExpectConverted(config);
       ExpectAcl(config, kAliceMayWrite);
       struct stat status;
       ASSERT_EQ(stat(config.c_str(), &status), 0);
       EXPECT_EQ(status.st_gid, IsRoot() ? kStaffGroup : getegid());
       // The group class bits are the mask's.
       EXPECT_EQ(status.st_mode & 07777, 0660u);
     }},
    {"no ACL of its own: none inherited from the directory", kNothing, false,
     false, nullptr,
     [](const Place& place) -> std::string {
       WriteFile(place.work / "app.CFG", kConfig, fs::perms(0640));
       if (WriteAcl(place.work, kBobMayWriteNewFiles, kDefaultAcl) != 0) {
         return "no ACLs here";
       }
       return "";
     },
     0, "",
     [](const Place& place) {
       const fs::path config = place.work / "app.CFG";
       ExpectConverted(config);
       EXPECT_EQ(ReadAcl(config), std::nullopt);
       EXPECT_FALSE(GrantsAnythingTo(config, kBob));
       EXPECT_EQ(ModeOf(config), 0640u);
     }},
    {"user.* attributes are kept, an empty one too", kNothing, false, false,
     nullptr,
     [](const Place& place) -> std::string {
       const fs::path config = place.work / "app.CFG";
       WriteFile(config, kConfig, fs::perms(0644));
       if (SetAttribute(config, "user.origin", "vendor") != 0 ||
           SetAttribute(config, "user.empty", "") != 0) {
         return "no user.* attributes here";
       }
       return "";
     },
     0, "",
     [](const Place& place) {
       const fs::path config = place.work / "app.CFG";
       ExpectConverted(config);
       EXPECT_EQ(Attribute(config, "user.origin"), std::string("vendor"));
       EXPECT_EQ(Attribute(config, "user.empty"), std::string());
       EXPECT_EQ(ModeOf(config), 0644u);
     }},
    {"a group its user cannot give: the owning group's entry emptied, the "
     "named user keeps hers",
     kRoot, true, false, nullptr,
     [](const Place& place) -> std::string {
       const fs::path config = place.work / "app.CFG";
       WriteFile(config, kConfig, fs::perms(0640));
       EXPECT_EQ(chown(config.c_str(), kNobody, kDaemonGroup), 0);
       if (WriteAcl(config, kGroupAndOthersMayRead) != 0) return "no ACLs here";
       return "";
     },
     0, "",
     [](const Place& place) {
       const fs::path config = place.work / "app.CFG";
       ExpectConverted(config);
       struct stat status;
       ASSERT_EQ(stat(config.c_str(), &status), 0);
       EXPECT_EQ(status.st_gid, kNoGroup);
       Acl expected = kGroupAndOthersMayRead;
       expected[2].perm = 0;
       ExpectAcl(config, expected);
     }},
    {"its owner may not write it: user.* attributes kept all the same", kRoot,
     true, false, nullptr,
     [](const Place& place) -> std::string {
       const fs::path config = place.work / "app.CFG";
       WriteFile(config, kConfig, fs::perms(0464));
       EXPECT_EQ(chown(config.c_str(), kNobody, kNoGroup), 0);
       if (SetAttribute(config, "user.origin", "vendor") != 0) {
         return "no user.* attributes here";
       }
       return "";
     },
     0, "",
     [](const Place& place) {
       const fs::path config = place.work / "app.CFG";
       ExpectConverted(config);
       EXPECT_EQ(Attribute(config, "user.origin"), std::string("vendor"));
       EXPECT_EQ(ModeOf(config), 0464u);
     }},
    {"security.* attributes are kept when root converts", kRoot, false, false,
     nullptr,
     [](const Place& place) -> std::string {
       const fs::path config = place.work / "app.CFG";
       WriteFile(config, kConfig, fs::perms(0600));
       if (SetAttribute(config, "security.cfgconv", "label") != 0) {
         return "no security.* attributes here";
       }
       return "";
     },
     0, "",
     [](const Place& place) {
       const fs::path config = place.work / "app.CFG";
       ExpectConverted(config);
       EXPECT_EQ(Attribute(config, "security.cfgconv"), std::string("label"));
     }},
    {"a security.* attribute its user may not set is left out, the rest kept",
     kRoot, true, false, nullptr,
     [](const Place& place) -> std::string {
       const fs::path config = place.work / "app.CFG";
       WriteFile(config, kConfig, fs::perms(0600));
       EXPECT_EQ(chown(config.c_str(), kNobody, kNoGroup), 0);
       if (SetAttribute(config, "security.cfgconv", "label") != 0 ||
           SetAttribute(config, "user.origin", "vendor") != 0) {
         return "no security.* or user.* attributes here";
       }
       return "";
     },
     0, "",
     [](const Place& place) {
       const fs::path config = place.work / "app.CFG";
       ExpectConverted(config);
       EXPECT_EQ(Attribute(config, "security.cfgconv"), std::nullopt);
       EXPECT_EQ(Attribute(config, "user.origin"), std::string("vendor"));
     }},
    {"more attributes than a run takes in: refused, the configuration kept",
     kTmpfs, false, true, nullptr,
     [](const Place& place) -> std::string {
       const fs::path config = place.work / "app.CFG";
       WriteFile(config, kConfig, fs::perms(0640));
       for (const char* name : {"user.v1", "user.v2", "user.v3"}) {
         if (SetAttribute(config, name, kLargeValue) != 0) {
           return "tmpfs holds no large user.* attributes";
         }
       }
       return "";
     },
     162, "Runtime error 162 at 0001:0071.\r\n",
     [](const Place& place) {
       EXPECT_EQ(ReadFile(place.work / "app.CFG"), kConfig);
       EXPECT_TRUE(Attribute(place.work / "app.CFG", "user.v3") == kLargeValue);
       // The copy left behind is its owner's only.
       EXPECT_EQ(ModeOf(place.work / "app.$$$") & 077, 0u);
     }},
    {"attributes the copy's file system cannot hold: refused, and the copy "
     "left behind grants a default ACL's user nothing",
     kTmpfs, false, false, nullptr,
     [](const Place& place) -> std::string {
       if (HoldsTwoValues(place.work, kLargeValue)) {
         return "the file system holds large attributes";
       }
       const fs::path target = place.shared / "target.CFG";
       WriteFile(target, kConfig, fs::perms(0640));
       if (SetAttribute(target, "user.v1", kLargeValue) != 0 ||
           SetAttribute(target, "user.v2", kLargeValue) != 0) {
         return "tmpfs holds no large user.* attributes";
       }
       fs::create_symlink(target, place.work / "app.CFG");
       if (WriteAcl(place.work, kBobMayWriteNewFiles, kDefaultAcl) != 0) {
         return "no ACLs here";
       }
       return "";
     },
     101, "Runtime error 101 at 0001:0071.\r\n",
     [](const Place& place) {
       EXPECT_EQ(ReadFile(place.shared / "target.CFG"), kConfig);
       EXPECT_TRUE(fs::is_symlink(place.work / "app.CFG"));
       const fs::path copy = place.work / "app.$$$";
       EXPECT_EQ(ReadFile(copy), kConverted);
       EXPECT_FALSE(GrantsAnythingTo(copy, kBob));
       EXPECT_EQ(ModeOf(copy) & 077, 0u);
     }},
    {"trusted.* attributes, which are never copied, take no room from those "
     "that are",
     kRoot | kTmpfs, false, true, nullptr,
     [](const Place& place) -> std::string {
       const fs::path config = place.work / "app.CFG";
       WriteFile(config, kConfig, fs::perms(0640));
       // Their names alone fill more than a run's store.
       for (int i = 0; i < 500; ++i) {
         if (SetAttribute(config, "trusted.cfgconv.pad" + std::to_string(i),
                          "x") != 0) {
           return "no trusted.* attributes here";
         }
       }
       if (SetAttribute(config, "user.origin", "vendor") != 0) {
         return "no user.* attributes here";
       }
       return "";
     },
     0, "",
     [](const Place& place) {
       const fs::path config = place.work / "app.CFG";
       ExpectConverted(config);
       EXPECT_EQ(Attribute(config, "user.origin"), std::string("vendor"));
       EXPECT_EQ(Attribute(config, "trusted.cfgconv.pad0"), std::nullopt);
       EXPECT_EQ(ModeOf(config), 0640u);
     }},
    {"an ACL that names a user the run's user namespace does not map: "
     "refused, the configuration kept",
     kUserNamespace, false, false, nullptr,
     [](const Place& place) -> std::string {
       const fs::path config = place.work / "app.CFG";
       WriteFile(config, kConfig, fs::perms(0660));
       if (WriteAcl(config, kAliceMayWrite) != 0) return "no ACLs here";
       return "";
     },
     5, "Runtime error 005 at 0001:0071.\r\n",
     [](const Place& place) {
       const fs::path config = place.work / "app.CFG";
       EXPECT_EQ(ReadFile(config), kConfig);
       ExpectAcl(config, kAliceMayWrite);
       const fs::path copy = place.work / "app.$$$";
       EXPECT_EQ(ReadFile(copy), kConverted);
       EXPECT_EQ(ReadAcl(copy), std::nullopt);
       EXPECT_EQ(ModeOf(copy), 0600u);
     }},
    {"a file system without ACLs: the group gets what its entry and the mask "
     "both allowed",
     kStrace, false, false, "fsetxattr:error=EOPNOTSUPP",
     [](const Place& place) -> std::string {
       const fs::path config = place.work / "app.CFG";
       WriteFile(config, kConfig, fs::perms(0600));
       Acl acl = kAliceMayWrite;
       acl[2].perm = 4;  // the group may read, the mask allows rw
       if (WriteAcl(config, acl) != 0) return "no ACLs here";
       return "";
     },
     0, "",
     [](const Place& place) {
       const fs::path config = place.work / "app.CFG";
       ExpectConverted(config);
       EXPECT_EQ(ReadAcl(config), std::nullopt);
       EXPECT_EQ(ModeOf(config), 0640u);
     }},
};

class ExtendedAttributesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    std::string pattern = "/dev/shm/cfgconv-xattrs-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      shared_ = pattern;
      fs::permissions(shared_, fs::perms(0755));
    }
    if (IsRoot()) {
      // A copy of the program nobody can reach, whatever the build's folder
      // allows.
      fs::copy_file(Binary(), dir_ / "cfgconv");
      fs::permissions(dir_ / "cfgconv", fs::perms(0755));
    }
  }
  void TearDown() override {
    std::error_code ignored;
    if (!shared_.empty()) fs::remove_all(shared_, ignored);
  }

  ScopedTempDir temp_{"xattrs"};
  const fs::path dir_ = temp_.path();
  fs::path shared_;
};

TEST_F(ExtendedAttributesTest,
       TheConvertedFileGrantsNoOneMoreAndNoNamedUserLess) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.title);
    const char* missing = nullptr;
    if ((row.needs & kRoot) != 0 && !IsRoot()) missing = "root";
    if ((row.needs & kStrace) != 0 && !HaveStrace()) missing = "strace";
    if ((row.needs & kTmpfs) != 0 && shared_.empty()) missing = "/dev/shm";
    if (row.work_on_tmpfs && shared_.empty()) missing = "/dev/shm";
    if ((row.needs & kUserNamespace) != 0 && !CanMakeUserNamespace()) {
      missing = "a user namespace of its own";
    }
    if (missing != nullptr) {
      std::cout << "skipped without " << missing << ": " << row.title << "\n";
      continue;
    }
    const fs::path base = row.work_on_tmpfs ? shared_ : dir_;
    const Place place{base / "work", shared_};
    fs::remove_all(place.work);
    fs::create_directory(place.work);
    if (!shared_.empty()) {
      for (const std::string& name : Listing(shared_)) {
        if (name != "work") fs::remove_all(shared_ / name);
      }
    }
    RunOptions options;
    if (row.as_nobody) {
      ASSERT_EQ(chown(place.work.c_str(), kNobody, kNoGroup), 0);
      options.user = kNobody;
      options.binary = dir_ / "cfgconv";
    }
    if ((row.needs & kUserNamespace) != 0) {
      options.wrapper = {"unshare", "-U", "-r"};
    }
    if (row.inject != nullptr) {
      options.strace = {"-f", "-qq",
                        "-o", "/dev/null",
                        "-e", std::string("inject=") + row.inject};
    }
    const std::string cannot = row.plant(place);
    if (!cannot.empty()) {
      std::cout << "skipped, " << cannot << ": " << row.title << "\n";
      continue;
    }
    const Result result = RunCfgconv(place.work, {"app"}, options);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.output, row.report);
    row.check(place);
  }
}

// A run killed at any step of giving the converted file its attributes
// leaves a copy that grants no one more than the original: not through an
// ACL inherited from the directory, nor through group bits that stand for
// an ACL's mask.
TEST_F(ExtendedAttributesTest, ACopyLeftAtAnyStepGrantsNoOneMore) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to make files of other groups";
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  struct KillCase {
    const char* title;
    bool original_has_acl;
    const char* kill_at;
  };
  for (const KillCase& c : {
           KillCase{"inherited ACL, at its removal", false, "fremovexattr"},
           KillCase{"inherited ACL, at the change of mode", false, "fchmod"},
           KillCase{"inherited ACL, at the copy's flush", false,
                    "fsync:when=1"},
           KillCase{"own ACL, at the change of mode", true, "fchmod"},
           KillCase{"own ACL, at setting it", true, "fsetxattr"},
           KillCase{"own ACL, at the copy's flush", true, "fsync:when=1"},
       }) {
    SCOPED_TRACE(c.title);
    const fs::path work = dir_ / "kill";
    fs::remove_all(work);
    fs::create_directory(work);
    if (!c.original_has_acl &&
        WriteAcl(work, kBobMayWriteNewFiles, kDefaultAcl) != 0) {
      GTEST_SKIP() << "this file system keeps no default ACL";
    }
    WriteFile(work / "app.CFG", "1=secret\r\n", fs::perms(0640));
    ASSERT_EQ(chown((work / "app.CFG").c_str(), 0, kStaffGroup), 0);
    // Made in that directory, it has an ACL of its own from the default.
    removexattr((work / "app.CFG").c_str(), kAccessAcl);
    ASSERT_FALSE(ReadAcl(work / "app.CFG").has_value());
    ASSERT_FALSE(GrantsAnythingTo(work / "app.CFG", kBob));
    if (c.original_has_acl) {
      ASSERT_EQ(WriteAcl(work / "app.CFG", kAliceMayWrite), 0);
    }
    const Result result = RunCfgconv(
        work, {"app"},
        RunOptions{.strace = {"-f", "-qq", "-o", "/dev/null", "-e",
                              std::string("inject=") + c.kill_at +
                                  (std::string(c.kill_at).find(':') ==
                                           std::string::npos
                                       ? ":signal=KILL:when=1"
                                       : ":signal=KILL")}});
    EXPECT_EQ(result.signal, SIGKILL);
    ASSERT_TRUE(fs::exists(work / "app.$$$"));
    EXPECT_FALSE(GrantsAnythingTo(work / "app.$$$", kBob))
        << "a user of the directory's default ACL may use the copy";
    // The original's group had nothing: neither has the copy's.
    struct stat copy;
    ASSERT_EQ(stat((work / "app.$$$").c_str(), &copy), 0);
    if (c.original_has_acl) {
      const std::optional<Acl> acl = ReadAcl(work / "app.$$$");
      const bool group_may =
          acl ? std::any_of(acl->begin(), acl->end(),
                            [](const AclEntry& entry) {
                              return entry.tag == kGroupObj && entry.perm != 0;
                            })
              : (copy.st_mode & S_IRWXG) != 0;
      EXPECT_FALSE(group_may) << "the owning group may use the copy";
    }
  }
}

// An ACL too large for the run's store cannot be copied: the run refuses,
// and the copy it leaves, at every step, is its owner's alone, never one
// whose group bits stand for the ACL's mask.
TEST_F(ExtendedAttributesTest, AnAclTooLargeToTakeLeavesTheCopyPrivate) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to make files of other groups";
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  if (shared_.empty()) GTEST_SKIP() << "needs /dev/shm, which holds large ACLs";
  Acl large = {{kUserObj, 6}, {kGroupObj, 0}, {kMask, 6}, {kOther, 0}};
  for (std::uint32_t user = 20000; user < 21100; ++user) {
    large.insert(large.begin() + 1, AclEntry{kUser, 6, user});
  }
  std::sort(large.begin(), large.end(),
            [](const AclEntry& a, const AclEntry& b) {
              return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
            });
  const char* const kills[] = {"fchmod:signal=KILL:when=1",
                               "fchmod:signal=KILL:when=2", nullptr};
  for (const char* kill_at : kills) {
    SCOPED_TRACE(kill_at != nullptr ? kill_at : "no kill");
    const fs::path work = shared_ / "large";
    fs::remove_all(work);
    fs::create_directory(work);
    WriteFile(work / "app.CFG", "1=secret\r\n", fs::perms(0660));
    ASSERT_EQ(chown((work / "app.CFG").c_str(), 0, kStaffGroup), 0);
    if (WriteAcl(work / "app.CFG", large) != 0) {
      GTEST_SKIP() << "this file system holds no ACL that large";
    }
    RunOptions options;
    if (kill_at != nullptr) {
      options.strace = {"-f",        "-qq", "-o",
                        "/dev/null", "-e",  std::string("inject=") + kill_at};
    }
    const Result result = RunCfgconv(work, {"app"}, options);
    if (kill_at == nullptr) {
      EXPECT_EQ(result.status, 162);
      EXPECT_EQ(result.output, "Runtime error 162 at 0001:0071.\r\n");
    }
    ASSERT_TRUE(fs::exists(work / "app.$$$"));
    struct stat copy;
    ASSERT_EQ(stat((work / "app.$$$").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode & 077, 0u)
        << "the copy's group or others may use it: " << std::oct
        << (copy.st_mode & 07777);
    EXPECT_EQ(ReadFile(work / "app.CFG"), "1=secret\r\n");
  }
}

// A run by another user makes the copy that user's. Whoever the copy does
// not keep counts as others on it: the original owner, and, where the group
// cannot be kept, the original group's members (a 0604 whose group bits
// denied them must not let them in through the others' bits). Others then
// get no more than those had, no set-id bit names the new owner or group,
// and the new owner may read and write the copy, so the next run converts
// it again.
TEST_F(ExtendedAttributesTest, WhomTheCopyDoesNotKeepGainsNothing) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to run as nobody";
  const fs::path work = dir_ / "owners";
  fs::create_directory(work);
  ASSERT_EQ(chown(work.c_str(), kNobody, kNoGroup), 0);
  constexpr uid_t kDaemon = 1;
  struct Case {
    uid_t owner;  // kNobody: the runner's own file, whose group is not kept
    unsigned mode;
    unsigned expected;
  };
  for (const Case& c : {
           Case{kNobody, 0604, 0600},
           Case{kNobody, 0644, 0604},
           Case{kNobody, 0660, 0600},
           Case{kNobody, 0666, 0606},
           Case{kNobody, 0640, 0600},
           Case{kNobody, 02644, 0604},
           Case{kDaemon, 0644, 0604},
           Case{kDaemon, 0464, 0604},
           Case{kDaemon, 0064, 0600},
           Case{kDaemon, 04755, 0705},
           Case{kDaemon, 0606, 0600},
       }) {
    SCOPED_TRACE(testing::Message()
                 << "owner " << c.owner << ", mode " << std::oct << c.mode);
    WriteFile(work / "app.CFG", "1=a\r\n");
    ASSERT_EQ(chown((work / "app.CFG").c_str(), c.owner, kDaemonGroup), 0);
    ASSERT_EQ(chmod((work / "app.CFG").c_str(), c.mode), 0);
    const RunOptions as_nobody{.user = kNobody, .binary = dir_ / "cfgconv"};
    Result result = RunCfgconv(work, {"app"}, as_nobody);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(ModeOf(work / "app.CFG"), c.expected);
    result = RunCfgconv(work, {"app"}, as_nobody);
    EXPECT_EQ(result.status, 0) << "the next run: " << result.output;
    EXPECT_EQ(ReadFile(work / "app.CFG"), "1=a,1,1\r\n");
  }
}

}  // namespace
}  // namespace cfgconv
