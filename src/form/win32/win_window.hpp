// The main window: its controls by id, the handlers of their events, the keys that come before
// any control (Esc closes, Tab follows the table), and the channel's pump. What a control answers
// is the control's own business (controls.hpp); the window forwards.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "form/form.hpp"
#include "form/win32/controls.hpp"
#include "form/win32/drain.hpp"

namespace quorvel::form::win32 {

class Win32Window final : public Window {
 public:
  struct Hooks {
    std::function<void()> closed;       // the window was closed
    std::function<void()> sessionEnds;  // the session ends now
  };
  Win32Window(const WindowSpec& spec, Hooks hooks);
  ~Win32Window() override;

  void on(ControlId id, Event event, std::function<void()> handler) override;
  void onDrop(ControlId id, DropHandler handler) override {
    control(id).takeDrops(std::move(handler));
  }
  void open() override;
  void close() override;

  std::string content(ControlId id) const override { return control(id).content(); }
  void setContent(ControlId id, std::string_view text) override { control(id).setContent(text); }
  std::string caption(ControlId id) const override;
  void setCaption(ControlId id, std::string_view text) override;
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

  void listAppend(ControlId id, RowBatch&& rows) override;
  void listDeleteAll(ControlId id) override { list(id).deleteAll(); }
  int listCount(ControlId id) const override { return list(id).count(); }
  std::string listText(ControlId id, int row) const override { return list(id).text(row); }
  std::uint32_t listTag(ControlId id, int row) const override { return list(id).tag(row); }
  bool listSelected(ControlId id, int row) const override { return list(id).selected(row); }
  int listFirstSelected(ControlId id) const override { return list(id).firstSelected(); }
  std::vector<int> listSelectedRows(ControlId id) const override { return list(id).selectedRows(); }
  const RowStore& listRows(ControlId id) const override { return list(id).rows(); }

  void popupMenu(ControlId menu, Point screen) override;
  Point cursorPosition() const override;

  Channel& channel() override { return pump_.channel(); }

  // The window behind a control, the main window's for kWindowId; nullptr for an unknown id and
  // for a control without a window.
  HWND handle(ControlId id) const;
  // The keys that come before the focused control sees them; true when one was used up here.
  bool translate(const MSG& msg);
  // Every window of this thread gets its turn at a key.
  static bool translateForAny(const MSG& msg);
  // The windows of this thread.
  static std::vector<Win32Window*> all();

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
  LRESULT message(UINT msg, WPARAM w, LPARAM l);
  void add(const ControlSpec& spec);
  Control& control(ControlId id) const;
  ListView& list(ControlId id) const;
  void raise(ControlId id, Event event);
  void restyle(UINT dpi);
  SIZE outerSize() const;
  void placeCentred();
  void moveFocus(bool backwards);
  void drain();
  void nameForAssistiveTechnology(HWND handle, std::string_view name);

  WindowSpec spec_;
  Hooks hooks_;
  HWND top_ = nullptr;
  HFONT font_ = nullptr;
  HICON icons_[2] = {nullptr, nullptr};  // big, small
  Scale scale_;
  Controls controls_;
  std::unordered_map<HWND, Control*> byHandle_;
  std::map<std::pair<ControlId, Event>, std::function<void()>> handlers_;
  HWND lastFocus_ = nullptr;
  bool draining_ = false;
  bool opened_ = false;
  bool closed_ = false;
  DrainPump pump_;
};

}  // namespace quorvel::form::win32
