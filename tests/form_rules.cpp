// The form runtime's rules on the real controls of a backend, built from the main window's real
// table: the same tests for every backend, through its driver (form_driver.hpp).
#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "form/channel.hpp"
#include "form_driver.hpp"

namespace quorvel::testing {
namespace {

using namespace ui;
using form::ControlId;
using form::ControlSpec;
using form::Event;
using form::kWindowId;
using form::RowBatch;

// Each test starts with the main window open and every control's events logged into raised, which
// is emptied once the window is active.
class FormRules : public FormFixture {};

TEST_F(FormRules, CreatedIsRaisedOnceBeforeTheWindowShows) {
  window.reset();
  start();  // records into a fresh log until the window is up; start() clears it afterwards
  // visibleAtCreated is written by the fixture's Created handler, so false here means the handler
  // ran before the window was shown.
  EXPECT_FALSE(visibleAtCreated);
  EXPECT_TRUE(window->shown(kWindowId));
}

// Writes from the program: none raises an event, and a radio's write leaves its partner alone.
TEST_F(FormRules, PropertyWritesRaiseNothing) {
  // Each write carries a name that labels a failing expectation, and events are pumped after each
  // one so that a deferred event would still be caught.
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"select fuzzy", [&] { window->setSelected(单选框_模糊搜索, true); }},
      {"clear exact", [&] { window->setSelected(单选框_精确搜索, false); }},
      {"select whole", [&] { window->setSelected(单选框_整个电脑, true); }},
      {"tick", [&] { window->setTicked(选择框_只搜索不复制, true); }},
      {"untick", [&] { window->setTicked(选择框_只搜索不复制, false); }},
      {"disable", [&] { window->setDisabled(编辑框_保存路径, true); }},
      {"enable", [&] { window->setDisabled(编辑框_保存路径, false); }},
      {"hide", [&] { window->setShown(透明标签1, false); }},
      {"show", [&] { window->setShown(透明标签1, true); }},
      {"status", [&] { window->setCaption(标签_状态, "正在搜索，请稍后..."); }},
      {"button caption", [&] { window->setCaption(按钮_立即搜索, "A&B"); }},
      {"interval", [&] { window->setInterval(时钟1, 0); }},
  };
  for (const auto& [name, write] : writes) {
    write();
    d.processEvents();
    // Clearing after each check keeps one write's events from failing the next.
    EXPECT_TRUE(raised.empty()) << name;
    raised.clear();
  }
  // The last write of each property wins: tick then untick leaves the box unticked, and disable
  // then enable leaves the save box enabled.
  EXPECT_TRUE(window->selected(单选框_模糊搜索));
  EXPECT_FALSE(window->selected(单选框_精确搜索));
  // 整个电脑 was set without clearing 指定路径, so both radios of that pair now read selected.
  EXPECT_TRUE(window->selected(单选框_整个电脑));
  EXPECT_TRUE(window->selected(单选框_指定路径));  // partner untouched
  EXPECT_FALSE(window->ticked(选择框_只搜索不复制));
  EXPECT_FALSE(window->disabled(编辑框_保存路径));
  EXPECT_TRUE(window->shown(透明标签1));
  EXPECT_EQ(window->caption(标签_状态), "正在搜索，请稍后...");
  // A caption containing '&' comes back verbatim, with no mnemonic marker taken out.
  EXPECT_EQ(window->caption(按钮_立即搜索), "A&B");
}

TEST_F(FormRules, SetContentRaisesOnceAlsoForEqualText) {
  for (ControlId id : {编辑框_搜索路径, 编辑框_保存路径, 编辑框_文件名}) {
    raised.clear();
    window->setContent(id, "/data/照片");
    // Writing the same text again still raises, so the four writes give four ContentChanged events
    // even though two change nothing.
    window->setContent(id, "/data/照片");
    window->setContent(id, "");
    window->setContent(id, "");
    d.processEvents();
    EXPECT_EQ(raised, std::vector<Raised>(4, {id, Event::ContentChanged})) << id;
    // Multi-byte UTF-8 text is returned byte for byte.
    window->setContent(id, "/srv/\xe4\xb8\xad");
    EXPECT_EQ(window->content(id), "/srv/\xe4\xb8\xad");
  }
}

TEST_F(FormRules, UserEditsRaisePerChange) {
  d.focus(*window, 编辑框_保存路径);
  d.type(*window, "abc");
  // Typing three characters raises three events, one per character.
  EXPECT_EQ(raised, std::vector<Raised>(3, {编辑框_保存路径, Event::ContentChanged}));
  EXPECT_EQ(window->content(编辑框_保存路径), "abc");
  raised.clear();
  d.press(*window, Key::A, kCtrl);  // select all: no change
  EXPECT_TRUE(raised.empty());
  d.press(*window, Key::X, kCtrl);  // cut
  EXPECT_EQ(window->content(编辑框_保存路径), "");
  d.press(*window, Key::V, kCtrl);  // paste
  EXPECT_EQ(window->content(编辑框_保存路径), "abc");
  // Select-all raised nothing, while the cut and the paste each changed the text, giving two
  // events.
  EXPECT_EQ(raised, std::vector<Raised>(2, {编辑框_保存路径, Event::ContentChanged}));
  // Undo raises when it changed the text (what it undoes is the system's business).
  d.press(*window, Key::Z, kCtrl);
  // Whether Ctrl+Z changes the text depends on the backend, so the expected count follows what the
  // box now holds: three events if it changed, two if not.
  const bool undone = window->content(编辑框_保存路径) != "abc";
  EXPECT_EQ(raised.size(), undone ? 3u : 2u);
  // Keys that change nothing raise nothing.
  window->setContent(编辑框_保存路径, "");
  raised.clear();
  // Backspace in an empty box changes nothing.
  d.press(*window, Key::Backspace);
  EXPECT_TRUE(raised.empty());
}

TEST_F(FormRules, PathBoxKeepsTheBytesItWasGivenWhileItShowsThem) {
  const std::string gbk = "/tmp/\xc4\xe3\xba\xc3";  // a GBK name: not UTF-8
  for (ControlId id : {编辑框_搜索路径, 编辑框_保存路径}) {
    SCOPED_TRACE(id);
    window->setContent(id, gbk);
    EXPECT_EQ(window->content(id), gbk);
    EXPECT_EQ(window->caption(id), gbk);
    // Shown as well as it can be.
    const std::string shown = d.shownText(*window, id);
    EXPECT_TRUE(shown.starts_with("/tmp/"));
    EXPECT_NE(shown.find("\xef\xbf\xbd"), std::string::npos);  // U+FFFD

    // Caret moves, and a paste whose first line is empty, change no text: the bytes stay.
    d.focus(*window, id);
    d.press(*window, Key::Home);
    d.press(*window, Key::End);
    d.setClipboardText("\r\nrest");
    d.press(*window, Key::V, kCtrl);
    EXPECT_EQ(window->content(id), gbk);

    // An edit that changes the text gives the text; undoing it shows the bytes again.
    d.type(*window, "x");
    // After a real edit the content is the shown text, replacement characters included, and no
    // longer the original bytes with x appended.
    EXPECT_EQ(window->content(id), d.shownText(*window, id));
    EXPECT_NE(window->content(id), gbk + "x");
    EXPECT_TRUE(window->content(id).ends_with("x"));
    d.press(*window, Key::Backspace);
    // Backspace brings the shown text back to what it was before the edit, and the box again gives
    // out the original bytes rather than the replacement characters.
    EXPECT_EQ(window->content(id), gbk);
    d.press(*window, Key::A, kCtrl);
    // Select-all followed by typing replaces everything with plain text.
    d.type(*window, "/srv/a");
    EXPECT_EQ(window->content(id), "/srv/a");

    // A caption write keeps the bytes too, and raises nothing.
    raised.clear();
    window->setCaption(id, gbk);
    EXPECT_EQ(window->content(id), gbk);
    EXPECT_TRUE(raised.empty());
  }
}

TEST_F(FormRules, OneLineBoxTakesTheFirstLineOfWhatIsPutIn) {
  enum class Way { Paste, Drop, Write };
  struct Case {
    Way way;
    const char* before;
    int caret, selected;  // selected: characters after the caret
    const char* put;
    const char* after;
  };
  // Each case gives the text before, the caret and selection, what is put in, and the expected
  // content. For example, pasting "a\r\nb" into "xy" with the caret at 1 inserts only "a", giving
  // "xay", and "p\r\nq" over all of "xyz" gives "p".
  const Case cases[] = {
      {Way::Paste, "", 0, 0, "a\r\nb", "a"},
      {Way::Paste, "xy", 1, 0, "a\r\nb", "xay"},
      {Way::Paste, "xy", 1, 0, "a\nb\nc", "xay"},
      {Way::Paste, "xy", 2, 0, "a\rb", "xya"},
      {Way::Paste, "xy", 1, 0, "\r\nzz", "xy"},
      {Way::Paste, "xyz", 0, 3, "p\r\nq", "p"},
      {Way::Paste, "xyz", 1, 1, "\xe4\xb8\xad\r\n", "x\xe4\xb8\xadz"},
      {Way::Paste, "/data", 5, 0, "/\xe7\x85\xa7\r\n/srv\r\n", "/data/\xe7\x85\xa7"},
      {Way::Drop, "", 0, 0, "a\r\nb", "a"},
      {Way::Drop, "xy", 2, 0, "/a\nb", "xy/a"},
      {Way::Write, "xy", 0, 0, "a\r\nb", "a"},
      {Way::Write, "xy", 0, 0, "\r\nb", ""},
      {Way::Write, "xy", 0, 0, "/tmp/\xc4\xe3\nb", "/tmp/\xc4\xe3"},
  };
  for (ControlId id : {编辑框_搜索路径, 编辑框_保存路径}) {
    // What a content-changed handler reads is what the box then holds: a save agrees with it.
    std::vector<std::string> seen;
    // This handler is added alongside the fixture's logger and stays for every case, recording
    // what the box holds at each ContentChanged.
    window->on(id, Event::ContentChanged, [&] { seen.push_back(window->content(id)); });
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.before) + " + " + c.put);
      window->setContent(id, c.before);
      d.focus(*window, id);
      d.select(*window, id, c.caret, c.selected);
      seen.clear();
      switch (c.way) {
        case Way::Paste:
          d.setClipboardText(c.put);
          d.press(*window, Key::V, kCtrl);
          break;
        case Way::Drop:
          // A backend whose boxes take no text drops skips the Drop cases.
          if (!d.dropText(*window, id, c.put)) continue;
          break;
        case Way::Write:
          // A program write follows the same first-line rule, so "\r\nb" leaves the box empty.
          window->setContent(id, c.put);
          break;
      }
      EXPECT_EQ(window->content(id), c.after);
      const std::string shown = d.shownText(*window, id);
      // Whatever was put in, the displayed text holds no line break.
      EXPECT_EQ(shown.find_first_of("\r\n"), std::string::npos);
      // At most one ContentChanged is raised per put, and what it read equals the final content.
      ASSERT_LE(seen.size(), 1u);
      for (const std::string& s : seen) EXPECT_EQ(s, c.after);
      // When the content changed, exactly one event must be seen. Cases that leave the text as it
      // was, such as the paste whose first line is empty, may raise none.
      if (std::string_view(c.before) != c.after) {
        EXPECT_EQ(seen.size(), 1u);
      }
    }
  }
}

TEST_F(FormRules, RadioClickClearsItsPartnerFirstAndReclickStillRaises) {
  std::vector<std::string> seen;
  for (ControlId id : {单选框_精确搜索, 单选框_模糊搜索, 单选框_整个电脑, 单选框_指定路径}) {
    // The handler records the clicked id and all four radios' states, with an upper-case letter
    // meaning selected, so the state seen inside Clicked is visible.
    window->on(id, Event::Clicked, [&, id] {
      seen.push_back(std::to_string(id) + ":" + (window->selected(单选框_精确搜索) ? "E" : "e") +
                     (window->selected(单选框_模糊搜索) ? "F" : "f") +
                     (window->selected(单选框_整个电脑) ? "W" : "w") +
                     (window->selected(单选框_指定路径) ? "G" : "g"));
    });
  }
  d.click(*window, 单选框_模糊搜索, Button::Left);
  d.click(*window, 单选框_模糊搜索, Button::Left);  // already selected: stays, raises again
  d.click(*window, 单选框_精确搜索, Button::Left);
  d.click(*window, 单选框_整个电脑, Button::Left);
  const std::string fuzzy = std::to_string(单选框_模糊搜索);
  // Exact and 指定路径 start selected. Inside fuzzy's Clicked the exact radio already reads cleared, a
  // second click on the selected fuzzy still raises, and choosing 整个电脑 clears 指定路径.
  EXPECT_EQ(seen, (std::vector<std::string>{fuzzy + ":eFwG", fuzzy + ":eFwG",
                                            std::to_string(单选框_精确搜索) + ":EfwG",
                                            std::to_string(单选框_整个电脑) + ":EfWg"}));
  // Space selects as well; the focus alone does not.
  seen.clear();
  d.focus(*window, 单选框_指定路径);
  // Focusing a radio neither selects it nor raises Clicked.
  d.processEvents();
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(window->selected(单选框_指定路径));
  d.press(*window, Key::Space);
  // Space selects 指定路径 and clears 整个电脑, giving EfwG.
  EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(单选框_指定路径) + ":EfwG"}));
}

TEST_F(FormRules, ArrowKeysMoveThroughAPairAndSelect) {
  d.focus(*window, 单选框_精确搜索);
  struct Step {
    Key key;
    ControlId expectSelected;
  };
  // With two radios in the pair, every arrow key moves to the other one, wrapping in either
  // direction, and selects it and raises Clicked for it.
  const Step steps[] = {{Key::Down, 单选框_模糊搜索},
                        {Key::Down, 单选框_精确搜索},
                        {Key::Right, 单选框_模糊搜索},
                        {Key::Up, 单选框_精确搜索},
                        {Key::Left, 单选框_模糊搜索}};
  for (const Step& s : steps) {
    raised.clear();
    d.press(*window, s.key);
    EXPECT_EQ(d.focused(*window), s.expectSelected);
    EXPECT_TRUE(window->selected(s.expectSelected));
    // The other radio is whichever of the pair was not expected.
    const ControlId other = s.expectSelected == 单选框_模糊搜索 ? 单选框_精确搜索 : 单选框_模糊搜索;
    EXPECT_FALSE(window->selected(other));
    EXPECT_EQ(raised, (std::vector<Raised>{{s.expectSelected, Event::Clicked}}));
  }
  EXPECT_TRUE(window->selected(单选框_指定路径));  // the other frame is its own group
}

TEST_F(FormRules, CheckBoxFlipsBeforeClicked) {
  std::vector<bool> seen;
  window->on(选择框_只搜索不复制, Event::Clicked,
             [&] { seen.push_back(window->ticked(选择框_只搜索不复制)); });
  d.click(*window, 选择框_只搜索不复制, Button::Left);
  d.click(*window, 选择框_只搜索不复制, Button::Left);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(FormRules, ButtonsAnswerClickAndSpaceButNotEnter) {
  d.click(*window, 按钮_立即搜索, Button::Left);
  d.focus(*window, 按钮_立即搜索);
  d.press(*window, Key::Space);
  d.press(*window, Key::Enter);
  d.press(*window, Key::KeypadEnter);
  // Of the four inputs only the click and Space raise; Enter and keypad Enter do not.
  EXPECT_EQ(raised, std::vector<Raised>(2, {按钮_立即搜索, Event::Clicked}));
  // Disabled buttons answer nothing.
  raised.clear();
  // 按钮_未搜索到文件 starts disabled, as the tab walk below also expects.
  d.click(*window, 按钮_未搜索到文件, Button::Left);
  EXPECT_TRUE(raised.empty());
}

TEST_F(FormRules, TabFollowsTheOrderAndSkipsDisabledControls) {
  const auto& order = mainWindowSpec().tabOrder;
  // stops is the tab order without the three result buttons while they are disabled; Tab from each
  // stop must land on the next one, and from the last on the first.
  auto expectNext = [&](bool resultButtonsEnabled) {
    std::vector<ControlId> stops;
    for (ControlId id : order) {
      const bool result =
          id == 按钮_查看搜索保存结果 || id == 按钮_未搜索到文件 || id == 按钮_删除原始路径文件;
      if (!result || resultButtonsEnabled) stops.push_back(id);
    }
    for (std::size_t i = 0; i < stops.size(); ++i) {
      d.focus(*window, stops[i]);
      ASSERT_EQ(d.focused(*window), stops[i]);
      d.press(*window, Key::Tab);
      EXPECT_EQ(d.focused(*window), stops[(i + 1) % stops.size()]) << "from " << stops[i];
    }
    // Backwards too.
    d.focus(*window, stops.front());
    // Shift+Tab from the first stop wraps to the last.
    d.press(*window, Key::Tab, kShift);
    EXPECT_EQ(d.focused(*window), stops.back());
  };
  expectNext(false);
  for (ControlId id : {按钮_查看搜索保存结果, 按钮_未搜索到文件, 按钮_删除原始路径文件}) {
    window->setDisabled(id, false);
  }
  expectNext(true);
  // Nothing selected, nothing clicked on the way.
  EXPECT_TRUE(raised.empty());
  // Tabbing over the radios leaves the initial selections in place.
  EXPECT_TRUE(window->selected(单选框_精确搜索));
  EXPECT_TRUE(window->selected(单选框_指定路径));
}

TEST_F(FormRules, NamesBoxTakesEnterAsANewLineAndNeverATab) {
  d.focus(*window, 编辑框_文件名);
  d.type(*window, "a");
  d.press(*window, Key::Enter);
  d.type(*window, "b");
  // Enter inserts CR LF, not a bare LF.
  EXPECT_EQ(window->content(编辑框_文件名), "a\r\nb");
  d.press(*window, Key::Tab);
  EXPECT_EQ(window->content(编辑框_文件名), "a\r\nb");
  // Tab inserts nothing and moves the focus on to the search path box.
  EXPECT_EQ(d.focused(*window), 编辑框_搜索路径);
  // There are three changes, for 'a', Enter and 'b'; Tab added none.
  EXPECT_EQ(raised, std::vector<Raised>(3, {编辑框_文件名, Event::ContentChanged}));
}

TEST_F(FormRules, NamesBoxKeepsCrLfLinesAndPastesThemWithoutExtraLines) {
  const std::string text = "a.jpg\r\n\r\nb\xe4\xb8\xad\r\nlast\r\n";
  window->setContent(编辑框_文件名, text);
  EXPECT_EQ(window->content(编辑框_文件名), text);
  // There are five lines: the blank second line counts, and the trailing CR LF opens an empty last
  // line.
  EXPECT_EQ(d.lineCount(*window, 编辑框_文件名), 5);

  for (const char* pasted : {"x\r\ny\r\nz", "x\ny\nz"}) {
    window->setContent(编辑框_文件名, "");
    raised.clear();
    d.setClipboardText(pasted);
    d.focus(*window, 编辑框_文件名);
    d.press(*window, Key::V, kCtrl);
    // Pastes with CR LF and with bare LF are both stored as CR LF, with no doubled line ends.
    EXPECT_EQ(window->content(编辑框_文件名), "x\r\ny\r\nz");
    EXPECT_EQ(d.lineCount(*window, 编辑框_文件名), 3);
    EXPECT_FALSE(raised.empty());
  }

  // A big list of names goes in and comes out whole.
  std::string big;
  // Each name is 24 bytes with its CR LF, about 240,000 bytes in all, and the box must hand them
  // back unchanged.
  for (int i = 0; i < 10000; ++i) big += "2023011509301" + std::to_string(10000 + i) + ".jpg\r\n";
  window->setContent(编辑框_文件名, big);
  EXPECT_EQ(window->content(编辑框_文件名), big);
}

TEST_F(FormRules, EscClosesTheWindowFromAnyControl) {
  for (ControlId id :
       {编辑框_文件名, 编辑框_搜索路径, 按钮_立即搜索, 超级列表框1, 单选框_模糊搜索}) {
    // Each control gets a fresh window, since Esc closes the previous one.
    window.reset();
    start();
    d.focus(*window, id);
    ASSERT_EQ(d.focused(*window), id);
    d.press(*window, Key::Escape);
    EXPECT_FALSE(window->shown(kWindowId)) << id;
    // Closed: a worker waiting for an answer is let go.
    bool answered = true;
    std::thread worker([&] { answered = window->channel().query([] {}); });
    // The join returns only because query gives up on the closed window instead of waiting for the
    // window thread.
    worker.join();
    EXPECT_FALSE(answered) << id;
  }
}

TEST_F(FormRules, CloseIsLikeEscAndRaisesNothing) {
  window->close();
  d.processEvents();
  EXPECT_FALSE(window->shown(kWindowId));
  // close raises none of the logged events.
  EXPECT_TRUE(raised.empty());
  // Its controls still answer, for the exit routine.
  window->setContent(编辑框_保存路径, "/kept");
  EXPECT_EQ(window->content(编辑框_保存路径), "/kept");
  // After close the channel answers a query with false, as it does after Esc.
  EXPECT_FALSE(window->channel().query([] {}));
}

TEST_F(FormRules, HintLabelTakesLeftPressesOnly) {
  EXPECT_EQ(window->caption(透明标签1), kHintText);
  d.focus(*window, 编辑框_保存路径);
  // Neither press moves the focus away from the save box, and the right press raises nothing.
  d.click(*window, 透明标签1, Button::Right);
  d.click(*window, 透明标签1, Button::Left);
  EXPECT_EQ(raised, (std::vector<Raised>{{透明标签1, Event::LeftButtonDown}}));
  EXPECT_EQ(d.focused(*window), 编辑框_保存路径);
}

TEST_F(FormRules, TimerTicksUntilStoppedAndKeepsItsInterval) {
  // The timer starts stopped, with interval 0.
  EXPECT_EQ(window->interval(时钟1), 0);
  window->setInterval(时钟1, 1000);
  window->setInterval(时钟1, 1000);
  EXPECT_EQ(window->interval(时钟1), 1000);
  // A negative interval is stored as 0, which stops the timer.
  window->setInterval(时钟1, -5);
  EXPECT_EQ(window->interval(时钟1), 0);

  window->setInterval(时钟1, 20);
  d.wait(std::chrono::milliseconds(300));
  window->setInterval(时钟1, 0);
  const auto ticks = std::count(raised.begin(), raised.end(), Raised{时钟1, Event::Tick});
  // A 20 ms interval over 300 ms could give about 15 ticks; only two are demanded.
  EXPECT_GE(ticks, 2);
  d.wait(std::chrono::milliseconds(100));
  // After the interval is set to 0, no further ticks arrive during another 100 ms.
  EXPECT_EQ(std::count(raised.begin(), raised.end(), Raised{时钟1, Event::Tick}), ticks);
}

TEST_F(FormRules, ListKeepsBytesAndSelectsWithCtrlAndShift) {
  EXPECT_EQ(window->listFirstSelected(超级列表框1), -1);
  // The second row's path holds bytes that are not UTF-8, and listText gives them back unchanged.
  appendRows({"/a/0.jpg", "/a/\xff\xfe.jpg", "/a/2.jpg", "/a/3.jpg", "/a/4.jpg"});
  EXPECT_EQ(window->listCount(超级列表框1), 5);
  EXPECT_EQ(window->listText(超级列表框1, 1), "/a/\xff\xfe.jpg");
  // appendRows tags rows from 100 upward, so the fifth row carries 104.
  EXPECT_EQ(window->listTag(超级列表框1, 4), 104u);
  // An index outside the rows, whether -1 or past the end, reads as empty text.
  EXPECT_EQ(window->listText(超级列表框1, -1), "");
  EXPECT_EQ(window->listText(超级列表框1, 5), "");
  EXPECT_EQ(window->listRows(超级列表框1).size(), 5u);

  struct Click {
    int row;
    Mods mods;
    std::vector<int> selected;
  };
  // A plain click selects one row, Shift extends from row 1 to row 3, each Ctrl click toggles one
  // row, and a final plain click leaves only row 4.
  const Click clicks[] = {
      {1, kNoMods, {1}},     {3, kShift, {1, 2, 3}}, {0, kCtrl, {0, 1, 2, 3}},
      {2, kCtrl, {0, 1, 3}}, {4, kNoMods, {4}},
  };
  for (const Click& c : clicks) {
    d.clickRow(*window, 超级列表框1, c.row, Button::Left, c.mods);
    EXPECT_EQ(window->listSelectedRows(超级列表框1), c.selected) << c.row;
    EXPECT_EQ(window->listFirstSelected(超级列表框1), c.selected.front()) << c.row;
    for (int row = 0; row < 5; ++row) {
      const bool expected =
          std::find(c.selected.begin(), c.selected.end(), row) != c.selected.end();
      EXPECT_EQ(window->listSelected(超级列表框1, row), expected) << c.row << " " << row;
    }
  }
  // Selecting rows by clicking raises no event.
  EXPECT_TRUE(raised.empty());

  // The column header can be clicked; nothing changes.
  d.clickListHeader(*window, 超级列表框1);
  EXPECT_EQ(window->listSelectedRows(超级列表框1), std::vector<int>{4});
  EXPECT_EQ(window->listText(超级列表框1, 0), "/a/0.jpg");
  EXPECT_TRUE(raised.empty());

  window->listDeleteAll(超级列表框1);
  EXPECT_EQ(window->listCount(超级列表框1), 0);
  // After the rows are deleted no selection remains, so the first selected index is -1.
  EXPECT_EQ(window->listFirstSelected(超级列表框1), -1);
  EXPECT_TRUE(window->listSelectedRows(超级列表框1).empty());
  EXPECT_FALSE(window->listSelected(超级列表框1, 0));
}

TEST_F(FormRules, DoubleAndRightClicksAlsoOnEmptySpace) {
  appendRows({"/a/0.jpg", "/a/1.jpg"});
  // -2 marks that the handler never ran, distinct from the -1 of no selection.
  int selectedAtDoubleClick = -2;
  window->on(超级列表框1, Event::DoubleClick, [&] {
    raised.emplace_back(超级列表框1, Event::DoubleClick);
    selectedAtDoubleClick = window->listFirstSelected(超级列表框1);
  });
  d.doubleClickRow(*window, 超级列表框1, 1);
  // The double-click has selected its row by the time the handler runs.
  EXPECT_EQ(selectedAtDoubleClick, 1);
  // A double-click on the empty space below the rows still raises DoubleClick.
  d.doubleClickRow(*window, 超级列表框1, -1);
  // A right-click keeps the selection, except that it selects an unselected row under it.
  d.clickRow(*window, 超级列表框1, 1, Button::Left, kNoMods);
  d.clickRow(*window, 超级列表框1, -1, Button::Right, kNoMods);
  // A right click on the empty space keeps row 1 selected.
  EXPECT_EQ(window->listSelectedRows(超级列表框1), std::vector<int>{1});
  d.clickRow(*window, 超级列表框1, 0, Button::Right, kNoMods);
  // A right click on the unselected row 0 selects it alone.
  EXPECT_EQ(window->listSelectedRows(超级列表框1), std::vector<int>{0});
  EXPECT_EQ(raised, (std::vector<Raised>{{超级列表框1, Event::DoubleClick},
                                         {超级列表框1, Event::DoubleClick},
                                         {超级列表框1, Event::RightClick},
                                         {超级列表框1, Event::RightClick}}));
}

TEST_F(FormRules, ListKeysSelectAllCopyPathsAndOpenWithEnter) {
  appendRows({"/a/0.jpg", "/b/\xe7\x85\xa7.jpg", "/c/2 x.jpg"});
  d.clickRow(*window, 超级列表框1, 1, Button::Left, kNoMods);

  d.setClipboardText("before");
  d.press(*window, Key::C, kCtrl);
  // Ctrl+C replaces "before" with the selected paths, offered both as text lines and as a file
  // list.
  EXPECT_EQ(d.clipboardLines(), std::vector<std::string>{"/b/\xe7\x85\xa7.jpg"});
  EXPECT_EQ(d.clipboardFiles(), std::vector<std::string>{"/b/\xe7\x85\xa7.jpg"});

  d.press(*window, Key::A, kCtrl);
  EXPECT_EQ(window->listSelectedRows(超级列表框1), (std::vector<int>{0, 1, 2}));
  d.press(*window, Key::C, kCtrl);
  const std::vector<std::string> all{"/a/0.jpg", "/b/\xe7\x85\xa7.jpg", "/c/2 x.jpg"};
  EXPECT_EQ(d.clipboardLines(), all);
  EXPECT_EQ(d.clipboardFiles(), all);
  // Select-all and copy raise no event.
  EXPECT_TRUE(raised.empty());

  // Enter, on either keyboard, is a double-click; with a modifier it is not.
  struct Press {
    Key key;
    Mods mods;
    bool opens;
  };
  const Press presses[] = {
      {Key::Enter, kNoMods, true}, {Key::KeypadEnter, kNoMods, true}, {Key::Enter, kCtrl, false}};
  for (const Press& p : presses) {
    raised.clear();
    d.press(*window, p.key, p.mods);
    const std::vector<Raised> opened{{超级列表框1, Event::DoubleClick}};
    // Enter and keypad Enter raise DoubleClick, the same event as a mouse double-click, while
    // Ctrl+Enter raises nothing; the key's number labels a failure.
    EXPECT_EQ(raised, p.opens ? opened : std::vector<Raised>{}) << static_cast<int>(p.key);
  }
}

// Waits, pumping, until the clipboard holds lines lines; what it then holds.
std::vector<std::string> clipboardOnceItHolds(FormDriver& d, std::size_t lines) {
  // Polling stops after 60 seconds and returns whatever the clipboard then holds, so the caller's
  // size assertion reports a failure instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::string> got = d.clipboardLines();
  while (got.size() != lines && std::chrono::steady_clock::now() < deadline) {
    d.wait(std::chrono::milliseconds(10));
    got = d.clipboardLines();
  }
  return got;
}

TEST_F(FormRules, ALargeCopyLandsOnTheClipboardLaterAndALaterCopyWins) {
  constexpr int kRows = 50'000;
  RowBatch batch;
  for (int i = 0; i < kRows; ++i) batch.add("/big/" + std::to_string(i), 0);
  window->listAppend(超级列表框1, std::move(batch));
  d.focus(*window, 超级列表框1);
  d.setClipboardText("before");
  d.press(*window, Key::A, kCtrl);
  d.press(*window, Key::C, kCtrl);
  // The 50,000 rows reach the clipboard only some time after Ctrl+C, so the clipboard is polled
  // until every line is there.
  const std::vector<std::string> got = clipboardOnceItHolds(d, kRows);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(got.front(), "/big/0");
  EXPECT_EQ(got.back(), "/big/49999");
  const std::vector<std::string> files = d.clipboardFiles();
  ASSERT_EQ(files.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(files.back(), "/big/49999");

  // A small copy made while a large one is still being made is the one that stays.
  d.press(*window, Key::C, kCtrl);
  d.clickRow(*window, 超级列表框1, 0, Button::Left, kNoMods);
  d.press(*window, Key::C, kCtrl);
  EXPECT_EQ(d.clipboardLines(), std::vector<std::string>{"/big/0"});
  d.wait(std::chrono::milliseconds(300));
  // Even 300 ms later the large copy has not overwritten the small one.
  EXPECT_EQ(d.clipboardLines(), std::vector<std::string>{"/big/0"});
}

TEST_F(FormRules, AVeryLargeCopyIsGatheredInSlicesAndAClearedListEndsIt) {
  constexpr int kRows = 150'000;  // more than one slice of rows per turn of the loop
  RowBatch batch;
  for (int i = 0; i < kRows; ++i) batch.add("/huge/" + std::to_string(i), 0);
  window->listAppend(超级列表框1, std::move(batch));
  d.focus(*window, 超级列表框1);
  d.setClipboardText("before");
  d.press(*window, Key::A, kCtrl);
  d.press(*window, Key::C, kCtrl);
  const std::vector<std::string> got = clipboardOnceItHolds(d, kRows);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kRows));
  // A row in the middle and the last row show that the slices join in order.
  EXPECT_EQ(got[70'000], "/huge/70000");
  EXPECT_EQ(got.back(), "/huge/149999");

  // Cleared while the rows are being gathered: nothing of the old list reaches the clipboard.
  d.setClipboardText("before");
  d.press(*window, Key::A, kCtrl);
  d.press(*window, Key::C, kCtrl);
  // Clearing the list right after the copy starts ends the copy, so "before" stays on the
  // clipboard.
  window->listDeleteAll(超级列表框1);
  d.wait(std::chrono::milliseconds(300));
  EXPECT_EQ(d.clipboardLines(), std::vector<std::string>{"before"});
}

TEST_F(FormRules, DroppedFilesReachTheHandlerWholeOrAreRefused) {
  std::vector<std::vector<std::string>> taken;
  bool accepts = true, takes = true;
  int asked = 0;
  // asked counts acceptance checks; the second callback records each drop that lands and answers
  // with takes.
  form::DropHandler handler{[&](const std::vector<std::string>&) {
                              ++asked;
                              return accepts;
                            },
                            [&](const std::vector<std::string>& paths) {
                              taken.push_back(paths);
                              return takes;
                            }};
  window->onDrop(编辑框_搜索路径, handler);
  window->onDrop(编辑框_文件名, handler);
  // Only boxes take drop handlers; giving one to a button or to the list throws.
  EXPECT_THROW(window->onDrop(按钮_搜索路径, handler), std::invalid_argument);
  EXPECT_THROW(window->onDrop(超级列表框1, handler), std::invalid_argument);

  // One path holds non-ASCII characters, a space, '%' and '#', which must reach the handler as the
  // exact bytes given.
  const std::vector<std::string> two{"/d/\xe7\x85\xa7\xe7\x89\x87 %#", "/d/b.txt"};
  struct Case {
    const char* what;
    bool accepts, takes;
    std::vector<std::vector<std::string>> taken;
  };
  // When the acceptance check refuses, nothing lands. When it accepts but the landing callback
  // returns false, the paths have still reached the handler once.
  const Case cases[] = {
      {"taken whole, exact bytes, in order", true, true, {two}},
      {"refused by the handler", false, true, {}},
      {"refused when it lands", true, false, {two}},
  };
  for (const ControlId box : {编辑框_搜索路径, 编辑框_文件名}) {
    for (const Case& c : cases) {
      taken.clear();
      asked = 0;
      accepts = c.accepts;
      takes = c.takes;
      const std::string before = window->content(box);
      raised.clear();
      d.dropFiles(*window, box, two);
      // At least one acceptance check must be made; more than one is allowed.
      EXPECT_GE(asked, 1) << c.what << " " << box;
      EXPECT_EQ(taken, c.taken) << c.what << " " << box;
      // What a drop means is the handler's business: the box itself takes no text from it.
      EXPECT_EQ(window->content(box), before) << c.what << " " << box;
      EXPECT_TRUE(raised.empty()) << c.what << " " << box;
    }
  }
  // A box without a handler refuses files.
  d.dropFiles(*window, 编辑框_保存路径, two);
  // The save box has no handler here, so the drop is refused and the box stays empty.
  EXPECT_EQ(window->content(编辑框_保存路径), "");
}

TEST_F(FormRules, ChosenComesAfterThePopupHandlerReturned) {
  std::vector<std::string> order;
  window->on(文件复制到, Event::Chosen, [&] { order.push_back("chosen"); });
  window->on(超级列表框1, Event::RightClick, [&] {
    order.push_back("popup");
    window->popupMenu(菜单, window->cursorPosition());
    order.push_back("returned");
  });
  // The next popup receives Down then Enter, which chooses an item.
  d.whenPopupOpens({Key::Down, Key::Enter});
  d.clickRow(*window, 超级列表框1, -1, Button::Right, kNoMods);
  d.processEvents();
  // Chosen is raised only after the RightClick handler, with its popupMenu call, has returned.
  EXPECT_EQ(order, (std::vector<std::string>{"popup", "returned", "chosen"}));

  // Esc in the popup closes the popup only; nothing is chosen.
  order.clear();
  d.whenPopupOpens({Key::Escape});
  d.clickRow(*window, 超级列表框1, -1, Button::Right, kNoMods);
  d.processEvents();
  EXPECT_EQ(order, (std::vector<std::string>{"popup", "returned"}));
  // Esc closed only the popup: the window is still shown and the item's caption is unchanged.
  EXPECT_TRUE(window->shown(form::kWindowId));
  EXPECT_EQ(window->caption(文件复制到), "文件复制到");
}

// A menu is built from its own table rows, any number of items, each raising its own Chosen.
TEST_F(FormRules, MenuItemsComeFromTheirRows) {
  // A small window of its own, with a menu of two items, independent of the main window's table.
  constexpr ControlId kMenu = 1, kFirst = 2, kSecond = 3;
  const ControlSpec rows[] = {
      {kMenu, form::Kind::Menu, kWindowId, {}, "menu"},
      {kFirst, form::Kind::MenuItem, kMenu, {}, "first"},
      {kSecond, form::Kind::MenuItem, kMenu, {}, "second & third"},
  };
  form::WindowSpec spec;
  spec.caption = "menus";
  spec.outerWidth = 200;
  spec.outerHeight = 100;
  spec.menu = rows;
  auto small = d.createWindow(spec);
  std::vector<ControlId> chosen;
  for (ControlId id : {kMenu, kFirst, kSecond}) {
    small->on(id, Event::Chosen, [&chosen, id] { chosen.push_back(id); });
  }
  small->open();
  ASSERT_TRUE(d.waitActive(*small));
  EXPECT_EQ(small->caption(kFirst), "first");
  EXPECT_EQ(small->caption(kSecond), "second & third");

  d.whenPopupOpens({Key::Down, Key::Down, Key::Enter});
  small->popupMenu(kMenu, small->cursorPosition());
  // Two Downs reach the second item, but its Chosen is still pending when popupMenu returns.
  EXPECT_TRUE(chosen.empty());  // after the handler that popped it up has returned
  d.processEvents();
  d.whenPopupOpens({Key::Down, Key::Enter});
  small->popupMenu(kMenu, small->cursorPosition());
  d.processEvents();
  // The second item was chosen first, then the first.
  EXPECT_EQ(chosen, (std::vector<ControlId>{kSecond, kFirst}));

  // A disabled item cannot be chosen: the keys that would reach it choose the other one.
  chosen.clear();
  small->setDisabled(kFirst, true);
  EXPECT_TRUE(small->disabled(kFirst));
  d.whenPopupOpens({Key::Down, Key::Down, Key::Enter});
  small->popupMenu(kMenu, small->cursorPosition());
  d.processEvents();
  // With the first item disabled, the keys can land only on the second.
  EXPECT_EQ(chosen, (std::vector<ControlId>{kSecond}));
}

// An operation of one kind of control refuses every other kind, and an unknown id is refused.
TEST_F(FormRules, KindOperationsRefuseOtherControls) {
  // Each call names a real control of the wrong kind and must throw invalid_argument, for example
  // a list append on an edit box.
  const std::vector<std::pair<const char*, std::function<void()>>> notOfItsKind = {
      {"append to an edit box", [&] { window->listAppend(编辑框_保存路径, RowBatch{}); }},
      {"count of the timer", [&] { window->listCount(时钟1); }},
      {"rows of the menu", [&] { window->listRows(菜单); }},
      {"selection of a button", [&] { window->listSelectedRows(按钮_立即搜索); }},
      {"interval of the list", [&] { window->setInterval(超级列表框1, 10); }},
      {"interval of the menu item", [&] { window->setInterval(文件复制到, 10); }},
      {"popup of the menu item",
       [&] {
         window->popupMenu(文件复制到, {0, 0});
       }},
      {"popup of the list",
       [&] {
         window->popupMenu(超级列表框1, {0, 0});
       }},
      {"interval of no control", [&] { window->setInterval(999, 10); }},
  };
  for (const auto& [what, call] : notOfItsKind) EXPECT_THROW(call(), std::invalid_argument) << what;

  const std::vector<std::pair<const char*, std::function<void()>>> unknown = {
      {"content", [&] { window->content(999); }},
      {"caption", [&] { window->setCaption(999, "x"); }},
      {"disabled", [&] { window->disabled(999); }},
      {"count", [&] { window->listCount(999); }},
      {"popup",
       [&] {
         window->popupMenu(999, {0, 0});
       }},
  };
  for (const auto& [what, call] : unknown) EXPECT_THROW(call(), std::out_of_range) << what;
  // Reading the interval of a list gives 0 and does not throw.
  EXPECT_EQ(window->interval(超级列表框1), 0);
}

// The menu and its item answer captions and the disabled state like any control.
TEST_F(FormRules, MenuAndItemAnswerLikeControls) {
  EXPECT_EQ(window->caption(菜单), "菜单");
  // A menu item's content reads the same as its caption, which comes from the table.
  EXPECT_EQ(window->content(文件复制到), "文件复制到");
  window->setCaption(菜单, "另一个");
  window->setCaption(文件复制到, "复制 & 移动");
  EXPECT_EQ(window->caption(菜单), "另一个");
  EXPECT_EQ(window->caption(文件复制到), "复制 & 移动");
  window->setDisabled(文件复制到, true);
  EXPECT_TRUE(window->disabled(文件复制到));
  window->setDisabled(文件复制到, false);
  EXPECT_FALSE(window->disabled(文件复制到));
  // The menu never reads as shown.
  EXPECT_FALSE(window->shown(菜单));
  EXPECT_TRUE(raised.empty());
}

// Workers reach the list and the status line through the channel while the window runs.
TEST_F(FormRules, ChannelFeedsTheListFromAWorker) {
  window->channel().setSinks(
      [&](std::uint64_t, RowBatch&& rows) { window->listAppend(超级列表框1, std::move(rows)); },
      [&](ControlId id, std::string_view text) { window->setCaption(id, text); });
  constexpr int kRows = 5000;
  int countAtEnd = -1;
  std::atomic<bool> done{false};
  // The worker posts 5000 rows with a caption each, then a query that runs on the window thread;
  // coming after every post, it must see all the rows.
  std::thread worker([&] {
    for (int i = 0; i < kRows; ++i) {
      window->channel().postRow(1, "/data/" + std::to_string(i) + ".jpg", 0);
      window->channel().postCaption(标签_状态, "n" + std::to_string(i));
    }
    window->channel().query([&] { countAtEnd = window->listCount(超级列表框1); });
    done = true;
  });
  while (!done) d.wait(std::chrono::milliseconds(5));
  worker.join();
  EXPECT_EQ(countAtEnd, kRows);
  // Of the 5000 captions, the last one posted is what the status line shows.
  EXPECT_EQ(window->caption(标签_状态), "n" + std::to_string(kRows - 1));
  EXPECT_EQ(window->listText(超级列表框1, kRows - 1), "/data/4999.jpg");
}

// A million rows through the channel: the list takes them in a few insertions while the window
// goes on answering, and they can be selected and read like a few.
TEST_F(FormRules, AMillionRowsThroughTheChannelStayUsable) {
  int appends = 0;
  window->channel().setSinks(
      [&](std::uint64_t, RowBatch&& rows) {
        ++appends;
        window->listAppend(超级列表框1, std::move(rows));
      },
      [&](ControlId id, std::string_view text) { window->setCaption(id, text); });
  constexpr int kRows = 1'000'000;
  std::atomic<bool> done{false};
  int countAtEnd = -1;
  std::thread worker([&] {
    for (int i = 0; i < kRows; ++i) {
      // The stream number is 7, which these sinks ignore, so any value would do.
      window->channel().postRow(7, "C:/data/folder/" + std::to_string(i) + ".jpg", 0);
    }
    window->channel().query([&] { countAtEnd = window->listCount(超级列表框1); });
    done = true;
  });
  // The window answers meanwhile: a click on a control is handled.
  int clicks = 0;
  window->on(按钮_立即搜索, Event::Clicked, [&] { ++clicks; });
  // A click every 20 ms while the worker posts shows the window still handles input.
  while (!done) {
    d.click(*window, 按钮_立即搜索, Button::Left);
    d.wait(std::chrono::milliseconds(20));
  }
  worker.join();
  EXPECT_GE(clicks, 1);
  EXPECT_EQ(countAtEnd, kRows);
  // Fewer than 10,000 appends for a million rows means more than 100 rows per append on average.
  EXPECT_LT(appends, kRows / 100);  // batches, never a row at a time
  EXPECT_EQ(window->listText(超级列表框1, kRows - 1), "C:/data/folder/999999.jpg");

  d.clickRow(*window, 超级列表框1, 1, Button::Left, kNoMods);
  EXPECT_EQ(window->listSelectedRows(超级列表框1), std::vector<int>{1});
  d.press(*window, Key::A, kCtrl);
  EXPECT_EQ(window->listFirstSelected(超级列表框1), 0);
  // Select-all reaches rows deep in the list, such as row 500,000.
  EXPECT_TRUE(window->listSelected(超级列表框1, kRows / 2));
  EXPECT_EQ(window->listSelectedRows(超级列表框1).size(), static_cast<std::size_t>(kRows));
  window->listDeleteAll(超级列表框1);
  EXPECT_EQ(window->listCount(超级列表框1), 0);
}

}  // namespace
}  // namespace quorvel::testing
