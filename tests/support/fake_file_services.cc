/*
 * Keeps a small file system in memory, so that tests can make a chosen call fail and then look at
 * what was left behind. Names, open handles and locks each lead to shared file objects, so a file
 * whose name is replaced or removed lives on while a handle or lock still holds it. Most
 * operations first pass through one common entry step, which records the call, runs the test's
 * hook and looks for a planned fault before anything else is done. Writes grow the bytes at once,
 * while a separate durable size moves only when a sync or a background flush succeeds. Tests set
 * up files and faults first, run the code under test, then read the bytes, counts and recorded
 * sizes.
 */
#include "tests/support/fake_file_services.h"

#include <algorithm>
#include <cstring>

namespace cfgconv {

const char* FileCallName(FileCall call) {
  switch (call) {
    case FileCall::kOpenRead:
      return "OpenRead";
    case FileCall::kOpenWrite:
      return "OpenWrite";
    case FileCall::kRead:
      return "Read";
    case FileCall::kWrite:
      return "Write";
    case FileCall::kSync:
      return "Sync";
    case FileCall::kClose:
      return "Close";
    case FileCall::kLock:
      return "Lock";
    case FileCall::kCheckReplace:
      return "CheckReplace";
    case FileCall::kReplace:
      return "Replace";
    case FileCall::kGetAttributes:
      return "GetAttributes";
    case FileCall::kSetAttributes:
      return "SetAttributes";
    case FileCall::kFinishFlush:
      return "FinishFlush";
    case FileCall::kAny:
      return "any call";
  }
  return "?";
}

// Occurrences count from 1, as Enter records a call before looking for its fault: {kWrite, 2}
// fails the second Write, {kAny, 5} the fifth recorded call of whatever kind. Setting the same
// site again replaces the error.
void FakeFileServices::Fail(CallSite site, ErrorNumber error) {
  faults_[{site.call, site.occurrence}] = error;
}

// The write at this site still reports success; just the count it hands back is smaller, so a
// caller has to compare the two.
void FakeFileServices::StoreShort(CallSite site, std::size_t stored) {
  short_stores_[{site.call, site.occurrence}] = stored;
}

// The number goes up with each file and is not reused, so a new file under an old name can be told
// from the one it replaced.
std::shared_ptr<FakeFileServices::File> FakeFileServices::NewFile() {
  auto file = std::make_shared<File>();
  file->attributes.identity = FileIdentity{1, next_file_number_++};
  return file;
}

void FakeFileServices::Put(const std::string& name, const std::string& bytes) {
  auto file = NewFile();
  file->bytes = bytes;
  files_[name] = file;
}

// Two marks are needed: `directory` is what OpenRead, Reach and Names go by, while a false
// `regular` makes OpenWrite and CheckOriginal refuse it.
void FakeFileServices::PutDirectory(const std::string& name) {
  Put(name, "");
  File& directory = Get(name);
  directory.directory = true;
  directory.attributes.mode = 0755;
  directory.attributes.regular = false;
}

bool FakeFileServices::Exists(const std::string& name) const {
  return files_.count(name) != 0;
}

// Throws std::out_of_range if no file has the name, so tests ask Exists first where that is in
// doubt.
const std::string& FakeFileServices::Bytes(const std::string& name) const {
  return files_.at(name)->bytes;
}

FakeFileServices::File& FakeFileServices::Get(const std::string& name) {
  return *files_.at(name);
}

std::vector<std::string> FakeFileServices::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, file] : files_) {
    if (!file->directory) names.push_back(name);
  }
  return names;
}

int FakeFileServices::CallCount(FileCall call) const {
  return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

// The hook runs before faults are looked up, so it can still plan one for this very call or change
// the files it will meet. After OpenWrite and Write, a second Write looks for {kWrite, 2} and then
// {kAny, 3}; a fault for the specific call wins over one for any call.
ErrorNumber FakeFileServices::Enter(FileCall call) {
  calls_.push_back(call);
  if (before_call) before_call(call);
  for (const std::pair<FileCall, int>& site :
       {std::pair{call, CallCount(call)},
        std::pair{FileCall::kAny, static_cast<int>(calls_.size())}}) {
    if (auto fault = faults_.find(site); fault != faults_.end()) {
      return fault->second;
    }
  }
  return kNoError;
}

// Must run after Enter has recorded the Write, or the occurrences would be one behind. If both
// sites match, the smaller limit holds: 10 bytes with limits 4 and 6 store 4.
std::size_t FakeFileServices::StoredOf(std::size_t count) const {
  std::size_t stored = count;
  for (const std::pair<FileCall, int>& site :
       {std::pair{FileCall::kWrite, CallCount(FileCall::kWrite)},
        std::pair{FileCall::kAny, static_cast<int>(calls_.size())}}) {
    if (auto found = short_stores_.find(site); found != short_stores_.end()) {
      stored = std::min(stored, found->second);
    }
  }
  return stored;
}

// Looks up just the part before the last slash: "a/b/c" needs "a/b" to be a directory and does not
// check "a". A name without a slash is always reached.
ErrorNumber FakeFileServices::Reach(const std::string& name) const {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return kNoError;
  auto directory = files_.find(name.substr(0, slash));
  return directory != files_.end() && directory->second->directory
             ? kNoError
             : kPathNotFound;
}

// The pointer leads into the table of handles, so it must not be used once the handle is closed.
FakeFileServices::Open* FakeFileServices::Find(FileHandle handle) {
  auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

ErrorNumber FakeFileServices::OpenRead(const char* name, FileHandle* handle) {
  if (ErrorNumber error = Enter(FileCall::kOpenRead)) return error;
  if (ErrorNumber error = Reach(name)) return error;
  auto found = files_.find(name);
  if (found == files_.end()) return kFileNotFound;
  if (found->second->directory) return kAccessDenied;
  *handle = next_handle_++;
  handles_[*handle] = Open{found->second, 0};
  return kNoError;
}

ErrorNumber FakeFileServices::OpenWrite(const char* name,
                                        const FileIdentity* original,
                                        FileHandle* handle) {
  if (ErrorNumber error = Enter(FileCall::kOpenWrite)) return error;
  if (ErrorNumber error = Reach(name)) return error;
  auto found = files_.find(name);
  if (found != files_.end() && !found->second->character_device) {
    const FileAttributes& there = found->second->attributes;
    if (!there.regular || (there.mode & 0222) == 0) return kAccessDenied;
    // Keeps the output from replacing the very file being read, even when the two names differ.
    if (original != nullptr && there.identity == *original)
      return kAccessDenied;
  }
  // A file there is replaced by a new one; a handle still open on it keeps
  // the old one.
  if (found == files_.end() || !found->second->character_device) {
    auto file = NewFile();
    file->attributes.mode = 0600;
    files_[name] = file;
  }
  *handle = next_handle_++;
  // A character device is opened as it stands, with its file object kept; otherwise this finds the
  // file just made.
  handles_[*handle] = Open{files_[name], 0};
  return kNoError;
}

ErrorNumber FakeFileServices::Read(FileHandle handle, unsigned char* buffer,
                                   std::size_t capacity, std::size_t* count) {
  // Noted before Enter, so requests that fail are listed too.
  read_requests_.push_back(capacity);
  if (ErrorNumber error = Enter(FileCall::kRead)) return error;
  Open* open = Find(handle);
  if (open == nullptr) return kInvalidHandle;  // invalid handle
  // A read gives at most `read_chunk` bytes: 10 bytes with a chunk of 3 and a capacity of 8 come
  // as 3, 3, 3, 1 and then 0 for the end. Taking the smaller of position and size keeps the
  // subtraction from wrapping if a test has shortened the file.
  const std::string& bytes = open->file->bytes;
  const std::size_t left =
      bytes.size() - std::min(open->position, bytes.size());
  *count = std::min({capacity, left, read_chunk});
  std::memcpy(buffer, bytes.data() + open->position, *count);
  open->position += *count;
  return kNoError;
}

ErrorNumber FakeFileServices::Write(FileHandle handle,
                                    const unsigned char* bytes,
                                    std::size_t count, std::size_t* stored) {
  write_requests_.push_back(count);
  *stored = 0;
  if (ErrorNumber error = Enter(FileCall::kWrite)) return error;
  Open* open = Find(handle);
  if (open == nullptr) return kInvalidHandle;
  *stored = StoredOf(count);
  // Bytes go to the end whatever the handle's position, and the raised write count changes the
  // file's version even if nothing was stored.
  open->file->bytes.append(reinterpret_cast<const char*>(bytes), *stored);
  ++open->file->writes;
  return kNoError;
}

ErrorNumber FakeFileServices::Sync(FileHandle handle) {
  if (ErrorNumber error = Enter(FileCall::kSync)) return error;
  Open* open = Find(handle);
  if (open == nullptr) return kInvalidHandle;
  open->file->durable_size = open->file->bytes.size();
  open->file->attributes_durable = true;
  return kNoError;
}

// Records the length and makes nothing durable. It does not pass through Enter, so it neither
// counts as a call nor meets a fault.
void FakeFileServices::StartWriteBack(FileHandle handle) {
  if (Open* open = Find(handle))
    write_backs_.push_back(open->file->bytes.size());
}

// One flush can be under way at a time, which lets FinishFlush take the last entry of `flushes_`
// as the size this one began with.
bool FakeFileServices::StartFlush(FileHandle handle) {
  Open* open = Find(handle);
  if (open == nullptr || flushing_ >= 0 || refuse_flushes) return false;
  flushing_ = handle;
  polls_left_ = flush_polls;
  flushes_.push_back(open->file->bytes.size());
  return true;
}

// Returns false while the flush is still going, true once it is over or if there was none. With
// `flush_polls` at 2, two calls without `wait` return false and the third finishes; `wait` skips
// the polls left. Only the finishing call reaches Enter, so polling does not shift the occurrences
// of faults.
bool FakeFileServices::FinishFlush(bool wait, ErrorNumber* error) {
  *error = kNoError;
  if (flushing_ < 0) return true;
  if (!wait && polls_left_ > 0) {
    --polls_left_;
    return false;
  }
  const Open* open = Find(flushing_);
  // The file is held here because the hook run by Enter may close the handle. If it was closed
  // earlier there is no file, and an error is still reported but nothing becomes durable.
  const std::shared_ptr<File> file = open ? open->file : nullptr;
  flushing_ = -1;
  *error = Enter(FileCall::kFinishFlush);
  // What the flush started with is durable, unless it failed.
  if (*error == kNoError && file != nullptr) {
    // A Sync may have run since the flush began: if that made 25 bytes durable and the flush
    // started at 10, the size must stay 25.
    file->durable_size = std::max(file->durable_size, flushes_.back());
  }
  return true;
}

ErrorNumber FakeFileServices::Close(FileHandle handle) {
  if (flushing_ == handle) ++closes_while_flushing_;
  // The handle is released even when the close reports a failure.
  const bool known = handles_.erase(handle) != 0;
  if (ErrorNumber error = Enter(FileCall::kClose)) return error;
  return known ? kNoError : kInvalidHandle;
}

ErrorNumber FakeFileServices::Lock(FileHandle handle, const char* name,
                                   FileHandle* lock) {
  *lock = -1;
  if (ErrorNumber error = Enter(FileCall::kLock)) return error;
  Open* open = Find(handle);
  if (open == nullptr) return kInvalidHandle;
  // The name must still lead to the file the handle has open; if it was replaced in between, the
  // lock is refused just as when another holds it. The lock is kept apart from the handles, so it
  // outlasts a Close.
  auto named = files_.find(name);
  if (open->file->locked || named == files_.end() ||
      named->second != open->file) {
    return kSharingViolation;
  }
  open->file->locked = true;
  *lock = next_handle_++;
  locks_[*lock] = open->file;
  return kNoError;
}

void FakeFileServices::EndProgram() {
  // Unlock erases from `locks_`, so the loop starts again from the first entry each time instead
  // of stepping an iterator that is gone.
  handles_.clear();
  while (!locks_.empty()) Unlock(locks_.begin()->first);
}

void FakeFileServices::MakePrivate(FileHandle lock) {
  auto found = locks_.find(lock);
  if (found != locks_.end()) found->second->attributes.mode = 0600;
}

void FakeFileServices::Unlock(FileHandle lock) {
  auto found = locks_.find(lock);
  if (found == locks_.end()) return;
  found->second->locked = false;
  locks_.erase(found);
}

namespace {

// The write count fills the last two places in lieu of a clock: a file of 5 bytes after two writes
// is {5, 2, 2}, so a rewrite of equal length still shows.
FileVersion VersionOf(const FakeFileServices::File& file) {
  return {file.bytes.size(), file.writes, file.writes};
}

// What the system's services refuse to replace: 5 unless `file` is the
// regular, writable file `expected` tells of, unchanged.
ErrorNumber CheckOriginal(const FakeFileServices::File& file,
                          const FileAttributes& expected) {
  const FileAttributes& there = file.attributes;
  if (!there.regular || file.character_device || (there.mode & 0222) == 0 ||
      there.identity != expected.identity ||
      VersionOf(file) != expected.version) {
    return kAccessDenied;
  }
  return kNoError;
}

}  // namespace

ErrorNumber FakeFileServices::CheckReplace(const char* name,
                                           const FileAttributes& expected) {
  if (ErrorNumber error = Enter(FileCall::kCheckReplace)) return error;
  auto found = files_.find(name);
  if (found == files_.end()) return kFileNotFound;
  return CheckOriginal(*found->second, expected);
}

ErrorNumber FakeFileServices::Replace(const char* replacement, FileHandle made,
                                      const char* original, FileHandle /*kept*/,
                                      const FileAttributes& expected,
                                      ReplaceOutcome* outcome) {
  *outcome = ReplaceOutcome::kNotReplaced;
  if (ErrorNumber error = Enter(FileCall::kReplace)) {
    // Lets a test choose which outcome goes with a planned failure, since a caller may treat the
    // two differently.
    if (replace_fails_as_erase) *outcome = ReplaceOutcome::kRefused;
    return error;
  }
  auto from = files_.find(replacement);
  auto to = files_.find(original);
  // Nothing is moved where either name reaches no file.
  *outcome = ReplaceOutcome::kRefused;
  if (from == files_.end() || to == files_.end()) return kFileNotFound;
  if (ErrorNumber error = CheckOriginal(*to->second, expected)) return error;
  // `made` is looked up among the locks, not the open handles: the caller must hold a lock on the
  // very file that `replacement` names.
  auto lock = locks_.find(made);
  if (lock == locks_.end() || lock->second != from->second) {
    return kAccessDenied;
  }
  // The file object moves with its identity, bytes and lock; handles open on the old file keep
  // that one.
  to->second = from->second;
  files_.erase(from);
  *outcome = ReplaceOutcome::kReplaced;
  return kNoError;
}

bool FakeFileServices::IsCharacterDevice(FileHandle handle) {
  Open* open = Find(handle);
  return open != nullptr && open->file->character_device;
}

ErrorNumber FakeFileServices::GetAttributes(FileHandle handle,
                                            FileAttributes* attributes) {
  if (ErrorNumber error = Enter(FileCall::kGetAttributes)) return error;
  Open* open = Find(handle);
  if (open == nullptr) return kInvalidHandle;
  *attributes = open->file->attributes;
  // Worked out at the time of asking, so a later Write makes this copy out of date and
  // CheckOriginal then refuses the replace.
  attributes->version = VersionOf(*open->file);
  attributes->regular =
      open->file->attributes.regular && !open->file->character_device;
  return kNoError;
}

ErrorNumber FakeFileServices::SetAttributes(FileHandle handle,
                                            const FileAttributes& attributes) {
  if (ErrorNumber error = Enter(FileCall::kSetAttributes)) return error;
  Open* open = Find(handle);
  if (open == nullptr) return kInvalidHandle;
  // Mode, owner and group are taken over; identity and the regular mark stay the file's own. A
  // mode of 0444 is kept as 0644.
  FileAttributes& kept = open->file->attributes;
  // As the system's services do: never read-only.
  kept.mode =
      (attributes.mode & 0222) == 0 ? attributes.mode | 0200 : attributes.mode;
  kept.owner = attributes.owner;
  kept.group = attributes.group;
  // A Sync is needed after this to make the attributes durable again; FinishFlush covers the bytes
  // alone.
  open->file->attributes_durable = false;
  return kNoError;
}

}  // namespace cfgconv
