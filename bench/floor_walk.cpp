// The floor: the least a walker of a whole tree must do. openat + getdents64 with d_type, no
// matching, no paths; counts entries. With THREADS above 1, that many threads take folders from
// one shared stack, each folder opened relative to its parent, which stays open until its last
// subfolder is open. Prints the count.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Dirent64 {
  unsigned long long ino;
  long long off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

constexpr std::size_t kBuffer = 64 * 1024;
std::atomic<unsigned long long> entries{0};

// Lists fd; appends each subfolder's name, ended by a NUL, to subs. Returns the entry count.
unsigned long long list(int fd, char* buffer, std::string& subs) {
  unsigned long long count = 0;
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buffer, kBuffer);
    if (n <= 0) break;
    for (long pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const Dirent64*>(buffer + pos);
      pos += d->reclen;
      if (d->name[0] == '.' && (d->name[1] == 0 || (d->name[1] == '.' && d->name[2] == 0)))
        continue;
      ++count;
      if (d->type == 4 /* DT_DIR */) subs.append(d->name, std::strlen(d->name) + 1);
    }
  }
  return count;
}

int openSub(int fd, const char* name) {
  return openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void walkOne(int fd, char* buffer) {
  std::string subs;
  entries += list(fd, buffer, subs);
  for (std::size_t i = 0; i < subs.size(); i += std::strlen(subs.data() + i) + 1) {
    const int c = openSub(fd, subs.data() + i);
    if (c >= 0) walkOne(c, buffer);
  }
  close(fd);
}

// An open folder whose subfolders are still to be opened.
struct Parent {
  int fd;
  std::string subs;
  std::atomic<std::size_t> left;
};
struct Task {
  std::shared_ptr<Parent> parent;
  std::size_t at;  // the name's offset in parent->subs
};

class Pool {
 public:
  void push(std::vector<Task>& tasks) {
    std::lock_guard lock(m_);
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) stack_.push_back(std::move(*it));
    tasks.clear();
    cv_.notify_all();
  }
  void run() {
    std::unique_ptr<char[]> buffer(new char[kBuffer]);
    std::vector<Task> mine;
    std::unique_lock lock(m_);
    for (;;) {
      while (stack_.empty() && busy_ > 0) cv_.wait(lock);
      if (stack_.empty()) return;
      Task t = std::move(stack_.back());
      stack_.pop_back();
      ++busy_;
      lock.unlock();
      const int fd = openSub(t.parent->fd, t.parent->subs.data() + t.at);
      if (t.parent->left.fetch_sub(1) == 1) close(t.parent->fd);
      if (fd >= 0) listInto(fd, buffer.get(), mine);
      if (!mine.empty()) push(mine);
      lock.lock();
      if (--busy_ == 0 && stack_.empty()) cv_.notify_all();
    }
  }
  void listInto(int fd, char* buffer, std::vector<Task>& out) {
    auto p = std::make_shared<Parent>();
    p->fd = fd;
    entries += list(fd, buffer, p->subs);
    for (std::size_t i = 0; i < p->subs.size(); i += std::strlen(p->subs.data() + i) + 1)
      out.push_back({p, i});
    if (out.empty()) {
      close(fd);
      return;
    }
    p->left = out.size();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Task> stack_;
  int busy_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: floor_walk ROOT [THREADS]\n");
    return 2;
  }
  const int threads = argc == 3 ? std::atoi(argv[2]) : 1;
  const int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || threads < 1) return 1;
  if (threads == 1) {
    std::unique_ptr<char[]> buffer(new char[kBuffer]);
    walkOne(fd, buffer.get());
  } else {
    Pool pool;
    std::unique_ptr<char[]> buffer(new char[kBuffer]);
    std::vector<Task> first;
    pool.listInto(fd, buffer.get(), first);
    pool.push(first);
    std::vector<std::thread> all;
    for (int i = 0; i < threads; ++i) all.emplace_back([&] { pool.run(); });
    for (auto& t : all) t.join();
  }
  std::printf("%llu\n", entries.load());
  return 0;
}
