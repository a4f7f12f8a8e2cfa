// Requests to end the program from outside: logout and shutdown send SIGTERM (then SIGKILL after
// a while), a terminal sends SIGHUP or SIGINT. Their default action would end the process in the
// middle of a copy; here they only raise a flag that the window thread polls.
#include <signal.h>

#include <atomic>

#include "os/os.hpp"

namespace quorvel::os {

namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onQuitSignal(int) {
  requested.store(true);
}

}  // namespace

void watchQuitRequests() {
  struct sigaction action = {};
  action.sa_handler = onQuitSignal;
  // The handler runs once; a second request meets the default action and ends the process
  // at once, should the orderly end hang.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool quitRequested() {
  return requested.load();
}

}  // namespace quorvel::os
