/*
 * Turns the text of an strace record into an ordered list of operations on one directory and its
 * files. A line is split into a call; Begin notes a write or sync as it starts, and End applies a
 * call once its result is known, both adding to one Trace. Maps kept along the way hold the names
 * with their inodes, the open fds, and the call each thread has under way. Lines must come in the
 * order they were recorded, as each is read against the state left by the earlier ones. What
 * cannot be modelled becomes an error in the trace, and reading goes on.
 */
#include "tests/support/strace_trace.h"

#include <fcntl.h>
#include <stdio.h>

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

namespace cfgconv {
namespace {

namespace fs = std::filesystem;

// Reads a record as ReadTrace tells.
class TraceReader {
 public:
  TraceReader(fs::path cwd, fs::path dir, const std::string& config)
      : cwd_(std::move(cwd)), dir_(std::move(dir)) {
    trace_.config = config;
    // The configuration is there before the run, as inode 0, so opening it without O_CREAT is no
    // error.
    names_[config] = 0;
  }

  Trace Read(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      // Stored before it is read: Fail and Push take the number of stored lines as the current
      // line's number, counted from 1.
      trace_.lines.push_back(line);
      ReadLine(line);
    }
    trace_.end = names_;
    // The trace is moved out, so a reader serves for one Read.
    return std::move(trace_);
  }

 private:
  // An open fd: where it leads and, for a file of the directory, its inode.
  struct Open {
    fs::path path;
    // Stays -1 for the directory itself and for files elsewhere, whose writes and syncs are then
    // passed over.
    int inode = -1;
  };

  // A call as strace shows it: `name(args) = result`.
  struct Call {
    std::string name;
    std::vector<std::string> args;
    // Empty when the text after the equals sign is no value, such as the ? of a call that never
    // returned.
    std::optional<long> result;
  };

  void Fail(const std::string& why) {
    trace_.errors.push_back("line " + std::to_string(trace_.lines.size()) +
                            ": " + why + ": " + trace_.lines.back());
  }

  void ReadLine(std::string_view line) {
    // A leading number counts as the thread's id only if a space follows: "123 close(3) = 0" gives
    // 123 and "close(3) = 0". Lines without one all share id 0.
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
    // Another thread's call came in between. The arguments shown so far are enough for Begin,
    // which must run now, because what a sync covers depends on where it began; the text is kept
    // to be joined with the rest.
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
      // The 9 skips " resumed>": a stored "fsync(3" and "<... fsync resumed>) = 0" join to
      // "fsync(3) = 0". Begin already ran at the first half and must not run twice.
      whole = started->second + std::string(line.substr(rest + 9));
      unfinished_.erase(started);
    } else {
      // A call on one line begins and ends here; without Begin first, End would take a write or
      // sync for one elsewhere.
      const std::optional<Call> call = Split(whole, false);
      if (call) Begin(pid, *call);
    }
    const std::optional<Call> call = Split(whole, true);
    if (call && End(pid, *call)) return;
    // An unknown call matters only if it could have changed what is modelled, so those that do not
    // show the directory pass silently.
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
    // Commas split only outside quotes, brackets and fd paths: openat(AT_FDCWD</w>, "a,b",
    // O_RDONLY) has three arguments, not four.
    int depth = 0;
    bool quoted = false;
    std::string arg;
    std::size_t i = open + 1;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (quoted) {
        // The escaped character is copied along with its backslash, so \" does not end the string.
        if (c == '\\' && i + 1 < text.size()) {
          arg += c;
          arg += text[++i];
          continue;
        }
        if (c == '"') quoted = false;
      } else if (c == '"') {
        quoted = true;
      } else if (c == '<') {  // -yy's path of an fd
        // Copied whole, since a path may itself hold commas, quotes or brackets.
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
        // The call's own closing bracket. `i` stays on it, so the search for the result below
        // cannot stop at an equals sign among the arguments.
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
    // A call still under way has no closing bracket or result, and is accepted without them.
    if (!ended) return call;
    const std::size_t equals = text.find("= ", i);
    if (i >= text.size() || equals == std::string_view::npos) {
      return std::nullopt;
    }
    // Only the text up to the next space counts: "-1 ENOENT (No such file or directory)" gives -1.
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
    // 3</d/app.CFG> becomes 3.
    text = text.substr(0, text.find('<'));
    if (text.empty()) return std::nullopt;
    long value = 0;
    while (!text.empty()) {
      const std::string piece(text.substr(0, text.find('|')));
      // The last piece has no '|' after it, so the length is capped to keep from removing more
      // than is left.
      text.remove_prefix(std::min(text.size(), piece.size() + 1));
      const auto named =
          std::find_if(std::begin(kNames), std::end(kNames),
                       [&](const auto& entry) { return entry.first == piece; });
      if (named != std::end(kNames)) {
        value |= named->second;
        continue;
      }
      char* after = nullptr;
      // Base 0 reads 0x80 as hexadecimal and 0644 as octal. One piece that is neither name nor
      // number makes the whole value unusable.
      const long number = std::strtol(piece.c_str(), &after, 0);
      if (piece.empty() || *after != '\0') return std::nullopt;
      value |= number;
    }
    return value;
  }

  static std::optional<std::string> Unquote(const std::string& text) {
    // A string strace cut short ends in dots after its quote, and so is refused instead of being
    // taken for a whole path.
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
    // Calls without a directory fd, such as open and rename, pass kNoFd and start from the working
    // directory.
    std::optional<long> at = AT_FDCWD;
    if (at_index != kNoFd) at = Arg(call, at_index);
    std::optional<std::string> path;
    if (path_index < call.args.size()) path = Unquote(call.args[path_index]);
    if (!at || !path) {
      if (at) Fail("argument " + std::to_string(path_index) + " is no path");
      return std::nullopt;
    }
    fs::path base = cwd_;
    // An absolute path ignores its fd, so that fd need not be known.
    if (*at != AT_FDCWD && !path->starts_with('/')) {
      const auto open = fds_.find(static_cast<int>(*at));
      if (open == fds_.end()) {
        Fail("a path relative to an fd never seen opened");
        return std::nullopt;
      }
      base = open->second.path;
    }
    // Works on the text alone and follows no links: "./d/" from /w gives /w/d. The trailing slash
    // must go, or the comparisons with dir_ would miss.
    std::string clean = (base / *path).lexically_normal().string();
    if (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    return fs::path(clean);
  }

  // The name within the directory `path` is, or nothing for a path
  // elsewhere; a path below the directory is an error.
  std::optional<std::string> NameIn(const fs::path& path) {
    // With /d as the directory, /d/app.CFG gives app.CFG, /d/x/y is an error and /e/z gives
    // nothing.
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

  // Returns the operation's index, by which an end later names its begin; an index stays valid
  // when the vector grows.
  std::size_t Push(Op op) {
    op.line = trace_.lines.size();
    trace_.ops.push_back(std::move(op));
    return trace_.ops.size() - 1;
  }

  // Changes of size count as writes too, since they leave the file's content different from what
  // was last synced.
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
      // This refers into ops, which Push may move, so it must not be used after a Push.
      const Op& begin = trace_.ops[begun->second];
      // A write's end is recorded whatever the result, as even a failed one may have changed data.
      // A sync that fails gets no end, and so remains a begin that completed nothing.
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
      // An empty result compares less than 0, so an open whose result is unknown counts as failed,
      // and changes nothing.
      if (path && flags && call.result >= 0)
        Opened(*path, *flags, *call.result);
      return true;
    }
    if (name == "close") {
      if (const std::optional<long> fd = Arg(call, 0)) {
        // Forgotten whatever the result: Linux frees the fd even when close reports an error.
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
        // The copy now leads somewhere unknown. After dup2(7, 3) with 7 never seen, an old entry
        // for 3 would send later writes to the wrong inode.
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
      // Only renameat2 has a flags argument; the other two count as flags 0.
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
    // The caller decides whether an unknown call is an error.
    return false;
  }

  void Opened(const fs::path& path, long flags, long fd) {
    Open open{path};
    if (const std::optional<std::string> entry = NameIn(path)) {
      const auto named = names_.find(*entry);
      if (named == names_.end()) {
        // Success without O_CREAT means the file was there before the run, which the model allows
        // only for the configuration.
        if ((flags & O_CREAT) == 0) {
          Fail("opened a name the run never made");
          return;
        }
        // Numbers are never reused, so a file made again under an old name is a different inode
        // from the one it replaces.
        open.inode = trace_.inodes++;
        names_[*entry] = open.inode;
        Push({.kind = OpKind::kCreate, .name = *entry, .inode = open.inode});
      } else {
        if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
          Fail("made a name the run saw there already");
        }
        open.inode = named->second;
        // Emptying an existing file changes its data, so it is recorded as a write that began and
        // ended here. A file just made has nothing to lose.
        if ((flags & O_TRUNC) != 0) {
          const std::size_t begin =
              Push({.kind = OpKind::kWriteBegin, .inode = open.inode});
          Push(
              {.kind = OpKind::kWriteEnd, .inode = open.inode, .begin = begin});
        }
      }
    }
    // Files elsewhere are kept too, with inode -1, because later paths may be relative to their
    // fds.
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
    // RENAME_WHITEOUT has a value in kNames but is refused here, as it would leave an entry behind
    // at the source.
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
    // Both inodes are read before names_ changes. With a on 3 and b on 0, a rename leaves b on 3
    // and no a; an exchange leaves a on 0 and b on 3.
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
    // The closing mark or slash after the name keeps /data from matching when the directory is /d.
    const std::string dir = dir_.string();
    for (const std::string& mark : {"<" + dir + ">", "<" + dir + "/",
                                    "\"" + dir + "\"", "\"" + dir + "/"}) {
      if (line.find(mark) != std::string_view::npos) return true;
    }
    return false;
  }

  // The largest size_t, which no argument index can reach.
  static constexpr std::size_t kNoFd = ~std::size_t{0};

  const fs::path cwd_;
  const fs::path dir_;
  Trace trace_;
  std::map<std::string, int> names_;  // the directory as the run sees it
  std::map<int, Open> fds_;
  std::map<int, std::string> unfinished_;  // by thread
  std::map<int, std::size_t> begun_;       // by thread: its begin op
};

}  // namespace

Trace ReadTrace(const std::string& text, const fs::path& cwd,
                const fs::path& dir, const std::string& config) {
  // A new reader for each record, so names, fds and unfinished calls do not carry over.
  return TraceReader(cwd, dir, config).Read(text);
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace cfgconv
