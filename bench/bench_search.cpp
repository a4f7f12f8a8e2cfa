// Our engine on one root: the first N names of a names file, exact or fuzzy, into a sink that
// only counts (or writes the rows to a file, for comparing with other tools). Search-only, unless
// QUORVEL_COPY_TO names a save folder. Prints the seconds from start to finish and the row count.
// QUORVEL_LISTERS, when set, gives the number of folders listed at once ahead of the walk.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>

#include "search/search.hpp"

namespace {

using quorvel::search::FixedOptions;

class CountingSink : public quorvel::search::Sink {
 public:
  explicit CountingSink(std::FILE* out) : out_(out) {}
  void row(std::string_view path, std::uint32_t) override {
    rows.fetch_add(1, std::memory_order_relaxed);
    if (out_) {
      std::lock_guard lock(m_);
      std::fwrite(path.data(), 1, path.size(), out_);
      std::fputc('\n', out_);
    }
  }
  void progress(std::string) override {}
  void finished(const quorvel::search::CopyCounts& copies) override { failed = copies.failed; }
  bool mayChangeFilesOnRow() const override { return false; }  // as the window's sink
  std::atomic<std::uint64_t> rows{0};
  std::uint64_t failed = 0;  // copies

 private:
  std::FILE* out_;
  std::mutex m_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: bench_search ROOT NAMES_FILE N exact|fuzzy [ROWS_OUT]\n");
    return 2;
  }
  quorvel::search::Request req;
  req.roots.push_back(argv[1]);
  std::ifstream in(argv[2], std::ios::binary);
  const long n = std::atol(argv[3]);
  for (std::string line; static_cast<long>(req.names.size()) < n && std::getline(in, line);)
    req.names.push_back(line);
  const bool fuzzy = std::string(argv[4]) == "fuzzy";
  // Listings in flight, for measuring how time grows with them; unset: the program's default.
  if (const char* listers = std::getenv("QUORVEL_LISTERS")) req.listers = std::atol(listers);
  const char* copyTo = std::getenv("QUORVEL_COPY_TO");
  std::FILE* out = argc > 5 ? std::fopen(argv[5], "wb") : nullptr;
  auto sink = std::make_shared<CountingSink>(out);
  const auto t0 = std::chrono::steady_clock::now();
  {
    quorvel::search::Job job(std::move(req),
                             std::make_shared<FixedOptions>(fuzzy, copyTo ? copyTo : ""), sink);
    job.start();
    job.join();
  }
  const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
  if (out) std::fclose(out);
  std::printf("%.4f %llu\n", dt.count(), static_cast<unsigned long long>(sink->rows.load()));
  if (sink->failed > 0) {
    std::fprintf(stderr, "%llu copies failed\n", static_cast<unsigned long long>(sink->failed));
    return 1;
  }
  return 0;
}
