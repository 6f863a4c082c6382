// The listing's rights against the real program in a pseudo-terminal: a file the user may
// not write, the permission bits a replacement keeps, and root replacing another user's
// listing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/robust/robust_support.h"

namespace {

using namespace robust;
using sqtest::ExitStatus;
using sqtest::PtyProgram;
using sqtest::VtScreen;

// The listing's protection: a file the user may not write is refused, a replacement
// keeps the permission bits, a sticky directory's refusal is a creation failure.
constexpr int kUser = 65534;  // nobody

struct ProtectionCase {
  const char* name;
  mode_t dir_mode;      // the directory's
  int owner;            // the older listing's owner
  mode_t listing_mode;  // the older listing's
  bool written;
  mode_t mode_after;
  const char* reason;
};

void PrintTo(const ProtectionCase& c, std::ostream* os) {
  *os << c.name;
}

class Protection : public ::testing::TestWithParam<ProtectionCase> {};

TEST_P(Protection, ListingKeepsItsPermissionsAndRefusesWhatTheUserMayNotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  const ProtectionCase& c = GetParam();
  ScratchDir dir;
  const fs::path listing = dir.Path() / "Kept.SMQ";
  const std::string older = "an older listing\r\n";
  WriteAll(listing, older);
  ASSERT_EQ(chown(listing.c_str(), c.owner, c.owner), 0);
  ASSERT_EQ(chmod(listing.c_str(), c.listing_mode), 0);
  ASSERT_EQ(chown(dir.Path().c_str(), c.dir_mode & S_ISVTX ? 0 : kUser, 0), 0);
  ASSERT_EQ(chmod(dir.Path().c_str(), c.dir_mode), 0);
  sqtest::Launch l = Program(dir.Path());
  l.uid = kUser;
  PtyProgram p(l);
  ExitStatus st = FillAndEnd(p, "Kept");
  EXPECT_EQ(st.code, c.written ? 0 : kOpeningFailed);
  EXPECT_EQ(Shows(p.Screen(), "error in opening Kept.SMQ"), !c.written) << p.Screen().Dump();
  if (!c.written) {
    EXPECT_EQ(p.Stderr(), std::string("stormquill: Kept.SMQ: ") + c.reason + "\n");
  }
  ExpectGivenBack(p);
  EXPECT_EQ(ReadAll(listing), c.written ? Listing("Kept") : older);
  struct stat st_after {};
  ASSERT_EQ(lstat(listing.c_str(), &st_after), 0);
  EXPECT_EQ(st_after.st_mode & 07777, c.mode_after);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"Kept.SMQ"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, Protection,
    ::testing::Values(ProtectionCase{"PrivateStaysPrivate", 0755, kUser, 0600, true, 0600, ""},
                      ProtectionCase{"GroupReadableStaysSo", 0755, kUser, 0640, true, 0640, ""},
                      ProtectionCase{"ReadOnlyIsRefused", 0755, kUser, 0444, false, 0444,
                                     "Permission denied"},
                      ProtectionCase{"AnotherUsersInAStickyDirectory", 01777, 0, 0666, false, 0666,
                                     "Operation not permitted"}),
    [](const ::testing::TestParamInfo<ProtectionCase>& row) {
      return std::string(row.param.name);
    });

// Root replacing another user's listing (a system operator under sudo) gives the
// replacement the old owner, group and mode; when that cannot be done (a failure injected
// into the call) the listing is refused as one that cannot be made, and the old one stays.
struct OwnerCase {
  const char* name;
  const char* inject;      // strace's fault for the first such call, or nothing
  const char* reason;      // on standard error when refused
  bool signalled = false;  // SIGTERM in the closing fade: the listing is written on the way out
};

void PrintTo(const OwnerCase& c, std::ostream* os) {
  *os << c.name;
}

class Ownership : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(Ownership, ARootReplacementKeepsTheOwnerGroupAndModeOrIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const OwnerCase& c = GetParam();
  constexpr gid_t kGroup = 100;
  ScratchDir dir;
  const fs::path listing = dir.Path() / "Kept.SMQ";
  const std::string older = "an older listing\r\n";
  WriteAll(listing, older);
  ASSERT_EQ(chown(listing.c_str(), kUser, kGroup), 0);
  ASSERT_EQ(chmod(listing.c_str(), 0640), 0);
  sqtest::Launch l = Program(dir.Path());
  if (c.inject != nullptr) {
    if (Tracer().empty()) GTEST_SKIP() << "strace cannot trace here";
    l.args = {"-f", "-o", "/dev/null", "-e", c.inject, l.binary};
    l.binary = Tracer();
    // The leak checker cannot work under a tracer and would end a sanitized build with 1.
    bool set = false;
    for (std::string& e : l.env) {
      if (e.rfind("ASAN_OPTIONS=", 0) == 0) {
        e += ":detect_leaks=0";
        set = true;
      }
    }
    if (!set) l.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  }
  PtyProgram p(l);
  bool refused = c.inject != nullptr;
  if (c.signalled) {
    ASSERT_TRUE(WaitForm(p));
    p.Send("Kept\rSysop\r");
    ASSERT_TRUE(p.WaitFor([](const VtScreen& s) { return Cells(s, 20, 13, 5) == "Sysop"; },
                          "field 2 stored"));
    p.Send(kEsc);
    ASSERT_TRUE(p.WaitFor(Dimming, "the closing fade"));
    p.Signal(SIGTERM);
    ExitStatus st = p.WaitExit();
    EXPECT_EQ(st.signal, SIGTERM) << "code " << st.code;
  } else {
    ExitStatus st = FillAndEnd(p, "Kept");
    EXPECT_EQ(st.code, refused ? kOpeningFailed : 0) << "signal " << st.signal;
  }
  EXPECT_EQ(Shows(p.Screen(), "error in opening Kept.SMQ"), refused) << p.Screen().Dump();
  if (refused) {
    EXPECT_EQ(p.Stderr(), std::string("stormquill: Kept.SMQ: ") + c.reason + "\n");
  }
  ExpectGivenBack(p);
  EXPECT_EQ(ReadAll(listing), refused ? older : Listing("Kept"));
  struct stat after {};
  ASSERT_EQ(lstat(listing.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, static_cast<uid_t>(kUser));
  EXPECT_EQ(after.st_gid, kGroup);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"Kept.SMQ"}) << "no temporary file";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ownership,
    ::testing::Values(OwnerCase{"Kept", nullptr, ""},
                      OwnerCase{"KeptWhenASignalEndsTheClosing", nullptr, "", true},
                      OwnerCase{"FailedChownIsRefused", "inject=fchown:error=EPERM:when=1",
                                "Operation not permitted"},
                      OwnerCase{"FailedChmodIsRefused", "inject=fchmod:error=EIO:when=1",
                                "Input/output error"}),
    [](const ::testing::TestParamInfo<OwnerCase>& row) { return std::string(row.param.name); });

}  // namespace
