// One class per control kind, each built from its table row as a real Win32 control and answering
// the handlers' small API for itself. A control raises its own events through the Raise it was
// given; the window only keeps them by id and forwards the notifications its controls send it.
// makeControl is the one place that looks at a row's kind.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "form/form.hpp"
#include "form/win32/transfer.hpp"

namespace quorvel::form::win32 {

// Raises one of the control's events on its window, with the control's id.
using Raise = std::function<void(Event)>;

// How the window draws its controls at the moment: pixels of the table are at 96 dots per inch.
struct Scale {
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  int px(int designed) const { return MulDiv(designed, static_cast<int>(dpi), 96); }
};

class Control {
 public:
  explicit Control(const ControlSpec& spec) : spec_(spec) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const ControlSpec& spec() const { return spec_; }
  // nullptr for a control without a window of its own (timer, menu, menu item).
  virtual HWND handle() const { return nullptr; }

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

  // What the control's own window tells its parent: WM_COMMAND's code, WM_NOTIFY.
  virtual void command(WORD) {}
  virtual LRESULT notify(NMHDR&) { return 0; }
  // The Tab key brought the focus here.
  virtual void focusedByTab() {}
  // Places the control and sets its font for the window's scale (at first and on a DPI change).
  virtual void restyle(HFONT, Scale) {}

 private:
  ControlSpec spec_;
};

// A control that is one child window: disabled and shown are the window's.
class WindowControl : public Control {
 public:
  WindowControl(const ControlSpec& spec, HWND handle) : Control(spec), handle_(handle) {}
  ~WindowControl() override;

  HWND handle() const final { return handle_; }
  bool disabled() const final;
  void setDisabled(bool disabled) final;
  bool shown() const final;
  void setShown(bool shown) override;
  void restyle(HFONT font, Scale scale) override;

 protected:
  // Messages to the control's window come to message() first; subclassed() starts that.
  void subclass();
  virtual LRESULT message(UINT msg, WPARAM w, LPARAM l);
  LRESULT original(UINT msg, WPARAM w, LPARAM l);

  std::wstring text() const;

 private:
  static LRESULT CALLBACK subclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR id,
                                       DWORD_PTR self);
  HWND handle_;
  bool subclassed_ = false;
};

// Files dropped from the desktop onto an edit box, through the handlers' DropHandler.
class FileDrops {
 public:
  void take(HWND box, DropHandler handler);
  // WM_DROPFILES: true when the handler took the files.
  bool dropped(HDROP drop) const;

 private:
  std::optional<DropHandler> handler_;
};

// A one-line box. It takes only the first line of whatever is put into it (typed, pasted or
// written by the program), so what it shows is what gets saved. File names are bytes: the bytes
// the program wrote stand for as long as the box still shows them, and only an edit that
// changes the text replaces them with the text.
class Edit final : public WindowControl {
 public:
  Edit(const ControlSpec& spec, HWND parent, Raise raise);

  std::string content() const override;
  // Raises ContentChanged once, changed or not.
  void setContent(std::string_view text) override;
  std::string caption() const override { return content(); }
  void setCaption(std::string_view text) override;
  void takeDrops(DropHandler handler) override { drops_.take(handle(), std::move(handler)); }
  void command(WORD code) override;
  void focusedByTab() override;

 private:
  LRESULT message(UINT msg, WPARAM w, LPARAM l) override;
  void write(std::string_view bytes);

  Raise raise_;
  std::string written_;
  std::wstring shown_;  // what the box showed when the program wrote written_
  std::wstring seen_;   // the text of the last change raised
  bool writing_ = false;
  FileDrops drops_;
};

// The multi-line box: lines end in CR LF in the control as in the program.
class MultiEdit final : public WindowControl {
 public:
  MultiEdit(const ControlSpec& spec, HWND parent, Raise raise);

  std::string content() const override;
  void setContent(std::string_view text) override;
  std::string caption() const override { return content(); }
  void setCaption(std::string_view text) override;
  void takeDrops(DropHandler handler) override { drops_.take(handle(), std::move(handler)); }
  void command(WORD code) override;

 private:
  LRESULT message(UINT msg, WPARAM w, LPARAM l) override;
  void write(std::string_view text);

  Raise raise_;
  std::wstring seen_;  // the text of the last change raised
  bool writing_ = false;
  FileDrops drops_;
};

// Push buttons, check boxes and radios: their captions are shown as given.
class ButtonControl : public WindowControl {
 public:
  ButtonControl(const ControlSpec& spec, HWND parent, DWORD style);

  std::string caption() const final;
  void setCaption(std::string_view text) final;
};

class Button final : public ButtonControl {
 public:
  Button(const ControlSpec& spec, HWND parent, Raise raise);
  void command(WORD code) override;

 private:
  Raise raise_;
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
  CheckBox(const ControlSpec& spec, HWND parent, Raise raise);
  void command(WORD code) override;

 private:
  Raise raise_;
};

// Grouped with the other radio of the same frame. The system's automatic radios clear every
// radio of a group, also on a write; these are plain radios, paired here.
class Radio final : public Checkable {
 public:
  Radio(const ControlSpec& spec, HWND parent, Raise raise);
  void pair(Radio& other);
  void command(WORD code) override;
  // What a click does: this one selected, its partner cleared, then Clicked.
  void click();

 private:
  LRESULT message(UINT msg, WPARAM w, LPARAM l) override;

  Raise raise_;
  Radio* partner_ = nullptr;
  bool focusing_ = false;
};

class Label final : public WindowControl {
 public:
  Label(const ControlSpec& spec, HWND parent);

  std::string caption() const override;
  void setCaption(std::string_view text) override;
};

// Grey text over what lies below, taking the left presses there. It paints no background: a
// sibling below that repaints has the hint's text drawn again over the part it repainted.
class HintLabel final : public WindowControl {
 public:
  HintLabel(const ControlSpec& spec, HWND parent, Raise raise);

  std::string caption() const override;
  void setCaption(std::string_view text) override;
  void setShown(bool shown) override;
  // Watches the siblings the hint lies over, so that their repaints show the hint again.
  void coverSiblings();

  static constexpr COLORREF kColor = RGB(192, 192, 192);

 private:
  LRESULT message(UINT msg, WPARAM w, LPARAM l) override;
  static LRESULT CALLBACK belowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR id,
                                    DWORD_PTR self);
  void paint(HDC dc);

  Raise raise_;
  HFONT font_ = nullptr;
};

// A one-pixel black rectangle; parent of a radio pair, whose notifications it passes on.
class Frame final : public WindowControl {
 public:
  Frame(const ControlSpec& spec, HWND parent);
  static void registerClass();
};

// The result list: a virtual report view over the rows, never one item per row. Ctrl+A selects
// every row, Ctrl+C copies the selected paths, Enter opens as a double-click does; selected rows
// drag out as files, copied or linked, never moved.
class ListView final : public WindowControl {
 public:
  ListView(const ControlSpec& spec, HWND parent, Raise raise);
  ~ListView() override;

  void append(RowBatch&& rows);
  // The view's row count follows the rows: once per drain of the channel, however many
  // batches it applied.
  void sync();
  void deleteAll();
  int count() const;
  std::string text(int row) const;  // empty for -1 or out of range
  std::uint32_t tag(int row) const;
  bool selected(int row) const;
  int firstSelected() const;              // -1 when none
  std::vector<int> selectedRows() const;  // ascending
  const RowStore& rows() const { return rows_; }

  LRESULT notify(NMHDR& header) override;
  void restyle(HFONT font, Scale scale) override;

  // Puts the selected rows' paths on the clipboard, in list order. A large selection is gathered
  // a slice per turn of the message loop, then made and put on the clipboard on a thread of its
  // own, so the window keeps answering; a later copy waits for an earlier one's last step, so the
  // latest copy is the one that stays.
  void copySelection();

 private:
  LRESULT message(UINT msg, WPARAM w, LPARAM l) override;
  void selectAll();
  std::vector<std::pair<int, int>> selectedRanges() const;
  void gatherSlice(std::uint64_t copy);
  void finishCopy();
  void dragOut();

  Raise raise_;
  RowStore rows_;
  int viewCount_ = 0;
  std::wstring shown_;  // the text of the row the view asked for last
  bool rightPressed_ = false;

  std::uint64_t copies_ = 0;
  std::vector<std::pair<int, int>> ranges_;
  std::size_t range_ = 0;
  int nextRow_ = 0;
  std::size_t listed_ = 0;
  RowBatch gathered_;
  std::jthread copier_;
};

// Ticks on the window thread. Interval 0 stops it; the same interval again changes nothing.
class Timer final : public Control {
 public:
  Timer(const ControlSpec& spec, HWND window, Raise raise);
  ~Timer() override;

  int interval() const { return interval_; }
  void setInterval(int milliseconds);
  UINT_PTR timerId() const;
  void tick() const { raise_(Event::Tick); }

 private:
  HWND window_;
  Raise raise_;
  int interval_ = 0;
};

class MenuItem;

// A hidden top-level item, only popped up.
class Menu final : public Control {
 public:
  explicit Menu(const ControlSpec& spec);
  ~Menu() override;

  std::string caption() const override { return caption_; }
  void setCaption(std::string_view text) override { caption_ = text; }

  // Returns when the popup has closed: the item chosen, or nullptr.
  MenuItem* popup(HWND owner, Point screen);
  HMENU menu() const { return menu_; }
  UINT add(MenuItem& item);  // its command number

 private:
  HMENU menu_;
  std::string caption_;
  std::vector<MenuItem*> items_;
};

class MenuItem final : public Control {
 public:
  MenuItem(const ControlSpec& spec, Menu& menu, Raise raise);

  std::string caption() const override;
  void setCaption(std::string_view text) override;
  bool disabled() const override;
  void setDisabled(bool disabled) override;
  void choose() const { raise_(Event::Chosen); }

 private:
  Menu& menu_;
  UINT command_;
  Raise raise_;
};

using Controls = std::unordered_map<ControlId, std::unique_ptr<Control>>;

// Builds the control a row describes, inside window. built holds every control made before it:
// its parent (a frame, a menu) and a radio's partner.
std::unique_ptr<Control> makeControl(const ControlSpec& spec, HWND window, const Controls& built,
                                     Raise raise);

}  // namespace quorvel::form::win32
