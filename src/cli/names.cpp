/*
 * Turns a script's text into the list of names, records which names rows were listed for, and
 * formats the missing ones as a CR LF report. namesOf rewrites bare LF as CR LF, then splits and
 * drops blank lines with the text helpers. Found maps each name to the first index holding equal
 * text, so duplicate names share a single found flag.
 */
#include "cli/names.hpp"

#include <unordered_map>

#include "text/text.hpp"

namespace quorvel::cli {

std::optional<std::vector<std::string>> namesOf(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // Scripts write bare LF: each becomes the CR LF the box's splitting knows.
  std::string crlf;
  // The extra eighth is only a capacity guess for the CRs that get inserted.
  crlf.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An LF already preceded by CR is left as it is: "a\nb" becomes "a\r\nb", while "a\r\nb" stays
    // unchanged.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
    crlf += text[i];
  }
  std::vector<std::string> names;
  for (auto& line : text::splitCrLf(crlf))
    if (!text::isBlankLine(line)) names.push_back(std::move(line));
  return names;
}

Found::Found(const std::vector<std::string>& names)
    : names_(names), firstOfText_(names.size()), found_(names.size(), 0) {
  std::unordered_map<std::string_view, std::uint32_t> first;
  for (std::uint32_t n = 0; n < names.size(); ++n)
    firstOfText_[n] = first.try_emplace(names[n], n).first->second;
}

void Found::listedFor(std::uint32_t name) {
  // Tags naming an index out of range are ignored. Marking the first index counts the name as
  // found for all of its duplicates.
  if (name < found_.size()) found_[firstOfText_[name]] = 1;
}

std::vector<std::string> Found::missing() const {
  std::vector<std::string> out;
  for (std::uint32_t n = 0; n < names_.size(); ++n)
    if (!found_[firstOfText_[n]]) out.push_back(names_[n]);
  return out;
}

std::string reportText(const std::vector<std::string>& missing) {
  std::string out;
  for (const auto& name : missing) {
    out += name;
    out += "\r\n";
  }
  return out;
}

}  // namespace quorvel::cli
