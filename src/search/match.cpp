// Name matching. Three indexes share the names of one search:
// - exact names without wildcards: a hash of the case-folded name, probed at every dot of an
//   entry and at its end where some name is that long, the entry hashed eight bytes a step;
// - fuzzy names without wildcards: names of four bytes or more filed under a few neighbouring
//   runs of eight of their bytes (four, for short names) that few names share, which an entry is
//   read for at every second to fourth position; shorter ones in a multi-pattern substring
//   automaton over case-folded bytes;
// - everything else (a '*' or '?', a name that is not valid in the code page, a fuzzy name whose
//   pattern ends in ".*"): the wildcard matcher, one name at a time.
// All of them compare case-folded text: names are folded once, an entry is folded as it is read
// when only its ASCII letters fold (text::foldsAsAscii), else as a copy. text::foldCase folds each
// character to one character, so '?' still stands for one character of the entry. The first two
// work on bytes. For valid UTF-8 names that gives the same answers as matching character by
// character, because a UTF-8 lead byte is never a continuation byte: a byte-wise hit always starts
// and ends on character boundaries of the entry (folding keeps stray bytes as they are, and makes
// every character a valid one again).
// Entries are matched in runs: the first two indexes find the places of a whole run where their
// tables must be read before reading any, so that the cache misses of those reads overlap.
#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "os/os.hpp"
#include "search/match.hpp"

namespace quorvel::search {

namespace {

using text::CodePage;

bool validText(std::string_view s, CodePage cp) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = text::charLength(s, i, cp);
    if (n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
    i += n;
  }
  return true;
}

inline unsigned char fold(unsigned char c) {
  return static_cast<unsigned char>(text::foldAscii(static_cast<char>(c)));
}

// Greedy matching with one remembered star: on a mismatch only the last star takes one more
// character, so the cost is at most pattern length times name length, never exponential.
// p is case-folded; s is case-folded, or folds byte by byte and has its ASCII letters folded here.
bool matchCore(std::string_view p, std::string_view s, CodePage cp) {
  std::size_t pi = 0, si = 0;
  std::size_t starP = std::string_view::npos, starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      starP = pi;
      starS = si;
      continue;
    }
    const std::size_t ls = text::charLength(s, si, cp);
    if (pi < p.size()) {
      if (p[pi] == '?') {
        ++pi;
        si += ls;
        continue;
      }
      const std::size_t lp = text::charLength(p, pi, cp);
      if (lp == ls) {
        bool same;
        if (lp == 1)
          same = fold(static_cast<unsigned char>(p[pi])) == fold(static_cast<unsigned char>(s[si]));
        else
          same = std::memcmp(p.data() + pi, s.data() + si, lp) == 0;
        if (same) {
          pi += lp;
          si += ls;
          continue;
        }
      }
    }
    if (starP == std::string_view::npos) return false;
    starS += text::charLength(s, starS, cp);
    pi = starP;
    si = starS;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

constexpr std::uint64_t kHigh = 0x8080808080808080ull;  // the high bit of each of eight bytes

// Eight bytes at once with their ASCII capitals made small; every other byte stays.
inline std::uint64_t foldWord(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t low7 = x & ~kHigh;  // no byte carries into the next below
  const std::uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
  const std::uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * kOnes;
  const std::uint64_t capital = atLeastA & ~pastZ & ~x & kHigh;
  return x | (capital >> 2);
}

// Eight bytes of s from at, the ones past its end zero.
// The last, short step reads its bytes in two overlapping pieces, never past the end, without a
// loop whose length changes from one entry to the next.
inline std::uint64_t loadWord(std::string_view s, std::size_t at) {
  const char* p = s.data() + at;
  const std::size_t left = s.size() - at;
  std::uint64_t w = 0;
  if (left >= 8) {
    std::memcpy(&w, p, 8);
  } else if (left >= 4) {
    std::uint32_t low, high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + left - 4, 4);
    w = low | std::uint64_t{high} << (8 * (left - 4));
  } else if (left > 0) {
    const auto byte = [&](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    };
    w = byte(0) | byte(left / 2) | byte(left - 1);
  }
  return w;
}

// The hash of text with its ASCII letters folded, eight bytes a step (hashMix), the last step's
// bytes past the end zero (hashFolded).
inline std::uint64_t hashMix(std::uint64_t h, std::uint64_t word) {
  h = (h ^ foldWord(word)) * 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 31);
}
constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ull;
inline std::uint64_t hashFolded(std::string_view s) {
  std::uint64_t h = kHashStart;
  for (std::size_t at = 0; at < s.size(); at += 8) h = hashMix(h, loadWord(s, at));
  return h;
}
inline std::uint64_t hashSlot(std::uint64_t h, std::uint32_t len) {
  h ^= len;
  h ^= h >> 32;
  h *= 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 29);
}

// The high bit of each byte of word that is a dot, and of no other.
inline std::uint64_t dotsIn(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
  const std::uint64_t t = word ^ 0x2e2e2e2e2e2e2e2eull;
  return ~(((t & kLow7) + kLow7) | t | kLow7);
}

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// A key's owner, as the indexes file it: the index of its one name, or kSeveral | its group where
// several names fold to it. Most keys are one name's, and a hit then needs no lookup of them.
constexpr std::uint32_t kSeveral = 0x80000000u;
constexpr std::size_t kLengthBits = 4096;

unsigned shiftFor(std::size_t size) {  // size a power of two: 64 less its bits
  unsigned shift = 64;
  while (size > 1) size >>= 1, --shift;
  return shift;
}

// One bit per hash, sixteen or more bits per key, taken from the hash's top bits: small enough to
// stay in the processor's cache, so nearly every probe is turned away before a table that would
// miss the cache once the names run to thousands.
struct HashBits {
  std::vector<std::uint64_t, os::TableAllocator<std::uint64_t>> words;
  unsigned shift = 64;

  void reserve(std::size_t keys) {
    std::size_t bits = 4096;
    while (bits < keys * 16) bits *= 2;
    words.assign(bits / 64, 0);
    shift = shiftFor(bits);
  }
  void add(std::uint64_t h) {
    const std::uint64_t b = h >> shift;
    words[b / 64] |= 1ull << (b % 64);
  }
  bool has(std::uint64_t h) const {
    const std::uint64_t b = h >> shift;
    return (words[b / 64] >> (b % 64) & 1) != 0;
  }
};

// How often each of a set of 32- or 64-bit values occurs, in one open-addressed array: counting
// a few hundred thousand grams of the names through a map of nodes took longer than matching a
// folder, and every thread waits for it. It grows with the distinct values only.
template <typename Value>
class Counts {
 public:
  Counts() : places_(4096), shift_(shiftFor(4096)) {}
  void add(Value v) {
    std::size_t at = find(v);
    if (places_[at].count == 0) {
      if (2 * ++used_ > places_.size()) {
        grow();
        at = find(v);
      }
      places_[at].value = v;
    }
    ++places_[at].count;
  }
  std::uint32_t of(Value v) const { return places_[find(v)].count; }

 private:
  struct Place {
    Value value = 0;
    std::uint32_t count = 0;  // 0: free
  };
  std::size_t find(Value v) const {
    const std::size_t mask = places_.size() - 1;
    std::size_t at = (std::uint64_t{v} * 0x9e3779b97f4a7c15ull) >> shift_;
    while (places_[at].count != 0 && places_[at].value != v) at = (at + 1) & mask;
    return at;
  }
  void grow() {
    std::vector<Place, os::TableAllocator<Place>> old(places_.size() * 2);
    old.swap(places_);
    shift_ = shiftFor(places_.size());
    for (const Place& p : old)
      if (p.count != 0) places_[find(p.value)] = p;
  }
  std::vector<Place, os::TableAllocator<Place>> places_;
  unsigned shift_;
  std::size_t used_ = 0;
};

// Asks for the cache line at p ahead of its use, so that the reads of many probes overlap.
inline void prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// Hash of case-folded exact names, each key with its owner.
struct ExactIndex {
  struct Slot {           // sixteen bytes: all a probe reads before the key itself
    std::uint32_t check;  // the high half of the slot hash, which the length is mixed into
    std::uint32_t owner = kNone;
    std::uint32_t keyAt = 0;  // in keys
    std::uint32_t length = 0;
  };
  std::vector<Slot, os::TableAllocator<Slot>> slots;
  std::uint64_t mask = 0;
  std::string keys;  // folded names, one after the other
  std::vector<std::uint64_t> lengths = std::vector<std::uint64_t>(kLengthBits / 64);
  bool longKeys = false;
  HashBits seen;  // of the slot hashes

  bool empty() const { return slots.empty(); }

  void build(const std::vector<std::string>& foldedKeys, const std::vector<std::uint32_t>& owners) {
    std::size_t size = 16;
    while (size < foldedKeys.size() * 2) size *= 2;
    slots.assign(size, Slot{});
    mask = size - 1;
    seen.reserve(foldedKeys.size());
    for (std::uint32_t g = 0; g < foldedKeys.size(); ++g) {
      const std::string& k = foldedKeys[g];
      const std::uint64_t h = hashFolded(k);
      const auto len = static_cast<std::uint32_t>(k.size());
      const std::uint64_t slot = hashSlot(h, len);
      seen.add(slot);
      std::uint64_t i = slot & mask;
      while (slots[i].owner != kNone) i = (i + 1) & mask;
      slots[i] = {static_cast<std::uint32_t>(slot >> 32), owners[g],
                  static_cast<std::uint32_t>(keys.size()), len};
      keys += k;
      if (len < kLengthBits)
        lengths[len / 64] |= 1ull << (len % 64);
      else
        longKeys = true;
    }
  }

  bool hasLength(std::size_t len) const {
    return len < kLengthBits ? (lengths[len / 64] >> (len % 64) & 1) != 0 : longKeys;
  }
  // Whether the key of s is the first s.length bytes of entry, folded.
  bool holds(const Slot& s, std::string_view entry) const {
    const std::string_view key(keys.data() + s.keyAt, s.length);
    const std::string_view text = entry.substr(0, s.length);
    for (std::size_t at = 0; at < s.length; at += 8)
      if (foldWord(loadWord(text, at)) != loadWord(key, at)) return false;
    return true;
  }
};

// Aho-Corasick over folded bytes. States are numbered breadth first, so the root and its
// children come first; those get full 256-entry rows (where nearly every step of a scan stays),
// deeper states keep only their own edges, sorted, and fall back along failure links.
struct SubstringIndex {
  std::uint32_t denseCount = 0;
  std::vector<std::uint32_t> dense;      // denseCount * 256
  std::vector<std::uint32_t> edgeBegin;  // per state, +1
  std::vector<unsigned char> edgeByte;
  std::vector<std::uint32_t> edgeChild;
  std::vector<std::uint32_t> fail;
  std::vector<std::uint32_t> group;   // the key ending at the state, or kNone
  std::vector<std::uint32_t> report;  // first state on the suffix chain with a key, 0 if none
  std::vector<std::uint32_t> next;    // from a reporting state, the next one down the chain

  bool empty() const { return fail.empty(); }

  std::uint32_t childOf(std::uint32_t s, unsigned char c) const {
    const auto b = edgeByte.begin() + edgeBegin[s], e = edgeByte.begin() + edgeBegin[s + 1];
    const auto it = std::lower_bound(b, e, c);
    if (it == e || *it != c) return kNone;
    return edgeChild[static_cast<std::size_t>(it - edgeByte.begin())];
  }

  std::uint32_t step(std::uint32_t s, unsigned char c) const {
    for (;;) {
      if (s < denseCount) return dense[std::size_t{s} * 256 + c];
      const std::uint32_t t = childOf(s, c);
      if (t != kNone) return t;
      s = fail[s];
    }
  }

  void build(const std::vector<std::string>& keys) {
    // A trie with sibling lists first: cheap to grow, then laid out breadth first.
    struct Node {
      std::uint32_t firstChild = kNone, sibling = kNone, group = kNone;
      unsigned char byte = 0;
    };
    std::vector<Node> trie(1);
    for (std::uint32_t g = 0; g < keys.size(); ++g) {
      std::uint32_t s = 0;
      for (char ch : keys[g]) {
        const auto c = static_cast<unsigned char>(ch);
        std::uint32_t t = trie[s].firstChild;
        while (t != kNone && trie[t].byte != c) t = trie[t].sibling;
        if (t == kNone) {
          t = static_cast<std::uint32_t>(trie.size());
          Node n;
          n.byte = c;
          n.sibling = trie[s].firstChild;
          trie.push_back(n);
          trie[s].firstChild = t;
        }
        s = t;
      }
      trie[s].group = g;
    }
    const auto count = static_cast<std::uint32_t>(trie.size());
    std::vector<std::uint32_t> order;  // breadth-first order of old numbers
    std::vector<std::uint32_t> renum(count);
    std::vector<std::uint32_t> depth(count, 0);
    order.reserve(count);
    order.push_back(0);
    std::vector<std::pair<unsigned char, std::uint32_t>> kids;
    edgeBegin.assign(count + 1, 0);
    edgeByte.reserve(count);
    edgeChild.reserve(count);
    for (std::size_t q = 0; q < order.size(); ++q) {
      const std::uint32_t old = order[q];
      renum[old] = static_cast<std::uint32_t>(q);
      kids.clear();
      for (std::uint32_t t = trie[old].firstChild; t != kNone; t = trie[t].sibling)
        kids.emplace_back(trie[t].byte, t);
      std::sort(kids.begin(), kids.end());
      edgeBegin[q] = static_cast<std::uint32_t>(edgeByte.size());
      for (auto [c, t] : kids) {
        depth[t] = depth[old] + 1;
        edgeByte.push_back(c);
        edgeChild.push_back(static_cast<std::uint32_t>(order.size()));  // its new number
        order.push_back(t);
      }
    }
    edgeBegin[count] = static_cast<std::uint32_t>(edgeByte.size());
    group.assign(count, kNone);
    for (std::uint32_t q = 0; q < count; ++q) group[q] = trie[order[q]].group;
    denseCount = 1;
    while (denseCount < count && depth[order[denseCount]] == 1) ++denseCount;
    std::vector<std::uint32_t>().swap(depth);
    std::vector<Node>().swap(trie);

    fail.assign(count, 0);
    report.assign(count, 0);
    next.assign(count, 0);
    dense.assign(std::size_t{denseCount} * 256, 0);
    for (std::uint32_t i = edgeBegin[0]; i < edgeBegin[1]; ++i) dense[edgeByte[i]] = edgeChild[i];
    for (std::uint32_t s = 1; s < denseCount; ++s) {
      std::copy(dense.begin(), dense.begin() + 256, dense.begin() + std::size_t{s} * 256);
      for (std::uint32_t i = edgeBegin[s]; i < edgeBegin[s + 1]; ++i)
        dense[std::size_t{s} * 256 + edgeByte[i]] = edgeChild[i];
    }
    // Breadth first, so every state's failure state (shallower) is done before it.
    for (std::uint32_t s = 0; s < count; ++s) {
      if (s != 0) {
        const std::uint32_t f = fail[s];
        next[s] = report[f];
        report[s] = group[s] != kNone ? s : report[f];
      }
      for (std::uint32_t i = edgeBegin[s]; i < edgeBegin[s + 1]; ++i) {
        const std::uint32_t t = edgeChild[i];
        fail[t] = s == 0 ? 0 : step(fail[s], edgeByte[i]);
      }
    }
  }
};

// Fuzzy keys of four bytes or more, found by reading the entry at every step-th position. Each
// key is filed under step anchors at neighbouring offsets, eight bytes each where the key is long
// enough, else four, the run whose commonest one the fewest keys share; wherever the key stands
// in an entry, one of its anchors stands at a position that is read. The step is the largest, up
// to four, that the shortest key allows. At a position, a bit per first four bytes of an anchor
// turns nearly every one away; a bit per whole anchor turns away most of the rest, where only the
// first four bytes are shared with some key, or, for a short anchor, where the byte beside it is
// not its key's; and only then the table is read, where each anchor of a key is a record of its
// own at its place, with what turns most of them away. The bits stay in the processor's cache;
// the table, once the keys run to thousands, does not, so the places of many entries are found
// first and their records read after, their misses overlapping.
struct GramIndex {
  static constexpr std::size_t kGram = 4;      // the shortest key it takes, and a short anchor
  static constexpr std::size_t kLongGram = 8;  // a long anchor
  static constexpr std::size_t kMostStep = 4;
  struct Record {          // 32 bytes, two to a cache line
    std::uint64_t anchor;  // as read from the key, four or eight bytes
    std::uint64_t head;    // the key's first eight bytes, zero past its end
    std::uint32_t owner;
    std::uint32_t keyAt;   // in keys
    std::uint32_t offset;  // of the anchor in the key
    std::uint32_t length;  // 0: a free place
  };
  // The keys filed under anchors of one length, each a record at its anchor's place.
  struct Table {
    std::vector<Record, os::TableAllocator<Record>> records;
    unsigned shift = 64;
    HashBits bits;  // of the whole anchors

    bool empty() const { return records.empty(); }
    static std::uint64_t slotHash(std::uint64_t g) { return g * 0xc2b2ae3d27d4eb4full; }
    static std::uint64_t bitHash(std::uint64_t g) {
      g *= 0x9e3779b97f4a7c15ull;
      return g ^ (g << 29);  // the top bits from the low bytes too, which a product alone lacks
    }
    std::size_t home(std::uint64_t anchor) const { return slotHash(anchor) >> shift; }
    // A probe reads its place and, as often as not, the next, which may be on the next line.
    void askAhead(std::uint64_t anchor) const {
      const Record* at = &records[home(anchor)];
      prefetch(at);
      prefetch(at + 1);
    }
    void build(const std::vector<Record>& filed) {
      if (filed.empty()) return;
      std::size_t size = 16;
      while (size < filed.size() * 2) size *= 2;
      records.assign(size, Record{});
      shift = shiftFor(size);
      bits.reserve(filed.size());
      for (const Record& r : filed) {
        std::size_t at = home(r.anchor);
        while (records[at].length != 0) at = (at + 1) & (size - 1);
        records[at] = r;
        bits.add(bitHash(r.anchor));
      }
    }
  };
  Table shortAnchors, longAnchors;
  HashBits firstBits;  // of the first four bytes of every anchor
  // A short anchor with the byte after it in its key, or where it ends the key the byte before
  // it: four bytes are common in names (digits above all) where five seldom are.
  HashBits shortContext;
  bool bareShort = false;  // a key of four bytes, with no byte beside its anchor
  std::size_t step = 1;    // positions read: every step-th
  std::string keys;

  bool empty() const { return keys.empty(); }

  static std::uint32_t gram4(const char* p) {
    std::uint32_t g;
    std::memcpy(&g, p, 4);
    return g;
  }
  static std::uint64_t gram8(const char* p) {
    std::uint64_t g;
    std::memcpy(&g, p, 8);
    return g;
  }
  static std::uint64_t firstHash(std::uint32_t g) { return g * 0x9e3779b97f4a7c15ull; }
  static constexpr std::uint64_t kFive = (std::uint64_t{1} << 40) - 1;
  static constexpr std::uint64_t kBefore = std::uint64_t{1} << 40;
  // Five bytes at p, the anchor with the byte after it.
  static std::uint64_t withAfter(const char* p) { return gram8(p) & kFive; }
  // Five bytes at p, the byte before an anchor with it, told apart from withAfter.
  static std::uint64_t withBefore(const char* p) { return (gram8(p) & kFive) | kBefore; }

  // keys[i] is owners[i]'s; every key is at least kGram bytes.
  void build(const std::vector<std::string>& folded, const std::vector<std::uint32_t>& owners) {
    Counts<std::uint32_t> keysWith4;
    Counts<std::uint64_t> keysWith8;
    step = kMostStep;
    for (const std::string& k : folded) {
      step = std::min(step, k.size() - kGram + 1);
      for (std::size_t i = 0; i + kGram <= k.size(); ++i) keysWith4.add(gram4(k.data() + i));
      for (std::size_t i = 0; i + kLongGram <= k.size(); ++i) keysWith8.add(gram8(k.data() + i));
    }
    std::vector<Record> filedShort, filedLong;
    std::vector<std::uint64_t> rarity;
    for (std::size_t i = 0; i < folded.size(); ++i) {
      const std::string& k = folded[i];
      const bool isLong = k.size() >= kLongGram + step - 1;
      const std::size_t anchorLength = isLong ? kLongGram : kGram;
      // Per offset, how many keys share the anchor there; among long ones as many, how many
      // share its first four bytes. Each is looked up once, whatever the step.
      rarity.clear();
      for (std::size_t at = 0; at + anchorLength <= k.size(); ++at) {
        const std::uint64_t first = keysWith4.of(gram4(k.data() + at));
        rarity.push_back(isLong ? std::uint64_t{keysWith8.of(gram8(k.data() + at))} << 32 | first
                                : first);
      }
      auto runRarity = [&](std::size_t at) {
        return *std::max_element(rarity.begin() + static_cast<std::ptrdiff_t>(at),
                                 rarity.begin() + static_cast<std::ptrdiff_t>(at + step));
      };
      std::size_t best = 0;
      std::uint64_t bestRarity = runRarity(0);
      const std::size_t last = k.size() - anchorLength - (step - 1);
      for (std::size_t at = 1; at <= last; ++at)
        if (const std::uint64_t r = runRarity(at); r < bestRarity) best = at, bestRarity = r;
      for (std::size_t at = best; at < best + step; ++at) {
        const Record record{isLong ? gram8(k.data() + at) : gram4(k.data() + at),
                            loadWord(k, 0),
                            owners[i],
                            static_cast<std::uint32_t>(keys.size()),
                            static_cast<std::uint32_t>(at),
                            static_cast<std::uint32_t>(k.size())};
        (isLong ? filedLong : filedShort).push_back(record);
      }
      keys += k;
    }
    firstBits.reserve(filedShort.size() + filedLong.size());
    shortContext.reserve(filedShort.size());
    for (const Record& r : filedShort) {
      const char* key = keys.data() + r.keyAt;
      char five[8] = {};
      if (r.offset + kGram < r.length) {
        std::memcpy(five, key + r.offset, kGram + 1);
        shortContext.add(Table::bitHash(withAfter(five)));
      } else if (r.offset > 0) {
        std::memcpy(five, key + r.offset - 1, kGram + 1);
        shortContext.add(Table::bitHash(withBefore(five)));
      } else {
        bareShort = true;
      }
    }
    for (const auto* filed : {&filedShort, &filedLong})
      for (const Record& r : *filed) firstBits.add(firstHash(static_cast<std::uint32_t>(r.anchor)));
    shortAnchors.build(filedShort);
    longAnchors.build(filedLong);
  }

  // tag | the owner of each key filed under anchor in table that stands in s (n bytes) with its
  // anchor at i. Eight bytes past s's end must be readable.
  void find(const Table& table, std::uint64_t anchor, const char* s, std::size_t n, std::size_t i,
            std::uint64_t tag, std::vector<std::uint64_t>& found) const {
    const std::size_t mask = table.records.size() - 1;
    for (std::size_t at = table.home(anchor);; at = (at + 1) & mask) {
      const Record& k = table.records[at];
      if (k.length == 0) return;
      if (k.anchor != anchor || k.offset > i || i - k.offset + k.length > n) continue;
      const char* from = s + i - k.offset;
      std::uint64_t head;
      std::memcpy(&head, from, 8);
      if (k.length < 8) head &= (std::uint64_t{1} << (8 * k.length)) - 1;
      if (head != k.head) continue;
      if (k.length <= 8 || std::memcmp(from + 8, keys.data() + k.keyAt + 8, k.length - 8) == 0)
        found.push_back(tag | k.owner);
    }
  }
};

// "x.*" also matches the name that ends where the dot would stand.
bool matchFolded(std::string_view pattern, std::string_view name, CodePage cp) {
  for (;;) {
    if (matchCore(pattern, name, cp)) return true;
    if (pattern.size() < 2 || pattern.substr(pattern.size() - 2) != ".*") return false;
    pattern.remove_suffix(2);
  }
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name, text::CodePage cp) {
  return matchFolded(text::foldCase(pattern, cp), text::foldCase(name, cp), cp);
}

std::string patternFor(std::string_view name, Mode mode) {
  std::string p;
  p.reserve(name.size() + 2);
  if (mode == Mode::Fuzzy) p += '*';
  p += name;
  p += mode == Mode::Fuzzy ? "*" : ".*";
  return p;
}

// A place in an entry where an index reads its table, once the bits have let it through. The
// places of a run of entries are all found before any table is read, so that the reads overlap.
struct Probe {
  std::uint32_t entry;  // in the run
  std::uint32_t at;     // exact: the length of text it stands for; fuzzy: where the anchor is
  std::uint64_t key;    // exact: the slot hash; fuzzy: the anchor
  const GramIndex::Table* table;  // fuzzy
};

struct Matcher::Impl {
  Mode mode;
  CodePage cp;
  std::vector<std::uint32_t> groupBegin;  // per group, +1: a range of groupNames
  std::vector<std::uint32_t> groupNames;
  ExactIndex exact;
  GramIndex grams;
  SubstringIndex substring;                                    // fuzzy keys shorter than a gram
  std::vector<std::uint32_t> shortOwner;                       // per key of substring
  std::vector<std::pair<std::uint32_t, std::string>> general;  // name index, folded pattern

  // One thread's buffers for a run of entries, kept from one run to the next.
  struct Scratch {
    std::string folded;  // fuzzy: each entry folded, with eight bytes to spare
    std::size_t used = 0;
    std::vector<std::uint32_t> foldedAt;
    std::vector<Probe> probes;
    std::vector<std::uint64_t> candidates;  // exact: entry << 32 | slot
    std::vector<std::uint64_t> found;       // entry << 32 | owner
    std::vector<std::uint32_t> again;       // entries to match as folded copies
  };
  static constexpr std::size_t kRun = 32;

  // A run of at most kRun entries; entries that are folded copies already are never folded again.
  void matchRun(const Matcher::Entry* entries, std::size_t count, bool folded, Scratch& s,
                std::vector<std::uint64_t>& out) const;
  bool probeExact(std::string_view entry, std::uint32_t k, Scratch& s) const;
  bool probeFuzzy(std::string_view entry, std::uint32_t k, Scratch& s) const;
};

Matcher::Matcher(const std::vector<std::string>& names, Mode mode, text::CodePage cp)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.mode = mode;
  m.cp = cp;
  // Folded key -> its group; names equal but for case share a group and are all reported. The
  // map's keys view keys, which never moves: it has room for every name.
  std::vector<std::string> keys;
  keys.reserve(names.size());
  std::unordered_map<std::string_view, std::uint32_t> groupOf;
  groupOf.reserve(names.size());
  std::vector<std::uint32_t> groupOfName(names.size(), kNone);
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    bool plain =
        cp == CodePage::Utf8 && n.find_first_of("*?") == std::string::npos && validText(n, cp);
    if (mode == Mode::Fuzzy && (n.empty() || n.back() == '.')) plain = false;
    if (!plain) {
      m.general.emplace_back(i, text::foldCase(patternFor(n, mode), cp));
      continue;
    }
    keys.push_back(text::foldCase(n, cp));
    const auto [it, added] =
        groupOf.try_emplace(keys.back(), static_cast<std::uint32_t>(keys.size() - 1));
    if (!added) keys.pop_back();
    groupOfName[i] = it->second;
  }
  // Each group's names in the order given, the groups one after the other.
  m.groupBegin.assign(keys.size() + 1, 0);
  for (const std::uint32_t g : groupOfName)
    if (g != kNone) ++m.groupBegin[g + 1];
  for (std::size_t g = 0; g < keys.size(); ++g) m.groupBegin[g + 1] += m.groupBegin[g];
  m.groupNames.resize(m.groupBegin.back());
  std::vector<std::uint32_t> filled(m.groupBegin.begin(), m.groupBegin.end() - 1);
  for (std::uint32_t i = 0; i < groupOfName.size(); ++i)
    if (groupOfName[i] != kNone) m.groupNames[filled[groupOfName[i]]++] = i;
  if (keys.empty()) return;
  std::vector<std::uint32_t> owners(keys.size());
  for (std::uint32_t g = 0; g < keys.size(); ++g)
    owners[g] =
        m.groupBegin[g + 1] - m.groupBegin[g] == 1 ? m.groupNames[m.groupBegin[g]] : kSeveral | g;
  if (mode == Mode::Exact) {
    m.exact.build(keys, owners);
    return;
  }
  std::vector<std::string> longKeys, shortKeys;
  std::vector<std::uint32_t> longOwner;
  for (std::uint32_t g = 0; g < keys.size(); ++g) {
    if (keys[g].size() >= GramIndex::kGram) {
      longKeys.push_back(std::move(keys[g]));
      longOwner.push_back(owners[g]);
    } else {
      shortKeys.push_back(std::move(keys[g]));
      m.shortOwner.push_back(owners[g]);
    }
  }
  if (!longKeys.empty()) m.grams.build(longKeys, longOwner);
  if (!shortKeys.empty()) m.substring.build(shortKeys);
}

Matcher::~Matcher() = default;
Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;

// The exact index's probes of entry, hashed eight bytes a step, ASCII letters folded as they are
// read: the hash of every whole step so far, and from it the hash of the text up to each dot in
// the step, where some key is that long. Answers whether every byte of entry was ASCII, which the
// scan finds out on the way.
bool Matcher::Impl::probeExact(std::string_view entry, std::uint32_t k, Scratch& s) const {
  static_assert(std::endian::native == std::endian::little, "bytes in order from the low end");
  const std::size_t n = entry.size();
  auto probe = [&](std::uint64_t h, std::size_t len) {
    const std::uint64_t slot = hashSlot(h, static_cast<std::uint32_t>(len));
    if (!exact.seen.has(slot)) return;
    s.probes.push_back({k, static_cast<std::uint32_t>(len), slot, nullptr});
    prefetch(&exact.slots[slot & exact.mask]);
  };
  std::uint64_t h = kHashStart, all = 0;
  for (std::size_t at = 0; at < n; at += 8) {
    const std::uint64_t w = loadWord(entry, at);
    all |= w;
    for (std::uint64_t dots = dotsIn(w); dots != 0; dots &= dots - 1) {
      const auto d = static_cast<unsigned>(std::countr_zero(dots)) / 8;
      if (exact.hasLength(at + d))
        probe(d == 0 ? h : hashMix(h, w & ((1ull << (8 * d)) - 1)), at + d);
    }
    h = hashMix(h, w);
  }
  if (exact.hasLength(n)) probe(h, n);
  return (all & kHigh) == 0;
}

// The entry folded eight bytes a step into the run's buffer, then the gram index's probes of it.
bool Matcher::Impl::probeFuzzy(std::string_view entry, std::uint32_t k, Scratch& s) const {
  const std::size_t from = s.used;
  s.foldedAt.push_back(static_cast<std::uint32_t>(from));
  // Room for the last step's whole word and eight bytes more, which reads may pass over; they
  // hold what an earlier entry left, which every read past the entry's end masks.
  s.used = from + (entry.size() + 7) / 8 * 8 + 8;
  if (s.folded.size() < s.used) s.folded.resize(std::max(s.used, 2 * s.folded.size()));
  char* t = s.folded.data() + from;
  std::uint64_t all = 0;
  for (std::size_t at = 0; at < entry.size(); at += 8) {
    const std::uint64_t w = loadWord(entry, at);
    all |= w;
    const std::uint64_t f = foldWord(w);
    std::memcpy(t + at, &f, 8);
  }
  if (grams.empty()) return (all & kHigh) == 0;
  const GramIndex::Table& shorts = grams.shortAnchors;
  const GramIndex::Table& longs = grams.longAnchors;
  const std::size_t n = entry.size();
  for (std::size_t i = 0; i + GramIndex::kGram <= n; i += grams.step) {
    const std::uint32_t g = GramIndex::gram4(t + i);
    if (!grams.firstBits.has(GramIndex::firstHash(g))) continue;
    if (!shorts.empty() && shorts.bits.has(GramIndex::Table::bitHash(g)) &&
        (grams.bareShort ||
         grams.shortContext.has(GramIndex::Table::bitHash(GramIndex::withAfter(t + i))) ||
         (i > 0 &&
          grams.shortContext.has(GramIndex::Table::bitHash(GramIndex::withBefore(t + i - 1)))))) {
      s.probes.push_back({k, static_cast<std::uint32_t>(i), g, &shorts});
      shorts.askAhead(g);
    }
    if (i + GramIndex::kLongGram <= n && !longs.empty()) {
      const std::uint64_t g8 = GramIndex::gram8(t + i);
      if (longs.bits.has(GramIndex::Table::bitHash(g8))) {
        s.probes.push_back({k, static_cast<std::uint32_t>(i), g8, &longs});
        longs.askAhead(g8);
      }
    }
  }
  return (all & kHigh) == 0;
}

void Matcher::Impl::matchRun(const Matcher::Entry* entries, std::size_t count, bool folded,
                             Scratch& s, std::vector<std::uint64_t>& out) const {
  s.probes.clear();
  s.found.clear();
  s.again.clear();
  s.used = 0;
  s.foldedAt.clear();
  const bool fuzzyIndex = exact.empty() && (!grams.empty() || !substring.empty());
  // Nearly every entry has nothing to fold beyond ASCII letters, which the indexes fold as they
  // read, so they read the entry as it is. An entry that holds more (rare) is matched again as a
  // folded copy, and its places here are dropped.
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::string_view entry = entries[k].name;
    const std::size_t before = s.probes.size();
    bool ascii;
    if (!exact.empty())
      ascii = probeExact(entry, k, s);
    else if (fuzzyIndex)
      ascii = probeFuzzy(entry, k, s);
    else
      ascii = general.empty() || text::isAscii(entry);
    if (!ascii && !folded && !text::foldsAsAscii(entry, cp)) {
      s.probes.resize(before);
      s.again.push_back(k);
    }
  }
  auto isAgain = [&](std::uint32_t k) {
    return !s.again.empty() && std::binary_search(s.again.begin(), s.again.end(), k);
  };
  if (!exact.empty()) {
    // The slots of every place, then the keys of the slots that may hold them.
    s.candidates.clear();
    for (const Probe& p : s.probes) {
      const auto check = static_cast<std::uint32_t>(p.key >> 32);
      for (std::uint64_t i = p.key & exact.mask;; i = (i + 1) & exact.mask) {
        const ExactIndex::Slot& slot = exact.slots[i];
        if (slot.owner == kNone) break;
        if (slot.check != check || slot.length != p.at) continue;
        s.candidates.push_back(std::uint64_t{p.entry} << 32 | i);
        prefetch(exact.keys.data() + slot.keyAt);
      }
    }
    for (const std::uint64_t c : s.candidates) {
      const ExactIndex::Slot& slot = exact.slots[static_cast<std::uint32_t>(c)];
      if (exact.holds(slot, entries[c >> 32].name))
        s.found.push_back((c & 0xFFFFFFFF00000000ull) | slot.owner);
    }
  } else if (fuzzyIndex) {
    for (const Probe& p : s.probes)
      grams.find(*p.table, p.key, s.folded.data() + s.foldedAt[p.entry],
                 entries[p.entry].name.size(), p.at, std::uint64_t{p.entry} << 32, s.found);
    if (!substring.empty()) {
      const SubstringIndex& a = substring;
      for (std::uint32_t k = 0; k < count; ++k) {
        if (isAgain(k)) continue;
        const std::uint64_t tag = std::uint64_t{k} << 32;
        const char* t = s.folded.data() + s.foldedAt[k];
        std::uint32_t state = 0;
        for (std::size_t i = 0; i < entries[k].name.size(); ++i) {
          state = a.step(state, static_cast<unsigned char>(t[i]));
          for (std::uint32_t r = a.report[state]; r != 0; r = a.next[r])
            s.found.push_back(tag | shortOwner[a.group[r]]);
        }
      }
    }
  }
  // A fuzzy key may stand at several places of one entry: its names count once.
  if (s.found.size() > 1) {
    std::sort(s.found.begin(), s.found.end());
    s.found.erase(std::unique(s.found.begin(), s.found.end()), s.found.end());
  }
  for (const std::uint64_t f : s.found) {
    const auto owner = static_cast<std::uint32_t>(f);
    const std::uint64_t id = entries[f >> 32].id;
    if ((owner & kSeveral) == 0) {
      out.push_back(std::uint64_t{owner} << 32 | id);
      continue;
    }
    const std::uint32_t g = owner & ~kSeveral;
    for (std::uint32_t i = groupBegin[g]; i < groupBegin[g + 1]; ++i)
      out.push_back(std::uint64_t{groupNames[i]} << 32 | id);
  }
  for (const auto& [index, pattern] : general)
    for (std::uint32_t k = 0; k < count; ++k)
      if (!isAgain(k) && matchFolded(pattern, entries[k].name, cp))
        out.push_back(std::uint64_t{index} << 32 | entries[k].id);
  if (s.again.empty()) return;
  thread_local Scratch again;
  thread_local std::string copy;
  for (const std::uint32_t k : s.again) {
    text::foldCaseInto(entries[k].name, copy, cp);
    const Matcher::Entry one{copy, entries[k].id};
    matchRun(&one, 1, true, again, out);
  }
}

void Matcher::match(std::span<const Entry> entries, std::vector<std::uint64_t>& out) const {
  thread_local Impl::Scratch scratch;
  for (std::size_t at = 0; at < entries.size(); at += Impl::kRun)
    impl_->matchRun(entries.data() + at, std::min(Impl::kRun, entries.size() - at), false, scratch,
                    out);
}

void Matcher::match(std::string_view entry, std::vector<std::uint32_t>& out) const {
  thread_local std::vector<std::uint64_t> found;
  found.clear();
  const Entry one{entry, 0};
  match(std::span<const Entry>(&one, 1), found);
  for (const std::uint64_t f : found) out.push_back(static_cast<std::uint32_t>(f >> 32));
}

}  // namespace quorvel::search
