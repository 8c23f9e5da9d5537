// What every FileServices must do: the system's own on real files and the
// fake the other tests run on, so that the fake cannot drift from them.
// Each system's services are instantiated in a test file of that system's.
#include "tests/file_services_contract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "system/file_services.h"
#include "tests/support/fake_files_subject.h"

namespace cfgconv {
namespace {

// Drives a FileServices through opening, writing, locking and replacing files, and checks the
// outcome both through the services and through the subject, which sees the same files from
// outside them. The steps come from one procedure: a copy is written, given the original's
// attributes, locked, and put in the original's place by Replace. Names are held as leaves: the
// subject's own methods take the leaf, while the services are given what Name() makes of it.
// Tables whose rows would disturb each other make a new subject for each row.
constexpr const char* kOriginal = "app.CFG";
constexpr const char* kCopy = "app.$$$";

// `size` bytes taking every value, in a pattern that shifts every 256
// bytes, so that a block lost, repeated or out of place shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // 7 is odd, so i * 7 runs through all 256 values in each block of 256 bytes, and i / 256 adds
    // the block's number: byte 0 is 0, byte 256 is 1792 + 1, which is 1 modulo 256. The pattern
    // starts over after 65536 bytes.
    bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
  }
  return bytes;
}

// Reads the open file to its end, `capacity` bytes at most a call.
std::string ReadToEnd(FileServices& files, FileHandle handle,
                      std::size_t capacity) {
  std::string bytes;
  // The capacity must be above 0, since a read of no bytes would look like the end of the file.
  std::vector<unsigned char> buffer(capacity);
  for (;;) {
    std::size_t count = 0;
    const ErrorNumber error =
        files.Read(handle, buffer.data(), capacity, &count);
    EXPECT_EQ(error, kNoError);
    // Only a count of 0 ends the file. A read shorter than the capacity is valid and the loop goes
    // on. After an error the bytes read so far are returned, with the failure already recorded.
    if (error != kNoError || count == 0) return bytes;
    EXPECT_LE(count, capacity);
    bytes.append(reinterpret_cast<const char*>(buffer.data()), count);
  }
}

// Writes `bytes` whole, `piece` bytes a call; false where a call failed or
// stored fewer than it was given.
bool WritePieces(FileServices& files, FileHandle handle,
                 const std::string& bytes, std::size_t piece) {
  // The piece must be above 0 or the loop would not advance. Empty bytes make no call and give
  // true.
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    // The last piece is what remains: 70000 bytes in pieces of 65536 are written as 65536 and then
    // 4464.
    const std::size_t count = std::min(piece, bytes.size() - at);
    std::size_t stored = 0;
    if (files.Write(handle,
                    reinterpret_cast<const unsigned char*>(bytes.data() + at),
                    count, &stored) != kNoError ||
        stored != count) {
      return false;
    }
  }
  return true;
}

// The attributes the file `name` has now, read through `files`.
FileAttributes AttributesOf(FileServices& files, const std::string& name) {
  // A new handle is opened for each call, so the answer describes what the name reaches now and
  // not what an older handle still has open. The checks are EXPECT because ASSERT cannot be used
  // in a function that returns a value.
  FileAttributes attributes;
  FileHandle handle = -1;
  EXPECT_EQ(files.OpenRead(name.c_str(), &handle), kNoError) << name;
  EXPECT_EQ(files.GetAttributes(handle, &attributes), kNoError) << name;
  EXPECT_EQ(files.Close(handle), kNoError) << name;
  return attributes;
}

TEST_P(FileServicesContract, WhatIsWrittenIsReadBackWhole) {
  struct Case {
    std::size_t size;
    std::size_t write_piece;
    std::size_t read_capacity;
  };
  // The sizes aim at the edges. With 0 bytes no Write is made, yet the file must exist and be
  // empty. 511 is 73 reads of 7, so the end falls exactly between two reads. 70000 written 3 at a
  // time ends with a single byte, and is then read with room to spare. The rows share one subject,
  // so from the second on OpenWrite meets the previous row's file.
  for (const Case& c : {Case{0, 1, 16}, Case{1, 1, 1}, Case{511, 100, 7},
                        Case{70000, 65536, 4096}, Case{70000, 3, 70001}}) {
    SCOPED_TRACE(testing::Message()
                 << c.size << " bytes, written " << c.write_piece
                 << " a call, read " << c.read_capacity << " a call");
    const std::string bytes = Pattern(c.size);
    const std::string name = Name(kCopy);
    FileHandle out = -1;
    ASSERT_EQ(files().OpenWrite(name.c_str(), nullptr, &out), kNoError);
    EXPECT_TRUE(WritePieces(files(), out, bytes, c.write_piece));
    // AwaitWrites and Sync need the handle still open, so both come before Close. The bytes are
    // compared only after all three.
    EXPECT_EQ(files().AwaitWrites(out), kNoError);
    EXPECT_EQ(files().Sync(out), kNoError);
    EXPECT_EQ(files().Close(out), kNoError);
    // What another program finds there, and what a read through the
    // services gives, to its end and past it.
    EXPECT_EQ(subject_->Bytes(kCopy), bytes);
    FileHandle in = -1;
    ASSERT_EQ(files().OpenRead(name.c_str(), &in), kNoError);
    EXPECT_EQ(ReadToEnd(files(), in, c.read_capacity), bytes);
    unsigned char spare[4];
    // Starts at 1 so that a Read at the end which leaves the count unset fails the check for 0.
    std::size_t count = 1;
    EXPECT_EQ(files().Read(in, spare, sizeof spare, &count), kNoError);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(files().Close(in), kNoError);
  }
}

TEST_P(FileServicesContract, ANameThatReachesNoFileToReadOrWriteIsTold) {
  struct Case {
    const char* title;
    std::function<void(FileServicesSubject&)> prepare;
    const char* leaf;
    ErrorNumber read_error;
    ErrorNumber write_error;
  };
  // A missing file fails to be read but is made by a write, while a missing directory is not made
  // for either and gives a different error from a missing file.
  for (const Case& c : {
           Case{"a missing file", [](FileServicesSubject&) {}, "none.CFG",
                kFileNotFound, kNoError},
           Case{"a file in a missing directory", [](FileServicesSubject&) {},
                "none/app.CFG", kPathNotFound, kPathNotFound},
           Case{"a directory",
                [](FileServicesSubject& s) { s.MakeDirectory("folder"); },
                "folder", kAccessDenied, kAccessDenied},
       }) {
    SCOPED_TRACE(c.title);
    // The new subject keeps the rows apart. It is made before the assignment destroys the old one,
    // so for a moment both exist.
    subject_ = GetParam().make();
    c.prepare(*subject_);
    const std::string name = Name(c.leaf);
    FileHandle handle = -1;
    // Reading has to be tried before writing: OpenWrite makes none.CFG, and a read after it would
    // find the file.
    EXPECT_EQ(files().OpenRead(name.c_str(), &handle), c.read_error);
    if (c.read_error == kNoError) {
      EXPECT_EQ(files().Close(handle), kNoError);
    }
    EXPECT_EQ(files().OpenWrite(name.c_str(), nullptr, &handle), c.write_error);
    if (c.write_error == kNoError) {
      EXPECT_EQ(files().Close(handle), kNoError);
      EXPECT_TRUE(subject_->Exists(c.leaf));
    }
  }
}

TEST_P(FileServicesContract, OpenWriteRefusesWhatItMustNotErase) {
  struct Case {
    const char* title;
    bool read_only;
    bool given_as_original;
    ErrorNumber expected;
  };
  for (const Case& c : {
           Case{"a writable file", false, false, kNoError},
           Case{"a read-only file", true, false, kAccessDenied},
           Case{"the original the copy is for", false, true, kAccessDenied},
           Case{"a read-only original", true, true, kAccessDenied},
       }) {
    SCOPED_TRACE(c.title);
    subject_ = GetParam().make();
    subject_->Put(kCopy, "what was there\r\n");
    const FileIdentity there = AttributesOf(files(), Name(kCopy)).identity;
    // Differs from the file there in its number alone. It is given in place of null so that
    // OpenWrite has an identity to compare and must find that it is another file.
    const FileIdentity elsewhere{there.device, there.number + 1};
    if (c.read_only) subject_->MakeReadOnly(kCopy);
    FileHandle out = -1;
    ASSERT_EQ(
        files().OpenWrite(Name(kCopy).c_str(),
                          c.given_as_original ? &there : &elsewhere, &out),
        c.expected);
    // A refusal must come before anything is erased, so the old bytes are still whole. No handle
    // was opened, and there is none to close.
    if (c.expected != kNoError) {
      EXPECT_EQ(subject_->Bytes(kCopy), "what was there\r\n");
      continue;
    }
    // The file there is erased, not written through: a new one, its
    // owner's alone, holds only what is written now.
    EXPECT_TRUE(WritePieces(files(), out, "new", 3));
    FileAttributes made;
    EXPECT_EQ(files().GetAttributes(out, &made), kNoError);
    EXPECT_EQ(files().Close(out), kNoError);
    // Shorter than what was there on purpose: writing over the old bytes without erasing them
    // would leave "newt was there".
    EXPECT_EQ(subject_->Bytes(kCopy), "new");
    if (subject_->posix_modes()) {
      // The mask keeps the permission bits and drops the file type. Files put there by the subject
      // have 0644, so 0600 shows that the old file's mode was not carried over.
      EXPECT_EQ(made.mode & 07777, 0600u);
    }
  }
}

TEST_P(FileServicesContract, ACallOnAClosedHandleFails) {
  subject_->Put(kOriginal, "1=a\r\n");
  FileHandle in = -1;
  ASSERT_EQ(files().OpenRead(Name(kOriginal).c_str(), &in), kNoError);
  // The number stays in `in` after this. Nothing may be opened between here and the calls below,
  // because a system can give a closed handle's number to the next file opened, and the calls
  // would then reach that file.
  ASSERT_EQ(files().Close(in), kNoError);
  unsigned char buffer[8];
  std::size_t count = 0;
  EXPECT_NE(files().Read(in, buffer, sizeof buffer, &count), kNoError);
  EXPECT_NE(files().Write(in, buffer, sizeof buffer, &count), kNoError);
  EXPECT_NE(files().Sync(in), kNoError);
  EXPECT_NE(files().Close(in), kNoError);
  FileAttributes attributes;
  EXPECT_NE(files().GetAttributes(in, &attributes), kNoError);
}

// A second program's way in: its open, then its lock; 0, or the first
// error number met, with what it opened closed again.
ErrorNumber OpenAndLock(FileServices& files, const std::string& name,
                        FileHandle* lock) {
  FileHandle handle = -1;
  if (ErrorNumber error = files.OpenRead(name.c_str(), &handle)) return error;
  // The handle is closed whether or not the lock was given, so what comes back in `lock` has to
  // stand without it. On success the caller must end it with Unlock.
  const ErrorNumber error = files.Lock(handle, name.c_str(), lock);
  EXPECT_EQ(files.Close(handle), kNoError);
  return error;
}

TEST_P(FileServicesContract, ALockKeepsOutEveryOtherUntilItEnds) {
  subject_->Put(kOriginal, "1=a\r\n");
  const std::string name = Name(kOriginal);
  FileHandle held = -1;
  ASSERT_EQ(OpenAndLock(files(), name, &held), kNoError);
  // It outlasts the close of the handle it was taken on.
  FileHandle second = -1;
  // The refusal may come from the open or from the lock: OpenAndLock returns whichever fails
  // first, and the contract asks only for the same error number.
  EXPECT_EQ(OpenAndLock(files(), name, &second), kSharingViolation);
  files().Unlock(held);
  ASSERT_EQ(OpenAndLock(files(), name, &second), kNoError);
  files().Unlock(second);
}

TEST_P(FileServicesContract, ALockIsRefusedWhereTheNameReachesAnotherFile) {
  subject_->Put(kOriginal, "1=a\r\n");
  // The same bytes as the original, so that only the identity of the files can tell them apart.
  subject_->Put(kCopy, "1=a\r\n");
  FileHandle in = -1;
  ASSERT_EQ(files().OpenRead(Name(kOriginal).c_str(), &in), kNoError);
  FileHandle lock = -1;
  // The handle is open on the original while the name leads to the copy. Lock has to compare the
  // two and refuse, although neither file is locked by anyone.
  EXPECT_EQ(files().Lock(in, Name(kCopy).c_str(), &lock), kSharingViolation);
  EXPECT_EQ(files().Close(in), kNoError);
  // Refused, it held nothing: the file can be locked by its own name.
  ASSERT_EQ(OpenAndLock(files(), Name(kOriginal), &lock), kNoError);
  files().Unlock(lock);
}

TEST_P(FileServicesContract, MakePrivateLeavesTheFileItsOwnersAlone) {
  if (!subject_->posix_modes()) GTEST_SKIP() << "no permission bits";
  subject_->Put(kCopy, "1=a\r\n");
  FileHandle lock = -1;
  ASSERT_EQ(OpenAndLock(files(), Name(kCopy), &lock), kNoError);
  // Shows the mode before the change, so that 0600 at the end is known to come from MakePrivate.
  // It also requires that the file can be opened for reading while it is locked.
  EXPECT_EQ(AttributesOf(files(), Name(kCopy)).mode & 07777, 0644u);
  // Works on the lock's handle, so it must come before Unlock. It has no result checked here; the
  // mode read afterwards is the proof.
  files().MakePrivate(lock);
  files().Unlock(lock);
  EXPECT_EQ(AttributesOf(files(), Name(kCopy)).mode & 07777, 0600u);
}

TEST_P(FileServicesContract, AttributesTellTheFileAndWhatChangedInIt) {
  subject_->Put(kOriginal, "1=a\r\n");
  subject_->Put(kCopy, "1=a\r\n");
  const FileAttributes first = AttributesOf(files(), Name(kOriginal));
  EXPECT_TRUE(first.regular);
  // "1=a\r\n" is 5 bytes, the line end counted as two. The 5 appended below make 10.
  EXPECT_EQ(first.version.size, 5u);
  if (subject_->posix_modes()) {
    EXPECT_EQ(first.mode & 07777, 0644u);
  }
  // The same file through another open, and another file the same.
  const FileAttributes again = AttributesOf(files(), Name(kOriginal));
  EXPECT_EQ(again.identity, first.identity);
  EXPECT_EQ(again.version, first.version);
  // The contents are equal, so the identity must come from the file itself and not from what it
  // holds.
  EXPECT_NE(AttributesOf(files(), Name(kCopy)).identity, first.identity);
  subject_->Append(kOriginal, "2=b\r\n");
  const FileAttributes changed = AttributesOf(files(), Name(kOriginal));
  // Writing to a file changes its version but not its identity, which is how a changed original is
  // told from another file under its name.
  EXPECT_EQ(changed.identity, first.identity);
  EXPECT_EQ(changed.version.size, 10u);
  EXPECT_NE(changed.version, first.version);
}

TEST_P(FileServicesContract, SetAttributesGivesTheModeButNeverReadOnly) {
  if (!subject_->posix_modes()) GTEST_SKIP() << "no permission bits";
  struct Case {
    std::uint32_t given;
    std::uint32_t expected;
  };
  // The owner's write bit, 0200, is added where it is absent: 0444 becomes 0644 and 0400 becomes
  // 0600. The other three have it already and must arrive unchanged, the group's write bit of 0664
  // included.
  for (const Case& c : {Case{0640, 0640}, Case{0600, 0600}, Case{0664, 0664},
                        Case{0444, 0644}, Case{0400, 0600}}) {
    SCOPED_TRACE(testing::Message() << std::oct << c.given);
    subject_ = GetParam().make();
    subject_->Put(kOriginal, "1=a\r\n");
    FileAttributes attributes = AttributesOf(files(), Name(kOriginal));
    // Only the mode is replaced; the other attributes stay those of a real file.
    attributes.mode = c.given;
    FileHandle out = -1;
    ASSERT_EQ(files().OpenWrite(Name(kCopy).c_str(), nullptr, &out), kNoError);
    EXPECT_EQ(files().SetAttributes(out, attributes), kNoError);
    EXPECT_EQ(files().Close(out), kNoError);
    EXPECT_EQ(AttributesOf(files(), Name(kCopy)).mode & 07777, c.expected);
  }
}

TEST_P(FileServicesContract, AReadOnlyOriginalsAttributesLeaveTheCopyWritable) {
  subject_->Put(kOriginal, "1=a\r\n");
  subject_->MakeReadOnly(kOriginal);
  // Taken after MakeReadOnly, so that the attributes handed to the copy are those of a read-only
  // file. CheckReplace is then the measure of whether a file is writable, which also works where
  // there are no permission bits.
  const FileAttributes original = AttributesOf(files(), Name(kOriginal));
  FileHandle out = -1;
  ASSERT_EQ(files().OpenWrite(Name(kCopy).c_str(), nullptr, &out), kNoError);
  EXPECT_EQ(files().SetAttributes(out, original), kNoError);
  EXPECT_EQ(files().Close(out), kNoError);
  // Only a file someone may write can be replaced, and the original,
  // read-only, cannot.
  EXPECT_EQ(files().CheckReplace(Name(kCopy).c_str(),
                                 AttributesOf(files(), Name(kCopy))),
            kNoError);
  EXPECT_EQ(files().CheckReplace(Name(kOriginal).c_str(), original),
            kAccessDenied);
}

TEST_P(FileServicesContract, CheckReplaceRefusesAnythingButTheFileAsItWas) {
  struct Case {
    const char* title;
    std::function<void(FileServicesSubject&)> change;
    const char* checked;  // the name given to CheckReplace
    ErrorNumber expected;
  };
  const auto nothing = [](FileServicesSubject&) {};
  // Each row breaks one condition: the version, the right to write, the identity, or being a file
  // at all. The copy holds the same bytes as the original, so the row for another file can be
  // refused only by identity. A name with no file keeps its own error.
  for (const Case& c : {
           Case{"the same file", nothing, kOriginal, kNoError},
           Case{"a file written to since",
                [](FileServicesSubject& s) { s.Append(kOriginal, "2=b\r\n"); },
                kOriginal, kAccessDenied},
           Case{"a file made read-only since",
                [](FileServicesSubject& s) { s.MakeReadOnly(kOriginal); },
                kOriginal, kAccessDenied},
           Case{"another file", nothing, kCopy, kAccessDenied},
           Case{"a directory",
                [](FileServicesSubject& s) { s.MakeDirectory("folder"); },
                "folder", kAccessDenied},
           Case{"no file", nothing, "none.CFG", kFileNotFound},
       }) {
    SCOPED_TRACE(c.title);
    subject_ = GetParam().make();
    subject_->Put(kOriginal, "1=a\r\n");
    subject_->Put(kCopy, "1=a\r\n");
    // Must be taken before the change, as it stands for the file as it was when the run first saw
    // it.
    const FileAttributes expected = AttributesOf(files(), Name(kOriginal));
    c.change(*subject_);
    EXPECT_EQ(files().CheckReplace(Name(c.checked).c_str(), expected),
              c.expected);
    // CheckReplace only answers; whatever it says, the copy is left as it was.
    EXPECT_EQ(subject_->Bytes(kCopy), "1=a\r\n");
  }
}

// The two files a replacement takes, as a run leaves them for it: the
// original locked and its attributes taken, the copy written, closed and
// locked. A run holds no more than these two locks.
struct Prepared {
  // Its identity also goes to OpenWrite, so that the copy cannot be written over the original.
  FileAttributes expected;
  // The lock handles, not those the files were opened with, which are closed by the time Replace
  // is called.
  FileHandle kept = -1;
  FileHandle made = -1;
};

// A Replace of the prepared files, and where it leaves them.
struct ReplaceCase {
  const char* title;
  // Changes what Replace is given.
  std::function<void(Prepared&)> change;
  const char* original;  // the name given as the original's
  ErrorNumber expected;
  ReplaceOutcome outcome;
  const char* original_holds;  // afterwards; null: no file there
  // Null as above: once the copy has taken the original's place, no file is left under the copy's
  // name.
  const char* copy_holds;
};

// Prepares the two files on a new subject of `maker`'s, changes what
// Replace is then given as `c` says, and checks what it does.
void CheckReplaceCase(const SubjectMaker& maker, const ReplaceCase& c) {
  // A failed ASSERT leaves only this function, so a table calling it still goes on to its next
  // row.
  SCOPED_TRACE(c.title);
  const std::unique_ptr<FileServicesSubject> subject = maker.make();
  FileServices& files = subject->files();
  const auto name = [&](const char* leaf) { return subject->Name(leaf); };
  subject->Put(kOriginal, "old\r\n");
  Prepared prepared;
  FileHandle in = -1;
  ASSERT_EQ(files.OpenRead(name(kOriginal).c_str(), &in), kNoError);
  ASSERT_EQ(files.GetAttributes(in, &prepared.expected), kNoError);
  ASSERT_EQ(files.Lock(in, name(kOriginal).c_str(), &prepared.kept), kNoError);
  ASSERT_EQ(files.Close(in), kNoError);
  FileHandle out = -1;
  ASSERT_EQ(
      files.OpenWrite(name(kCopy).c_str(), &prepared.expected.identity, &out),
      kNoError);
  ASSERT_TRUE(WritePieces(files, out, "new\r\n", 5));
  // The lock is taken while the copy is still open for writing, since Lock needs an open handle,
  // and it is kept past the Close.
  ASSERT_EQ(files.Lock(out, name(kCopy).c_str(), &prepared.made), kNoError);
  ASSERT_EQ(files.Sync(out), kNoError);
  ASSERT_EQ(files.Close(out), kNoError);
  // Passing here shows that the files are in order, so a refusal by Replace can come only from
  // what the case changes next.
  ASSERT_EQ(files.CheckReplace(name(kOriginal).c_str(), prepared.expected),
            kNoError);
  // Kept aside because a case may overwrite prepared.made. With the original's lock put there,
  // unlocking through `prepared` would end that lock twice and leave the copy's held.
  const FileHandle made = prepared.made;
  c.change(prepared);

  // Starts at a value that no case expects, so Replace must set the outcome on a refusal as well
  // as on success.
  ReplaceOutcome outcome = ReplaceOutcome::kSwapped;
  EXPECT_EQ(files.Replace(name(kCopy).c_str(), prepared.made,
                          name(c.original).c_str(), prepared.kept,
                          prepared.expected, &outcome),
            c.expected);
  EXPECT_EQ(outcome, c.outcome);
  // Replace leaves both locks to its caller, whether it replaced or refused, and they are ended
  // before the files are looked at.
  files.Unlock(made);
  files.Unlock(prepared.kept);
  EXPECT_EQ(subject->Exists(kOriginal), c.original_holds != nullptr);
  if (c.original_holds != nullptr) {
    EXPECT_EQ(subject->Bytes(kOriginal), c.original_holds);
  }
  EXPECT_EQ(subject->Exists(kCopy), c.copy_holds != nullptr);
  if (c.copy_holds != nullptr) {
    EXPECT_EQ(subject->Bytes(kCopy), c.copy_holds);
  }
  // A refused Replace must not create the missing original by moving the copy to its name.
  EXPECT_FALSE(subject->Exists("none.CFG"));
}

TEST_P(FileServicesContract, ReplaceTellsWhereItLeavesBothFiles) {
  const auto nothing = [](Prepared&) {};
  // The rows alter what Replace is told, not the files: adding 1 to the size claims 6 bytes for a
  // file of 5, which looks to Replace like a file changed since. In each refused row both files
  // must keep their bytes under their own names.
  for (const ReplaceCase& c : {
           ReplaceCase{"all as prepared", nothing, kOriginal, kNoError,
                       ReplaceOutcome::kReplaced, "new\r\n", nullptr},
           ReplaceCase{"an original changed since its attributes were taken",
                       [](Prepared& p) { ++p.expected.version.size; },
                       kOriginal, kAccessDenied, ReplaceOutcome::kRefused,
                       "old\r\n", "new\r\n"},
           ReplaceCase{"another file than the one taken",
                       [](Prepared& p) { ++p.expected.identity.number; },
                       kOriginal, kAccessDenied, ReplaceOutcome::kRefused,
                       "old\r\n", "new\r\n"},
           ReplaceCase{"an original that is not there", nothing, "none.CFG",
                       kFileNotFound, ReplaceOutcome::kRefused, "old\r\n",
                       "new\r\n"},
       }) {
    CheckReplaceCase(GetParam(), c);
  }
}

TEST_P(FileServicesContract, ReplaceRefusesALockOnAnotherFileThanTheCopy) {
  // Replace is given the copy's name with a handle that reaches the original, so it must check
  // that name and lock belong to the same file before it moves anything.
  CheckReplaceCase(GetParam(), {"the original's lock given as the copy's",
                                [](Prepared& p) { p.made = p.kept; }, kOriginal,
                                kAccessDenied, ReplaceOutcome::kRefused,
                                "old\r\n", "new\r\n"});
}

TEST_P(FileServicesContract, ACharacterDeviceIsToldFromAPlainFile) {
  subject_->Put(kOriginal, "1=a\r\n");
  FileHandle in = -1;
  ASSERT_EQ(files().OpenRead(Name(kOriginal).c_str(), &in), kNoError);
  EXPECT_FALSE(files().IsCharacterDevice(in));
  EXPECT_EQ(files().Close(in), kNoError);

  const std::string device = subject_->CharacterDevice();
  // Without a device's name the rest has nothing to open, so the test stops here. The name is used
  // as the subject gives it, without Name().
  ASSERT_FALSE(device.empty());
  ASSERT_EQ(files().OpenRead(device.c_str(), &in), kNoError);
  EXPECT_TRUE(files().IsCharacterDevice(in));
  FileAttributes attributes;
  EXPECT_EQ(files().GetAttributes(in, &attributes), kNoError);
  EXPECT_FALSE(attributes.regular);
  EXPECT_EQ(files().Close(in), kNoError);
  // Never erased: refused, or opened as the device it is.
  FileHandle out = -1;
  const ErrorNumber error = files().OpenWrite(device.c_str(), nullptr, &out);
  // Both answers are allowed, but each is held to its own rule: an opened handle must still be the
  // device and not a plain file made in its place, and a refusal must be kAccessDenied.
  if (error == kNoError) {
    EXPECT_TRUE(files().IsCharacterDevice(out));
    EXPECT_EQ(files().Close(out), kNoError);
  } else {
    EXPECT_EQ(error, kAccessDenied);
  }
}

// Runs every test above once on the fake. SubjectName takes the maker's name as the suffix of each
// test's name, so it must keep to the characters GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(
    Fake, FileServicesContract,
    testing::Values(SubjectMaker{
        "Fake", [] { return std::make_unique<FakeFilesSubject>(); }}),
    SubjectName);

}  // namespace
}  // namespace cfgconv
