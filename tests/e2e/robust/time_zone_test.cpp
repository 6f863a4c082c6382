// TZ naming what is no zone file: a FIFO would hold the C library's open for ever, a
// device would be acted on. Such a TZ is refused before the library sees it: the clock
// shows UTC and standard error says why at the end.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "hosts/posix/clock.h"
#include "tests/e2e/robust/robust_support.h"

namespace {

using namespace robust;
using sqtest::ExitStatus;
using sqtest::PtyProgram;

// A zone directory of the test's own: a regular zone file, a FIFO, a directory.
class ZoneFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteAll(Dir() / "Regular", "TZif2");
    ASSERT_EQ(mkfifo((Dir() / "Fifo").c_str(), 0600), 0);
    fs::create_directory(Dir() / "Folder");
  }
  fs::path Dir() const { return dir_.Path(); }
  ScratchDir dir_;
};

TEST_F(ZoneFiles, OnlyRegularOrAbsentFilesAreLeftToTheCLibrary) {
  const std::string d = Dir().string();
  struct Case {
    std::string tz;            // "(unset)" for none
    std::string refused_file;  // empty: accepted
    std::string kind;
  };
  const Case cases[] = {
      {"Regular", "", ""},
      {":Regular", "", ""},
      {d + "/Regular", "", ""},
      {":" + d + "/Regular", "", ""},
      {"NoSuchZone", "", ""},  // a rule, or UTC: the library opens nothing
      {":", "", ""},           // UTC by name
      {"EST5EDT", "", ""},
      {"", "", ""},  // "Universal", absent here
      {"Fifo", d + "/Fifo", "a FIFO"},
      {":Fifo", d + "/Fifo", "a FIFO"},
      {d + "/Fifo", d + "/Fifo", "a FIFO"},
      {":" + d + "/Folder", d + "/Folder", "a directory"},
      {"Folder", d + "/Folder", "a directory"},
      {":/dev/zero", "/dev/zero", "a device"},
      {"/dev/zero", "/dev/zero", "a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("TZ=" + c.tz);
    std::string got = posix::TimeZoneRefusal(c.tz.c_str(), d.c_str());
    if (c.refused_file.empty()) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_EQ(got,
                "stormquill: TZ: " + c.refused_file + " is " + c.kind + "; the clock shows UTC");
    }
  }
}

// A rule with summer time and no dates reads the directory's posixrules.
TEST_F(ZoneFiles, TheRulesFileOfTheZoneDirectoryIsLookedAtToo) {
  ASSERT_EQ(mkfifo((Dir() / "posixrules").c_str(), 0600), 0);
  const std::string d = Dir().string();
  EXPECT_EQ(posix::TimeZoneRefusal("XYZ3ABC", d.c_str()),
            "stormquill: TZ: " + d + "/posixrules is a FIFO; the clock shows UTC");
  EXPECT_EQ(posix::TimeZoneRefusal((":" + d + "/Regular").c_str(), d.c_str()), "");
}

TEST_F(ZoneFiles, TheFormComesAndTheReasonIsSaidAtTheEnd) {
  struct Case {
    std::string tz;
    std::string said;
  };
  const std::string d = Dir().string();
  const Case cases[] = {
      {":" + d + "/Fifo", d + "/Fifo is a FIFO"},
      {d + "/Folder", d + "/Folder is a directory"},
      {"/dev/zero", "/dev/zero is a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("TZ=" + c.tz);
    ScratchDir run;
    sqtest::Launch l = Program(run.Path());
    l.env.push_back("TZ=" + c.tz);
    l.stderr_to_pty = true;  // held while the screen is up
    PtyProgram p(l);
    ASSERT_TRUE(WaitForm(p));
    p.Signal(SIGTERM);  // the held words come with any end
    ExitStatus st = p.WaitExit();
    EXPECT_EQ(st.signal, SIGTERM) << "code " << st.code;
    ExpectGivenBack(p);
    const std::string line = "stormquill: TZ: " + c.said + "; the clock shows UTC\r\n";
    const std::string& got = p.Received();
    size_t left = got.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_EQ(got.find(line), got.find(line, left)) << "said once, after the screen is gone";
    EXPECT_NE(got.find(line, left), std::string::npos) << got.substr(left);
  }
}

}  // namespace
