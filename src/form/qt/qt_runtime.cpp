#include "form/qt/qt_runtime.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include "form/qt/qt_shell.hpp"
#include "form/qt/qt_window.hpp"
#include "os/os.hpp"

// Outside any namespace, as Qt's resource initialiser needs.
static void initResources() {
  Q_INIT_RESOURCE(resources);
}

namespace quorvel::form::qt {
namespace {

// The font size that fits the 16 to 24 pixel high controls, Chinese captions included.
constexpr int kFontPixels = 12;

}  // namespace

struct Runtime::Impl {
  std::unique_ptr<QApplication> app;
  std::unique_ptr<Shell> shell;
  QTranslator qtTexts;
};

Runtime::Runtime(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  initResources();
  if (QApplication::instance() == nullptr) impl_->app = std::make_unique<QApplication>(argc, argv);
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(kFontPixels);
  QApplication::setFont(font);
  // The program speaks Chinese whatever the desktop's language: Qt's own dialogs and buttons too.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  if (impl_->qtTexts.load(QLocale(), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&impl_->qtTexts);
  impl_->shell = makeShell();
}

Runtime::~Runtime() = default;

std::unique_ptr<Window> Runtime::createWindow(const WindowSpec& spec) {
  return std::make_unique<QtWindow>(spec);
}

Shell& Runtime::shell() {
  return *impl_->shell;
}

int Runtime::run() {
  // A request to end from the session (logout, shutdown, a terminal) ends the program the way
  // closing its window does: open dialogs answer as if cancelled, the loop returns, and the
  // exit routine stops and joins every search before the process goes.
  os::watchQuitRequests();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [] {
    if (!os::quitRequested()) return;
    while (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
      if (QApplication::activeModalWidget() == modal) break;
    }
    QCoreApplication::quit();
  });
  poll.start(100);
  return QApplication::exec();
}

QWidget* widgetOf(Window& window, ControlId id) {
  auto* qtWindow = dynamic_cast<QtWindow*>(&window);
  return qtWindow == nullptr ? nullptr : qtWindow->widget(id);
}

}  // namespace quorvel::form::qt
