// Any bytes as the settings file: setting a key and reading it back gives the value as the
// profile-string rules keep it, and every line the write does not own stays byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/settings.hpp"
#include "text/text.hpp"

namespace {

using quorvel::settings::kMaxValueBytes;
using quorvel::settings::kSection;
using quorvel::settings::profileGet;
using quorvel::settings::profileSet;

// The program's own keys and two plain ones that differ only in case.
constexpr std::string_view kKeys[] = {
    "\xE6\x90\x9C\xE7\xB4\xA2\xE8\xB7\xAF\xE5\xBE\x84",  // 搜索路径
    "\xE4\xBF\x9D\xE5\xAD\x98\xE8\xB7\xAF\xE5\xBE\x84",  // 保存路径
    "\xE5\x85\xA8\xE7\x9B\x98\xE6\x90\x9C\xE7\xB4\xA2",  // 全盘搜索
    "\xE7\xB2\xBE\xE7\xA1\xAE",                          // 精确
    "\xE5\xA4\x8D\xE5\x88\xB6",                          // 复制
    "a",
    "A",
};

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "settings: %s\n", what);
    std::abort();
  }
}

// Line endings in s, CR LF counted once.
std::size_t lineBreaks(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'))) ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string_view key = kKeys[in.ConsumeIntegralInRange<std::size_t>(0, 6)];
  const std::string value = in.ConsumeRandomLengthString(64);
  const std::string ini = in.ConsumeRemainingBytesAsString();

  const std::string after = profileSet(ini, kSection, key, value);

  // Reading gives back the value up to its first line break, cut to the buffer's size.
  const std::string_view firstLine = std::string_view(value).substr(0, value.find_first_of("\r\n"));
  check(profileGet(after, kSection, key) == firstLine.substr(0, kMaxValueBytes), "read back");

  // The text before and after the change is the old text's: at most the key's own line content
  // is replaced, and what is added is that line, a line ending or two and perhaps the section.
  std::size_t head = 0;
  while (head < ini.size() && head < after.size() && ini[head] == after[head]) ++head;
  std::size_t tail = 0;
  while (tail < ini.size() - head && tail < after.size() - head &&
         ini[ini.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  const std::string_view removed = std::string_view(ini).substr(head, ini.size() - head - tail);
  const std::string_view added = std::string_view(after).substr(head, after.size() - head - tail);
  check(lineBreaks(removed) == 0, "a line that is not the key's was changed");
  check(lineBreaks(added) <= 3 && added.size() <= removed.size() + value.size() + 32,
        "more than the key's line was added");

  // The other keys of the section read as before, and writing the same again changes nothing.
  for (const std::string_view other : kKeys) {
    if (quorvel::text::equalsIgnoreAsciiCase(other, key)) continue;
    check(profileGet(after, kSection, other) == profileGet(ini, kSection, other), "other key");
  }
  check(profileGet(after, "x", "a") == profileGet(ini, "x", "a"), "other section");
  check(profileSet(after, kSection, key, value) == after, "second write");
  return 0;
}
