// quorvel-find as a script runs it: the real binary on real temporary trees.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "search/search.hpp"
#include "temp_tree.hpp"

namespace fs = std::filesystem;

namespace {

using quorvel::testing::slurp;

// A tree whose folder name says which test binary left it.
struct TempTree : quorvel::testing::TempTree {
  TempTree() : quorvel::testing::TempTree("quorvel-cli") {}
};

struct Outcome {
  int status = -1;  // the exit status, or -1 when a signal ended it
  std::string out, err;
};

// Starts the program with its standard streams on files of a private folder.
pid_t start(const std::vector<std::string>& args, const std::string& input, const TempTree& io) {
  const std::string in = io.write("stdin", input);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    std::string program = QUORVEL_FIND;
    argv.push_back(program.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!std::freopen(in.c_str(), "rb", stdin) ||
        !std::freopen(io.path("stdout").c_str(), "wb", stdout) ||
        !std::freopen(io.path("stderr").c_str(), "wb", stderr))
      ::_exit(126);
    ::execv(QUORVEL_FIND, argv.data());
    ::_exit(127);
  }
  return pid;
}

Outcome finish(pid_t pid, const TempTree& io) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  Outcome r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(io.path("stdout"));
  r.err = slurp(io.path("stderr"));
  return r;
}

Outcome run(const std::vector<std::string>& args, const std::string& input = "") {
  TempTree io;
  return finish(start(args, input, io), io);
}

std::vector<std::string> split(const std::string& s, char end) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = s.find(end, from)) != std::string::npos; from = at + 1)
    parts.push_back(s.substr(from, at - from));
  EXPECT_EQ(from, s.size()) << "the last path has no end";
  return parts;
}

// The rows the window lists for the same search: the engine into a sink that appends, as the
// window's list does.
std::vector<std::string> windowRows(std::vector<std::string> names, std::string root, bool fuzzy) {
  struct Options : quorvel::search::LiveOptions {
    bool fuzzy_ = false;
    bool fuzzy() const override { return fuzzy_; }
    bool searchOnly() const override { return true; }
    std::string saveFolder() const override { return {}; }
  };
  struct List : quorvel::search::Sink {
    std::mutex mutex;
    std::vector<std::string> rows;
    void row(std::string_view path, std::uint32_t) override {
      std::lock_guard lock(mutex);
      rows.emplace_back(path);
    }
    void progress(std::string) override {}
    void finished(const quorvel::search::CopyCounts&) override {}
  };
  auto options = std::make_shared<Options>();
  options->fuzzy_ = fuzzy;
  auto list = std::make_shared<List>();
  quorvel::search::Request request;
  request.names = std::move(names);
  request.roots = {std::move(root)};
  quorvel::search::Job job(std::move(request), options, list);
  job.start();
  job.join();
  return list->rows;
}

}  // namespace

TEST(QuorvelFind, ListsInTheWindowsOrder) {
  TempTree t;
  for (const char* f : {"b.txt", "a.txt", "a.log", "x/a.txt", "x/b", "x/y/a.b.c", "x/y/notes-a.md",
                        "z/B.TXT", "z/ab.txt"})
    t.write(std::string("tree/") + f, f);
  struct Case {
    bool fuzzy;
    std::string input;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {false, "b\r\na\r\n", {"b", "a"}},
      {false, "a\nb\n\n  \na.b\n", {"a", "b", "a.b"}},  // LF only, blank lines dropped
      {false, "*.txt\r\n?", {"*.txt", "?"}},
      {true, "a\nnotes\n", {"a", "notes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::vector<std::string> args = {t.path("tree")};
    if (c.fuzzy) args.insert(args.begin(), "--fuzzy");
    const Outcome r = run(args, c.input);
    EXPECT_EQ(split(r.out, '\n'), windowRows(c.names, t.path("tree"), c.fuzzy));
    EXPECT_FALSE(r.out.empty());
  }
  // What the window's order means, whatever the directory order: in each folder its entries
  // by name in list order, then its subfolders' rows.
  const auto rows = split(run({t.path("tree")}, "b\na\n").out, '\n');
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], t.path("tree/b.txt"));
  EXPECT_EQ((std::set<std::string>{rows[1], rows[2]}),
            (std::set<std::string>{t.path("tree/a.txt"), t.path("tree/a.log")}));
}

TEST(QuorvelFind, NulEndsEachPathSoNewlinesInNamesSurvive) {
  TempTree t;
  t.write("tree/two\nlines.txt", "1");
  t.write("tree/sub/two\nlines.txt", "2");
  const Outcome r =
      run({"-0", t.path("tree")}, "two\nlines.txt\n");  // the name itself cannot hold LF
  EXPECT_EQ(r.status, 1);
  const Outcome fuzzy = run({"--null", "--fuzzy", t.path("tree")}, "lines\n");
  EXPECT_EQ(fuzzy.status, 0) << fuzzy.err;
  EXPECT_EQ(split(fuzzy.out, '\0'), (std::vector<std::string>{t.path("tree/two\nlines.txt"),
                                                              t.path("tree/sub/two\nlines.txt")}));
}

TEST(QuorvelFind, CopiesFlatKeepingAnotherFileOfTheSameName) {
  TempTree t;
  t.write("tree/x.txt", "top");
  t.write("tree/sub/x.txt", "deeper");
  t.write("tree/same.txt", "same bytes");
  t.write("out/x.txt", "the user's own");
  t.write("out/same.txt", "same bytes");
  const Outcome r = run({"--copy-to", t.path("out"), t.path("tree")}, "x\nsame\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(split(r.out, '\n').size(), 3u);
  // The user's file stays; the search's own copies of one name replace each other, the last
  // listed one winning, under the first free number.
  EXPECT_EQ(slurp(t.path("out/x.txt")), "the user's own");
  EXPECT_EQ(slurp(t.path("out/x (2).txt")), "deeper");
  EXPECT_EQ(slurp(t.path("out/same.txt")), "same bytes");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(t.path("out"))) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"same.txt", "x (2).txt", "x.txt"}));
  EXPECT_NE(r.err.find("numbered"), std::string::npos) << r.err;
}

TEST(QuorvelFind, ReportsTheNamesThatMatchedNothing) {
  TempTree t;
  t.write("tree/found.txt", "");
  t.write("report.txt", "a stale report");
  const Outcome r = run({"--report", t.path("report.txt"), t.path("tree")},
                        "lost\r\nfound\r\nlost\r\n\r\nalso lost\r\n");
  EXPECT_EQ(r.status, 1);
  // The report's format: each name in the list's order with CR LF, a name twice, twice.
  EXPECT_EQ(slurp(t.path("report.txt")), "lost\r\nlost\r\nalso lost\r\n");
  EXPECT_EQ(r.err, "not found: lost\nnot found: lost\nnot found: also lost\n");
  // Every name found: an empty report replaces the old one, so no stale report is read as new.
  const Outcome all = run({"--report", t.path("report.txt"), t.path("tree")}, "found\n");
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(slurp(t.path("report.txt")), "");
  // A report that cannot be written is an error.
  const Outcome nowhere = run({"--report", t.path("no/such/folder/r.txt"), t.path("tree")}, "x\n");
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find("cannot write the report"), std::string::npos) << nowhere.err;
}

TEST(QuorvelFind, ExitStatusAndOneLineMessageOnBadInput) {
  TempTree t;
  t.write("tree/a.txt", "");
  const std::string binary = t.write("binary", std::string("\x7f"
                                                           "ELF\0\0\x01\x02\xff\n",
                                                           10));
  const std::string empty = t.write("empty", "");
  const std::string blank = t.write("blank", "\r\n  \n\xe3\x80\x80\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string message;  // part of the one line on standard error
  };
  const Case cases[] = {
      {{t.path("tree")}, "a\n", 0, ""},
      {{t.path("tree")}, "a\nb\n", 1, "not found: b"},
      {{}, "a\n", 2, "folders or --all-disks"},
      {{"--all-disks", t.path("tree")}, "a\n", 2, "excludes"},
      {{"--no-such-option", t.path("tree")}, "a\n", 2, "no-such-option"},
      {{t.path("missing")}, "a\n", 2, "no such folder: " + t.path("missing")},
      {{t.path("tree/a.txt")}, "a\n", 2, "no such folder"},
      {{"--copy-to", t.path("missing"), t.path("tree")}, "a\n", 2, "copy to"},
      {{"--names", t.path("missing"), t.path("tree")}, "", 2, "cannot read the names file"},
      {{"--names", t.path("tree"), t.path("tree")}, "", 2, "cannot read the names file"},
      {{"--names", binary, t.path("tree")}, "", 2, "not text"},
      {{"--names", empty, t.path("tree")}, "", 2, "no names"},
      {{"--names", blank, t.path("tree")}, "", 2, "no names"},
      {{t.path("tree")}, "", 2, "no names"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome r = run(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.status == 2) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(QuorvelFind, HelpShowsEveryOptionAndVersionItsNumber) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option :
       {"--fuzzy", "--names", "--copy-to", "--report", "-0", "--all-disks", "--version", "FOLDER"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("quorvel-find ", 0), 0u) << version.out;
}

TEST(QuorvelFind, AnInterruptLeavesNoPartialCopy) {
  TempTree t, io;
  const std::string chunk(1 << 20, 'q');
  std::string big;
  for (int i = 0; i < 24; ++i) big += chunk;
  for (int i = 0; i < 12; ++i) t.write("tree/d" + std::to_string(i) + "/big.bin", big);
  fs::create_directories(t.path("out"));
  const pid_t pid = start({"--copy-to", t.path("out"), t.path("tree")}, "big\n", io);
  // Interrupt once the copies have begun (or the program has ended by itself).
  int status = 0;
  bool ended = false;
  while (!ended && fs::is_empty(t.path("out"))) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    std::this_thread::yield();
  }
  if (!ended) {
    ::kill(pid, SIGINT);
    while (::waitpid(pid, &status, 0) < 0) {
    }
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_TRUE(WEXITSTATUS(status) == 130 || WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  // Whatever stands in the save folder is a whole copy under its own name.
  for (const auto& e : fs::directory_iterator(t.path("out"))) {
    EXPECT_EQ(e.path().filename().string().rfind("big", 0), 0u) << e.path();
    EXPECT_EQ(fs::file_size(e.path()), big.size()) << e.path();
  }
}
