// The program's UTF-8 to the UTF-16 of the Win32 API and back, at the backend's edge only.
// File names on Windows may hold unpaired surrogates; such a unit travels as its three-byte
// generalized UTF-8 form, so a name read from the system and handed back names the same file.
// Any other byte that is not UTF-8 shows as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::form::win32 {

inline std::wstring widen(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto follows = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = byte(i);
    if (b < 0x80) {
      out.push_back(static_cast<wchar_t>(b));
      ++i;
      continue;
    }
    char32_t c = 0;
    std::size_t length = 0;
    char32_t least = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F, length = 2, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F, length = 3, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07, length = 4, least = 0x10000;
    }
    bool whole = length > 0;
    for (std::size_t k = 1; whole && k < length; ++k) {
      whole = follows(i + k);
      if (whole) c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if (!whole || c < least || c > 0x10FFFF) {
      out.push_back(L'\xFFFD');
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));  // a lone surrogate too
    }
    i += length;
  }
  return out;
}

inline std::string narrow(std::wstring_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = static_cast<char16_t>(s[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
      const char32_t low = static_cast<char16_t>(s[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Buttons and menu items read '&' as the mark of a mnemonic: a caption is shown as given.
inline std::wstring literalAmpersands(std::string_view s) {
  std::wstring out;
  for (const wchar_t c : widen(s)) {
    out.push_back(c);
    if (c == L'&') out.push_back(L'&');
  }
  return out;
}
inline std::string withoutDoubledAmpersands(std::wstring_view s) {
  std::wstring out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    out.push_back(s[i]);
    if (s[i] == L'&' && i + 1 < s.size() && s[i + 1] == L'&') ++i;
  }
  return narrow(out);
}

// Line breaks as the edit controls need them: CR LF; a lone CR or LF becomes one.
inline std::wstring crLfLines(std::wstring_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == L'\r' || s[i] == L'\n') {
      out += L"\r\n";
      if (s[i] == L'\r' && i + 1 < s.size() && s[i + 1] == L'\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace quorvel::form::win32
