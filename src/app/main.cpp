// Quorvel's entry: start the form runtime, build the main window from its description, restore
// the last choices, run until the window is closed, then stop every search before anything it
// reads goes away. The command line is not read. Settings and the report stay beside a program
// run from where it was unpacked, and go to the user's configuration folder when it is installed.
// The window is Win32's own on Windows and Qt's elsewhere.
#include <optional>

#include "os/os.hpp"
#include "ui/layout.hpp"
#include "ui/main_window.hpp"
#ifdef _WIN32
#include "form/win32/win_runtime.hpp"
namespace backend = quorvel::form::win32;
#else
#include "form/qt/qt_runtime.hpp"
namespace backend = quorvel::form::qt;
#endif

int main(int argc, char** argv) {
  using namespace quorvel;
  backend::Runtime runtime(argc, argv);
  auto window = runtime.createWindow(ui::mainWindowSpec());
  std::optional<ui::MainWindow> main;
  main.emplace(*window, runtime.shell(), ui::Environment{os::settingsFolder(), {}});
#ifdef _WIN32
  // Windows may end the process right after the session's end was answered: the exit routine
  // runs within that answer.
  runtime.atSessionEnd([&main] { main.reset(); });
#endif
  window->open();
  runtime.run();
  // The exit routine: searches stopped and joined, then the program-wide state released.
  main.reset();
  return 0;
}
