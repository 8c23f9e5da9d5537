#ifndef CFGCONV_TESTS_SUPPORT_POWER_CUT_MODEL_H_
#define CFGCONV_TESTS_SUPPORT_POWER_CUT_MODEL_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/strace_trace.h"

namespace cfgconv {

// Every state a power cut could leave on the disk during a run read from
// its trace, under two models of what a file system keeps:
// In-order metadata (ext4's default journal):
//   - The directory operations (a create by an open with O_CREAT, unlink,
//     rename, and rename with any flags, RENAME_NOREPLACE and
//     RENAME_EXCHANGE among them) reach the disk as a prefix, in program
//     order: a cut keeps all those made before it, and none after.
// Weak (what POSIX alone promises):
//   - Each create, unlink, rename and exchange is atomic, but persists
//     independently of the others until an fsync of the directory (fsync on
//     the directory's fd, begun after it, and returned) makes it and all
//     earlier directory operations durable. So a cut keeps those, plus any
//     subset of the later ones.
//   - Each operation is a set of entry assignments, made with the inodes the
//     program saw when it made the call: create: name -> new inode; unlink:
//     name -> none; rename(a, b): a -> none, b -> inode(a); exchange(a, b):
//     a -> inode(b), b -> inode(a). A kept subset applies in program order.
// In both:
//   - A file's data and size persist as they stood when its last completed
//     fsync or fdatasync began; an fsync or fdatasync of a file persists
//     nothing of its name. Once a write (or truncation) has begun after that
//     point, or was under way when the sync began, the content is unknown,
//     and cannot count as the old or the converted text.
//   - sync_file_range persists nothing; closing persists nothing; a call that
//     failed persists nothing.
//   - NAME.CFG is on the disk, synced, before the run.

// What a name holds after a cut.
enum class Content { kOld, kConverted, kEmpty, kUnknown };
const char* Describe(Content content);

// The names of the directory after a cut and what each holds; a missing
// name has no entry.
using DiskState = std::map<std::string, Content>;
std::string Describe(const DiskState& state);

enum class Model { kInOrder, kWeak };
const char* Describe(Model model);

// Every state a cut can leave under `model`, each with the first cut found
// to leave it.
struct Cuts {
  std::map<DiskState, std::string> states;
  std::string error;
};
Cuts StatesAfterACut(const Trace& trace, Model model);

// What is wrong with a state for the configuration `config`, or nothing:
// it must exist and hold exactly the old or exactly the converted text.
std::optional<std::string> Fault(const DiskState& state,
                                 const std::string& config);
// The states of `cuts` that have a fault.
std::vector<DiskState> FaultyStates(const Cuts& cuts,
                                    const std::string& config);

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_POWER_CUT_MODEL_H_
