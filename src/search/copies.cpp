#include "search/copies.hpp"

#include "os/os.hpp"

namespace quorvel::search::detail {

namespace {

// Past this many numbered names the copy counts as failed rather than searching on.
constexpr unsigned kMaxNumber = 9999;

}  // namespace

std::string numberedName(std::string_view name, unsigned n) {
  const std::size_t dot = name.rfind('.');
  const std::size_t cut = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  std::string out(name.substr(0, cut));
  out += " (";
  out += std::to_string(n);
  out += ')';
  out += name.substr(cut);
  return out;
}

std::uint32_t Copies::keep(CopyRecord record) {
  records_.push_back(std::move(record));
  return static_cast<std::uint32_t>(records_.size() - 1);
}

Copies::Made Copies::copy(const std::string& source, std::string_view name,
                          const std::string& folder, const std::atomic<bool>* cancel) {
  const std::string wanted = os::joinPath(folder, name);
  // Names the system takes for one ("a.txt", "A.TXT" on Windows) are one name here too.
  const std::string key = os::pathKey(wanted);
  std::optional<CopyRecord> mine;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = ours_.find(key); it != ours_.end()) mine = records_[it->second];
  }

  std::string target = mine ? mine->target : wanted;
  os::CopyFacts facts =
      os::copyWithoutReplacing(source, target, mine ? &mine->copy : nullptr, cancel);
  Made made;
  for (unsigned n = 2; facts.result == os::CopyResult::Occupied; ++n) {
    if (n > kMaxNumber) {
      facts.result = os::CopyResult::Failed;
      break;
    }
    target = os::joinPath(folder, numberedName(name, n));
    if (mine && os::pathKey(target) == os::pathKey(mine->target)) continue;
    facts = os::copyWithoutReplacing(source, target, nullptr, cancel);
  }

  switch (facts.result) {
    case os::CopyResult::SameFile:
      made.outcome = RowOutcome::IsItsCopy;
      return made;
    case os::CopyResult::Copied:
    case os::CopyResult::Identical: {
      std::lock_guard lock(mutex_);
      made.outcome = RowOutcome::Copied;
      made.renamed = target != wanted;
      made.record = keep({target, facts.original, facts.copy});
      // Only a file this search wrote may be replaced by its later copies of the same name.
      if (facts.result == os::CopyResult::Copied) ours_[key] = made.record;
      return made;
    }
    default:
      made.outcome = RowOutcome::CopyFailed;
      return made;
  }
}

std::optional<CopyRecord> Copies::record(std::uint32_t index) const {
  std::lock_guard lock(mutex_);
  if (index >= records_.size()) return std::nullopt;
  return records_[index];
}

}  // namespace quorvel::search::detail
