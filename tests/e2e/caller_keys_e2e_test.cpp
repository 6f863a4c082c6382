// A door's caller types a whole fill with every editing key in its terminal's key forms:
// a scripted test terminal plays each BBS terminal's answers (so the door tells which it
// is) and sends that terminal's keys; the door in process on its virtual clock writes the
// listing those keys make. SyncTERM is put in doorway mode once it has answered, and taken
// out of it at the end; no other terminal is.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/caller_key_forms.h"
#include "tests/support/pty_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/vt_screen.h"

namespace {

namespace fs = std::filesystem;
using terminal::CallerTerminal;
using Script = std::vector<std::pair<std::string, std::string>>;

constexpr char kCorner[] = "\x1b[25;80R";
constexpr char kDoorwayOn[] = "\x1b[=255h";
constexpr char kDoorwayOff[] = "\x1b[=255l";

// Each terminal's answers, as caller_terminal_e2e_test plays them.
Script AnswersOf(CallerTerminal caller) {
  switch (caller) {
    case CallerTerminal::kSyncTerm:
      return {{"\x1b[6n", kCorner},
              {"\x1b[<c", "\x1b[<0;1;2;3;4;5;6;7c"},
              {"\x1b[c", "\x1b[=67;84;101;114;109;1;316c"}};
    case CallerTerminal::kIcyTerm:
      return {{"\x1b[6n", kCorner}, {"\x1b[c", "\x1b[=73;99;121;84;101;114;109;0;4;1c"}};
    case CallerTerminal::kFTelnet:
      return {{"\x1b[6n", kCorner}, {"\x1b[c", "\x1b[?50;86;84;88c"}};
    case CallerTerminal::kXtermJs:
      return {{"\x1b[6n", kCorner}, {"\x1b[>c", "\x1b[>0;276;0c"}, {"\x1b[c", "\x1b[?1;2c"}};
    case CallerTerminal::kOther:
      return {{"\x1b[6n", kCorner}, {"\x1b[c", "\x1b[?64;1;2;6;22c"}};
    default:
      return {};
  }
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CallerKeysInADoor : public sqtest::ScratchTest {};

TEST_F(CallerKeysInADoor, EveryTerminalFillsTheFormWithItsOwnKeys) {
  using namespace sqtest;
  for (const CallerKeyForms& row : kCallerKeyForms) {
    // SyncTERM's usual forms are the reader's test: in a door it is in doorway mode.
    if (row.caller == CallerTerminal::kSyncTerm && !row.doorway) continue;
    SCOPED_TRACE(row.terminal);
    const fs::path dir = dir_ / std::to_string(static_cast<int>(row.caller));
    fs::create_directory(dir);
    Launch l = sqtest::InProcessDoor(STORMQUILL_BINARY, dir.string());
    l.scripted = true;
    l.script = AnswersOf(row.caller);
    PtyProgram p(l);
    ASSERT_TRUE(p.WaitFor(
        [](const VtScreen& s) {
          return s.Row(12).find("Your BBS Name :") != std::string::npos && s.CursorVisible();
        },
        "the form"));
    const auto& k = row.sent;
    // "junk", F3: nothing; "abcd"; Home, Del: "bcd"; End, Left, Ins, "a": "bcad";
    // Backspace: "bcd"; Right, "a": "bcda"; Enter. Then "a", Tab, Up, Down, Enter: "a".
    // The third field "a", Down, the fourth "a", Enter, and ESC.
    const std::string fill = "junk" + k[kF3Key] + "abcd" + k[kHomeKey] + k[kDelKey] + k[kEndKey] +
                             k[kLeftKey] + k[kInsKey] + k[kTextKey] + k[kBackspaceKey] +
                             k[kRightKey] + k[kTextKey] + k[kEnterKey] + k[kTextKey] + k[kTabKey] +
                             k[kUpKey] + k[kDownKey] + k[kEnterKey] + k[kTextKey] + k[kDownKey] +
                             k[kTextKey] + k[kEnterKey];
    // A key at a time, as typed.
    for (size_t at = 0; at < fill.size();) {
      size_t next = at + 1;
      for (const std::string& form : row.sent) {
        if (fill.compare(at, form.size(), form) == 0 && at + form.size() > next) {
          next = at + form.size();
        }
      }
      p.Send(fill.substr(at, next - at));
      p.Pause(40);
      at = next;
    }
    p.Send(k[kEscKey]);
    EXPECT_EQ(p.WaitExit().code, 0);
    std::string listing = "bcda\r\na\r\na\r\na\r\n";
    for (int line = 5; line <= 12; ++line) listing += "\r\n";
    EXPECT_EQ(Slurp(dir / "bcda.SMQ"), listing);
    const std::string& out = p.Received();
    const size_t on = out.find(kDoorwayOn), off = out.rfind(kDoorwayOff);
    if (row.doorway) {
      ASSERT_NE(on, std::string::npos) << "doorway mode on";
      EXPECT_TRUE(off != std::string::npos && off > out.rfind(kDoorwayOn)) << "and off";
      EXPECT_LT(on, out.find("Your BBS Name")) << "before the form";
    } else {
      EXPECT_EQ(on, std::string::npos) << "doorway mode for a terminal without it";
    }
  }
}

// The real binary on a pseudo-terminal, SyncTERM played by the script: doorway mode goes
// off on every way out, the normal end, a signal and a dropped line alike.
TEST_F(CallerKeysInADoor, DoorwayModeEndsOnEveryWayOut) {
  std::ofstream(dir_ / "DOOR32.SYS", std::ios::binary)
      << "0\r\n0\r\n38400\r\nSynchronet 3.20\r\n12\r\nAlice\r\nWhite\r\n50\r\n30\r\n1\r\n4\r\n";
  enum End { kEsc, kTerm, kHangUp, kLineLost };
  for (End end : {kEsc, kTerm, kHangUp, kLineLost}) {
    SCOPED_TRACE(end);
    sqtest::Launch l;
    l.binary = STORMQUILL_BINARY;
    l.args = {"--door", (dir_ / "DOOR32.SYS").string(), "--inbox", dir_.string()};
    l.clock_speed = 20;
    l.scripted = true;
    l.script = AnswersOf(CallerTerminal::kSyncTerm);
    sqtest::PtyProgram p(l);
    ASSERT_TRUE(p.WaitFor(
        [](const sqtest::VtScreen& s) {
          return s.Row(12).find("Your BBS Name :") != std::string::npos && s.CursorVisible();
        },
        "the form"));
    ASSERT_NE(p.Received().find(kDoorwayOn), std::string::npos);
    p.Send("Owl" + std::string("\0G", 2));  // and Home, in doorway mode's form
    switch (end) {
      case kEsc:
        p.Send("\r\x1b");
        break;
      case kTerm:
        p.Signal(SIGTERM);
        break;
      case kHangUp:
        p.Signal(SIGHUP);
        break;
      case kLineLost:
        p.CloseMaster();
        break;
    }
    p.WaitExit();
    if (end != kLineLost) {
      const std::string& out = p.Received();
      const size_t off = out.rfind(kDoorwayOff);
      EXPECT_TRUE(off != std::string::npos && off > out.rfind(kDoorwayOn)) << "doorway mode left";
    }
  }
  EXPECT_EQ(Slurp(dir_ / "Owl.SMQ").substr(0, 5), "Owl\r\n");
}

}  // namespace
