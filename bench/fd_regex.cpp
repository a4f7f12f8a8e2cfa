// The regex fdfind gets for the first N names of a names file: the names as a tree of shared
// prefixes ("ab(?:c|d)" for "abc" and "abd"), split only between whole UTF-8 characters. A plain
// alternation of 1,000 keywords takes fdfind minutes per walk and one of 10,000 names exceeds the
// length of one argument; the factored form is the fastest way we know to ask it for many names.
//   fd_regex exact|fuzzy N NAMES_FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

struct Node {
  bool ends = false;                                  // a name ends here
  std::map<std::string, std::unique_ptr<Node>> next;  // by the following whole character
};

std::size_t charLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

void add(Node& root, const std::string& name) {
  Node* at = &root;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = charLength(static_cast<unsigned char>(name[i]));
    auto& slot = at->next[name.substr(i, n)];
    if (!slot) slot = std::make_unique<Node>();
    at = slot.get();
    i += n;
  }
  at->ends = true;
}

std::string escaped(const std::string& c) {
  if (c.size() == 1 && std::strchr("[]\\.^$|?*+(){}", c[0]) != nullptr) return "\\" + c;
  return c;
}

// Every ending below node, as one regex.
std::string regexOf(const Node& node) {
  if (node.next.empty()) return {};
  std::string alternatives;
  for (const auto& [c, child] : node.next) {
    if (!alternatives.empty()) alternatives += '|';
    alternatives += escaped(c) + regexOf(*child);
  }
  if (node.next.size() == 1 && !node.ends) return alternatives;
  return "(?:" + alternatives + (node.ends ? ")?" : ")");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fd_regex exact|fuzzy N NAMES_FILE\n");
    return 2;
  }
  const bool exact = std::strcmp(argv[1], "exact") == 0;
  const long n = std::atol(argv[2]);
  std::ifstream in(argv[3], std::ios::binary);
  Node root;
  long count = 0;
  for (std::string line; count < n && std::getline(in, line); ++count)
    if (!line.empty()) add(root, line);
  const std::string names = "(?:" + regexOf(root) + ")";
  // Exact: the whole name, or the name and any extension.
  std::printf("%s\n", exact ? ("^" + names + "(?:\\..*)?$").c_str() : names.c_str());
  return 0;
}
