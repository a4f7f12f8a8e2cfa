// The text helpers against plain references, in both code pages: the references walk the text
// one character at a time and compare bytes directly, with no search algorithm in between.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.hpp"

namespace {

using quorvel::text::CodePage;
namespace text = quorvel::text;

void check(bool ok, const char* what, CodePage cp) {
  if (!ok) {
    std::fprintf(stderr, "text (%s): %s\n", cp == CodePage::Utf8 ? "UTF-8" : "GBK", what);
    std::abort();
  }
}

unsigned char byteAt(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// The length of a character by decoding it: a UTF-8 sequence counts only when it is the
// shortest form of a code point up to U+10FFFF that is no surrogate; a GBK lead byte takes the
// next byte, whatever it is.
std::size_t referenceLength(std::string_view s, std::size_t i, CodePage cp) {
  const unsigned c = byteAt(s, i);
  if (c < 0x80) return 1;
  if (cp == CodePage::Gbk) return i + 1 < s.size() ? 2 : 1;
  std::size_t n = c >= 0xF8 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 1;
  std::uint32_t cp32 = c & (0x7Fu >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned t = byteAt(s, i + k);
    if ((t & 0xC0) != 0x80) return 1;
    cp32 = (cp32 << 6) | (t & 0x3F);
  }
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp32 < kMin[n] || cp32 > 0x10FFFF || (cp32 >= 0xD800 && cp32 <= 0xDFFF)) return 1;
  return n;
}

// Whether a character starts at each byte position, walking from the first byte.
std::vector<bool> starts(std::string_view s, CodePage cp) {
  std::vector<bool> at(s.size() + 1, false);
  for (std::size_t i = 0; i < s.size(); i += referenceLength(s, i, cp)) at[i] = true;
  return at;
}

char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Needle at q in hay; with folding, the second byte of a GBK character in the needle is no
// letter and compares exactly.
bool matchesAt(std::string_view hay, std::size_t q, std::string_view needle, CodePage cp,
               bool ignoreCase) {
  if (q + needle.size() > hay.size()) return false;
  const std::vector<bool> needleStarts = starts(needle, cp);
  for (std::size_t j = 0; j < needle.size(); ++j) {
    const bool single = needleStarts[j] && referenceLength(needle, j, cp) == 1;
    const bool same = ignoreCase && (single || cp == CodePage::Utf8)
                          ? fold(hay[q + j]) == fold(needle[j])
                          : hay[q + j] == needle[j];
    if (!same) return false;
  }
  return true;
}

long referenceFind(std::string_view hay, std::string_view needle, CodePage cp, bool ignoreCase) {
  if (needle.empty()) return hay.empty() ? -1 : 1;
  const std::vector<bool> at = starts(hay, cp);
  for (std::size_t q = 0; q < hay.size(); ++q)
    if (at[q] && matchesAt(hay, q, needle, cp, ignoreCase)) return static_cast<long>(q) + 1;
  return -1;
}

long referenceFindFromEnd(std::string_view hay, std::string_view needle, CodePage cp) {
  if (needle.empty()) return hay.empty() ? -1 : static_cast<long>(hay.size()) + 1;
  const std::vector<bool> at = starts(hay, cp);
  for (std::size_t q = hay.size(); q-- > 0;)
    if (at[q] && matchesAt(hay, q, needle, cp, false)) return static_cast<long>(q) + 1;
  return -1;
}

std::vector<std::string> referenceSplit(std::string_view s, CodePage cp) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      pieces.emplace_back(s.substr(start, i - start));
      i += 2;
      start = i;
    } else {
      i += referenceLength(s, i, cp);
    }
  }
  if (start < s.size()) pieces.emplace_back(s.substr(start));
  return pieces;
}

bool referenceBlank(std::string_view s, CodePage cp) {
  const std::string_view wide = cp == CodePage::Utf8 ? "\xE3\x80\x80" : "\xA1\xA1";
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = referenceLength(s, i, cp);
    const std::string_view c = s.substr(i, n);
    if (c != " " && c != wide) return false;
    i += n;
  }
  return true;
}

std::string_view referenceFileName(std::string_view path, char separator, CodePage cp) {
  const std::vector<bool> at = starts(path, cp);
  for (std::size_t q = path.size(); q-- > 0;)
    if (at[q] && path[q] == separator) return path.substr(q + 1);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool ignoreCase = in.ConsumeBool();
  const char separators[] = {'/', '\\', '\r', static_cast<char>(0x95), static_cast<char>(0xE3)};
  const char separator = separators[in.ConsumeIntegralInRange<std::size_t>(0, 4)];
  const std::string needle = in.ConsumeRandomLengthString(12);
  const std::string hay = in.ConsumeRemainingBytesAsString();

  for (const CodePage cp : {CodePage::Utf8, CodePage::Gbk}) {
    for (std::size_t i = 0; i <= hay.size(); ++i) {
      check(text::charLength(hay, i, cp) == (i < hay.size() ? referenceLength(hay, i, cp) : 0),
            "charLength", cp);
    }
    check(text::splitCrLf(hay, cp) == referenceSplit(hay, cp), "splitCrLf", cp);
    check(text::isBlankLine(hay, cp) == referenceBlank(hay, cp), "isBlankLine", cp);
    check(text::isBlankLine(needle, cp) == referenceBlank(needle, cp), "isBlankLine", cp);
    check(text::find(hay, needle, cp, ignoreCase) == referenceFind(hay, needle, cp, ignoreCase),
          "find", cp);
    check(text::findFromEnd(hay, needle, cp) == referenceFindFromEnd(hay, needle, cp),
          "findFromEnd", cp);
    check(text::fileNameOf(hay, separator, cp) == referenceFileName(hay, separator, cp),
          "fileNameOf", cp);
  }
  return 0;
}
