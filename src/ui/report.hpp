// The not-found report: which lines of the names box no listed file was found for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "search/match.hpp"

namespace quorvel::ui {

// A line counts as found when a row of the list was listed for it. For a name of the search that
// made the list, the search itself says which name each row was listed for, so nothing is matched
// again; a line added to the box since is tested against each row under the mode that row was
// found in. Rows are fed one at a time, so a long list can be taken in slices.
class NotFound {
 public:
  NotFound(std::vector<std::string> lines, const std::vector<std::string>& searchNames);

  // name: the index in searchNames of the name the row was listed for, when known.
  void addRow(std::string_view path, search::Mode mode, std::optional<std::uint32_t> name);
  // Every line not found, in box order, each followed by CR LF; a line twice, twice.
  std::string report() const;

 private:
  const search::Matcher& matcherFor(search::Mode mode);

  std::vector<std::string> lines_;
  std::vector<char> found_;
  std::size_t unfound_;
  bool anyRow_ = false;
  // Search name -> the lines of the same text.
  std::vector<std::vector<std::uint32_t>> linesOfName_;
  // Lines that are no name of the search, tested against the rows themselves.
  std::vector<std::uint32_t> others_;
  std::vector<std::string> otherTexts_;
  std::optional<search::Matcher> exact_, fuzzy_;
  std::vector<std::uint32_t> hits_;
};

}  // namespace quorvel::ui
