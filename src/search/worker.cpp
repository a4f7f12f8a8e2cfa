// The search of one root as a pipeline of pieces with one job each: the walk lists folders, the
// matcher finds the names in each listing, the copies go through the search's copier, and the
// poster hands rows and progress to the sink. This function is only the chain between them.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <random>
#include <span>
#include <system_error>
#include <thread>

#include "os/os.hpp"
#include "search/ahead.hpp"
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
    return findInto(matcher, listing, cancel, hits_);
  }
  // The same into the caller's buffer, for matching on a lister's thread.
  static bool findInto(const Matcher& matcher, const os::Listing& listing,
                       const std::atomic<bool>& cancel, std::vector<std::uint64_t>& hits) {
    // A few thousand entries at a time: matched together, their reads of the indexes overlap;
    // between them, a cancel is seen within a few milliseconds even in a huge folder.
    constexpr std::size_t kStep = 4096;
    thread_local std::vector<Matcher::Entry> files;
    hits.clear();
    const auto count = static_cast<std::uint32_t>(listing.entries.size());
    for (std::uint32_t from = 0; from < count; from += kStep) {
      if (cancel.load(std::memory_order_relaxed)) return false;
      files.clear();
      for (std::uint32_t j = from; j < count && j - from < kStep; ++j) {
        const auto& e = listing.entries[j];
        if (e.kind == os::EntryKind::File) files.push_back({listing.name(e), j});
      }
      matcher.match(std::span<const Matcher::Entry>(files), hits);
    }
    if (hits.size() > 1) std::sort(hits.begin(), hits.end());
    return true;
  }
  // name index << 32 | entry index
  const std::vector<std::uint64_t>& hits() const { return hits_; }

 private:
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
    st_.rowsBegun.fetch_add(1);
    st_.sink->row(path, makeTag(made.outcome, mode, facts));
    st_.rowsOut.fetch_add(1);
    return true;
  }

  // Rows that copy nothing, all of one folder, one per hit (name index << 32 | entry index): the
  // gate and the facts are taken once per run of them, not per row, and a cancel waits for at
  // most one run. pathOf(hit) makes a row's path.
  template <typename PathOf>
  bool uncopiedRows(std::span<const std::uint64_t> hits, Mode mode, const PathOf& pathOf) {
    constexpr std::size_t kRun = 1024;
    for (std::size_t begin = 0; begin < hits.size(); begin += kRun) {
      const auto run = hits.subspan(begin, std::min(kRun, hits.size() - begin));
      std::shared_lock gate(st_.sinkGate);
      if (st_.cancelled.load()) return false;
      const std::uint32_t first = st_.addUncopiedFacts(run);
      st_.rowsBegun.fetch_add(run.size());
      for (std::size_t i = 0; i < run.size(); ++i) {
        const auto facts = static_cast<std::uint32_t>(first + i);
        st_.sink->row(pathOf(run[i]), makeTag(RowOutcome::NotCopied, mode, facts));
      }
      st_.rowsOut.fetch_add(run.size());
    }
    return true;
  }

  // The progress text, at most every kProgressEvery; its number makes each one differ. Called
  // per folder; the clock is read every few, which even from a disk take less than the interval.
  void progress(bool now = false) {
    if (!now && ++sinceLook_ < 8) return;
    sinceLook_ = 0;
    const Clock::time_point t = Clock::now();
    if (!now && t - last_ < kProgressEvery) return;
    last_ = t;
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
  int sinceLook_ = 0;
};

// The rows of one root between the walk and the copier, in walk order. Bounded, so a slow copy
// holds the walk up only once this many rows wait; the listing ahead goes on meanwhile.
class RowQueue {
 public:
  struct Row {
    std::string path;
    std::uint32_t nameAt;  // where the file's name starts in path
    std::uint32_t name;    // index in the search's names
    Mode mode;
    bool copy;         // read in walk order, as the row was made
    std::string into;  // the save folder then, when it copies
  };

  explicit RowQueue(const std::atomic<bool>& cancel) : cancel_(cancel) {}

  // False once cancelled.
  bool push(std::vector<Row>& rows) {
    std::unique_lock lock(m_);
    while (rows_.size() >= kMaxRows) {
      if (cancel_.load()) return false;
      roomOrRows_.wait_for(lock, kPoll);
    }
    for (auto& r : rows) rows_.push_back(std::move(r));
    rows.clear();
    roomOrRows_.notify_all();
    return true;
  }
  void close() {
    std::lock_guard lock(m_);
    closed_ = true;
    roomOrRows_.notify_all();
  }
  // The folders copies go into, once a row for them is made, as given (a trailing separator
  // aside), as the system tells paths apart.
  void copyingInto(std::string folder) {
    while (folder.size() > 1 && folder.back() == os::kPathSeparator) folder.pop_back();
    folder = os::pathKey(folder);
    std::lock_guard lock(m_);
    if (std::find(into_.begin(), into_.end(), folder) == into_.end())
      into_.push_back(std::move(folder));
    anyInto_.store(true, std::memory_order_relaxed);
  }
  // Asked at every folder, so while nothing copies it takes no lock.
  bool copiedInto(std::string_view folder) {
    if (!anyInto_.load(std::memory_order_relaxed)) return false;
    std::lock_guard lock(m_);
    return std::find(into_.begin(), into_.end(), os::pathKey(folder)) != into_.end();
  }
  // No row waits and none is being copied; false once cancelled.
  bool idle() {
    std::lock_guard lock(m_);
    return rows_.empty() && !busy_;
  }
  bool waitIdle() {
    std::unique_lock lock(m_);
    while (!rows_.empty() || busy_) {
      if (cancel_.load()) return false;
      roomOrRows_.wait_for(lock, kPoll);
    }
    return true;
  }
  // Takes every waiting row; false when none will come any more.
  bool take(std::vector<Row>& out) {
    out.clear();
    std::unique_lock lock(m_);
    busy_ = false;
    roomOrRows_.notify_all();
    while (rows_.empty()) {
      if (closed_ || cancel_.load()) return false;
      roomOrRows_.wait_for(lock, kPoll);
    }
    out.swap(rows_);
    busy_ = true;
    roomOrRows_.notify_all();
    return true;
  }

 private:
  static constexpr std::size_t kMaxRows = 4096;
  static constexpr auto kPoll = std::chrono::milliseconds(10);
  const std::atomic<bool>& cancel_;
  std::mutex m_;
  std::condition_variable roomOrRows_;
  std::vector<Row> rows_;
  bool closed_ = false;
  bool busy_ = false;  // the copier holds rows taken from here
  std::vector<std::string> into_;
  std::atomic<bool> anyInto_{false};
};

// One copier per root: copies in row order, so the later of two same-named files wins as in the
// walk, and posts each row after its copy, so a row never names a copy that is not there yet.
bool copyAndPost(SearchState& st, const std::vector<RowQueue::Row>& rows, Poster& post) {
  for (const auto& r : rows) {
    Copies::Made made{RowOutcome::NotCopied, 0, false};
    if (r.copy) {
      if (st.request.beforeCopy) st.request.beforeCopy(r.path);
      const std::string_view name = std::string_view(r.path).substr(r.nameAt);
      made = st.copies.copy(r.path, name, r.into, &st.cancelled);
    }
    if (!post.row(r.path, r.name, r.mode, made)) return false;
  }
  return true;
}

void copyRows(SearchState& st, RowQueue& queue, Poster& post) {
  std::vector<RowQueue::Row> rows;
  while (queue.take(rows))
    if (!copyAndPost(st, rows, post)) return;
}

}  // namespace

void runWorker(SearchState& st, std::size_t rootIndex) {
  {
    FolderMatches matches;
    Poster post(st, rootIndex);
    Poster copierPost(st, rootIndex);
    RowQueue queue(st.cancelled);
    std::thread copier;
    try {
      copier = std::thread([&] { copyRows(st, queue, copierPost); });
    } catch (const std::system_error&) {
      // No thread to spare: the walk's own thread copies, as rows come.
    }
    std::vector<RowQueue::Row> rows;
    // A folder's rows before they go out: the hit, and whether and where it copies.
    struct Planned {
      std::uint64_t hit;
      bool copy;
      std::string into;
    };
    std::vector<Planned> planned;
    std::string rowPath;
    // The sink may act on a row (a test, a program reading the rows): a folder listed ahead
    // before a row went out is checked again when the walk reaches it.
    const bool acts = st.sink->mayChangeFilesOnRow();
    const WalkLimits limits{&st.excludedSorted, &st.cancelled, kMaxOpen,
                            acts ? &st.rowsOut : nullptr, acts ? &st.rowsBegun : nullptr};
    bool listedAgain = false;
    // Matched ahead on the listers in the mode last read in walk order, never by reading the
    // live mode there: the walk's own reads stay one per folder, in walk order. The last item
    // says the mode. Before the first read nothing is matched ahead: a guess could build a
    // matcher of thousands of names that the search never uses. Only the walks' threads build
    // matchers; the listers never wait for one.
    constexpr int kNoModeYet = -1;
    std::atomic<int> lastMode{kNoModeYet};
    const Prepare prepare = [&](const os::Listing& listing, std::vector<std::uint64_t>& out) {
      const int last = lastMode.load(std::memory_order_relaxed);
      // While the walk's thread builds the mode's matcher, listing goes on unmatched here.
      const Matcher* matcher =
          last == kNoModeYet ? nullptr : st.builtMatcher(static_cast<Mode>(last));
      if (matcher == nullptr) return false;
      const auto mode = static_cast<Mode>(last);
      if (!FolderMatches::findInto(*matcher, listing, st.cancelled, out))
        out.clear();
      else
        out.push_back(static_cast<std::uint64_t>(mode));
      return true;
    };
    const Visitor visit = [&](const WalkedFolder& folder) {
      // Copies land in the save folder as the search goes. The walk goes on while the copier
      // works, but a folder copies go into is reached only after every copy before it, and
      // listed again then, so they are found there as in the one-thread walk.
      if (!listedAgain && queue.copiedInto(folder.path)) {
        if (!queue.waitIdle()) return WalkStep::Stop;
        listedAgain = true;
        return WalkStep::ListAgain;
      }
      listedAgain = false;
      st.foldersSeen.fetch_add(1, std::memory_order_relaxed);
      st.entriesSeen.fetch_add(folder.listing.entries.size(), std::memory_order_relaxed);
      // A folder's mode is read here, on the walk's own thread as it reaches the folder in walk
      // order, whatever thread listed it: a change applies from the next folder in that order.
      const Mode mode = st.options->fuzzy() ? Mode::Fuzzy : Mode::Exact;
      lastMode.store(static_cast<int>(mode), std::memory_order_relaxed);
      // The listers matched ahead in the mode the walk read last; another mode matches again.
      const std::vector<std::uint64_t>* hits = &matches.hits();
      if (folder.prepared != nullptr && !folder.prepared->empty() &&
          folder.prepared->back() == static_cast<std::uint64_t>(mode)) {
        hits = folder.prepared;
      } else if (!matches.find(st.matcher(mode), folder.listing, st.cancelled)) {
        return WalkStep::Stop;
      }
      const std::size_t count = hits == folder.prepared ? hits->size() - 1 : hits->size();
      // Whether and where each row copies is read here, in walk order, so the copier's lag
      // never moves the point from which a change applies.
      planned.clear();
      bool copies = false;
      for (std::size_t i = 0; i < count; ++i) {
        planned.push_back({(*hits)[i], !st.options->searchOnly(), {}});
        if (planned.back().copy) {
          planned.back().into = st.options->saveFolder();
          queue.copyingInto(planned.back().into);
          copies = true;
        }
      }
      const auto nameOf = [&](std::uint64_t hit) {
        return folder.listing.name(folder.listing.entries[static_cast<std::uint32_t>(hit)]);
      };
      // With nothing waiting for the copier, search-only rows go out at once, before the walk
      // goes on, as in the one-thread walk; their paths are made in one buffer from the folder's.
      // Where no row copies, the rows are the hits, in order.
      if (!planned.empty() && !copies && (!copier.joinable() || queue.idle())) {
        rowPath.assign(folder.path);
        const std::size_t folderLength = rowPath.size();
        const auto pathOf = [&](std::uint64_t hit) -> std::string_view {
          rowPath.resize(folderLength);
          os::appendPath(rowPath, nameOf(hit));
          return rowPath;
        };
        if (!copierPost.uncopiedRows({hits->data(), count}, mode, pathOf)) return WalkStep::Stop;
        planned.clear();
      }
      for (auto& m : planned) {
        RowQueue::Row row{{},   0,      static_cast<std::uint32_t>(m.hit >> 32),
                          mode, m.copy, std::move(m.into)};
        const std::string_view name = nameOf(m.hit);
        row.path.assign(folder.path);
        os::appendPath(row.path, name);
        row.nameAt = static_cast<std::uint32_t>(row.path.size() - name.size());
        rows.push_back(std::move(row));
      }
      if (!copier.joinable() && !rows.empty()) {
        const bool on = copyAndPost(st, rows, copierPost);
        rows.clear();
        if (!on) return WalkStep::Stop;
      }
      if (!rows.empty() && !queue.push(rows)) return WalkStep::Stop;
      post.progress();
      return WalkStep::Continue;
    };
    const bool done = walkAhead(*st.pool, st.request.roots[rootIndex], limits, visit, prepare);
    queue.close();
    if (copier.joinable()) copier.join();
    if (done && !st.cancelled.load()) post.progress(true);
  }
  if (st.workersLeft.fetch_sub(1) != 1) return;
  st.pool.reset();  // every walk has left it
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

std::uint32_t SearchState::addUncopiedFacts(std::span<const std::uint64_t> hits) {
  std::lock_guard lock(factsLock_);
  const auto first = static_cast<std::uint32_t>(facts_.size());
  for (const std::uint64_t hit : hits)
    facts_.push_back({static_cast<std::uint32_t>(hit >> 32), 0});  // records: copied rows only
  return first;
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
  Built& b = built_[static_cast<std::size_t>(mode)];
  std::call_once(b.once, [&] {
    b.matcher = std::make_unique<Matcher>(request.names, mode);
    b.ready.store(b.matcher.get(), std::memory_order_release);
  });
  return *b.matcher;
}

const Matcher* SearchState::builtMatcher(Mode mode) const {
  return built_[static_cast<std::size_t>(mode)].ready.load(std::memory_order_acquire);
}

}  // namespace quorvel::search::detail
