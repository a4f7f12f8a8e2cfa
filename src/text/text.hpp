// Byte-string helpers for the program's code page. Every text the program handles is a byte
// string in that code page (UTF-8; GBK is what text files of Windows' Chinese systems hold). Scans
// step over multi-byte characters whole, so a match or a separator never starts inside one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::text {

enum class CodePage { Utf8, Gbk };

// UTF-8 on every system: the Windows build converts file names and files at the OS layer's
// edge, so a name outside the ANSI code page is never lost.
inline constexpr CodePage kNative = CodePage::Utf8;

namespace detail {
std::size_t nonAsciiCharLength(std::string_view s, std::size_t i, CodePage cp);
bool utf8FoldsAsAscii(std::string_view s);
}  // namespace detail

// Byte length of the character that starts at s[i]: 1 for ASCII and for a byte that starts no
// valid character, so every scan makes progress on malformed input; 0 at or past the end.
// Inline for the ASCII case, which is nearly every byte of a file name.
inline std::size_t charLength(std::string_view s, std::size_t i, CodePage cp = kNative) {
  if (i >= s.size()) return 0;
  if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
  return detail::nonAsciiCharLength(s, i, cp);
}

// Splits at CR LF: every delimiter ends a piece (so empty pieces count), a delimiter at the very
// end adds no empty last piece, and an empty text gives no pieces.
std::vector<std::string> splitCrLf(std::string_view s, CodePage cp = kNative);

// True when nothing is left once ASCII spaces and full-width spaces are removed.
bool isBlankLine(std::string_view line, CodePage cp = kNative);

// 1-based byte position of the first occurrence of needle in hay, -1 when there is none. With
// ignoreAsciiCase only A-Z and a-z fold. An empty needle is found at 1 in a non-empty hay.
long find(std::string_view hay, std::string_view needle, CodePage cp = kNative,
          bool ignoreAsciiCase = false);

// 1-based byte position of the last occurrence, -1 when there is none. An empty needle is found
// at size + 1 in a non-empty hay.
long findFromEnd(std::string_view hay, std::string_view needle, CodePage cp = kNative);

// The part of a path after its last separator (the whole path when it has none).
std::string_view fileNameOf(std::string_view path, char separator, CodePage cp = kNative);

// Same length and the same bytes, except that single-byte A-Z and a-z match either case (the
// second byte of a GBK character never folds).
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b, CodePage cp = kNative);

inline constexpr char foldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when every byte is below 0x80: then every byte is a character of its own in both code
// pages, and foldAscii byte by byte is the whole of foldCase.
inline bool isAscii(std::string_view s) {
  unsigned char any = 0;
  for (char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// Folds case for comparing without regard to it. UTF-8: Unicode's simple case folding (one code
// point to one code point). GBK: ASCII and the letters that have both forms in GBK (full-width
// Latin, Greek, Cyrillic, Roman numerals) to the small form. Each character folds to exactly one
// character and a byte that starts no character stays as it is, so the characters of a text and
// of its fold correspond one to one; the byte length may change (U+212A KELVIN SIGN folds to
// "k", U+1E9E to U+00DF), so a position in the fold is not a position in the text.
std::string foldCase(std::string_view s, CodePage cp = kNative);

// The same into out, replacing what it held: for callers that fold many texts into one buffer.
void foldCaseInto(std::string_view s, std::string& out, CodePage cp = kNative);

// True when foldCase(s) is s with foldAscii applied to every byte, so that a caller may fold as
// it reads instead of making a copy: an ASCII text, or a UTF-8 text with no character beyond
// ASCII that folds (CJK names, say). It may answer false for a text that folds no further.
inline bool foldsAsAscii(std::string_view s, CodePage cp = kNative) {
  return cp == CodePage::Utf8 ? detail::utf8FoldsAsAscii(s) : isAscii(s);
}

// Unicode's simple case folding of one code point (itself when it has none).
char32_t foldCodePoint(char32_t c);

}  // namespace quorvel::text
