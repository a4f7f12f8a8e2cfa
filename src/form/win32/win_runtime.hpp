// The Win32 backend of the form runtime, on the Win32 API alone. Nothing outside src/form/win32
// includes <windows.h> through this header: the app and the tests of other layers stay free of it.
#pragma once

#include <functional>
#include <memory>

#include "form/form.hpp"

struct HWND__;  // HWND, as <windows.h> declares it

namespace quorvel::form::win32 {

class Runtime {
 public:
  // Readies the thread for windows: COM and OLE (dialogs, clipboard, drags), the common controls.
  // The command line is not read.
  Runtime(int& argc, char** argv);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  std::unique_ptr<Window> createWindow(const WindowSpec& spec);
  // The real dialogs and the desktop's default applications.
  Shell& shell();
  // Runs the message loop until the main window has been closed.
  int run();
  // Windows may end the process as soon as the session's end has been answered, wherever the
  // program then is (a dialog may be open in a handler): the exit routine runs within that
  // answer, and the process ends after it. Without one, the session's end closes the windows.
  void atSessionEnd(std::function<void()> exitRoutine);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// For tests that drive the real controls: the window behind a control of a window created above
// (the main window's for kWindowId; nullptr for the timer and the menu).
HWND__* handleOf(Window& window, ControlId id);
// Handles every message waiting, as run() does, and returns.
void processEvents();

}  // namespace quorvel::form::win32
