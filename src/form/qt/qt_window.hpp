// The main window: its controls by id, the handlers of their events, and the channel's pump.
// What a control answers is the control's own business (controls.hpp); the window forwards.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "form/form.hpp"
#include "form/qt/controls.hpp"
#include "form/qt/drain.hpp"

class QWidget;

namespace quorvel::form::qt {

class EscapeFilter;
class FormWidget;
class ListView;

// Implements the form Window on Qt widgets: almost every per-control call forwards to control(id)
// or, for list calls, to list(id), so what a call does on a given control is up to that control.
class QtWindow final : public Window {
 public:
  explicit QtWindow(const WindowSpec& spec);
  // Declared here and defined out of line because top_ and escape_ hold types that are only
  // forward-declared in this header, and a unique_ptr needs the complete type where it is
  // destroyed.
  ~QtWindow() override;

  void on(ControlId id, Event event, std::function<void()> handler) override;
  // The control keeps the handler; the window stores nothing for drops.
  void onDrop(ControlId id, DropHandler handler) override {
    control(id).takeDrops(std::move(handler));
  }
  void open() override;
  void close() override;

  std::string content(ControlId id) const override { return control(id).content(); }
  void setContent(ControlId id, std::string_view text) override { control(id).setContent(text); }
  std::string caption(ControlId id) const override;
  void setCaption(ControlId id, std::string_view text) override;
  // Selection and ticking read and write the same checked state, so a radio and a tick box answer
  // the same way.
  bool selected(ControlId id) const override { return control(id).checked(); }
  void setSelected(ControlId id, bool on) override { control(id).setChecked(on); }
  bool ticked(ControlId id) const override { return control(id).checked(); }
  void setTicked(ControlId id, bool on) override { control(id).setChecked(on); }
  bool disabled(ControlId id) const override;
  void setDisabled(ControlId id, bool disabled) override;
  bool shown(ControlId id) const override;
  void setShown(ControlId id, bool shown) override;
  int interval(ControlId id) const override;
  void setInterval(ControlId id, int milliseconds) override;

  // The batch is moved into the list in one call.
  void listAppend(ControlId id, RowBatch&& rows) override { list(id).append(std::move(rows)); }
  void listDeleteAll(ControlId id) override { list(id).deleteAll(); }
  int listCount(ControlId id) const override { return list(id).count(); }
  std::string listText(ControlId id, int row) const override { return list(id).text(row); }
  std::uint32_t listTag(ControlId id, int row) const override { return list(id).tag(row); }
  bool listSelected(ControlId id, int row) const override { return list(id).selected(row); }
  int listFirstSelected(ControlId id) const override { return list(id).firstSelected(); }
  std::vector<int> listSelectedRows(ControlId id) const override { return list(id).selectedRows(); }
  // The reference points into the list's own store, so it stays valid only while that list lives.
  const RowStore& listRows(ControlId id) const override { return list(id).rows(); }

  void popupMenu(ControlId menu, Point screen) override;
  Point cursorPosition() const override;

  // The channel belongs to the pump, and lives as long as this window does.
  Channel& channel() override { return pump_.channel(); }

  // The widget behind a control, the window's for kWindowId; nullptr for an unknown id and for a
  // control without a widget.
  QWidget* widget(ControlId id) const;

 private:
  void add(const ControlSpec& spec);
  Control& control(ControlId id) const;
  ListView& list(ControlId id) const;
  void raise(ControlId id, Event event);
  void fitFrame();

  WindowSpec spec_;
  std::unique_ptr<FormWidget> top_;
  std::unique_ptr<EscapeFilter> escape_;
  Controls controls_;
  // Keyed by the pair of control id and event, so the map holds at most one handler for each pair.
  std::map<std::pair<ControlId, Event>, std::function<void()>> handlers_;
  bool opened_ = false;
  bool framePlaced_ = false;
  // Declared last, so it is constructed after every other member and destroyed before any of them.
  DrainPump pump_;
};

}  // namespace quorvel::form::qt
