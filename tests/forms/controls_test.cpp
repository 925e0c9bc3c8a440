// The toolkit's controls behave as the classic ones do.
#include <gtest/gtest.h>

#include "platform/dosfs/dos_error.h"
#include "platform/forms/controls.h"
#include "support/scripted_host.h"

namespace zx::test {
namespace {

using namespace zx::forms;

struct TestForm : Form {
  explicit TestForm(Application& app)
      : Form(app, "TestForm"), list(*this, "List1"), text(*this, "Text1"), opt1(*this, "Option1"),
        opt2(*this, "Option2"), check(*this, "Check1"), scroll(*this, "VScroll1"), button(*this, "Command1") {}
  ListBox list;
  TextBox text;
  OptionButton opt1, opt2;
  CheckBox check;
  VScrollBar scroll;
  CommandButton button;
};

class ControlsTest : public ::testing::Test {
 protected:
  ScriptedHost host;
  Application app{host};
  TestForm form{app};
};

int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const dosfs::DosError& e) {
    return e.number();
  }
  return 0;
}

TEST_F(ControlsTest, SimpleMultiSelectionTogglesOnClickAndTracksTheFocusEntry) {
  form.list.SetMultiSelect(1);
  for (const char* s : {"a", "b", "c"}) form.list.AddItem(s);
  int clicks = 0;
  form.list.Click = [&] { ++clicks; };
  form.list.UserClickItem(1);
  form.list.UserClickItem(2);
  form.list.UserClickItem(1);
  EXPECT_EQ(clicks, 3);
  EXPECT_FALSE(form.list.Selected(1));
  EXPECT_TRUE(form.list.Selected(2));
  EXPECT_EQ(form.list.SelCount(), 1);
  EXPECT_EQ(form.list.ListIndex(), 1);
  form.list.RemoveItem(0);
  EXPECT_EQ(form.list.ListIndex(), 0);
  EXPECT_TRUE(form.list.Selected(1));
  EXPECT_EQ(form.list.List(7), "");
}

TEST_F(ControlsTest, SortedListIgnoresCaseAndCapacityRaisesOutOfMemory) {
  form.list.SetSorted(true);
  for (const char* s : {"  zeta", "  Alpha", "  beta"}) form.list.AddItem(s);
  EXPECT_EQ(form.list.Items(), (std::vector<std::string>{"  Alpha", "  beta", "  zeta"}));
  form.list.SetCapacity(3);
  EXPECT_EQ(ErrorOf([&] { form.list.AddItem("x"); }), 7);
  EXPECT_EQ(ErrorOf([&] { form.list.SetListIndex(5); }), 380);
}

TEST_F(ControlsTest, KeyPressCanSwallowAndTypingEditsText) {
  int changes = 0;
  form.text.Change = [&] { ++changes; };
  form.text.KeyPress = [](int& key) {
    if (key == 'x') key = 0;
  };
  form.text.UserKey('A', 0, 'a');
  form.text.UserKey('X', 0, 'x');
  form.text.UserKey('B', 0, 'b');
  EXPECT_EQ(form.text.Text(), "ab");
  form.text.UserKey(kKeyBack, 0, kKeyBack);
  EXPECT_EQ(form.text.Text(), "a");
  EXPECT_EQ(changes, 3);
}

TEST_F(ControlsTest, OptionButtonsExcludeEachOtherAndCheckBoxRaisesClick) {
  int clicks = 0;
  form.check.Click = [&] { ++clicks; };
  form.opt1.SetValue(true);
  form.opt2.UserClick();
  EXPECT_FALSE(form.opt1.Value());
  EXPECT_TRUE(form.opt2.Value());
  form.check.UserClick();
  form.check.SetValue(1);  // no change, no click
  EXPECT_EQ(form.check.Value(), 1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(ErrorOf([&] { form.check.SetValue(3); }), 380);
}

TEST_F(ControlsTest, ScrollBarRangeStepsAndKeys) {
  ScrollBar& s = form.scroll;
  s.SetMax(100);
  s.SetSmallChange(5);
  s.SetLargeChange(30);
  EXPECT_EQ(ErrorOf([&] { s.SetValue(101); }), 380);
  s.UserKey(kKeyDown);
  EXPECT_EQ(s.Value(), 5);
  s.UserKey(kKeyPageDown);
  EXPECT_EQ(s.Value(), 35);
  s.UserKey(kKeyEnd);
  EXPECT_EQ(s.Value(), 100);
  s.UserKey(kKeyPageDown);
  EXPECT_EQ(s.Value(), 100);
  s.UserKey(kKeyHome);
  EXPECT_EQ(s.Value(), 0);
}

TEST_F(ControlsTest, FocusMovesWithEventsAndHiddenControlsRefuseIt) {
  std::vector<std::string> log;
  form.text.GotFocus = [&] { log.push_back("text got"); };
  form.text.LostFocus = [&] { log.push_back("text lost"); };
  form.button.GotFocus = [&] { log.push_back("button got"); };
  form.text.SetFocus();
  form.button.SetFocus();
  EXPECT_EQ(log, (std::vector<std::string>{"text got", "text lost", "button got"}));
  EXPECT_EQ(app.FocusHandle(), form.button.Handle());
  EXPECT_EQ(app.FormOfHandle(form.button.Handle()), &form);
  form.list.SetVisible(false);
  EXPECT_EQ(ErrorOf([&] { form.list.SetFocus(); }), 5);
}

TEST_F(ControlsTest, QueryUnloadCanCancelClosing) {
  form.Show();
  bool refuse = true;
  form.QueryUnload = [&](bool& cancel, int mode) {
    EXPECT_EQ(mode, kFromControlMenu);
    cancel = refuse;
  };
  EXPECT_FALSE(form.RequestClose());
  EXPECT_TRUE(form.Loaded());
  refuse = false;
  EXPECT_TRUE(form.RequestClose());
  EXPECT_FALSE(form.Loaded());
  EXPECT_FALSE(form.Visible());
}

TEST_F(ControlsTest, TimersFireOnTheVirtualClock) {
  Timer timer(form, "Timer1");
  int ticks = 0;
  timer.TimerEvent = [&] { ++ticks; };
  timer.SetInterval(100);
  form.Show();
  host.AdvanceClock(app, std::chrono::milliseconds(350));
  EXPECT_EQ(ticks, 3);
  timer.SetEnabled(false);
  host.AdvanceClock(app, std::chrono::milliseconds(500));
  EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace zx::test
