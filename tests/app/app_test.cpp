// The whole program on the headless machine: the form, its texts and its navigation.
#include "tests/app/app_fixture.h"

namespace {

using namespace apptest;
using namespace std::string_literals;
namespace fs = std::filesystem;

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

}  // namespace
