// Name matching: the wildcard rules, and the indexed matcher against a one-name-at-a-time
// reference built from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "search/match.hpp"

namespace quorvel::search {
namespace {

struct WildcardCase {
  std::string pattern;
  std::string name;
  bool matches;
};

TEST(WildcardMatch, Table) {
  const WildcardCase cases[] = {
      {"report.*", "report", true},
      {"report.*", "report.txt", true},
      {"report.*", "REPORT.DOC", true},
      {"report.*", "reports.txt", false},
      {"report.*", "report_1.txt", false},
      {"report.txt.*", "report.txt.bak", true},
      {"report.txt.*", "report.txt", true},
      {"report.txt.*", "report.txtx", false},
      {"report.*", "report.", true},
      {"*ab*", "cab.txt", true},
      {"*b*", "cab.txt", true},
      {"*ab*", "cb.txt", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c",
       "a\xC3\xA9"
       "c",
       true},  // one UTF-8 character
      {"a??c",
       "a\xC3\xA9"
       "c",
       false},
      {"a?c",
       "a\xFF"
       "c",
       true},                      // a stray byte is one character
      {"a?", "a\xE4\xB8", false},  // a cut-off sequence is two stray bytes
      {"a??", "a\xE4\xB8", true},
      {"*", "", true},
      {"**", "x", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"*.*", "noext", true},  // the trailing ".*" may stand for nothing
      {"A*", "abc", true},
      {"\xC3\x89", "\xC3\xA9", true},  // É, é
      {"x\ty", "X\tY", true},
      {"*?", "", false},
      {"a.*.*", "a", true},
      {"*a*a*a*a*a*a*a*a*b", std::string(3000, 'a'), false},  // no blow-up
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

// Letters beyond ASCII fold in both code pages; '?' stays one character of the name even where
// the fold is shorter or longer than the letter.
TEST(WildcardMatch, LettersOfEveryScriptFold) {
  struct Case {
    std::string pattern;
    std::string name;
    text::CodePage cp;
    bool matches;
  };
  constexpr auto U = text::CodePage::Utf8;
  constexpr auto G = text::CodePage::Gbk;
  const Case cases[] = {
      {"\xC3\xA4pfel.*", "\xC3\x84PFEL.txt", U, true},                          // äpfel / ÄPFEL
      {"\xEF\xBC\xA1\xEF\xBC\xA2.*", "\xEF\xBD\x81\xEF\xBD\x82.txt", U, true},  // ＡＢ / ａｂ
      {"*\xCF\x83\xCE\xBF*", "\xCE\xA3\xCE\x9F\xCE\xA6", U, true},              // σο in ΣΟΦ
      {"*\xCF\x83", "\xCE\xBF\xCF\x82", U, true},                               // final sigma
      {"\xD0\x96?\xD1\x80", "\xD0\xB6\xD0\x96\xD0\xA0", U, true},               // Ж?р / жЖР
      {"a?c",
       "a\xC3\x84"
       "c",
       U, true},
      {"a??c",
       "a\xC3\x84"
       "c",
       U, false},
      {"k.txt", "\xE2\x84\xAA.txt", U, true},     // KELVIN SIGN, three bytes, folds to k
      {"?.txt", "\xE2\x84\xAA.txt", U, true},     // and is still one character
      {"???.txt", "\xE2\x84\xAA.txt", U, false},  // not three
      {"stra\xC3\x9F"
       "e",
       "STRA\xE1\xBA\x9E"
       "E",
       U, true},  // ß / ẞ
      {"strasse",
       "STRA\xE1\xBA\x9E"
       "E",
       U, false},                              // simple folding only
      {"\xC3\x84", "\xC3\xA4\x84", U, false},  // a stray byte never folds into a letter
      {"?\x84", "\xC3\xA4\x84", U, true},
      {"\xA3\xC1\xA3\xC2.*", "\xA3\xE1\xA3\xE2.txt", G, true},  // ＡＢ / ａｂ in GBK
      {"*\xA6\xD2*", "\xA6\xA3\xA6\xB2", G, true},              // σ in ΓΣ
      {"\xA7\xA7?", "\xA7\xD7\xA7\xA1", G, true},               // Ё? / ёА
      {"\xA3\xC1", "\xA3\xC2", G, false},
      // A byte of 0x80 or above takes the next byte with it, whatever that byte is.
      {"?A",
       "\x80"
       "A",
       G, false},
      {"?",
       "\x80"
       "A",
       G, true},
      {"*a",
       "\x80"
       "A",
       G, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcardMatch(c.pattern, c.name, c.cp), c.matches)
        << (c.cp == U ? "utf8 " : "gbk ") << testing::PrintToString(c.pattern) << " / "
        << testing::PrintToString(c.name);
  }
}

TEST(WildcardMatch, GbkSteppsOverDoubleByteCharacters) {
  // 0x95 0x5C is one GBK character whose second byte is a backslash; 0xB1 0x41 ends in 'A'.
  EXPECT_FALSE(wildcardMatch("*\\*", "x\x95\\y", text::CodePage::Gbk));
  EXPECT_TRUE(wildcardMatch("x?y", "x\x95\\y", text::CodePage::Gbk));
  EXPECT_FALSE(wildcardMatch("*a*", "\xB1\x41", text::CodePage::Gbk));
  EXPECT_TRUE(wildcardMatch("*a*", "\xB1\x41", text::CodePage::Utf8));  // stray bytes there
}

TEST(PatternFor, BothModes) {
  EXPECT_EQ(patternFor("report", Mode::Exact), "report.*");
  EXPECT_EQ(patternFor("report", Mode::Fuzzy), "*report*");
}

std::vector<std::uint32_t> indexed(const Matcher& m, std::string_view entry) {
  std::vector<std::uint32_t> out;
  m.match(entry, out);
  std::sort(out.begin(), out.end());
  return out;
}

// Every entry's names, sorted, matched all at once as a folder's files are: the indexes are read
// for runs of entries together, which must keep each entry's names its own.
std::vector<std::vector<std::uint32_t>> indexedAll(const Matcher& m,
                                                   const std::vector<std::string>& entries) {
  std::vector<Matcher::Entry> batch;
  for (std::size_t i = 0; i < entries.size(); ++i)
    batch.push_back({entries[i], static_cast<std::uint32_t>(1000 + i)});
  std::vector<std::uint64_t> found;
  m.match(std::span<const Matcher::Entry>(batch), found);
  std::vector<std::vector<std::uint32_t>> out(entries.size());
  for (const std::uint64_t f : found) {
    const auto id = static_cast<std::uint32_t>(f);
    EXPECT_GE(id, 1000u);
    out.at(id - 1000).push_back(static_cast<std::uint32_t>(f >> 32));
  }
  for (auto& names : out) std::sort(names.begin(), names.end());
  return out;
}

// minLen to maxLen pieces of alphabet, drawn by rng.
std::string drawText(std::mt19937& rng, std::span<const std::string> alphabet, int minLen,
                     int maxLen) {
  std::string s;
  const int len = std::uniform_int_distribution<int>(minLen, maxLen)(rng);
  for (int i = 0; i < len; ++i)
    s += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
  return s;
}

std::vector<std::uint32_t> reference(const std::vector<std::string>& names, Mode mode,
                                     std::string_view entry,
                                     text::CodePage cp = text::CodePage::Utf8) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < names.size(); ++i)
    if (wildcardMatch(patternFor(names[i], mode), entry, cp)) out.push_back(i);
  return out;
}

TEST(Matcher, ExamplesBothModes) {
  const std::vector<std::string> names = {"report", "report.txt", "ab", "b", "ab"};
  const Matcher exact(names, Mode::Exact);
  EXPECT_EQ(indexed(exact, "report"), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(indexed(exact, "REPORT.DOC"), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(indexed(exact, "report.txt"), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(indexed(exact, "report.txt.bak"), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_TRUE(indexed(exact, "reports.txt").empty());
  EXPECT_TRUE(indexed(exact, "report_1.txt").empty());
  EXPECT_EQ(indexed(exact, "AB.x"), (std::vector<std::uint32_t>{2, 4}));  // duplicates both

  const Matcher fuzzy(names, Mode::Fuzzy);
  EXPECT_EQ(indexed(fuzzy, "cab.txt"), (std::vector<std::uint32_t>{2, 3, 4}));
  EXPECT_EQ(indexed(fuzzy, "my_REPORT.txt.old"), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_TRUE(indexed(fuzzy, "xyz").empty());
}

TEST(Matcher, LettersOfEveryScriptFold) {
  constexpr auto U = text::CodePage::Utf8;
  constexpr auto G = text::CodePage::Gbk;
  const std::vector<std::string> names = {
      "\xC3\xA4pfel",                              // 0 äpfel
      "\xEF\xBC\xA1\xEF\xBC\xA2",                  // 1 ＡＢ
      "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91",  // 2 ΣΟΦΙΑ
      "\xD0\x9C\xD0\xB8\xD1\x80",                  // 3 Мир
      "k",                                         // 4
      "\xC3\x84*",                                 // 5 Ä*: the wildcard matcher
  };
  const Matcher exact(names, Mode::Exact, U);
  EXPECT_EQ(indexed(exact, "\xC3\x84pfel.txt"), (std::vector<std::uint32_t>{0, 5}));
  EXPECT_EQ(indexed(exact, "\xEF\xBD\x81\xEF\xBD\x82.txt"), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(indexed(exact, "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1.doc"),
            (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(indexed(exact, "\xD0\xBC\xD0\x98\xD0\xA0"), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(indexed(exact, "\xE2\x84\xAA.log"), (std::vector<std::uint32_t>{4}));  // KELVIN SIGN
  EXPECT_TRUE(indexed(exact, "\xC3\xA4pfel_1.txt").size() == 1);                   // Ä* alone

  const Matcher fuzzy(names, Mode::Fuzzy, U);
  EXPECT_EQ(indexed(fuzzy, "x_\xC3\x84PFEL_\xEF\xBD\x81\xEF\xBD\x82"),
            (std::vector<std::uint32_t>{0, 1, 5}));
  EXPECT_EQ(indexed(fuzzy, "\xD0\xBC\xD0\xB8\xD0\xA0\xD1\x8B"), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(indexed(fuzzy, "\xE2\x84\xAA"), (std::vector<std::uint32_t>{4}));

  // GBK: ＡＢ, ΣΟΦ and Мир in GBK, against their small letters.
  const std::vector<std::string> gbk = {"\xA3\xC1\xA3\xC2", "\xA6\xB2\xA6\xAF\xA6\xB5",
                                        "\xA7\xAE\xA7\xDA\xA7\xE2"};
  const Matcher gbkExact(gbk, Mode::Exact, G);
  EXPECT_EQ(indexed(gbkExact, "\xA3\xE1\xA3\xE2.txt"), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(indexed(gbkExact, "\xA6\xD2\xA6\xCF\xA6\xD5"), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(indexed(gbkExact, "\xA7\xDE\xA7\xAA\xA7\xB2"), (std::vector<std::uint32_t>{2}));
  const Matcher gbkFuzzy(gbk, Mode::Fuzzy, G);
  EXPECT_EQ(indexed(gbkFuzzy, "x\xA3\xE1\xA3\xC2y"), (std::vector<std::uint32_t>{0}));
  EXPECT_TRUE(indexed(gbkFuzzy, "\xA3\xA3\xC1\xA3\xC2").empty());  // out of step: A3A3 C1A3 C2
}

// Random names and entries over a small alphabet that hits every rule: case, dots, wildcards,
// a valid two-byte character, its bytes alone, and a tab.
TEST(Matcher, AgreesWithReferenceOnRandomNames) {
  const std::string alphabet[] = {"a", "A",        "b",    ".",    ".", "*",
                                  "?", "\xC3\xA9", "\xC3", "\xA9", "\t"};
  std::mt19937 rng(12345);
  auto randomText = [&](int maxLen) { return drawText(rng, alphabet, 0, maxLen); };
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> names;
    const int count = std::uniform_int_distribution<int>(1, 40)(rng);
    for (int i = 0; i < count; ++i) names.push_back(randomText(5));
    for (Mode mode : {Mode::Exact, Mode::Fuzzy}) {
      const Matcher m(names, mode);
      std::vector<std::string> entries;
      for (int e = 0; e < 300; ++e) entries.push_back(randomText(9));
      const auto all = indexedAll(m, entries);
      for (std::size_t e = 0; e < entries.size(); ++e) {
        const auto want = reference(names, mode, entries[e]);
        ASSERT_EQ(all[e], want) << "entry '" << entries[e] << "' mode " << static_cast<int>(mode);
        ASSERT_EQ(indexed(m, entries[e]), want) << "alone: '" << entries[e] << "'";
      }
    }
  }
}

// Longer names over few letters, so that many share their parts and entries run past eight bytes
// with dots anywhere: the indexes that read several bytes at once against the reference.
TEST(Matcher, AgreesWithReferenceOnLongNamesSharingParts) {
  const std::string alphabet[] = {"a", "B", "b", ".", "\xC3\xA9", "_"};
  std::mt19937 rng(777);
  auto randomText = [&](int minLen, int maxLen) { return drawText(rng, alphabet, minLen, maxLen); };
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> names;
    const int count = std::uniform_int_distribution<int>(1, 300)(rng);
    for (int i = 0; i < count; ++i) names.push_back(randomText(1, 10));
    for (Mode mode : {Mode::Exact, Mode::Fuzzy}) {
      const Matcher m(names, mode);
      std::vector<std::string> entries;
      for (int e = 0; e < 300; ++e) {
        // Half the entries are built around a name, so that hits are common.
        std::string entry = randomText(0, 6);
        if (e % 2 == 0) entry += names[static_cast<std::size_t>(e) % names.size()];
        entry += randomText(0, 12);
        entries.push_back(entry);
      }
      const auto all = indexedAll(m, entries);
      for (std::size_t e = 0; e < entries.size(); ++e)
        ASSERT_EQ(all[e], reference(names, mode, entries[e]))
            << "entry '" << entries[e] << "' mode " << static_cast<int>(mode);
    }
  }
}

// Fuzzy names all of some length or more, so that the entries are read only at every second,
// third or fourth position, against the reference: a name found wherever it stands in an entry.
TEST(Matcher, AgreesWithReferenceWhenOnlySomePositionsAreRead) {
  const std::string alphabet[] = {"a", "B", "b", ".", "\xC3\xA9", "_", "1"};
  std::mt19937 rng(99);
  for (const int shortest : {5, 6, 7, 8, 9, 11, 16}) {
    auto randomText = [&](int minLen, int maxLen) {
      return drawText(rng, alphabet, minLen, maxLen);
    };
    std::vector<std::string> names;
    const int count = std::uniform_int_distribution<int>(1, 200)(rng);
    for (int i = 0; i < count; ++i) names.push_back(randomText(shortest, shortest + 8));
    const Matcher m(names, Mode::Fuzzy);
    std::vector<std::string> entries;
    for (int e = 0; e < 400; ++e) {
      std::string entry = randomText(0, 9);  // the name at every offset from the start
      if (e % 2 == 0) entry += names[static_cast<std::size_t>(e) % names.size()];
      entry += randomText(0, 9);
      entries.push_back(entry);
    }
    const auto all = indexedAll(m, entries);
    for (std::size_t e = 0; e < entries.size(); ++e)
      ASSERT_EQ(all[e], reference(names, Mode::Fuzzy, entries[e]))
          << "entry '" << entries[e] << "', names of " << shortest << " bytes or more";
  }
}

// The same over letters whose fold differs in byte length (KELVIN SIGN, LONG S, capital sharp s),
// capitals beyond ASCII and their small forms, and stray bytes next to them; in GBK over pairs
// whose second byte is an ASCII letter or a dot.
TEST(Matcher, AgreesWithReferenceOnFoldingLetters) {
  const std::vector<std::string> utf8 = {
      "k",        "K",        "\xE2\x84\xAA", "s",        "S",
      "\xC5\xBF", "\xC3\x9F", "\xE1\xBA\x9E", "\xC3\x84", "\xC3\xA4",
      "\xC3",     "\x84",     "\xE2\x84",     ".",        "*",
      "?"};
  const std::vector<std::string> gbk = {"A",        "a",        "\xA3\xC1", "\xA3\xE1", "\xA3",
                                        "\xC1",     "\xE1",     "\x81\x41", "\x81.",    ".",
                                        "\xA6\xA1", "\xA6\xC1", "*",        "?"};
  std::mt19937 rng(4242);
  for (const auto cp : {text::CodePage::Utf8, text::CodePage::Gbk}) {
    const auto& alphabet = cp == text::CodePage::Utf8 ? utf8 : gbk;
    auto randomText = [&](int maxLen) { return drawText(rng, alphabet, 0, maxLen); };
    for (int round = 0; round < 60; ++round) {
      std::vector<std::string> names;
      const int count = std::uniform_int_distribution<int>(1, 30)(rng);
      for (int i = 0; i < count; ++i) names.push_back(randomText(4));
      for (Mode mode : {Mode::Exact, Mode::Fuzzy}) {
        const Matcher m(names, mode, cp);
        std::vector<std::string> entries;
        for (int e = 0; e < 200; ++e) entries.push_back(randomText(8));
        const auto all = indexedAll(m, entries);
        for (std::size_t e = 0; e < entries.size(); ++e)
          ASSERT_EQ(all[e], reference(names, mode, entries[e], cp))
              << testing::PrintToString(entries[e]) << " mode " << static_cast<int>(mode) << " cp "
              << static_cast<int>(cp);
      }
    }
  }
}

TEST(Matcher, ManyNamesAndHugeNames) {
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) names.push_back("IMG_" + std::to_string(100000 + i * 7));
  names.push_back(std::string(100 * 1024, 'q'));  // a 100 KB line
  names.push_back(std::string(100 * 1024, 'q') + "*");
  const Matcher exact(names, Mode::Exact);
  const Matcher fuzzy(names, Mode::Fuzzy);
  EXPECT_EQ(indexed(exact, "img_100007.JPG"), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(indexed(exact, "img_100008.JPG").empty());
  EXPECT_EQ(indexed(fuzzy, "x_IMG_100014_y"), (std::vector<std::uint32_t>{2}));
  EXPECT_TRUE(indexed(fuzzy, std::string(255, 'q')).empty());
  const std::string longEntry = std::string(100 * 1024, 'Q') + ".txt";
  EXPECT_EQ(indexed(exact, longEntry), (std::vector<std::uint32_t>{10000, 10001}));
  EXPECT_EQ(indexed(fuzzy, longEntry), (std::vector<std::uint32_t>{10000, 10001}));
}

}  // namespace
}  // namespace quorvel::search
