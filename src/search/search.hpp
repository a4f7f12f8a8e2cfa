// The batch search, knowing no window: walks roots on worker threads, matches, copies, and
// reports rows, progress and completion to a sink. Options are read live, at each use.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "os/os.hpp"
#include "search/match.hpp"

namespace quorvel::search {

namespace detail {
struct SearchState;  // shared by a job and its workers (state.hpp)
}

// The options a search reads while it runs; answered from a thread-safe snapshot of the
// controls, so a change applies from the next read on.
class LiveOptions {
 public:
  virtual ~LiveOptions() = default;
  virtual bool fuzzy() const = 0;
  virtual bool searchOnly() const = 0;
  virtual std::string saveFolder() const = 0;
};

// Choices fixed for the whole search (a script's, a benchmark's): copies into saveFolder unless it
// is empty.
class FixedOptions final : public LiveOptions {
 public:
  FixedOptions(bool fuzzy, std::string saveFolder)
      : fuzzy_(fuzzy), saveFolder_(std::move(saveFolder)) {}
  bool fuzzy() const override { return fuzzy_; }
  bool searchOnly() const override { return saveFolder_.empty(); }
  std::string saveFolder() const override { return saveFolder_; }

 private:
  const bool fuzzy_;
  const std::string saveFolder_;
};

// What happened to a row's file.
enum class RowOutcome : std::uint32_t {
  NotCopied = 0,   // search-only: no copy was attempted
  Copied = 1,      // a copy was made (or the same bytes already stood there)
  CopyFailed = 2,  // the copy failed; the original is the only one
  IsItsCopy = 3,   // the file is itself the save folder's copy (save folder inside the tree)
};

// A row's tag, kept with the row in the list: the outcome of its copy in the low two bits, the
// mode that matched it in the next, and above them the index of the rest of its facts in its job
// (Job::factsOf).
inline std::uint32_t makeTag(RowOutcome outcome, Mode mode, std::uint32_t facts) {
  return static_cast<std::uint32_t>(outcome) | (mode == Mode::Fuzzy ? 4u : 0u) | (facts << 3);
}
inline RowOutcome tagOutcome(std::uint32_t tag) {
  return static_cast<RowOutcome>(tag & 3u);
}
inline Mode tagMode(std::uint32_t tag) {
  return (tag & 4u) != 0 ? Mode::Fuzzy : Mode::Exact;
}
inline std::uint32_t tagFacts(std::uint32_t tag) {
  return tag >> 3;
}

// Where a copied row's copy went, and what the original and the copy were right after the copy:
// enough to tell later whether either has changed since.
struct CopyRecord {
  std::string target;
  os::FileStamp original;
  os::FileStamp copy;
};

// Everything known of one row: how it was found and what became of its copy.
struct RowFacts {
  RowOutcome outcome = RowOutcome::NotCopied;
  Mode mode = Mode::Exact;
  std::uint32_t name = 0;          // index in the search's names of the name it was listed for
  std::optional<CopyRecord> copy;  // where a copied row's copy went
};

struct CopyCounts {
  std::uint64_t failed = 0;
  std::uint64_t renamed = 0;  // kept beside a different file of the same name, under a number
};

// Where a search's results go. Called from worker threads.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void row(std::string_view path, std::uint32_t tag) = 0;
  // The progress text after a folder's names (coalesced: a person sees only the last).
  virtual void progress(std::string text) = 0;
  // The last worker of the search has ended (not called for a cancelled search).
  virtual void finished(const CopyCounts& copies) = 0;
  // Whether files may have moved by the time a row call returns (a sink that acts on a row, or
  // hands rows to a program that may): each folder listed ahead before that row is then looked up
  // again when the walk reaches it, and listed again if it is not the folder it was or was listed
  // while the row went out. A sink that only shows rows says no, and the walk saves that look-up
  // per folder.
  virtual bool mayChangeFilesOnRow() const { return true; }
};

struct Request {
  std::vector<std::string> names;
  std::vector<std::string> roots;
  // Folders a walk never enters (the other file systems, in a whole-computer search).
  std::vector<std::string> excluded;
  // Called on a worker before each copy, with the file about to be copied: lets a test hold a
  // search at a known point. Empty in the program.
  std::function<void(std::string_view source)> beforeCopy = {};
  // Folders listed at once ahead of the walks, over all roots; 0: the default for a cold disk.
  std::size_t listers = 0;
};

// One search: owns its names and roots, so nothing a worker reads goes away under it.
class Job {
 public:
  Job(Request request, std::shared_ptr<const LiveOptions> options, std::shared_ptr<Sink> sink);
  ~Job();  // cancels and joins
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  void start();   // one worker per root
  void cancel();  // workers stop at the next entry; their later output is dropped
  void join();
  bool running() const;  // some worker has not ended yet
  CopyCounts copyCounts() const;
  struct Seen {
    std::uint64_t folders = 0;
    std::uint64_t entries = 0;  // "." and ".." included
  };
  Seen seen() const;  // what the walks have gone through so far

  // The facts of a row of this job, by its tag.
  std::optional<RowFacts> factsOf(std::uint32_t tag) const;
  const std::vector<std::string>& names() const;

 private:
  std::shared_ptr<detail::SearchState> state_;
  std::vector<std::thread> workers_;
};

// The progress text after a name: "请稍后，正在搜索" + name + "  加速" + number.
std::string progressText(std::string_view name, int number);

}  // namespace quorvel::search
