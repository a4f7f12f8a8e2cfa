// The names a script hands quorvel-find, and which of them the search found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

// The names box's cleaning: one name per line, lines ending in CR LF or a bare LF, blank lines
// left out. None when the text holds a NUL byte: no file name can, so it is no list of names.
std::optional<std::vector<std::string>> namesOf(std::string_view text);

// A name counts as found when a row was listed for it; the same name standing twice is found
// by a row listed for either.
class Found {
 public:
  explicit Found(const std::vector<std::string>& names);
  void listedFor(std::uint32_t name);
  // The names no row was listed for, in their order; a name twice, twice.
  std::vector<std::string> missing() const;

 private:
  const std::vector<std::string>& names_;
  std::vector<std::uint32_t> firstOfText_;  // each name -> the first index of the same text
  std::vector<char> found_;                 // by first index
};

// The report's format: each name followed by CR LF.
std::string reportText(const std::vector<std::string>& missing);

}  // namespace quorvel::cli
