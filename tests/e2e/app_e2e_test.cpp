// The real program in a pseudo-terminal: the form filled with terminal key sequences,
// the listing file it leaves and the farewell on the terminal after it ended.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/pty_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/vt_screen.h"

namespace {

namespace fs = std::filesystem;

const std::string kPhone = STORMQUILL_COLLECTOR_PHONE;

// Key sequences as terminals send them.
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";
const std::string kLeft = "\x1b[D";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kIns = "\x1b[2~";
const std::string kDel = "\x1b[3~";
const std::string kF3 = "\x1bOR";
const std::string kBackspace = "\x7f";

class AppEndToEnd : public sqtest::ScratchTest {};

TEST_F(AppEndToEnd, FillTheFormAndLeaveTheListing) {
  sqtest::Launch launch;
  launch.binary = STORMQUILL_BINARY;
  launch.cwd = dir_.string();
  launch.in_process = true;
  sqtest::PtyProgram p(launch);
  ASSERT_TRUE(p.WaitFor(
      [](const sqtest::VtScreen& s) {
        return s.Row(12).find("Your BBS Name :") != std::string::npos && s.CursorVisible();
      },
      "the form"));

  std::string keys;
  // Field 1: corrections by Backspace, Home, Del and insert, then more at the end.
  keys +=
      "Night Oul" + kBackspace + kBackspace + "wl" + kHome + kDel + kIns + "N" + kEnd + " BBS\r";
  // Field 2, still inserting: Tab stores, F3 brings the stored text back over a change.
  keys += "Sysop" + kLeft + kLeft + kLeft + kLeft + kLeft + "The \t" + "X" + kF3 + kDown;
  keys += "555-0101010\r";
  keys += "14k4" + kDown;
  // Up from field 5 back to the speed, changed there, then on.
  keys += kUp + kBackspace + "8\r";
  keys += "\r";
  keys += "zzz";  // field 6, lost by ESC
  p.Send(keys);
  ASSERT_TRUE(
      p.WaitFor([](const sqtest::VtScreen& s) { return Cells(s, 43, 15, 3) == "zzz"; }, "field 6"));

  const sqtest::VtScreen& s = p.Screen();
  EXPECT_EQ(Cells(s, 20, 12, 26), "Night Owl BBS" + std::string(13, ' '));
  EXPECT_EQ(Cells(s, 20, 13, 26), "The Sysop" + std::string(17, ' '));
  EXPECT_EQ(Cells(s, 23, 14, 11), "555-0101010");
  EXPECT_EQ(Cells(s, 43, 14, 4), "14k8");
  EXPECT_EQ(s.Row(25), "Enter The Maximum Baudrade For The [Second] Node... (Like : 14k4 or 21k6)");
  // A stored field shows in light cyan on blue.
  EXPECT_EQ(s.Fg(20, 12), (sqtest::Rgb{85, 255, 255}));
  EXPECT_EQ(s.Bg(20, 12), (sqtest::Rgb{0, 0, 170}));

  p.Send("\x1b");
  sqtest::ExitStatus st = p.WaitExit();
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(st.signal, 0);

  std::ifstream in(dir_ / "Night_Ow.SMQ", std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string want = "Night Owl BBS\r\nThe Sysop\r\n555-0101010\r\n14k8\r\n";
  for (int k = 5; k <= 12; ++k) want += "\r\n";
  EXPECT_EQ(bytes, want);

  // The farewell stays on the terminal after the program ended.
  const sqtest::VtScreen& after = p.Screen();
  int row = 0;
  for (int y = 1; y <= after.Rows() && row == 0; ++y) {
    if (after.Row(y) == "\u25A0Thanx For Using STORMQUILL application v1.1") row = y;
  }
  ASSERT_NE(row, 0) << after.Dump();
  EXPECT_EQ(after.Row(row + 1), "");
  EXPECT_EQ(after.Row(row + 2),
            "Please PRIVATE UPLOAD The File [Night_Ow.SMQ] To : ZyLoRaX #" + kPhone);
  EXPECT_EQ(after.Row(row + 3), "See Ya Around...");
}

// An earlier listing edited: its answers show in the form, one number is changed, and
// ESC writes the listing again with only that line new. An answer the form cannot take
// as it stands is fitted to its field, and standard error says so after the end.
TEST_F(AppEndToEnd, EditAnEarlierListing) {
  const std::string before =
      "Night Owl BBS\r\nJo Sysop\r\n555-0101010\r\n28k8\r\n555-0202020\r\n14k4\r\n\r\n\r\n"
      "Files \x82 and {more}\r\nLine two\r\n\r\nFR/SA/SU 19:00/22:00\r\n";
  {
    std::ofstream out(dir_ / "old.SMQ", std::ios::binary);
    out << before;
  }
  sqtest::Launch launch;
  launch.binary = STORMQUILL_BINARY;
  launch.cwd = dir_.string();
  launch.args = {"--edit", "old.SMQ"};
  launch.clock_speed = 4;  // the binary for --edit, its presentation four times as fast
  sqtest::PtyProgram p(launch);
  ASSERT_TRUE(p.WaitFor(
      [](const sqtest::VtScreen& s) {
        return Cells(s, 23, 15, 11) == "555-0202020" && s.CursorVisible();
      },
      "the form with the earlier answers"));
  EXPECT_EQ(Cells(p.Screen(), 20, 12, 13), "Night Owl BBS");
  EXPECT_EQ(Cells(p.Screen(), 49, 14, 20), "FR/SA/SU 19:00/22:00");
  EXPECT_EQ(Cells(p.Screen(), 20, 17, 17), "Files é and {more");

  // To field 5, the second number: rub it out and type the new one.
  std::string keys = "\r\r\r\r";
  for (int i = 0; i < 11; ++i) keys += kBackspace;
  keys += "555-0909090\r";
  p.Send(keys);
  ASSERT_TRUE(p.WaitFor(
      [](const sqtest::VtScreen& s) {
        return Cells(s, 23, 15, 11) == "555-0909090" &&
               s.Row(25).find("[Second]") != std::string::npos &&
               s.Row(25).find("Baudrade") != std::string::npos;
      },
      "the new number stored"));
  p.Send("\x1b");
  sqtest::ExitStatus st = p.WaitExit();
  EXPECT_EQ(st.code, 0);

  std::ifstream in(dir_ / "Night_Ow.SMQ", std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes,
            "Night Owl BBS\r\nJo Sysop\r\n555-0101010\r\n28k8\r\n555-0909090\r\n14k4\r\n\r\n\r\n"
            "Files \x82 and {more\r\nLine two\r\n\r\nFR/SA/SU 19:00/22:00\r\n");
  const std::string err = p.Stderr();
  EXPECT_EQ(err.substr(0, err.find('\n')),
            "stormquill: old.SMQ: cut or filtered to fit the form, as typing would: information 1");
}

// A file that is no listing is refused before the terminal is touched.
TEST_F(AppEndToEnd, EditRefusesWhatIsNoListing) {
  {
    std::ofstream out(dir_ / "short.SMQ", std::ios::binary);
    out << "Night Owl BBS\r\n";
  }
  ASSERT_EQ(mkfifo((dir_ / "fifo.SMQ").c_str(), 0600), 0);
  fs::create_directory(dir_ / "dir.SMQ");
  struct Case {
    std::string file, err;
  };
  const Case cases[] = {
      {"short.SMQ", "stormquill: short.SMQ: not a listing (1 line, not 12)\n"},
      {"fifo.SMQ", "stormquill: fifo.SMQ: not a listing (a FIFO)\n"},
      {"dir.SMQ", "stormquill: dir.SMQ: not a listing (a directory)\n"},
      {"gone.SMQ", "stormquill: gone.SMQ: cannot be read: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    sqtest::Launch launch;
    launch.binary = STORMQUILL_BINARY;
    launch.cwd = dir_.string();
    launch.args = {"--edit", c.file};
    sqtest::PtyProgram p(launch);
    sqtest::ExitStatus st = p.WaitExit();
    EXPECT_EQ(st.code, 2);
    EXPECT_EQ(p.Stderr(), c.err);
    EXPECT_EQ(p.Received(), "") << "terminal untouched";
  }
}

}  // namespace
