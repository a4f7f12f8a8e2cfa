// Typing into a path box over a large config.ini: the time each keystroke's settings write costs
// the calling (window) thread, and how long after the last keystroke the typed text is on disk.
// Usage: bench_settings [MEGABYTES [KEYSTROKES]]; the file is made under /tmp and removed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/os.hpp"
#include "settings/settings.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel;
  namespace fs = std::filesystem;
  const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 50;
  const int keystrokes = argc > 2 ? std::stoi(argv[2]) : 40;
  const std::string key = "\xE6\x90\x9C\xE7\xB4\xA2\xE8\xB7\xAF\xE5\xBE\x84";  // 搜索路径

  const fs::path dir = fs::temp_directory_path() / "quorvel-bench-settings";
  fs::create_directories(dir);
  const std::string path = (dir / "config.ini").string();
  {
    std::ofstream out(path, std::ios::binary);
    out << "[zhuce]\r\n" << key << "=\r\n\r\n[notes]\r\n";
    const std::string line = "note=" + std::string(90, 'n') + "\r\n";
    for (std::size_t bytes = 0; bytes < megabytes << 20; bytes += line.size()) out << line;
  }

  const std::string typed = "/home/user/projects/quorvel/data/photos-2026";
  std::vector<double> perWrite;
  double lastSeenMs = 0;
  {
    const settings::SettingsFile file(path);
    for (int i = 0; i < keystrokes; ++i) {
      const std::string value = typed.substr(0, 1 + static_cast<std::size_t>(i) % typed.size());
      const auto t = Clock::now();
      file.write(key, value);
      perWrite.push_back(msSince(t));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a fast typist
    }
    // How long after the last keystroke the file on disk holds it.
    const std::string last =
        typed.substr(0, 1 + static_cast<std::size_t>(keystrokes - 1) % typed.size());
    const auto t = Clock::now();
    for (;;) {
      const auto bytes = os::readFile(path);
      if (bytes && settings::profileGet(*bytes, settings::kSection, key) == last) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    lastSeenMs = msSince(t);
  }
  const auto t = Clock::now();
  const std::string check = settings::SettingsFile(path).read(key);
  const double readMs = msSince(t);

  std::sort(perWrite.begin(), perWrite.end());
  std::printf("config.ini %zu MB, %d keystrokes 30 ms apart\n", megabytes, keystrokes);
  std::printf("write on the calling thread: median %.3f ms, max %.3f ms\n",
              perWrite[perWrite.size() / 2], perWrite.back());
  std::printf("last keystroke on disk after %.1f ms; one read %.1f ms (%s)\n", lastSeenMs, readMs,
              check.empty() ? "empty" : "ok");
  fs::remove_all(dir);
  return 0;
}
