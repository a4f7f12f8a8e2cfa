// The search engine on real temporary trees: row order, copies, odd names, deep and long paths,
// links, exclusions, cancellation and completion.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "os/os.hpp"
#include "search/ahead.hpp"
#include "search/copies.hpp"
#include "search/match.hpp"
#include "search/search.hpp"
#include "search/walk.hpp"
#include "temp_tree.hpp"
#include "text/text.hpp"

namespace quorvel::search {
namespace {

namespace fs = std::filesystem;

using namespace std::chrono_literals;

class Options : public LiveOptions {
 public:
  std::atomic<bool> isFuzzy{false};
  std::atomic<bool> isSearchOnly{true};
  std::function<std::string()> save = [] { return std::string(); };
  bool fuzzy() const override { return isFuzzy; }
  bool searchOnly() const override { return isSearchOnly; }
  std::string saveFolder() const override { return save(); }
};

struct Row {
  std::string path;
  std::uint32_t tag;
  bool operator==(const Row&) const = default;
};

class Collector : public Sink {
 public:
  std::function<void(std::string_view)> onRow;  // runs outside the lock
  bool changesFiles = true;                     // what it tells the search

  bool mayChangeFilesOnRow() const override { return changesFiles; }

  void row(std::string_view path, std::uint32_t tag) override {
    if (onRow) onRow(path);
    std::lock_guard lock(m_);
    rows_.push_back({std::string(path), tag});
    cv_.notify_all();
  }
  void progress(std::string text) override {
    std::lock_guard lock(m_);
    progress_.push_back(std::move(text));
  }
  void finished(const CopyCounts& copies) override {
    std::lock_guard lock(m_);
    ++finishedCount_;
    failed_ = copies.failed;
    renamed_ = copies.renamed;
    cv_.notify_all();
  }
  std::vector<Row> rows() {
    std::lock_guard lock(m_);
    return rows_;
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : rows()) out.push_back(r.path);
    return out;
  }
  std::vector<std::string> progressTexts() {
    std::lock_guard lock(m_);
    return progress_;
  }
  int finishedCount() {
    std::lock_guard lock(m_);
    return finishedCount_;
  }
  std::uint64_t failed() {
    std::lock_guard lock(m_);
    return failed_;
  }
  std::uint64_t renamed() {
    std::lock_guard lock(m_);
    return renamed_;
  }
  void waitForRows(std::size_t n) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return rows_.size() >= n; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Row> rows_;
  std::vector<std::string> progress_;
  int finishedCount_ = 0;
  std::uint64_t failed_ = 0;
  std::uint64_t renamed_ = 0;
};

const std::string kSep(1, os::kPathSeparator);

// A path for the standard library that reaches any length and keeps every name as it is: on
// Windows the "\\?\" form, in which a name may end in a dot.
std::filesystem::path fsLong(const std::string& path) {
#ifdef _WIN32
  return std::filesystem::path(L"\\\\?\\" + testing::fsPath(path).wstring());
#else
  return path;
#endif
}

// The fixtures are made by the system's own calls on Windows: the C library's stop at MAX_PATH.
void writeFile(const std::string& path, const std::string& content = "x") {
#ifdef _WIN32
  HANDLE h = ::CreateFileW(fsLong(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  const bool whole =
      ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
      written == content.size();
  ::CloseHandle(h);
  ASSERT_TRUE(whole) << path;
#else
  std::ofstream(fsLong(path), std::ios::binary) << content;
#endif
}
std::string readAll(const std::string& path) {
  auto r = os::readFile(path);
  return r ? *r : std::string("<missing>");
}
void makeDir(const std::string& path) {
#ifdef _WIN32
  ASSERT_TRUE(::CreateDirectoryW(fsLong(path).c_str(), nullptr)) << path;
#else
  ASSERT_TRUE(fs::create_directory(fsLong(path))) << path;
#endif
}

class SearchTest : public ::testing::Test {
 protected:
#ifdef _WIN32
  void SetUp() override {
    std::random_device random;
    for (int i = 0; i < 100 && root_.empty(); ++i) {
      const auto folder = fs::temp_directory_path() /
                          ("quorvel_search_" + std::to_string(random() % 1'000'000'000));
      if (fs::create_directory(folder)) root_ = testing::utf8Of(folder);
    }
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    testing::removeTree(testing::fsPath(root_).wstring());
  }
#else
  void SetUp() override {
    char tmpl[] = "/tmp/quorvel_search_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    // rm copes with trees deeper than any path the C library would accept.
    const std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
#endif
  // rel uses "/" between its parts, whatever the system's separator.
  std::string p(const std::string& rel) const {
    return root_ + kSep + testing::nativePath(rel);
  }

  // Runs a whole search to its end.
  std::shared_ptr<Collector> run(Request req, std::shared_ptr<Options> opts = nullptr) {
    if (!opts) opts = std::make_shared<Options>();
    auto sink = std::make_shared<Collector>();
    Job job(std::move(req), opts, sink);
    job.start();
    job.join();
    EXPECT_FALSE(job.running());
    EXPECT_EQ(sink->finishedCount(), 1);
    lastRecords_.clear();
    for (const auto& r : sink->rows()) {
      const auto facts = job.factsOf(r.tag);
      EXPECT_TRUE(facts);
      lastRecords_.push_back(facts ? facts->copy : std::nullopt);
    }
    return sink;
  }

  // The expected rows, by the rules: a reference walk (recursive, by paths) with the wildcard
  // matcher, one name at a time.
  void expectRows(const std::string& folder, const std::vector<std::string>& names, Mode mode,
                  std::vector<std::string>& out) {
    os::Listing l;
    os::Folder::open(folder).read(l);
    for (const auto& name : names)
      for (const auto& e : l.entries)
        if (e.kind == os::EntryKind::File && wildcardMatch(patternFor(name, mode), l.name(e)))
          out.push_back(os::joinPath(folder, l.name(e)));
    for (const auto& e : l.entries)
      if (e.kind == os::EntryKind::Folder && l.name(e) != "." && l.name(e) != "..")
        expectRows(os::joinPath(folder, l.name(e)), names, mode, out);
  }

  // The same with the mode read once per folder, in walk order, as a search reads it.
  void expectRowsLive(const std::string& folder, const std::vector<std::string>& names,
                      const LiveOptions& opts, std::vector<std::pair<std::string, Mode>>& out) {
    os::Listing l;
    os::Folder::open(folder).read(l);
    const Mode mode = opts.fuzzy() ? Mode::Fuzzy : Mode::Exact;
    for (const auto& name : names)
      for (const auto& e : l.entries)
        if (e.kind == os::EntryKind::File && wildcardMatch(patternFor(name, mode), l.name(e)))
          out.emplace_back(os::joinPath(folder, l.name(e)), mode);
    for (const auto& e : l.entries)
      if (e.kind == os::EntryKind::Folder && l.name(e) != "." && l.name(e) != "..")
        expectRowsLive(os::joinPath(folder, l.name(e)), names, opts, out);
  }

  // A random tree of folders holding many files of few names, so the same name stands in many
  // folders and the order decides which of them wins.
  void makeRandomTree(std::uint32_t seed, int folders) {
    std::minstd_rand random(seed);
    static const char* const kFiles[] = {"a.txt", "a",     "ab.c", "b.a.c",  "A.TXT",
                                         "xab",   "c.d.e", "ba",   "cab.txt"};
    std::vector<std::string> made = {root_};
    for (int i = 0; i < folders; ++i) {
      const std::string parent = made[random() % made.size()];
      const std::string folder = os::joinPath(parent, "d" + std::to_string(i));
      makeDir(folder);
      made.push_back(folder);
    }
    int n = 0;
    for (const auto& folder : made)
      for (int k = static_cast<int>(random() % 6); k > 0; --k)
        writeFile(os::joinPath(folder, kFiles[random() % std::size(kFiles)]),
                  "content " + std::to_string(n++));
  }

  std::string root_;
  std::vector<std::optional<CopyRecord>> lastRecords_;  // of the rows of the last run()
};

// Answers fuzzy() from the given read on with the other mode.
class FlippingOptions : public Options {
 public:
  FlippingOptions(bool startFuzzy, int flipAfter) : start_(startFuzzy), flipAfter_(flipAfter) {}
  bool fuzzy() const override { return reads_.fetch_add(1) < flipAfter_ ? start_ : !start_; }

 private:
  bool start_;
  int flipAfter_;
  mutable std::atomic<int> reads_{0};
};

TEST_F(SearchTest, RowsGroupedByNameThenSubfoldersDepthFirst) {
  for (const char* f : {"report", "report.txt", "REPORT.DOC", "reports.txt", "report_1.txt",
                        "cab.txt", "notes.md", "report.txt.bak"})
    writeFile(p(f));
  makeDir(p("sub1"));
  makeDir(p("sub1/deeper"));
  makeDir(p("sub2"));
  makeDir(
      p("report"  // a folder named like a match is never listed
        ".d"));
  writeFile(p("sub1/Report.log"));
  writeFile(p("sub1/deeper/report"));
  writeFile(p("sub2/cab"));
  writeFile(p("report.d/report.x"));
  const std::vector<std::string> names = {"report.txt", "cab", "report", "zzz"};
  for (Mode mode : {Mode::Exact, Mode::Fuzzy}) {
    auto opts = std::make_shared<Options>();
    opts->isFuzzy = mode == Mode::Fuzzy;
    auto sink = run({names, {root_}, {}}, opts);
    std::vector<std::string> expected;
    expectRows(root_, names, mode, expected);
    EXPECT_EQ(sink->paths(), expected);
    if (mode == Mode::Exact) {
      const std::multiset<std::string> got(expected.begin(), expected.end());
      const std::multiset<std::string> want = {
          p("report.txt"),         p("report.txt.bak"), p("cab.txt"),          p("report"),
          p("report.txt"),         p("REPORT.DOC"),     p("report.txt.bak"),   p("sub1/Report.log"),
          p("sub1/deeper/report"), p("sub2/cab"),       p("report.d/report.x")};
      EXPECT_EQ(got, want);
    }
    // One progress text at least, ending in a number from 1 to 5000, naming the last name.
    const auto texts = sink->progressTexts();
    ASSERT_FALSE(texts.empty());
    const std::string head = progressText("zzz", 0).substr(0, progressText("zzz", 0).size() - 1);
    ASSERT_EQ(texts.back().rfind(head, 0), 0u) << texts.back();
    const int n = std::stoi(texts.back().substr(head.size()));
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 5000);
  }
}

TEST_F(SearchTest, CopiesLandFlatAndTheLastSameNamedCopyStays) {
  makeDir(p("tree"));
  makeDir(p("tree/a"));
  makeDir(p("tree/b"));
  makeDir(p("save"));
  writeFile(p("tree/a/photo.jpg"), "from a");
  writeFile(p("tree/b/photo.jpg"), "from b");
  writeFile(p("tree/a/other.txt"), "other");
  auto opts = std::make_shared<Options>();
  opts->isSearchOnly = false;
  const std::string save = p("save");
  opts->save = [save] { return save; };
  auto sink = run({{"photo", "other"}, {p("tree")}, {}}, opts);
  const auto rows = sink->rows();
  ASSERT_EQ(rows.size(), 3u);
  std::string lastPhoto;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(tagOutcome(rows[i].tag), RowOutcome::Copied) << rows[i].path;
    ASSERT_TRUE(lastRecords_[i]);
    EXPECT_EQ(lastRecords_[i]->target,
              os::joinPath(save, text::fileNameOf(rows[i].path, os::kPathSeparator)));
    if (rows[i].path.ends_with("photo.jpg")) lastPhoto = rows[i].path;
  }
  EXPECT_EQ(readAll(p("save/photo.jpg")), readAll(lastPhoto));
  EXPECT_EQ(readAll(p("save/other.txt")), "other");
  EXPECT_FALSE(fs::exists(p("save/photo (2).jpg")));  // its own earlier copy is replaced
  EXPECT_EQ(sink->failed(), 0u);
  EXPECT_EQ(sink->renamed(), 0u);
}

TEST_F(SearchTest, SaveFolderInsideTheTreeDestroysNothing) {
  makeDir(p("save"));
  makeDir(p("x"));
  makeDir(p("y"));
  writeFile(p("x/doc.txt"), "first");
  writeFile(p("y/doc.txt"), "second");
  writeFile(p("doc.txt"), "top");
  auto opts = std::make_shared<Options>();
  opts->isSearchOnly = false;
  const std::string save = p("save");
  opts->save = [save] { return save; };
  auto sink = run({{"doc"}, {root_}, {}}, opts);
  bool sawItsCopy = false;
  for (const auto& r : sink->rows()) {
    if (r.path == p("save/doc.txt")) {
      EXPECT_EQ(tagOutcome(r.tag), RowOutcome::IsItsCopy);
      sawItsCopy = true;
    } else {
      EXPECT_EQ(tagOutcome(r.tag), RowOutcome::Copied) << r.path;
    }
  }
  EXPECT_TRUE(sawItsCopy);
  EXPECT_EQ(readAll(p("x/doc.txt")), "first");
  EXPECT_EQ(readAll(p("y/doc.txt")), "second");
  EXPECT_EQ(readAll(p("doc.txt")), "top");
  const std::string kept = readAll(p("save/doc.txt"));
  EXPECT_TRUE(kept == "first" || kept == "second" || kept == "top") << kept;
  EXPECT_EQ(sink->failed(), 0u);
}

// The save folder alone in a folder of its own: listed ahead, that folder is closed by the time
// the copies make the walk list the save folder again, which then reopens it from above. Whether
// or not the sink may change files, the copies are found there.
TEST_F(SearchTest, ASaveFolderListedAheadIsListedAgainWithItsCopies) {
  makeDir(p("p"));
  makeDir(p("p/save"));
  writeFile(p("doc.txt"), "top");
  const std::string save = p("p/save");
  for (const bool changesFiles : {true, false}) {
    SCOPED_TRACE(changesFiles ? "a sink that may change files" : "a sink that only shows rows");
    fs::remove(fsLong(p("p/save/doc.txt")));
    auto opts = std::make_shared<Options>();
    opts->isSearchOnly = false;
    opts->save = [save] { return save; };
    auto sink = std::make_shared<Collector>();
    sink->changesFiles = changesFiles;
    {
      Job job({{"doc"}, {root_}, {}}, opts, sink);
      job.start();
      job.join();
    }
    const auto rows = sink->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, p("doc.txt"));
    EXPECT_EQ(tagOutcome(rows[0].tag), RowOutcome::Copied);
    EXPECT_EQ(rows[1].path, p("p/save/doc.txt"));
    EXPECT_EQ(tagOutcome(rows[1].tag), RowOutcome::IsItsCopy);
  }
}

TEST_F(SearchTest, OddBytesInNamesAndLongNames) {
#ifdef _WIN32
  // Names are UTF-16 there: characters outside the ANSI code page, a surrogate pair, the
  // longest name, a name ending in a dot.
  const std::vector<std::string> odd = {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4",
                                        "\xF0\x9F\x98\x80 x",
                                        "semi;colon,comma",
                                        std::string(255, 'n'),
                                        "\xE6\x96\x87\xE4\xBB\xB6",
                                        "ends.in.a.dot."};
#else
  const std::vector<std::string> odd = {"bad\xFF\xFE",         "line\nbreak",
                                        "back\\slash",         "tab\there",
                                        std::string(255, 'n'), "\xE6\x96\x87\xE4\xBB\xB6"};
#endif
  for (const auto& n : odd) writeFile(p(n + (n.size() < 250 ? ".txt" : "")));
  auto sink = run({odd, {root_}, {}});
  std::vector<std::string> want;
  for (const auto& n : odd) want.push_back(p(n + (n.size() < 250 ? ".txt" : "")));
  EXPECT_EQ(sink->paths(), want);
}

TEST_F(SearchTest, PathsLongerThanTheSystemLimit) {
  std::string rel;
  const std::string part(250, 'd');
  const std::string fileName(255, 'f');
#ifdef _WIN32
  // The system's limit is MAX_PATH; made through "\\?\" paths, which it does not bind. (Wine
  // keeps to Linux's 4,096 bytes for the whole path, so the tree stays below that.)
  constexpr std::size_t kLimit = MAX_PATH;
  std::string at = root_;
  for (int i = 0; i < 4; ++i) {  // about 1,000 characters below the root
    at = os::joinPath(at, part);
    makeDir(at);
    rel += kSep + part;
  }
  writeFile(os::joinPath(at, fileName));
#else
  constexpr std::size_t kLimit = 4096;
  int dir = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 20; ++i) {  // about 5,000 bytes below the root
    ASSERT_EQ(::mkdirat(dir, part.c_str(), 0755), 0);
    const int child = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(dir);
    dir = child;
    rel += "/" + part;
  }
  ::close(::openat(dir, fileName.c_str(), O_CREAT | O_WRONLY, 0644));
  ::close(dir);
#endif
  auto sink = run({{fileName}, {root_}, {}});
  EXPECT_EQ(sink->paths(), std::vector<std::string>{root_ + rel + kSep + fileName});
  EXPECT_GT(root_.size() + rel.size(), kLimit);
}

#ifndef _WIN32
TEST_F(SearchTest, TenThousandLevelsWithFewDescriptors) {
  int dir = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  std::string rel;
  std::string middle;
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(::mkdirat(dir, "d", 0755), 0);
    if (i == 5000) {
      ::close(::openat(dir, "mid.txt", O_CREAT | O_WRONLY, 0644));
      middle = root_ + rel + "/mid.txt";
    }
    const int child = ::openat(dir, "d", O_RDONLY | O_DIRECTORY);
    ::close(dir);
    dir = child;
    rel += "/d";
  }
  ::close(::openat(dir, "bottom.txt", O_CREAT | O_WRONLY, 0644));
  ::close(dir);
  // A side branch near the top, after the deep one has been walked and its folders closed.
  makeDir(p("side"));
  writeFile(p("side/bottom.txt"));

  rlimit old{};
  ::getrlimit(RLIMIT_NOFILE, &old);
  rlimit low = old;
  low.rlim_cur = 200;  // a walk holding one descriptor per level would run out
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  auto sink = run({{"bottom", "mid"}, {root_}, {}});
  ::setrlimit(RLIMIT_NOFILE, &old);
  const auto paths = sink->paths();
  const std::set<std::string> got(paths.begin(), paths.end());
  EXPECT_EQ(paths.size(), 3u);
  EXPECT_EQ(got,
            (std::set<std::string>{middle, root_ + rel + "/bottom.txt", p("side/bottom.txt")}));
}
#endif

#ifndef _WIN32
TEST_F(SearchTest, LinksToFoldersAreNotFollowedLinksToFilesAreFiles) {
  makeDir(p("a"));
  writeFile(p("f.txt"));
  ASSERT_EQ(::symlink(root_.c_str(), p("a/loop").c_str()), 0);    // back to an ancestor
  ASSERT_EQ(::symlink("../f.txt", p("a/f.txt").c_str()), 0);      // to a file
  ASSERT_EQ(::symlink("nowhere", p("a/f.dangling").c_str()), 0);  // dangling
  ASSERT_EQ(::symlink(".", p("a/f.self").c_str()), 0);            // to a folder, named like one
  auto sink = run({{"f", "loop"}, {root_}, {}});
  const auto paths = sink->paths();
  const std::multiset<std::string> got(paths.begin(), paths.end());
  EXPECT_EQ(got, (std::multiset<std::string>{p("f.txt"), p("a/f.txt"), p("a/f.dangling")}));
}
#endif

TEST_F(SearchTest, ExcludedFoldersAreNotEnteredFoldersEndingInADotAre) {
  for (const char* d : {"m", "n", "n/m", "v1.", "Inc.", "...", "ok"}) makeDir(p(d));
  for (const char* f :
       {"m/x.txt", "n/x.txt", "n/m/x.txt", "v1./x.txt", "Inc./x.txt", ".../x.txt", "ok/x.txt"})
    writeFile(p(f));
  auto sink = run({{"x"}, {root_}, {p("m"), p("ok/")}});
  const auto paths = sink->paths();
  const std::set<std::string> got(paths.begin(), paths.end());
  EXPECT_EQ(got, (std::set<std::string>{p("n/x.txt"), p("n/m/x.txt"), p("ok/x.txt"), p("v1./x.txt"),
                                        p("Inc./x.txt"), p(".../x.txt")}));
}

TEST_F(SearchTest, ManyNamesHugeNameAndDuplicates) {
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) names.push_back("file" + std::to_string(i));
  names.push_back(std::string(100 * 1024, 'z'));
  names.push_back("file7");  // twice in the list: listed twice
  writeFile(p("file7.txt"));
  writeFile(p("file9999"));
  writeFile(p("file10000"));
  auto sink = run({names, {root_}, {}});
  EXPECT_EQ(sink->paths(),
            (std::vector<std::string>{p("file7.txt"), p("file9999"), p("file7.txt")}));

  auto opts = std::make_shared<Options>();
  opts->isFuzzy = true;
  writeFile(p("cab.txt"));
  auto fuzzy = run({{"ab", "b"}, {root_}, {}}, opts);
  EXPECT_EQ(fuzzy->paths(), (std::vector<std::string>{p("cab.txt"), p("cab.txt")}));
}

TEST_F(SearchTest, CancelStopsAndNothingArrivesAfter) {
  for (int d = 0; d < 40; ++d) {
    makeDir(p("d" + std::to_string(d)));
    for (int f = 0; f < 50; ++f) writeFile(p("d" + std::to_string(d) + "/f" + std::to_string(f)));
  }
  auto opts = std::make_shared<Options>();
  opts->isFuzzy = true;
  auto sink = std::make_shared<Collector>();
  sink->onRow = [](std::string_view) { std::this_thread::sleep_for(200us); };
  {
    Job job({{"f"}, {root_, root_}, {}}, opts, sink);
    job.start();
    EXPECT_TRUE(job.running());
    sink->waitForRows(1);
    job.cancel();
    const std::size_t atCancel = sink->rows().size();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sink->rows().size(), atCancel);
    EXPECT_LT(atCancel, 4000u);
    job.join();
    EXPECT_FALSE(job.running());
    EXPECT_EQ(sink->rows().size(), atCancel);
  }
  EXPECT_EQ(sink->finishedCount(), 0);
}

TEST_F(SearchTest, FinishedOnceWithTheFailedCopyCount) {
  makeDir(p("r1"));
  makeDir(p("r2"));
  writeFile(p("r1/a.txt"));
  writeFile(p("r1/a.md"));
  writeFile(p("r2/a"));
  auto opts = std::make_shared<Options>();
  opts->isSearchOnly = false;
  const std::string missing = p("no/such/folder");
  opts->save = [missing] { return missing; };
  auto sink = std::make_shared<Collector>();
  {
    Job job({{"a"}, {p("r1"), p("r2"), p("absent")}, {}}, opts, sink);
    job.start();
    job.join();
    EXPECT_EQ(job.copyCounts().failed, 3u);
    // Three roots visited, the missing one with nothing in it; "." and ".." count as entries.
    EXPECT_EQ(job.seen().folders, 3u);
    EXPECT_EQ(job.seen().entries, 7u);
  }
  EXPECT_EQ(sink->finishedCount(), 1);
  EXPECT_EQ(sink->failed(), 3u);
  for (const auto& r : sink->rows()) EXPECT_EQ(tagOutcome(r.tag), RowOutcome::CopyFailed);
  EXPECT_EQ(sink->rows().size(), 3u);
}

TEST_F(SearchTest, SaveFolderChangeAppliesFromTheNextCopy) {
  makeDir(p("s1"));
  makeDir(p("s2"));
  makeDir(p("t"));
  writeFile(p("t/k.1"));
  writeFile(p("t/k.2"));
  auto opts = std::make_shared<Options>();
  opts->isSearchOnly = false;
  auto reads = std::make_shared<std::atomic<int>>(0);
  const std::string s1 = p("s1"), s2 = p("s2");
  opts->save = [=] { return reads->fetch_add(1) == 0 ? s1 : s2; };
  auto sink = run({{"k"}, {p("t")}, {}}, opts);
  const auto rows = sink->rows();
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_TRUE(lastRecords_[0] && lastRecords_[1]);
  EXPECT_EQ(lastRecords_[0]->target,
            os::joinPath(s1, text::fileNameOf(rows[0].path, os::kPathSeparator)));
  EXPECT_EQ(lastRecords_[1]->target,
            os::joinPath(s2, text::fileNameOf(rows[1].path, os::kPathSeparator)));
  EXPECT_EQ(readAll(lastRecords_[0]->target), "x");
}

// Folders listed ahead and then replaced by others under their names before the walk reaches
// them: the files of the ones there now are found, never those of the ones that left.
TEST_F(SearchTest, FoldersReplacedDuringTheWalkAreListedAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder a lister holds open cannot be moved away there";
#endif
  std::vector<std::string> names;  // enough that some are listed ahead when the first row goes
  for (int i = 0; i < 16; ++i) names.push_back("s" + std::to_string(i));
  for (const auto& name : names) {
    makeDir(p(name));
    writeFile(p(name) + kSep + "x.txt");
  }
  makeDir(p("aside"));
  auto sink = std::make_shared<Collector>();
  std::string first;  // the folder of the first row; every other one comes later in walk order
  sink->onRow = [&](std::string_view path) {
    if (!first.empty()) return;
    first = std::string(path.substr(0, path.rfind(kSep)));
    for (const auto& name : names) {
      if (p(name) == first) continue;
      fs::rename(fsLong(p(name)), fsLong(p("aside") + kSep + name));
      makeDir(p(name));
      writeFile(p(name) + kSep + "x.md");
    }
  };
  Job job({{"x"}, {root_}, {}}, std::make_shared<Options>(), sink);
  job.start();
  job.join();
  std::vector<std::string> got = sink->paths();
  // Where "aside" comes in walk order decides whether the moved folders are found there.
  std::erase_if(got, [&](const std::string& path) { return path.starts_with(p("aside")); });
  std::sort(got.begin(), got.end());
  std::vector<std::string> want;
  for (const auto& name : names)
    want.push_back(p(name) + kSep + (p(name) == first ? "x.txt" : "x.md"));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_F(SearchTest, FolderRemovedDuringTheWalk) {
  makeDir(p("s1"));
  makeDir(p("s2"));
  writeFile(p("x.txt"));
  writeFile(p("s1/x.txt"));
  writeFile(p("s2/x.txt"));
  auto sink = std::make_shared<Collector>();
  sink->onRow = [&](std::string_view path) {
    if (path == p("x.txt")) {
#ifdef _WIN32
      // A folder a lister still holds open cannot be removed yet: try until both are gone.
      for (int i = 0; i < 200 && (fs::exists(p("s1")) || fs::exists(p("s2"))); ++i) {
        testing::removeTree(testing::fsPath(p("s1")).wstring());
        testing::removeTree(testing::fsPath(p("s2")).wstring());
        if (fs::exists(p("s1")) || fs::exists(p("s2")))
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
#else
      ASSERT_EQ(fs::remove_all(p("s1")) + fs::remove_all(p("s2")), 4u);
#endif
    }
  };
  Job job({{"x"}, {root_}, {}}, std::make_shared<Options>(), sink);
  job.start();
  job.join();
  EXPECT_EQ(sink->paths(), std::vector<std::string>{p("x.txt")});
  EXPECT_EQ(sink->finishedCount(), 1);
}

#ifndef _WIN32
TEST_F(SearchTest, UnreadableFolderListsNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  makeDir(p("closed"));
  writeFile(p("closed/x.txt"));
  writeFile(p("x.txt"));
  ::chmod(p("closed").c_str(), 0);
  auto sink = run({{"x"}, {root_}, {}});
  ::chmod(p("closed").c_str(), 0755);
  EXPECT_EQ(sink->paths(), std::vector<std::string>{p("x.txt")});
}
#endif

// ---- Copies never replace what the search did not make -------------------------------------

TEST(NumberedName, NumberGoesBeforeTheExtension) {
  const struct {
    const char *name, *numbered;
  } cases[] = {{"x.txt", "x (2).txt"},       {"x", "x (2)"},
               {".profile", ".profile (2)"}, {"a.b.c", "a.b (2).c"},
               {"照片.jpg", "照片 (2).jpg"}, {"trailing.", "trailing (2)."}};
  for (const auto& c : cases) EXPECT_EQ(detail::numberedName(c.name, 2), c.numbered) << c.name;
}

TEST_F(SearchTest, ACopyNeverReplacesAFileThisSearchDidNotPutThere) {
  makeDir(p("tree"));
  makeDir(p("tree/sub"));
  makeDir(p("save"));
  makeDir(p("outside"));
  writeFile(p("tree/unrelated.txt"), "found");
  writeFile(p("save/unrelated.txt"), "the user's own file");
  writeFile(p("save/unrelated (2).txt"), "also the user's");
  writeFile(p("tree/same.txt"), "equal bytes");
  writeFile(p("save/same.txt"), "equal bytes");
  writeFile(p("tree/linked.txt"), "found too");
  writeFile(p("outside/target.txt"), "not to be written");
#ifdef _WIN32
  // No link can be made here: a file the user made read-only stands in the way instead.
  writeFile(p("save/linked.txt"), "not to be written");
  fs::permissions(fsLong(p("save/linked.txt")),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
#else
  fs::create_symlink(p("outside/target.txt"), p("save/linked.txt"));
#endif
  writeFile(p("tree/sub/folder.txt"), "beside a folder");
  makeDir(p("save/folder.txt"));

  auto opts = std::make_shared<Options>();
  opts->isSearchOnly = false;
  const std::string save = p("save");
  opts->save = [save] { return save; };
  auto sink = run({{"unrelated", "same", "linked", "folder"}, {p("tree")}, {}}, opts);

  EXPECT_EQ(readAll(p("save/unrelated.txt")), "the user's own file");
  EXPECT_EQ(readAll(p("save/unrelated (2).txt")), "also the user's");
  EXPECT_EQ(readAll(p("save/unrelated (3).txt")), "found");
  EXPECT_EQ(readAll(p("save/same.txt")), "equal bytes");
  EXPECT_FALSE(fs::exists(p("save/same (2).txt")));  // the same bytes count as the copy
#ifdef _WIN32
  EXPECT_EQ(readAll(p("save/linked.txt")), "not to be written");
  fs::permissions(fsLong(p("save/linked.txt")), fs::perms::owner_write, fs::perm_options::add);
#else
  EXPECT_TRUE(fs::is_symlink(p("save/linked.txt")));
#endif
  EXPECT_EQ(readAll(p("outside/target.txt")), "not to be written");
  EXPECT_EQ(readAll(p("save/linked (2).txt")), "found too");
  EXPECT_EQ(readAll(p("save/folder (2).txt")), "beside a folder");
  EXPECT_EQ(sink->renamed(), 3u);
  EXPECT_EQ(sink->failed(), 0u);

  // Every row is copied, and its record names where its copy really is.
  const auto rows = sink->rows();
  ASSERT_EQ(rows.size(), 4u);
  std::set<std::string> targets;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(tagOutcome(rows[i].tag), RowOutcome::Copied) << rows[i].path;
    ASSERT_TRUE(lastRecords_[i]);
    targets.insert(lastRecords_[i]->target);
    EXPECT_EQ(readAll(lastRecords_[i]->target), readAll(rows[i].path));
  }
  EXPECT_EQ(targets, (std::set<std::string>{p("save/unrelated (3).txt"), p("save/same.txt"),
                                            p("save/linked (2).txt"), p("save/folder (2).txt")}));
}

TEST_F(SearchTest, SaveFolderIsTheSearchedFolderAndAMoveIntoAFullSaveFolder) {
  // Searching a folder into itself: the file there is its own copy, and the same-named file
  // below is kept beside it, not over it.
  makeDir(p("tree"));
  makeDir(p("tree/sub"));
  writeFile(p("tree/x.txt"), "top");
  writeFile(p("tree/sub/x.txt"), "below");
  auto opts = std::make_shared<Options>();
  opts->isSearchOnly = false;
  const std::string tree = p("tree");
  opts->save = [tree] { return tree; };
  auto sink = run({{"x"}, {tree}, {}}, opts);
  EXPECT_EQ(readAll(p("tree/x.txt")), "top");
  EXPECT_EQ(readAll(p("tree/sub/x.txt")), "below");
  EXPECT_EQ(readAll(p("tree/x (2).txt")), "below");
  EXPECT_EQ(sink->renamed(), 1u);

  // The move workflow: a later search from another tree into the same save folder, whose
  // earlier copy's original is gone, keeps that copy. Within this search the later same-named
  // copy replaces its own earlier one, under the numbered name.
  makeDir(p("save"));
  makeDir(p("other"));
  makeDir(p("other/a"));
  makeDir(p("other/b"));
  writeFile(p("save/r.txt"), "moved here earlier; its original was deleted");
  writeFile(p("other/a/r.txt"), "a");
  writeFile(p("other/b/r.txt"), "b");
  const std::string save = p("save");
  opts->save = [save] { return save; };
  sink = run({{"r"}, {p("other")}, {}}, opts);
  EXPECT_EQ(readAll(p("save/r.txt")), "moved here earlier; its original was deleted");
  const auto rows = sink->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(readAll(p("save/r (2).txt")), readAll(rows[1].path));
  EXPECT_FALSE(fs::exists(p("save/r (3).txt")));
}

#ifndef _WIN32
TEST_F(SearchTest, FifosAndDevicesAreListedButNeverOpened) {
  makeDir(p("save"));
  const std::string fifo = p("pipe.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", p("zero.txt"));
  // Any open of the FIFO would let a writer waiting on it through, and lose its data.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);

  auto opts = std::make_shared<Options>();
  opts->isSearchOnly = false;
  const std::string save = p("save");
  opts->save = [save] { return save; };
  auto sink = run({{"pipe", "zero"}, {root_}, {}}, opts);
  const auto paths = sink->paths();
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
            (std::set<std::string>{fifo, p("zero.txt")}));
  EXPECT_EQ(sink->failed(), 2u);
  EXPECT_FALSE(fs::exists(p("save/pipe.txt")));
  EXPECT_FALSE(fs::exists(p("save/zero.txt")));

  char events[4096];
  EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the FIFO was opened";
  ::close(watch);
}
#endif

TEST_F(SearchTest, AFolderMovedOutDuringTheWalkLeavesNoRowOutsideTheTree) {
  // A chain deeper than the walk keeps open, so the climb back reopens ancestors through "..";
  // beside it, folders whose files come after the chain in walk order.
  makeDir(p("R"));
  makeDir(p("R/chain"));
  makeDir(p("away"));
  std::string deep = p("R/chain");
  for (int i = 1; i <= 80; ++i) {
    deep = os::joinPath(deep, "l" + std::to_string(i));
    makeDir(deep);
  }
  writeFile(os::joinPath(deep, "bottom.txt"), "bottom");
  for (int i = 0; i < 30; ++i) {
    const std::string o = kSep + "o" + std::to_string(i);
    makeDir(p("R/chain") + o);
    writeFile(p("R/chain") + o + kSep + "legit.txt", "inside");
    // The same folder names where the moved folder lands: reached through the wrong "..", their
    // files would be listed under paths inside the tree, where no such file is.
    makeDir(p("away") + o);
    writeFile(p("away") + o + kSep + "legit.md", "outside");
  }
  auto sink = std::make_shared<Collector>();
  const std::string from = p("R/chain/l1"), to = p("away/l1");
  sink->onRow = [&](std::string_view path) {
    if (path.ends_with(kSep + "bottom.txt")) fs::rename(fsLong(from), fsLong(to));
  };
  Job job({{"legit", "bottom"}, {p("R")}, {}}, std::make_shared<Options>(), sink);
  job.start();
  job.join();
  const auto paths = sink->paths();
  std::set<std::string> legit;
  for (const auto& path : paths) {
    if (path.ends_with(kSep + "bottom.txt")) continue;
    EXPECT_EQ(readAll(path), "inside") << path;  // the file is there, under that path
    legit.insert(path);
  }
  EXPECT_EQ(legit.size(), 30u);  // every real one, none twice
  EXPECT_EQ(paths.size(), 31u);
}

TEST_F(SearchTest, AHeldSearchIsRunningUntilReleased) {
  // The seam the window's tests use to hold a search at a known copy.
  makeDir(p("save"));
  writeFile(p("a.txt"));
  auto opts = std::make_shared<Options>();
  opts->isSearchOnly = false;
  const std::string save = p("save");
  opts->save = [save] { return save; };
  std::mutex gate;
  std::unique_lock hold(gate);
  std::atomic<int> reached{0};
  Request request{{"a"}, {root_}, {}};
  request.beforeCopy = [&](std::string_view) {
    ++reached;
    std::lock_guard wait(gate);
  };
  auto sink = std::make_shared<Collector>();
  Job job(std::move(request), opts, sink);
  job.start();
  while (reached == 0) std::this_thread::yield();
  EXPECT_TRUE(job.running());
  EXPECT_FALSE(fs::exists(p("save/a.txt")));
  hold.unlock();
  job.join();
  EXPECT_EQ(readAll(p("save/a.txt")), "x");
}

TEST_F(SearchTest, ListingAheadKeepsTheOneThreadOrderInBothModesAndAcrossAModeSwitch) {
  makeRandomTree(7, 300);
  const std::vector<std::string> names = {"a", "ab", "b.a", "c*", "?a", "A.TXT"};
  struct Case {
    bool fuzzy;
    int flipAfter;  // folders read in the first mode; past the tree: no switch
  };
  const Case cases[] = {{false, 1 << 30}, {true, 1 << 30}, {false, 40}, {true, 150}, {false, 1}};
  for (const Case& c : cases) {
    FlippingOptions reference(c.fuzzy, c.flipAfter);
    std::vector<std::pair<std::string, Mode>> want;
    expectRowsLive(root_, names, reference, want);
    ASSERT_GT(want.size(), 300u);
    for (const std::size_t listers : {1u, 2u, 8u}) {
      SCOPED_TRACE("fuzzy " + std::to_string(c.fuzzy) + ", switch after " +
                   std::to_string(c.flipAfter) + ", listers " + std::to_string(listers));
      Request request{names, {root_}, {}};
      request.listers = listers;
      auto sink = run(std::move(request), std::make_shared<FlippingOptions>(c.fuzzy, c.flipAfter));
      std::vector<std::pair<std::string, Mode>> got;
      for (const auto& r : sink->rows()) got.emplace_back(r.path, tagMode(r.tag));
      EXPECT_EQ(got, want);
    }
  }
}

TEST_F(SearchTest, ListingAheadCopiesTheSameFilesInTheSameOrder) {
  // Copies are made off the walk, yet the later of two same-named files in walk order is the
  // one left in the save folder, and each row's copy is there when the row arrives.
  makeRandomTree(11, 120);
  makeDir(p("save"));
  const std::vector<std::string> names = {"a", "ab", "c"};
  std::vector<std::string> want;
  expectRows(root_, names, Mode::Exact, want);
  for (const std::size_t listers : {1u, 8u}) {
    SCOPED_TRACE("listers " + std::to_string(listers));
    const std::string save = p("save/" + std::to_string(listers));
    makeDir(save);
    auto opts = std::make_shared<Options>();
    opts->isSearchOnly = false;
    opts->save = [save] { return save; };
    Request request{names, {root_}, {}};
    request.listers = listers;
    auto sink = std::make_shared<Collector>();
    std::atomic<int> missing{0};
    sink->onRow = [&](std::string_view path) {
      if (!fs::exists(os::joinPath(save, text::fileNameOf(path, os::kPathSeparator)))) ++missing;
    };
    {
      Job job(std::move(request), opts, sink);
      job.start();
      job.join();
    }
    auto paths = sink->paths();
    // The save folders lie inside the tree; the other's copies are found there too.
    std::erase_if(paths, [&](const std::string& path) { return path.starts_with(p("save/")); });
    EXPECT_EQ(paths, want);
    EXPECT_EQ(missing, 0);
    // By name as the system tells names apart: on Windows "a.txt" and "A.TXT" are one.
    std::map<std::string, std::string> last;
    for (const auto& path : paths)
      last[os::pathKey(text::fileNameOf(path, os::kPathSeparator))] = readAll(path);
    for (const auto& [name, content] : last)
      EXPECT_EQ(readAll(os::joinPath(save, name)), content) << name;
  }
}

TEST_F(SearchTest, CancelStopsListersAndCopierDuringALargeCopy) {
  makeRandomTree(3, 200);
  makeDir(p("save"));
  writeFile(p("a.big"), std::string(64 << 20, 'x'));
  auto opts = std::make_shared<Options>();
  opts->isSearchOnly = false;
  const std::string save = p("save");
  opts->save = [save] { return save; };
  auto sink = std::make_shared<Collector>();
  std::atomic<bool> copying{false};
  Request request{{"a"}, {root_}, {}};
  request.listers = 8;
  request.beforeCopy = [&](std::string_view source) {
    if (source.ends_with("a.big")) copying = true;
  };
  Job job(std::move(request), opts, sink);
  job.start();
  while (!copying && job.running()) std::this_thread::yield();
  job.cancel();
  const std::size_t rowsAtCancel = sink->rows().size();
  job.join();  // a hang here is the fault; no time is asserted
  EXPECT_FALSE(job.running());
  EXPECT_EQ(sink->rows().size(), rowsAtCancel);
  EXPECT_EQ(sink->finishedCount(), 0);
  // The copy under way left no part of itself.
  for (const auto& e : std::filesystem::directory_iterator(testing::fsPath(save)))
    EXPECT_FALSE(e.path().filename().string().starts_with(".quorvel-")) << e.path();
}

// ---- The walk alone ---------------------------------------------------------------------

TEST_F(SearchTest, TheWalkHandsEachFolderOnceAndTheVisitorSteersIt) {
  for (const char* d : {"a", "a/deep", "b", "b/deep", "c", "skip"}) makeDir(p(d));
  std::vector<std::string> seen;
  const std::vector<std::string> never = {p("skip")};
  const WalkLimits limits{&never, nullptr, 2};
  auto visit = [&](const WalkedFolder& f) {
    seen.emplace_back(f.path);
    EXPECT_TRUE(f.readable);
    if (f.path == p("a")) return WalkStep::SkipSubfolders;
    if (f.path == p("b/deep")) return WalkStep::Stop;
    return WalkStep::Continue;
  };
  EXPECT_FALSE(walk(root_, limits, visit));
  // Depth first in directory order; a/deep skipped, skip never entered, nothing after the stop.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), root_);
  EXPECT_EQ(seen.back(), p("b/deep"));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), p("a/deep")), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), p("skip")), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), p("b")), 1);

  // The error travels with the folder: a root that cannot be opened is still visited, once.
  seen.clear();
  EXPECT_TRUE(walk(p("missing"), {}, [&](const WalkedFolder& f) {
    seen.emplace_back(f.path);
    EXPECT_FALSE(f.readable);
    EXPECT_TRUE(f.listing.entries.empty());
    return WalkStep::Continue;
  }));
  EXPECT_EQ(seen, std::vector<std::string>{p("missing")});
}

// Skipped below while most of its subfolders still wait to be listed: they leave the queue with
// it, and the walk goes on to the folders after it.
TEST_F(SearchTest, SkippingBelowAFolderWithMoreSubfoldersThanTheWindowHolds) {
  makeDir(p("a"));
  for (int i = 0; i < 300; ++i) {
    makeDir(p("a/s" + std::to_string(i)));
    writeFile(p("a/s" + std::to_string(i) + "/f.txt"));
  }
  // Folders after it in walk order, whatever the directory order: some are taken off the queue
  // after the skipped one has gone.
  for (int i = 0; i < 20; ++i) {
    const std::string b = p("b" + std::to_string(i));
    makeDir(b);
    for (int j = 0; j < 3; ++j) makeDir(b + kSep + "c" + std::to_string(j));
  }
  auto steer = [&](std::vector<std::string>& seen) {
    return [&](const WalkedFolder& f) {
      seen.emplace_back(f.path);
      return f.path == p("a") ? WalkStep::SkipSubfolders : WalkStep::Continue;
    };
  };
  std::vector<std::string> want;
  EXPECT_TRUE(walk(root_, {}, steer(want)));
  ASSERT_EQ(want.size(), 82u);
  for (const std::size_t listers : {1u, 4u}) {
    ListingPool pool(listers);
    for (int round = 0; round < 10; ++round) {
      std::vector<std::string> got;
      EXPECT_TRUE(walkAhead(pool, root_, {}, steer(got)));
      EXPECT_EQ(got, want) << listers << " listers";
    }
  }
}

TEST_F(SearchTest, TheWalkAheadHandsWhatTheOneThreadWalkHands) {
  makeRandomTree(5, 400);
  // Steered the same way: some folders skipped below, some never entered, a stop near the end.
  std::vector<std::string> all;
  walk(root_, {}, [&](const WalkedFolder& f) {
    all.emplace_back(f.path);
    return WalkStep::Continue;
  });
  ASSERT_GT(all.size(), 300u);
  std::vector<std::string> never = {all[17], all[90]};
  std::sort(never.begin(), never.end());
  const std::string skipBelow = all[5], stopAt = all[350];
  struct Seen {
    std::string path;
    std::vector<std::string> entries;
    bool operator==(const Seen&) const = default;
  };
  auto steer = [&](std::vector<Seen>& seen) {
    return [&](const WalkedFolder& f) {
      Seen one{std::string(f.path), {}};
      for (const auto& e : f.listing.entries) one.entries.emplace_back(f.listing.name(e));
      seen.push_back(std::move(one));
      if (f.path == skipBelow) return WalkStep::SkipSubfolders;
      if (f.path == stopAt) return WalkStep::Stop;
      return WalkStep::Continue;
    };
  };
  std::vector<Seen> want;
  const WalkLimits limits{&never, nullptr, 2};
  EXPECT_FALSE(walk(root_, limits, steer(want)));
  for (const std::size_t listers : {1u, 2u, 8u}) {
    SCOPED_TRACE("listers " + std::to_string(listers));
    ListingPool pool(listers);
    std::vector<Seen> got;
    EXPECT_FALSE(walkAhead(pool, root_, limits, steer(got)));
    EXPECT_EQ(got, want);
    // Walked to its end, twice on the same pool.
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> paths;
      EXPECT_TRUE(walkAhead(pool, root_, {}, [&](const WalkedFolder& f) {
        paths.emplace_back(f.path);
        return WalkStep::Continue;
      }));
      EXPECT_EQ(paths, all);
    }
  }
}

// Listings that wait (on a disk; here on a slow Prepare) bring in the rest of the pool's listers,
// started only then, so that many wait at once.
TEST_F(SearchTest, SlowListingsBringInMoreListers) {
  for (int i = 0; i < 200; ++i) makeDir(p("d" + std::to_string(i)));
  ListingPool pool(8);
  std::atomic<int> inFlight{0}, most{0};
  const Prepare prepare = [&](const os::Listing&, std::vector<std::uint64_t>& out) {
    const int now = inFlight.fetch_add(1) + 1;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(2ms);
    inFlight.fetch_sub(1);
    out.assign(1, 0);
    return true;
  };
  std::size_t visited = 0;
  EXPECT_TRUE(walkAhead(
      pool, root_, {},
      [&](const WalkedFolder&) {
        ++visited;
        return WalkStep::Continue;
      },
      prepare));
  EXPECT_EQ(visited, 201u);
  EXPECT_GE(most.load(), 4);  // the walk's thread and one lister per core but one: 2 on 2 cores
}

// While the walk's thread is busy making what listings need (a matcher of thousands of names),
// the pool lists on past the window, each listing left for the visitor to work on, but only so
// far; the listings made once the need is met come prepared, and the pool makes them while the
// walk still works through the unprepared ones.
TEST_F(SearchTest, ListingsLeftUnpreparedRunFurtherAheadWithinABound) {
  constexpr std::size_t kFolders = 1000;
  for (std::size_t i = 0; i < kFolders; ++i) {
    makeDir(p("d" + std::to_string(i)));
    writeFile(p("d" + std::to_string(i) + "/f.txt"));
  }
  ListingPool pool(2);  // a window of 64: 512 listings at most while none can be prepared
  std::atomic<bool> ready{false};
  std::atomic<std::size_t> listed{0};
  const Prepare prepare = [&](const os::Listing& l, std::vector<std::uint64_t>& out) {
    listed.fetch_add(1);
    if (!ready.load()) return false;
    out.assign(1, l.entries.size());
    return true;
  };
  std::size_t visited = 0, listedWhileBusy = 0, prepared = 0;
  // Unprepared ones the visitor takes its time over: past the 64 after which the pool, stopped at
  // its bound, lists again.
  constexpr std::size_t kSlow = 120;
  std::size_t slow = 0, listedWhileSlow = 0;
  const Visitor visit = [&](const WalkedFolder& f) {
    if (++visited == 1) {
      const auto giveUp = std::chrono::steady_clock::now() + 10s;
      while (listed.load() < 300 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(100ms);  // room to pass the bound, were there none
      listedWhileBusy = listed.load();
      ready = true;
    } else if (f.prepared->empty() && slow < kSlow) {
      std::this_thread::sleep_for(2ms);
      if (++slow == kSlow) listedWhileSlow = listed.load();
    }
    if (!f.prepared->empty()) {
      EXPECT_EQ(*f.prepared, std::vector<std::uint64_t>{f.listing.entries.size()}) << f.path;
      ++prepared;
    }
    return WalkStep::Continue;
  };
  EXPECT_TRUE(walkAhead(pool, root_, {}, visit, prepare));
  EXPECT_EQ(visited, kFolders + 1);
  EXPECT_GE(listedWhileBusy, 300u);
  EXPECT_LE(listedWhileBusy, 1u + 8 * 64);
  EXPECT_GT(prepared, kFolders - 1 - 8 * 64);
  // Not held back by the hundreds of unprepared ones still ahead: half a window and more.
  EXPECT_GE(listedWhileSlow, listedWhileBusy + 32);
}

}  // namespace
}  // namespace quorvel::search
