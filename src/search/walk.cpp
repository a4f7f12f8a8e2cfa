// The walk: iterative, depth first, one listing per folder.
//
// Folders open relative to their parent, so neither depth nor path length is limited by the
// system's path calls. Only the deepest maxOpen folders stay open; an ancestor that was closed is
// reopened through its child's ".." when the walk comes back up to it, and must be the very folder
// it was: a folder moved away meanwhile has another "..", and listing that would name files
// outside the tree by paths inside it.
#include "search/walk.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace quorvel::search {

namespace {

// The path calls take at most this many bytes; deeper folders are reached relatively only.
constexpr std::size_t kMaxPath = 4096;

class Walk {
 public:
  Walk(const WalkLimits& limits, const Visitor& visit) : limits_(limits), visit_(visit) {}
  bool run(const std::string& root);

 private:
  struct Frame {
    os::Folder folder;
    std::optional<os::FolderId> id;  // taken when the folder is closed, to know it again
    std::uint32_t subBegin = 0;      // this folder's subfolders in subs_
    std::uint32_t subNext = 0;
    std::uint32_t subEnd = 0;
    std::uint32_t pathLength = 0;
  };

  bool cancelled() const {
    return limits_.cancel != nullptr && limits_.cancel->load(std::memory_order_relaxed);
  }
  bool neverEnter(std::string_view path) const;
  bool visit(Frame& frame);  // false: stop
  void reopenParentOf(const Frame& child, Frame& parent);

  const WalkLimits& limits_;
  const Visitor& visit_;
  std::string path_;
  os::Listing listing_;
  std::vector<Frame> frames_;
  std::string subNames_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> subs_;  // offset, length in subNames_
};

bool Walk::neverEnter(std::string_view path) const {
  const auto* sorted = limits_.neverEnter;
  if (sorted == nullptr || sorted->empty()) return false;
  const auto it = std::lower_bound(sorted->begin(), sorted->end(), path,
                                   [](const std::string& a, std::string_view b) { return a < b; });
  return it != sorted->end() && *it == path;
}

bool Walk::run(const std::string& root) {
  path_ = root;
  Frame first;
  first.folder = os::Folder::open(root);
  first.pathLength = static_cast<std::uint32_t>(path_.size());
  frames_.push_back(std::move(first));
  if (!visit(frames_.back())) return false;
  while (!frames_.empty()) {
    Frame& top = frames_.back();
    if (top.subNext < top.subEnd) {
      const auto [offset, length] = subs_[top.subNext++];
      const std::string_view name(subNames_.data() + offset, length);
      path_.resize(top.pathLength);
      os::appendPath(path_, name);
      Frame child;
      child.folder = top.folder.openChild(name);
      child.pathLength = static_cast<std::uint32_t>(path_.size());
      frames_.push_back(std::move(child));
      if (frames_.size() > limits_.maxOpen) {
        // Closed already when the walk came down here before: its id stays the one it took.
        Frame& old = frames_[frames_.size() - 1 - limits_.maxOpen];
        if (old.folder.valid()) {
          old.id = old.folder.id();
          old.folder.close();
        }
      }
      if (!visit(frames_.back())) return false;
      continue;
    }
    // Done with this folder: give back its subfolder names, make sure the parent is open.
    if (top.subBegin < subs_.size()) {
      subNames_.resize(subs_[top.subBegin].first);
      subs_.resize(top.subBegin);
    }
    if (frames_.size() >= 2) reopenParentOf(top, frames_[frames_.size() - 2]);
    frames_.pop_back();
  }
  return true;
}

void Walk::reopenParentOf(const Frame& child, Frame& parent) {
  if (parent.folder.valid() || !parent.id) return;
  parent.folder = child.folder.openParent();
  if (parent.folder.id() != parent.id && parent.pathLength < kMaxPath) {
    path_.resize(parent.pathLength);
    parent.folder = os::Folder::open(path_);
  }
  // Neither way leads back to it: the rest of that folder is given up. Its remaining subfolders
  // open from nothing and list nothing.
  if (parent.folder.id() != parent.id) parent.folder.close();
}

bool Walk::visit(Frame& frame) {
  if (cancelled()) return false;
  const std::size_t base = frame.pathLength;
  WalkStep step;
  do {
    const bool readable = frame.folder.read(listing_);
    path_.resize(base);
    step = visit_(WalkedFolder{path_, listing_, readable});
  } while (step == WalkStep::ListAgain);
  if (step == WalkStep::Stop || cancelled()) return false;

  frame.subBegin = static_cast<std::uint32_t>(subs_.size());
  if (step == WalkStep::Continue) {
    for (const auto& e : listing_.entries) {
      if (e.kind != os::EntryKind::Folder) continue;
      const std::string_view name = listing_.name(e);
      if (name == "." || name == "..") continue;
      if (limits_.neverEnter != nullptr && !limits_.neverEnter->empty()) {
        os::appendPath(path_, name);
        const bool skip = neverEnter(path_);
        path_.resize(base);
        if (skip) continue;
      }
      subs_.emplace_back(static_cast<std::uint32_t>(subNames_.size()),
                         static_cast<std::uint32_t>(name.size()));
      subNames_ += name;
    }
  }
  frame.subNext = frame.subBegin;
  frame.subEnd = static_cast<std::uint32_t>(subs_.size());
  return true;
}

}  // namespace

bool walk(const std::string& root, const WalkLimits& limits, const Visitor& visit) {
  return Walk(limits, visit).run(root);
}

}  // namespace quorvel::search
