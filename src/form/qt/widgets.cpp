#include "form/qt/widgets.hpp"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QValidator>
#include <algorithm>
#include <utility>

#include "form/qt/qt_text.hpp"
#include "form/qt/row_model.hpp"
#include "form/qt/transfer.hpp"

namespace quorvel::form::qt {
namespace {

class FirstLine final : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& input, int& pos) const override {
    const auto brk = std::find_if(input.cbegin(), input.cend(),
                                  [](QChar c) { return c == u'\r' || c == u'\n'; });
    if (brk == input.cend()) return Acceptable;
    // The box never holds a break, so this one came with the text just put in, which ends at
    // the caret: what lies after the caret was there before and stays.
    const auto at = static_cast<int>(brk - input.cbegin());
    input.remove(at, pos > at ? pos - at : input.size() - at);
    pos = at;
    return Acceptable;
  }
};

}  // namespace

FormWidget::FormWidget(std::function<void()> onFrameKnown, std::function<void()> onClosed)
    : onFrameKnown_(std::move(onFrameKnown)), onClosed_(std::move(onClosed)) {}

bool FormWidget::event(QEvent* e) {
  const bool handled = QWidget::event(e);
  if (e->type() == QEvent::Close && e->isAccepted()) onClosed_();
  // A window manager reports the frame some time after the window is shown.
  if (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show) {
    onFrameKnown_();
  }
  return handled;
}

// Pasted CR LF would otherwise keep its CR and show every line twice broken.
void NamesBox::insertFromMimeData(const QMimeData* source) {
  if (source == nullptr || !source->hasText()) return;
  QString text = source->text();
  text.replace(QStringLiteral("\r\n"), "\n");
  insertPlainText(text);
}

LineBox::LineBox(QWidget* parent) : QLineEdit(parent) {
  setValidator(new FirstLine(this));
}

void LineBox::write(std::string_view bytes) {
  written_.assign(bytes.substr(0, bytes.find_first_of("\r\n")));
  const QSignalBlocker quiet(this);
  setText(toQt(written_));
  shown_ = text();
}

std::string LineBox::bytes() const {
  return text() == shown_ ? written_ : toBytes(text());
}

// A click on a selected radio keeps it selected (and still counts as a click).
void RadioButton::nextCheckState() {
  setChecked(true);
}

void RadioButton::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
      // A pair has two radios: every arrow moves to the other one and selects it.
      if (partner != nullptr && partner->isEnabled() && !partner->isHidden()) {
        partner->setFocus(Qt::OtherFocusReason);
        partner->click();
      }
      e->accept();
      return;
    default:
      QRadioButton::keyPressEvent(e);
  }
}

PressLabel::PressLabel(QWidget* parent, std::function<void()> onPress)
    : QLabel(parent), onPress_(std::move(onPress)) {}

void PressLabel::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    e->accept();
    onPress_();
    return;
  }
  QLabel::mousePressEvent(e);
}

void FrameBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(0, 0, width() - 1, height() - 1);
}

FileDrops::FileDrops(QWidget* target, DropHandler handler)
    : QObject(target), handler_(std::move(handler)) {
  target->setAcceptDrops(true);
  target->installEventFilter(this);
}

bool FileDrops::eventFilter(QObject*, QEvent* e) {
  const QEvent::Type type = e->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* drop = static_cast<QDropEvent*>(e);
  const QMimeData* data = drop->mimeData();
  if (data == nullptr || !data->hasUrls()) return false;  // text: the box's own business
  // Files never fall through to the box, which would insert their URLs as text.
  const auto paths = localPaths(*data);
  const bool offered = (drop->possibleActions() & Qt::CopyAction) != 0;
  bool taken = offered && paths && handler_.accepts && handler_.accepts(*paths);
  if (taken && type == QEvent::Drop) taken = handler_.take && handler_.take(*paths);
  if (taken) {
    // The originals stay where they are, whatever the source proposed.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
  } else {
    drop->setDropAction(Qt::IgnoreAction);
    drop->ignore();
  }
  return true;
}

ResultView::ResultView(QWidget* parent, std::function<void()> onDoubleClick,
                       std::function<void()> onRightClick)
    : QTableView(parent),
      onDoubleClick_(std::move(onDoubleClick)),
      onRightClick_(std::move(onRightClick)) {}

// The copier posts to this view: it must be done before the view goes.
ResultView::~ResultView() {
  copier_ = {};
}

namespace {

// Rows gathered per turn of the event loop, and the most made ready on the window thread at once:
// each well under a tenth of a second.
constexpr int kSliceRows = 65'536;
constexpr std::size_t kAtOnce = 20'000;

}  // namespace

void ResultView::copySelection() {
  const auto* rows = dynamic_cast<const RowModel*>(model());
  if (rows == nullptr) return;
  std::vector<std::pair<int, int>> ranges;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    ranges.emplace_back(range.top(), range.bottom());
  }
  if (ranges.empty()) return;
  std::sort(ranges.begin(), ranges.end());
  const std::uint64_t copy = ++copies_;
  copier_ = {};  // an older copy still being made is dropped
  ranges_ = std::move(ranges);
  range_ = 0;
  nextRow_ = 0;
  listed_ = rows->rows().size();
  gathered_.clear();
  gatherSlice(copy);
}

// Takes the next slice of the selected rows' texts; the rest follows on a later turn, so the
// window answers in between.
void ResultView::gatherSlice(std::uint64_t copy) {
  const auto* rows = dynamic_cast<const RowModel*>(model());
  if (copy != copies_ || rows == nullptr || rows->rows().size() < listed_) return;
  int budget = kSliceRows;
  for (; range_ < ranges_.size() && budget > 0; ++range_) {
    const auto [top, bottom] = ranges_[range_];
    int row = std::max(top, nextRow_);
    for (; row <= bottom && budget > 0; ++row, --budget) {
      gathered_.add(rows->rows().text(static_cast<std::size_t>(row)), 0);
    }
    nextRow_ = row;
    if (row <= bottom) break;  // this range goes on in the next slice
  }
  if (range_ < ranges_.size()) {
    QTimer::singleShot(0, this, [this, copy] { gatherSlice(copy); });
    return;
  }
  finishCopy(copy);
}

void ResultView::finishCopy(std::uint64_t copy) {
  RowBatch paths = std::move(gathered_);
  gathered_ = {};
  if (paths.size() <= kAtOnce) {
    QGuiApplication::clipboard()->setMimeData(toMimeData(*pathsPayload(paths)));
    return;
  }
  // The clipboard's data is made on the copier's thread too: a file list of a million URLs takes
  // Qt most of a second to take in. It is handed to the window thread, which the clipboard
  // belongs to, once made.
  QThread* window = thread();
  copier_ = std::jthread([this, copy, window, paths = std::move(paths)](std::stop_token stop) {
    auto payload = pathsPayload(paths, stop);
    if (!payload) return;
    // Made here, it belongs to this thread until it is moved to the window's.
    struct Owned {
      QMimeData* data = nullptr;
      ~Owned() {
        if (data != nullptr) data->deleteLater();
      }
    };
    auto owned = std::make_shared<Owned>();
    owned->data = toMimeData(std::move(*payload));
    owned->data->moveToThread(window);
    if (stop.stop_requested()) return;
    QMetaObject::invokeMethod(
        this,
        [this, copy, owned] {
          // The clipboard owns it from here.
          if (copy == copies_)
            QGuiApplication::clipboard()->setMimeData(std::exchange(owned->data, nullptr));
        },
        Qt::QueuedConnection);
  });
}

void ResultView::keyPressEvent(QKeyEvent* e) {
  if (e->matches(QKeySequence::Copy)) {
    copySelection();
    e->accept();
    return;
  }
  if (e->matches(QKeySequence::SelectAll)) {
    selectAll();
    e->accept();
    return;
  }
  const Qt::KeyboardModifiers plain = e->modifiers() & ~Qt::KeypadModifier;
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && plain == Qt::NoModifier) {
    onDoubleClick_();
    e->accept();
    return;
  }
  QTableView::keyPressEvent(e);
}

// Raised on rows and on empty space alike; the first click has selected the row already.
void ResultView::mouseDoubleClickEvent(QMouseEvent* e) {
  QTableView::mouseDoubleClickEvent(e);
  if (e->button() == Qt::LeftButton) onDoubleClick_();
}

// A right press selects an unselected row under it and otherwise leaves the selection alone,
// so that the menu's action works on what the user had selected.
void ResultView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    const QModelIndex index = indexAt(e->position().toPoint());
    if (!index.isValid() || selectionModel()->isSelected(index)) {
      setFocus(Qt::MouseFocusReason);
      e->accept();
      return;
    }
  }
  QTableView::mousePressEvent(e);
}

void ResultView::mouseReleaseEvent(QMouseEvent* e) {
  QTableView::mouseReleaseEvent(e);
  if (e->button() == Qt::RightButton && viewport()->rect().contains(e->position().toPoint())) {
    onRightClick_();
  }
}

bool ResultView::viewportEvent(QEvent* e) {
  if (e->type() != QEvent::ToolTip) return QTableView::viewportEvent(e);
  // The whole text, only for a row that does not fit its column.
  auto* help = static_cast<QHelpEvent*>(e);
  const QModelIndex index = indexAt(help->pos());
  if (index.isValid()) {
    const QString text = index.data().toString();
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    if (fontMetrics().horizontalAdvance(text) + 2 * margin > columnWidth(0)) {
      QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
      return true;
    }
  }
  QToolTip::hideText();
  e->ignore();
  return true;
}

bool EscapeFilter::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
  if (static_cast<QKeyEvent*>(e)->key() != Qt::Key_Escape) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || window_ == nullptr || widget->window() != window_) return false;
  if (e->type() == QEvent::ShortcutOverride) {
    e->accept();  // keeps the key from becoming a shortcut elsewhere
    return true;
  }
  window_->close();
  return true;
}

}  // namespace quorvel::form::qt
