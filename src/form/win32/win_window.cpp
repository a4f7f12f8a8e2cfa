/*
 * Builds a fixed-size top-level window from a WindowSpec and routes its Win32 messages. The static
 * proc ties the window to its object through WM_NCCREATE's create parameter and GWLP_USERDATA, and
 * message() then hands WM_COMMAND and WM_NOTIFY to controls found by child handle in byHandle_.
 * Control events arrive at raise(), which runs the handler registered with on() for that (id,
 * event) pair. A thread-wide list lets translateForAny give each window a turn at Esc and Tab
 * before dispatch. The constructor leaves the window hidden, open() places and shows it, close()
 * only hides it, and the destructor destroys it.
 */
#include "form/win32/win_window.hpp"

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "form/win32/appearance.hpp"
#include "form/win32/messages.hpp"
#include "form/win32/win_text.hpp"

namespace quorvel::form::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"QuorvelWindow";
// Fixed size, a minimize box, no maximize box.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// Used both at creation and in frameSize, so the computed outer size matches the frame the window
// really has.
constexpr DWORD kExStyle = 0;

// The windows of this thread, for the keys that come before their controls.
std::vector<Win32Window*>& windows() {
  // Holds raw pointers: each window adds itself once it has been created and removes itself in its
  // destructor.
  static std::vector<Win32Window*> all;
  return all;
}

bool keyDown(int key) {
  // GetKeyState sets the high bit of its SHORT result while the key is down, which makes the value
  // negative.
  return GetKeyState(key) < 0;
}

// Whether the user can reach the window: it and every window it lies in shown and enabled.
bool reachable(HWND handle) {
  if (handle == nullptr || !IsWindowVisible(handle)) return false;
  // Only the chain of child windows is checked for being enabled; the walk stops at the first
  // window without WS_CHILD. IsWindowVisible already reports false when a parent is hidden.
  for (HWND h = handle; h != nullptr && (GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD) != 0;
       h = GetParent(h)) {
    if (!IsWindowEnabled(h)) return false;
  }
  return true;
}

}  // namespace

Win32Window::Win32Window(const WindowSpec& spec, Hooks hooks)
    : spec_(spec), hooks_(std::move(hooks)) {
  // Registered once per process. A failed registration is remembered, so every later construction
  // throws.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = kWindowClass;
    windowClass.hIcon = programIcon(GetSystemMetrics(SM_CXICON));
    windowClass.hIconSm = programIcon(GetSystemMetrics(SM_CXSMICON));
    return RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) throw std::runtime_error("the window class could not be registered");

  // Made hidden; open() sizes, centres and shows it.
  CreateWindowExW(kExStyle, kWindowClass, widen(spec.caption).c_str(), kStyle, 0, 0,
                  spec.outerWidth, spec.outerHeight, nullptr, nullptr, GetModuleHandleW(nullptr),
                  this);
  // top_ is filled in by proc during WM_NCCREATE, not from CreateWindowExW's return value.
  if (top_ == nullptr) throw std::runtime_error("the window could not be created");
  pump_.attach(top_);
  // Listed only after creation succeeded, so the destructor's erase always finds it.
  windows().push_back(this);

  // Built bottom first, so that a frame exists before the radios it holds; then each raised to
  // the top from the bottom of the table up, so the first row lies topmost.
  for (auto it = spec.controls.rbegin(); it != spec.controls.rend(); ++it) add(*it);
  // Rows A, B, C are built C, B, A and raised C, B, A, so A ends on top. Controls without a window
  // (null handle) are skipped.
  for (auto it = spec.controls.rbegin(); it != spec.controls.rend(); ++it) {
    if (HWND h = controls_.at(it->id)->handle()) {
      SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  for (const ControlSpec& c : spec.menu) add(c);
  // Sets the font and places at the window's current DPI before anything is shown.
  restyle(dpiOf(top_));
  for (auto& [id, c] : controls_) {
    // Runs after restyle, once every control has its font and place.
    if (auto* hint = dynamic_cast<HintLabel*>(c.get())) hint->coverSiblings();
  }
  for (const AccessibleName& a : spec.accessibleNames) {
    if (HWND h = handle(a.id)) nameForAssistiveTechnology(h, a.name);
  }
}

Win32Window::~Win32Window() {
  pump_.stop();
  std::erase(windows(), this);
  // Emptied before DestroyWindow, so events that fire during destruction find no handler in
  // raise().
  handlers_.clear();
  // The controls' windows go with the main window, while the controls still answer them.
  DestroyWindow(top_);
  controls_.clear();
  // The font is deleted only after the controls that used it are gone.
  if (font_ != nullptr) DeleteObject(font_);
  for (HICON icon : icons_) {
    if (icon != nullptr) DestroyIcon(icon);
  }
}

void Win32Window::add(const ControlSpec& spec) {
  const ControlId id = spec.id;
  // The callback captures the id, not a handler, so raise() looks up handlers_ when the event
  // fires, and a handler registered later with on() still runs.
  auto made = makeControl(spec, top_, controls_, [this, id](Event event) { raise(id, event); });
  // Only controls with their own window go into byHandle_, where WM_COMMAND and WM_NOTIFY look
  // them up.
  if (HWND h = made->handle()) byHandle_[h] = made.get();
  controls_.emplace(id, std::move(made));
}

Control& Win32Window::control(ControlId id) const {
  const auto it = controls_.find(id);
  if (it == controls_.end()) throw std::out_of_range("no control with this id");
  return *it->second;
}

ListView& Win32Window::list(ControlId id) const {
  auto* view = dynamic_cast<ListView*>(&control(id));
  if (view == nullptr) throw std::invalid_argument("not a list view");
  return *view;
}

HWND Win32Window::handle(ControlId id) const {
  if (id == kWindowId) return top_;
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second->handle();
}

void Win32Window::on(ControlId id, Event event, std::function<void()> handler) {
  // Replaces any earlier handler for the same pair. An empty function acts as none, because
  // raise() skips it.
  handlers_[{id, event}] = std::move(handler);
}

void Win32Window::raise(ControlId id, Event event) {
  const auto it = handlers_.find({id, event});
  if (it == handlers_.end() || !it->second) return;
  // A copy: the handler may register another one for its own event.
  const std::function<void()> handler = it->second;
  handler();
}

// The font and every control's place for a DPI; the outer size follows.
void Win32Window::restyle(UINT dpi) {
  scale_.dpi = dpi;
  HFONT old = font_;
  // The new font is made before the old one is deleted, so no control is left holding a deleted
  // font while it is restyled.
  font_ = makeFont(dpi);
  for (auto& [id, c] : controls_) c->restyle(font_, scale_);
  if (old != nullptr) DeleteObject(old);
  HICON large = programIcon(systemMetric(SM_CXICON, dpi));
  HICON caption = programIcon(systemMetric(SM_CXSMICON, dpi));
  SendMessageW(top_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
  SendMessageW(top_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(caption));
  // The old icons are destroyed only after the window has been handed the new ones.
  for (HICON icon : icons_) {
    if (icon != nullptr) DestroyIcon(icon);
  }
  icons_[0] = large;
  icons_[1] = caption;
}

// The outer size is fixed; the client area takes what the frame leaves, but never less than the
// controls need.
SIZE Win32Window::outerSize() const {
  const SIZE frame = frameSize(kStyle, kExStyle, scale_.dpi);
  const int frameWidth = static_cast<int>(frame.cx), frameHeight = static_cast<int>(frame.cy);
  // Example: if px(outerWidth) is 600 and the frame takes 20, the client gets 580; if
  // px(minClientWidth) is 590, the client gets 590 and the window 610.
  const int clientWidth =
      std::max(scale_.px(spec_.outerWidth) - frameWidth, scale_.px(spec_.minClientWidth));
  const int clientHeight =
      std::max(scale_.px(spec_.outerHeight) - frameHeight, scale_.px(spec_.minClientHeight));
  return SIZE{clientWidth + frameWidth, clientHeight + frameHeight};
}

void Win32Window::open() {
  // Raised before placing and showing, so handlers can fill in the window before it appears.
  raise(kWindowId, Event::Created);
  placeCentred();
  // Centred on a monitor of another DPI: drawn for that one, and centred again at its size.
  if (dpiOf(top_) != scale_.dpi) {
    restyle(dpiOf(top_));
    placeCentred();
  }
  // Set before showing, so the WM_ACTIVATE that ShowWindow or SetForegroundWindow brings may move
  // the focus into the tab order.
  opened_ = true;
  ShowWindow(top_, SW_SHOW);
  SetForegroundWindow(top_);
  // moveFocus(false) with no focused control in the order starts at the first reachable entry.
  if (!IsChild(top_, GetFocus())) moveFocus(false);
}

// In the middle of the primary monitor.
void Win32Window::placeCentred() {
  const SIZE size = outerSize();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // The point (0, 0) lies on the primary monitor. rcMonitor is the whole monitor, the taskbar
  // included.
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcMonitor;
  SetWindowPos(top_, nullptr, area.left + (area.right - area.left - size.cx) / 2,
               area.top + (area.bottom - area.top - size.cy) / 2, size.cx, size.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::close() {
  // Esc, WM_CLOSE and callers all end here; the channel shutdown and the closed hook run only
  // once. The window is hidden, not destroyed.
  if (closed_) return;
  closed_ = true;
  ShowWindow(top_, SW_HIDE);
  // Once closed, workers waiting for an answer are let go and later posts are dropped.
  pump_.channel().shutdown();
  if (hooks_.closed) hooks_.closed();
}

std::string Win32Window::caption(ControlId id) const {
  if (id == kWindowId) {
    // The extra unit is for the terminating null that GetWindowTextW writes. The string is then
    // cut to the count actually copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(top_)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(top_, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
  }
  return control(id).caption();
}

void Win32Window::setCaption(ControlId id, std::string_view text) {
  if (id == kWindowId) {
    SetWindowTextW(top_, widen(text).c_str());
    return;
  }
  control(id).setCaption(text);
}

bool Win32Window::disabled(ControlId id) const {
  if (id == kWindowId) return !IsWindowEnabled(top_);
  return control(id).disabled();
}

void Win32Window::setDisabled(ControlId id, bool disabled) {
  if (id == kWindowId) {
    EnableWindow(top_, disabled ? FALSE : TRUE);
    return;
  }
  control(id).setDisabled(disabled);
}

bool Win32Window::shown(ControlId id) const {
  if (id == kWindowId) return IsWindowVisible(top_) != FALSE;
  return control(id).shown();
}

void Win32Window::setShown(ControlId id, bool shown) {
  if (id == kWindowId) {
    ShowWindow(top_, shown ? SW_SHOW : SW_HIDE);
    return;
  }
  control(id).setShown(shown);
}

int Win32Window::interval(ControlId id) const {
  // An unknown id throws from control(); a control that is not a timer answers 0.
  const auto* timer = dynamic_cast<const Timer*>(&control(id));
  return timer == nullptr ? 0 : timer->interval();
}

void Win32Window::setInterval(ControlId id, int milliseconds) {
  const auto it = controls_.find(id);
  auto* timer = it == controls_.end() ? nullptr : dynamic_cast<Timer*>(it->second.get());
  if (timer == nullptr) throw std::invalid_argument("not a timer");
  timer->setInterval(milliseconds);
}

// Within a drain, the view's count is set once at its end, however many batches arrived.
void Win32Window::listAppend(ControlId id, RowBatch&& rows) {
  ListView& view = list(id);
  view.append(std::move(rows));
  // Outside a drain, every append updates the view at once.
  if (!draining_) view.sync();
}

void Win32Window::drain() {
  // draining_ holds only while the pump runs, so a listAppend made by the posted work leaves
  // syncing to the loop below.
  draining_ = true;
  pump_.run();
  draining_ = false;
  for (auto& [id, c] : controls_) {
    if (auto* view = dynamic_cast<ListView*>(c.get())) view->sync();
  }
}

void Win32Window::popupMenu(ControlId menu, Point screen) {
  auto* popup = dynamic_cast<Menu*>(&control(menu));
  if (popup == nullptr) throw std::invalid_argument("not a menu");
  // Chosen comes after the handler that popped the menu up has returned.
  if (MenuItem* chosen = popup->popup(top_, screen)) {
    // Posted, not raised, so the Chosen event comes back through message() as kChosen.
    PostMessageW(top_, kChosen, static_cast<WPARAM>(chosen->spec().id), 0);
  }
}

Point Win32Window::cursorPosition() const {
  POINT p{0, 0};
  GetCursorPos(&p);
  return Point{p.x, p.y};
}

// Tab and Shift+Tab go through the table's order, past controls that cannot take the focus.
void Win32Window::moveFocus(bool backwards) {
  const auto& order = spec_.tabOrder;
  if (order.empty()) return;
  HWND focus = GetFocus();
  const auto n = static_cast<std::ptrdiff_t>(order.size());
  // Moving forward from -1 lands on index 0, and moving backward from 0 lands on n-1, when no
  // control in the order has the focus. A focus inside a control (IsChild) counts as that control.
  std::ptrdiff_t at = backwards ? 0 : -1;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    HWND h = handle(order[static_cast<std::size_t>(i)]);
    if (h != nullptr && (h == focus || IsChild(h, focus))) at = i;
  }
  // Each position is tried once, the current one last. When none is reachable, the focus stays
  // where it is.
  for (std::ptrdiff_t step = 1; step <= n; ++step) {
    // C++ % keeps the sign of the dividend, so the +n and the second % wrap negatives: with at 0,
    // backwards and n 3, -1 % 3 is -1, and (-1 + 3) % 3 is 2.
    const std::ptrdiff_t next = ((at + (backwards ? -step : step)) % n + n) % n;
    Control& c = control(order[static_cast<std::size_t>(next)]);
    // reachable() is false for a null handle, so controls without a window are passed over.
    if (!reachable(c.handle())) continue;
    SetFocus(c.handle());
    c.focusedByTab();
    return;
  }
}

bool Win32Window::translate(const MSG& msg) {
  // Only key-downs meant for this window or one of its descendants. Once closed, a window uses no
  // key.
  if (closed_ || (msg.hwnd != top_ && !IsChild(top_, msg.hwnd))) return false;
  if (msg.message != WM_KEYDOWN) return false;
  if (msg.wParam == VK_ESCAPE) {
    close();
    return true;
  }
  // Tab with Ctrl or Alt held is left to the control.
  if (msg.wParam == VK_TAB && !keyDown(VK_CONTROL) && !keyDown(VK_MENU)) {
    moveFocus(keyDown(VK_SHIFT));
    return true;
  }
  return false;
}

bool Win32Window::translateForAny(const MSG& msg) {
  // The first window that uses the key ends the search.
  for (Win32Window* window : windows()) {
    if (window->translate(msg)) return true;
  }
  return false;
}

// Returns a copy, so callers can loop over it while windows are created or destroyed.
std::vector<Win32Window*> Win32Window::all() {
  return windows();
}

// What a screen reader says for a control whose own text does not say it.
void Win32Window::nameForAssistiveTechnology(HWND h, std::string_view name) {
  IAccPropServices* services = nullptr;
  // When the service cannot be created, the control simply keeps the name its own text gives.
  if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IAccPropServices, reinterpret_cast<void**>(&services)))) {
    return;
  }
  services->SetHwndPropStr(h, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                           widen(name).c_str());
  services->Release();
}

LRESULT CALLBACK Win32Window::proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  // WM_NCCREATE is the first message that carries the create parameters, the `this` passed by the
  // constructor. Messages before it find no user data and go to DefWindowProcW.
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    self->top_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, msg, w, l);
  // Cleared on the last message the window gets, so nothing later reaches the object; this message
  // is still forwarded.
  if (msg == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  return self->message(msg, w, l);
}

LRESULT Win32Window::message(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_COMMAND: {
      const auto it = byHandle_.find(reinterpret_cast<HWND>(l));
      // An l of 0 means a menu or accelerator command, which no control handles here. HIWORD(w) is
      // the notification code.
      if (l != 0 && it != byHandle_.end()) it->second->command(HIWORD(w));
      return 0;
    }
    case WM_NOTIFY: {
      auto& header = *reinterpret_cast<NMHDR*>(l);
      const auto it = byHandle_.find(header.hwndFrom);
      return it == byHandle_.end() ? 0 : it->second->notify(header);
    }
    case WM_TIMER: {
      if (w == kDrainTimer) {
        drain();
        return 0;
      }
      const auto id = static_cast<ControlId>(static_cast<INT_PTR>(w - kFirstTimerId));
      const auto it = controls_.find(id);
      // The id is only used once w has been checked to be at or past kFirstTimerId.
      if (w >= kFirstTimerId && it != controls_.end()) {
        if (auto* timer = dynamic_cast<Timer*>(it->second.get())) timer->tick();
      }
      return 0;
    }
    case kDrainWake:
      pump_.schedule();
      return 0;
    case kChosen:
      raise(static_cast<ControlId>(static_cast<INT_PTR>(w)), Event::Chosen);
      return 0;
    case WM_ACTIVATE:
      // The focus comes back to the control that had it when the window was left.
      if (LOWORD(w) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(top_, focus)) lastFocus_ = focus;
        return 0;
      }
      // IsWindow rejects a control window that has since been destroyed; reachable() rejects one
      // now hidden or disabled.
      if (lastFocus_ != nullptr && IsWindow(lastFocus_) && reachable(lastFocus_)) {
        SetFocus(lastFocus_);
      } else if (opened_ && !IsChild(top_, GetFocus())) {
        moveFocus(false);
      }
      return 0;
    case WM_SETFOCUS:
      if (lastFocus_ != nullptr && IsWindow(lastFocus_) && reachable(lastFocus_)) {
        SetFocus(lastFocus_);
      }
      return 0;
    case WM_DPICHANGED: {
      // HIWORD(w) is the new vertical DPI. The suggested rectangle gives only the position; the
      // size follows outerSize().
      restyle(HIWORD(w));
      const SIZE size = outerSize();
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(top_, nullptr, suggested->left, suggested->top, size.cx, size.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      // Handled here rather than by DefWindowProcW, which would destroy the window; close() only
      // hides it.
      close();
      return 0;
    case WM_QUERYENDSESSION:
      // Always agrees to end. WM_ENDSESSION with a nonzero w then runs the sessionEnds hook.
      return TRUE;
    case WM_ENDSESSION:
      if (w != FALSE && hooks_.sessionEnds) hooks_.sessionEnds();
      return 0;
    default:
      // top_ is hwnd itself, since top_ was set during WM_NCCREATE.
      return DefWindowProcW(top_, msg, w, l);
  }
}

}  // namespace quorvel::form::win32
