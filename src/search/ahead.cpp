// Listing ahead. Each folder is a node; the thread that lists it makes its subfolders' nodes and
// queues them by their place in the walk, so the pool always takes the first folder in walk
// order that nobody has taken and stays just ahead of the walk. The walk's own thread goes through
// the nodes in the one-thread order; while a lister has the folder it needs next, it lists the
// next one nobody has taken, and it lists a folder itself when the pool has not taken it yet, so
// it never waits on a full window and seldom sleeps.
//
// Many listings in flight pay off only while they wait on the disk. While listings come from the
// cache, all listers but one per core (less the walk's own) park, and wake on a run of slow ones.
//
// Bounds: at most `window` listings made and not yet visited per walk (kWide times as many while
// listings cannot be prepared, the walk's thread busy making what they need); a folder stays open
// after its listing only while subfolders of it remain to be opened and the pool-wide budget
// allows. A closed parent is reopened by name from its nearest open ancestor (never following a
// link) and used only if it is the very folder it was, as the one-thread walk does.
#include "search/ahead.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <system_error>

#include "os/os.hpp"

namespace quorvel::search {

namespace {

enum class NodeState : std::uint8_t { Pending, Claimed, Listed, Visited, Dead };

struct Node {
  Node* parent = nullptr;
  std::string name;                      // empty for the root
  NodeState state = NodeState::Pending;  // under the pool's mutex
  bool readable = false;
  os::Listing listing;
  std::vector<std::uint64_t> prepared;
  bool unprepared = false;                      // Prepare could not work on it yet
  std::vector<std::unique_ptr<Node>> children;  // set by whoever lists it, in directory order
  std::size_t nextChild = 0;                    // the first not yet taken, under the mutex

  // Shared while a subfolder opens from folder, so siblings open at once; alone to change it.
  os::SharedMutex fdLock;
  os::Folder folder;  // open while subfolders remain to be opened
  bool kept = false;  // folder counts against the pool's budget
  std::optional<os::FolderId> id;
  std::atomic<std::size_t> unopened{0};  // the last one to open closes folder

  // What the walk's changes counter said before the listing, and the folder listed then.
  std::string key;  // its place in the walk, from taking it off the stack to its visit
  std::uint64_t changesBefore = 0;
  bool listedWhileChanging = false;
  std::optional<os::FolderId> listedId;
};

constexpr auto kPoll = std::chrono::milliseconds(10);

// Takes the pool's mutex, trying a while before sleeping on it. It is held for a few queue
// steps at a time, so whoever holds it lets go within a microsecond, and a sleep and a wake-up
// cost the two threads far more than that.
void lockSoon(std::unique_lock<std::mutex>& lock) {
  for (int i = 0; i < 200; ++i) {
    if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  lock.lock();
}

}  // namespace

class AheadWalk {
 public:
  AheadWalk(ListingPool& pool, const std::string& root, const WalkLimits& limits,
            const Visitor& visit, const Prepare& prepare)
      : pool_(pool),
        root_(root),
        limits_(limits),
        visit_(visit),
        prepare_(prepare),
        window_(std::max<std::size_t>(64, 8 * pool.threads())) {}

  bool run();

  // For the pool, under its mutex: the next folder to list, or null.
  Node* take() {
    const std::size_t window = this->window();
    const std::size_t ahead = preparedAhead();
    if (closing_ || ahead_ >= bound() || ahead >= window ||
        (full_ && (ahead > window / 2 || ahead_ > bound() - window_)))
      return nullptr;
    full_ = false;
    Node* n = popFirst();
    if (n == nullptr) return nullptr;
    n->state = NodeState::Claimed;
    reuseBuffers(*n);
    ++ahead_;
    if (preparedAhead() == window || ahead_ == bound()) full_ = true;
    ++inFlight_;
    return n;
  }
  // For a lister, or the walk's thread while it waits: the listing without the pool's mutex, then
  // the rest with it, which the caller keeps to go on (one hold of the mutex per listing).
  void listOnPool(Node* n, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    timedList(*n, lock);
    --inFlight_;
    const bool dead = n->state == NodeState::Dead;
    finishListing(*n);
    // Wake the walk only for the listing it waits for, or one it waits out before freeing: a
    // wake-up per folder costs more than the listing on a warm cache.
    if (awaited_ == n || closing_ || dead) pool_.done_.notify_all();
  }
  std::size_t inFlight() const { return inFlight_; }
  void close() { closing_ = true; }
  void forget() { pending_.clear(); }

 private:
  bool cancelled() const {
    return limits_.cancel != nullptr && limits_.cancel->load(std::memory_order_relaxed);
  }
  bool neverEnter(const Node& parent, std::string_view name) const;
  void list(Node& n) { listFrom(n, open(n)); }
  // list() without the pool's mutex, which it takes again to tell the pool how long it took.
  // Only one listing in kTimedEvery is timed on each thread: reading the clock costs a warm
  // listing more than a tenth of its time, and a run of slow ones shows in a sample as well.
  void timedList(Node& n, std::unique_lock<std::mutex>& lock) {
    thread_local unsigned listings = 0;
    const bool timed = ++listings % ListingPool::kTimedEvery == 0;
    const auto start = timed ? ListingPool::Clock::now() : ListingPool::Clock::time_point();
    list(n);
    const auto took = timed ? ListingPool::Clock::now() - start : ListingPool::Clock::duration();
    lockSoon(lock);
    if (timed) pool_.listed(took, n.listing.entries.size());
  }
  void listFrom(Node& n, os::Folder f);
  std::optional<os::FolderId> listedIdentity(const Node& n, const os::Folder& f) const;
  // Under the pool's mutex: a listing's buffers, once visited, go to the next folder taken, so a
  // warm walk does not allocate them per folder (nor free them on another thread than made them).
  void reuseBuffers(Node& n) {
    if (spares_.empty()) return;
    n.listing = std::move(spares_.back().listing);
    n.prepared = std::move(spares_.back().prepared);
    spares_.pop_back();
  }
  void keepBuffers() {
    constexpr std::size_t kLargest = 64 * 1024;  // a huge folder's buffers are freed
    if (held_.listing.names.capacity() <= kLargest && spares_.size() < window_)
      spares_.push_back(std::move(held_));
    held_ = {};
  }
  os::Folder open(Node& n);
  os::Folder openAgain(Node& n);
  bool stale(Node& n);
  std::unique_ptr<Node> relisted(std::unique_ptr<Node> old);
  os::Folder reopenParent(Node& n);
  void opened(Node& parent);
  void finishListing(Node& n);              // under the pool's mutex
  void discard(Node& n);                    // under the pool's mutex
  bool await(Node& n);                      // false: cancelled
  bool visit(std::unique_ptr<Node>& slot);  // false: stop

  ListingPool& pool_;
  const std::string& root_;
  const WalkLimits& limits_;
  const Visitor& visit_;
  const Prepare& prepare_;
  const std::size_t window_;
  // While the walk's thread makes what listings need to be prepared, they are not, and the pool
  // lists further ahead on the cores the walk leaves free; the walk prepares them as it visits.
  // Those listed unprepared cost the walk far more than the others as it reaches them, so the
  // window counts only the others: once listings are prepared again, the pool goes on listing
  // while the walk works through the unprepared ones, not only once they are done. All listings
  // made ahead stay within the bound; once there, the pool lists again a window's worth below it.
  static constexpr std::size_t kWide = 8;
  bool unprepared_ = false;  // the last listing to finish could not be prepared
  std::size_t window() const { return unprepared_ ? bound() : window_; }
  std::size_t bound() const { return kWide * window_; }
  std::size_t unpreparedAhead_ = 0;  // of ahead_, listed unprepared (under the pool's mutex)
  std::size_t preparedAhead() const { return ahead_ - unpreparedAhead_; }

  // Under the pool's mutex.
  // Folders not yet listed, first in walk order on top. A key holds the index of each folder
  // on the way down from the root, four bytes big-endian per level, so comparing keys as bytes
  // compares places in the walk (a folder before all below it, they before its next sibling).
  // One entry per listed folder with subfolders still to take, under the key of the next one:
  // its later ones come after it in walk order, so the heap stays as small as the folders that
  // have some, and taking one rewrites the last four bytes of the key in place.
  struct Pending {
    std::string key;
    Node* parent;                                                   // null for the root itself
    bool operator<(const Pending& o) const { return key > o.key; }  // a min-heap
  };
  std::vector<Pending> pending_;
  void pushChildren(Node& n);
  Node* popFirst();  // the first folder waiting in walk order, off the queue with its key; or null
  std::size_t ahead_ = 0;  // claimed or listed by the pool, not yet visited
  std::size_t inFlight_ = 0;
  // Folders skipped or listed afresh while a lister still lists them. That lister may climb
  // through their ancestors to reopen one, so no folder is freed while any is left. Only the
  // walk's thread adds to it (under the pool's mutex), so it reads it without the mutex.
  std::atomic<std::size_t> deadInFlight_{0};
  bool closing_ = false;
  const Node* awaited_ = nullptr;
  bool full_ = false;  // the window filled up: listers wait until it is half empty

  struct Buffers {
    os::Listing listing;
    std::vector<std::uint64_t> prepared;
  };
  std::vector<Buffers> spares_;  // under the pool's mutex
  Buffers held_;  // the last visited folder's, to spares_ at the next wait for a listing

  std::unique_ptr<Node> rootNode_;
  std::vector<std::unique_ptr<Node>> skipped_;  // freed once no listing of them is under way
  std::string path_;
};

bool AheadWalk::neverEnter(const Node& parent, std::string_view name) const {
  const auto* sorted = limits_.neverEnter;
  if (sorted == nullptr || sorted->empty()) return false;
  std::vector<const Node*> chain;
  for (const Node* a = &parent; a->parent != nullptr; a = a->parent) chain.push_back(a);
  std::string path = root_;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) os::appendPath(path, (*it)->name);
  os::appendPath(path, name);
  return std::binary_search(sorted->begin(), sorted->end(), path);
}

// Releases parent's hold once its last subfolder is open.
void AheadWalk::opened(Node& parent) {
  std::size_t left = parent.unopened.load();
  while (left > 0 && !parent.unopened.compare_exchange_weak(left, left - 1)) {
  }
  if (left != 1) return;
  std::lock_guard lock(parent.fdLock);
  if (parent.folder.valid()) {
    parent.folder.close();
    if (parent.kept) pool_.keptOpen_.fetch_sub(1);
    parent.kept = false;
  }
}

os::Folder AheadWalk::reopenParent(Node& n) {
  // Climb from the closed parent to the nearest open ancestor (or the root, by its path), then
  // back down by name.
  std::vector<Node*> climbed;
  os::Folder at;
  for (Node* a = n.parent;;) {
    climbed.push_back(a);
    Node* up = a->parent;
    if (up == nullptr) {
      at = os::Folder::open(root_);
      break;
    }
    std::shared_lock lock(up->fdLock);
    if (up->folder.valid()) {
      at = up->folder.openChild(a->name);
      break;
    }
    lock.unlock();
    a = up;
  }
  for (std::size_t i = climbed.size() - 1; i-- > 0;) at = at.openChild(climbed[i]->name);
  // at should now be n's parent: only the very folder it was will do.
  std::optional<os::FolderId> want;
  {
    std::shared_lock lock(n.parent->fdLock);
    want = n.parent->id ? n.parent->id : n.parent->listedId;
  }
  if (!want || at.id() != want) return os::Folder();
  return at.openChild(n.name);
}

os::Folder AheadWalk::open(Node& n) {
  if (limits_.changes != nullptr) n.changesBefore = limits_.changes->load();
  if (n.parent == nullptr) return os::Folder::open(root_);
  os::Folder f;
  bool closed = false;
  {
    std::shared_lock lock(n.parent->fdLock);
    if (n.parent->folder.valid())
      f = n.parent->folder.openChild(n.name);
    else
      closed = true;
  }
  if (closed) f = reopenParent(n);
  opened(*n.parent);
  return f;
}

// The folder at n's place now, without counting it among its parent's openings.
os::Folder AheadWalk::openAgain(Node& n) {
  if (n.parent == nullptr) return os::Folder::open(root_);
  {
    std::shared_lock lock(n.parent->fdLock);
    if (n.parent->folder.valid()) return n.parent->folder.openChild(n.name);
  }
  return reopenParent(n);
}

// Listed while the tree was changing, or before it may have changed and no longer the folder it
// listed (removed, or another one in its place).
bool AheadWalk::stale(Node& n) {
  if (n.listedWhileChanging) return true;
  if (limits_.changes == nullptr || limits_.changes->load() == n.changesBefore) return false;
  // Looked up by the path its rows will name: one call, where reopening it by descriptors may
  // climb from an open ancestor. Only a doubt goes the long way.
  if (n.listedId && os::Folder::idAt(path_) == n.listedId) return false;
  const os::Folder now = openAgain(n);
  return !now.valid() || now.id() != n.listedId;
}

// A fresh listing of old's folder, made here; old and whatever was listed below it go.
std::unique_ptr<Node> AheadWalk::relisted(std::unique_ptr<Node> old) {
  auto n = std::make_unique<Node>();
  n->parent = old->parent;
  n->name = old->name;
  n->key = old->key;
  if (limits_.changes != nullptr) n->changesBefore = limits_.changes->load();
  os::Folder f = openAgain(*n);
  {
    std::lock_guard lock(pool_.mutex_);
    discard(*old);
    skipped_.push_back(std::move(old));
  }
  listFrom(*n, std::move(f));
  std::lock_guard lock(pool_.mutex_);
  n->state = NodeState::Visited;
  pushChildren(*n);
  pool_.work_.notify_all();
  return n;
}

// Which folder was listed, for telling later whether its path still leads to it. A folder with
// subfolders asks the system: its children may reopen it and must find the very folder. A folder
// without takes its "." entry's number on its parent's device, which saves a call per folder of a
// tree's leaves: where that number is not the one stat gives (an overlay, a mount), the check
// only finds a doubt and lists the folder again.
std::optional<os::FolderId> AheadWalk::listedIdentity(const Node& n, const os::Folder& f) const {
  if (!n.children.empty() || n.parent == nullptr || n.listing.selfInode == 0 || !n.parent->listedId)
    return f.id();
  return os::FolderId{n.parent->listedId->device, n.listing.selfInode};
}

void AheadWalk::listFrom(Node& n, os::Folder f) {
  n.readable = f.read(n.listing);
  // Some change began before the listing ended and had not ended before it began.
  if (limits_.changing != nullptr)
    n.listedWhileChanging = limits_.changing->load() != n.changesBefore;
  n.unprepared = prepare_ && !prepare_(n.listing, n.prepared);
  if (n.unprepared) n.prepared.clear();
  for (const auto& e : n.listing.entries) {
    if (e.kind != os::EntryKind::Folder) continue;
    const std::string_view name = n.listing.name(e);
    if (name == "." || name == "..") continue;
    if (neverEnter(n, name)) continue;
    auto child = std::make_unique<Node>();
    child->parent = &n;
    child->name = name;
    n.children.push_back(std::move(child));
  }
  // Subfolders listed again may have to reopen this folder, and only the very one will do.
  if (limits_.changes != nullptr || !n.children.empty()) n.listedId = listedIdentity(n, f);
  if (n.children.empty() || !f.valid()) return;  // nothing opens from it: it closes here
  std::lock_guard lock(n.fdLock);
  n.unopened = n.children.size();
  if (pool_.keptOpen_.fetch_add(1) < limits_.maxOpen) {
    n.kept = true;
  } else {
    pool_.keptOpen_.fetch_sub(1);
    n.id = n.listedId ? n.listedId : f.id();  // with subfolders, listedId asked the system
    f.close();
  }
  n.folder = std::move(f);
}

namespace {

void setIndex(std::string& key, std::size_t i) {
  char* at = key.data() + key.size() - 4;
  for (int k = 0; k < 4; ++k) at[k] = static_cast<char>((i >> (24 - 8 * k)) & 0xff);
}

}  // namespace

void AheadWalk::pushChildren(Node& n) {
  if (n.children.empty()) return;
  n.nextChild = 0;
  std::string key = n.key;
  key.append(4, '\0');
  pending_.push_back({std::move(key), &n});
  std::push_heap(pending_.begin(), pending_.end());
}

Node* AheadWalk::popFirst() {
  while (!pending_.empty()) {
    std::pop_heap(pending_.begin(), pending_.end());
    Pending& top = pending_.back();
    if (top.parent == nullptr) {  // the root itself
      Node* root = rootNode_.get();
      const bool waiting = root->state == NodeState::Pending;
      if (waiting) root->key = std::move(top.key);
      pending_.pop_back();
      if (waiting) return root;
      continue;
    }
    Node& parent = *top.parent;
    Node* found = nullptr;
    // Skipped ones (dead, or gone with their parent's subfolders) are passed over.
    while (found == nullptr && parent.nextChild < parent.children.size()) {
      Node* c = parent.children[parent.nextChild++].get();
      if (c != nullptr && c->state == NodeState::Pending) found = c;
    }
    if (found == nullptr) {
      pending_.pop_back();
      continue;
    }
    setIndex(top.key, parent.nextChild - 1);
    found->key = top.key;
    if (parent.nextChild < parent.children.size()) {
      setIndex(top.key, parent.nextChild);
      std::push_heap(pending_.begin(), pending_.end());
    } else {
      pending_.pop_back();
    }
    return found;
  }
  return nullptr;
}

void AheadWalk::finishListing(Node& n) {
  if (n.state == NodeState::Dead) {  // skipped while it was listed
    --deadInFlight_;
    --ahead_;
    discard(n);
    return;
  }
  n.state = NodeState::Listed;
  if (n.unprepared) ++unpreparedAhead_;
  if (n.unprepared != unprepared_) {
    unprepared_ = n.unprepared;
    full_ = false;
    if (unprepared_) pool_.work_.notify_all();
  }
  pushChildren(n);
  if (n.children.size() > 1)
    pool_.work_.notify_all();
  else if (!n.children.empty())
    pool_.work_.notify_one();
}

void AheadWalk::discard(Node& n) {
  if (n.state == NodeState::Claimed) {  // its lister discards it when done
    n.state = NodeState::Dead;
    ++deadInFlight_;
    return;
  }
  if (n.state == NodeState::Listed) {
    --ahead_;
    if (n.unprepared) --unpreparedAhead_;
  }
  n.state = NodeState::Dead;
  n.listing = {};
  for (auto& c : n.children)
    if (c) discard(*c);
  std::lock_guard lock(n.fdLock);
  if (n.folder.valid()) {
    n.folder.close();
    if (n.kept) pool_.keptOpen_.fetch_sub(1);
    n.kept = false;
  }
}

bool AheadWalk::await(Node& n) {
  std::unique_lock lock(pool_.mutex_, std::defer_lock);
  lockSoon(lock);
  keepBuffers();
  for (;;) {
    if (n.state == NodeState::Listed) {
      n.state = NodeState::Visited;
      awaited_ = nullptr;
      // The listers wait for a full window to half empty, so they wake in a batch; once it is
      // narrow again, when it is no longer overfull; at the bound, a window below it.
      --ahead_;
      if (n.unprepared) --unpreparedAhead_;
      const std::size_t ahead = preparedAhead();
      if ((!n.unprepared && (ahead == window() / 2 || (!full_ && ahead + 1 == window()))) ||
          ahead_ == bound() - window_)
        pool_.work_.notify_all();
      return true;
    }
    if (n.state == NodeState::Pending) break;
    if (cancelled()) return false;
    // A lister has it: rather than sleep until it is done, list the next folder nobody has
    // taken. On a warm cache a sleep and a wake-up cost more than a listing.
    if (Node* next = take()) {
      listOnPool(next, lock);
      continue;
    }
    awaited_ = &n;
    pool_.done_.wait_for(lock, kPoll);
  }
  awaited_ = nullptr;
  // Not taken yet: quicker to list it here than to wait for a free lister. It must leave the
  // queue before it is freed.
  // Everything before it in walk order has been visited, so it is the first one waiting.
  while (Node* first = popFirst())
    if (first == &n) break;
  n.state = NodeState::Claimed;
  lock.unlock();
  timedList(n, lock);
  n.state = NodeState::Visited;
  pushChildren(n);
  pool_.work_.notify_all();
  return true;
}

bool AheadWalk::visit(std::unique_ptr<Node>& slot) {
  if (cancelled() || !await(*slot)) return false;
  if (stale(*slot)) slot = relisted(std::move(slot));
  WalkStep step;
  while ((step = visit_(WalkedFolder{path_, slot->listing, slot->readable, &slot->prepared})) ==
         WalkStep::ListAgain)
    slot = relisted(std::move(slot));
  Node& n = *slot;
  held_ = {std::move(n.listing), std::move(n.prepared)};
  n.listing = {};
  n.prepared = {};
  n.key = {};
  if (step == WalkStep::Stop || cancelled()) return false;
  if (step == WalkStep::SkipSubfolders) {
    std::lock_guard lock(pool_.mutex_);
    for (auto& c : n.children) {
      discard(*c);
      skipped_.push_back(std::move(c));
    }
    n.children.clear();
    // Its queue entry goes with its subfolders: the folder itself goes once the walk leaves it.
    if (std::erase_if(pending_, [&](const Pending& p) { return p.parent == &n; }) > 0)
      std::make_heap(pending_.begin(), pending_.end());
  }
  return true;
}

bool AheadWalk::run() {
  rootNode_ = std::make_unique<Node>();
  pool_.add(this);
  {
    std::lock_guard lock(pool_.mutex_);
    pending_.push_back({std::string(), nullptr});
    pool_.work_.notify_one();
  }
  struct Frame {
    Node* node;
    std::size_t next;
    std::size_t pathLength;
  };
  std::vector<Frame> frames;
  bool ended = false;
  path_ = root_;
  if (visit(rootNode_)) {
    frames.push_back({rootNode_.get(), 0, path_.size()});
    while (!frames.empty()) {
      Frame& top = frames.back();
      if (top.next < top.node->children.size()) {
        std::unique_ptr<Node>& child = top.node->children[top.next++];
        path_.resize(top.pathLength);
        os::appendPath(path_, child->name);
        const std::size_t length = path_.size();
        if (!visit(child)) break;
        frames.push_back({child.get(), 0, length});
        continue;
      }
      // Done with this folder and all below it: nothing of the pool refers to it any more, once
      // the listings of folders skipped below it are over.
      frames.pop_back();
      if (deadInFlight_.load() > 0) {
        std::unique_lock lock(pool_.mutex_);
        while (deadInFlight_.load() > 0) pool_.done_.wait(lock);
      }
      if (!frames.empty()) frames.back().node->children[frames.back().next - 1].reset();
    }
    ended = frames.empty();
  }
  // Stopped or done: no listing of this walk may be under way when its nodes go.
  pool_.remove(this);
  {
    std::lock_guard lock(pool_.mutex_);
    discard(*rootNode_);
  }
  rootNode_.reset();
  skipped_.clear();
  return ended && !cancelled();
}

ListingPool::ListingPool(std::size_t threads) {
  wanted_ = threads == 0 ? defaultThreads() : threads;
  // With the walk's own thread, one thread per core lists.
  fastListers_ = std::max(2u, std::thread::hardware_concurrency()) - 1;
  const std::size_t first = std::min(wanted_, fastListers_);
  std::lock_guard lock(mutex_);
  started_ = first == wanted_;
  threads_.reserve(wanted_);
  try {
    for (std::size_t i = 0; i < first; ++i) threads_.emplace_back([this] { run(); });
  } catch (const std::system_error&) {
    // Fewer listers: the walks list whatever the pool has not taken themselves.
    started_ = true;
  }
}

ListingPool::~ListingPool() {
  std::vector<std::thread> all;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    done_.wait(lock, [&] { return !starting_; });
    all.swap(threads_);
  }
  work_.notify_all();
  parked_.notify_all();
  for (auto& t : all) t.join();
}

// The listers a cold disk wants, started by one of the first while the others go on.
void ListingPool::startOthers(std::unique_lock<std::mutex>& lock) {
  starting_ = true;
  started_ = true;
  const std::size_t have = threads_.size();
  lock.unlock();
  std::vector<std::thread> more;
  try {
    for (std::size_t i = have; i < wanted_; ++i) more.emplace_back([this] { run(); });
  } catch (const std::system_error&) {
    // As many as the system gave.
  }
  lock.lock();
  for (auto& t : more) threads_.push_back(std::move(t));
  starting_ = false;
  done_.notify_all();
}

std::size_t ListingPool::defaultThreads() {
  // Measured on a cold disk, 2 cores: 4 per core took 1.4 times as long as 8 per core, which
  // cost a warm cache about a twentieth.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(8 * cores, 8, 64);
}

void ListingPool::listed(Clock::duration took, std::size_t entries) {
  // A listing from the cache costs well under a microsecond and a half per entry; one read from
  // the disk costs a hundred or more. A lister put off by the scheduler looks slow too, so only
  // a run of slow ones wakes the others, and a run of fast ones parks them again. A sample here
  // stands for kTimedEvery listings: the run is a dozen or so listings.
  using std::chrono::microseconds;
  const bool slow = took >= microseconds(50) + entries * microseconds(3);
  slowShare_ += ((slow ? 1.0 : 0.0) - slowShare_) / kTimedEvery;
  if (!slowMode_ && slowShare_ > 0.5) {
    slowMode_ = true;
    parked_.notify_all();
  } else if (slowMode_ && slowShare_ < 0.125) {
    slowMode_ = false;
  }
}

void ListingPool::add(AheadWalk* walk) {
  std::lock_guard lock(mutex_);
  walks_.push_back(walk);
}

void ListingPool::remove(AheadWalk* walk) {
  std::unique_lock lock(mutex_);
  walk->close();
  while (walk->inFlight() > 0) done_.wait(lock);
  walk->forget();
  walks_.erase(std::find(walks_.begin(), walks_.end(), walk));
}

void ListingPool::run() {
  std::unique_lock lock(mutex_);
  ++awake_;
  for (;;) {
    if (stopping_) return;
    if (slowMode_ && !started_) {
      startOthers(lock);
      continue;
    }
    if (awake_ > fastListers_ && !slowMode_) {
      --awake_;
      parked_.wait(lock, [&] { return stopping_ || slowMode_; });
      ++awake_;
      continue;
    }
    Node* node = nullptr;
    AheadWalk* from = nullptr;
    // Walks in turn, so every root of a search gets listers.
    for (std::size_t i = 0; i < walks_.size() && node == nullptr; ++i) {
      from = walks_[(nextWalk_ + i) % walks_.size()];
      node = from->take();
    }
    if (node == nullptr) {
      work_.wait(lock);
      continue;
    }
    ++nextWalk_;
    from->listOnPool(node, lock);
  }
}

bool walkAhead(ListingPool& pool, const std::string& root, const WalkLimits& limits,
               const Visitor& visit, const Prepare& prepare) {
  return AheadWalk(pool, root, limits, visit, prepare).run();
}

}  // namespace quorvel::search
