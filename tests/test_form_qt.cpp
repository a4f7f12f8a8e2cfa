// The Qt backend on the real widgets offscreen: the form runtime's shared rules (form_rules.cpp)
// through a driver of QTest input, and what only the Qt backend has.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "form/channel.hpp"
#include "form/qt/qt_runtime.hpp"
#include "form/qt/transfer.hpp"
#include "form_driver.hpp"
#include "qt_drops.hpp"
#include "ui/layout.hpp"

namespace quorvel::testing {
namespace {

form::qt::Runtime& runtime() {
  // argc and argv are static so they stay valid for as long as the Runtime that receives them,
  // which is built on the first call and then returned by every later call for the rest of the
  // run.
  static int argc = 1;
  static char name[] = "test_form_qt";
  static char* argv[] = {name, nullptr};
  static auto* instance = new form::qt::Runtime(argc, argv);
  return *instance;
}

// Returns nullptr for controls that have no widget, such as the timer, the menu and its item, as
// the tests below expect.
QWidget* widgetOf(form::Window& window, form::ControlId id) {
  return form::qt::widgetOf(window, id);
}

// Built from the pointer and the length, so the view need not end in a NUL and no bytes past its
// size are read.
QString qt(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string bytes(const QString& s) {
  return s.toUtf8().toStdString();
}

// Drives the shared form rules through real Qt input: each call maps a control id to its widget
// with widgetOf and then sends QTest mouse or key events, or reads the widget's state back.
class QtDriver final : public FormDriver {
 public:
  std::unique_ptr<form::Window> createWindow(const form::WindowSpec& spec) override {
    return runtime().createWindow(spec);
  }
  bool waitActive(form::Window& window) override {
    // Waits on the top-level widget and returns false if it does not become the active window
    // before QTest's timeout.
    return QTest::qWaitForWindowActive(widgetOf(window, form::kWindowId));
  }

  void click(form::Window& window, form::ControlId id, Button button) override {
    // With no position given, QTest clicks at the centre of the widget.
    QTest::mouseClick(widgetOf(window, id), qtButton(button));
  }
  // Clicks go to the viewport because an item view takes its mouse input there; a negative row
  // aims below the rows (see rowPoint).
  void clickRow(form::Window& window, form::ControlId list, int row, Button button,
                Mods mods) override {
    QTableView* view = table(window, list);
    QTest::mouseClick(view->viewport(), qtButton(button), qtMods(mods), rowPoint(view, row));
  }
  void doubleClickRow(form::Window& window, form::ControlId list, int row) override {
    QTableView* view = table(window, list);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rowPoint(view, row));
  }
  void clickListHeader(form::Window& window, form::ControlId list) override {
    QHeaderView* header = table(window, list)->horizontalHeader();
    // x = 20 falls inside the first section, and the click lands halfway down the header.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(20, header->height() / 2));
  }
  // Keys go to whichever widget has focus, falling back to the window when none has, so a test
  // must set focus before pressing.
  void press(form::Window& window, Key key, Mods mods) override {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = widgetOf(window, form::kWindowId);
    Qt::KeyboardModifiers modifiers = qtMods(mods);
    // Keypad Enter maps to Qt::Key_Enter and also carries KeypadModifier, the way Qt reports keys
    // from the keypad.
    if (key == Key::KeypadEnter) modifiers |= Qt::KeypadModifier;
    QTest::keyClick(target, qtKey(key), modifiers);
  }
  void type(form::Window& window, std::string_view text) override {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = widgetOf(window, form::kWindowId);
    QTest::keyClicks(target, qt(text));
  }
  // Call this before the action that opens the popup: that action blocks in the popup's own event
  // loop, and the zero-delay timer fires inside that loop, once the menu is the active popup. A
  // failed ASSERT only leaves the lambda.
  void whenPopupOpens(std::vector<Key> keys) override {
    QTimer::singleShot(0, [this, keys] {
      QWidget* popup = QApplication::activePopupWidget();
      ASSERT_NE(qobject_cast<QMenu*>(popup), nullptr);
      for (Key key : keys) QTest::keyClick(popup, qtKey(key));
    });
  }

  void focus(form::Window& window, form::ControlId id) override {
    widgetOf(window, id)->setFocus(Qt::OtherFocusReason);
  }
  // Walks the main window spec in its order and returns the first control whose widget is the
  // focus widget or an ancestor of it, so focus on a child such as a table's viewport still names
  // the table; returns kNoControl when nothing matches.
  form::ControlId focused(form::Window& window) override {
    QWidget* focus = QApplication::focusWidget();
    for (const form::ControlSpec& c : ui::mainWindowSpec().controls) {
      QWidget* w = widgetOf(window, c.id);
      if (w != nullptr && (w == focus || w->isAncestorOf(focus))) return c.id;
    }
    return kNoControl;
  }
  // Qt's setSelection(start, length) leaves the cursor at start + length, e.g. caret 2 and
  // selected 3 select characters 2 to 5 with the cursor at 5. With nothing selected the caret is
  // placed explicitly. The box must be a QLineEdit.
  void select(form::Window& window, form::ControlId box, int caret, int selected) override {
    auto* edit = qobject_cast<QLineEdit*>(widgetOf(window, box));
    edit->setSelection(caret, selected);
    if (selected == 0) edit->setCursorPosition(caret);
  }
  // The box must be a line edit or a plain text edit; any other kind makes the cast null.
  std::string shownText(form::Window& window, form::ControlId box) override {
    QWidget* w = widgetOf(window, box);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return bytes(edit->text());
    return bytes(qobject_cast<QPlainTextEdit*>(w)->toPlainText());
  }
  int lineCount(form::Window& window, form::ControlId box) override {
    // blockCount counts paragraphs, and an empty document still holds one block, so an empty box
    // reports 1.
    return qobject_cast<QPlainTextEdit*>(widgetOf(window, box))->blockCount();
  }

  void processEvents() override { QApplication::processEvents(); }
  void wait(std::chrono::milliseconds time) override {
    // qWait keeps processing events while it waits, so timers and queued signals run during the
    // delay.
    QTest::qWait(static_cast<int>(time.count()));
  }

  void setClipboardText(std::string_view text) override {
    QApplication::clipboard()->setText(qt(text));
  }
  // Splitting on '\n' keeps empty parts: a trailing newline adds an empty last line, and an empty
  // clipboard yields one empty string.
  std::vector<std::string> clipboardLines() override {
    std::vector<std::string> lines;
    for (const QString& line : QApplication::clipboard()->text().split('\n')) {
      lines.push_back(bytes(line));
    }
    return lines;
  }
  // No mime data and data that localPaths cannot read as local paths both yield an empty list.
  std::vector<std::string> clipboardFiles() override {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (data == nullptr) return {};
    return form::qt::localPaths(*data).value_or(std::vector<std::string>{});
  }

  void dropFiles(form::Window& window, form::ControlId box,
                 const std::vector<std::string>& paths) override {
    testing::dropFiles(widgetOf(window, box), paths);
  }
  // The enter and drop events are sent synchronously, with no move events between them; the result
  // is always true, whatever the widget did with the drop.
  bool dropText(form::Window& window, form::ControlId box, std::string_view text) override {
    QWidget* edit = widgetOf(window, box);
    QMimeData mime;
    mime.setText(qt(text));
    // Dragged in and dropped at the far end of the text.
    const QPoint at(edit->width() - 4, edit->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &drop);
    return true;
  }

 private:
  static Qt::MouseButton qtButton(Button b) {
    // Every button other than Left is sent as the right button.
    return b == Button::Left ? Qt::LeftButton : Qt::RightButton;
  }
  static Qt::KeyboardModifiers qtMods(Mods m) {
    Qt::KeyboardModifiers modifiers;
    if (m.shift) modifiers |= Qt::ShiftModifier;
    if (m.ctrl) modifiers |= Qt::ControlModifier;
    return modifiers;
  }
  // Enter is the main keyboard's Key_Return and KeypadEnter is Key_Enter; any enumerator not
  // listed falls through to Key_unknown.
  static Qt::Key qtKey(Key key) {
    switch (key) {
      case Key::Tab:
        return Qt::Key_Tab;
      case Key::Enter:
        return Qt::Key_Return;
      case Key::KeypadEnter:
        return Qt::Key_Enter;
      case Key::Escape:
        return Qt::Key_Escape;
      case Key::Space:
        return Qt::Key_Space;
      case Key::Backspace:
        return Qt::Key_Backspace;
      case Key::Up:
        return Qt::Key_Up;
      case Key::Down:
        return Qt::Key_Down;
      case Key::Left:
        return Qt::Key_Left;
      case Key::Right:
        return Qt::Key_Right;
      case Key::Home:
        return Qt::Key_Home;
      case Key::End:
        return Qt::Key_End;
      case Key::A:
        return Qt::Key_A;
      case Key::C:
        return Qt::Key_C;
      case Key::V:
        return Qt::Key_V;
      case Key::X:
        return Qt::Key_X;
      case Key::Z:
        return Qt::Key_Z;
    }
    return Qt::Key_unknown;
  }
  static QTableView* table(form::Window& window, form::ControlId list) {
    return qobject_cast<QTableView*>(widgetOf(window, list));
  }
  // A negative row gives a point 30 px from the left and 5 px above the viewport's bottom, empty
  // space when the rows do not fill the view; otherwise it is the centre of the row's first cell.
  static QPoint rowPoint(QTableView* view, int row) {
    if (row < 0) return QPoint(30, view->viewport()->height() - 5);
    return view->visualRect(view->model()->index(row, 0)).center();
  }
};

}  // namespace

// The shared tests reach the backend through this; calling runtime() here makes sure the Qt
// application exists before the driver is used.
FormDriver& driver() {
  static QtDriver instance;
  runtime();
  return instance;
}

namespace {

using namespace ui;
using form::ControlId;
using form::ControlSpec;
using form::Event;
using form::Kind;
using form::kWindowId;
using form::RowBatch;

// What only the Qt widgets have, on the same window as the shared rules.
class FormQt : public FormFixture {
 protected:
  // Null for controls without a widget; callers that dereference it need a control that has one.
  QWidget* w(ControlId id) { return widgetOf(*window, id); }
  QWidget* top() { return w(kWindowId); }
  template <typename T>
  T* as(ControlId id) {
    return qobject_cast<T*>(w(id));
  }
  QTableView* list() { return as<QTableView>(超级列表框1); }
  QPoint rowCenter(int row) { return list()->visualRect(list()->model()->index(row, 0)).center(); }
};

// Rows as the desktop takes them: file URLs with every byte of the name kept, and the paths as
// text.
struct Offered {
  QByteArray uris;
  QByteArray copied;
  QString text;
};
Offered offered(const QMimeData& data) {
  return {data.data("text/uri-list"), data.data("x-special/gnome-copied-files"), data.text()};
}

TEST_F(FormQt, WindowGeometryFlagsAndIcon) {
  QWidget* t = top();
  // Offscreen has no frame: the client takes the whole outer size, more than the controls need.
  EXPECT_EQ(t->frameGeometry().size(), QSize(760, 507));
  EXPECT_GE(t->width(), 752);
  EXPECT_GE(t->height(), 472);
  EXPECT_EQ(t->minimumSize(), t->maximumSize());  // not resizable
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The window is centred by its outer size; on a 1024 by 768 screen the top left would be ((1024
  // - 760) / 2, (768 - 507) / 2) = (132, 130), with integer division.
  EXPECT_EQ(t->frameGeometry().topLeft(),
            QPoint((screen.width() - 760) / 2, (screen.height() - 507) / 2));
  const Qt::WindowFlags flags = t->windowFlags();
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_EQ(window->caption(kWindowId), kCaption);
  const QIcon icon = t->windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_FALSE(icon.pixmap(16, 16).isNull());
  EXPECT_FALSE(icon.pixmap(32, 32).isNull());
  EXPECT_EQ(t->palette().color(QPalette::Window), t->palette().color(QPalette::Button));

  struct Placed {
    ControlId id;
    ControlId parent;
    QRect rect;
  };
  // Each rect is relative to the named parent, not to the window.
  const Placed placed[] = {
      {编辑框_文件名, kWindowId, {6, 119, 266, 297}},
      {超级列表框1, kWindowId, {277, 120, 475, 296}},
      {透明标签1, kWindowId, {11, 125, 240, 272}},
      {单选框_模糊搜索, 外形框2, {8, 27, 576, 16}},
      {单选框_指定路径, 外形框1, {175, 5, 145, 24}},
      {按钮_删除原始路径文件, kWindowId, {437, 424, 211, 30}},
  };
  for (const Placed& p : placed) {
    EXPECT_EQ(w(p.id)->geometry(), p.rect) << p.id;
    EXPECT_EQ(w(p.id)->parentWidget(), w(p.parent)) << p.id;
  }
  // The radio sits at (8, 27) in its frame, so the chain of parents above it adds (8, 69) to reach
  // the window's (16, 96).
  EXPECT_EQ(w(单选框_模糊搜索)->mapTo(t, QPoint(0, 0)), QPoint(16, 96));
  EXPECT_EQ(w(时钟1), nullptr);
}

TEST_F(FormQt, ZOrderFollowsTheTableTopmostFirst) {
  // Among siblings, children() runs from the bottom to the top.
  const QObjectList siblings = top()->children();
  int previous = siblings.size();
  for (const ControlSpec& c : mainWindowSpec().controls) {
    if (c.parent != kWindowId || c.kind == Kind::Timer) continue;
    const int at = siblings.indexOf(w(c.id));
    ASSERT_GE(at, 0) << static_cast<int>(c.id);
    EXPECT_LT(at, previous) << static_cast<int>(c.id);
    previous = at;
  }
  // The hint receives presses over the names box; the strip it leaves free is the box's.
  EXPECT_EQ(top()->childAt(QPoint(100, 200)), w(透明标签1));
  QWidget* strip = top()->childAt(QPoint(258, 200));
  EXPECT_TRUE(strip == w(编辑框_文件名) || w(编辑框_文件名)->isAncestorOf(strip));
}

TEST_F(FormQt, CaptionsFitTheirControls) {
  for (const ControlSpec& c : mainWindowSpec().controls) {
    if (c.kind != Kind::Label && c.kind != Kind::Radio && c.kind != Kind::CheckBox &&
        c.kind != Kind::Button) {
      continue;
    }
    QWidget* widget = w(c.id);
    const QFontMetrics metrics(widget->font());
    EXPECT_LE(metrics.height(), c.rect.height) << static_cast<int>(c.id);
    // Room beside a box's indicator or inside a button's bevel.
    const int room =
        c.kind == Kind::Label ? c.rect.width : c.rect.width - (c.kind == Kind::Button ? 8 : 20);
    EXPECT_LE(metrics.horizontalAdvance(
                  QString::fromUtf8(c.caption.data(), static_cast<int>(c.caption.size()))),
              room)
        << static_cast<int>(c.id);
  }
}

// Rows are clicked in the order 2, 0, 1, yet every format lists them as 0, 1, 2. The URI list ends
// each line with CR LF, while the copied-files format starts with "copy" and has no trailing
// newline.
TEST_F(FormQt, ListDragsItsSelectedRowsOutAsFilesCopiedOrLinkedNeverMoved) {
  appendRows({"/a/0 1.jpg", "/a/\xff\xfe.jpg", "/a/%#?.jpg", "/a/3.jpg"});
  ASSERT_TRUE(list()->dragEnabled());
  EXPECT_EQ(list()->dragDropMode(), QAbstractItemView::DragOnly);
  EXPECT_EQ(list()->model()->supportedDragActions(), Qt::CopyAction | Qt::LinkAction);
  EXPECT_TRUE(list()->model()->flags(list()->model()->index(0, 0)) & Qt::ItemIsDragEnabled);
  EXPECT_FALSE(list()->acceptDrops());

  // Selected in another order than the list's: the drag still lists them in the list's order.
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCenter(2));
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter(0));
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter(1));
  std::unique_ptr<QMimeData> data(
      list()->model()->mimeData(list()->selectionModel()->selectedIndexes()));
  ASSERT_NE(data, nullptr);
  const Offered o = offered(*data);
  EXPECT_EQ(o.uris, "file:///a/0%201.jpg\r\nfile:///a/%FF%FE.jpg\r\nfile:///a/%25%23%3F.jpg\r\n");
  EXPECT_EQ(o.copied, "copy\nfile:///a/0%201.jpg\nfile:///a/%FF%FE.jpg\nfile:///a/%25%23%3F.jpg");
  EXPECT_EQ(o.text, QString::fromUtf8("/a/0 1.jpg\n/a/\xff\xfe.jpg\n/a/%#?.jpg"));
  // What a file manager reads back names the very same bytes.
  ASSERT_EQ(data->urls().size(), 3);
  // Reading the URLs back gives the same percent-escaped bytes that were written.
  EXPECT_EQ(data->urls()[1].toEncoded(), "file:///a/%FF%FE.jpg");
  EXPECT_TRUE(raised.empty());
}

TEST_F(FormQt, FolderDialogGivesTheExactBytesOfATypedFolder) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in the buffer itself, which is why pattern is passed as a writable
  // string.
  const std::string base = mkdtemp(pattern.data());
  const std::string folder = base + "/\xe7\x85\xa7\xe7\x89\x87 2023 #1";
  std::filesystem::create_directories(folder);
  QString title;
  // The path field is typed into, as a user can, and Enter accepts it.
  QTimer answer;
  // chooseFolder blocks in its own modal loop, so this timer polls every 10 ms until the dialog is
  // the active modal widget, then stops itself, types the path and presses Return.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    answer.stop();
    title = dialog->windowTitle();
    // The field is found by its object name; if the dialog has no such child the ASSERT only
    // leaves the lambda and no folder is chosen.
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setText(QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size())));
    QTest::keyClick(field, Qt::Key_Return);
  });
  answer.start(10);
  const std::optional<std::string> chosen = runtime().shell().chooseFolder("选择目录");
  answer.stop();
  // The temporary folder is removed before any expectation can stop the test, so a failure leaves
  // nothing behind.
  std::filesystem::remove_all(base);
  EXPECT_EQ(title, QStringLiteral("选择目录"));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, folder);
}

TEST_F(FormQt, EveryControlHasAnAccessibleName) {
  // What a screen reader says for each control: its caption, or the label beside it.
  for (const ControlSpec& c : mainWindowSpec().controls) {
    // Controls without a widget are skipped; the rest must each have a non-blank accessible name.
    QWidget* widget = widgetOf(*window, c.id);
    if (widget == nullptr) continue;  // the timer
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(face, nullptr) << static_cast<int>(c.id);
    EXPECT_FALSE(face->text(QAccessible::Name).trimmed().isEmpty()) << static_cast<int>(c.id);
  }
  auto name = [&](ControlId id) {
    return QAccessible::queryAccessibleInterface(widgetOf(*window, id))
        ->text(QAccessible::Name)
        .toStdString();
  };
  EXPECT_EQ(name(编辑框_搜索路径), "搜索路径");
  EXPECT_EQ(name(编辑框_保存路径), "保存路径");
  EXPECT_EQ(name(按钮_搜索路径), "选择搜索路径");
  EXPECT_EQ(name(按钮_立即搜索), "立即搜索");
  EXPECT_TRUE(name(单选框_模糊搜索).starts_with("模糊搜索"));
  EXPECT_EQ(name(超级列表框1), "文件路径(双击可以打开，右键可以复制选定的文件)");
}

TEST_F(FormQt, WidgetsKeepTheirOwnSettings) {
  // The ampersand is doubled so the button shows it as a character and not as a shortcut marker.
  window->setCaption(按钮_立即搜索, "A&B");
  EXPECT_EQ(as<QPushButton>(按钮_立即搜索)->text(), "A&&B");
  auto* button = as<QPushButton>(按钮_立即搜索);
  // The button is neither default nor auto-default, so Enter elsewhere in the window does not
  // press it.
  EXPECT_FALSE(button->isDefault());
  EXPECT_FALSE(button->autoDefault());
  EXPECT_EQ(as<QPlainTextEdit>(编辑框_文件名)->lineWrapMode(), QPlainTextEdit::NoWrap);
  for (ControlId id : {标签_状态, 标签1, 外形框1, 透明标签1}) {
    EXPECT_EQ(w(id)->focusPolicy(), Qt::NoFocus) << id;
  }
  auto* hint = as<QLabel>(透明标签1);
  EXPECT_EQ(hint->palette().color(QPalette::WindowText), QColor(192, 192, 192));
  EXPECT_FALSE(hint->autoFillBackground());
  EXPECT_TRUE(hint->wordWrap());
  // Six newlines, so the hint shows seven lines.
  EXPECT_EQ(hint->text().count('\n'), 6);
  QHeaderView* header = list()->horizontalHeader();
  // The only column is 600 px wide, more than the list's 475 px.
  EXPECT_EQ(header->sectionSize(0), 600);
  // Sorting stays off, so rows keep the order they were appended in.
  EXPECT_FALSE(list()->isSortingEnabled());
  appendRows({"/a/\xff\xfe.jpg"});
  EXPECT_EQ(list()->model()->index(0, 0).data().toString(), QString::fromUtf8("/a/\xff\xfe.jpg"));
}

TEST_F(FormQt, TimerRestartsOnlyForAnotherInterval) {
  const QList<QTimer*> timers = top()->findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(timers.size(), 1);
  QTimer* timer = timers.front();
  EXPECT_FALSE(timer->isActive());
  window->setInterval(时钟1, 1000);
  EXPECT_TRUE(timer->isActive());
  QTest::qWait(300);
  // Setting the interval it already has keeps the running count: after about 300 ms, at most 800
  // ms of the 1000 remain. A different interval restarts from the full 2000, and 0 stops the
  // timer.
  window->setInterval(时钟1, 1000);  // the same again: the count goes on
  EXPECT_LE(timer->remainingTime(), 800);
  window->setInterval(时钟1, 2000);  // another: restarts
  EXPECT_GT(timer->remainingTime(), 1500);
  window->setInterval(时钟1, 0);
  EXPECT_FALSE(timer->isActive());
}

// Names that are not text keep every byte on the clipboard, as file URLs.
TEST_F(FormQt, CopiedPathsKeepBytesThatAreNotText) {
  appendRows({"/a/0.jpg", "/b/\xff.jpg", "/c/2 x.jpg"});
  list()->setFocus();
  // Ctrl+A selects every row and Ctrl+C copies them, giving the clipboard the same three formats a
  // drag offers.
  QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
  const QMimeData* all = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(offered(*all).text, QString::fromUtf8("/a/0.jpg\n/b/\xff.jpg\n/c/2 x.jpg"));
  EXPECT_EQ(offered(*all).uris, "file:///a/0.jpg\r\nfile:///b/%FF.jpg\r\nfile:///c/2%20x.jpg\r\n");
  EXPECT_EQ(offered(*all).copied, "copy\nfile:///a/0.jpg\nfile:///b/%FF.jpg\nfile:///c/2%20x.jpg");
}

// Drops that name anything but local files are refused without asking; only a copy is taken;
// the drag sees whether it would be taken.
TEST_F(FormQt, DropsOfOtherHostsSchemesOrMovesAreRefused) {
  std::vector<std::vector<std::string>> taken;
  bool accepts = true, takes = true;
  // The first callable decides at drag enter whether the paths are taken; the second receives them
  // at the drop and its result decides whether the drop succeeds.
  form::DropHandler handler{[&](const std::vector<std::string>&) { return accepts; },
                            [&](const std::vector<std::string>& paths) {
                              taken.push_back(paths);
                              return takes;
                            }};
  window->onDrop(编辑框_搜索路径, handler);
  const std::string odd = "/d/\xc4\xe3 %#";
  struct Case {
    const char* what;
    QByteArray uris;
    Qt::DropActions offered;
    bool accepts, takes;
    DropOutcome expected;
    std::vector<std::vector<std::string>> taken;
  };
  const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  // expected holds {entered, dropped}; taken lists each path set handed to the second callable. A
  // list mixing a local and a remote URL is refused whole, and localhost counts as local.
  const Case cases[] = {
      {"exact bytes that are not text", uriList({odd}), all, true, true, {true, true}, {{odd}}},
      {"a localhost URL", "file://localhost/x\r\n", all, true, true, {true, true}, {{"/x"}}},
      {"refused by the handler", uriList({"/a"}), all, false, true, {false, false}, {}},
      {"refused when it lands", uriList({"/a"}), all, true, false, {true, false}, {{"/a"}}},
      {"another host", "file://server/x\r\n", all, true, true, {false, false}, {}},
      {"another scheme", "https://example.org/x\r\n", all, true, true, {false, false}, {}},
      {"a local and a remote",
       uriList({"/a"}) + "sftp://h/b\r\n",
       all,
       true,
       true,
       {false, false},
       {}},
      {"only a move offered", uriList({"/a"}), Qt::MoveAction, true, true, {false, false}, {}},
  };
  for (const Case& c : cases) {
    taken.clear();
    accepts = c.accepts;
    takes = c.takes;
    QMimeData data;
    data.setData("text/uri-list", c.uris);
    data.setText("not inserted");
    // The drop must never insert the mime text into the box, whether it is refused or taken, so
    // the box stays empty in every case.
    const auto outcome = dropOn(w(编辑框_搜索路径), data, c.offered);
    EXPECT_EQ(outcome.entered, c.expected.entered) << c.what;
    EXPECT_EQ(outcome.dropped, c.expected.dropped) << c.what;
    EXPECT_EQ(taken, c.taken) << c.what;
    EXPECT_EQ(window->content(编辑框_搜索路径), "") << c.what;
  }
  // Text without files is still the box's own drop.
  QMimeData text;
  text.setText("typed");
  // Data with no URI list is left to the line edit's own drop handling.
  EXPECT_TRUE(dropOn(w(编辑框_搜索路径), text).entered);
}

// An item triggered by the program while the popup runs: Chosen still after the popup's handler.
TEST_F(FormQt, ChosenByTheProgramWaitsForThePopupToClose) {
  std::vector<std::string> order;
  window->on(文件复制到, Event::Chosen, [&] { order.push_back("chosen"); });
  window->on(超级列表框1, Event::RightClick, [&] {
    order.push_back("popup");
    window->popupMenu(菜单, window->cursorPosition());
    order.push_back("returned");
  });
  // Runs inside the popup's nested loop: the item is triggered there, but processing events in
  // that loop must not deliver Chosen.
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    menu->actions().first()->trigger();
    QApplication::processEvents();  // the nested loop must not deliver it yet
    menu->close();
  });
  // The click blocks until the menu closes, because popupMenu runs its loop inside the RightClick
  // handler; only the outer processEvents then delivers Chosen after "returned".
  QTest::mouseClick(list()->viewport(), Qt::RightButton, {}, QPoint(30, 30));
  EXPECT_EQ(order, (std::vector<std::string>{"popup", "returned"}));
  QApplication::processEvents();
  EXPECT_EQ(order, (std::vector<std::string>{"popup", "returned", "chosen"}));
}

// The menu and its item are the real QMenu and QAction; neither is a widget of the window.
TEST_F(FormQt, MenuIsAQMenuOfTheWindow) {
  // The menu is a direct child of the top-level widget and holds exactly one action, the item.
  const QList<QMenu*> menus = top()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(menus.size(), 1);
  QMenu* menu = menus.front();
  ASSERT_EQ(menu->actions().size(), 1);
  QAction* item = menu->actions().front();
  EXPECT_EQ(w(菜单), nullptr);
  EXPECT_EQ(w(文件复制到), nullptr);
  window->setCaption(菜单, "另一个");
  window->setCaption(文件复制到, "复制 & 移动");
  EXPECT_EQ(menu->title(), "另一个");
  // Unlike the button's caption, the item's text keeps the ampersand as given, without doubling
  // it.
  EXPECT_EQ(item->text(), "复制 & 移动");
  window->setDisabled(文件复制到, true);
  // Disabling the control disables the QAction itself.
  EXPECT_FALSE(item->isEnabled());
}

}  // namespace
}  // namespace quorvel::testing
