/*
 * Builds a top-level Qt window from a WindowSpec and routes what the program asks of it by control
 * id. The constructor creates each control through makeControl, keyed by id in controls_, and each
 * control's Raise calls raise, which runs the handler registered by on for that id and event.
 * caption, disabled, shown and their setters treat kWindowId as the top widget and pass other ids
 * to control(), which throws for unknown ids. A DrainPump on the top widget delivers worker posts
 * on the window thread, and fitFrame shrinks the client once the frame size is known so the outer
 * size matches the spec.
 */
#include "form/qt/qt_window.hpp"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QScreen>
#include <algorithm>
#include <stdexcept>

#include "form/qt/qt_text.hpp"
#include "form/qt/widgets.hpp"

namespace quorvel::form::qt {

// pump_ is given top_.get(), so top_ must be declared, and thus initialised, before pump_.
QtWindow::QtWindow(const WindowSpec& spec)
    : spec_(spec),
      // Once closed, workers waiting for an answer are let go and later posts are dropped.
      top_(std::make_unique<FormWidget>([this] { fitFrame(); },
                                        [this] { pump_.channel().shutdown(); })),
      pump_(top_.get()) {
  // Title bar with system menu, minimise and close buttons but no maximise button.
  top_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowCloseButtonHint);
  top_->setWindowTitle(toQt(spec.caption));
  top_->setFocusPolicy(Qt::NoFocus);
  QIcon icon;
  const QString iconPath = toQt(spec.iconResource);
  icon.addFile(iconPath, QSize(16, 16));
  icon.addFile(iconPath, QSize(32, 32));
  icon.addFile(iconPath, QSize(48, 48));
  top_->setWindowIcon(icon);
  QPalette palette = top_->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  top_->setPalette(palette);
  top_->setAutoFillBackground(true);
  // Without a frame yet, the client takes the whole outer size.
  top_->setFixedSize(std::max(spec.outerWidth, spec.minClientWidth),
                     std::max(spec.outerHeight, spec.minClientHeight));

  // Built bottom first, so that each new sibling lies above the ones before it.
  for (auto it = spec.controls.rbegin(); it != spec.controls.rend(); ++it) add(*it);
  // Raising in the same order as building leaves the first row of spec.controls on top of its
  // siblings.
  for (auto it = spec.controls.rbegin(); it != spec.controls.rend(); ++it) {
    if (QWidget* w = controls_.at(it->id)->widget()) w->raise();
  }
  // Consecutive ids are chained: order a, b, c makes Tab go from a to b to c.
  for (std::size_t i = 1; i < spec.tabOrder.size(); ++i) {
    QWidget::setTabOrder(widget(spec.tabOrder[i - 1]), widget(spec.tabOrder[i]));
  }
  // Menu rows are built in order, so a menu's row must precede its items, which look it up in
  // controls_.
  for (const ControlSpec& c : spec.menu) add(c);
  for (const AccessibleName& a : spec.accessibleNames) {
    if (QWidget* w = widget(a.id)) w->setAccessibleName(toQt(a.name));
  }

  escape_ = std::make_unique<EscapeFilter>(top_.get());
  qApp->installEventFilter(escape_.get());
}

QtWindow::~QtWindow() {
  // The pump stops first so no worker wakes a window being destroyed, then the filter goes, then
  // handlers are cleared so signals emitted while widgets are destroyed find none.
  pump_.stop();
  qApp->removeEventFilter(escape_.get());
  handlers_.clear();
  top_.reset();
}

void QtWindow::add(const ControlSpec& spec) {
  const ControlId id = spec.id;
  // Each control's Raise captures this and its id, so its events reach raise with that id.
  controls_.emplace(
      id, makeControl(spec, top_.get(), controls_, [this, id](Event event) { raise(id, event); }));
}

Control& QtWindow::control(ControlId id) const {
  const auto it = controls_.find(id);
  if (it == controls_.end()) throw std::out_of_range("no control with this id");
  return *it->second;
}

ListView& QtWindow::list(ControlId id) const {
  auto* view = dynamic_cast<ListView*>(&control(id));
  if (view == nullptr) throw std::invalid_argument("not a list view");
  return *view;
}

QWidget* QtWindow::widget(ControlId id) const {
  if (id == kWindowId) return top_.get();
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second->widget();
}

void QtWindow::on(ControlId id, Event event, std::function<void()> handler) {
  handlers_[{id, event}] = std::move(handler);
}

void QtWindow::raise(ControlId id, Event event) {
  const auto it = handlers_.find({id, event});
  // An empty function counts as no handler.
  if (it == handlers_.end() || !it->second) return;
  // A copy: the handler may register another one for its own event.
  const std::function<void()> handler = it->second;
  handler();
}

void QtWindow::open() {
  // Created is raised before the window is shown, so its handler can fill the controls first.
  raise(kWindowId, Event::Created);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect area = screen->geometry();
    top_->move(area.x() + (area.width() - spec_.outerWidth) / 2,
               area.y() + (area.height() - spec_.outerHeight) / 2);
  }
  // Set before show, as fitFrame does nothing until opened_ is true.
  opened_ = true;
  top_->show();
  fitFrame();
  top_->activateWindow();
}

void QtWindow::close() {
  top_->close();
}

// The outer size is fixed; the client area takes what the frame leaves, but never less than the
// controls need.
void QtWindow::fitFrame() {
  // Runs once, after open and once a frame is reported. E.g. outer 400x300 with a frame 8 wide and
  // 31 high gives a client 392x269, unless the minimum client size is larger; the window is then
  // centred again.
  if (!opened_ || framePlaced_) return;
  const QSize frame = top_->frameGeometry().size() - top_->geometry().size();
  if (frame.isEmpty()) return;  // no frame (yet)
  framePlaced_ = true;
  const QSize client(std::max(spec_.outerWidth - frame.width(), spec_.minClientWidth),
                     std::max(spec_.outerHeight - frame.height(), spec_.minClientHeight));
  if (client != top_->size()) top_->setFixedSize(client);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    top_->move(area.x() + (area.width() - spec_.outerWidth) / 2,
               area.y() + (area.height() - spec_.outerHeight) / 2);
  }
}

std::string QtWindow::caption(ControlId id) const {
  if (id == kWindowId) return toBytes(top_->windowTitle());
  return control(id).caption();
}

void QtWindow::setCaption(ControlId id, std::string_view text) {
  if (id == kWindowId) {
    top_->setWindowTitle(toQt(text));
    return;
  }
  control(id).setCaption(text);
}

bool QtWindow::disabled(ControlId id) const {
  if (id == kWindowId) return !top_->isEnabled();
  return control(id).disabled();
}

void QtWindow::setDisabled(ControlId id, bool disabled) {
  if (id == kWindowId) {
    top_->setEnabled(!disabled);
    return;
  }
  control(id).setDisabled(disabled);
}

bool QtWindow::shown(ControlId id) const {
  // For the window itself this is isVisible, unlike a control's own hide flag.
  if (id == kWindowId) return top_->isVisible();
  return control(id).shown();
}

void QtWindow::setShown(ControlId id, bool shown) {
  if (id == kWindowId) {
    top_->setVisible(shown);
    return;
  }
  control(id).setShown(shown);
}

int QtWindow::interval(ControlId id) const {
  const auto* timer = dynamic_cast<const Timer*>(&control(id));
  // Reading a non-timer's interval gives 0, while setting one throws.
  return timer == nullptr ? 0 : timer->interval();
}

void QtWindow::setInterval(ControlId id, int milliseconds) {
  const auto it = controls_.find(id);
  // An unknown id throws std::invalid_argument here too, not std::out_of_range as control() would.
  auto* timer = it == controls_.end() ? nullptr : dynamic_cast<Timer*>(it->second.get());
  if (timer == nullptr) throw std::invalid_argument("not a timer");
  timer->setInterval(milliseconds);
}

void QtWindow::popupMenu(ControlId menu, Point screen) {
  auto* popup = dynamic_cast<Menu*>(&control(menu));
  if (popup == nullptr) throw std::invalid_argument("not a menu");
  // Returns only after the popup has closed.
  popup->popup(screen);
}

Point QtWindow::cursorPosition() const {
  const QPoint p = QCursor::pos();
  return Point{p.x(), p.y()};
}

}  // namespace quorvel::form::qt
