// Programs that need a terminal, started from the terminal face: they take the face's terminal
// entries and run in its terminal until they end, the face stepped aside meanwhile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dosfs/disk.h"
#include "platform/system/program_starter.h"
#include "platform/system/program_table.h"
#include "support/fault_ops.h"
#include "support/temp_prefix.h"

namespace zx::test {
namespace {

// Records the order of its calls against what the program wrote meanwhile.
class FakeFace : public sys::TerminalFace {
 public:
  explicit FakeFace(const TempPrefix& p) : prefix_(p) {}
  void StepAside() override { log.push_back("aside"); }
  void ComeBack() override {
    log.push_back(prefix_.Exists("ran") ? "back after the program" : "back too early");
  }
  std::vector<std::string> log;

 private:
  const TempPrefix& prefix_;
};

class TerminalProgramsTest : public ::testing::Test {
 protected:
  TerminalProgramsTest() {
    prefix_.Dir("bin");
    ops_.SetEnv("PATH", prefix_.Host("bin"));
    ops_.SetEnv("SHELL", std::nullopt);
    ops_.SetEnv("VISUAL", std::nullopt);
    ops_.SetEnv("EDITOR", std::nullopt);
    // A program that writes its arguments and its process group (ours, when it runs in our
    // terminal's foreground).
    Script("bin/tedit",
           "#!/bin/sh\n{ echo \"$@\"; cut -d' ' -f5 /proc/$$/stat; } > \"$(dirname \"$0\")/../ran\"\n");
    Script("bin/gui",
           "#!/bin/sh\necho gui > \"$(dirname \"$0\")/../gui\"\nreadlink /proc/self/fd/2 >> \"$(dirname "
           "\"$0\")/../gui\"\n");
  }
  void Script(const std::string& rel, const std::string& text) {
    prefix_.File(rel, text);
    prefix_.SetMode(rel, 0755);
  }

  TempPrefix prefix_;
  FaultOps ops_;
};

TEST_F(TerminalProgramsTest, TheEditorRunsInTheTerminalWhileTheFaceStepsAside) {
  prefix_.File("drive_c/notes.txt", "x");
  prefix_.File("programs", "NOTEPAD = " + prefix_.Host("bin/gui") + "\nWRITE = " + prefix_.Host("bin/gui") +
                               "\nTTYEDIT = " + prefix_.Host("bin/tedit") + "\nPATH = C:\\\n");
  auto disk = prefix_.OpenDisk(ops_);
  sys::ProgramStarter starter(*disk);
  FakeFace face(prefix_);
  starter.UseTerminal(&face);
  starter.Install();
  const int handle = starter.Start("C:\\WINDOWS\\NOTEPAD.EXE C:\\notes.txt", 1);
  // It has ended when Start returns: the face had stepped aside for it and came back after.
  EXPECT_EQ(starter.ModuleUsage(handle), 0);
  EXPECT_EQ(face.log, (std::vector<std::string>{"aside", "back after the program"}));
  const std::string ran = prefix_.Read("ran");
  EXPECT_NE(ran.find(prefix_.Host("drive_c/notes.txt")), std::string::npos) << ran;
  EXPECT_NE(ran.find("\n" + std::to_string(::getpgrp()) + "\n"), std::string::npos) << ran;
  EXPECT_FALSE(prefix_.Exists("gui"));
  // A program that needs no terminal still starts detached, and writes nothing over the face.
  starter.WaitFor(starter.Start("C:\\WINDOWS\\WRITE.EXE", 1));
  EXPECT_EQ(prefix_.Read("gui"), "gui\n/dev/null\n");
  EXPECT_EQ(face.log.size(), 2u);
}

TEST_F(TerminalProgramsTest, OnTheDesktopTheDesktopProgramStartsDetached) {
  prefix_.File("programs", "NOTEPAD = " + prefix_.Host("bin/gui") +
                               "\nTTYEDIT = " + prefix_.Host("bin/tedit") + "\nPATH = C:\\\n");
  auto disk = prefix_.OpenDisk(ops_);
  sys::ProgramStarter starter(*disk);
  starter.Install();
  starter.WaitFor(starter.Start("C:\\WINDOWS\\NOTEPAD.EXE", 1));
  EXPECT_TRUE(prefix_.Exists("gui"));
  EXPECT_FALSE(prefix_.Exists("ran"));
}

TEST_F(TerminalProgramsTest, TheTerminalEntriesComeFromVisualEditorAndShell) {
  Script("bin/vim", "#!/bin/sh\n");
  Script("bin/nano", "#!/bin/sh\n");
  Script("bin/zsh", "#!/bin/sh\n");
  struct Case {
    const char* visual;
    const char* editor;
    std::string want;
  };
  const Case cases[] = {
      {"vim -p", "nano", "TTYEDIT = " + prefix_.Host("bin/vim") + " -p\n"},
      {nullptr, "nano", "TTYEDIT = " + prefix_.Host("bin/nano") + "\n"},
      {"missing-editor", "nano", "TTYEDIT = " + prefix_.Host("bin/nano") + "\n"},
  };
  for (const Case& c : cases) {
    ops_.SetEnv("VISUAL", c.visual ? std::optional<std::string>(c.visual) : std::nullopt);
    ops_.SetEnv("EDITOR", c.editor ? std::optional<std::string>(c.editor) : std::nullopt);
    ops_.SetEnv("SHELL", prefix_.Host("bin/zsh"));
    std::remove(prefix_.Host("programs").c_str());
    sys::ProgramTable table(prefix_.Host("programs"), sys::RealHostView(ops_));
    ASSERT_TRUE(table.Load());
    const std::string text = prefix_.Read("programs");
    EXPECT_NE(text.find(c.want), std::string::npos) << text;
    EXPECT_NE(text.find("TTYSHELL = " + prefix_.Host("bin/zsh") + "\n"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace zx::test
