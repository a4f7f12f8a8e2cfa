// The search of one root as a pipeline of pieces with one job each: the walk lists folders, the
// matcher finds the names in each listing, the copies go through the search's copier, and the
// poster hands rows and progress to the sink. This function is only the chain between them.
#include <algorithm>
#include <chrono>
#include <random>

#include "os/os.hpp"
#include "search/state.hpp"
#include "search/walk.hpp"

namespace quorvel::search::detail {

namespace {

constexpr std::size_t kMaxOpen = 64;
constexpr auto kProgressEvery = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

// Which names match which files of one listing, in the order rows go out: grouped by name in
// list order, each name's entries in directory order.
class FolderMatches {
 public:
  // False when cancelled midway.
  bool find(const Matcher& matcher, const os::Listing& listing, const std::atomic<bool>& cancel) {
    hits_.clear();
    const auto count = static_cast<std::uint32_t>(listing.entries.size());
    for (std::uint32_t j = 0; j < count; ++j) {
      if (cancel.load(std::memory_order_relaxed)) return false;
      const auto& e = listing.entries[j];
      if (e.kind != os::EntryKind::File) continue;
      matched_.clear();
      matcher.match(listing.name(e), matched_);
      for (std::uint32_t n : matched_) hits_.push_back(std::uint64_t{n} << 32 | j);
    }
    if (hits_.size() > 1) std::sort(hits_.begin(), hits_.end());
    return true;
  }
  // name index << 32 | entry index
  const std::vector<std::uint64_t>& hits() const { return hits_; }

 private:
  std::vector<std::uint32_t> matched_;
  std::vector<std::uint64_t> hits_;
};

// Rows, progress and counts to the sink, never after a cancel.
class Poster {
 public:
  Poster(SearchState& state, std::size_t rootIndex)
      : st_(state),
        lastName_(state.request.names.empty() ? std::string_view()
                                              : std::string_view(state.request.names.back())),
        random_(seedFor(rootIndex)) {}

  // False once the search is cancelled.
  bool row(std::string_view path, std::uint32_t name, Mode mode, const Copies::Made& made) {
    std::shared_lock gate(st_.sinkGate);
    if (st_.cancelled.load()) return false;
    if (made.outcome == RowOutcome::CopyFailed) st_.failedCopies.fetch_add(1);
    if (made.renamed) st_.renamedCopies.fetch_add(1);
    const std::uint32_t facts = st_.addFacts(name, made.record);
    st_.sink->row(path, makeTag(made.outcome, mode, facts));
    return true;
  }

  // The progress text, at most every kProgressEvery; its number makes each one differ.
  void progress(bool now = false) {
    if (!now && Clock::now() - last_ < kProgressEvery) return;
    last_ = Clock::now();
    std::uniform_int_distribution<int> number(1, 5000);
    std::string text = progressText(lastName_, number(random_));
    std::shared_lock gate(st_.sinkGate);
    if (st_.cancelled.load()) return;
    st_.sink->progress(std::move(text));
  }

 private:
  static std::uint32_t seedFor(std::size_t rootIndex) {
    const auto t = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    return static_cast<std::uint32_t>(t ^ (t >> 32) ^ (rootIndex * 0x9e3779b9u));
  }

  SearchState& st_;
  std::string_view lastName_;
  std::minstd_rand random_;
  Clock::time_point last_{};
};

}  // namespace

void runWorker(SearchState& st, std::size_t rootIndex) {
  {
    FolderMatches matches;
    Poster post(st, rootIndex);
    std::string path;
    const WalkLimits limits{&st.excludedSorted, &st.cancelled, kMaxOpen};
    const Visitor visit = [&](const WalkedFolder& folder) {
      // The mode is read once per folder, as its listing is matched.
      const Mode mode = st.options->fuzzy() ? Mode::Fuzzy : Mode::Exact;
      if (!matches.find(st.matcher(mode), folder.listing, st.cancelled)) return WalkStep::Stop;
      for (const std::uint64_t hit : matches.hits()) {
        const auto& entry = folder.listing.entries[static_cast<std::uint32_t>(hit)];
        const std::string_view name = folder.listing.name(entry);
        path.assign(folder.path);
        os::appendPath(path, name);
        Copies::Made made{RowOutcome::NotCopied, 0, false};
        if (!st.options->searchOnly()) {
          // The copy comes first, so a row never names a copy that is not there yet.
          if (st.request.beforeCopy) st.request.beforeCopy(path);
          made = st.copies.copy(path, name, st.options->saveFolder(), &st.cancelled);
        }
        if (!post.row(path, static_cast<std::uint32_t>(hit >> 32), mode, made))
          return WalkStep::Stop;
      }
      post.progress();
      return WalkStep::Continue;
    };
    if (walk(st.request.roots[rootIndex], limits, visit) && !st.cancelled.load())
      post.progress(true);
  }
  if (st.workersLeft.fetch_sub(1) != 1) return;
  // The last worker out reports the end, unless a cancel claimed it first.
  if (!st.ended.exchange(true)) st.sink->finished(st.copyCounts());
}

SearchState::SearchState(Request r, std::shared_ptr<const LiveOptions> o, std::shared_ptr<Sink> s)
    : request(std::move(r)),
      excludedSorted([this] {
        std::vector<std::string> v = request.excluded;
        std::sort(v.begin(), v.end());
        return v;
      }()),
      options(std::move(o)),
      sink(std::move(s)) {}

CopyCounts SearchState::copyCounts() const {
  return {failedCopies.load(), renamedCopies.load()};
}

std::uint32_t SearchState::addFacts(std::uint32_t name, std::uint32_t copyRecord) {
  std::lock_guard lock(factsLock_);
  facts_.push_back({name, copyRecord});
  return static_cast<std::uint32_t>(facts_.size() - 1);
}

std::optional<RowFacts> SearchState::factsOf(std::uint32_t tag) const {
  Facts facts;
  {
    std::lock_guard lock(factsLock_);
    if (tagFacts(tag) >= facts_.size()) return std::nullopt;
    facts = facts_[tagFacts(tag)];
  }
  RowFacts out;
  out.outcome = tagOutcome(tag);
  out.mode = tagMode(tag);
  out.name = facts.name;
  if (out.outcome == RowOutcome::Copied) out.copy = copies.record(facts.copyRecord);
  return out;
}

const Matcher& SearchState::matcher(Mode mode) {
  if (mode == Mode::Exact) {
    std::call_once(builtExact_,
                   [this] { exact_ = std::make_unique<Matcher>(request.names, Mode::Exact); });
    return *exact_;
  }
  std::call_once(builtFuzzy_,
                 [this] { fuzzy_ = std::make_unique<Matcher>(request.names, Mode::Fuzzy); });
  return *fuzzy_;
}

}  // namespace quorvel::search::detail
