// The indexed matcher against the plain wildcard matcher, name by name: for any names and any
// entry, in both modes and both code pages, the same names match.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "search/match.hpp"

// Returns 0 for every input that passes; any disagreement aborts, which makes the fuzzer keep the
// input as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  FuzzedDataProvider in(data, size);
  // The first two bytes choose the mode and the code page, so each input tests one combination.
  const auto mode = in.ConsumeBool() ? search::Mode::Fuzzy : search::Mode::Exact;
  const auto cp = in.ConsumeBool() ? text::CodePage::Gbk : text::CodePage::Utf8;
  // One to eight names of up to 12 bytes each; entries take whatever bytes remain, up to 16.
  std::vector<std::string> names(in.ConsumeIntegralInRange<std::size_t>(1, 8));
  for (auto& name : names) name = in.ConsumeRandomLengthString(12);
  std::vector<std::string> entries;
  while (in.remaining_bytes() > 0 && entries.size() < 16)
    entries.push_back(in.ConsumeRandomLengthString(24));

  const search::Matcher matcher(names, mode, cp);
  // All entries at once, as a folder's files are matched, and each alone.
  std::vector<search::Matcher::Entry> batch;
  for (std::size_t i = 0; i < entries.size(); ++i)
    batch.push_back({entries[i], static_cast<std::uint32_t>(i)});
  std::vector<std::uint64_t> together;
  // Each match comes back as one 64-bit value: the entry's id in the low 32 bits and the name's
  // index in the high 32, so name 3 matching entry 2 is (3 << 32) | 2.
  matcher.match(std::span<const search::Matcher::Entry>(batch), together);
  std::vector<std::uint32_t> got, alone;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const std::string& entry = entries[e];
    got.clear();
    for (const std::uint64_t f : together)
      if (static_cast<std::uint32_t>(f) == e) got.push_back(static_cast<std::uint32_t>(f >> 32));
    // Both lists are sorted before comparing, so only which names matched counts, not their order.
    std::sort(got.begin(), got.end());
    alone.clear();
    matcher.match(entry, alone);
    std::sort(alone.begin(), alone.end());
    if (alone != got) {
      std::fprintf(stderr, "match: an entry alone and among others matched differently\n");
      std::abort();
    }
    std::vector<std::uint32_t> want;
    // The reference result is each name turned into its pattern for the mode and checked with the
    // wildcard matcher.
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
