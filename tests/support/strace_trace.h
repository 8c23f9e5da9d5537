#ifndef CFGCONV_TESTS_SUPPORT_STRACE_TRACE_H_
#define CFGCONV_TESTS_SUPPORT_STRACE_TRACE_H_

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cfgconv {

// A strace record of a run is read as a run in one directory: fds are
// followed from the opens, dups and closes to the inodes of that directory's
// names. Calls on other paths (shared libraries, /proc) are left out; a call
// the reader does not know, on that directory or a file in it, is an error,
// so that a new kind of call is never taken as harmless.

enum class OpKind {
  // Directory operations.
  kCreate,
  kUnlink,
  kRename,
  kExchange,
  // A file's data, and its directory's fsync. Each end names its begin.
  kWriteBegin,
  kWriteEnd,
  kSyncBegin,
  kSyncEnd,
  kDirSyncBegin,
  kDirSyncEnd,
};

// One step of a run, as it matters to what the disk keeps.
struct Op {
  OpKind kind;
  std::string name;   // create, unlink; a rename's source; an exchange's first
  std::string other;  // a rename's target; an exchange's second
  int inode = -1;     // what `name` named; a write's or sync's file
  int other_inode = -1;   // what `other` named, for an exchange
  std::size_t begin = 0;  // for an end: the index of its begin
  std::size_t line = 0;   // in the trace, from 1
};

// A run read from its trace. Inode 0 is NAME.CFG as it was before the run.
struct Trace {
  std::string config;  // NAME.CFG
  std::vector<Op> ops;
  std::vector<std::string> lines;
  std::vector<std::string> errors;
  int inodes = 1;
  std::map<std::string, int> end;  // the directory as the run left it
  std::set<int> threads;           // that touched the directory's files
  int writes = 0;
};

// Reads a strace record (-f, -yy, -X raw or the default names) of a run
// whose directory is `dir`, started in `cwd`, on `config`, which was `dir`'s
// only name.
Trace ReadTrace(const std::string& text, const std::filesystem::path& cwd,
                const std::filesystem::path& dir, const std::string& config);

// The lines, each ended by a line feed: errors to print.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_STRACE_TRACE_H_
