// Name matching. Three indexes share the names of one search:
// - exact names without wildcards: a hash of the case-folded name, probed at every dot of an
//   entry and at its end where some name is that long, the entry hashed eight bytes a step;
// - fuzzy names without wildcards: names of four bytes or more filed under their rarest eight
//   bytes (four, for names shorter than eight), which an entry is read for at every position;
//   shorter ones in a multi-pattern substring automaton over case-folded bytes;
// - everything else (a '*' or '?', a name that is not valid in the code page, a fuzzy name whose
//   pattern ends in ".*"): the wildcard matcher, one name at a time.
// All of them compare case-folded text: names are folded once, an entry is folded as it is read
// when only its ASCII letters fold (text::foldsAsAscii), else as a copy. text::foldCase folds each
// character to one character, so '?' still stands for one character of the entry. The first two
// work on bytes. For valid UTF-8 names that gives the same answers as matching character by
// character, because a UTF-8 lead byte is never a continuation byte: a byte-wise hit always starts
// and ends on character boundaries of the entry (folding keeps stray bytes as they are, and makes
// every character a valid one again).
#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <utility>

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
inline std::uint64_t loadWord(std::string_view s, std::size_t at) {
  std::uint64_t w = 0;
  const std::size_t left = s.size() - at;
  if (left >= 8)
    std::memcpy(&w, s.data() + at, 8);
  else
    for (std::size_t i = 0; i < left; ++i)
      w |= std::uint64_t{static_cast<unsigned char>(s[at + i])} << (8 * i);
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
  std::vector<std::uint64_t> words;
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
    std::vector<Place> old(places_.size() * 2);
    old.swap(places_);
    shift_ = shiftFor(places_.size());
    for (const Place& p : old)
      if (p.count != 0) places_[find(p.value)] = p;
  }
  std::vector<Place> places_;
  unsigned shift_;
  std::size_t used_ = 0;
};

// Hash of case-folded exact names, each key standing for a group of name indexes.
struct ExactIndex {
  struct Slot {           // eight bytes, so that more of the table stays in the cache
    std::uint32_t check;  // the high half of the slot hash, which the length is mixed into
    std::uint32_t group = kNone;
  };
  std::vector<Slot> slots;
  std::uint64_t mask = 0;
  std::string keys;                  // folded names, one after the other
  std::vector<std::uint32_t> keyAt;  // per group, and the end of the last
  std::vector<std::uint64_t> lengths = std::vector<std::uint64_t>(kLengthBits / 64);
  bool longKeys = false;
  HashBits seen;  // of the slot hashes

  bool empty() const { return keyAt.size() < 2; }

  void build(const std::vector<std::string>& foldedKeys) {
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
      while (slots[i].group != kNone) i = (i + 1) & mask;
      slots[i] = {static_cast<std::uint32_t>(slot >> 32), g};
      keyAt.push_back(static_cast<std::uint32_t>(keys.size()));
      keys += k;
      if (len < kLengthBits)
        lengths[len / 64] |= 1ull << (len % 64);
      else
        longKeys = true;
    }
    keyAt.push_back(static_cast<std::uint32_t>(keys.size()));
  }

  bool hasLength(std::size_t len) const {
    return len < kLengthBits ? (lengths[len / 64] >> (len % 64) & 1) != 0 : longKeys;
  }
  // The group whose key equals the folded first len bytes of entry, whose hash is h, or kNone.
  std::uint32_t find(std::uint64_t h, std::string_view entry, std::size_t len) const {
    const auto l32 = static_cast<std::uint32_t>(len);
    const std::uint64_t slot = hashSlot(h, l32);
    if (!seen.has(slot)) return kNone;
    for (std::uint64_t i = slot & mask;; i = (i + 1) & mask) {
      const Slot& s = slots[i];
      if (s.group == kNone) return kNone;
      if (s.check != static_cast<std::uint32_t>(slot >> 32) ||
          keyAt[s.group + 1] - keyAt[s.group] != l32)
        continue;
      const char* key = keys.data() + keyAt[s.group];
      bool same = true;
      for (std::size_t j = 0; j < len && same; ++j)
        same = key[j] == static_cast<char>(fold(static_cast<unsigned char>(entry[j])));
      if (same) return s.group;
    }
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

// Fuzzy keys of four bytes or more, found by reading the entry at every position. A key of eight
// bytes or more is filed under its anchor, the eight of its bytes that the fewest keys share; a
// shorter one under the four that the fewest share. At a position, a bit per first four bytes of
// an anchor turns nearly every one away; a bit per whole anchor turns away most of the rest, where
// only the first four bytes are shared with some key; and only then the table is read, and the few
// keys filed under the anchor are compared whole. The bits stay in the processor's cache; the
// table, once the keys run to thousands, does not, and neither does an automaton over them, whose
// every step misses the cache.
struct GramIndex {
  static constexpr std::size_t kGram = 4;      // the shortest key it takes
  static constexpr std::size_t kLongGram = 8;  // the anchor of keys this long or longer
  struct Member {
    std::uint32_t group;
    std::uint32_t offset;  // of the anchor in the key
    std::uint32_t keyAt;   // in keys
    std::uint32_t length;
    std::uint64_t head, headMask;  // the key's first eight bytes (fewer: the mask says)
  };
  struct Slot {
    std::uint64_t gram = 0;
    std::uint32_t begin = 0, end = 0;  // members; empty while end is 0
  };
  // The anchors of one length, each with its run of members.
  struct Table {
    std::vector<Slot> slots;
    unsigned shift = 64;
    HashBits bits;  // of the whole anchors

    bool empty() const { return slots.empty(); }
    static std::uint64_t slotHash(std::uint64_t g) { return g * 0xc2b2ae3d27d4eb4full; }
    static std::uint64_t bitHash(std::uint64_t g) {
      g *= 0x9e3779b97f4a7c15ull;
      return g ^ (g << 29);  // the top bits from the low bytes too, which a product alone lacks
    }
    const Slot& find(std::uint64_t g) const {
      const std::size_t mask = slots.size() - 1;
      std::uint64_t at = slotHash(g) >> shift;
      while (slots[at].end != 0 && slots[at].gram != g) at = (at + 1) & mask;
      return slots[at];
    }
    // filed: anchor and member, sorted by anchor; the members go to the end of all.
    void build(const std::vector<std::pair<std::uint64_t, Member>>& filed,
               std::vector<Member>& all) {
      if (filed.empty()) return;
      std::size_t anchors = 0;
      for (std::size_t i = 0; i < filed.size(); ++i)
        anchors += i == 0 || filed[i].first != filed[i - 1].first;
      std::size_t size = 16;
      while (size < anchors * 2) size *= 2;
      slots.assign(size, Slot{});
      shift = shiftFor(size);
      bits.reserve(anchors);
      for (std::size_t i = 0; i < filed.size();) {
        const std::uint64_t g = filed[i].first;
        Slot slot{g, static_cast<std::uint32_t>(all.size()), 0};
        for (; i < filed.size() && filed[i].first == g; ++i) all.push_back(filed[i].second);
        slot.end = static_cast<std::uint32_t>(all.size());
        std::uint64_t at = slotHash(g) >> shift;
        while (slots[at].end != 0) at = (at + 1) & (size - 1);
        slots[at] = slot;
        bits.add(bitHash(g));
      }
    }
  };
  Table shortAnchors, longAnchors;
  HashBits firstBits;  // of the first four bytes of every anchor
  std::vector<Member> members;
  std::string keys;

  bool empty() const { return members.empty(); }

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

  // keys[i] is group groupOf[i]; every key is at least kGram bytes.
  void build(const std::vector<std::string>& folded, const std::vector<std::uint32_t>& groupOf) {
    Counts<std::uint32_t> keysWith4;
    Counts<std::uint64_t> keysWith8;
    for (const std::string& k : folded) {
      for (std::size_t i = 0; i + kGram <= k.size(); ++i) keysWith4.add(gram4(k.data() + i));
      for (std::size_t i = 0; i + kLongGram <= k.size(); ++i) keysWith8.add(gram8(k.data() + i));
    }
    std::vector<std::pair<std::uint64_t, Member>> filedShort, filedLong;  // anchor, member
    for (std::size_t i = 0; i < folded.size(); ++i) {
      const std::string& k = folded[i];
      const bool isLong = k.size() >= kLongGram;
      // The rarest anchor; among long ones as rare, the one whose first four bytes are rarest.
      auto rarity = [&](std::size_t at) {
        const std::uint64_t first = keysWith4.of(gram4(k.data() + at));
        return isLong ? std::uint64_t{keysWith8.of(gram8(k.data() + at))} << 32 | first : first;
      };
      std::size_t best = 0;
      std::uint64_t bestRarity = rarity(0);
      const std::size_t last = k.size() - (isLong ? kLongGram : kGram);
      for (std::size_t at = 1; at <= last; ++at)
        if (const std::uint64_t r = rarity(at); r < bestRarity) best = at, bestRarity = r;
      const std::uint64_t headMask =
          k.size() >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * k.size())) - 1;
      const Member member{groupOf[i],
                          static_cast<std::uint32_t>(best),
                          static_cast<std::uint32_t>(keys.size()),
                          static_cast<std::uint32_t>(k.size()),
                          loadWord(k, 0),
                          headMask};
      if (isLong)
        filedLong.push_back({gram8(k.data() + best), member});
      else
        filedShort.push_back({gram4(k.data() + best), member});
      keys += k;
    }
    const auto byAnchor = [](const auto& a, const auto& b) {
      return a.first < b.first || (a.first == b.first && a.second.group < b.second.group);
    };
    std::sort(filedShort.begin(), filedShort.end(), byAnchor);
    std::sort(filedLong.begin(), filedLong.end(), byAnchor);
    firstBits.reserve(filedShort.size() + filedLong.size());
    for (const auto* filed : {&filedShort, &filedLong})
      for (const auto& [anchor, member] : *filed)
        firstBits.add(firstHash(static_cast<std::uint32_t>(anchor)));
    shortAnchors.build(filedShort, members);
    longAnchors.build(filedLong, members);
  }

  // The keys filed under slot that stand in s (n bytes) with their anchor at i.
  void compare(const Slot& slot, const char* s, std::size_t n, std::size_t i,
               std::vector<std::uint32_t>& hits) const {
    for (std::uint32_t m = slot.begin; m < slot.end; ++m) {
      const Member& k = members[m];
      if (k.offset > i || i - k.offset + k.length > n) continue;
      const char* from = s + i - k.offset;
      std::uint64_t head;
      std::memcpy(&head, from, 8);
      if ((head & k.headMask) != k.head) continue;
      if (k.length <= 8 || std::memcmp(from + 8, keys.data() + k.keyAt + 8, k.length - 8) == 0)
        hits.push_back(k.group);
    }
  }

  // Appends the group of every key found in folded, once per place it is found. Eight bytes past
  // folded's end must be readable.
  void scan(std::string_view folded, std::vector<std::uint32_t>& hits) const {
    const char* s = folded.data();
    const std::size_t n = folded.size();
    for (std::size_t i = 0; i + kGram <= n; ++i) {
      const std::uint32_t g = gram4(s + i);
      if (!firstBits.has(firstHash(g))) continue;
      if (!shortAnchors.empty() && shortAnchors.bits.has(Table::bitHash(g)))
        compare(shortAnchors.find(g), s, n, i, hits);
      if (i + kLongGram <= n && !longAnchors.empty()) {
        const std::uint64_t g8 = gram8(s + i);
        if (longAnchors.bits.has(Table::bitHash(g8))) compare(longAnchors.find(g8), s, n, i, hits);
      }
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

struct Matcher::Impl {
  Mode mode;
  CodePage cp;
  std::vector<std::uint32_t> groupBegin;  // per group, +1: a range of groupNames
  std::vector<std::uint32_t> groupNames;
  ExactIndex exact;
  GramIndex grams;
  SubstringIndex substring;                                    // fuzzy keys shorter than a gram
  std::vector<std::uint32_t> shortGroup;                       // per key of substring, its group
  std::vector<std::pair<std::uint32_t, std::string>> general;  // name index, folded pattern

  void addGroup(std::uint32_t g, std::vector<std::uint32_t>& out) const {
    out.insert(out.end(), groupNames.begin() + groupBegin[g],
               groupNames.begin() + groupBegin[g + 1]);
  }
  bool matchIndexed(std::string_view entry, std::vector<std::uint32_t>& out) const;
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
  if (mode == Mode::Exact) {
    m.exact.build(keys);
    return;
  }
  std::vector<std::string> longKeys, shortKeys;
  std::vector<std::uint32_t> longGroup;
  for (std::uint32_t g = 0; g < keys.size(); ++g) {
    if (keys[g].size() >= GramIndex::kGram) {
      longKeys.push_back(std::move(keys[g]));
      longGroup.push_back(g);
    } else {
      shortKeys.push_back(std::move(keys[g]));
      m.shortGroup.push_back(g);
    }
  }
  if (!longKeys.empty()) m.grams.build(longKeys, longGroup);
  if (!shortKeys.empty()) m.substring.build(shortKeys);
}

Matcher::~Matcher() = default;
Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;

// Runs the index of the mode over entry, folding ASCII letters as it reads; answers whether
// every byte of entry was ASCII, which the scan finds out on the way.
bool Matcher::Impl::matchIndexed(std::string_view entry, std::vector<std::uint32_t>& out) const {
  if (!exact.empty()) {
    // Eight bytes a step: the hash of every whole step so far, and from it the hash of the text up
    // to each dot in the step, where some key is that long.
    static_assert(std::endian::native == std::endian::little, "bytes in order from the low end");
    const std::size_t n = entry.size();
    std::uint64_t h = kHashStart, all = 0;
    for (std::size_t at = 0; at < n; at += 8) {
      const std::uint64_t w = loadWord(entry, at);
      all |= w;
      for (std::uint64_t dots = dotsIn(w); dots != 0; dots &= dots - 1) {
        const auto k = static_cast<unsigned>(std::countr_zero(dots)) / 8;
        if (!exact.hasLength(at + k)) continue;
        const std::uint64_t upTo = k == 0 ? h : hashMix(h, w & ((1ull << (8 * k)) - 1));
        const std::uint32_t g = exact.find(upTo, entry, at + k);
        if (g != kNone) addGroup(g, out);
      }
      h = hashMix(h, w);
    }
    if (exact.hasLength(n)) {
      const std::uint32_t g = exact.find(h, entry, n);
      if (g != kNone) addGroup(g, out);
    }
    return (all & kHigh) == 0;
  } else if (!grams.empty() || !substring.empty()) {
    // Folded eight bytes a step into a buffer with room for the last step's whole word.
    thread_local std::string buffer;
    thread_local std::vector<std::uint32_t> hits;
    if (buffer.size() < entry.size() + 8) buffer.resize(entry.size() + 8);
    std::uint64_t all = 0;
    for (std::size_t at = 0; at < entry.size(); at += 8) {
      const std::uint64_t w = loadWord(entry, at);
      all |= w;
      const std::uint64_t f = foldWord(w);
      std::memcpy(buffer.data() + at, &f, 8);
    }
    const std::string_view folded(buffer.data(), entry.size());
    hits.clear();
    if (!grams.empty()) grams.scan(folded, hits);
    if (!substring.empty()) {
      const SubstringIndex& a = substring;
      std::uint32_t s = 0;
      for (char ch : folded) {
        s = a.step(s, static_cast<unsigned char>(ch));
        for (std::uint32_t t = a.report[s]; t != 0; t = a.next[t])
          hits.push_back(shortGroup[a.group[t]]);
      }
    }
    if (hits.size() > 1) {
      std::sort(hits.begin(), hits.end());
      hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    }
    for (std::uint32_t g : hits) addGroup(g, out);
    return (all & kHigh) == 0;
  }
  return general.empty() || text::isAscii(entry);
}

void Matcher::match(std::string_view raw, std::vector<std::uint32_t>& out) const {
  const Impl& m = *impl_;
  // Nearly every entry has nothing to fold beyond ASCII letters, which the matchers fold as they
  // read, so the index tries the entry as it is. An entry that holds more (rare) is matched again
  // as a folded copy, and the first answers are dropped.
  const std::size_t first = out.size();
  std::string_view entry = raw;
  if (!m.matchIndexed(raw, out) && !text::foldsAsAscii(raw, m.cp)) {
    out.resize(first);
    thread_local std::string foldedEntry;
    text::foldCaseInto(raw, foldedEntry, m.cp);
    entry = foldedEntry;
    m.matchIndexed(entry, out);
  }
  for (const auto& [index, pattern] : m.general)
    if (matchFolded(pattern, entry, m.cp)) out.push_back(index);
}

}  // namespace quorvel::search
