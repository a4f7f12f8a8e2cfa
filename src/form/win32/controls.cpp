#include "form/win32/controls.hpp"

#include <commctrl.h>
#include <ole2.h>
#include <shlobj.h>
#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

#include "form/win32/messages.hpp"
#include "form/win32/win_text.hpp"

namespace quorvel::form::win32 {
namespace {

constexpr wchar_t kFrameClass[] = L"QuorvelFrame";
constexpr wchar_t kHintClass[] = L"QuorvelHint";
constexpr UINT_PTR kSubclassId = 1;
constexpr UINT_PTR kBelowHintId = 2;
constexpr int kFirstChildId = 1000;

HINSTANCE instance() {
  return GetModuleHandleW(nullptr);
}

// A child window for a table row, placed later by restyle.
HWND child(const wchar_t* windowClass, const ControlSpec& spec, HWND parent, DWORD style,
           DWORD exStyle, const std::wstring& text) {
  style |= WS_CHILD | WS_VISIBLE;
  if (spec.tabStop) style |= WS_TABSTOP;
  if (spec.disabled) style |= WS_DISABLED;
  HWND handle = CreateWindowExW(
      exStyle, windowClass, text.c_str(), style, 0, 0, 0, 0, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstChildId + spec.id)), instance(), nullptr);
  if (handle == nullptr) throw std::runtime_error("a control could not be created");
  return handle;
}

std::wstring windowText(HWND handle) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(handle)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(handle, text.data(), static_cast<int>(text.size()))));
  return text;
}

bool keyDown(int key) {
  return GetKeyState(key) < 0;
}

// The clipboard's text, empty when it holds none.
std::wstring clipboardText(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// What a box's own frame passes on: its children's notifications and colour questions go to
// the window, where the controls answer them.
LRESULT CALLBACK frameProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_DRAWITEM:
      return SendMessageW(GetParent(hwnd), msg, w, l);
    case WM_ERASEBKGND:
      return 1;  // painted whole below
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      PAINTSTRUCT ps;
      HDC dc = msg == WM_PAINT ? BeginPaint(hwnd, &ps) : reinterpret_cast<HDC>(w);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      if (msg == WM_PAINT) EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, w, l);
  }
}

void registerClasses() {
  static const bool registered = [] {
    WNDCLASSEXW frame{};
    frame.cbSize = sizeof frame;
    frame.lpfnWndProc = frameProc;
    frame.hInstance = instance();
    frame.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    frame.lpszClassName = kFrameClass;
    RegisterClassExW(&frame);
    // The hint paints no background of its own; its behaviour is the control's subclass.
    WNDCLASSEXW hint{};
    hint.cbSize = sizeof hint;
    hint.lpfnWndProc = DefWindowProcW;
    hint.hInstance = instance();
    hint.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    hint.lpszClassName = kHintClass;
    RegisterClassExW(&hint);
    return true;
  }();
  (void)registered;
}

}  // namespace

// ---- Control and WindowControl ---------------------------------------------------------------

void Control::takeDrops(DropHandler) {
  throw std::invalid_argument("this control takes no drops");
}

WindowControl::~WindowControl() {
  if (subclassed_ && IsWindow(handle_)) RemoveWindowSubclass(handle_, subclassProc, kSubclassId);
}

bool WindowControl::disabled() const {
  return !IsWindowEnabled(handle_);
}

void WindowControl::setDisabled(bool disabled) {
  EnableWindow(handle_, disabled ? FALSE : TRUE);
}

// Shown as the control's own state, also while its window is hidden.
bool WindowControl::shown() const {
  return (GetWindowLongPtrW(handle_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void WindowControl::setShown(bool shown) {
  ShowWindow(handle_, shown ? SW_SHOWNA : SW_HIDE);
}

void WindowControl::restyle(HFONT font, Scale scale) {
  SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  const Rect& r = spec().rect;
  SetWindowPos(handle_, nullptr, scale.px(r.x), scale.px(r.y), scale.px(r.width),
               scale.px(r.height), SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowControl::subclass() {
  subclassed_ = SetWindowSubclass(handle_, subclassProc, kSubclassId,
                                  reinterpret_cast<DWORD_PTR>(this)) != FALSE;
}

LRESULT WindowControl::message(UINT msg, WPARAM w, LPARAM l) {
  return original(msg, w, l);
}

LRESULT WindowControl::original(UINT msg, WPARAM w, LPARAM l) {
  return DefSubclassProc(handle_, msg, w, l);
}

std::wstring WindowControl::text() const {
  return windowText(handle_);
}

LRESULT CALLBACK WindowControl::subclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR,
                                             DWORD_PTR self) {
  auto* control = reinterpret_cast<WindowControl*>(self);
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, subclassProc, kSubclassId);
    control->subclassed_ = false;
    return DefSubclassProc(hwnd, msg, w, l);
  }
  return control->message(msg, w, l);
}

// ---- Drops
// ---------------------------------------------------------------------------------------

void FileDrops::take(HWND box, DropHandler handler) {
  handler_ = std::move(handler);
  DragAcceptFiles(box, TRUE);
}

bool FileDrops::dropped(HDROP drop) const {
  if (!handler_) return false;
  const std::vector<std::string> paths = droppedPaths(drop);
  if (paths.empty()) return false;
  return handler_->accepts && handler_->accepts(paths) && handler_->take && handler_->take(paths);
}

// ---- Edit boxes
// ----------------------------------------------------------------------------------

Edit::Edit(const ControlSpec& spec, HWND parent, Raise raise)
    : WindowControl(spec,
                    child(WC_EDITW, spec, parent, ES_AUTOHSCROLL | ES_LEFT, WS_EX_CLIENTEDGE, L"")),
      raise_(std::move(raise)) {
  SendMessageW(handle(), EM_LIMITTEXT, 0, 0);  // paths longer than the default 30,000 too
  subclass();
  write(spec.caption);
}

void Edit::write(std::string_view bytes) {
  written_.assign(bytes.substr(0, bytes.find_first_of("\r\n")));
  writing_ = true;
  SetWindowTextW(handle(), widen(written_).c_str());
  writing_ = false;
  shown_ = text();
  seen_ = shown_;
}

std::string Edit::content() const {
  std::wstring now = text();
  return now == shown_ ? written_ : narrow(now);
}

void Edit::setContent(std::string_view text) {
  write(text);
  raise_(Event::ContentChanged);
}

void Edit::setCaption(std::string_view text) {
  write(text);
}

// A change notice that changed nothing (some keys send one) raises nothing.
void Edit::command(WORD code) {
  if (code != EN_CHANGE || writing_) return;
  std::wstring now = text();
  if (now == seen_) return;
  seen_ = std::move(now);
  raise_(Event::ContentChanged);
}

// As in a dialog: the whole text selected, so typing replaces it.
void Edit::focusedByTab() {
  SendMessageW(handle(), EM_SETSEL, 0, -1);
}

LRESULT Edit::message(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_PASTE: {
      // Only the first line goes in; an empty first line puts nothing in and leaves the
      // selection alone.
      std::wstring text = clipboardText(handle());
      text.resize(std::min(text.size(), text.find_first_of(L"\r\n")));
      if (!text.empty()) {
        SendMessageW(handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
      }
      return 0;
    }
    case WM_CHAR:
      if (w == L'\r' || w == L'\n') return 0;  // no line breaks, and no beep
      if (w == 1) {                            // Ctrl+A
        SendMessageW(handle(), EM_SETSEL, 0, -1);
        return 0;
      }
      break;
    case WM_DROPFILES: {
      auto* drop = reinterpret_cast<HDROP>(w);
      drops_.dropped(drop);
      DragFinish(drop);
      return 0;
    }
    default:
      break;
  }
  return original(msg, w, l);
}

MultiEdit::MultiEdit(const ControlSpec& spec, HWND parent, Raise raise)
    : WindowControl(spec, child(WC_EDITW, spec, parent,
                                ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN |
                                    WS_VSCROLL | WS_HSCROLL,
                                WS_EX_CLIENTEDGE, L"")),
      raise_(std::move(raise)) {
  SendMessageW(handle(), EM_LIMITTEXT, 0, 0);  // long lists of names
  subclass();
  write(spec.caption);
}

std::string MultiEdit::content() const {
  return narrow(text());
}

void MultiEdit::write(std::string_view text) {
  writing_ = true;
  SetWindowTextW(handle(), crLfLines(widen(text)).c_str());
  writing_ = false;
  seen_ = this->text();
}

void MultiEdit::setContent(std::string_view text) {
  write(text);
  // Written text reads as appended: the caret goes to its end and the box scrolls there.
  const LRESULT end = SendMessageW(handle(), WM_GETTEXTLENGTH, 0, 0);
  SendMessageW(handle(), EM_SETSEL, static_cast<WPARAM>(end), end);
  SendMessageW(handle(), EM_SCROLLCARET, 0, 0);
  raise_(Event::ContentChanged);
}

void MultiEdit::setCaption(std::string_view text) {
  write(text);
}

void MultiEdit::command(WORD code) {
  if (code != EN_CHANGE || writing_) return;
  std::wstring now = text();
  if (now == seen_) return;
  seen_ = std::move(now);
  raise_(Event::ContentChanged);
}

LRESULT MultiEdit::message(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_PASTE: {
      // Lines from other programs may end in LF alone: the box shows CR LF lines only.
      const std::wstring text = crLfLines(clipboardText(handle()));
      if (!text.empty()) {
        SendMessageW(handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
      }
      return 0;
    }
    case WM_CHAR:
      if (w == 1) {  // Ctrl+A
        SendMessageW(handle(), EM_SETSEL, 0, -1);
        return 0;
      }
      break;
    case WM_DROPFILES: {
      auto* drop = reinterpret_cast<HDROP>(w);
      drops_.dropped(drop);
      DragFinish(drop);
      return 0;
    }
    default:
      break;
  }
  return original(msg, w, l);
}

// ---- Buttons ---------------------------------------------------------------------------------

ButtonControl::ButtonControl(const ControlSpec& spec, HWND parent, DWORD style)
    : WindowControl(spec,
                    child(WC_BUTTONW, spec, parent, style, 0, literalAmpersands(spec.caption))) {}

std::string ButtonControl::caption() const {
  return withoutDoubledAmpersands(text());
}

void ButtonControl::setCaption(std::string_view text) {
  SetWindowTextW(handle(), literalAmpersands(text).c_str());
}

// Never the default button: Enter does not press it, only a click or Space does.
Button::Button(const ControlSpec& spec, HWND parent, Raise raise)
    : ButtonControl(spec, parent, BS_PUSHBUTTON), raise_(std::move(raise)) {}

void Button::command(WORD code) {
  if (code == BN_CLICKED) raise_(Event::Clicked);
}

bool Checkable::checked() const {
  return SendMessageW(handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Checkable::setChecked(bool on) {
  SendMessageW(handle(), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The automatic box flips before it notifies, so the handler reads the new state.
CheckBox::CheckBox(const ControlSpec& spec, HWND parent, Raise raise)
    : Checkable(spec, parent, BS_AUTOCHECKBOX), raise_(std::move(raise)) {
  setChecked(spec.on);
}

void CheckBox::command(WORD code) {
  if (code == BN_CLICKED) raise_(Event::Clicked);
}

Radio::Radio(const ControlSpec& spec, HWND parent, Raise raise)
    : Checkable(spec, parent, BS_RADIOBUTTON), raise_(std::move(raise)) {
  setChecked(spec.on);
  subclass();
}

void Radio::pair(Radio& other) {
  partner_ = &other;
  other.partner_ = this;
}

// A second click soon after the first is a double-click to a radio: still a click here.
void Radio::command(WORD code) {
  if ((code == BN_CLICKED || code == BN_DOUBLECLICKED) && !focusing_) click();
}

void Radio::click() {
  setChecked(true);
  if (partner_ != nullptr) partner_->setChecked(false);
  raise_(Event::Clicked);
}

LRESULT Radio::message(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_SETFOCUS: {
      // A radio that gets the focus while not selected tells its parent it was clicked, for the
      // dialog manager's arrow keys. Focus alone selects nothing here: that notice is dropped.
      focusing_ = true;
      const LRESULT done = original(msg, w, l);
      focusing_ = false;
      return done;
    }
    case WM_KEYDOWN:
      switch (w) {
        case VK_UP:
        case VK_DOWN:
        case VK_LEFT:
        case VK_RIGHT:
          // A pair has two radios: every arrow moves to the other one and selects it.
          if (partner_ != nullptr && IsWindowEnabled(partner_->handle()) &&
              IsWindowVisible(partner_->handle())) {
            SetFocus(partner_->handle());
            partner_->click();
          }
          return 0;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return original(msg, w, l);
}

// ---- Labels and frames
// ---------------------------------------------------------------------------

Label::Label(const ControlSpec& spec, HWND parent)
    : WindowControl(
          spec, child(WC_STATICW, spec, parent, SS_LEFTNOWORDWRAP | SS_CENTERIMAGE | SS_NOPREFIX, 0,
                      widen(spec.caption))) {}

std::string Label::caption() const {
  return narrow(text());
}

void Label::setCaption(std::string_view text) {
  SetWindowTextW(handle(), widen(text).c_str());
}

HintLabel::HintLabel(const ControlSpec& spec, HWND parent, Raise raise)
    : WindowControl(spec, (registerClasses(), child(kHintClass, spec, parent, 0, WS_EX_TRANSPARENT,
                                                    crLfLines(widen(spec.caption))))),
      raise_(std::move(raise)) {
  subclass();
}

std::string HintLabel::caption() const {
  return narrow(text());
}

void HintLabel::setCaption(std::string_view text) {
  SetWindowTextW(handle(), crLfLines(widen(text)).c_str());
  // The old text goes with what lies below painted again.
  RECT r;
  GetWindowRect(handle(), &r);
  MapWindowPoints(nullptr, GetParent(handle()), reinterpret_cast<POINT*>(&r), 2);
  RedrawWindow(GetParent(handle()), &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void HintLabel::setShown(bool shown) {
  WindowControl::setShown(shown);
  RECT r;
  GetWindowRect(handle(), &r);
  MapWindowPoints(nullptr, GetParent(handle()), reinterpret_cast<POINT*>(&r), 2);
  RedrawWindow(GetParent(handle()), &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void HintLabel::coverSiblings() {
  RECT mine;
  GetWindowRect(handle(), &mine);
  for (HWND below = GetWindow(handle(), GW_HWNDNEXT); below != nullptr;
       below = GetWindow(below, GW_HWNDNEXT)) {
    RECT theirs, both;
    GetWindowRect(below, &theirs);
    if (!IntersectRect(&both, &mine, &theirs)) continue;
    SetWindowSubclass(below, belowProc, kBelowHintId, reinterpret_cast<DWORD_PTR>(this));
  }
}

LRESULT CALLBACK HintLabel::belowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR,
                                      DWORD_PTR self) {
  auto* hint = reinterpret_cast<HintLabel*>(self);
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, belowProc, kBelowHintId);
    return DefSubclassProc(hwnd, msg, w, l);
  }
  if (msg != WM_PAINT || !IsWindowVisible(hint->handle())) return DefSubclassProc(hwnd, msg, w, l);
  // What the sibling repaints, the hint draws its text over again: only there, so no glyph is
  // drawn twice over itself.
  HRGN repainted = CreateRectRgn(0, 0, 0, 0);
  GetUpdateRgn(hwnd, repainted, FALSE);
  const LRESULT done = DefSubclassProc(hwnd, msg, w, l);
  POINT origin{0, 0};
  MapWindowPoints(hwnd, hint->handle(), &origin, 1);
  OffsetRgn(repainted, origin.x, origin.y);
  InvalidateRgn(hint->handle(), repainted, FALSE);
  DeleteObject(repainted);
  UpdateWindow(hint->handle());
  return done;
}

void HintLabel::paint(HDC dc) {
  HGDIOBJ before = font_ != nullptr ? SelectObject(dc, font_) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kColor);
  RECT r;
  GetClientRect(handle(), &r);
  const std::wstring shown = text();
  DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &r,
            DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
  if (before != nullptr) SelectObject(dc, before);
}

LRESULT HintLabel::message(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_SETFONT:
      font_ = reinterpret_cast<HFONT>(w);
      if (LOWORD(l) != 0) InvalidateRect(handle(), nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_ERASEBKGND:
      return 1;  // what lies below shows through
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(handle(), &ps);
      paint(dc);
      EndPaint(handle(), &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      raise_(Event::LeftButtonDown);
      return 0;
    default:
      break;
  }
  return original(msg, w, l);
}

Frame::Frame(const ControlSpec& spec, HWND parent)
    : WindowControl(spec, (registerClasses(), child(kFrameClass, spec, parent, WS_CLIPSIBLINGS,
                                                    WS_EX_CONTROLPARENT, L""))) {}

// ---- The result list -------------------------------------------------------------------------

ListView::ListView(const ControlSpec& spec, HWND parent, Raise raise)
    : WindowControl(spec, child(WC_LISTVIEWW, spec, parent, LVS_REPORT | LVS_OWNERDATA,
                                WS_EX_CLIENTEDGE, L"")),
      raise_(std::move(raise)) {
  const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP;
  SendMessageW(handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
  std::wstring title = widen(spec.caption);
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
  column.fmt = LVCFMT_LEFT;
  column.cx = spec.columnWidth;
  column.pszText = title.data();
  SendMessageW(handle(), LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  // Assistive technology names the list by what its one column holds.
  SetWindowTextW(handle(), title.c_str());
  subclass();
}

// The copier posts to this list: it must be done before the list goes.
ListView::~ListView() {
  copier_ = {};
}

void ListView::restyle(HFONT font, Scale scale) {
  WindowControl::restyle(font, scale);
  SendMessageW(handle(), LVM_SETCOLUMNWIDTH, 0, scale.px(spec().columnWidth));
}

void ListView::append(RowBatch&& rows) {
  // The view counts rows in int.
  const std::size_t room = static_cast<std::size_t>(INT_MAX) - rows_.size();
  if (rows.empty() || rows.size() > room) return;
  rows_.append(rows);
}

void ListView::sync() {
  const int count = static_cast<int>(rows_.size());
  if (count == viewCount_) return;
  viewCount_ = count;
  SendMessageW(handle(), LVM_SETITEMCOUNT, static_cast<WPARAM>(count),
               LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
}

void ListView::deleteAll() {
  rows_.clear();
  viewCount_ = 0;
  // A copy being gathered or made ends here.
  ++copies_;
  copier_ = {};
  SendMessageW(handle(), LVM_DELETEALLITEMS, 0, 0);
}

int ListView::count() const {
  return static_cast<int>(rows_.size());
}

std::string ListView::text(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
  return std::string(rows_.text(static_cast<std::size_t>(row)));
}

std::uint32_t ListView::tag(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return 0;
  return rows_.tag(static_cast<std::size_t>(row));
}

bool ListView::selected(int row) const {
  if (row < 0 || row >= viewCount_) return false;
  return SendMessageW(handle(), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0;
}

int ListView::firstSelected() const {
  if (viewCount_ == 0) return -1;
  return static_cast<int>(
      SendMessageW(handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Some list views select row by row and repaint each: drawn once, at the end.
void ListView::selectAll() {
  SendMessageW(handle(), WM_SETREDRAW, FALSE, 0);
  LVITEMW all{};
  all.stateMask = LVIS_SELECTED;
  all.state = LVIS_SELECTED;
  SendMessageW(handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&all));
  SendMessageW(handle(), WM_SETREDRAW, TRUE, 0);
  InvalidateRect(handle(), nullptr, FALSE);
}

std::vector<std::pair<int, int>> ListView::selectedRanges() const {
  std::vector<std::pair<int, int>> ranges;
  if (viewCount_ == 0) return ranges;
  // Every row: the common case of a large selection, without asking row by row.
  if (SendMessageW(handle(), LVM_GETSELECTEDCOUNT, 0, 0) == viewCount_) {
    ranges.emplace_back(0, viewCount_ - 1);
    return ranges;
  }
  int row = -1;
  while ((row = static_cast<int>(SendMessageW(handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                              LVNI_SELECTED))) >= 0) {
    if (!ranges.empty() && ranges.back().second == row - 1) {
      ranges.back().second = row;
    } else {
      ranges.emplace_back(row, row);
    }
  }
  return ranges;
}

std::vector<int> ListView::selectedRows() const {
  std::vector<int> rows;
  for (const auto& [first, last] : selectedRanges()) {
    for (int row = first; row <= last; ++row) rows.push_back(row);
  }
  return rows;
}

LRESULT ListView::notify(NMHDR& header) {
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      // For display only: the row keeps its bytes, whatever they decode to.
      auto& item = reinterpret_cast<NMLVDISPINFOW&>(header).item;
      if ((item.mask & LVIF_TEXT) == 0) return 0;
      if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= rows_.size()) {
        if (item.cchTextMax > 0) item.pszText[0] = L'\0';
        return 0;
      }
      shown_ = widen(rows_.text(static_cast<std::size_t>(item.iItem)));
      if (item.pszText != nullptr && static_cast<std::size_t>(item.cchTextMax) > shown_.size()) {
        std::copy(shown_.begin(), shown_.end(), item.pszText);
        item.pszText[shown_.size()] = L'\0';
      } else {
        item.pszText = shown_.data();  // longer than the view's buffer
      }
      return 0;
    }
    case LVN_ODFINDITEMW:
      return -1;  // typing finds nothing: rows are paths, not names to type
    case NM_DBLCLK:
      // Raised on rows and on empty space alike; the first click has selected the row already.
      raise_(Event::DoubleClick);
      return 0;
    case LVN_BEGINDRAG:
      dragOut();
      return 0;
    default:
      return 0;
  }
}

LRESULT ListView::message(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_KEYDOWN: {
      const bool ctrl = keyDown(VK_CONTROL), shift = keyDown(VK_SHIFT), alt = keyDown(VK_MENU);
      const bool onlyCtrl = ctrl && !shift && !alt;
      if (onlyCtrl && w == 'A') {
        selectAll();
        return 0;
      }
      if (onlyCtrl && (w == 'C' || w == VK_INSERT)) {
        copySelection();
        return 0;
      }
      // Enter, on either keyboard, is a double-click; with a modifier it is not.
      if (w == VK_RETURN) {
        if (!ctrl && !shift && !alt) raise_(Event::DoubleClick);
        return 0;
      }
      break;
    }
    case WM_CHAR:
      if (w < L' ') return 0;  // the keys above, without a beep
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: {  // a second right press soon after the first
      // A right press selects an unselected row under it and otherwise leaves the selection
      // alone, so that the menu's action works on what the user had selected.
      SetFocus(handle());
      LVHITTESTINFO hit{};
      hit.pt = {GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      SendMessageW(handle(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      if (hit.iItem >= 0 && (hit.flags & LVHT_ONITEM) != 0 && !selected(hit.iItem)) {
        LVITEMW none{};
        none.stateMask = LVIS_SELECTED;
        SendMessageW(handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(&none));
        LVITEMW one{};
        one.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        one.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(hit.iItem),
                     reinterpret_cast<LPARAM>(&one));
        SendMessageW(handle(), LVM_SETSELECTIONMARK, 0, hit.iItem);
      }
      rightPressed_ = true;
      return 0;
    }
    case WM_RBUTTONUP: {
      if (!std::exchange(rightPressed_, false)) return 0;
      RECT client;
      GetClientRect(handle(), &client);
      const POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      if (PtInRect(&client, at)) raise_(Event::RightClick);
      return 0;
    }
    case kGatherSlice:
      gatherSlice(static_cast<std::uint64_t>(w));
      return 0;
    default:
      break;
  }
  return original(msg, w, l);
}

namespace {

// Rows gathered per turn of the message loop, and the most made ready on the window thread at
// once: each well under a tenth of a second.
constexpr int kSliceRows = 65'536;
constexpr std::size_t kAtOnce = 20'000;

}  // namespace

void ListView::copySelection() {
  std::vector<std::pair<int, int>> ranges = selectedRanges();
  if (ranges.empty()) return;
  const std::uint64_t copy = ++copies_;
  copier_ = {};  // an older copy being made stops, or lands before this one
  ranges_ = std::move(ranges);
  range_ = 0;
  nextRow_ = 0;
  listed_ = rows_.size();
  gathered_.clear();
  gatherSlice(copy);
}

// Takes the next slice of the selected rows' texts; the rest follows on a later turn, so the
// window answers in between.
void ListView::gatherSlice(std::uint64_t copy) {
  if (copy != copies_ || rows_.size() < listed_) return;
  int budget = kSliceRows;
  for (; range_ < ranges_.size() && budget > 0; ++range_) {
    const auto [top, bottom] = ranges_[range_];
    int row = std::max(top, nextRow_);
    for (; row <= bottom && budget > 0; ++row, --budget) {
      gathered_.add(rows_.text(static_cast<std::size_t>(row)), 0);
    }
    nextRow_ = row;
    if (row <= bottom) break;  // this range goes on in the next slice
  }
  if (range_ < ranges_.size()) {
    PostMessageW(handle(), kGatherSlice, static_cast<WPARAM>(copy), 0);
    return;
  }
  finishCopy();
}

void ListView::finishCopy() {
  RowBatch paths = std::move(gathered_);
  gathered_ = {};
  if (paths.size() <= kAtOnce) {
    if (auto made = clipboardPaths(paths)) putOnClipboard(handle(), std::move(*made));
    return;
  }
  // Made and put on the clipboard on the copier's thread: the text and the file list of a million
  // paths take a while, and so may the clipboard to take them in.
  copier_ = std::jthread([paths = std::move(paths)](std::stop_token stop) {
    auto made = clipboardPaths(paths, stop);
    if (made && !stop.stop_requested()) putOnClipboardFromThisThread(std::move(*made));
  });
}

// The selected rows leave as files a file manager takes: copied or linked, never moved.
void ListView::dragOut() {
  RowBatch paths;
  for (const auto& [first, last] : selectedRanges()) {
    for (int row = first; row <= last; ++row) {
      paths.add(rows_.text(static_cast<std::size_t>(row)), 0);
    }
  }
  if (paths.empty()) return;
  auto made = clipboardPaths(paths);
  if (!made) return;
  IDataObject* data = dataObject(std::move(*made));
  if (data == nullptr) return;
  DWORD effect = DROPEFFECT_NONE;
  SHDoDragDrop(handle(), data, nullptr, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
  data->Release();
}

// ---- Timer and menu
// ------------------------------------------------------------------------------

Timer::Timer(const ControlSpec& spec, HWND window, Raise raise)
    : Control(spec), window_(window), raise_(std::move(raise)) {}

Timer::~Timer() {
  if (interval_ != 0) KillTimer(window_, timerId());
}

UINT_PTR Timer::timerId() const {
  return kFirstTimerId + static_cast<UINT_PTR>(spec().id);
}

void Timer::setInterval(int milliseconds) {
  const int interval = std::max(milliseconds, 0);
  if (interval == interval_) return;  // the count goes on
  interval_ = interval;
  if (interval == 0) {
    KillTimer(window_, timerId());
  } else {
    SetTimer(window_, timerId(), static_cast<UINT>(interval), nullptr);
  }
}

Menu::Menu(const ControlSpec& spec)
    : Control(spec), menu_(CreatePopupMenu()), caption_(spec.caption) {}

Menu::~Menu() {
  DestroyMenu(menu_);
}

UINT Menu::add(MenuItem& item) {
  items_.push_back(&item);
  return static_cast<UINT>(items_.size());
}

MenuItem* Menu::popup(HWND owner, Point screen) {
  // The popup closes when the user clicks elsewhere only while its owner is in front.
  SetForegroundWindow(owner);
  const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
      menu_, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
      screen.x, screen.y, owner, nullptr));
  PostMessageW(owner, WM_NULL, 0, 0);
  if (chosen == 0 || chosen > items_.size()) return nullptr;
  return items_[chosen - 1];
}

MenuItem::MenuItem(const ControlSpec& spec, Menu& menu, Raise raise)
    : Control(spec), menu_(menu), command_(menu.add(*this)), raise_(std::move(raise)) {
  AppendMenuW(menu.menu(), MF_STRING | (spec.disabled ? MF_GRAYED : 0), command_,
              literalAmpersands(spec.caption).c_str());
}

std::string MenuItem::caption() const {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  if (!GetMenuItemInfoW(menu_.menu(), command_, FALSE, &info)) return {};
  std::wstring text(info.cch + 1, L'\0');
  info.dwTypeData = text.data();
  info.cch = static_cast<UINT>(text.size());
  if (!GetMenuItemInfoW(menu_.menu(), command_, FALSE, &info)) return {};
  text.resize(info.cch);
  return withoutDoubledAmpersands(text);
}

void MenuItem::setCaption(std::string_view text) {
  std::wstring shown = literalAmpersands(text);
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = shown.data();
  SetMenuItemInfoW(menu_.menu(), command_, FALSE, &info);
}

bool MenuItem::disabled() const {
  return (GetMenuState(menu_.menu(), command_, MF_BYCOMMAND) & MF_GRAYED) != 0;
}

void MenuItem::setDisabled(bool disabled) {
  EnableMenuItem(menu_.menu(), command_, MF_BYCOMMAND | (disabled ? MF_GRAYED : MF_ENABLED));
}

// ---- The one switch on the kind --------------------------------------------------------------

namespace {

std::unique_ptr<Control> build(const ControlSpec& spec, HWND window, const Controls& built,
                               Raise raise) {
  HWND parent = spec.parent == kWindowId ? window : built.at(spec.parent)->handle();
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
      return std::make_unique<Menu>(spec);
    case Kind::MenuItem: {
      auto* menu = dynamic_cast<Menu*>(built.at(spec.parent).get());
      if (menu == nullptr) throw std::invalid_argument("a menu item's parent is not a menu");
      return std::make_unique<MenuItem>(spec, *menu, std::move(raise));
    }
  }
  throw std::invalid_argument("no such kind of control");
}

}  // namespace

std::unique_ptr<Control> makeControl(const ControlSpec& spec, HWND window, const Controls& built,
                                     Raise raise) {
  return build(spec, window, built, std::move(raise));
}

}  // namespace quorvel::form::win32
