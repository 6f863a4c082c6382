// The real program under faults: ended by signals at each stage, its terminal gone, and
// its listing file meeting a full disk, a read-only directory, an older listing, links
// and a directory at the listing's name.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/robust/robust_support.h"

namespace {

using namespace robust;
using sqtest::ExitStatus;
using sqtest::PtyProgram;
using sqtest::VtScreen;

// The title over the form's frame, in light cyan once the palette is whole.
constexpr sqtest::Rgb kLightCyan{85, 255, 255};

bool LogoOnly(const VtScreen& s) {
  return s.AltScreen() && !s.Row(2).empty() && s.Row(12).find("Your BBS Name") == std::string::npos;
}

bool Dimming(const VtScreen& s) {
  return s.Row(11).find("STORMQUILL BBS List") != std::string::npos &&
         !(s.Fg(15, 11) == kLightCyan);
}

// strace can hold a system call back: the listing's sync, to keep its temporary file there.
std::string Tracer() {
  std::string strace = FindProgram("strace");
  if (strace.empty()) return "";
  return std::system((strace + " -o /dev/null true >/dev/null 2>&1").c_str()) == 0 ? strace : "";
}

enum class Stage { kStartUp, kForm, kClosing, kWriting };

struct SignalCase {
  const char* name;
  Stage stage;
  int sig;
};

class Faults : public ::testing::Test {
 protected:
  ScratchDir dir_;
};

TEST_F(Faults, SignalAtEachStageRestoresTheTerminalAndLeavesNoFile) {
  const SignalCase cases[] = {
      {"SIGTERM in the start-up presentation", Stage::kStartUp, SIGTERM},
      {"SIGHUP in the start-up presentation", Stage::kStartUp, SIGHUP},
      {"SIGTERM in the form", Stage::kForm, SIGTERM},
      {"SIGHUP in the form", Stage::kForm, SIGHUP},
      {"SIGTERM in the closing presentation", Stage::kClosing, SIGTERM},
      {"SIGHUP in the closing presentation", Stage::kClosing, SIGHUP},
      {"SIGTERM while the listing is written", Stage::kWriting, SIGTERM},
      {"SIGHUP while the listing is written", Stage::kWriting, SIGHUP},
  };
  const std::string tracer = Tracer();
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stage == Stage::kWriting && tracer.empty()) {
      std::printf("skipped '%s': strace cannot trace here\n", c.name);
      continue;
    }
    sqtest::Launch l = Program(dir_.Path());
    if (c.stage == Stage::kWriting) {
      // The first sync (the listing's) is held back three seconds.
      l.args = {"-f", "-o", "/dev/null", "-e", "inject=fsync:delay_enter=3s:when=1", l.binary};
      l.binary = tracer;
    }
    PtyProgram p(l);
    pid_t target = p.Pid();
    if (c.stage == Stage::kStartUp) {
      ASSERT_TRUE(p.WaitFor(LogoOnly, "the logo before the form"));
    } else {
      ASSERT_TRUE(WaitForm(p));
      p.Send(
          "Signalled\r"
          "half-typ");
      ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return Cells(s, 20, 13, 8) == "half-typ"; },
                            "the typing"));
      if (c.stage != Stage::kForm) p.Send(kEsc);
      if (c.stage == Stage::kClosing) {
        ASSERT_TRUE(p.WaitFor(Dimming, "the closing fade"));
      }
      if (c.stage == Stage::kWriting) {
        ASSERT_TRUE(p.WaitFor(
            [&](const VtScreen&) {
              for (const std::string& e : Entries(dir_.Path())) {
                if (e.rfind(".Signalle.SMQ.", 0) == 0) return true;
              }
              return false;
            },
            "the temporary listing", 60000));
        target = OnlyChild(p.Pid());
        ASSERT_GT(target, 0);
      }
    }
    kill(target, c.sig);
    ExitStatus st = p.WaitExit();
    EXPECT_EQ(st.signal, c.sig) << "code " << st.code;
    ExpectRestored(p);
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{}) << "nothing left behind";
    std::error_code ec;
    for (const std::string& e : Entries(dir_.Path())) fs::remove(dir_.Path() / e, ec);
  }
}

TEST_F(Faults, ClosedTerminalEndsItPromptlyWithoutSpinning) {
  struct Case {
    const char* name;
    bool hup_ignored;
    std::function<void(PtyProgram&)> reach;
  };
  const Case cases[] = {
      {"in the start-up presentation", false,
       [](PtyProgram& p) { ASSERT_TRUE(p.WaitFor(LogoOnly, "the logo")); }},
      {"in the form", false, [](PtyProgram& p) { ASSERT_TRUE(WaitForm(p)); }},
      {"in the form, hang-up ignored", true, [](PtyProgram& p) { ASSERT_TRUE(WaitForm(p)); }},
      {"in the closing presentation, hang-up ignored", true,
       [](PtyProgram& p) {
         ASSERT_TRUE(WaitForm(p));
         p.Send("Gone\r" + kEsc);
         ASSERT_TRUE(p.WaitFor(Dimming, "the closing fade"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sqtest::Launch l = Program(dir_.Path());
    if (c.hup_ignored) {
      l.args = {"-c", "trap '' HUP; exec " + l.binary};
      l.binary = "/bin/sh";
    }
    double reaped_before = ReapedChildrenCpuSeconds();
    PtyProgram p(l);
    c.reach(p);
    if (::testing::Test::HasFatalFailure()) return;
    double cpu_at_close = CpuSeconds(p.Pid());
    ASSERT_GE(cpu_at_close, 0);
    p.CloseMaster();
    // Generous bounds: a program that spins instead of ending would use them up.
    ExitStatus st = p.WaitExit(10000);
    ASSERT_TRUE(st.code >= 0 || st.signal != 0) << "still running";
    if (c.hup_ignored) {
      EXPECT_EQ(st.code, 129) << "signal " << st.signal;
    } else {
      EXPECT_EQ(st.signal, SIGHUP) << "code " << st.code;
    }
    double after_close = ReapedChildrenCpuSeconds() - reaped_before - cpu_at_close;
    EXPECT_LT(after_close, 1.0) << "CPU seconds used after the terminal went away";
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{});
  }
}

// What a finished run should have left in its directory.
struct FileCase {
  const char* name;
  const char* board;                            // typed into field 1
  std::function<void(const fs::path&)> before;  // what the directory holds first
  std::function<void(const fs::path&)> check;   // what it holds after
  bool written;                                 // the long farewell, not the error
};

const std::string kNewListing = std::string("Board\r\nSysop\r\n") + [] {
  std::string rest;
  for (int i = 3; i <= 12; ++i) rest += "\r\n";
  return rest;
}();

std::string Listing(const std::string& board) {
  return board + kNewListing.substr(5);
}

// Fills field 1 and field 2, ends the form and waits for the end.
ExitStatus FillAndEnd(PtyProgram& p, const std::string& board) {
  if (!WaitForm(p)) return {};
  p.Send(board + "\rSysop\r");
  p.WaitFor([](const VtScreen& s) { return Cells(s, 20, 13, 5) == "Sysop"; }, "field 2 stored");
  p.Send(kEsc);
  return p.WaitExit();
}

TEST_F(Faults, ListingMeetsWhatIsAlreadyThere) {
  const FileCase cases[] = {
      {"an older listing is replaced whole, not written through", "Keep",
       [](const fs::path& d) {
         WriteAll(d / "Keep.SMQ", "an older listing\r\n");
         fs::create_hard_link(d / "Keep.SMQ", d / "other-name");
       },
       [](const fs::path& d) {
         EXPECT_EQ(ReadAll(d / "Keep.SMQ"), Listing("Keep"));
         EXPECT_EQ(ReadAll(d / "other-name"), "an older listing\r\n");
         EXPECT_EQ(Entries(d), (std::vector<std::string>{"Keep.SMQ", "other-name"}));
       },
       true},
      {"a symlink is replaced, its target untouched", "Link",
       [](const fs::path& d) {
         WriteAll(d / "target", "the link's target\n");
         fs::create_symlink("target", d / "Link.SMQ");
       },
       [](const fs::path& d) {
         EXPECT_FALSE(fs::is_symlink(d / "Link.SMQ"));
         EXPECT_EQ(ReadAll(d / "Link.SMQ"), Listing("Link"));
         EXPECT_EQ(ReadAll(d / "target"), "the link's target\n");
         EXPECT_EQ(Entries(d), (std::vector<std::string>{"Link.SMQ", "target"}));
       },
       true},
      {"a dangling symlink is replaced, its target not made", "Dangle",
       [](const fs::path& d) { fs::create_symlink("nowhere", d / "Dangle.SMQ"); },
       [](const fs::path& d) {
         EXPECT_FALSE(fs::is_symlink(d / "Dangle.SMQ"));
         EXPECT_EQ(ReadAll(d / "Dangle.SMQ"), Listing("Dangle"));
         EXPECT_EQ(Entries(d), std::vector<std::string>{"Dangle.SMQ"});
       },
       true},
      {"a symlink to a directory is replaced, the directory untouched", "ToDir",
       [](const fs::path& d) {
         fs::create_directory(d / "dir");
         fs::create_symlink("dir", d / "ToDir.SMQ");
       },
       [](const fs::path& d) {
         EXPECT_FALSE(fs::is_symlink(d / "ToDir.SMQ"));
         EXPECT_EQ(ReadAll(d / "ToDir.SMQ"), Listing("ToDir"));
         EXPECT_TRUE(fs::is_empty(d / "dir"));
       },
       true},
      {"a directory at the name cannot be created over", "Dir",
       [](const fs::path& d) { fs::create_directory(d / "Dir.SMQ"); },
       [](const fs::path& d) {
         EXPECT_TRUE(fs::is_directory(d / "Dir.SMQ"));
         EXPECT_TRUE(fs::is_empty(d / "Dir.SMQ"));
         EXPECT_EQ(Entries(d), std::vector<std::string>{"Dir.SMQ"});
       },
       false},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    c.before(dir.Path());
    PtyProgram p(Program(dir.Path()));
    ExitStatus st = FillAndEnd(p, c.board);
    EXPECT_EQ(st.code, 0);
    EXPECT_EQ(Shows(p.Screen(), "See Ya Around..."), c.written) << p.Screen().Dump();
    EXPECT_EQ(Shows(p.Screen(), "error in opening " + std::string(c.board) + ".SMQ"), !c.written)
        << p.Screen().Dump();
    ExpectRestored(p);
    c.check(dir.Path());
  }
}

TEST_F(Faults, FullDiskEndsWithRuntimeError101AndKeepsTheOlderListing) {
  std::string why;
  auto disk = SmallDisk::Mount(dir_.Path() / "disk", 64 * 1024, why);
  if (!disk) GTEST_SKIP() << why;
  const fs::path d = disk->Path();
  WriteAll(d / "Full.SMQ", "an older listing\r\n");
  ASSERT_TRUE(disk->Fill("filler"));
  const std::string filler = ReadAll(d / "filler");

  PtyProgram p(Program(d));
  ExitStatus st = FillAndEnd(p, "Full");
  EXPECT_EQ(st.code, 101);
  EXPECT_TRUE(Shows(p.Screen(), "Runtime error 101")) << p.Screen().Dump();
  EXPECT_FALSE(Shows(p.Screen(), "Thanx For Using")) << "no farewell";
  ExpectRestored(p);
  EXPECT_EQ(Entries(d), (std::vector<std::string>{"Full.SMQ", "filler"})) << "no partial file";
  EXPECT_EQ(ReadAll(d / "Full.SMQ"), "an older listing\r\n");
  EXPECT_EQ(ReadAll(d / "filler"), filler);
}

TEST_F(Faults, ReadOnlyDirectoryGivesTheOpeningError) {
  struct Case {
    const char* name;
    bool older_listing;
  };
  for (const Case& c : {Case{"empty directory", false}, Case{"with an older listing", true}}) {
    SCOPED_TRACE(c.name);
    std::string why;
    auto disk = SmallDisk::Mount(dir_.Path() / "ro", 64 * 1024, why);
    if (!disk) GTEST_SKIP() << why;
    const fs::path d = disk->Path();
    if (c.older_listing) WriteAll(d / "Frozen.SMQ", "an older listing\r\n");
    ASSERT_TRUE(disk->MakeReadOnly());

    PtyProgram p(Program(d));
    ExitStatus st = FillAndEnd(p, "Frozen");
    EXPECT_EQ(st.code, 0);
    EXPECT_TRUE(Shows(p.Screen(), "error in opening Frozen.SMQ")) << p.Screen().Dump();
    EXPECT_FALSE(Shows(p.Screen(), "See Ya Around...")) << p.Screen().Dump();
    ExpectRestored(p);
    if (c.older_listing) {
      EXPECT_EQ(ReadAll(d / "Frozen.SMQ"), "an older listing\r\n");
      EXPECT_EQ(Entries(d), std::vector<std::string>{"Frozen.SMQ"});
    } else {
      EXPECT_EQ(Entries(d), std::vector<std::string>{});
    }
  }
}

}  // namespace
