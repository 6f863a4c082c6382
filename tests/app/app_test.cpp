// The whole program on the headless machine: the form, its navigation, the listing
// file and the farewell, each run in a fresh working directory.
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/assets/assets.h"
#include "app/listing.h"
#include "app/listing_format.h"
#include "app/program.h"
#include "hosts/test/testhost.h"
#include "input/input.h"
#include "platform/host.h"
#include "platform/test_seam.h"
#include "tests/support/machine_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kPhone = STORMQUILL_COLLECTOR_PHONE;

// Keys: bytes are typed as they stand; a NUL marks an extended key whose scan code follows.
using sqtest::kDown;
using sqtest::kEnter;
using sqtest::kEsc;
using sqtest::kHome;
using sqtest::kIns;
using sqtest::kTab;
using sqtest::kUp;

// ---- What the screen showed while the program waited for keys ----

struct Snapshot {
  platform::Frame frame;
  std::string Chars(int x, int y, int count) const {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>(Char(x + i, y));
    return s;
  }
  uint8_t Char(int x, int y) const { return sqtest::CharIn(frame.cells.data(), x, y); }
  uint8_t Attr(int x, int y) const { return sqtest::AttrIn(frame.cells.data(), x, y); }
};

std::vector<Snapshot> g_snapshots;
std::vector<uint8_t> g_colour_page;  // the colour buffer at the first wait

// Runs on every keyboard poll; keeps each distinct screen once.
void RecordScreen() {
  platform::Frame now = platform::CurrentFrame();
  if (g_colour_page.empty()) {
    const uint8_t* page = platform::VideoBank(platform::kColourSegment);
    g_colour_page.assign(page, page + platform::kPageBytes);
  }
  if (g_snapshots.empty() || !(g_snapshots.back().frame == now)) g_snapshots.push_back({now});
}

struct FieldSpec {
  int x, y, blank;
  std::string help;
};

const FieldSpec kFieldSpecs[12] = {
    {20, 12, 26, "Now, Enter The Name That Your BBS Has."},
    {20, 13, 26, "Enter The Name Of The Sysop"},
    {23, 14, 11,
     "Enter The Number Of Your First Data Line... (Like : " + kPhone + " Or Something)"},
    {43, 14, 4, "Enter The Maximum Baudrade For The First Node... (Like : 14k4 or 21k6)"},
    {23, 15, 11, "Enter The Number Of Your [Second] Node... If N/A, Leave Blank..."},
    {43, 15, 4, "Enter The Maximum Baudrade For The [Second] Node... (Like : 14k4 or 21k6)"},
    {23, 16, 11, "Enter The Number Of Your [Third] Node... If N/A, Leave Blank"},
    {43, 16, 4, "Enter The Maximum Baudrade For The [Third] Node... (Like : 14k4 or 21k6)"},
    {20, 17, 35,
     "Now Enter Some Information That Will Attract Users To Your System....  [3 Lines]"},
    {20, 18, 36, "Here Some Info 'Bout Yar System, Like Distro Information, HDD Space Etc."},
    {20, 19, 36, "Maybe Some Specialities? I Dunno... And I Don't Care."},
    {49, 14, 30,
     "Here Goes Yar On-Line Thing, Like FR/SA/SU 19:00/22:00, If N/A Leave Blank . . ."},
};

std::string Padded(const std::string& s) {
  return s + std::string(platform::kColumns - s.size(), ' ');
}

// The field whose help text row 25 shows, 0 for none.
int FieldShown(const Snapshot& s) {
  std::string row = s.Chars(1, 25, platform::kColumns);
  for (int k = 1; k <= 12; ++k) {
    if (row == Padded(kFieldSpecs[k - 1].help)) return k;
  }
  return 0;
}

// The fields in the order their help texts came up.
std::vector<int> FieldsVisited() {
  std::vector<int> out;
  for (const Snapshot& s : g_snapshots) {
    int k = FieldShown(s);
    if (out.empty() || out.back() != k) out.push_back(k);
  }
  return out;
}

const Snapshot* FirstShowing(int field) {
  for (const Snapshot& s : g_snapshots) {
    if (FieldShown(s) == field) return &s;
  }
  return nullptr;
}

// The console screen at the end, row by row, trailing blanks cut.
std::string FinalRow(const platform::Frame& f, int y) {
  return sqtest::RowIn(f.cells.data(), y);
}
uint8_t FinalAttr(const platform::Frame& f, int x, int y) {
  return sqtest::AttrIn(f.cells.data(), x, y);
}

std::string Listing(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "sq_app_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
    g_snapshots.clear();
    g_colour_page.clear();
  }
  void TearDown() override {
    fs::current_path(home_);
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    mounted_.clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A new empty working directory, for the next case of a table.
  void Fresh() {
    TearDown();
    SetUp();
  }

  // Runs the program on the given keys; returns its exit code.
  int Run(const std::string& keys, const testhost::Options& options = {}) {
    testhost::Machine m(options);
    sqtest::Script(m, keys);
    int code = m.Run([] {
      app::StartUp();
      input::SetIdleHook(&RecordScreen);
      app::MainSequence();
    });
    final_ = m.FinalScreen();
    return code;
  }

  // The same, the form opening with these answers.
  int RunWith(const app::ListingTexts& answers, const std::string& keys) {
    testhost::Machine m;
    sqtest::Script(m, keys);
    static const app::ListingTexts* given;
    given = &answers;
    int code = m.Run([] {
      app::StartUp();
      app::FillForm(*given);
      input::SetIdleHook(&RecordScreen);
      app::MainSequence();
    });
    final_ = m.FinalScreen();
    return code;
  }

  std::set<std::string> Entries(const fs::path& in = ".") const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(in)) out.insert(e.path().filename().string());
    return out;
  }

  fs::path home_;
  fs::path dir_;
  fs::path mounted_;
  platform::Frame final_;
};

// ---- The form ----

TEST_F(AppTest, FormTextsAndLogo) {
  ASSERT_EQ(Run(kEsc), 0);
  ASSERT_FALSE(g_snapshots.empty());
  const Snapshot& s = g_snapshots.front();

  struct Row {
    int x, y;
    uint8_t attr;
    std::string text;
  };
  const Row rows[] = {
      {15, 11, 0x1B, "[ STORMQUILL BBS List Application Form... [SPREAD IT!] ]"},
      {20, 21, 0x1B, "[ PRESS <ESC> TO STOP THE INPUT SECTION...]"},
      {4, 12, 0x13, "Your BBS Name :"},
      {4, 13, 0x13, "Sysop's Name  :"},
      {4, 14, 0x13, "Number(s)     : 1.              Speed: "},
      {4, 15, 0x13, "                2.              Speed: "},
      {4, 16, 0x13, "                3.              Speed: "},
      {4, 17, 0x13, "Information   :"},
      {50, 13, 0x13, "On-Line Times :"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(s.Chars(r.x, r.y, static_cast<int>(r.text.size())), r.text);
    for (int i = 0; i < static_cast<int>(r.text.size()); ++i) {
      EXPECT_EQ(s.Attr(r.x + i, r.y), r.attr) << "column " << r.x + i;
    }
  }

  // The picture stays above and below the window.
  for (int y : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 22, 23, 24}) {
    for (int x = 1; x <= platform::kColumns; ++x) {
      size_t at = sqtest::CellAt(x, y);
      ASSERT_EQ(s.Char(x, y), app::LogoImage[at]) << x << "," << y;
      ASSERT_EQ(s.Attr(x, y), app::LogoImage[at + 1]) << x << "," << y;
    }
  }
}

// Start-up and close on the video BIOS log and the virtual clock: the music starts only
// once the screen is black, the logo is in place before the palette comes back, and the
// closing fade starts exactly 2.2 s after ESC.
TEST_F(AppTest, StartUpOrderAndClosingPause) {
  constexpr int64_t kEscUs = 5 * 1000 * 1000;
  testhost::Options options;
  options.offline_audio = true;
  testhost::Machine m(options);
  m.KeyAt(kEscUs, platform::kKeyEsc);
  ASSERT_EQ(m.Run([] {
    app::StartUp();
    app::MainSequence();
  }),
            0);
  const std::vector<testhost::BiosCall>& log = m.BiosLog();

  size_t black = 0;  // the start-up fade's last step
  while (black < log.size() &&
         (log[black].before.ax != 0x1012 ||
          std::any_of(log[black].dac.begin(), log[black].dac.end(), [](uint8_t v) { return v; }))) {
    ++black;
  }
  ASSERT_LT(black, log.size());
  for (size_t i = 0; i <= black; ++i) EXPECT_FALSE(log[i].audio_open) << "call " << i;
  size_t first_in = black + 1;
  while (first_in < log.size() && log[first_in].before.ax != 0x1012) ++first_in;
  ASSERT_LT(first_in, log.size());
  EXPECT_TRUE(log[first_in].audio_open);
  EXPECT_EQ(log[first_in].page,
            std::vector<uint8_t>(app::LogoImage, app::LogoImage + app::kLogoImageSize));

  auto closing = std::find_if(log.begin(), log.end(), [&](const testhost::BiosCall& c) {
    return c.before.ax == 0x1017 && c.at_us >= kEscUs;
  });
  ASSERT_NE(closing, log.end());
  EXPECT_EQ(closing->at_us - kEscUs, 2200 * 1000);
}

// The picture goes to the colour buffer also when the form is drawn on a monochrome one.
TEST_F(AppTest, MonochromeAdapterKeepsThePictureInTheColourBuffer) {
  testhost::Options mono;
  mono.machine.adapter = platform::Adapter::kMono;
  ASSERT_EQ(Run(kEsc, mono), 0);
  EXPECT_EQ(g_colour_page,
            std::vector<uint8_t>(app::LogoImage, app::LogoImage + app::kLogoImageSize));
  ASSERT_FALSE(g_snapshots.empty());
  const Snapshot& s = g_snapshots.front();
  EXPECT_EQ(s.Chars(4, 12, 15), "Your BBS Name :");
  EXPECT_EQ(s.Chars(1, 1, platform::kColumns), std::string(platform::kColumns, ' '));
}

TEST_F(AppTest, EachVisitShowsItsHelpTextOnRow25) {
  std::string keys;
  for (int k = 0; k < 12; ++k) keys += kEnter;
  ASSERT_EQ(Run(keys + kEsc), 0);

  EXPECT_EQ(FieldsVisited(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1}));
  for (int k = 1; k <= 12; ++k) {
    SCOPED_TRACE("field " + std::to_string(k));
    const FieldSpec& f = kFieldSpecs[k - 1];
    const Snapshot* s = FirstShowing(k);
    ASSERT_NE(s, nullptr);
    for (int x = 1; x <= platform::kColumns; ++x) ASSERT_EQ(s->Attr(x, 25), 0x1B) << "column " << x;
    EXPECT_EQ(s->frame.cursor_x, f.x);
    EXPECT_EQ(s->frame.cursor_y, f.y);
  }
}

TEST_F(AppTest, Navigation) {
  struct Case {
    const char* name;
    std::string keys;
    std::vector<int> visited;
  };
  const Case cases[] = {
      {"Up from the first field goes to the last", kUp, {1, 12}},
      {"Enter from the last field goes to the first", kUp + kEnter, {1, 12, 1}},
      {"Down from the last field goes to the first", kUp + kDown, {1, 12, 1}},
      {"Down and Up step by one", kDown + kDown + kUp, {1, 2, 3, 2}},
      {"Tab stays in the field", kTab + "a" + kTab + kEnter, {1, 2}},
      {"typed H and P are text, not arrows", "HP" + kEnter, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    ASSERT_EQ(Run(c.keys + kEsc), 0);
    EXPECT_EQ(FieldsVisited(), c.visited);
  }
}

// The field texts the output stage received, read back from the listing file.
TEST_F(AppTest, WhatStaysStored) {
  struct Case {
    const char* name;
    std::string keys;
    std::string file;  // empty: no listing written
    std::string bytes;
  };
  const std::string empty11 = Listing({"", "", "", "", "", "", "", "", "", "", ""});
  const Case cases[] = {
      {"ESC drops the only visit", "abc" + kEsc, "", ""},
      {"ESC drops the last visit only", "abc" + kEnter + "xyz" + kEsc, "abc.SMQ",
       "abc\r\n" + empty11},
      {"Tab stores and edits the same field again", "abc" + kTab + "d" + kEsc, "abc.SMQ",
       "abc\r\n" + empty11},
      {"a revisit's edits are lost on ESC", "abc" + kEnter + kUp + "XYZ" + kEsc, "abc.SMQ",
       "abc\r\n" + empty11},
      {"overwrite mode at start", "abc" + kEnter + kUp + kHome + "X" + kEnter + kEsc, "Xbc.SMQ",
       "Xbc\r\n" + empty11},
      {"insert mode carries over to the next field",
       "abc" + kEnter + kIns + kUp + kHome + "X" + kEnter + kEsc, "Xabc.SMQ", "Xabc\r\n" + empty11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    ASSERT_EQ(Run(c.keys + kEsc), 0);
    if (c.file.empty()) {
      EXPECT_TRUE(Entries().empty());
    } else {
      EXPECT_EQ(Entries(), std::set<std::string>{c.file});
      EXPECT_EQ(ReadAll(c.file), c.bytes);
    }
  }
}

TEST_F(AppTest, InsertCursorCarriesOver) {
  ASSERT_EQ(Run(kIns + kEnter + kEsc), 0);
  const Snapshot* s = FirstShowing(2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->frame.cursor, platform::CursorShape::kBlock);
}

// After a visit the field is blanked with its Blank count and shows its text in 11 on 1.
TEST_F(AppTest, BlankAndShowAfterEachVisit) {
  // Field 5 stays empty; every other field gets a short text.
  const std::string texts[12] = {"b1", "s2", "n3", "p4",  "",    "p6",
                                 "n7", "p8", "i9", "i10", "i11", "o12"};
  std::string keys;
  for (const std::string& t : texts) keys += t + kEnter;
  ASSERT_EQ(Run(keys + kEsc), 0);

  // Field 1 is checked while field 2 is edited, the others on the second visit of field 1.
  const Snapshot* while2 = FirstShowing(2);
  ASSERT_NE(while2, nullptr);
  const Snapshot& last = g_snapshots.back();
  ASSERT_EQ(FieldShown(last), 1);
  for (int k = 1; k <= 12; ++k) {
    SCOPED_TRACE("field " + std::to_string(k));
    const FieldSpec& f = kFieldSpecs[k - 1];
    const Snapshot& s = k == 1 ? *while2 : last;
    std::string want = texts[k - 1] + std::string(f.blank - texts[k - 1].size(), ' ');
    EXPECT_EQ(s.Chars(f.x, f.y, f.blank), want);
    for (int i = 0; i < f.blank; ++i) EXPECT_EQ(s.Attr(f.x + i, f.y), 0x1B) << "cell " << i;
    EXPECT_NE(s.Attr(f.x + f.blank, f.y), 0x1B) << "the cell after the blanks";
  }
}

// Each field typed to its full width: while it is edited, all of the text shows in the
// edit colour (white on light grey) with the cursor on its last cell, and all of it is
// stored.
TEST_F(AppTest, EveryFieldTypedToItsFullWidth) {
  const int widths[12] = {25, 25, 11, 4, 11, 4, 11, 4, 35, 35, 35, 30};
  const std::string source = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string texts[12];
  std::string keys, want;
  for (int k = 0; k < 12; ++k) {
    texts[k] = source.substr(k, widths[k]);
    keys += texts[k] + kEnter;
    want += texts[k] + "\r\n";
  }
  ASSERT_EQ(Run(keys + kEsc), 0);
  EXPECT_EQ(ReadAll("abcdefgh.SMQ"), want);

  for (int k = 1; k <= 12; ++k) {
    SCOPED_TRACE("field " + std::to_string(k));
    const FieldSpec& f = kFieldSpecs[k - 1];
    const int w = widths[k - 1];
    const Snapshot* last = nullptr;  // the field just before Enter on its first visit
    for (const Snapshot& s : g_snapshots) {
      if (FieldShown(s) == k) {
        last = &s;
      } else if (last != nullptr) {
        break;
      }
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Chars(f.x, f.y, w), texts[k - 1]);
    for (int i = 0; i < w; ++i) EXPECT_EQ(last->Attr(f.x + i, f.y), 0x7F) << "cell " << i;
    EXPECT_NE(last->Attr(f.x + w, f.y), 0x7F) << "the cell after the field";
    EXPECT_EQ(last->frame.cursor_x, f.x + w - 1);
  }
}

// ---- The listing file ----

TEST_F(AppTest, FileName) {
  struct Case {
    std::string board;
    std::string host;   // the name in the directory, UTF-8
    std::string shown;  // the name in the farewell, CP437
  };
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
    Fresh();
    ASSERT_EQ(Run(c.board + kEnter + kEsc), 0);
    EXPECT_EQ(Entries(), std::set<std::string>{c.host});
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
    ASSERT_EQ(RunWith(answers, kEsc), 0);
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
    const std::string file = lines[0].size() > 1 ? "Night_Ow.SMQ" : "Z.SMQ";
    EXPECT_EQ(ReadAll(file), app::ListingBytes(answers));
  }
}

TEST_F(AppTest, Farewells) {
  struct Case {
    const char* name;
    std::string keys;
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
    EXPECT_EQ(final_.cursor_y, 5 - (c.rows[3].empty() ? 1 : 0));
  }
}

// An earlier listing of the same name gives way to the new one, a link included.
TEST_F(AppTest, EarlierListingIsReplaced) {
  const std::string want = Listing({"Old", "", "", "", "", "", "", "", "", "", "", ""});
  const std::string old_bytes = std::string(3000, 'x') + "\r\n";

  WriteAll("Old.SMQ", old_bytes);
  ASSERT_EQ(Run("Old" + kEnter + kEsc), 0);
  EXPECT_EQ(ReadAll("Old.SMQ"), want);
  EXPECT_EQ(Entries(), std::set<std::string>{"Old.SMQ"});

  Fresh();
  WriteAll("elsewhere", old_bytes);
  fs::create_symlink("elsewhere", "Old.SMQ");
  ASSERT_EQ(Run("Old" + kEnter + kEsc), 0);
  EXPECT_FALSE(fs::is_symlink("Old.SMQ"));
  EXPECT_EQ(ReadAll("Old.SMQ"), want);
  EXPECT_EQ(ReadAll("elsewhere"), old_bytes);
}

TEST_F(AppTest, ListingThatCannotBeCreated) {
  // The working directory is gone by the time the file is made, for root as well.
  fs::remove(dir_);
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
  mounted_ = disk;
  const std::string old_bytes = Listing({"My BBS", "old", "", "", "", "", "", "", "", "", "", ""});
  WriteAll(disk / "My_BBS.SMQ", old_bytes);
  {
    // Fill the disk to the last byte.
    FILE* fill = std::fopen((disk / "filler").c_str(), "wb");
    ASSERT_NE(fill, nullptr);
    std::setvbuf(fill, nullptr, _IONBF, 0);
    const char block[512] = {};
    while (std::fwrite(block, 1, sizeof block, fill) == sizeof block) {
    }
    while (std::fwrite(block, 1, 1, fill) == 1) {
    }
    std::fclose(fill);
  }
  fs::current_path(disk);

  int code = Run("My BBS" + kEnter + "new sysop" + kEnter + kEsc);
  std::set<std::string> entries = Entries();
  std::string kept = ReadAll("My_BBS.SMQ");
  fs::current_path(dir_);

  EXPECT_EQ(code, 101);
  std::string screen;
  for (int y = 1; y <= platform::kRows; ++y) screen += FinalRow(final_, y) + "\n";
  EXPECT_NE(screen.find("Runtime error 101"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Thanx"), std::string::npos) << screen;
  EXPECT_EQ(entries, (std::set<std::string>{"My_BBS.SMQ", "filler"}));
  EXPECT_EQ(kept, old_bytes);
}

}  // namespace
