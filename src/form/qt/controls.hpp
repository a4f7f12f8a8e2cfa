// One class per control kind, each built from its table row and answering the handlers' small
// API for itself. A control raises its own events through the Raise it was given; the window
// only keeps them by id and forwards. makeControl is the one place that looks at a row's kind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "form/form.hpp"

class QAbstractButton;
class QAction;
class QLabel;
class QMenu;
class QObject;
class QPlainTextEdit;
class QTimer;
class QWidget;

namespace quorvel::form::qt {

class LineBox;
class RadioButton;
class ResultView;
class RowModel;

// Raises one of the control's events on its window, with the control's id.
using Raise = std::function<void(Event)>;

class Control {
 public:
  explicit Control(const ControlSpec& spec) : spec_(spec) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const ControlSpec& spec() const { return spec_; }
  // nullptr for a control without a widget of its own (timer, menu, menu item).
  virtual QWidget* widget() const { return nullptr; }

  // What a handler reads and writes. Unless a kind says otherwise, content is the caption and
  // the rest reads as nothing and writes nowhere.
  virtual std::string content() const { return caption(); }
  virtual void setContent(std::string_view text) { setCaption(text); }
  virtual std::string caption() const { return {}; }
  virtual void setCaption(std::string_view) {}
  virtual bool checked() const { return false; }  // selected or ticked
  virtual void setChecked(bool) {}
  virtual bool disabled() const { return false; }
  virtual void setDisabled(bool) {}
  virtual bool shown() const { return false; }
  virtual void setShown(bool) {}
  // Dropped files go to the handler. Only the edit boxes take them.
  virtual void takeDrops(DropHandler handler);

 private:
  ControlSpec spec_;
};

// A control that is one widget in the window: disabled and shown are the widget's.
class WidgetControl : public Control {
 public:
  WidgetControl(const ControlSpec& spec, QWidget* widget) : Control(spec), widget_(widget) {}

  QWidget* widget() const final { return widget_; }
  bool disabled() const final;
  void setDisabled(bool disabled) final;
  bool shown() const final;
  void setShown(bool shown) final;

 private:
  QWidget* widget_;
};

class Edit final : public WidgetControl {
 public:
  Edit(const ControlSpec& spec, QWidget* parent, Raise raise);

  std::string content() const override;
  // Raises ContentChanged once, changed or not.
  void setContent(std::string_view text) override;
  std::string caption() const override { return content(); }
  void setCaption(std::string_view text) override;
  void takeDrops(DropHandler handler) override;

 private:
  LineBox* box_;
  Raise raise_;
};

class MultiEdit final : public WidgetControl {
 public:
  MultiEdit(const ControlSpec& spec, QWidget* parent, Raise raise);

  std::string content() const override;
  void setContent(std::string_view text) override;
  std::string caption() const override { return content(); }
  void setCaption(std::string_view text) override;
  void takeDrops(DropHandler handler) override;

 private:
  QPlainTextEdit* box_;
  Raise raise_;
};

// Push buttons, check boxes and radios: their captions are shown as given.
class ButtonControl : public WidgetControl {
 public:
  ButtonControl(const ControlSpec& spec, QAbstractButton* button);

  std::string caption() const final;
  void setCaption(std::string_view text) final;

 protected:
  QAbstractButton* button() const { return button_; }

 private:
  QAbstractButton* button_;
};

class Button final : public ButtonControl {
 public:
  Button(const ControlSpec& spec, QWidget* parent, Raise raise);
};

// A check box or a radio. A write changes only this control: no partner cleared, no event.
class Checkable : public ButtonControl {
 public:
  using ButtonControl::ButtonControl;

  bool checked() const final;
  void setChecked(bool on) final;
};

class CheckBox final : public Checkable {
 public:
  CheckBox(const ControlSpec& spec, QWidget* parent, Raise raise);
};

// Grouped with the other radio of the same frame, not with every radio of the same parent.
class Radio final : public Checkable {
 public:
  Radio(const ControlSpec& spec, QWidget* parent, Raise raise);
  void pair(Radio& other);

 private:
  RadioButton* radio_;
};

class Label final : public WidgetControl {
 public:
  Label(const ControlSpec& spec, QWidget* parent);

  std::string caption() const override;
  void setCaption(std::string_view text) override;

 private:
  QLabel* label_;
};

// Grey text over what lies below, taking the left presses there.
class HintLabel final : public WidgetControl {
 public:
  HintLabel(const ControlSpec& spec, QWidget* parent, Raise raise);

  std::string caption() const override;
  void setCaption(std::string_view text) override;

 private:
  QLabel* label_;
};

class Frame final : public WidgetControl {
 public:
  Frame(const ControlSpec& spec, QWidget* parent);
};

// The result list: a model over the rows, never one widget per row. Its rows drag out as files,
// copied or linked, never moved.
class ListView final : public WidgetControl {
 public:
  ListView(const ControlSpec& spec, QWidget* parent, Raise raise);

  void append(RowBatch&& rows);
  void deleteAll();
  int count() const;
  std::string text(int row) const;  // empty for -1 or out of range
  std::uint32_t tag(int row) const;
  bool selected(int row) const;
  int firstSelected() const;              // -1 when none
  std::vector<int> selectedRows() const;  // ascending
  const RowStore& rows() const;

 private:
  ResultView* view_;
  RowModel* model_;
};

// Ticks on the window thread. Interval 0 stops it; the same interval again changes nothing.
class Timer final : public Control {
 public:
  Timer(const ControlSpec& spec, QObject* owner, Raise raise);

  int interval() const { return interval_; }
  void setInterval(int milliseconds);

 private:
  QTimer* timer_;
  int interval_ = 0;
};

// A hidden top-level item, only popped up.
class Menu final : public Control {
 public:
  Menu(const ControlSpec& spec, QWidget* window);

  std::string caption() const override;
  void setCaption(std::string_view text) override;

  // Returns when the popup has closed; an item chosen meanwhile raises Chosen after that.
  void popup(Point screen);
  // An item was triggered, by the user's pick or by the program: its Chosen waits until the
  // popup has closed and the handler that popped it up has returned.
  void choose(const Raise& raise);
  QMenu* menu() const { return menu_; }

 private:
  void post(const Raise& raise);

  QMenu* menu_;
  bool running_ = false;
  std::vector<Raise> pending_;
};

class MenuItem final : public Control {
 public:
  MenuItem(const ControlSpec& spec, Menu& menu, Raise raise);

  std::string caption() const override;
  void setCaption(std::string_view text) override;
  bool disabled() const override;
  void setDisabled(bool disabled) override;

 private:
  QAction* action_;
};

using Controls = std::unordered_map<ControlId, std::unique_ptr<Control>>;

// Builds the control a row describes, inside window. built holds every control made before it:
// its parent (a frame, a menu) and a radio's partner.
std::unique_ptr<Control> makeControl(const ControlSpec& spec, QWidget* window,
                                     const Controls& built, Raise raise);

}  // namespace quorvel::form::qt
