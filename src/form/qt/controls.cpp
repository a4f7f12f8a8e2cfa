/*
 * Wraps each Qt widget a form row describes and answers the handler API on it. makeControl hands
 * the row to build, which picks the class by kind and takes the parent widget from the window or
 * an already built control; place then applies the row's geometry, focus and enabled flag. Widget
 * signals call the control's Raise, so each event reaches the window with the control's id. Radios
 * are paired by parent id, and menu items send their Chosen through their Menu, which holds it
 * back while a popup is open.
 */
#include "form/qt/controls.hpp"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "form/qt/qt_text.hpp"
#include "form/qt/row_model.hpp"
#include "form/qt/widgets.hpp"

namespace quorvel::form::qt {

// The base kind throws instead of ignoring the handler, so attaching drops to a control other than
// the two edit boxes fails at the call.
void Control::takeDrops(DropHandler) {
  throw std::invalid_argument("this control takes no drops");
}

bool WidgetControl::disabled() const {
  return !widget_->isEnabled();
}

void WidgetControl::setDisabled(bool disabled) {
  widget_->setEnabled(!disabled);
}

bool WidgetControl::shown() const {
  // isHidden reads only this widget's own hide flag, so a control reads as shown while its frame
  // or window is hidden or not yet opened.
  return !widget_->isHidden();
}

void WidgetControl::setShown(bool shown) {
  widget_->setVisible(shown);
}

// widget() returns the LineBox just passed to the base, so the static_cast in the initialiser list
// is exact.
Edit::Edit(const ControlSpec& spec, QWidget* parent, Raise raise)
    : WidgetControl(spec, new LineBox(parent)),
      box_(static_cast<LineBox*>(widget())),
      raise_(std::move(raise)) {
  // The caption is written before the signal is connected, so the starting text raises no
  // ContentChanged.
  box_->write(spec.caption);
  // textChanged fires for typed and for programmatic changes; the lambda holds its own copy of
  // raise_.
  QObject::connect(box_, &QLineEdit::textChanged, box_,
                   [raise = raise_] { raise(Event::ContentChanged); });
}

std::string Edit::content() const {
  return box_->bytes();
}

void Edit::setContent(std::string_view text) {
  box_->write(text);
  raise_(Event::ContentChanged);
}

void Edit::setCaption(std::string_view text) {
  box_->write(text);
}

void Edit::takeDrops(DropHandler handler) {
  new FileDrops(box_, std::move(handler));
}

MultiEdit::MultiEdit(const ControlSpec& spec, QWidget* parent, Raise raise)
    : WidgetControl(spec, new NamesBox(parent)),
      box_(static_cast<QPlainTextEdit*>(widget())),
      raise_(std::move(raise)) {
  box_->setLineWrapMode(QPlainTextEdit::NoWrap);
  box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves focus to the next control instead of inserting a tab character.
  box_->setTabChangesFocus(true);
  // Stored CR LF pairs become the LF the widget uses, so "a\r\nb" shows as two lines.
  box_->setPlainText(linesToQt(spec.caption));
  // Connected after the initial text, so construction raises nothing, although setPlainText emits
  // textChanged.
  QObject::connect(box_, &QPlainTextEdit::textChanged, box_,
                   [raise = raise_] { raise(Event::ContentChanged); });
}

std::string MultiEdit::content() const {
  // The widget's LF line ends go back to CR LF, so two typed lines "a" and "b" read as "a\r\nb".
  return linesToBytes(box_->toPlainText());
}

void MultiEdit::setContent(std::string_view text) {
  {
    // Blocked so setPlainText and the cursor move emit no textChanged; the inner scope lifts the
    // block before raising, so edits the handler makes to this box signal as usual.
    const QSignalBlocker quiet(box_);
    box_->setPlainText(linesToQt(text));
    // Written text reads as appended: the caret goes to its end and the box scrolls there.
    box_->moveCursor(QTextCursor::End);
  }
  raise_(Event::ContentChanged);
}

void MultiEdit::setCaption(std::string_view text) {
  // A caption write is silent: the blocker keeps setPlainText from raising ContentChanged.
  const QSignalBlocker quiet(box_);
  box_->setPlainText(linesToQt(text));
}

// A scroll area gets its drag events on the viewport.
void MultiEdit::takeDrops(DropHandler handler) {
  new FileDrops(box_->viewport(), std::move(handler));
}

ButtonControl::ButtonControl(const ControlSpec& spec, QAbstractButton* button)
    : WidgetControl(spec, button), button_(button) {}

std::string ButtonControl::caption() const {
  // Undoes buttonText's doubling: the stored text "Save && Exit" reads back as "Save & Exit".
  return buttonCaption(button_->text());
}

void ButtonControl::setCaption(std::string_view text) {
  button_->setText(buttonText(text));
}

Button::Button(const ControlSpec& spec, QWidget* parent, Raise raise)
    : ButtonControl(spec, new QPushButton(buttonText(spec.caption), parent)) {
  auto* push = static_cast<QPushButton*>(button());
  // Neither auto-default nor default, so pressing Enter elsewhere does not click this button.
  push->setAutoDefault(false);
  push->setDefault(false);
  QObject::connect(push, &QPushButton::clicked, push,
                   [raise = std::move(raise)] { raise(Event::Clicked); });
}

bool Checkable::checked() const {
  return button()->isCheckable() && button()->isChecked();
}

void Checkable::setChecked(bool on) {
  button()->setChecked(on);
}

CheckBox::CheckBox(const ControlSpec& spec, QWidget* parent, Raise raise)
    : Checkable(spec, new QCheckBox(buttonText(spec.caption), parent)) {
  button()->setChecked(spec.on);
  // clicked comes after the flip, so the handler reads the new state.
  QObject::connect(button(), &QCheckBox::clicked, button(),
                   [raise = std::move(raise)] { raise(Event::Clicked); });
}

Radio::Radio(const ControlSpec& spec, QWidget* parent, Raise raise)
    : Checkable(spec, new RadioButton(buttonText(spec.caption), parent)),
      radio_(static_cast<RadioButton*>(button())) {
  // With Qt's auto-exclusive grouping off, radios under one parent widget are not tied together;
  // exclusivity comes only from the partner cleared in the click handler.
  radio_->setAutoExclusive(false);
  radio_->setChecked(spec.on);
  QObject::connect(radio_, &QRadioButton::clicked, radio_,
                   [radio = radio_, raise = std::move(raise)] {
                     // Clearing the partner emits no clicked on it, so only this radio raises
                     // Clicked.
                     if (radio->partner != nullptr) radio->partner->setChecked(false);
                     raise(Event::Clicked);
                   });
}

void Radio::pair(Radio& other) {
  // The link is mutual; pairing again overwrites the earlier partner on both sides touched.
  radio_->partner = other.radio_;
  other.radio_->partner = radio_;
}

Label::Label(const ControlSpec& spec, QWidget* parent)
    : WidgetControl(spec, new QLabel(parent)), label_(static_cast<QLabel*>(widget())) {
  // Plain text, so a caption with angle brackets is never read as rich text.
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label_->setWordWrap(false);
  label_->setText(toQt(spec.caption));
}

std::string Label::caption() const {
  return toBytes(label_->text());
}

void Label::setCaption(std::string_view text) {
  label_->setText(toQt(text));
}

HintLabel::HintLabel(const ControlSpec& spec, QWidget* parent, Raise raise)
    : WidgetControl(
          spec,
          new PressLabel(parent, [raise = std::move(raise)] { raise(Event::LeftButtonDown); })),
      label_(static_cast<QLabel*>(widget())) {
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setWordWrap(true);
  label_->setAutoFillBackground(false);
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, QColor(192, 192, 192));
  label_->setPalette(palette);
  // Captions may hold CR LF line breaks; they become LF so the label breaks lines there.
  label_->setText(linesToQt(spec.caption));
}

std::string HintLabel::caption() const {
  return linesToBytes(label_->text());
}

void HintLabel::setCaption(std::string_view text) {
  label_->setText(linesToQt(text));
}

Frame::Frame(const ControlSpec& spec, QWidget* parent)
    : WidgetControl(spec, new FrameBox(parent)) {}

// Both callbacks capture their own copy of raise, which is not moved here as it is needed twice.
ListView::ListView(const ControlSpec& spec, QWidget* parent, Raise raise)
    : WidgetControl(spec, new ResultView(
                              parent, [raise] { raise(Event::DoubleClick); },
                              [raise] { raise(Event::RightClick); })),
      view_(static_cast<ResultView*>(widget())),
      model_(new RowModel(toQt(spec.caption), view_)) {
  view_->setModel(model_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setTabKeyNavigation(false);
  view_->setShowGrid(false);
  view_->setWordWrap(false);
  view_->setSortingEnabled(false);
  view_->setCornerButtonEnabled(false);
  // Rows can be dragged out but nothing can be dropped in; a drag defaults to a copy.
  view_->setDragEnabled(true);
  view_->setDragDropMode(QAbstractItemView::DragOnly);
  view_->setDefaultDropAction(Qt::CopyAction);
  view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Assistive technology names the list by what its one column holds.
  view_->setAccessibleName(toQt(spec.caption));
  QHeaderView* rowsHeader = view_->verticalHeader();
  rowsHeader->hide();
  rowsHeader->setSectionResizeMode(QHeaderView::Fixed);
  // Every row has the same fixed height, the font's line height plus 3: a font 15 pixels high
  // gives 18-pixel rows.
  rowsHeader->setDefaultSectionSize(view_->fontMetrics().height() + 3);
  QHeaderView* header = view_->horizontalHeader();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionsClickable(true);
  // A table view selects the whole column on a header press: here a header press changes
  // nothing.
  QObject::disconnect(header, &QHeaderView::sectionPressed, view_, nullptr);
  QObject::disconnect(header, &QHeaderView::sectionEntered, view_, nullptr);
  view_->setColumnWidth(0, spec.columnWidth);
  // The selection is not drawn while the list has no focus.
  QPalette palette = view_->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight,
                   palette.color(QPalette::Inactive, QPalette::Base));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Inactive, QPalette::Text));
  view_->setPalette(palette);
}

void ListView::append(RowBatch&& rows) {
  model_->append(rows);
}

void ListView::deleteAll() {
  model_->clear();
}

int ListView::count() const {
  return model_->rowCount();
}

std::string ListView::text(int row) const {
  const RowStore& all = model_->rows();
  if (row < 0 || static_cast<std::size_t>(row) >= all.size()) return {};
  return std::string(all.text(static_cast<std::size_t>(row)));
}

std::uint32_t ListView::tag(int row) const {
  const RowStore& all = model_->rows();
  if (row < 0 || static_cast<std::size_t>(row) >= all.size()) return 0;
  return all.tag(static_cast<std::size_t>(row));
}

bool ListView::selected(int row) const {
  if (row < 0 || row >= model_->rowCount()) return false;
  // Column 0 stands for the whole row, since selection is by rows.
  return view_->selectionModel()->isSelected(model_->index(row, 0));
}

int ListView::firstSelected() const {
  int first = -1;
  // Takes the smallest top over all ranges, not the first range's: ranges 5–7 then 2–3 give 2; an
  // empty selection leaves -1.
  for (const QItemSelectionRange& range : view_->selectionModel()->selection()) {
    if (first < 0 || range.top() < first) first = range.top();
  }
  return first;
}

std::vector<int> ListView::selectedRows() const {
  std::vector<int> rows;
  // Ranges 4–5 then 1–2 push 4,5,1,2; sorting and dropping duplicates give 1,2,4,5, also when
  // ranges share rows.
  for (const QItemSelectionRange& range : view_->selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

const RowStore& ListView::rows() const {
  return model_->rows();
}

Timer::Timer(const ControlSpec& spec, QObject* owner, Raise raise)
    : Control(spec), timer_(new QTimer(owner)) {
  // The QTimer is a child of owner, and owner is also the connection's context, so ticks stop once
  // owner is destroyed.
  QObject::connect(timer_, &QTimer::timeout, owner,
                   [raise = std::move(raise)] { raise(Event::Tick); });
}

void Timer::setInterval(int milliseconds) {
  const int interval = std::max(milliseconds, 0);
  if (interval == interval_) return;  // the count goes on
  interval_ = interval;
  if (interval == 0) {
    timer_->stop();
  } else {
    // A new interval is measured from this call, not from the last tick.
    timer_->start(interval);
  }
}

Menu::Menu(const ControlSpec& spec, QWidget* window)
    : Control(spec), menu_(new QMenu(toQt(spec.caption), window)) {}

std::string Menu::caption() const {
  return toBytes(menu_->title());
}

void Menu::setCaption(std::string_view text) {
  menu_->setTitle(toQt(text));
}

void Menu::popup(Point screen) {
  // While exec runs its own event loop, running_ makes choose queue each Chosen instead of posting
  // it.
  running_ = true;
  menu_->exec(QPoint(screen.x, screen.y));
  running_ = false;
  // The exchange empties pending_ before posting; each post is queued, so every Chosen runs in the
  // order chosen once control is back in the event loop.
  for (const Raise& raise : std::exchange(pending_, {})) post(raise);
}

void Menu::choose(const Raise& raise) {
  if (running_) {
    pending_.push_back(raise);
  } else {
    post(raise);
  }
}

void Menu::post(const Raise& raise) {
  QMetaObject::invokeMethod(
      menu_, [raise] { raise(Event::Chosen); }, Qt::QueuedConnection);
}

MenuItem::MenuItem(const ControlSpec& spec, Menu& menu, Raise raise)
    : Control(spec), action_(menu.menu()->addAction(toQt(spec.caption))) {
  // triggered fires for the user's pick and for QAction::trigger alike; both go through
  // Menu::choose, which holds Chosen back while the popup is open.
  QObject::connect(action_, &QAction::triggered, menu.menu(),
                   [&menu, raise = std::move(raise)] { menu.choose(raise); });
}

std::string MenuItem::caption() const {
  return toBytes(action_->text());
}

void MenuItem::setCaption(std::string_view text) {
  action_->setText(toQt(text));
}

bool MenuItem::disabled() const {
  return !action_->isEnabled();
}

void MenuItem::setDisabled(bool disabled) {
  action_->setEnabled(!disabled);
}

namespace {

// Where and how a widget sits among its siblings, the same for every kind.
void place(QWidget* widget, const ControlSpec& spec) {
  widget->setGeometry(spec.rect.x, spec.rect.y, spec.rect.width, spec.rect.height);
  widget->setFocusPolicy(spec.tabStop ? Qt::StrongFocus : Qt::NoFocus);
  widget->setEnabled(!spec.disabled);
}

std::unique_ptr<Control> build(const ControlSpec& spec, QWidget* window, const Controls& built,
                               Raise raise) {
  // built.at throws std::out_of_range when the parent's row has not been built yet.
  QWidget* parent = spec.parent == kWindowId ? window : built.at(spec.parent)->widget();
  switch (spec.kind) {
    case Kind::Edit:
      return std::make_unique<Edit>(spec, parent, std::move(raise));
    case Kind::MultiEdit:
      return std::make_unique<MultiEdit>(spec, parent, std::move(raise));
    case Kind::Button:
      return std::make_unique<Button>(spec, parent, std::move(raise));
    case Kind::CheckBox:
      return std::make_unique<CheckBox>(spec, parent, std::move(raise));
    case Kind::Radio: {
      auto radio = std::make_unique<Radio>(spec, parent, std::move(raise));
      // The other radio of the same frame, built already if it lies below this one.
      for (const auto& [id, other] : built) {
        auto* partner = dynamic_cast<Radio*>(other.get());
        // Every built radio with the same parent id, the window included, is paired in turn; with
        // several, this radio keeps the last one the map yields.
        if (partner != nullptr && partner->spec().parent == spec.parent) radio->pair(*partner);
      }
      return radio;
    }
    case Kind::Label:
      return std::make_unique<Label>(spec, parent);
    case Kind::HintLabel:
      return std::make_unique<HintLabel>(spec, parent, std::move(raise));
    case Kind::Frame:
      return std::make_unique<Frame>(spec, parent);
    case Kind::ListView:
      return std::make_unique<ListView>(spec, parent, std::move(raise));
    case Kind::Timer:
      return std::make_unique<Timer>(spec, window, std::move(raise));
    case Kind::Menu:
      return std::make_unique<Menu>(spec, window);
    case Kind::MenuItem: {
      // The parent must be a Menu already built: a missing id throws std::out_of_range, any other
      // kind std::invalid_argument.
      auto* menu = dynamic_cast<Menu*>(built.at(spec.parent).get());
      if (menu == nullptr) throw std::invalid_argument("a menu item's parent is not a menu");
      return std::make_unique<MenuItem>(spec, *menu, std::move(raise));
    }
  }
  throw std::invalid_argument("no such kind of control");
}

}  // namespace

std::unique_ptr<Control> makeControl(const ControlSpec& spec, QWidget* window,
                                     const Controls& built, Raise raise) {
  std::unique_ptr<Control> control = build(spec, window, built, std::move(raise));
  // Only controls with a widget are placed; timers, menus and menu items skip geometry, focus and
  // enabled state.
  if (QWidget* widget = control->widget()) place(widget, spec);
  return control;
}

}  // namespace quorvel::form::qt
