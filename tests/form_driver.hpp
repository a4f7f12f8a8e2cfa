// The form runtime's rules are the same on every backend, and so are their tests (form_rules.cpp).
// What such a test does to a real window (make it, click a control, type, pump the events) goes
// through a driver; each backend's test binary brings its own (test_form_qt.cpp on Qt offscreen,
// test_form_win32.cpp on Win32 under wine) and its own tests of what only it has.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "form/form.hpp"
#include "ui/layout.hpp"

namespace quorvel::testing {

enum class Key {
  Tab,
  Enter,
  KeypadEnter,
  Escape,
  Space,
  Backspace,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  A,
  C,
  V,
  X,
  Z,
};

struct Mods {
  bool shift = false;
  bool ctrl = false;
};
inline constexpr Mods kNoMods{};
inline constexpr Mods kCtrl{false, true};
inline constexpr Mods kShift{true, false};

enum class Button { Left, Right };

inline constexpr form::ControlId kNoControl = -1000;

class FormDriver {
 public:
  virtual ~FormDriver() = default;

  virtual std::unique_ptr<form::Window> createWindow(const form::WindowSpec& spec) = 0;
  // Once the window is open: true when it is in front and takes input.
  virtual bool waitActive(form::Window& window) = 0;

  // Input as a user gives it, to the control or to the one with the focus.
  virtual void click(form::Window& window, form::ControlId id, Button button) = 0;
  // row -1: the list's empty space below its rows.
  virtual void clickRow(form::Window& window, form::ControlId list, int row, Button button,
                        Mods mods) = 0;
  virtual void doubleClickRow(form::Window& window, form::ControlId list, int row) = 0;
  virtual void clickListHeader(form::Window& window, form::ControlId list) = 0;
  virtual void press(form::Window& window, Key key, Mods mods = kNoMods) = 0;
  virtual void type(form::Window& window, std::string_view text) = 0;
  // The keys go to the next popup menu once it is open.
  virtual void whenPopupOpens(std::vector<Key> keys) = 0;

  virtual void focus(form::Window& window, form::ControlId id) = 0;
  virtual form::ControlId focused(form::Window& window) = 0;  // kNoControl when none of its
  // A one-line box's caret and selection: selected characters after the caret.
  virtual void select(form::Window& window, form::ControlId box, int caret, int selected) = 0;
  // What a box shows, as UTF-8.
  virtual std::string shownText(form::Window& window, form::ControlId box) = 0;
  virtual int lineCount(form::Window& window, form::ControlId box) = 0;

  virtual void processEvents() = 0;
  virtual void wait(std::chrono::milliseconds time) = 0;  // processing events meanwhile

  virtual void setClipboardText(std::string_view text) = 0;
  // The clipboard's text, one element a line, and the files it offers, as exact bytes.
  virtual std::vector<std::string> clipboardLines() = 0;
  virtual std::vector<std::string> clipboardFiles() = 0;

  // Files dropped on a box as a file manager drops them.
  virtual void dropFiles(form::Window& window, form::ControlId box,
                         const std::vector<std::string>& paths) = 0;
  // Text dropped at the end of a box's text; false when the system's boxes take no text drops.
  virtual bool dropText(form::Window& window, form::ControlId box, std::string_view text) = 0;
};

// The test binary's driver, made on first use and kept to the end.
FormDriver& driver();

using Raised = std::pair<form::ControlId, form::Event>;

inline constexpr form::Event kEvents[] = {form::Event::Created,        form::Event::Clicked,
                                          form::Event::ContentChanged, form::Event::LeftButtonDown,
                                          form::Event::DoubleClick,    form::Event::RightClick,
                                          form::Event::Chosen,         form::Event::Tick};

// The main window's real table, opened, with every event of every control logged.
class FormFixture : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { window.reset(); }

  void start() {
    window = driver().createWindow(ui::mainWindowSpec());
    raised.clear();
    for (const form::ControlSpec& c : ui::mainWindowSpec().controls) {
      for (form::Event e : kEvents) {
        window->on(c.id, e, [this, id = c.id, e] { raised.emplace_back(id, e); });
      }
    }
    window->on(ui::文件复制到, form::Event::Chosen,
               [this] { raised.emplace_back(ui::文件复制到, form::Event::Chosen); });
    window->on(form::kWindowId, form::Event::Created, [this] {
      raised.emplace_back(form::kWindowId, form::Event::Created);
      visibleAtCreated = window->shown(form::kWindowId);
    });
    window->open();
    ASSERT_TRUE(driver().waitActive(*window));
    raised.clear();
  }

  void appendRows(std::initializer_list<std::string_view> texts) {
    form::RowBatch batch;
    std::uint32_t tag = 100;
    for (std::string_view t : texts) batch.add(t, tag++);
    window->listAppend(ui::超级列表框1, std::move(batch));
  }

  FormDriver& d = driver();
  std::unique_ptr<form::Window> window;
  std::vector<Raised> raised;
  bool visibleAtCreated = true;
};

}  // namespace quorvel::testing
