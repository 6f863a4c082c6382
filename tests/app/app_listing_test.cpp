// The whole program on the headless machine: the listing file it writes, the farewell,
// and a listing that cannot be written.
#include "tests/app/app_fixture.h"

namespace {

using namespace apptest;
using namespace std::string_literals;
namespace fs = std::filesystem;

// Types each board name into the first field, ends the form with ESC, and checks the name the
// listing gets in the directory, its bytes and the name shown in the farewell.
TEST_F(AppTest, FileName) {
  struct Case {
    std::string board;
    std::string host;   // the name in the directory, UTF-8
    std::string shown;  // the name in the farewell, CP437
  };
  // The expected names keep at most eight characters of the board name, with spaces, dots,
  // slashes, ? and * turned into underscores, then .SMQ. "A/B?C*D E.F" is cut after its eighth
  // character, the space, which gives A_B_C_D_. A colon or backslash stays, and bytes such as \x82
  // become UTF-8 in the directory only.
  const Case cases[] = {
      {"My BBS", "My_BBS.SMQ", "My_BBS.SMQ"},
      {"My.BBS", "My_BBS.SMQ", "My_BBS.SMQ"},
      {"The Dark Tower", "The_Dark.SMQ", "The_Dark.SMQ"},
      {"A/B?C*D E.F", "A_B_C_D_.SMQ", "A_B_C_D_.SMQ"},
      {"   ", "___.SMQ", "___.SMQ"},
      {"C:\\BBS", "C:\\BBS.SMQ", "C:\\BBS.SMQ"},
      {"Caf\x82 BBS", "Caf\xC3\xA9_BBS.SMQ", "Caf\x82_BBS.SMQ"},
      {"A\x01Z", "A\xE2\x98\xBAZ.SMQ", "A\x01Z.SMQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    // The directory is compared as a whole below, so a file left by the previous case would fail
    // this one.
    Fresh();
    ASSERT_EQ(Run(c.board + kEnter + kEsc), 0);
    EXPECT_EQ(Entries(), std::set<std::string>{c.host});
    // The first line holds the board name exactly as typed, still in CP437 and uncut; the eleven
    // fields left blank each give an empty line.
    EXPECT_EQ(ReadAll(c.host), Listing({c.board, "", "", "", "", "", "", "", "", "", "", ""}));
    EXPECT_EQ(FinalRow(final_, 3),
              "Please PRIVATE UPLOAD The File [" + c.shown + "] To : ZyLoRaX #" + kPhone);
  }
}

TEST_F(AppTest, FileBytes) {
  struct Case {
    const char* name;
    std::vector<std::string> fields;
    std::string file;
  };
  const Case cases[] = {
      {"every field filled, to the full width where it fits",
       {"Night Owl \x82 Board", "Ann Sysop", "555-0101010", "14k4", "555-0202020", "28k8",
        "555-0303030", "33k6", "Files, doors \x01 and \xB0 more stuff!", "2 GB of disk: (all) ~*~",
        "Echomail\\Netmail 100%", "MO-FR 22:00/06:00, SA/SU 24h"},
       "Night_Ow.SMQ"},
      {"only the board name", {"Z"}, "Z.SMQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    std::string keys;
    std::string want;
    // ENTER is sent for blank fields too, so that each later answer lands in its own field. For
    // "Z" the expected file is "Z" and CR LF, then eleven bare CR LF pairs, 25 bytes in all.
    for (size_t k = 0; k < 12; ++k) {
      std::string t = k < c.fields.size() ? c.fields[k] : "";
      keys += t + kEnter;
      want += t + "\r\n";
    }
    ASSERT_EQ(Run(keys + kEsc), 0);
    EXPECT_EQ(Entries(), std::set<std::string>{c.file});
    EXPECT_EQ(ReadAll(c.file), want);
  }
}

// A form opened with answers shows them all at once, and ESC at once writes the same
// bytes the answers came from.
TEST_F(AppTest, AnswersGivenShowAndWriteBackUnchanged) {
  // The second listing has a line feed inside its last answer. It reaches the form through
  // FillForm, not as a key, and must show and be written like any other byte.
  const std::vector<std::vector<std::string>> listings = {
      {"Night Owl \x82 Board", "Ann Sysop", "555-0101010", "14k4", "555-0202020", "28k8",
       "555-0303030", "33k6", "Files, doors \x01 and \xB0 more stuff!", "2 GB of disk: (all) ~*~",
       "Echomail\\Netmail 100%", "MO-FR 22:00/06:00, SA/SU 24h"},
      {"Z", "", "", "", "", "", "", "", "", "", "", "x\ny"},
  };
  for (const auto& lines : listings) {
    SCOPED_TRACE(lines[0]);
    Fresh();
    app::ListingTexts answers;
    for (int k = 0; k < 12; ++k) answers[k] = platform::Text(lines[k]);
    // ESC is the only key, so whatever the file holds came from the given answers.
    ASSERT_EQ(RunWith(answers, kEsc), 0);
    // Calling front() on an empty vector is undefined, so the test stops here if no screen was
    // recorded.
    ASSERT_FALSE(g_snapshots.empty());
    const Snapshot& first = g_snapshots.front();
    for (int k = 0; k < 12; ++k) {
      const FieldSpec& f = kFieldSpecs[k];
      EXPECT_EQ(first.Chars(f.x, f.y, static_cast<int>(lines[k].size())), lines[k]) << k;
      // The field being edited is in the editor's colours, the others as stored ones.
      if (!lines[k].empty()) {
        EXPECT_EQ(first.Attr(f.x, f.y), k == 0 ? 127 : 0x1B) << k;
      }
    }
    // The length only tells the two listings above apart; another listing would need its own file
    // name here.
    const std::string file = lines[0].size() > 1 ? "Night_Ow.SMQ" : "Z.SMQ";
    EXPECT_EQ(ReadAll(file), app::ListingBytes(answers));
  }
}

TEST_F(AppTest, Farewells) {
  struct Case {
    const char* name;
    std::string keys;
    // Attribute of the \xFE square in the top left corner, the one colour checked here that
    // differs between the two farewells.
    uint8_t square_attr;
    std::string rows[4];
  };
  const Case cases[] = {
      {"long, after the file was written",
       "Doom" + kEnter + kEsc,
       0x08,
       {"\xFEThanx For Using STORMQUILL application v1.1", "",
        "Please PRIVATE UPLOAD The File [Doom.SMQ] To : ZyLoRaX #" + kPhone, "See Ya Around..."}},
      {"short, with no board name",
       kEsc,
       0x07,
       {"\xFEThanx For Using STORMQUILL application v1.1", "",
        "Haha... Okay, But Don't Forget To Call ZyLoRaX, " + kPhone, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    ASSERT_EQ(Run(c.keys), 0);
    for (int y = 1; y <= 4; ++y) EXPECT_EQ(FinalRow(final_, y), c.rows[y - 1]) << "row " << y;
    for (int y = 5; y <= platform::kRows; ++y) EXPECT_EQ(FinalRow(final_, y), "") << "row " << y;
    EXPECT_EQ(FinalAttr(final_, 1, 1), c.square_attr);
    EXPECT_EQ(FinalAttr(final_, 2, 1), 0x03);
    EXPECT_EQ(FinalAttr(final_, 1, 3), 0x03);
    EXPECT_EQ(final_.cursor_x, 1);
    // The cursor ends on the row below the last text: row 5 after the long farewell, row 4 after
    // the short one, whose fourth row is empty.
    EXPECT_EQ(final_.cursor_y, 5 - (c.rows[3].empty() ? 1 : 0));
  }
}

// An earlier listing of the same name gives way to the new one, a link included.
TEST_F(AppTest, EarlierListingIsReplaced) {
  const std::string want = Listing({"Old", "", "", "", "", "", "", "", "", "", "", ""});
  // At 3002 bytes this is far longer than the new 27-byte listing, so overwriting without
  // truncating would leave a visible tail.
  const std::string old_bytes = std::string(3000, 'x') + "\r\n";

  WriteAll("Old.SMQ", old_bytes);
  ASSERT_EQ(Run("Old" + kEnter + kEsc), 0);
  EXPECT_EQ(ReadAll("Old.SMQ"), want);
  EXPECT_EQ(Entries(), std::set<std::string>{"Old.SMQ"});

  Fresh();
  WriteAll("elsewhere", old_bytes);
  fs::create_symlink("elsewhere", "Old.SMQ");
  // Writing through the link would change "elsewhere" and leave the link standing; the checks
  // below require the link itself to give way to a regular file.
  ASSERT_EQ(Run("Old" + kEnter + kEsc), 0);
  EXPECT_FALSE(fs::is_symlink("Old.SMQ"));
  EXPECT_EQ(ReadAll("Old.SMQ"), want);
  EXPECT_EQ(ReadAll("elsewhere"), old_bytes);
}

TEST_F(AppTest, ListingThatCannotBeCreated) {
  // The working directory is gone by the time the file is made, for root as well.
  fs::remove(dir_);
  // The exit code and the message on an otherwise blank screen show that no farewell follows a
  // failed opening.
  ASSERT_EQ(Run("My BBS" + kEnter + kEsc), app::kOpeningFailedExit);
  EXPECT_EQ(FinalRow(final_, 1), "error in opening My_BBS.SMQ");
  for (int y = 2; y <= platform::kRows; ++y) EXPECT_EQ(FinalRow(final_, y), "") << "row " << y;
}

TEST_F(AppTest, FullDiskKeepsTheEarlierListing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const fs::path disk = dir_ / "disk";
  fs::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // Set as soon as the mount succeeds, so that TearDown detaches the disk even if a later
  // assertion ends the test.
  mounted_ = disk;
  // Written before the disk is filled, while there is still room for it. Its second line, "old",
  // differs from the "new sysop" typed below, so a replaced file would be noticed.
  const std::string old_bytes = Listing({"My BBS", "old", "", "", "", "", "", "", "", "", "", ""});
  WriteAll(disk / "My_BBS.SMQ", old_bytes);
  {
    // Fill the disk to the last byte.
    FILE* fill = std::fopen((disk / "filler").c_str(), "wb");
    ASSERT_NE(fill, nullptr);
    // Without buffering each fwrite reaches the disk at once, so a short count means the disk is
    // full; buffered bytes would fail only at a later flush.
    std::setvbuf(fill, nullptr, _IONBF, 0);
    const char block[512] = {};
    while (std::fwrite(block, 1, sizeof block, fill) == sizeof block) {
    }
    // A 512-byte block can fail with a few bytes still free; single bytes use those up.
    while (std::fwrite(block, 1, 1, fill) == 1) {
    }
    std::fclose(fill);
  }
  fs::current_path(disk);

  int code = Run("My BBS" + kEnter + "new sysop" + kEnter + kEsc);
  // Both reads use relative names, so they must come before the working directory moves off the
  // disk.
  std::set<std::string> entries = Entries();
  std::string kept = ReadAll("My_BBS.SMQ");
  fs::current_path(dir_);

  EXPECT_EQ(code, 101);
  std::string screen;
  for (int y = 1; y <= platform::kRows; ++y) screen += FinalRow(final_, y) + "\n";
  EXPECT_NE(screen.find("Runtime error 101"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Thanx"), std::string::npos) << screen;
  // The exact set also rules out a partial or temporary file left behind by the failed write.
  EXPECT_EQ(entries, (std::set<std::string>{"My_BBS.SMQ", "filler"}));
  EXPECT_EQ(kept, old_bytes);
}

}  // namespace
