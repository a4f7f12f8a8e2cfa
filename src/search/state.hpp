// What a job shares with its workers. Internal to the search library.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "os/os.hpp"
#include "search/ahead.hpp"
#include "search/copies.hpp"
#include "search/match.hpp"
#include "search/search.hpp"

namespace quorvel::search::detail {

struct SearchState {
  SearchState(Request r, std::shared_ptr<const LiveOptions> o, std::shared_ptr<Sink> s);

  const Request request;
  const std::vector<std::string> excludedSorted;
  const std::shared_ptr<const LiveOptions> options;
  const std::shared_ptr<Sink> sink;

  // Set by cancel(). Sink calls run under a shared hold of sinkGate and test the flag inside
  // it; cancel() sets the flag and then takes the gate alone once, so when it returns no row or
  // progress call is under way and none will start.
  std::atomic<bool> cancelled{false};
  os::SharedMutex sinkGate;

  std::atomic<std::uint32_t> workersLeft{0};
  std::atomic<bool> ended{false};  // some worker has claimed the right to report the end
  std::atomic<std::uint64_t> failedCopies{0};
  std::atomic<std::uint64_t> renamedCopies{0};
  // What the walks have gone through so far, for a progress line.
  std::atomic<std::uint64_t> foldersSeen{0};
  std::atomic<std::uint64_t> entriesSeen{0};
  std::atomic<std::uint64_t> rowsOut{0};    // rows handed to the sink so far
  std::atomic<std::uint64_t> rowsBegun{0};  // those and the ones being handed over
  Copies copies;
  // Lists folders ahead for every root's walk; made by start(), gone with the last worker.
  std::unique_ptr<ListingPool> pool;
  CopyCounts copyCounts() const;

  // The facts of every row posted, in posting order; a row's tag holds its index.
  std::uint32_t addFacts(std::uint32_t name, std::uint32_t copyRecord);
  // The facts of rows that copy nothing, one per hit (name index << 32 | entry index), at once;
  // the first one's index.
  std::uint32_t addUncopiedFacts(std::span<const std::uint64_t> hits);
  std::optional<RowFacts> factsOf(std::uint32_t tag) const;

  // Built by the first worker that needs a mode; the constructor stays cheap.
  const Matcher& matcher(Mode mode);
  // The mode's matcher once it is built, without waiting for it: null until then.
  const Matcher* builtMatcher(Mode mode) const;

 private:
  struct Facts {
    std::uint32_t name;
    std::uint32_t copyRecord;
  };
  mutable std::mutex factsLock_;
  // In blocks: a vector's growth would copy every row's facts so far, under the lock, into fresh
  // memory, over and over in a search with many rows.
  std::deque<Facts> facts_;
  // One per mode, by its number. ready is set once matcher is whole, for readers that do not wait.
  struct Built {
    std::once_flag once;
    std::unique_ptr<Matcher> matcher;
    std::atomic<const Matcher*> ready{nullptr};
  };
  Built built_[2];
};

// The pipeline of one root: walk, match, copy, post. Then, if it is the last worker and the job
// was not cancelled, it reports the end.
void runWorker(SearchState& state, std::size_t rootIndex);

}  // namespace quorvel::search::detail
