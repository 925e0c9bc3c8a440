// The system information report against a machine of known values, and Quit Windows against
// a session manager that records what it was asked.
#include "systools/system_info_window.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/system/session_manager.h"
#include "platform/system/system_info.h"
#include "support/program_fixture.h"

namespace zx::test {
namespace {

class FakeMachine : public sys::SystemInfo {
 public:
  int RunningTasks() override { return 42; }
  std::uint64_t MillisecondsSinceStart() override { return ms; }
  std::uint64_t FreeMemoryBytes() override { return 6'000'000'000ull; }  // past 32 bits
  unsigned WinFlags() override { return flags; }
  bool MousePresent() override { return mouse; }
  bool ButtonsSwapped() override { return swapped; }
  std::string ThousandsSeparator() override { return separator; }
  std::uint64_t ms = 90'000'000;
  unsigned flags = sys::kWfPMode | sys::kWfStandard | sys::kWfCpu286;  // standard mode, no 80x87
  bool mouse = true;
  bool swapped = false;
  std::string separator = ",";
};

class FakeSession : public sys::SessionManager {
 public:
  // Answers at once, or with `hold` keeps the answer back as a manager that does not reply.
  void RequestLogout(Answer a) override {
    ++calls;
    if (hold) held.push_back(std::move(a));
    else a(answer);
  }
  int calls = 0;
  Result answer = Result::kRequested;
  bool hold = false;
  std::vector<Answer> held;
};

class SystemInfoWindowTest : public ProgramTest {
 protected:
  app::Form1& StartWithFakes() {
    app::Form1& m = Start();
    Prog().Windows().UseSystemInfo(&machine_);
    Prog().Windows().UseSessionManager(&session_);
    return m;
  }
  std::vector<std::string> Printed(const forms::Form& f) {
    std::vector<std::string> lines;
    for (const auto& l : f.Printed()) lines.push_back(l.text);
    return lines;
  }
  FakeMachine machine_;
  FakeSession session_;
};

TEST_F(SystemInfoWindowTest, PrintsTheReportLineByLine) {
  app::Form1& m = StartWithFakes();
  Host().SetDoubleClickTime(400);
  m.Command19.UserClick();
  systools::Form13* w = Prog().LoadedWindow<systools::Form13>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Caption(), "Zandorix Sysinfo v1.0");
  EXPECT_TRUE(w->Visible());
  EXPECT_TRUE(w->Topmost());
  EXPECT_EQ(w->Command1.Caption(), "&Quit");
  EXPECT_EQ(m.Label17.Caption(), "");  // the main window stays usable
  // The test program lies on no drive of the fixture: it is named as an entry of C:, in capitals.
  std::string program = Prog().Windows().GetModuleFileName();
  ASSERT_EQ(program.substr(0, 3), "C:\\");
  for (char& c : program) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string> expected = {
      "",
      "",
      "Program Name: " + program,
      "",
      "",
      "WINDOWS INFORMATION ",
      "",
      "               Windows version:  3.10",
      "                 Windows Tasks:  42",
      "              windows directory:  C:\\WINDOWS",
      "Time since windows started:  1,500 minutes",
      "",
      "HARDWARE INFORMATION",
      "",
      "             Memory bytes free:  6000000000",
      "                  Math processor:  Not present",
      "                               Mode:  Protected mode",
      "                               Mode:  Standard mode:",
      "               Mouse available:  Yes",
      "              Buttons swapped:  No",
      "            Double-click msec:  400",
      "                        processor:  286",
  };
  EXPECT_EQ(Printed(*w), expected);
  // Line by line from the top-left corner downwards.
  ASSERT_EQ(w->Printed().size(), expected.size());
  EXPECT_EQ(w->Printed()[0].x, 0);
  EXPECT_EQ(w->Printed()[0].y, 0);
  EXPECT_GT(w->Printed()[1].y, w->Printed()[0].y);
  w->Command1.UserClick();
  EXPECT_EQ(Prog().LoadedWindow<systools::Form13>(), nullptr);
}

TEST_F(SystemInfoWindowTest, EveryResizePrintsTheReportAfresh) {
  StartWithFakes();
  systools::Form13& w = Prog().Window<systools::Form13>();
  machine_.flags = sys::kWfPMode | sys::kWfEnhanced | sys::kWf80x87 | sys::kWfCpu386 | sys::kWfCpu486;
  machine_.swapped = true;
  machine_.mouse = false;
  machine_.separator = ".";
  machine_.ms = 61'000'000'000ull;  // past a million minutes
  w.SetWindowState(forms::WindowState::kMinimized);
  w.SetWindowState(forms::WindowState::kNormal);
  std::vector<std::string> lines = Printed(w);
  ASSERT_EQ(lines.size(), 21u);  // enhanced mode: one mode line
  EXPECT_EQ(lines[10], "Time since windows started:  1.016.667 minutes");
  EXPECT_EQ(lines[15], "                 Math processor:  Present");
  EXPECT_EQ(lines[16], "                               Mode:  Protected mode");
  EXPECT_EQ(lines[17], "               Mouse available:  No");
  EXPECT_EQ(lines[18], "              Buttons swapped:  Yes");
  EXPECT_EQ(lines[20], "                        processor:  486");
}

TEST_F(SystemInfoWindowTest, RealModeHasNoModeLineAndNoProcessorFlagAnEmptyName) {
  StartWithFakes();
  machine_.flags = 0;
  std::vector<std::string> lines = systools::SystemReport(Prog().Windows());
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[16], "               Mouse available:  Yes");
  EXPECT_EQ(lines.back(), "                        processor:  ");
}

TEST_F(SystemInfoWindowTest, ThousandsAreGroupedAfterRounding) {
  struct Case {
    double value;
    const char* sep;
    const char* text;
  };
  for (const Case& c :
       {Case{0, ",", "0"}, Case{0.4, ",", "0"}, Case{999.5, ",", "1,000"}, Case{1500, ",", "1,500"},
        Case{1234567, "\xE2\x80\xAF",
             "1\xE2\x80\xAF"
             "234\xE2\x80\xAF"
             "567"},
        Case{100000, ".", "100.000"}})
    EXPECT_EQ(systools::GroupThousands(c.value, c.sep), c.text) << c.value;
}

TEST_F(SystemInfoWindowTest, QuitWindowsAsksTheSessionPolitelyAndStaysWhenRefused) {
  app::Form1& m = StartWithFakes();
  m.Command20.UserClick();
  systools::Form14* w = Prog().LoadedWindow<systools::Form14>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Caption(), "Zandorix V1.1");
  EXPECT_EQ(w->Label1.Caption(), "Quit Windows");
  EXPECT_EQ(w->Label1.GetFont().size, 24);
  EXPECT_EQ(w->Command1.Caption(), "&Restart windows");
  EXPECT_EQ(w->Command1.TabIndex(), 3);
  EXPECT_TRUE(w->Topmost());
  w->Command2.UserClick();  // end the session
  w->Command1.UserClick();  // restart: a new session
  EXPECT_EQ(session_.calls, 2);
  EXPECT_EQ(Prog().Windows().ExitWindows(sys::kEwExitWindows, 0x42), 1);
  session_.answer = sys::SessionManager::Result::kRefused;
  w->Command2.UserClick();
  EXPECT_EQ(Prog().Windows().ExitWindows(sys::kEwRestartWindows, 0x42), 0);
  EXPECT_EQ(session_.calls, 5);
  EXPECT_NE(Prog().LoadedWindow<systools::Form14>(), nullptr);
  // Other codes ask nothing; without a session manager nothing happens at all.
  EXPECT_EQ(Prog().Windows().ExitWindows(0x43, 0), 0);
  Prog().Windows().UseSessionManager(nullptr);
  w->Command2.UserClick();
  EXPECT_EQ(session_.calls, 5);
  EXPECT_TRUE(w->Visible());
  // "&Cancel" closes only this window.
  w->Command3.UserClick();
  EXPECT_EQ(Prog().LoadedWindow<systools::Form14>(), nullptr);
  EXPECT_TRUE(m.Visible());
}

// A manager that does not answer holds nothing up: the click returns, the window can be used
// and closed, and an answer that comes after it has gone does no harm.
TEST_F(SystemInfoWindowTest, QuitWindowsNeverWaitsForTheSessionManager) {
  app::Form1& m = StartWithFakes();
  session_.hold = true;
  m.Command20.UserClick();
  systools::Form14* w = Prog().LoadedWindow<systools::Form14>();
  ASSERT_NE(w, nullptr);
  w->Command2.UserClick();
  EXPECT_EQ(session_.calls, 1);
  EXPECT_EQ(Prog().Windows().ExitWindows(sys::kEwRestartWindows, 0x42), 1);  // sent
  w->Command3.UserClick();
  EXPECT_EQ(Prog().LoadedWindow<systools::Form14>(), nullptr);
  for (auto& answer : session_.held) answer(sys::SessionManager::Result::kRefused);
  EXPECT_TRUE(m.Visible());
}

TEST_F(SystemInfoWindowTest, NeitherOpensWhileAToolWindowIsOpen) {
  app::Form1& m = StartWithFakes();
  m.Label17.SetCaption("1");
  m.Command19.UserClick();
  m.Command20.UserClick();
  EXPECT_EQ(Prog().LoadedWindow<systools::Form13>(), nullptr);
  EXPECT_EQ(Prog().LoadedWindow<systools::Form14>(), nullptr);
}

}  // namespace
}  // namespace zx::test
