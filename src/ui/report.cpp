/*
 * Builds the not-found report in three steps. The constructor sorts each line of the names box: a
 * line whose text equals a search name is filed under that name's indices, and any other line goes
 * to a list of its own. addRow marks lines as found, and report gathers every line left unmarked.
 * Rows may come over many calls, and report reflects only the rows fed so far.
 */
#include "ui/report.hpp"

#include "os/os.hpp"
#include "text/text.hpp"

namespace quorvel::ui {

NotFound::NotFound(std::vector<std::string> lines, const std::vector<std::string>& searchNames)
    : lines_(std::move(lines)), found_(lines_.size(), 0), unfound_(lines_.size()) {
  // A name that stands twice in the search is found by a row of either index.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> namesOfText;
  for (std::uint32_t n = 0; n < searchNames.size(); ++n) namesOfText[searchNames[n]].push_back(n);
  linesOfName_.resize(searchNames.size());
  // A line equal to a search name is marked only through the name index that a row carries; only
  // the remaining lines are ever matched by text.
  for (std::uint32_t i = 0; i < lines_.size(); ++i) {
    const auto it = namesOfText.find(lines_[i]);
    if (it == namesOfText.end()) {
      others_.push_back(i);
      otherTexts_.push_back(lines_[i]);
      continue;
    }
    for (const std::uint32_t n : it->second) linesOfName_[n].push_back(i);
  }
}

const search::Matcher& NotFound::matcherFor(search::Mode mode) {
  auto& m = mode == search::Mode::Exact ? exact_ : fuzzy_;
  // Each mode's matcher is built on first use over otherTexts_ and then kept; its hits are indices
  // into others_.
  if (!m) m.emplace(otherTexts_, mode);
  return *m;
}

void NotFound::addRow(std::string_view path, search::Mode mode, std::optional<std::uint32_t> name) {
  anyRow_ = true;
  // Once every line is found, later rows only set anyRow_.
  if (unfound_ == 0) return;
  auto mark = [this](std::uint32_t line) {
    if (found_[line]) return;
    found_[line] = 1;
    --unfound_;
  };
  // An index outside the search's names marks nothing.
  if (name && *name < linesOfName_.size())
    for (const std::uint32_t line : linesOfName_[*name]) mark(line);
  if (others_.empty()) return;
  hits_.clear();
  matcherFor(mode).match(text::fileNameOf(path, os::kPathSeparator), hits_);
  for (const std::uint32_t h : hits_) mark(others_[h]);
}

std::string NotFound::report() const {
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // An empty line names no file; it counts as found when anything was listed at all.
    const bool hit = lines_[i].empty() ? anyRow_ : found_[i] != 0;
    if (hit) continue;
    out += lines_[i];
    out += "\r\n";
  }
  return out;
}

}  // namespace quorvel::ui
