// The toolkit's controls behave as the classic ones do.
#include "platform/forms/controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/wildcard.h"
#include "support/scripted_host.h"

namespace zx::test {
namespace {

using namespace zx::forms;

struct TestForm : Form {
  explicit TestForm(Application& app)
      : Form(app, "TestForm"),
        list(*this, "List1"),
        text(*this, "Text1"),
        opt1(*this, "Option1"),
        opt2(*this, "Option2"),
        check(*this, "Check1"),
        scroll(*this, "VScroll1"),
        button(*this, "Command1") {}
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

// A long sorted list filled one entry at a time, with removals, selections and the focus entry
// on the way, agrees with a plain list kept in the same order (equal entries keep the order
// they came in).
TEST_F(ControlsTest, LongSortedListKeepsOrderSelectionAndFocusThroughInsertsAndRemovals) {
  ListBox& list = form.list;
  list.SetSorted(true);
  list.SetMultiSelect(1);
  std::vector<std::pair<std::string, bool>> model;  // text, selected
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFF; };
  auto less = [](const std::string& a, const std::string& b) { return dosfs::LessNoCase(a, b); };
  for (int step = 0; step < 6000; ++step) {
    const unsigned r = next();
    if (r % 7 == 0 && !model.empty()) {
      const int at = static_cast<int>(next() % model.size());
      list.RemoveItem(at);
      model.erase(model.begin() + at);
    } else if (r % 11 == 0 && !model.empty()) {
      const std::size_t at = next() % model.size();
      list.SetSelected(static_cast<int>(at), !model[at].second);
      model[at].second = !model[at].second;
      list.SetListIndex(static_cast<int>(at));
    } else {
      // Few distinct keys so that equal and case-twin entries meet often.
      std::string text = (r % 2 ? "C:\\Dir\\" : "c:\\dir\\") + std::to_string(next() % 900);
      auto pos = std::upper_bound(model.begin(), model.end(), text,
                                  [&](const std::string& t, const auto& e) { return less(t, e.first); });
      const int focus = list.ListIndex();
      const std::string focusText = focus >= 0 ? model[static_cast<std::size_t>(focus)].first : "";
      list.AddItem(text);
      model.insert(pos, {text, false});
      if (focus >= 0) {
        EXPECT_EQ(list.List(list.ListIndex()), focusText) << "the focus stays on its entry";
      }
    }
  }
  // Runs of entries in their order, as a search adds a directory's files: in the middle of the
  // list and at its end.
  for (const char* run : {"c:\\dir\\45_", "C:\\DIR\\zz"}) {
    for (int k = 0; k < 1500; ++k) {
      char text[32];
      std::snprintf(text, sizeof text, "%s%04d", run, k);
      auto pos = std::upper_bound(model.begin(), model.end(), std::string(text),
                                  [&](const std::string& t, const auto& e) { return less(t, e.first); });
      list.AddItem(text);
      model.insert(pos, {text, false});
    }
  }
  ASSERT_GT(model.size(), 2000u) << "several chunks of the list are in use";
  ASSERT_EQ(list.ListCount(), static_cast<int>(model.size()));
  int selected = 0;
  for (std::size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(list.List(static_cast<int>(i)), model[i].first) << i;
    ASSERT_EQ(list.Selected(static_cast<int>(i)), model[i].second) << i;
    selected += model[i].second;
  }
  EXPECT_EQ(list.SelCount(), selected);
  list.Clear();
  EXPECT_EQ(list.ListCount(), 0);
  list.AddItem("b");
  list.AddItem("A");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"A", "b"}));
}

// With no focus entry, a sorted list places entries that arrive out of order only when it is
// next read: bursts of every size (placed one by one into a long list, or merged whole) between
// reads, removals and selections agree with a plain list, selections kept with their entries.
TEST_F(ControlsTest, SortedListPlacesBurstsOfEntriesWhenNextRead) {
  ListBox& list = form.list;
  list.SetSorted(true);
  list.SetMultiSelect(1);
  std::vector<std::pair<std::string, bool>> model;
  unsigned seed = 777;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFF; };
  auto less = [](const std::string& a, const std::string& b) { return dosfs::LessNoCase(a, b); };
  for (int round = 0; round < 60; ++round) {
    const unsigned burst = round % 5 == 0 ? 1 + next() % 1500 : 1 + next() % 40;
    for (unsigned k = 0; k < burst; ++k) {
      const unsigned r = next();
      std::string text = (r % 3 ? "C:\\Dir\\" : "c:\\dir\\") + std::to_string(r % 5000);
      if (r % 4 == 0) text += "\\x";  // a run in order after its own entry
      auto pos = std::upper_bound(model.begin(), model.end(), text,
                                  [&](const std::string& t, const auto& e) { return less(t, e.first); });
      list.AddItem(text);
      model.insert(pos, {text, false});
    }
    ASSERT_EQ(list.ListCount(), static_cast<int>(model.size()));
    const std::size_t at = next() % model.size();
    const int index = static_cast<int>(at);
    ASSERT_EQ(list.List(index), model[at].first) << round;
    if (round % 2) {
      list.SetSelected(index, true);
      model[at].second = true;
    } else {
      list.RemoveItem(index);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  ASSERT_GT(model.size(), 5000u);
  int selected = 0;
  for (std::size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(list.List(static_cast<int>(i)), model[i].first) << i;
    ASSERT_EQ(list.Selected(static_cast<int>(i)), model[i].second) << i;
    selected += model[i].second;
  }
  EXPECT_EQ(list.SelCount(), selected);
  list.SetCapacity(model.size() + 1);
  list.AddItem("a");
  EXPECT_EQ(ErrorOf([&] { list.AddItem("b"); }), 7) << "the waiting entries count against the capacity";
  EXPECT_EQ(list.List(0), "a");
}

// Tricky names come out of the sorted list in the disk's case-blind order, equal ones in the
// order they came: case twins, look-alikes that differ past a long shared prefix, digits
// (compared as characters), punctuation that sorts between the letters' cases, bytes past
// ASCII. Each set goes in one at a time in no order, once as a batch long enough to be sorted
// whole and once interleaved with reads.
TEST_F(ControlsTest, SortedListOrdersTrickyNamesAsTheDiskDoes) {
  const std::vector<std::string> tricky = {"C:\\A\\readme",
                                           "C:\\A\\README",
                                           "C:\\A\\ReadMe",
                                           "c:\\a\\readme",
                                           "C:\\A\\file10.txt",
                                           "C:\\A\\file9.txt",
                                           "C:\\A\\file09.txt",
                                           "C:\\A\\file1.txt",
                                           "C:\\A\\FILE1.TXT",
                                           "C:\\A\\file1",
                                           "C:\\A\\file1.txt.bak",
                                           "C:\\A\\_under",
                                           "C:\\A\\[bracket",
                                           "C:\\A\\^caret",
                                           "C:\\A\\`tick",
                                           "C:\\A\\~tilde",
                                           "C:\\A\\{brace",
                                           "C:\\A\\Zeta",
                                           "C:\\A\\zeta",
                                           "C:\\A\\caf\xc3\xa9",
                                           "C:\\A\\CAF\xc3\x89",
                                           "C:\\A\\cafe",
                                           "C:\\A\\caf\xc3\xa9s",
                                           "C:\\A\\sub\\x",
                                           "C:\\A\\sub.x",
                                           "C:\\A\\sub x",
                                           "C:\\A\\sub",
                                           "C:\\A\\verylongsharedprefix_0001a",
                                           "C:\\A\\verylongsharedprefix_0001B",
                                           "C:\\A\\VERYLONGSHAREDPREFIX_0001a",
                                           "C:\\A\\verylongsharedprefix_00010",
                                           "C:\\A\\a",
                                           "C:\\A\\A",
                                           "C:\\A\\",
                                           "C:\\A\\ ",
                                           "C:\\A\\0",
                                           "C:\\A\\9"};
  const auto expected = [](std::vector<std::string> v) {
    std::stable_sort(v.begin(), v.end(),
                     [](const std::string& a, const std::string& b) { return dosfs::LessNoCase(a, b); });
    return v;
  };
  unsigned seed = 99;
  std::vector<std::string> shuffled;
  for (int copy = 0; copy < 4; ++copy) shuffled.insert(shuffled.end(), tricky.begin(), tricky.end());
  for (std::size_t i = shuffled.size(); i > 1; --i) {
    seed = seed * 1103515245u + 12345u;
    std::swap(shuffled[i - 1], shuffled[(seed >> 8) % i]);
  }
  ListBox& list = form.list;
  list.SetSorted(true);
  for (const std::string& name : shuffled) list.AddItem(name);
  EXPECT_EQ(list.Items(), expected(shuffled));
  list.Clear();
  for (std::size_t i = 0; i < shuffled.size(); ++i) {
    list.AddItem(shuffled[i]);
    if (i % 5 == 0) (void)list.List(0);
  }
  EXPECT_EQ(list.Items(), expected(shuffled));

  // A batch large enough to be sorted in parts and merged: the same order.
  std::vector<std::string> many;
  for (std::size_t i = 0; many.size() < 100'000; ++i) {
    const std::string& name = tricky[i % tricky.size()];
    if (std::any_of(name.begin(), name.end(), [](char c) { return c & 0x80; })) continue;
    many.push_back(name + (i % 3 ? std::to_string(i % 997) : std::string()));
  }
  for (std::size_t i = many.size(); i > 1; --i) {
    seed = seed * 1103515245u + 12345u;
    std::swap(many[i - 1], many[(seed >> 8) % i]);
  }
  list.Clear();
  for (const std::string& name : many) list.AddItem(name);
  EXPECT_TRUE(list.Items() == expected(many));
}

// A front end that replays the change log on its own copy of the rows has the list, whatever
// was done between two looks: additions in and out of order, sorted and not, removals, new
// texts and clearing. A log nobody takes stays short.
TEST_F(ControlsTest, ChangeLogReplayedGivesTheList) {
  ListBox& list = form.list;
  // Rows inserted or changed are read once every change is in, as a view reads them when it
  // draws: a row kept from before must be where the log says.
  std::vector<std::optional<std::string>> mirror;
  const auto replay = [&] {
    for (const ItemChange& c : list.TakeChanges()) {
      const auto first = static_cast<std::ptrdiff_t>(c.first),
                 end = static_cast<std::ptrdiff_t>(c.first + c.count);
      switch (c.kind) {
        case ItemChange::Kind::kReset:
          mirror.assign(static_cast<std::size_t>(list.ListCount()), std::nullopt);
          break;
        case ItemChange::Kind::kInserted:
          ASSERT_LE(c.first, mirror.size());
          mirror.insert(mirror.begin() + first, c.count, std::nullopt);
          break;
        case ItemChange::Kind::kRemoved:
          ASSERT_LE(c.first + c.count, mirror.size());
          mirror.erase(mirror.begin() + first, mirror.begin() + end);
          break;
        case ItemChange::Kind::kChanged:
          ASSERT_LE(c.first + c.count, mirror.size());
          std::fill(mirror.begin() + first, mirror.begin() + end, std::nullopt);
          break;
      }
    }
    ASSERT_EQ(mirror.size(), static_cast<std::size_t>(list.ListCount()));
    for (std::size_t i = 0; i < mirror.size(); ++i) {
      if (!mirror[i]) mirror[i] = list.List(static_cast<int>(i));
      ASSERT_EQ(*mirror[i], list.List(static_cast<int>(i))) << i;
    }
  };
  // The simple cases say exactly what happened.
  list.AddItem("a");
  list.AddItem("b");
  list.AddItem("c", 0);
  EXPECT_EQ(list.TakeChanges(), (std::vector<ItemChange>{{ItemChange::Kind::kInserted, 0, 3}}));
  list.RemoveItem(1);
  list.RemoveItem(0);
  list.SetList(0, "x");
  list.AddItem("y");
  EXPECT_EQ(list.TakeChanges(), (std::vector<ItemChange>{{ItemChange::Kind::kRemoved, 0, 2},
                                                         {ItemChange::Kind::kChanged, 0, 1},
                                                         {ItemChange::Kind::kInserted, 1, 1}}));
  list.Clear();
  list.AddItem("z");
  EXPECT_EQ(list.TakeChanges(), (std::vector<ItemChange>{{ItemChange::Kind::kReset, 0, 0}}));
  EXPECT_TRUE(list.TakeChanges().empty());

  mirror.assign(1, "z");
  unsigned seed = 4242;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFF; };
  for (int round = 0; round < 300; ++round) {
    list.SetSorted(round % 3 != 0);
    if (round % 50 == 49) list.Clear();
    const unsigned ops = 1 + next() % 60;
    for (unsigned k = 0; k < ops; ++k) {
      const unsigned r = next();
      const int n = list.ListCount();
      if (r % 9 == 0 && n > 0) {
        list.RemoveItem(static_cast<int>(next() % static_cast<unsigned>(n)));
      } else if (r % 13 == 0 && n > 0) {
        list.SetList(static_cast<int>(next() % static_cast<unsigned>(n)), "set" + std::to_string(r % 100));
      } else if (r % 17 == 0) {
        list.AddItem("at" + std::to_string(r % 100), static_cast<int>(next() % static_cast<unsigned>(n + 1)));
      } else if (r % 5 == 0) {
        // A run in order, as a search adds a folder's files.
        for (int f = 0; f < 20; ++f)
          list.AddItem("run" + std::to_string(r % 50) + "\\" + std::to_string(100 + f));
      } else {
        list.AddItem("e" + std::to_string(r % 1000));
      }
    }
    ASSERT_NO_FATAL_FAILURE(replay()) << "round " << round;
  }
  for (int i = 0; i < 10000; ++i) list.AddItem("no one looks " + std::to_string(i % 97));
  EXPECT_LE(list.TakeChanges().size(), 32u);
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
