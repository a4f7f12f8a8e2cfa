/*
 * Turns a delete's rows into verdicts and then into the closing message. observe reads stamps from
 * disk; judge decides from those stamps and the facts taken at the copy; DeleteCounts tallies each
 * verdict; deleteMessage words the tally. A DeletePlanner keeps a reference to its rows, so the
 * rows must outlive it, and its constructor marks in one pass the rows whose copy target a later
 * row reused.
 */
#include "ui/delete_plan.hpp"

#include <string_view>
#include <unordered_map>

namespace quorvel::ui {

Observed observe(const DeleteRow& row) {
  Observed seen;
  seen.original = os::stampFollowing(row.path);
  if (row.facts.copy) seen.copy = os::stampOf(row.facts.copy->target);
  return seen;
}

DeletePlanner::DeletePlanner(const std::vector<DeleteRow>& rows)
    : rows_(rows), replacedLater_(rows.size(), false) {
  // Keys are views into the rows' own target strings, which stay valid for the whole pass. Each
  // key holds the last row that copied there. On rows 0, 2 and 5 with one target, rows 0 and 2 are
  // marked and row 5 is not.
  std::unordered_map<std::string_view, std::size_t> last;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].facts.copy) continue;
    const auto [it, added] = last.try_emplace(rows[i].facts.copy->target, i);
    if (!added) {
      replacedLater_[it->second] = true;
      it->second = i;
    }
  }
}

Verdict DeletePlanner::judge(std::size_t i, const Observed& seen) const {
  const DeleteRow& row = rows_[i];
  // Checked before the outcome, so a vanished path or a folder is Gone in every mode.
  if (!seen.original || seen.original->folder) return Verdict::Gone;
  switch (row.facts.outcome) {
    case search::RowOutcome::NotCopied:
      return Verdict::Delete;
    case search::RowOutcome::CopyFailed:
      return Verdict::NoCopy;
    case search::RowOutcome::IsItsCopy:
      return Verdict::IsCopy;
    case search::RowOutcome::Copied:
      break;
  }
  if (!row.facts.copy) return Verdict::NoCopy;
  const auto& record = *row.facts.copy;
  const auto& now = *seen.original;
  // The path now leads to the copy's own file, through a link or because it is the copy itself.
  if (now.device == record.copy.device && now.inode == record.copy.inode) return Verdict::IsCopy;
  if (!os::sameUnchanged(now, record.original)) return Verdict::OriginalChanged;
  // A missing or changed copy that a later row overwrote is that row's doing, so it counts as
  // NoCopy rather than as a change made since.
  if (!seen.copy || !os::sameUnchanged(*seen.copy, record.copy))
    return replacedLater_[i] ? Verdict::NoCopy : Verdict::CopyChanged;
  return Verdict::Delete;
}

// seen must hold at least one entry per row, at the same index.
std::vector<Verdict> planDelete(const std::vector<DeleteRow>& rows,
                                const std::vector<Observed>& seen) {
  const DeletePlanner planner(rows);
  std::vector<Verdict> plan;
  plan.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) plan.push_back(planner.judge(i, seen[i]));
  return plan;
}

void DeleteCounts::add(Verdict verdict, bool removed) {
  switch (verdict) {
    case Verdict::Delete:
      // Only a Delete verdict reaches deleted or failed. Gone adds nothing anywhere.
      ++(removed ? deleted : failed);
      break;
    case Verdict::Gone:
      break;
    case Verdict::NoCopy:
      ++noCopy;
      break;
    case Verdict::IsCopy:
      ++isCopy;
      break;
    case Verdict::OriginalChanged:
      ++originalChanged;
      break;
    case Verdict::CopyChanged:
      ++copyChanged;
      break;
  }
}

std::string deleteMessage(const DeleteCounts& c) {
  std::string text = "原始文件删除完毕！";
  std::vector<std::string> reasons;
  auto reason = [&](std::size_t n, std::string_view why) {
    if (n > 0) reasons.push_back(std::to_string(n) + std::string(why));
  };
  reason(c.noCopy, "个在保存路径中没有它自己的副本（复制失败或被同名文件覆盖）");
  reason(c.isCopy, "个本身就是保存路径中的副本");
  reason(c.originalChanged, "个原始文件在复制之后被改动过");
  reason(c.copyChanged, "个在保存路径中的副本在复制之后被改动、替换或移走");
  if (!reasons.empty()) {
    // Kept counts the four reasons only: failed deletions are reported on their own line below,
    // and Gone rows are not reported.
    const std::size_t kept = c.noCopy + c.isCopy + c.originalChanged + c.copyChanged;
    text += "\n有" + std::to_string(kept) + "个文件未删除：";
    // Reasons are joined with a full-width semicolon, none before the first.
    for (std::size_t i = 0; i < reasons.size(); ++i) text += (i > 0 ? "；" : "") + reasons[i];
    text += "。";
  }
  if (c.failed > 0) text += "\n有" + std::to_string(c.failed) + "个文件删除失败。";
  return text;
}

}  // namespace quorvel::ui
