// The QWidget subclasses behind the controls. Qt's own habits differ from the form runtime's
// rules (radios group by parent, arrow keys move focus, a checked radio unchecks on click, Tab
// moves through item views by cell, pasted CR LF keeps its CR), so these widgets change just
// that and report what the controls turn into events.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTableView>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "form/form.hpp"

namespace quorvel::form::qt {

// The main window's client area.
class FormWidget final : public QWidget {
 public:
  FormWidget(std::function<void()> onFrameKnown, std::function<void()> onClosed);

 protected:
  bool event(QEvent* e) override;

 private:
  std::function<void()> onFrameKnown_;
  std::function<void()> onClosed_;
};

class NamesBox final : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  void insertFromMimeData(const QMimeData* source) override;
};

// A one-line box. It takes only the first line of whatever is put into it (typed, pasted, dropped
// or written by the program), so what it shows is what gets saved. File names are bytes and need
// not be valid UTF-8: the bytes the program wrote stand for as long as the box still shows them,
// and only an edit that changes the text replaces them with the text.
class LineBox final : public QLineEdit {
 public:
  explicit LineBox(QWidget* parent);

  // Raises nothing: the caller decides which event a write raises.
  void write(std::string_view bytes);
  std::string bytes() const;

 private:
  std::string written_;
  QString shown_;
};

class RadioButton final : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;
  RadioButton* partner = nullptr;

 protected:
  void nextCheckState() override;
  void keyPressEvent(QKeyEvent* e) override;
};

// A label that reports left presses and lets nothing else through.
class PressLabel final : public QLabel {
 public:
  PressLabel(QWidget* parent, std::function<void()> onPress);

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  std::function<void()> onPress_;
};

class FrameBox final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Takes drops of local files for a box through the handlers' DropHandler, before the box's own
// drop of text sees them; other drops go on to the box. Install it where the drag events arrive
// (a scroll area's viewport).
class FileDrops final : public QObject {
 public:
  FileDrops(QWidget* target, DropHandler handler);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  DropHandler handler_;
};

class ResultView final : public QTableView {
 public:
  ResultView(QWidget* parent, std::function<void()> onDoubleClick,
             std::function<void()> onRightClick);
  ~ResultView() override;

  // Puts the selected rows' paths on the clipboard, in list order. A large selection is made
  // ready on a thread of its own and lands on the clipboard later, so the window keeps answering.
  void copySelection();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool viewportEvent(QEvent* e) override;

 private:
  void gatherSlice(std::uint64_t copy);
  void finishCopy(std::uint64_t copy);

  std::function<void()> onDoubleClick_;
  std::function<void()> onRightClick_;
  std::uint64_t copies_ = 0;  // only the latest copy reaches the clipboard
  // The copy being gathered: the selected rows' ranges, taken a slice per turn of the loop.
  std::vector<std::pair<int, int>> ranges_;
  std::size_t range_ = 0;
  int nextRow_ = 0;
  std::size_t listed_ = 0;  // the list's size when the copy began: a cleared list ends it
  RowBatch gathered_;
  std::jthread copier_;
};

// Esc closes the window whichever of its controls has the focus, before the control sees it.
class EscapeFilter final : public QObject {
 public:
  explicit EscapeFilter(QWidget* window) : window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace quorvel::form::qt
