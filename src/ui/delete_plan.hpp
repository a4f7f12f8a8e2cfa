// Which found originals delete removes, decided from the rows' facts alone: nothing here touches
// a file, so every case is a line of a table in the tests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "os/os.hpp"
#include "search/search.hpp"

namespace quorvel::ui {

struct DeleteRow {
  std::string path;
  search::RowFacts facts;
};

// What is at a row's path and at its copy's target at the moment of deciding.
struct Observed {
  std::optional<os::FileStamp> original;  // following a link: what the row's path leads to
  std::optional<os::FileStamp> copy;      // the copy's target itself
};
Observed observe(const DeleteRow& row);

enum class Verdict {
  Delete,
  Gone,             // nothing (or a folder) at the path: never touched, not counted
  NoCopy,           // the copy failed, or a later copy of the same name replaced it
  IsCopy,           // the row is itself the save folder's copy
  OriginalChanged,  // the file at the path is no longer the one that was copied
  CopyChanged,      // the copy was changed, replaced or moved since it was made
};

class DeletePlanner {
 public:
  explicit DeletePlanner(const std::vector<DeleteRow>& rows);
  // A copied original goes only when it is provably the file that was copied and its copy
  // provably unchanged since: both must match the stamps taken at the copy, change times
  // included. A row found in search-only mode goes whenever a file stands at its path.
  Verdict judge(std::size_t row, const Observed& seen) const;

 private:
  const std::vector<DeleteRow>& rows_;
  std::vector<bool> replacedLater_;  // a later row's copy went to the same target
};

// The whole plan at once, one verdict per row.
std::vector<Verdict> planDelete(const std::vector<DeleteRow>& rows,
                                const std::vector<Observed>& seen);

struct DeleteCounts {
  std::size_t deleted = 0;
  std::size_t noCopy = 0;
  std::size_t isCopy = 0;
  std::size_t originalChanged = 0;
  std::size_t copyChanged = 0;
  std::size_t failed = 0;  // the deletion itself failed

  // Counts one row's verdict; removed: whether a Delete verdict's deletion succeeded.
  void add(Verdict verdict, bool removed);
};
// The message after a delete: the count of kept files and why, and of failed deletions.
std::string deleteMessage(const DeleteCounts& counts);

}  // namespace quorvel::ui
