// The Win32 backend on real windows (under wine on Linux): the form runtime's shared rules
// (form_rules.cpp) through a driver of system input (SendInput), and what only the Win32 backend
// has: its windows' styles and places, the font, the clipboard's formats, the dialogs, the end of
// a session.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "form/channel.hpp"
#include "form/win32/win_runtime.hpp"
#include "form_driver.hpp"
#include "ui/layout.hpp"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Drives the Win32 form runtime's real windows with system input for the shared form tests, and
// checks what only this backend has. One runtime, made once and never destroyed, serves every test
// here. Win32Driver turns each FormDriver request into SendInput key and mouse events, window
// messages or clipboard calls. After input it pumps the window thread's messages so the handlers
// run before the test checks anything. WhenShown answers modal dialogs and popup menus from a
// thread timer while the code under test sits in their own message loop. The FormWin32 tests read
// styles, places, fonts, pixels and clipboard formats straight from the system, and the session
// test runs this program again as a child process.
form::win32::Runtime& runtime() {
  static int argc = 1;
  static char name[] = "test_form_win32";
  static char* argv[] = {name, nullptr};
  static auto* instance = new form::win32::Runtime(argc, argv);
  return *instance;
}

// The tests below take a null handle to mean the control has no window of its own, as the layout
// test expects for two table entries.
HWND handleOf(form::Window& window, form::ControlId id) {
  return form::win32::handleOf(window, id);
}

// Two passes: the call with no buffer gives the UTF-16 length, and the second fills a string of
// exactly that size. The length is passed, so no terminator is needed; an empty input gives n of 0
// and so an empty string.
std::wstring wide(std::string_view s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// Same two passes as wide, in the other direction; the string is sized to the exact UTF-8 byte
// count, with no terminator kept.
std::string utf8(std::wstring_view s) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// One extra slot for the terminator GetWindowTextW writes; the string is then cut to the count it
// returns, so it never ends in a null.
std::wstring textOf(HWND h) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Names longer than 63 characters would be cut, while the class names compared below are far
// shorter.
std::wstring classOf(HWND h) {
  wchar_t name[64] = {};
  GetClassNameW(h, name, 64);
  return name;
}

// Opens the clipboard, which another program may hold for a moment.
bool openClipboard() {
  // Up to 50 tries 10 ms apart, about half a second, before giving up with false.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(10);
  }
  return false;
}

// All queued events go in one SendInput call, so they arrive in order without other input between
// them. The vector is then emptied so callers can refill it.
void send(std::vector<INPUT>& inputs) {
  if (!inputs.empty()) SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  inputs.clear();
}

// Carries both the virtual key and the scan code mapped from it. extended marks the keys
// extendedKey picks, which otherwise share scan codes with the number pad.
INPUT keyInput(WORD key, bool up, bool extended = false) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = key;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
  return in;
}

// Letter keys use their uppercase character as the virtual key code. Both Enter keys give
// VK_RETURN and differ only by the extended flag; a key not listed gives 0.
WORD virtualKey(Key key) {
  switch (key) {
    case Key::Tab:
      return VK_TAB;
    case Key::Enter:
    case Key::KeypadEnter:
      return VK_RETURN;
    case Key::Escape:
      return VK_ESCAPE;
    case Key::Space:
      return VK_SPACE;
    case Key::Backspace:
      return VK_BACK;
    case Key::Up:
      return VK_UP;
    case Key::Down:
      return VK_DOWN;
    case Key::Left:
      return VK_LEFT;
    case Key::Right:
      return VK_RIGHT;
    case Key::Home:
      return VK_HOME;
    case Key::End:
      return VK_END;
    case Key::A:
      return 'A';
    case Key::C:
      return 'C';
    case Key::V:
      return 'V';
    case Key::X:
      return 'X';
    case Key::Z:
      return 'Z';
  }
  return 0;
}

// Arrows, Home and End of the block between the keyboards; Enter of the number pad.
bool extendedKey(Key key) {
  switch (key) {
    case Key::KeypadEnter:
    case Key::Up:
    case Key::Down:
    case Key::Left:
    case Key::Right:
    case Key::Home:
    case Key::End:
      return true;
    default:
      return false;
  }
}

// Modifiers go down before the key and come up after it in reverse order. For example,
// Ctrl+Shift+Z gives Ctrl down, Shift down, Z down, Z up, Shift up, Ctrl up.
void addKey(std::vector<INPUT>& inputs, Key key, Mods mods) {
  if (mods.ctrl) inputs.push_back(keyInput(VK_CONTROL, false));
  if (mods.shift) inputs.push_back(keyInput(VK_SHIFT, false));
  inputs.push_back(keyInput(virtualKey(key), false, extendedKey(key)));
  inputs.push_back(keyInput(virtualKey(key), true, extendedKey(key)));
  if (mods.shift) inputs.push_back(keyInput(VK_SHIFT, true));
  if (mods.ctrl) inputs.push_back(keyInput(VK_CONTROL, true));
}

// Runs act on the window thread, from its message loop, once find() finds a window: the way a
// user answers a modal dialog or a popup menu that the code under test has opened meanwhile.
class WhenShown {
 public:
  // Becomes the one current instance and polls every 20 ms with a thread timer that has no window.
  // tick therefore runs only while this thread dispatches messages, for example inside a dialog's
  // or a menu's own loop.
  WhenShown(std::function<HWND()> find, std::function<void(HWND)> act) {
    current() = this;
    find_ = std::move(find);
    act_ = std::move(act);
    timer_ = SetTimer(nullptr, 0, 20, tick);
  }
  // The slot is cleared only if it still points here. When a new instance replaces this one, the
  // new one is made first, so it keeps running after this one goes.
  ~WhenShown() {
    if (timer_ != 0) KillTimer(nullptr, timer_);
    if (current() == this) current() = nullptr;
  }
  WhenShown(const WhenShown&) = delete;
  WhenShown& operator=(const WhenShown&) = delete;
  bool acted() const { return acted_; }

 private:
  // One slot for the whole program: a later live WhenShown takes it over, and an earlier one is no
  // longer polled.
  static WhenShown*& current() {
    static WhenShown* one = nullptr;
    return one;
  }
  // The timer is killed and zeroed before act_ runs. A nested message loop inside act_ therefore
  // cannot fire it again, and the destructor does not kill it twice.
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    WhenShown* self = current();
    if (self == nullptr || self->acted_) return;
    HWND found = self->find_();
    if (found == nullptr) return;
    self->acted_ = true;
    KillTimer(nullptr, self->timer_);
    self->timer_ = 0;
    self->act_(found);
  }

  std::function<HWND()> find_;
  std::function<void(HWND)> act_;
  UINT_PTR timer_ = 0;
  // Read after the call under test returns, to tell a dialog that was answered from one that never
  // appeared.
  bool acted_ = false;
};

// #32768 is the system class of popup menus; only a visible one counts.
HWND shownPopupMenu() {
  HWND menu = FindWindowW(L"#32768", nullptr);
  return menu != nullptr && IsWindowVisible(menu) ? menu : nullptr;
}

// Found by the standard dialog class and the exact title, and only once visible.
HWND shownDialog(const std::wstring& title) {
  HWND dialog = FindWindowW(L"#32770", title.c_str());
  return dialog != nullptr && IsWindowVisible(dialog) ? dialog : nullptr;
}

class Win32Driver final : public FormDriver {
 public:
  std::unique_ptr<form::Window> createWindow(const form::WindowSpec& spec) override {
    return runtime().createWindow(spec);
  }

  // Pumps messages and asks for the foreground every 10 ms until the window is visible, in front
  // and active. Returns false after 10 seconds.
  bool waitActive(form::Window& window) override {
    HWND top = handleOf(window, form::kWindowId);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      processEvents();
      if (IsWindowVisible(top) && GetForegroundWindow() == top && GetActiveWindow() == top) {
        return true;
      }
      SetForegroundWindow(top);
      Sleep(10);
    }
    return false;
  }

  // Clicks the centre of the control's screen rectangle: left 100, right 300, top 50, bottom 80
  // gives (200, 65).
  void click(form::Window& window, form::ControlId id, Button button) override {
    RECT r;
    GetWindowRect(handleOf(window, id), &r);
    clickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, button, kNoMods, 1);
  }

  void clickRow(form::Window& window, form::ControlId list, int row, Button button,
                Mods mods) override {
    clickAt(rowPoint(handleOf(window, list), row), button, mods, 1);
  }

  void doubleClickRow(form::Window& window, form::ControlId list, int row) override {
    clickAt(rowPoint(handleOf(window, list), row), Button::Left, kNoMods, 2);
  }

  // Clicks 20 pixels in from the header's left, which is inside the first column's title given its
  // 600-pixel width.
  void clickListHeader(form::Window& window, form::ControlId list) override {
    HWND header = reinterpret_cast<HWND>(SendMessageW(handleOf(window, list), LVM_GETHEADER, 0, 0));
    RECT r;
    GetWindowRect(header, &r);
    clickAt(POINT{r.left + 20, (r.top + r.bottom) / 2}, Button::Left, kNoMods, 1);
  }

  void press(form::Window&, Key key, Mods mods) override {
    std::vector<INPUT> inputs;
    addKey(inputs, key, mods);
    send(inputs);
    processEvents();
  }

  // A character at a time, as a person types.
  void type(form::Window&, std::string_view text) override {
    std::vector<INPUT> inputs;
    // Each UTF-16 unit goes down and up as KEYEVENTF_UNICODE with no virtual key, so the keyboard
    // layout plays no part. A character outside the basic plane arrives as two surrogate units in
    // turn.
    for (const wchar_t c : wide(text)) {
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      in.ki.wScan = static_cast<WORD>(c);
      in.ki.dwFlags = KEYEVENTF_UNICODE;
      inputs.push_back(in);
      in.ki.dwFlags |= KEYEVENTF_KEYUP;
      inputs.push_back(in);
      // Sent and pumped one character at a time, so each character's handlers run before the next
      // arrives.
      send(inputs);
      processEvents();
    }
  }

  void whenPopupOpens(std::vector<Key> keys) override {
    // keys is copied into the lambda because it is sent later from the timer, after this call has
    // returned. popupKeys_ keeps the WhenShown alive until a later call replaces it.
    popupKeys_ = std::make_unique<WhenShown>(shownPopupMenu, [keys](HWND) {
      std::vector<INPUT> inputs;
      for (Key key : keys) addKey(inputs, key, kNoMods);
      send(inputs);
    });
  }

  void focus(form::Window& window, form::ControlId id) override {
    SetFocus(handleOf(window, id));
    processEvents();
  }

  // Returns the first control in table order that is the focus window or an ancestor of it, and
  // kNoControl when none is.
  form::ControlId focused(form::Window& window) override {
    HWND focus = GetFocus();
    for (const form::ControlSpec& c : ui::mainWindowSpec().controls) {
      HWND h = handleOf(window, c.id);
      if (h != nullptr && (h == focus || IsChild(h, focus))) return c.id;
    }
    return kNoControl;
  }

  void select(form::Window& window, form::ControlId box, int caret, int selected) override {
    // caret is the selection's start and selected its length, so caret 2 with selected 3 selects
    // characters 2 to 5.
    SendMessageW(handleOf(window, box), EM_SETSEL, static_cast<WPARAM>(caret), caret + selected);
  }

  std::string shownText(form::Window& window, form::ControlId box) override {
    return utf8(textOf(handleOf(window, box)));
  }

  int lineCount(form::Window& window, form::ControlId box) override {
    // Counts lines as the box shows them; the system gives 1 for an empty box.
    return static_cast<int>(SendMessageW(handleOf(window, box), EM_GETLINECOUNT, 0, 0));
  }

  void processEvents() override {
    // Input sent a moment ago is queued by the time SendInput returns; a second pass takes what
    // the first one's handlers posted.
    form::win32::processEvents();
    form::win32::processEvents();
  }

  void wait(std::chrono::milliseconds time) override {
    // Pumps, then sleeps until input arrives or the time left runs out, so messages are handled as
    // they come. A zero time still pumps once.
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (true) {
      processEvents();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
  }

  void setClipboardText(std::string_view text) override {
    const std::wstring w = wide(text);
    // The text plus a terminator: "ab" takes 3 units, 6 bytes. After SetClipboardData succeeds the
    // clipboard owns the block, so it is not freed here.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (w.size() + 1) * sizeof(wchar_t));
    auto* data = static_cast<wchar_t*>(GlobalLock(block));
    std::copy(w.begin(), w.end(), data);
    data[w.size()] = L'\0';
    GlobalUnlock(block);
    // ASSERT_TRUE in a void function returns from it on failure.
    ASSERT_TRUE(openClipboard());
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
  }

  std::vector<std::string> clipboardLines() override {
    std::wstring text;
    if (!openClipboard()) return {};
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      text = static_cast<const wchar_t*>(GlobalLock(data));
      GlobalUnlock(data);
    }
    CloseClipboard();
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Splits on CR LF only. "a\r\nb" gives {"a", "b"}, a trailing CR LF gives a last empty line,
    // and no text at all gives a single empty line.
    while (true) {
      const std::size_t end = text.find(L"\r\n", from);
      lines.push_back(utf8(std::wstring_view(text).substr(from, end - from)));
      if (end == std::wstring::npos) break;
      from = end + 2;
    }
    return lines;
  }

  std::vector<std::string> clipboardFiles() override {
    std::vector<std::string> files;
    if (!openClipboard()) return files;
    if (HANDLE data = GetClipboardData(CF_HDROP)) {
      auto drop = static_cast<HDROP>(data);
      // Index 0xFFFFFFFF asks DragQueryFileW for the count. Each path is read twice: first for its
      // length without the terminator, then into a buffer one longer, cut to the count returned.
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        files.push_back(utf8(path));
      }
    }
    CloseClipboard();
    return files;
  }

  // As Explorer drops files on a window that accepts them: a DROPFILES block in WM_DROPFILES.
  void dropFiles(form::Window& window, form::ControlId box,
                 const std::vector<std::string>& paths) override {
    std::wstring all;
    // A list ended by two nulls: {"a", "b"} packs as a, null, b, null, null, five wide characters
    // placed right after the header, which pFiles points to.
    for (const std::string& p : paths) all += wide(p) + L'\0';
    all += L'\0';
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(DROPFILES) + all.size() * sizeof(wchar_t));
    auto* data = static_cast<char*>(GlobalLock(block));
    DROPFILES head{};
    head.pFiles = sizeof(DROPFILES);
    head.fWide = TRUE;
    std::memcpy(data, &head, sizeof head);
    std::memcpy(data + sizeof head, all.data(), all.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    // Sent straight to the control, so the control must accept WM_DROPFILES itself; nothing here
    // frees the block.
    SendMessageW(handleOf(window, box), WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
    processEvents();
  }

  // The system's edit boxes take no dropped text.
  bool dropText(form::Window&, form::ControlId, std::string_view) override { return false; }

 private:
  // LVM_GETITEMRECT reads which part to measure from left on input, here the whole row. The point
  // is 30 pixels into the row at its middle, in screen coordinates. A negative row instead gives a
  // point 5 pixels above the client area's bottom edge.
  static POINT rowPoint(HWND list, int row) {
    RECT r{};
    if (row >= 0) {
      r.left = LVIR_BOUNDS;
      SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
      POINT p{r.left + 30, (r.top + r.bottom) / 2};
      ClientToScreen(list, &p);
      return p;
    }
    GetClientRect(list, &r);
    POINT p{30, r.bottom - 5};
    ClientToScreen(list, &p);
    return p;
  }

  void clickAt(POINT at, Button button, Mods mods, int times) {
    SetCursorPos(at.x, at.y);
    std::vector<INPUT> inputs;
    if (mods.ctrl) inputs.push_back(keyInput(VK_CONTROL, false));
    if (mods.shift) inputs.push_back(keyInput(VK_SHIFT, false));
    INPUT move{};
    move.type = INPUT_MOUSE;
    // Absolute moves are scaled to 0..65535 across the primary screen: x 380 on a 1024-wide screen
    // gives 380 * 65536 / 1024 = 24320.
    move.mi.dx = at.x * 65536 / GetSystemMetrics(SM_CXSCREEN);
    move.mi.dy = at.y * 65536 / GetSystemMetrics(SM_CYSCREEN);
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs.push_back(move);
    // times of 2 sends two down-up pairs in one batch at the same spot, which the system takes as
    // a double click.
    for (int i = 0; i < times; ++i) {
      INPUT down{};
      down.type = INPUT_MOUSE;
      down.mi.dwFlags = button == Button::Left ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_RIGHTDOWN;
      INPUT up = down;
      up.mi.dwFlags = button == Button::Left ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_RIGHTUP;
      inputs.push_back(down);
      inputs.push_back(up);
    }
    if (mods.shift) inputs.push_back(keyInput(VK_SHIFT, true));
    if (mods.ctrl) inputs.push_back(keyInput(VK_CONTROL, true));
    send(inputs);
    processEvents();
  }

  std::unique_ptr<WhenShown> popupKeys_;
};

}  // namespace

// The runtime is made before any test drives a window; later calls find it already made.
FormDriver& driver() {
  static Win32Driver instance;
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

// What only the Win32 windows have, on the same window as the shared rules.
class FormWin32 : public FormFixture {
 protected:
  HWND h(ControlId id) { return handleOf(*window, id); }
  HWND top() { return h(kWindowId); }
  // A control's rectangle in its parent's client area.
  RECT placeOf(ControlId id) {
    RECT r;
    GetWindowRect(h(id), &r);
    // Treats the RECT as two POINTs and maps both corners at once into the parent's client
    // coordinates.
    MapWindowPoints(nullptr, GetParent(h(id)), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
};

TEST_F(FormWin32, WindowSizeStyleAndIcon) {
  // The tests run at 96 dots per inch: the table's pixels are the window's.
  RECT outer;
  GetWindowRect(top(), &outer);
  // These are outer sizes with the frame; the client area is checked only as a lower bound.
  EXPECT_EQ(outer.right - outer.left, 760);
  EXPECT_EQ(outer.bottom - outer.top, 507);
  RECT client;
  GetClientRect(top(), &client);
  EXPECT_GE(client.right, 752);
  EXPECT_GE(client.bottom, 472);
  const LONG_PTR style = GetWindowLongPtrW(top(), GWL_STYLE);
  EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
  EXPECT_EQ(style & WS_THICKFRAME, 0);  // not resizable
  EXPECT_NE(style & WS_MINIMIZEBOX, 0);
  EXPECT_NE(style & WS_SYSMENU, 0);
  // Centred on the primary monitor.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // On a 1024 by 768 monitor, left must be (1024 - 760) / 2 = 132 and top (768 - 507) / 2 = 130.
  EXPECT_EQ(outer.left, (monitor.rcMonitor.right - monitor.rcMonitor.left - 760) / 2);
  EXPECT_EQ(outer.top, (monitor.rcMonitor.bottom - monitor.rcMonitor.top - 507) / 2);
  EXPECT_EQ(window->caption(kWindowId), kCaption);
  EXPECT_EQ(utf8(textOf(top())), kCaption);
  EXPECT_NE(SendMessageW(top(), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(top(), WM_GETICON, ICON_SMALL, 0), 0);
  // The program file's icon, which Explorer shows too, has the sizes both need.
  for (const int size : {16, 32, 48, 256}) {
    HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    EXPECT_NE(icon, nullptr) << size;
    if (icon != nullptr) DestroyIcon(icon);
  }
}

TEST_F(FormWin32, ControlsArePlacedFromTheTableInItsOrder) {
  struct Placed {
    ControlId id;
    ControlId parent;
    RECT rect;
  };
  // Rectangles are in the parent's client coordinates, so the radios' numbers are relative to
  // their frames rather than to the window.
  const Placed placed[] = {
      {编辑框_文件名, kWindowId, {6, 119, 272, 416}},
      {超级列表框1, kWindowId, {277, 120, 752, 416}},
      {透明标签1, kWindowId, {11, 125, 251, 397}},
      {单选框_模糊搜索, 外形框2, {8, 27, 584, 43}},
      {单选框_指定路径, 外形框1, {175, 5, 320, 29}},
      {按钮_删除原始路径文件, kWindowId, {437, 424, 648, 454}},
  };
  for (const Placed& p : placed) {
    const RECT r = placeOf(p.id);
    EXPECT_EQ(r.left, p.rect.left) << p.id;
    EXPECT_EQ(r.top, p.rect.top) << p.id;
    EXPECT_EQ(r.right, p.rect.right) << p.id;
    EXPECT_EQ(r.bottom, p.rect.bottom) << p.id;
    EXPECT_EQ(GetParent(h(p.id)), h(p.parent)) << p.id;
  }
  EXPECT_EQ(h(时钟1), nullptr);
  EXPECT_EQ(h(菜单), nullptr);

  // The main window's children lie in the table's order, topmost first.
  std::vector<HWND> expected;
  for (const ControlSpec& c : mainWindowSpec().controls) {
    if (c.parent == kWindowId && h(c.id) != nullptr) expected.push_back(h(c.id));
  }
  std::vector<HWND> actual;
  // GW_CHILD gives the top of the z-order and GW_HWNDNEXT walks down from there.
  for (HWND c = GetWindow(top(), GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    actual.push_back(c);
  }
  EXPECT_EQ(actual, expected);
  // The hint takes the presses over the names box; the strip it leaves free is the box's.
  EXPECT_EQ(ChildWindowFromPointEx(top(), POINT{100, 200}, CWP_SKIPINVISIBLE), h(透明标签1));
  EXPECT_EQ(ChildWindowFromPointEx(top(), POINT{258, 200}, CWP_SKIPINVISIBLE), h(编辑框_文件名));
}

TEST_F(FormWin32, ControlsAreTheSystemsOwn) {
  struct Made {
    ControlId id;
    const wchar_t* windowClass;
    LONG_PTR kind;  // the style's low bits that say what kind of button or box it is
    LONG_PTR mask;
  };
  // mask picks which style bits are compared, so a kind of 0 under ES_MULTILINE checks that the
  // search path box is single-line.
  const Made made[] = {
      {编辑框_搜索路径, L"Edit", 0, ES_MULTILINE},
      {编辑框_文件名, L"Edit", ES_MULTILINE, ES_MULTILINE},
      {按钮_立即搜索, L"Button", BS_PUSHBUTTON, BS_TYPEMASK},
      {选择框_只搜索不复制, L"Button", BS_AUTOCHECKBOX, BS_TYPEMASK},
      // Plain radios: the automatic ones would clear their partner on a write.
      {单选框_精确搜索, L"Button", BS_RADIOBUTTON, BS_TYPEMASK},
      {标签_状态, L"Static", SS_NOPREFIX, SS_NOPREFIX},
      {超级列表框1, WC_LISTVIEWW, LVS_REPORT | LVS_OWNERDATA, LVS_TYPEMASK | LVS_OWNERDATA},
  };
  for (const Made& m : made) {
    EXPECT_EQ(classOf(h(m.id)), m.windowClass) << m.id;
    EXPECT_EQ(GetWindowLongPtrW(h(m.id), GWL_STYLE) & m.mask, m.kind) << m.id;
  }
  // Tab stops and disabled states as the table has them.
  EXPECT_NE(GetWindowLongPtrW(h(按钮_立即搜索), GWL_STYLE) & WS_TABSTOP, 0);
  EXPECT_FALSE(IsWindowEnabled(h(按钮_未搜索到文件)));
  // A radio starts checked as the table sets it.
  EXPECT_EQ(SendMessageW(h(单选框_精确搜索), BM_GETCHECK, 0, 0), BST_CHECKED);
  // A button's caption is shown as given: '&' marks no mnemonic.
  window->setCaption(按钮_立即搜索, "A&B");
  // The window text holds the ampersand doubled, which the button draws as one literal '&'.
  EXPECT_EQ(textOf(h(按钮_立即搜索)), L"A&&B");

  HWND list = h(超级列表框1);
  EXPECT_NE(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT, 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 600);
  wchar_t title[128] = {};
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT;
  column.pszText = title;
  column.cchTextMax = 128;
  SendMessageW(list, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  EXPECT_EQ(utf8(title), "文件路径(双击可以打开，右键可以复制选定的文件)");
  // The view's count is the rows', asked for row by row only when shown.
  appendRows({"/a/0.jpg", "/b/1.jpg"});
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
  wchar_t row[64] = {};
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = row;
  item.cchTextMax = 64;
  SendMessageW(list, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::wstring(row), L"/b/1.jpg");

  // Only a box with a drop handler takes dropped files.
  EXPECT_EQ(GetWindowLongPtrW(h(编辑框_搜索路径), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  // An empty handler is enough to turn the style on.
  window->onDrop(编辑框_搜索路径, form::DropHandler{});
  EXPECT_NE(GetWindowLongPtrW(h(编辑框_搜索路径), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
}

// Every caption's characters are in the font the controls draw with.
TEST_F(FormWin32, TheFontDrawsEveryCaption) {
  HDC dc = GetDC(nullptr);
  for (const ControlSpec& c : mainWindowSpec().controls) {
    if (h(c.id) == nullptr || c.caption.empty()) continue;
    auto font = reinterpret_cast<HFONT>(SendMessageW(h(c.id), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr) << c.id;
    // The font is selected into a screen DC only to ask for glyph indices, and the old object is
    // put back after.
    HGDIOBJ before = SelectObject(dc, font);
    const std::wstring text = wide(c.caption);
    std::vector<WORD> glyphs(text.size());
    // GGI_MARK_NONEXISTING_GLYPHS marks a character the font lacks as 0xFFFF; CR and LF are
    // skipped below since they are not drawn as glyphs.
    GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                     GGI_MARK_NONEXISTING_GLYPHS);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == L'\r' || text[i] == L'\n') continue;
      EXPECT_NE(glyphs[i], 0xFFFF) << c.id << " character " << i;
    }
    SelectObject(dc, before);
  }
  ReleaseDC(nullptr, dc);
}

// The hint's grey text shows over the names box, and the box alone once the hint is hidden.
TEST_F(FormWin32, HintDrawsGreyTextOverTheBox) {
  // Counts neutral greys, with equal red, green and blue between 150 and 235, in the top-left 150
  // by 110 screen pixels of the hint after a repaint and 100 ms of pumping. Pure white and black
  // fall outside the range.
  auto greyPixels = [&] {
    UpdateWindow(top());
    d.wait(std::chrono::milliseconds(100));
    RECT r;
    GetWindowRect(h(透明标签1), &r);
    HDC screen = GetDC(nullptr);
    int grey = 0;
    for (int y = r.top; y < r.top + 110; y += 1) {
      for (int x = r.left; x < r.left + 150; x += 1) {
        const COLORREF c = GetPixel(screen, x, y);
        const int red = GetRValue(c), green = GetGValue(c), blue = GetBValue(c);
        if (red == green && green == blue && red >= 150 && red <= 235) ++grey;
      }
    }
    ReleaseDC(nullptr, screen);
    return grey;
  };
  EXPECT_GT(greyPixels(), 100);
  // Typing in the box below repaints it; the hint is drawn again over it.
  d.focus(*window, 编辑框_文件名);
  d.type(*window, "a");
  EXPECT_GT(greyPixels(), 100);
  // Hidden, it leaves the box as the box draws itself.
  window->setContent(编辑框_文件名, "");
  window->setShown(透明标签1, false);
  EXPECT_EQ(greyPixels(), 0);
}

// The clipboard offers the paths as text, as files, and as a copy, never a move.
TEST_F(FormWin32, CopiedPathsAreFilesToPasteAsACopy) {
  // The second path is not ASCII, so both the file list and the text are checked through the
  // conversion to UTF-16.
  appendRows({"C:\\a\\0.jpg", "D:\\\xe7\x85\xa7\xe7\x89\x87\\1.jpg"});
  d.focus(*window, 超级列表框1);
  // Ctrl+A selects every row, then Ctrl+C copies them.
  d.press(*window, Key::A, kCtrl);
  d.press(*window, Key::C, kCtrl);
  EXPECT_EQ(d.clipboardFiles(),
            (std::vector<std::string>{"C:\\a\\0.jpg", "D:\\\xe7\x85\xa7\xe7\x89\x87\\1.jpg"}));
  ASSERT_TRUE(openClipboard());
  // The preferred drop effect is a registered format holding one DWORD; DROPEFFECT_COPY tells a
  // paste target to copy rather than move.
  const UINT effectFormat = RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT);
  HANDLE effect = GetClipboardData(effectFormat);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(*static_cast<const DWORD*>(GlobalLock(effect)), static_cast<DWORD>(DROPEFFECT_COPY));
  GlobalUnlock(effect);
  HANDLE text = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(text, nullptr);
  // Rows are joined by CR LF with none after the last.
  EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(text))),
            L"C:\\a\\0.jpg\r\nD:\\\u7167\u7247\\1.jpg");
  GlobalUnlock(text);
  CloseClipboard();
}

// Messages: OK only; a confirmation: OK by default, Esc answers Cancel.
TEST_F(FormWin32, MessageBoxesAnswerAsTheKeysSay) {
  form::Shell& shell = runtime().shell();
  struct Case {
    bool confirm;
    Key key;
    form::Answer expected;
  };
  const Case cases[] = {{false, Key::Enter, form::Answer::Ok},
                        {true, Key::Enter, form::Answer::Ok},
                        {true, Key::Escape, form::Answer::Cancel}};
  for (const Case& c : cases) {
    std::vector<std::wstring> buttons;
    // A new WhenShown for each case is made before the call below blocks in the box's own loop,
    // and its timer answers from inside that loop.
    WhenShown answer([] { return shownDialog(L"\u4fe1\u606f\u63d0\u793a"); },
                     [&](HWND dialog) {
                       for (HWND b = GetWindow(dialog, GW_CHILD); b != nullptr;
                            b = GetWindow(b, GW_HWNDNEXT)) {
                         if (classOf(b) == L"Button") buttons.push_back(textOf(b));
                       }
                       // Brought to the front so the sent key reaches the box and not another
                       // window.
                       SetForegroundWindow(dialog);
                       std::vector<INPUT> inputs;
                       addKey(inputs, c.key, kNoMods);
                       send(inputs);
                     });
    form::Answer got = form::Answer::Ok;
    if (c.confirm) {
      got = shell.confirm("确定吗？", "信息提示");
    } else {
      shell.message("完成。", "信息提示");
    }
    EXPECT_TRUE(answer.acted());
    EXPECT_EQ(got, c.expected);
    // The buttons were counted while the box was shown: one for a message, two for a confirmation.
    EXPECT_EQ(buttons.size(), c.confirm ? 2u : 1u);
    // The main window is still open: Esc went to the box only.
    EXPECT_TRUE(window->shown(kWindowId));
  }
}

// Callback for EnumChildWindows: returning FALSE stops at the first visible edit box and stores it
// where found points, while hidden ones are passed over.
BOOL CALLBACK visibleEditBox(HWND child, LPARAM found) {
  if (classOf(child) != L"Edit" || !IsWindowVisible(child)) return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

TEST_F(FormWin32, FolderDialogGivesTheTypedFolder) {
  const fs::path base = fs::temp_directory_path() / "quorvel-folder-dialog";
  // The name has non-ASCII characters, a space and a '#', and is created beforehand so the dialog
  // can accept it.
  const fs::path folder = base / fs::path(L"\u7167\u7247 2023 #1");
  fs::create_directories(folder);
  WhenShown answer([] { return shownDialog(L"\u9009\u62e9\u76ee\u5f55"); },
                   [&](HWND dialog) {
                     // The field the folder's name is typed into: the dialog's edit box.
                     HWND field = nullptr;
                     EnumChildWindows(dialog, visibleEditBox, reinterpret_cast<LPARAM>(&field));
                     ASSERT_NE(field, nullptr);
                     // Writes the path into the field and posts OK, as if it were typed and
                     // confirmed. The ASSERT_NE above returns only from the lambda.
                     SetWindowTextW(field, folder.wstring().c_str());
                     PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                   });
  const std::optional<std::string> chosen = runtime().shell().chooseFolder("选择目录");
  EXPECT_TRUE(answer.acted());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(fs::path(wide(*chosen)), folder);
  std::error_code ignored;
  // Removal errors are ignored so a leftover folder cannot fail the test.
  fs::remove_all(base, ignored);
}

// The close box is closing the window, as Esc is.
TEST_F(FormWin32, TheCloseBoxClosesTheWindow) {
  // The same command the title bar's close box sends.
  SendMessageW(top(), WM_SYSCOMMAND, SC_CLOSE, 0);
  d.processEvents();
  EXPECT_FALSE(window->shown(kWindowId));
  // Once closed, the channel takes no more queries, and query returns false.
  EXPECT_FALSE(window->channel().query([] {}));
  EXPECT_TRUE(raised.empty());
}

// The end of a session ends the program through its exit routine, before the answer to the
// session: a child process of this test, with its own window, is asked to end.
TEST(FormWin32Session, TheSessionsEndRunsTheExitRoutineThenEnds) {
  // Run again as the child, with the variable naming an output file, the test opens its own
  // window. It writes the exit routine's line or a normal-close line into that file, then returns.
  if (const char* out = std::getenv("QUORVEL_SESSION_CHILD")) {
    auto window = driver().createWindow(ui::mainWindowSpec());
    window->setCaption(kWindowId, "quorvel-session-child");
    runtime().atSessionEnd([out] { std::ofstream(out) << "exit routine"; });
    window->open();
    runtime().run();
    std::ofstream(out) << "closed";
    return;
  }
  const fs::path out = fs::temp_directory_path() / "quorvel-session.txt";
  std::error_code ignored;
  fs::remove(out, ignored);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Set only around CreateProcessW, which passes the current environment to the child; it is unset
  // afterwards so this process's later tests do not see it.
  SetEnvironmentVariableW(L"QUORVEL_SESSION_CHILD", out.wstring().c_str());
  // The filter makes the child run this one test.
  std::wstring line =
      L"\"" + std::wstring(self) +
      L"\" --gtest_filter=FormWin32Session.TheSessionsEndRunsTheExitRoutineThenEnds";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &start, &child));
  SetEnvironmentVariableW(L"QUORVEL_SESSION_CHILD", nullptr);
  HWND found = nullptr;
  // Waits up to 1000 times 10 ms, about 10 seconds, for the child's window, found by class and the
  // caption it set, to be visible.
  for (int i = 0; i < 1000 && found == nullptr; ++i) {
    found = FindWindowW(L"QuorvelWindow", L"quorvel-session-child");
    if (found == nullptr || !IsWindowVisible(found)) {
      found = nullptr;
      Sleep(10);
    }
  }
  ASSERT_NE(found, nullptr);
  // The window must agree to the session's end. WM_ENDSESSION with TRUE then says the session is
  // ending, and the child must exit with 0 within 10 seconds.
  EXPECT_EQ(SendMessageW(found, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  SendMessageTimeoutW(found, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, nullptr);
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 10000), WAIT_OBJECT_0);
  // Starts at 1 so that a failed GetExitCodeProcess cannot pass as 0.
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  std::ifstream written(out);
  std::string said;
  std::getline(written, said);
  // Each write truncates the file, so this line shows the exit routine ran and the normal-close
  // line was not written after it.
  EXPECT_EQ(said, "exit routine");
  fs::remove(out, ignored);
}

}  // namespace
}  // namespace quorvel::testing
