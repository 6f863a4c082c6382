// The real program under faults: its terminal gone, and its listing file meeting a full disk, a
// read-only directory, an older listing, links and a directory at the listing's name.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "hosts/audio/opener.h"
#include "tests/e2e/robust/robust_support.h"

namespace {

using namespace robust;
using sqtest::ExitStatus;
using sqtest::PtyProgram;
using sqtest::VtScreen;

class Faults : public ::testing::Test {
 protected:
  ScratchDir dir_;
};

// The exit code when the listing cannot be created.
constexpr int kOpeningFailed = 3;

TEST_F(Faults, ClosedTerminalEndsItPromptlyWithoutSpinning) {
  struct Case {
    const char* name;
    bool hup_ignored;
    std::function<void(PtyProgram&)> reach;
    std::vector<std::string> left;  // what the directory holds after
  };
  const Case cases[] = {
      {"in the start-up presentation",
       false,
       [](PtyProgram& p) { ASSERT_TRUE(p.WaitFor(LogoOnly, "the logo")); },
       {}},
      {"in the form", false, [](PtyProgram& p) { ASSERT_TRUE(WaitForm(p)); }, {}},
      {"in the form, hang-up ignored", true, [](PtyProgram& p) { ASSERT_TRUE(WaitForm(p)); }, {}},
      // After ESC the answers are kept: the listing is written before the end.
      {"in the closing presentation, hang-up ignored",
       true,
       [](PtyProgram& p) {
         ASSERT_TRUE(WaitForm(p));
         p.Send("Gone\r" + kEsc);
         ASSERT_TRUE(p.WaitFor(Dimming, "the closing fade"));
       },
       {"Gone.SMQ"}},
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
    EXPECT_LT(after_close, 2.0) << "CPU seconds used after the terminal went away";
    EXPECT_EQ(Entries(dir_.Path()), c.left);
    std::error_code ec;
    for (const std::string& e : Entries(dir_.Path())) fs::remove(dir_.Path() / e, ec);
  }
}

// What a finished run should have left in its directory.
struct FileCase {
  const char* name;
  const char* board;                            // typed into field 1
  std::function<void(const fs::path&)> before;  // what the directory holds first
  std::function<void(const fs::path&)> check;   // what it holds after
  bool written;                                 // the long farewell, not the error
  const char* reason = "";                      // the system's, on stderr, when not
};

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
       false, "Is a directory"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    c.before(dir.Path());
    PtyProgram p(InProcess(dir.Path()));
    ExitStatus st = FillAndEnd(p, c.board);
    EXPECT_EQ(st.code, c.written ? 0 : kOpeningFailed);
    EXPECT_EQ(p.Stderr(),
              c.written ? "" : "stormquill: " + std::string(c.board) + ".SMQ: " + c.reason + "\n");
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

  PtyProgram p(InProcess(d));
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

    PtyProgram p(InProcess(d));
    ExitStatus st = FillAndEnd(p, "Frozen");
    EXPECT_EQ(st.code, kOpeningFailed);
    EXPECT_EQ(p.Stderr(), "stormquill: Frozen.SMQ: Read-only file system\n");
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

namespace {

using namespace robust;
using sqtest::ExitStatus;
using sqtest::PtyProgram;
using sqtest::VtScreen;

// What lies beside a copy of the binary where its SDL module belongs.
struct ModuleCase {
  const char* name;
  void (*make)(const fs::path& module, const fs::path& real);
  const char* why;  // in --window's one line
};

void PrintTo(const ModuleCase& c, std::ostream* os) {
  *os << c.name;
}

class BadModuleBeside : public ::testing::TestWithParam<ModuleCase> {};

// A bad module beside the binary: the terminal runs silently, --window says why in one
// line and exits with 2; neither crashes nor hangs.
TEST_P(BadModuleBeside, TheProgramRunsSilentlyAndTheWindowSaysWhy) {
  const ModuleCase& c = GetParam();
  const fs::path real = fs::path(STORMQUILL_BINARY).parent_path() / "stormquill-sdl.so";
  ScratchDir bin, work;
  const fs::path binary = bin.Path() / "stormquill";
  fs::copy_file(STORMQUILL_BINARY, binary);
  c.make(bin.Path() / "stormquill-sdl.so", real);
  if (::testing::Test::HasFatalFailure()) return;

  sqtest::Launch l = Program(work.Path());
  l.binary = binary.string();
  std::erase_if(l.env, [](const std::string& e) { return e.starts_with("SDL_AUDIODRIVER="); });
  l.env.push_back("SDL_AUDIODRIVER=dummy");  // a device there would be, with the module
  {
    // The form comes and takes keys while the music would be starting.
    PtyProgram p(l);
    ASSERT_TRUE(WaitForm(p));
    p.Send("Silent");
    EXPECT_TRUE(
        p.WaitFor([](const VtScreen& s) { return Cells(s, 20, 12, 6) == "Silent"; }, "the typing"));
    p.Signal(SIGTERM);
    EXPECT_EQ(p.WaitExit().signal, SIGTERM);
  }
  l.args = {"--window"};
  l.env.push_back("DISPLAY=:99");
  PtyProgram w(l);
  ExitStatus st = w.WaitExit();
  EXPECT_EQ(st.code, 2) << "signal " << st.signal;
  EXPECT_NE(w.Stderr().find(c.why), std::string::npos) << w.Stderr();
  EXPECT_EQ(std::count(w.Stderr().begin(), w.Stderr().end(), '\n'), 1) << w.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadModuleBeside,
    ::testing::Values(
        ModuleCase{"CutShort",
                   [](const fs::path& m, const fs::path& r) {
                     fs::copy_file(r, m);
                     fs::resize_file(m, 16384);  // the headers whole, the code cut off
                   },
                   "is cut short"},
        ModuleCase{
            "Fifo",
            [](const fs::path& m, const fs::path&) { ASSERT_EQ(mkfifo(m.c_str(), 0644), 0); },
            "is not a regular file"},
        ModuleCase{"Directory", [](const fs::path& m, const fs::path&) { fs::create_directory(m); },
                   "is not a regular file"},
        ModuleCase{"NotAModule",
                   [](const fs::path& m, const fs::path&) { WriteAll(m, "#!/bin/sh\n"); },
                   "is not a loadable module"}),
    [](const ::testing::TestParamInfo<ModuleCase>& row) { return std::string(row.param.name); });

struct DyingModule {
  const char* name;
  const char* file;  // a module whose constructor ends the process
};

void PrintTo(const DyingModule& c, std::ostream* os) {
  *os << c.name;
}

class ModuleEndingAsItLoads : public ::testing::TestWithParam<DyingModule> {};

// A module that exits, aborts or crashes as it is mapped ends neither the program nor its
// hold on the terminal: the form runs silently, ESC writes the listing, the terminal
// comes back as it was; --window says why in one line. The terminal's music maps the
// sound module, the window the SDL module.
TEST_P(ModuleEndingAsItLoads, TheRunGoesOnSilently) {
  const DyingModule& c = GetParam();
  ScratchDir bin, work;
  const fs::path binary = bin.Path() / "stormquill";
  fs::copy_file(STORMQUILL_BINARY, binary);
  fs::copy_file(c.file, bin.Path() / "stormquill-sdl.so");
  fs::copy_file(c.file, bin.Path() / "stormquill-sound.so");
  // ALSA's configuration of its own: a device there would be, with the module.
  WriteAll(bin.Path() / "asound.conf", "pcm.!default { type null }\n");

  sqtest::Launch l = Program(work.Path());
  l.binary = binary.string();
  std::erase_if(l.env, [](const std::string& e) { return e.rfind("SDL_AUDIODRIVER=", 0) == 0; });
  l.env.push_back("ALSA_CONFIG_PATH=" + (bin.Path() / "asound.conf").string());
  {
    PtyProgram p(l);
    ExitStatus st = FillAndEnd(p, "Doomed");
    EXPECT_EQ(st.code, 0) << "signal " << st.signal;
    EXPECT_EQ(p.Stderr(), "");
    ExpectGivenBack(p);
    EXPECT_EQ(ReadAll(work.Path() / "Doomed.SMQ"), Listing("Doomed"));
    EXPECT_EQ(Entries(work.Path()), std::vector<std::string>{"Doomed.SMQ"}) << "no core left";
  }
  l.args = {"--window"};
  l.env.push_back("DISPLAY=:99");
  PtyProgram w(l);
  ExitStatus st = w.WaitExit();
  EXPECT_EQ(st.code, 2) << "signal " << st.signal;
  EXPECT_NE(w.Stderr().find("ends the program as it loads"), std::string::npos) << w.Stderr();
  EXPECT_EQ(std::count(w.Stderr().begin(), w.Stderr().end(), '\n'), 1) << w.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Table, ModuleEndingAsItLoads,
                         ::testing::Values(DyingModule{"Exit", DIES_BY_EXIT},
                                           DyingModule{"Abort", DIES_BY_ABORT},
                                           DyingModule{"Crash", DIES_BY_CRASH}),
                         [](const ::testing::TestParamInfo<DyingModule>& row) {
                           return std::string(row.param.name);
                         });

// Without a sound device in sight (no driver named, no server's socket, no ALSA device
// or configuration) the music maps nothing: the dynamic loader's trace names no module.
TEST(NoSoundDevice, TheMusicMapsNoModule) {
  ScratchDir work, home;
  sqtest::Launch l = Program(work.Path());
  std::erase_if(l.env, [](const std::string& e) {
    return e.starts_with("SDL_AUDIODRIVER=") || e.starts_with("HOME=");
  });
  l.env.push_back("HOME=" + home.Path().string());
  {
    // The same look from here, with the environment the program gets.
    const char* saved = std::getenv("HOME");
    const std::string was = saved ? saved : "";
    setenv("HOME", home.Path().c_str(), 1);
    const bool likely = !std::getenv("XDG_RUNTIME_DIR") && audio::SoundDeviceLikely();
    setenv("HOME", was.c_str(), 1);
    if (likely) GTEST_SKIP() << "this machine has a sound device of its own";
  }
  l.stderr_to_pty = true;
  l.env.push_back("LD_DEBUG=files");
  PtyProgram p(l);
  ExitStatus st = FillAndEnd(p, "Quiet");
  EXPECT_EQ(st.code, 0) << "signal " << st.signal;
  ExpectGivenBack(p);
  EXPECT_EQ(ReadAll(work.Path() / "Quiet.SMQ"), Listing("Quiet"));
  for (const char* file : {"stormquill-sound", "libadplug", "libasound", "libSDL2"}) {
    EXPECT_EQ(p.Received().find(file), std::string::npos) << file << " was mapped";
  }
  EXPECT_NE(p.Received().find("calling init"), std::string::npos) << "the loader's trace came";
}

// A device that blocks as it opens (SDL's disk output into a FIFO nobody reads) costs a
// short wait at most: the form takes keys, the run ends as always.
TEST(BadModule, AnAudioDeviceThatNeverOpensLeavesTheFormSilent) {
  ScratchDir dir, fifo_dir;
  const fs::path fifo = fifo_dir.Path() / "sound";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  sqtest::Launch l = Program(dir.Path());
  for (std::string& e : l.env) {
    if (e.rfind("SDL_AUDIODRIVER=", 0) == 0) e = "SDL_AUDIODRIVER=disk";
  }
  l.env.push_back("SDL_DISKAUDIOFILE=" + fifo.string());
  PtyProgram p(l);
  ExitStatus st = FillAndEnd(p, "Fifo");
  EXPECT_EQ(st.code, 0) << "signal " << st.signal;
  ExpectGivenBack(p);
  EXPECT_EQ(ReadAll(dir.Path() / "Fifo.SMQ"), Listing("Fifo"));
}

}  // namespace
