// Requests to end the program from its console: Ctrl+C, Ctrl+Break, the console window closed,
// and (for a program without windows) logoff and shutdown. They only raise a flag that the
// program polls, so it can end as closing its window does; a second Ctrl+C or Ctrl+Break gets the
// default action and ends the process at once. A window's own end-of-session messages are the
// form backend's business.
#include <atomic>

#include "os/os.hpp"
#include "os/win32/wide.hpp"

namespace quorvel::os {

namespace {

std::atomic<bool> requested{false};

BOOL WINAPI onConsoleRequest(DWORD kind) {
  const bool again = requested.exchange(true);
  switch (kind) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return again ? FALSE : TRUE;  // FALSE: the next handler, the default one, ends the process
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as this returns: the handler waits instead, and the
      // program's orderly end (or the system's time limit) ends it.
      for (;;) ::Sleep(INFINITE);
    default:
      return FALSE;
  }
}

}  // namespace

void watchQuitRequests() {
  ::SetConsoleCtrlHandler(onConsoleRequest, TRUE);
}

bool quitRequested() {
  return requested.load();
}

}  // namespace quorvel::os
