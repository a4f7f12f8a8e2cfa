// The walk of walk.hpp with its listings made ahead on a pool of threads: the visitor still sees
// every folder in the one-thread walk's order, on the thread that called walkAhead, while the
// pool lists the folders that come next. One pool serves every root of a search.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "search/walk.hpp"

namespace quorvel::search {

class AheadWalk;

class ListingPool {
 public:
  // threads: listings in flight at once besides the walks' own threads; 0 takes the default.
  explicit ListingPool(std::size_t threads = 0);
  ~ListingPool();  // stops and joins
  ListingPool(const ListingPool&) = delete;
  ListingPool& operator=(const ListingPool&) = delete;

  // Listings in flight that pay off on a cold disk, where each waits on the disk, not the CPU.
  static std::size_t defaultThreads();
  std::size_t threads() const { return wanted_; }

 private:
  friend class AheadWalk;
  void run();
  void add(AheadWalk* walk);
  void remove(AheadWalk* walk);  // waits until no listing of it is under way

  using Clock = std::chrono::steady_clock;
  static constexpr unsigned kTimedEvery = 4;  // a thread times one listing in this many
  // Under the mutex: a listing took `took`; listings that wait on the disk wake parked listers.
  void listed(Clock::duration took, std::size_t entries);

  std::mutex mutex_;  // guards every walk's nodes' states and pending stacks
  std::condition_variable work_;
  std::condition_variable done_;  // a listing ended, or the listers started
  std::vector<AheadWalk*> walks_;
  std::size_t nextWalk_ = 0;
  bool stopping_ = false;
  // While listings come from the cache, more listers than cores only take turns at the mutex and
  // the processor: all but fastListers_ park until a listing waits on the disk again. The others
  // start only once one does: a search of a warm tree never pays for them.
  std::condition_variable parked_;
  std::size_t awake_ = 0;
  std::size_t fastListers_ = 1;
  double slowShare_ = 0;  // of the recent listings, the share that waited
  bool slowMode_ = false;
  std::size_t wanted_ = 0;  // listers once listings wait on the disk
  bool started_ = false;    // all of them, or as many as the system gave
  bool starting_ = false;   // a lister starts the others, without the mutex
  void startOthers(std::unique_lock<std::mutex>& lock);
  // Folders kept open between listing and opening their subfolders, over all walks: the
  // descriptors in use stay below maxOpen plus a few per thread, whatever the width and depth.
  std::atomic<std::size_t> keptOpen_{0};
  std::vector<std::thread> threads_;  // under the mutex once the first have started
};

// Work on a listing done ahead, on the thread that listed it; the visitor finds the result in
// WalkedFolder::prepared. It must read nothing whose order matters: the folders it sees come in
// no particular order. It answers false where it cannot do the work yet (what it needs is still
// being made on the walk's thread, which does the work itself as it visits such a folder): until
// a listing is prepared again, the pool may list several times further ahead than the window.
using Prepare = std::function<bool(const os::Listing&, std::vector<std::uint64_t>& out)>;

// Same contract as walk(): false when the visitor or the cancel flag stopped it. At most
// limits.maxOpen folders are kept open for this walk and every other one on the pool together.
bool walkAhead(ListingPool& pool, const std::string& root, const WalkLimits& limits,
               const Visitor& visit, const Prepare& prepare = {});

}  // namespace quorvel::search
