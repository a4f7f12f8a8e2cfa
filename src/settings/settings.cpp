#include "settings/settings.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "os/os.hpp"
#include "text/text.hpp"

namespace quorvel::settings {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool sameName(std::string_view a, std::string_view b) {
  return text::equalsIgnoreAsciiCase(a, b, text::kNative);
}

// One line of the file: content is without its line ending, end is past it.
struct Line {
  std::size_t begin = 0;
  std::size_t contentEnd = 0;
  std::size_t end = 0;
};

enum class Kind { Other, Section, Key };

struct Parsed {
  Kind kind = Kind::Other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // trimmed, quotes still on
};

Parsed parseLine(std::string_view content) {
  const std::string_view t = trim(content);
  if (t.empty() || t.front() == ';') return {};
  if (t.front() == '[') {
    const std::size_t close = t.find(']');
    if (close == std::string_view::npos) return {};
    return {Kind::Section, trim(t.substr(1, close - 1)), {}};
  }
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return {};
  return {Kind::Key, trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

// Walks the lines of an INI text. A UTF-8 byte-order mark is stepped over so that it does not
// hide the first line; the bytes themselves stay where they are.
class Lines {
 public:
  explicit Lines(std::string_view ini) : ini_(ini) {
    if (ini_.substr(0, kBom.size()) == kBom) pos_ = kBom.size();
  }
  std::size_t contentStart() const { return ini_.substr(0, kBom.size()) == kBom ? kBom.size() : 0; }

  // A line ends at CR LF, at LF or at a CR alone, as the profile-string functions read it: a
  // file saved with bare CRs is read line by line, not as one long line.
  bool next(Line& line) {
    if (pos_ >= ini_.size()) return false;
    line.begin = pos_;
    const std::size_t brk = ini_.find_first_of("\r\n", pos_);
    line.contentEnd = brk == std::string_view::npos ? ini_.size() : brk;
    line.end = line.contentEnd;
    if (line.end < ini_.size()) {
      ++line.end;
      if (ini_[brk] == '\r' && line.end < ini_.size() && ini_[line.end] == '\n') ++line.end;
    }
    pos_ = line.end;
    return true;
  }
  std::string_view content(const Line& line) const {
    return ini_.substr(line.begin, line.contentEnd - line.begin);
  }

 private:
  std::string_view ini_;
  std::size_t pos_ = 0;
};

// Where a key lives: its own line, or, when it is missing, the line after which it goes.
struct Location {
  bool sectionFound = false;
  bool keyFound = false;
  Line keyLine;   // when keyFound
  Line lastLine;  // the section's header or its last key line, when sectionFound
  std::string_view value;
};

Location locate(std::string_view ini, std::string_view section, std::string_view key) {
  Location loc;
  Lines lines(ini);
  Line line;
  bool inSection = false;
  while (lines.next(line)) {
    const Parsed p = parseLine(lines.content(line));
    if (p.kind == Kind::Section) {
      // Only the first section of that name counts, for reading and for writing alike.
      if (loc.sectionFound) break;
      inSection = sameName(p.name, section);
      if (inSection) {
        loc.sectionFound = true;
        loc.lastLine = line;
      }
    } else if (inSection && p.kind == Kind::Key) {
      if (sameName(p.name, key)) {
        loc.keyFound = true;
        loc.keyLine = line;
        loc.value = p.value;
        return loc;
      }
      loc.lastLine = line;
    }
  }
  return loc;
}

std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// The text after "key=": a value that reading would change (blanks at either end, one pair of
// surrounding quotes) goes in quotes, so it reads back exactly as written.
std::string encodeValue(std::string_view value) {
  const bool quote = !value.empty() && (isBlank(value.front()) || isBlank(value.back()) ||
                                        unquote(value).size() != value.size());
  return quote ? "\"" + std::string(value) + "\"" : std::string(value);
}

// A line break in a value or a name would start a line of its own (a key or a section nobody
// asked for): everything from the first one on is dropped.
std::string_view firstLine(std::string_view s) {
  return s.substr(0, s.find_first_of("\r\n"));
}

std::string_view lineEndingOf(std::string_view ini) {
  const std::size_t brk = ini.find_first_of("\r\n");
  if (brk == std::string_view::npos) return "\r\n";
  if (ini[brk] == '\n') return "\n";
  return ini.substr(brk + 1, 1) == "\n" ? "\r\n" : "\r";
}

bool endsInLineBreak(std::string_view s) {
  return !s.empty() && (s.back() == '\n' || s.back() == '\r');
}

}  // namespace

std::string profileGet(std::string_view ini, std::string_view section, std::string_view key) {
  const Location loc = locate(ini, section, key);
  if (!loc.keyFound) return {};
  std::string_view v = unquote(loc.value);
  if (v.size() > kMaxValueBytes) v = v.substr(0, kMaxValueBytes);
  return std::string(v);
}

std::string profileSet(std::string_view ini, std::string_view section, std::string_view key,
                       std::string_view value) {
  section = trim(firstLine(section));
  key = trim(firstLine(key));
  const std::string keyLine = std::string(key) + "=" + encodeValue(firstLine(value));
  const std::string_view eol = lineEndingOf(ini);
  const Location loc = locate(ini, section, key);

  std::string out;
  out.reserve(ini.size() + keyLine.size() + section.size() + 8);
  if (loc.keyFound) {
    out.append(ini.substr(0, loc.keyLine.begin));
    out.append(keyLine);
    out.append(ini.substr(loc.keyLine.contentEnd));
    return out;
  }
  if (loc.sectionFound) {
    const Line& after = loc.lastLine;
    out.append(ini.substr(0, after.end));
    if (after.contentEnd == after.end) out.append(eol);  // the last line had no line ending
    out.append(keyLine).append(eol);
    out.append(ini.substr(after.end));
    return out;
  }
  out.append(ini);
  const std::size_t start = Lines(ini).contentStart();
  if (ini.size() > start && !endsInLineBreak(ini)) out.append(eol);
  out.append("[").append(section).append("]").append(eol);
  out.append(keyLine).append(eol);
  return out;
}

namespace {

// How long a burst of writes may gather before it is stored: typing a path costs one store per
// pause, not one per keystroke, and the text is on disk well within a second.
constexpr auto kGather = std::chrono::milliseconds(250);

using Batch = std::vector<std::pair<std::string, std::string>>;

// Every pending value into the file in one atomic replacement of it.
bool storeBatch(const std::string& path, const Batch& batch) {
  std::string text;
  if (std::optional<std::string> bytes = os::readFile(path)) {
    text = os::textFromFile(*bytes);
  } else if (os::stampOf(path)) {
    // It is there but cannot be read: writing now would throw away every other line.
    return false;
  }
  for (const auto& [key, value] : batch) text = profileSet(text, kSection, key, value);
  return os::writeFileAtomic(path, os::textForFile(text));
}

}  // namespace

struct SettingsFile::Shared {
  explicit Shared(std::string p) : path(std::move(p)) {}

  ~Shared() {
    {
      const std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_all();
    if (writer.joinable()) writer.join();
    store();
  }

  Batch::iterator find(std::string_view key) {
    return std::find_if(pending.begin(), pending.end(),
                        [key](const auto& kv) { return sameName(kv.first, key); });
  }

  // Stores what is pending now. A key written again while the file was being written keeps its
  // newer value pending for the next store.
  void store() {
    const std::lock_guard storing(storeMutex);
    Batch batch;
    {
      const std::lock_guard lock(mutex);
      if (pending.empty()) return;
      batch = pending;
    }
    const bool stored = storeBatch(path, batch);
    std::function<void()> tell;
    {
      const std::lock_guard lock(mutex);
      for (const auto& kv : batch) {
        const auto it = find(kv.first);
        if (it != pending.end() && *it == kv) pending.erase(it);
      }
      if (!stored) {
        failed = true;
        tell = onFailure;
      }
    }
    if (tell) tell();
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stop || !pending.empty(); });
      if (!wake.wait_for(lock, kGather, [this] { return stop; })) {
        lock.unlock();
        store();
        lock.lock();
      }
      if (stop) return;  // the destructor stores what is left
    }
  }

  const std::string path;
  std::mutex storeMutex;  // one store at a time, the writer's or a flush's
  std::mutex mutex;       // guards everything below
  std::condition_variable wake;
  Batch pending;  // key and value, in the order first written; keys compare as in the file
  bool failed = false;
  bool stop = false;
  std::function<void()> onFailure;
  std::thread writer;
};

std::shared_ptr<SettingsFile::Shared> SettingsFile::sharedFor(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<Shared>> all;
  const std::lock_guard lock(mutex);
  std::erase_if(all, [](const auto& kv) { return kv.second.expired(); });
  std::weak_ptr<Shared>& slot = all[path];
  std::shared_ptr<Shared> shared = slot.lock();
  if (!shared) {
    shared = std::make_shared<Shared>(path);
    slot = shared;
  }
  return shared;
}

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)), shared_(sharedFor(path_)) {}

SettingsFile::~SettingsFile() {
  if (tellsFailures_) {
    const std::lock_guard lock(shared_->mutex);
    shared_->onFailure = nullptr;
  }
  flush();
}

void SettingsFile::onStoreFailed(std::function<void()> tell) {
  const std::lock_guard lock(shared_->mutex);
  shared_->onFailure = std::move(tell);
  tellsFailures_ = true;
}

std::string SettingsFile::read(std::string_view key) const {
  {
    const std::lock_guard lock(shared_->mutex);
    const auto it = shared_->find(key);
    if (it != shared_->pending.end()) {
      // Exactly what the file will give back once it is stored.
      return profileGet(profileSet({}, kSection, it->first, it->second), kSection, it->first);
    }
  }
  const std::optional<std::string> bytes = os::readFile(path_);
  return bytes ? profileGet(os::textFromFile(*bytes), kSection, key) : std::string();
}

bool SettingsFile::write(std::string_view key, std::string_view value) const {
  Shared& s = *shared_;
  const std::string_view name = trim(firstLine(key));
  {
    const std::lock_guard lock(s.mutex);
    const auto it = s.find(name);
    if (it != s.pending.end()) {
      it->first.assign(name);
      it->second.assign(value);
    } else {
      s.pending.emplace_back(name, value);
    }
    if (!s.writer.joinable()) s.writer = std::thread([&s] { s.run(); });
  }
  s.wake.notify_all();
  return true;
}

bool SettingsFile::flush() const {
  shared_->store();
  const std::lock_guard lock(shared_->mutex);
  return !std::exchange(shared_->failed, false);
}

}  // namespace quorvel::settings
