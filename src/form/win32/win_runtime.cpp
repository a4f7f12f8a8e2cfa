#include "form/win32/win_runtime.hpp"

#include <windows.h>

#include <commctrl.h>
#include <ole2.h>

#include "form/win32/win_shell.hpp"
#include "form/win32/win_window.hpp"
#include "os/os.hpp"

namespace quorvel::form::win32 {

struct Runtime::Impl {
  std::unique_ptr<Shell> shell;
  std::function<void()> exitRoutine;
  bool running = false;
  bool oleReady = false;

  void closed() {
    if (running) PostQuitMessage(0);
  }

  void sessionEnds() {
    for (Win32Window* window : Win32Window::all()) window->close();
    if (!exitRoutine) return;
    exitRoutine();
    ExitProcess(0);
  }
};

namespace {

void CALLBACK pollQuitRequest(HWND, UINT, UINT_PTR, DWORD) {
  // Dialogs and menus open in handlers end on the quit message as if cancelled and pass it on,
  // so the loop below returns once each handler has.
  if (os::quitRequested()) PostQuitMessage(0);
}

void dispatch(MSG& msg) {
  if (Win32Window::translateForAny(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

}  // namespace

Runtime::Runtime(int&, char**) : impl_(std::make_unique<Impl>()) {
  impl_->oleReady = SUCCEEDED(OleInitialize(nullptr));
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES;
  InitCommonControlsEx(&controls);
  impl_->shell = makeShell();
}

Runtime::~Runtime() {
  impl_->shell.reset();
  if (impl_->oleReady) OleUninitialize();
}

std::unique_ptr<Window> Runtime::createWindow(const WindowSpec& spec) {
  Impl* impl = impl_.get();
  return std::make_unique<Win32Window>(
      spec, Win32Window::Hooks{[impl] { impl->closed(); }, [impl] { impl->sessionEnds(); }});
}

Shell& Runtime::shell() {
  return *impl_->shell;
}

void Runtime::atSessionEnd(std::function<void()> exitRoutine) {
  impl_->exitRoutine = std::move(exitRoutine);
}

int Runtime::run() {
  // A request to end from outside (a console's Ctrl+C or close, where there is one) ends the
  // program the way closing its window does.
  os::watchQuitRequests();
  const UINT_PTR poll = SetTimer(nullptr, 0, 100, pollQuitRequest);
  impl_->running = true;
  MSG msg{};
  int code = 0;
  while (true) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      code = static_cast<int>(msg.wParam);
      break;
    }
    if (got < 0) break;
    dispatch(msg);
  }
  impl_->running = false;
  KillTimer(nullptr, poll);
  return code;
}

HWND__* handleOf(Window& window, ControlId id) {
  auto* win32 = dynamic_cast<Win32Window*>(&window);
  return win32 == nullptr ? nullptr : win32->handle(id);
}

void processEvents() {
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that waits for it
      return;
    }
    dispatch(msg);
  }
}

}  // namespace quorvel::form::win32
