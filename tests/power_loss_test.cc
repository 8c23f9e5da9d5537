// A power cut at any moment of a run must leave NAME.CFG whole. The built
// program's calls on a real file are recorded with strace, and every state a
// cut could leave on the disk is derived from them under two models of what
// a file system keeps:
//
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
//
// In every state a cut can leave, NAME.CFG must exist and hold exactly the
// old or exactly the converted text. Where a NAME.$$$ is left beside it, the
// next run must convert what NAME.CFG holds, whatever NAME.$$$ holds.
//
// A trace is read as a run in one directory: fds are followed from the
// opens, dups and closes to the inodes of that directory's names. Calls on
// other paths (shared libraries, /proc) are left out; a call the reader
// does not know, on that directory or a file in it, is an error, so that a
// new kind of call is never taken as harmless.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace cfgconv {
namespace {

namespace fs = std::filesystem;

// What a name holds after a cut.
enum class Content { kOld, kConverted, kEmpty, kUnknown };

const char* Describe(Content content) {
  switch (content) {
    case Content::kOld:
      return "old";
    case Content::kConverted:
      return "converted";
    case Content::kEmpty:
      return "empty";
    case Content::kUnknown:
      return "unknown";
  }
  return "?";
}

// The names of the directory after a cut and what each holds; a missing
// name has no entry.
using DiskState = std::map<std::string, Content>;

std::string Describe(const DiskState& state) {
  if (state.empty()) return "{nothing}";
  std::string text = "{";
  for (const auto& [name, content] : state) {
    if (text.size() > 1) text += ", ";
    text += name + ": " + Describe(content);
  }
  return text + "}";
}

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
class TraceReader {
 public:
  TraceReader(fs::path cwd, fs::path dir, const std::string& config)
      : cwd_(std::move(cwd)), dir_(std::move(dir)) {
    trace_.config = config;
    names_[config] = 0;
  }

  Trace Read(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      trace_.lines.push_back(line);
      ReadLine(line);
    }
    trace_.end = names_;
    return std::move(trace_);
  }

 private:
  // An open fd: where it leads and, for a file of the directory, its inode.
  struct Open {
    fs::path path;
    int inode = -1;
  };

  // A call as strace shows it: `name(args) = result`.
  struct Call {
    std::string name;
    std::vector<std::string> args;
    std::optional<long> result;
  };

  void Fail(const std::string& why) {
    trace_.errors.push_back("line " + std::to_string(trace_.lines.size()) +
                            ": " + why + ": " + trace_.lines.back());
  }

  void ReadLine(std::string_view line) {
    int pid = 0;
    std::size_t digits = 0;
    while (digits < line.size() &&
           std::isdigit(static_cast<unsigned char>(line[digits]))) {
      ++digits;
    }
    const std::size_t name = line.find_first_not_of(' ', digits);
    if (digits > 0 && name > digits && name != std::string_view::npos) {
      pid = std::atoi(std::string(line.substr(0, digits)).c_str());
      line.remove_prefix(name);
    }
    if (line.empty() || line.starts_with("+++") || line.starts_with("---")) {
      return;
    }
    constexpr std::string_view kUnfinished = " <unfinished ...>";
    if (line.ends_with(kUnfinished)) {
      line.remove_suffix(kUnfinished.size());
      unfinished_[pid] = std::string(line);
      const std::optional<Call> call = Split(line, false);
      if (call) Begin(pid, *call);
      return;
    }
    std::string whole(line);
    if (line.starts_with("<... ")) {
      const std::size_t rest = line.find(" resumed>");
      const auto started = unfinished_.find(pid);
      if (rest == std::string_view::npos || started == unfinished_.end()) {
        Fail("a call resumed that never began");
        return;
      }
      whole = started->second + std::string(line.substr(rest + 9));
      unfinished_.erase(started);
    } else {
      const std::optional<Call> call = Split(whole, false);
      if (call) Begin(pid, *call);
    }
    const std::optional<Call> call = Split(whole, true);
    if (call && End(pid, *call)) return;
    if (TouchesTheDirectory(whole)) {
      Fail(call ? "a call this reader does not know touches the directory"
                : "a line this reader cannot split touches the directory");
    }
  }

  // Splits `text` into the call's name, its arguments at the top level and,
  // when `ended`, its result.
  std::optional<Call> Split(std::string_view text, bool ended) {
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos || open == 0) return std::nullopt;
    Call call{std::string(text.substr(0, open)), {}, std::nullopt};
    for (char c : call.name) {
      if (!std::isalnum(c) && c != '_') return std::nullopt;
    }
    int depth = 0;
    bool quoted = false;
    std::string arg;
    std::size_t i = open + 1;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (quoted) {
        if (c == '\\' && i + 1 < text.size()) {
          arg += c;
          arg += text[++i];
          continue;
        }
        if (c == '"') quoted = false;
      } else if (c == '"') {
        quoted = true;
      } else if (c == '<') {  // -yy's path of an fd
        const std::size_t close = text.find('>', i);
        if (close == std::string_view::npos) break;
        arg += text.substr(i, close + 1 - i);
        i = close;
        continue;
      } else if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        --depth;
      } else if (c == ')') {
        if (depth == 0) break;
        --depth;
      } else if (c == ',' && depth == 0) {
        call.args.push_back(Trim(arg));
        arg.clear();
        continue;
      }
      arg += c;
    }
    if (!Trim(arg).empty()) call.args.push_back(Trim(arg));
    if (!ended) return call;
    const std::size_t equals = text.find("= ", i);
    if (i >= text.size() || equals == std::string_view::npos) {
      return std::nullopt;
    }
    call.result = Value(
        text.substr(equals + 2, text.find(' ', equals + 2) - (equals + 2)));
    return call;
  }

  static std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
  }

  // A number, a name of fcntl.h or stdio.h, or several joined by '|'; what
  // -yy adds after an fd is left out.
  static std::optional<long> Value(std::string_view text) {
    static constexpr std::pair<std::string_view, long> kNames[] = {
        {"AT_FDCWD", AT_FDCWD},
        {"AT_REMOVEDIR", AT_REMOVEDIR},
        {"O_RDONLY", O_RDONLY},
        {"O_WRONLY", O_WRONLY},
        {"O_RDWR", O_RDWR},
        {"O_CREAT", O_CREAT},
        {"O_EXCL", O_EXCL},
        {"O_NOCTTY", O_NOCTTY},
        {"O_TRUNC", O_TRUNC},
        {"O_APPEND", O_APPEND},
        {"O_NONBLOCK", O_NONBLOCK},
        {"O_DIRECTORY", O_DIRECTORY},
        {"O_NOFOLLOW", O_NOFOLLOW},
        {"O_CLOEXEC", O_CLOEXEC},
        {"F_DUPFD", F_DUPFD},
        {"F_DUPFD_CLOEXEC", F_DUPFD_CLOEXEC},
        {"F_GETFD", F_GETFD},
        {"F_SETFD", F_SETFD},
        {"F_GETFL", F_GETFL},
        {"F_SETFL", F_SETFL},
        {"RENAME_NOREPLACE", RENAME_NOREPLACE},
        {"RENAME_EXCHANGE", RENAME_EXCHANGE},
        {"RENAME_WHITEOUT", RENAME_WHITEOUT},
    };
    text = text.substr(0, text.find('<'));
    if (text.empty()) return std::nullopt;
    long value = 0;
    while (!text.empty()) {
      const std::string piece(text.substr(0, text.find('|')));
      text.remove_prefix(std::min(text.size(), piece.size() + 1));
      const auto named =
          std::find_if(std::begin(kNames), std::end(kNames),
                       [&](const auto& entry) { return entry.first == piece; });
      if (named != std::end(kNames)) {
        value |= named->second;
        continue;
      }
      char* after = nullptr;
      const long number = std::strtol(piece.c_str(), &after, 0);
      if (piece.empty() || *after != '\0') return std::nullopt;
      value |= number;
    }
    return value;
  }

  static std::optional<std::string> Unquote(const std::string& text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
      return std::nullopt;
    }
    std::string plain;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      if (text[i] == '\\') ++i;
      plain += text[i];
    }
    return plain;
  }

  // An fd or a flag argument; a malformed one is an error.
  std::optional<long> Arg(const Call& call, std::size_t index) {
    std::optional<long> value;
    if (index < call.args.size()) value = Value(call.args[index]);
    if (!value) Fail("argument " + std::to_string(index) + " is not a value");
    return value;
  }

  // Where `path`, relative to the fd `at`, leads, as a clean absolute path.
  std::optional<fs::path> Resolve(const Call& call, std::size_t at_index,
                                  std::size_t path_index) {
    std::optional<long> at = AT_FDCWD;
    if (at_index != kNoFd) at = Arg(call, at_index);
    std::optional<std::string> path;
    if (path_index < call.args.size()) path = Unquote(call.args[path_index]);
    if (!at || !path) {
      if (at) Fail("argument " + std::to_string(path_index) + " is no path");
      return std::nullopt;
    }
    fs::path base = cwd_;
    if (*at != AT_FDCWD && !path->starts_with('/')) {
      const auto open = fds_.find(static_cast<int>(*at));
      if (open == fds_.end()) {
        Fail("a path relative to an fd never seen opened");
        return std::nullopt;
      }
      base = open->second.path;
    }
    std::string clean = (base / *path).lexically_normal().string();
    if (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    return fs::path(clean);
  }

  // The name within the directory `path` is, or nothing for a path
  // elsewhere; a path below the directory is an error.
  std::optional<std::string> NameIn(const fs::path& path) {
    if (path.parent_path() == dir_) return path.filename().string();
    if (path.string().starts_with(dir_.string() + "/")) {
      Fail("a path below the directory");
    }
    return std::nullopt;
  }

  // The inode of a file of the directory `fd` is open on, or -1.
  int InodeOf(long fd) const {
    const auto open = fds_.find(static_cast<int>(fd));
    return open == fds_.end() ? -1 : open->second.inode;
  }
  bool IsTheDirectory(long fd) const {
    const auto open = fds_.find(static_cast<int>(fd));
    return open != fds_.end() && open->second.path == dir_;
  }

  std::size_t Push(Op op) {
    op.line = trace_.lines.size();
    trace_.ops.push_back(std::move(op));
    return trace_.ops.size() - 1;
  }

  static bool IsWrite(const std::string& name) {
    for (const char* write : {"write", "pwrite64", "writev", "pwritev",
                              "pwritev2", "ftruncate", "fallocate"}) {
      if (name == write) return true;
    }
    return false;
  }

  // A write or a sync as it begins: what it covers is fixed here.
  void Begin(int pid, const Call& call) {
    const bool sync = call.name == "fsync" || call.name == "fdatasync";
    if (!sync && !IsWrite(call.name)) return;
    const std::optional<long> fd = Arg(call, 0);
    if (!fd) return;
    const int inode = InodeOf(*fd);
    if (inode >= 0) {
      begun_[pid] =
          Push({.kind = sync ? OpKind::kSyncBegin : OpKind::kWriteBegin,
                .inode = inode});
      trace_.threads.insert(pid);
    } else if (call.name == "fsync" && IsTheDirectory(*fd)) {
      begun_[pid] = Push({.kind = OpKind::kDirSyncBegin});
      trace_.threads.insert(pid);
    }
  }

  // A call as it returns. False for a call this reader does not know.
  bool End(int pid, const Call& call) {
    const std::string& name = call.name;
    if (name == "fsync" || name == "fdatasync" || IsWrite(name)) {
      const auto begun = begun_.find(pid);
      if (begun == begun_.end()) return true;  // elsewhere
      const Op& begin = trace_.ops[begun->second];
      if (begin.kind == OpKind::kWriteBegin) {
        Push({.kind = OpKind::kWriteEnd,
              .inode = begin.inode,
              .begin = begun->second});
        ++trace_.writes;
      } else if (call.result == 0) {
        Push({.kind = begin.kind == OpKind::kSyncBegin ? OpKind::kSyncEnd
                                                       : OpKind::kDirSyncEnd,
              .inode = begin.inode,
              .begin = begun->second});
      }
      begun_.erase(begun);
      return true;
    }
    if (name == "openat" || name == "open") {
      const bool at = name == "openat";
      const std::optional<fs::path> path =
          Resolve(call, at ? 0 : kNoFd, at ? 1 : 0);
      const std::optional<long> flags = Arg(call, at ? 2 : 1);
      if (path && flags && call.result >= 0)
        Opened(*path, *flags, *call.result);
      return true;
    }
    if (name == "close") {
      if (const std::optional<long> fd = Arg(call, 0)) {
        fds_.erase(static_cast<int>(*fd));
      }
      return true;
    }
    if (name == "dup" || name == "dup2" || name == "dup3" || name == "fcntl") {
      const std::optional<long> fd = Arg(call, 0);
      if (name == "fcntl") {
        const std::optional<long> command = Arg(call, 1);
        if (!command || (*command != F_DUPFD && *command != F_DUPFD_CLOEXEC)) {
          return true;  // locks and fd flags change no names
        }
      }
      if (fd && call.result >= 0) {
        const int copy = static_cast<int>(*call.result);
        const auto open = fds_.find(static_cast<int>(*fd));
        if (open == fds_.end()) {
          fds_.erase(copy);
        } else {
          fds_[copy] = open->second;
        }
      }
      return true;
    }
    if (name == "unlinkat" || name == "unlink") {
      const bool at = name == "unlinkat";
      const std::optional<fs::path> path =
          Resolve(call, at ? 0 : kNoFd, at ? 1 : 0);
      if (!path || call.result != 0) return true;
      const std::optional<std::string> entry = NameIn(*path);
      if (!entry) return true;
      if (at) {
        const std::optional<long> flags = Arg(call, 2);
        if (flags && *flags != 0) Fail("a directory removed");
      }
      if (!names_.contains(*entry)) Fail("unlinked a name the run never saw");
      names_.erase(*entry);
      Push({.kind = OpKind::kUnlink, .name = *entry});
      trace_.threads.insert(pid);
      return true;
    }
    if (name == "renameat2" || name == "renameat" || name == "rename") {
      const bool at = name != "rename";
      const std::optional<fs::path> from =
          Resolve(call, at ? 0 : kNoFd, at ? 1 : 0);
      const std::optional<fs::path> to =
          Resolve(call, at ? 2 : kNoFd, at ? 3 : 1);
      std::optional<long> flags = 0;
      if (name == "renameat2") flags = Arg(call, 4);
      if (!from || !to || !flags || call.result != 0) return true;
      Renamed(*from, *to, *flags);
      trace_.threads.insert(pid);
      return true;
    }
    // Calls that change no name and no data.
    for (const char* harmless :
         {"read",       "pread64",    "readv",      "preadv",
          "preadv2",    "lseek",      "newfstatat", "fstat",
          "stat",       "lstat",      "statx",      "access",
          "faccessat",  "faccessat2", "readlink",   "readlinkat",
          "getdents64", "flock",      "fadvise64",  "sync_file_range",
          "fchmod",     "fchown",     "fsetxattr",  "fremovexattr",
          "fgetxattr",  "flistxattr", "fstatfs"}) {
      if (name == harmless) return true;
    }
    return false;
  }

  void Opened(const fs::path& path, long flags, long fd) {
    Open open{path};
    if (const std::optional<std::string> entry = NameIn(path)) {
      const auto named = names_.find(*entry);
      if (named == names_.end()) {
        if ((flags & O_CREAT) == 0) {
          Fail("opened a name the run never made");
          return;
        }
        open.inode = trace_.inodes++;
        names_[*entry] = open.inode;
        Push({.kind = OpKind::kCreate, .name = *entry, .inode = open.inode});
      } else {
        if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
          Fail("made a name the run saw there already");
        }
        open.inode = named->second;
        if ((flags & O_TRUNC) != 0) {
          const std::size_t begin =
              Push({.kind = OpKind::kWriteBegin, .inode = open.inode});
          Push(
              {.kind = OpKind::kWriteEnd, .inode = open.inode, .begin = begin});
        }
      }
    }
    fds_[static_cast<int>(fd)] = open;
  }

  void Renamed(const fs::path& from, const fs::path& to, long flags) {
    const std::optional<std::string> source = NameIn(from);
    const std::optional<std::string> target = NameIn(to);
    if (!source && !target) return;
    if (!source || !target) {
      Fail("a rename into or out of the directory");
      return;
    }
    if ((flags & ~static_cast<long>(RENAME_NOREPLACE | RENAME_EXCHANGE)) != 0) {
      Fail("a rename with flags this reader does not know");
      return;
    }
    if (!names_.contains(*source) ||
        ((flags & RENAME_EXCHANGE) != 0 && !names_.contains(*target))) {
      Fail("renamed a name the run never saw");
      return;
    }
    if (*source == *target) return;
    const int inode = names_[*source];
    if ((flags & RENAME_EXCHANGE) != 0) {
      const int other = names_[*target];
      Push({.kind = OpKind::kExchange,
            .name = *source,
            .other = *target,
            .inode = inode,
            .other_inode = other});
      names_[*source] = other;
    } else {
      Push({.kind = OpKind::kRename,
            .name = *source,
            .other = *target,
            .inode = inode});
      names_.erase(*source);
    }
    names_[*target] = inode;
  }

  // Whether a call names the directory: as a path, or through an fd on it
  // or on a file in it, whose path -yy shows.
  bool TouchesTheDirectory(std::string_view line) const {
    const std::string dir = dir_.string();
    for (const std::string& mark : {"<" + dir + ">", "<" + dir + "/",
                                    "\"" + dir + "\"", "\"" + dir + "/"}) {
      if (line.find(mark) != std::string_view::npos) return true;
    }
    return false;
  }

  static constexpr std::size_t kNoFd = ~std::size_t{0};

  const fs::path cwd_;
  const fs::path dir_;
  Trace trace_;
  std::map<std::string, int> names_;  // the directory as the run sees it
  std::map<int, Open> fds_;
  std::map<int, std::string> unfinished_;  // by thread
  std::map<int, std::size_t> begun_;       // by thread: its begin op
};

Trace ReadTrace(const std::string& text, const fs::path& cwd,
                const fs::path& dir, const std::string& config) {
  return TraceReader(cwd, dir, config).Read(text);
}

enum class Model { kInOrder, kWeak };

const char* Describe(Model model) {
  return model == Model::kInOrder ? "in-order metadata" : "weak";
}

// Every state a cut can leave under `model`, each with the first cut found
// to leave it.
struct Cuts {
  std::map<DiskState, std::string> states;
  std::string error;
};

Cuts StatesAfterACut(const Trace& trace, Model model) {
  // What a complete run leaves as NAME.CFG: the converted text.
  const auto final_config = trace.end.find(trace.config);
  const int converted_inode =
      final_config == trace.end.end() ? -1 : final_config->second;
  int converted_version = 0;
  for (const Op& op : trace.ops) {
    if (op.kind == OpKind::kWriteEnd && op.inode == converted_inode) {
      ++converted_version;
    }
  }

  struct Data {
    int begun = 0;    // writes begun
    int done = 0;     // writes ended
    int durable = 0;  // writes ended when the last completed sync began
  };
  std::vector<Data> data(static_cast<std::size_t>(trace.inodes));
  std::vector<int> covered(trace.ops.size());  // by each begin of a sync
  std::vector<std::size_t> directory_ops;      // indices into trace.ops
  std::size_t durable_ops = 0;  // of directory_ops: made durable by an fsync

  auto content = [&](int inode) {
    const Data& d = data[static_cast<std::size_t>(inode)];
    if (d.begun != d.durable) return Content::kUnknown;
    if (d.durable == 0) return inode == 0 ? Content::kOld : Content::kEmpty;
    if (inode == converted_inode && d.durable == converted_version) {
      return Content::kConverted;
    }
    return Content::kUnknown;  // a prefix of the text
  };
  auto where = [&](std::size_t cut) {
    if (cut == 0) return std::string("before the first call");
    return "after line " + std::to_string(trace.ops[cut - 1].line) + " `" +
           trace.lines[trace.ops[cut - 1].line - 1] + "`";
  };

  Cuts cuts;
  for (std::size_t cut = 0; cut <= trace.ops.size(); ++cut) {
    if (cut > 0) {
      const std::size_t i = cut - 1;
      const Op& op = trace.ops[i];
      Data* d =
          op.inode >= 0 ? &data[static_cast<std::size_t>(op.inode)] : nullptr;
      switch (op.kind) {
        case OpKind::kWriteBegin:
          ++d->begun;
          break;
        case OpKind::kWriteEnd:
          ++d->done;
          break;
        case OpKind::kSyncBegin:
          covered[i] = d->done;
          break;
        case OpKind::kSyncEnd:
          d->durable = std::max(d->durable, covered[op.begin]);
          break;
        case OpKind::kDirSyncBegin:
          covered[i] = static_cast<int>(directory_ops.size());
          break;
        case OpKind::kDirSyncEnd:
          durable_ops = std::max(durable_ops,
                                 static_cast<std::size_t>(covered[op.begin]));
          break;
        default:
          directory_ops.push_back(i);
      }
    }
    const std::size_t kept =
        model == Model::kInOrder ? directory_ops.size() : durable_ops;
    const std::size_t optional = directory_ops.size() - kept;
    if (optional > 16) {
      cuts.error = "too many directory operations between directory fsyncs";
      return cuts;
    }
    for (unsigned lost = 0; lost < (1u << optional); ++lost) {
      std::map<std::string, int> names = {{trace.config, 0}};
      std::string lost_ops;  // the lines of the calls lost
      for (std::size_t k = 0; k < directory_ops.size(); ++k) {
        const Op& op = trace.ops[directory_ops[k]];
        if (k >= kept && (lost >> (k - kept) & 1u) != 0) {
          lost_ops += (lost_ops.empty() ? "" : ", ") + std::to_string(op.line);
          continue;
        }
        switch (op.kind) {
          case OpKind::kCreate:
            names[op.name] = op.inode;
            break;
          case OpKind::kUnlink:
            names.erase(op.name);
            break;
          case OpKind::kRename:
            names.erase(op.name);
            names[op.other] = op.inode;
            break;
          default:  // an exchange
            names[op.name] = op.other_inode;
            names[op.other] = op.inode;
        }
      }
      DiskState state;
      for (const auto& [name, inode] : names) state[name] = content(inode);
      std::string witness = "power cut " + where(cut);
      if (!lost_ops.empty()) witness += ", calls lost: line " + lost_ops;
      cuts.states.emplace(state, witness);
    }
  }
  return cuts;
}

// What is wrong with a state, or nothing.
std::optional<std::string> Fault(const DiskState& state,
                                 const std::string& config) {
  const auto found = state.find(config);
  if (found == state.end()) return config + " is missing";
  if (found->second != Content::kOld && found->second != Content::kConverted) {
    return config + " holds " + Describe(found->second) + " data";
  }
  return std::nullopt;
}

std::vector<DiskState> FaultyStates(const Cuts& cuts,
                                    const std::string& config) {
  std::vector<DiskState> faulty;
  for (const auto& [state, witness] : cuts.states) {
    if (Fault(state, config)) faulty.push_back(state);
  }
  return faulty;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Hand-written runs, as strace would show them without -yy, in the
// directory /d, started there.
constexpr char kHandDir[] = "/d";

// The start they share: the directory opened, NAME.CFG opened and locked,
// NAME.$$$ made and written.
constexpr char kStart[] =
    "openat(AT_FDCWD, \".\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 3\n"
    "openat(3, \"app.CFG\", O_RDONLY|O_CLOEXEC) = 4\n"
    "flock(4, LOCK_EX|LOCK_NB) = 0\n"
    "openat(3, \"app.$$$\", O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC, 0600) = 5\n"
    "write(5, \"1=red,1\\r\\n\", 9) = 9\n";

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
       std::string(kStart) + kSyncedAndExchanged + kOldCopyRemoved,
       std::nullopt, std::nullopt},
      {"renamed over it where the file system has no exchange",
       std::string(kStart) +
           "fsync(5) = 0\nclose(5) = 0\nfsync(3) = 0\n"
           "renameat2(3, \"app.$$$\", 3, \"app.CFG\", RENAME_EXCHANGE) = -1 "
           "EINVAL (Invalid argument)\n"
           "renameat(3, \"app.$$$\", 3, \"app.CFG\") = 0\n"
           "fsync(3) = 0\n",
       std::nullopt, std::nullopt},
      // The cut between the erase and the rename leaves no NAME.CFG in either
      // model; the weak one can lose the create too, and leave nothing.
      {"erased, then the temporary file renamed in its place",
       std::string(kStart) +
           "fsync(5) = 0\nclose(5) = 0\n"
           "unlinkat(3, \"app.CFG\", 0) = 0\n"
           "renameat2(3, \"app.$$$\", 3, \"app.CFG\", RENAME_NOREPLACE) = 0\n"
           "fsync(3) = 0\n",
       kOnlyTemporary, DiskState{}},
      {"exchanged before the temporary file's data is synced",
       std::string(kStart) +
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
       std::string(kStart) +
           "fsync(5) = 0\nclose(5) = 0\n"
           "renameat2(3, \"app.$$$\", 3, \"app.CFG\", RENAME_EXCHANGE) = 0\n" +
           kOldCopyRemoved,
       std::nullopt, std::nullopt},
      // Where the directory fsync does count: the old file, now NAME.$$$, is
      // emptied after the exchange. In order, the exchange is on the disk
      // before the truncation; weakly, the exchange may be lost and the old
      // inode, cut short, stays NAME.CFG.
      {"the old file emptied after the exchange, the directory not synced",
       std::string(kStart) + kSyncedAndExchanged +
           "openat(3, \"app.$$$\", O_WRONLY|O_TRUNC|O_CLOEXEC) = 6\n"
           "close(6) = 0\n" +
           kOldCopyRemoved,
       std::nullopt, kOldCutShortInPlace},
      {"the old file emptied after the exchange and a directory fsync",
       std::string(kStart) + kSyncedAndExchanged +
           "fsync(3) = 0\n"
           "openat(3, \"app.$$$\", O_WRONLY|O_TRUNC|O_CLOEXEC) = 6\n"
           "close(6) = 0\n" +
           kOldCopyRemoved,
       std::nullopt, std::nullopt},
      // A flush from a second thread (pid 11) keeps only the writes that had
      // ended when it began: not one under way then, though it ends first.
      {"a flush begun while the last write was under way",
       std::string(kStart) +
           "write(5, \"2=green,1\\r\\n\", 11 <unfinished ...>\n"
           "11 fdatasync(5 <unfinished ...>\n"
           "<... write resumed>) = 11\n"
           "11 <... fdatasync resumed>) = 0\n"
           "close(5) = 0\nfsync(3) = 0\n"
           "renameat2(3, \"app.$$$\", 3, \"app.CFG\", RENAME_EXCHANGE) = 0\n" +
           kOldCopyRemoved,
       kUnknownSwappedIn, kUnknownSwappedIn},
      {"a flush begun once the last write had ended",
       std::string(kStart) +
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
    ASSERT_TRUE(trace.errors.empty()) << Join(trace.errors);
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

// Calls the reader cannot place make the reading fail, with the line.
TEST(PowerCutModelTest, CallsItCannotPlaceAreErrors) {
  struct ErrorCase {
    const char* calls;
    const char* error;
  };
  for (const ErrorCase& c : {
           ErrorCase{"linkat(3</d>, \"app.$$$\", 3</d>, \"app.BAK\", 0) = 0",
                     "line 6: a call this reader does not know touches the "
                     "directory: linkat("},
           ErrorCase{"mmap(NULL, 9, PROT_READ|PROT_WRITE, MAP_SHARED, "
                     "5</d/app.$$$>, 0) = 0x7f0000000000",
                     "line 6: a call this reader does not know touches the "
                     "directory: mmap("},
           ErrorCase{"openat(3, \"app.BAK\", O_RDONLY) = 6",
                     "line 6: opened a name the run never made"},
           ErrorCase{"openat(3, \"sub/app.CFG\", O_RDONLY) = 6",
                     "line 6: a path below the directory"},
           ErrorCase{"renameat2(3, \"app.$$$\", 3, \"app.CFG\", "
                     "RENAME_WHITEOUT) = 0",
                     "line 6: a rename with flags this reader does not know"},
           ErrorCase{"renameat(3, \"app.$$$\", AT_FDCWD, \"/e/app.CFG\") = 0",
                     "line 6: a rename into or out of the directory"},
           ErrorCase{"<... fsync resumed>) = 0",
                     "line 6: a call resumed that never began"},
       }) {
    SCOPED_TRACE(c.calls);
    const Trace trace = ReadTrace(std::string(kStart) + c.calls + "\n",
                                  kHandDir, kHandDir, "app.CFG");
    ASSERT_EQ(trace.errors.size(), 1u) << Join(trace.errors);
    EXPECT_TRUE(trace.errors[0].starts_with(c.error)) << trace.errors[0];
  }
}

TEST(PowerCutModelTest, CallsOnOtherPathsAreLeftOut) {
  const Trace trace = ReadTrace(
      "openat(AT_FDCWD, \"/etc/ld.so.cache\", O_RDONLY|O_CLOEXEC) = 3\n"
      "mmap(NULL, 41491, PROT_READ, MAP_PRIVATE, 3, 0) = 0x7f0000000000\n"
      "close(3) = 0\n"
      "openat(AT_FDCWD, \"/e\", O_RDONLY|O_DIRECTORY) = 3\n"
      "openat(3, \"app.CFG\", O_WRONLY|O_CREAT|O_TRUNC, 0644) = 4\n"
      "write(4, \"x\", 1) = 1\n"
      "fsync(4) = 0\n"
      "unlinkat(3, \"app.CFG\", 0) = 0\n",
      kHandDir, kHandDir, "app.CFG");
  EXPECT_TRUE(trace.errors.empty()) << Join(trace.errors);
  EXPECT_TRUE(trace.ops.empty());
  EXPECT_EQ(trace.end, (std::map<std::string, int>{{"app.CFG", 0}}));
}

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
  ASSERT_TRUE(trace.errors.empty()) << Join(trace.errors);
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
