// The end of a session: the requests to end that logout, shutdown and a terminal send end the
// program the way closing its window does, through its exit routine, never in the middle of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "form/qt/qt_runtime.hpp"
#include "ui/layout.hpp"

namespace quorvel::testing {
namespace {

// Whether the process has its own handler for signal (the SigCgt mask of /proc/PID/status).
bool catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("SigCgt:")) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1)) & 1u;
  }
  return false;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

TEST(Session, TheProgramEndsThroughItsExitRoutineOnEachRequest) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::execl(QUORVEL_PROGRAM, QUORVEL_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Up once it handles the request itself: before that, the request would only kill it.
    bool up = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!up && std::chrono::steady_clock::now() < giveUp) {
      up = catches(pid, signal);
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) FAIL() << "the program ended by itself";
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!up) ::kill(pid, SIGKILL);
    ASSERT_TRUE(up) << "the program never took the request to end over";
    ASSERT_EQ(::kill(pid, signal), 0);
    const int status = waitFor(pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(Session, AnOpenConfirmationAnswersCancelWhenTheSessionEnds) {
  // In a child: the request stays raised for the rest of the process it reaches.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "test_session";
    static char* argv[] = {name, nullptr};
    form::qt::Runtime runtime(argc, argv);
    auto window = runtime.createWindow(ui::mainWindowSpec());
    window->open();
    int code = 3;
    QTimer::singleShot(0, [&] {
      QTimer::singleShot(0, [] { ::raise(SIGTERM); });
      code = runtime.shell().confirm("删除？", "删除原始文件") == form::Answer::Cancel ? 0 : 1;
    });
    runtime.run();
    ::_exit(code);
  }
  const int status = waitFor(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quorvel::testing
