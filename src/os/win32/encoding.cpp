// Text files shared with other Windows programs: read by their byte-order mark or else in the
// ANSI code page, written in the ANSI code page when it holds every character exactly, else in
// UTF-16 with its mark. The program's own text is UTF-8 either way.
#include <climits>

#include "os/os.hpp"
#include "os/win32/wide.hpp"

namespace quorvel::os {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

bool isAscii(std::string_view bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// UTF-16 bytes in either order; an odd last byte is no character and is dropped.
std::string fromUtf16(std::string_view bytes, bool bigEndian) {
  std::wstring wide(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    wide[i] = static_cast<wchar_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  }
  return win32::narrow(wide);
}

std::wstring fromCodePage(UINT codePage, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int size = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), n);
  return wide;
}

// The text in the ANSI code page, when each of its characters has an exact form there: no
// default character put in, no "best fit" look-alike, and the bytes read back the same.
std::optional<std::string> inAnsiCodePage(const std::wstring& wide) {
  if (wide.size() > INT_MAX / 4) return std::nullopt;
  const int size = static_cast<int>(wide.size());
  BOOL usedDefault = FALSE;
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0,
                                      nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(), n, nullptr,
                        &usedDefault);
  if (usedDefault || fromCodePage(CP_ACP, bytes) != wide) return std::nullopt;
  return bytes;
}

}  // namespace

std::string textFromFile(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) return std::string(bytes.substr(kUtf8Mark.size()));
  if (bytes.starts_with(kUtf16LeMark)) return fromUtf16(bytes.substr(kUtf16LeMark.size()), false);
  if (bytes.starts_with(kUtf16BeMark)) return fromUtf16(bytes.substr(kUtf16BeMark.size()), true);
  // Every ANSI code page is ASCII below 0x80.
  if (isAscii(bytes) || ::GetACP() == CP_UTF8) return std::string(bytes);
  return win32::narrow(fromCodePage(CP_ACP, bytes));
}

std::string textForFile(std::string_view text) {
  // A system set to UTF-8 as its ANSI code page reads the text as it is.
  if (isAscii(text) || ::GetACP() == CP_UTF8) return std::string(text);
  const std::wstring wide = win32::widen(text);
  // Bytes that would read back as a byte-order mark are written as UTF-16 instead.
  if (auto ansi = inAnsiCodePage(wide); ansi && !ansi->starts_with(kUtf8Mark) &&
                                        !ansi->starts_with(kUtf16LeMark) &&
                                        !ansi->starts_with(kUtf16BeMark))
    return *std::move(ansi);
  std::string bytes(kUtf16LeMark);
  bytes.reserve(bytes.size() + wide.size() * 2);
  for (const wchar_t c : wide) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return bytes;
}

}  // namespace quorvel::os
