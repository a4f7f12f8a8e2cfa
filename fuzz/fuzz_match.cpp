// The indexed matcher against the plain wildcard matcher, name by name: for any names and any
// entry, in both modes and both code pages, the same names match.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "search/match.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  FuzzedDataProvider in(data, size);
  const auto mode = in.ConsumeBool() ? search::Mode::Fuzzy : search::Mode::Exact;
  const auto cp = in.ConsumeBool() ? text::CodePage::Gbk : text::CodePage::Utf8;
  std::vector<std::string> names(in.ConsumeIntegralInRange<std::size_t>(1, 8));
  for (auto& name : names) name = in.ConsumeRandomLengthString(12);
  std::vector<std::string> entries;
  while (in.remaining_bytes() > 0 && entries.size() < 16)
    entries.push_back(in.ConsumeRandomLengthString(24));

  const search::Matcher matcher(names, mode, cp);
  std::vector<std::uint32_t> got;
  for (const std::string& entry : entries) {
    got.clear();
    matcher.match(entry, got);
    std::sort(got.begin(), got.end());
    std::vector<std::uint32_t> want;
    for (std::uint32_t i = 0; i < names.size(); ++i)
      if (search::wildcardMatch(search::patternFor(names[i], mode), entry, cp)) want.push_back(i);
    if (got != want) {
      std::fprintf(stderr, "match: %zu names matched by the index, %zu by the wildcard matcher\n",
                   got.size(), want.size());
      std::abort();
    }
  }
  return 0;
}
