/*
 * Works out which directory contents a power cut could leave at each point of a traced run.
 * StatesAfterACut replays the operations one by one, tracking how much of each file and of the
 * directory has been made durable, and after each step builds the states that could be found on
 * disk, with a witness telling how one arises. Fault judges a single state by its configuration
 * file, and FaultyStates picks out the states it objects to.
 */
#include "tests/support/power_cut_model.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cfgconv {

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

std::string Describe(const DiskState& state) {
  if (state.empty()) return "{nothing}";
  std::string text = "{";
  for (const auto& [name, content] : state) {
    if (text.size() > 1) text += ", ";
    text += name + ": " + Describe(content);
  }
  return text + "}";
}

const char* Describe(Model model) {
  return model == Model::kInOrder ? "in-order metadata" : "weak";
}

Cuts StatesAfterACut(const Trace& trace, Model model) {
  // What a complete run leaves as NAME.CFG: the converted text.
  const auto final_config = trace.end.find(trace.config);
  // Where the run leaves no such name, -1 matches no real inode, so no content counts as
  // converted.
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
    // A write begun but not covered by a completed sync may be on disk whole, in part or not at
    // all. With two writes begun and one durable, the content is therefore unknown.
    if (d.begun != d.durable) return Content::kUnknown;
    // Nothing was ever written here: inode 0 is the original file, while any other was made during
    // the run and is still empty.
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
  // A cut is the number of operations already begun or ended, from none to all of them. Each pass
  // applies just one more, so the counts carry over between passes.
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
          // A sync vouches only for writes that ended before it began. If one had ended by then
          // and a second ends while the sync runs, the sync makes just one durable.
          covered[i] = d->done;
          break;
        case OpKind::kSyncEnd:
          // Syncs may overlap, so one that began earlier but ends later must not lower the count.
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
    // In order, every directory operation so far survives. In the weak model only those before a
    // completed directory fsync must; each later one may be lost by itself.
    const std::size_t kept =
        model == Model::kInOrder ? directory_ops.size() : durable_ops;
    const std::size_t optional = directory_ops.size() - kept;
    // Each optional operation doubles the number of combinations, so 16 already give 65536 for one
    // cut. Past that the search stops, keeping the states found so far beside the error.
    if (optional > 16) {
      cuts.error = "too many directory operations between directory fsyncs";
      return cuts;
    }
    // Bit n of the mask drops the n-th operation after the kept ones. With 2 kept of 5, a mask of
    // 5 (binary 101) loses those at indices 2 and 4.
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
            // The inode comes from the trace, not from the names rebuilt here, so a rename that
            // survives gives its target the right file even when the creation before it was lost.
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

// Only the configuration file counts; whatever else is left in the directory is no fault.
std::optional<std::string> Fault(const DiskState& state,
                                 const std::string& config) {
  const auto found = state.find(config);
  if (found == state.end()) return config + " is missing";
  if (found->second != Content::kOld && found->second != Content::kConverted) {
    return config + " holds " + Describe(found->second) + " data";
  }
  return std::nullopt;
}

// Does not look at the error in the cuts: when that is set, the states cover only part of the run,
// and an empty result proves nothing.
std::vector<DiskState> FaultyStates(const Cuts& cuts,
                                    const std::string& config) {
  std::vector<DiskState> faulty;
  for (const auto& [state, witness] : cuts.states) {
    if (Fault(state, config)) faulty.push_back(state);
  }
  return faulty;
}

}  // namespace cfgconv
