// A door's callers' keys: every editing key of the form as each BBS terminal sends it,
// read on the virtual clock into the PC's keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/terminal/caller_terminal.h"
#include "hosts/terminal/input_reader.h"
#include "platform/pc.h"
#include "tests/support/caller_key_forms.h"
#include "tests/terminal/clocked_reader.h"

namespace {

using terminal::CallerTerminal;
using terminal::Key;
using terminal_test::ClockedReader;
using namespace std::string_literals;

Key C(uint8_t ch) {
  return {ch, 0};
}
Key X(uint8_t scan) {
  return {0, scan};
}

ClockedReader DoorReader(CallerTerminal caller, bool doorway) {
  ClockedReader r(terminal::InputText::kCp437);
  r.reader.SetCaller(caller);
  r.reader.SetDoorway(doorway);
  return r;
}

TEST(CallerKeys, EveryEditingKeyInEveryTerminal) {
  for (const sqtest::CallerKeyForms& row : sqtest::kCallerKeyForms) {
    SCOPED_TRACE(row.terminal);
    // Typed a key at a time, and the same keys in one read (a link that gathers them),
    // the ESC last as a person types it.
    ClockedReader typed = DoorReader(row.caller, row.doorway);
    ClockedReader gathered = DoorReader(row.caller, row.doorway);
    std::vector<Key> one_by_one, at_once;
    std::string all;
    for (size_t k = 0; k < sqtest::kCallerKeyCount; ++k) {
      SCOPED_TRACE(k);
      std::vector<Key> got;
      typed.Feed(row.sent[k], got);
      typed.Quiet(got);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0], sqtest::kCallerKeys[k]);
      one_by_one.insert(one_by_one.end(), got.begin(), got.end());
      all += row.sent[k];
    }
    gathered.Feed(all, at_once);
    gathered.Quiet(at_once);
    EXPECT_EQ(at_once, one_by_one);
    EXPECT_FALSE(gathered.Holding());
  }
}

TEST(CallerKeys, EnterIsOneKeyInEachLineEndTelnetSends) {
  const std::string kEnds[] = {"\r", "\r\n", "\r\0"s, "\n"};
  for (bool door : {false, true}) {
    for (const std::string& end : kEnds) {
      SCOPED_TRACE(testing::Message() << (door ? "door " : "terminal ") << end.size());
      ClockedReader r;
      if (door) r.reader.SetCaller(CallerTerminal::kSilent);
      std::vector<Key> keys;
      r.Feed("ab" + end + "c" + end + end, keys);
      // The two halves of a line end in two reads are still one.
      if (end.size() == 2) {
        r.Feed(end.substr(0, 1), keys);
        r.Feed(end.substr(1), keys);
      }
      r.Quiet(keys);
      std::vector<Key> want = {C('a'), C('b'), C(13), C('c'), C(13), C(13)};
      if (end.size() == 2) want.push_back(C(13));
      EXPECT_EQ(keys, want);
    }
  }
  // A pasted text's lines end as they are typed.
  ClockedReader r;
  std::vector<Key> keys;
  r.Feed("\x1b[200~one\ntwo\r\nthree\n\n\x1b[201~", keys);
  EXPECT_EQ(keys, (std::vector<Key>{C('o'), C('n'), C('e'), C(13), C('t'), C('w'), C('o'), C(13),
                                    C('t'), C('h'), C('r'), C('e'), C('e'), C(13), C(13)}));
}

TEST(CallerKeys, DelIsBackspaceUnlessTheTerminalSendsItForDelete) {
  // BS is Backspace everywhere. DEL is Delete where the terminal's table says so; a caller
  // whose terminal is not known gets Backspace: what most terminals outside the BBS world
  // send, and the key pressed far more often.
  const struct {
    CallerTerminal caller;
    Key del;
  } kCases[] = {
      {CallerTerminal::kSyncTerm, X(platform::kScanDel)},
      {CallerTerminal::kIcyTerm, X(platform::kScanDel)},
      {CallerTerminal::kFTelnet, X(platform::kScanDel)},
      {CallerTerminal::kXtermJs, C(platform::kKeyBackspace)},
      {CallerTerminal::kSilent, C(platform::kKeyBackspace)},
      {CallerTerminal::kOther, C(platform::kKeyBackspace)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.caller));
    ClockedReader r = DoorReader(c.caller, false);
    std::vector<Key> keys;
    r.Feed("\x7f\b", keys);
    EXPECT_EQ(keys, (std::vector<Key>{c.del, C(platform::kKeyBackspace)}));
  }
  ClockedReader plain;
  std::vector<Key> keys;
  plain.Feed("\x7f\b", keys);
  EXPECT_EQ(keys, (std::vector<Key>{C(platform::kKeyBackspace), C(platform::kKeyBackspace)}));
}

TEST(CallerKeys, AnUnknownCallerGetsEveryBbsFormOfTheEditingKeys) {
  for (CallerTerminal caller : {CallerTerminal::kSilent, CallerTerminal::kOther}) {
    ClockedReader r = DoorReader(caller, false);
    std::vector<Key> keys;
    r.Feed("\x1b[K\x1b[F\x1b[4~\x1b[@\x1b@\x1b[2~\x1b[OR\x1b[13~\x1bOR", keys);
    r.Quiet(keys);
    EXPECT_EQ(keys,
              (std::vector<Key>{X(platform::kScanEnd), X(platform::kScanEnd), X(platform::kScanEnd),
                                X(platform::kScanIns), X(platform::kScanIns), X(platform::kScanIns),
                                X(platform::kScanF3), X(platform::kScanF3), X(platform::kScanF3)}));
  }
}

TEST(CallerKeys, FunctionKeysTheFormHasNoUseForTypeNothing) {
  // IcyTerm's F1-F5 behind CSI would end at the 'O' and type their letter; fTelnet's F5 is
  // the keypad's 4 in other terminals.
  ClockedReader icy = DoorReader(CallerTerminal::kIcyTerm, false);
  std::vector<Key> keys;
  icy.Feed("\x1b[OP\x1b[OQ\x1b[OS\x1b[OTx", keys);
  ClockedReader ftelnet = DoorReader(CallerTerminal::kFTelnet, false);
  ftelnet.Feed("\x1bOP\x1bOQ\x1bOS\x1bOty", keys);
  EXPECT_EQ(keys, (std::vector<Key>{C('x'), C('y')}));
}

TEST(CallerKeys, TheBoardsEntryNamesNoFormsOfTheCaller) {
  ClockedReader r;
  r.reader.SetCaller(CallerTerminal::kSyncTerm);
  r.reader.AddForms({{"\x1b[K", X(platform::kScanUp)}, {"\x7f", C(platform::kKeyBackspace)}});
  std::vector<Key> keys;
  r.Feed("\x1b[K\x7f", keys);
  EXPECT_EQ(keys, (std::vector<Key>{X(platform::kScanEnd), X(platform::kScanDel)}));
  EXPECT_TRUE(r.reader.InDoor());
  EXPECT_EQ(r.reader.Caller(), CallerTerminal::kSyncTerm);
}

TEST(CallerKeys, DoorwayKeysAreThePcsScanCodesOfTheFormsKeys) {
  ClockedReader r = DoorReader(CallerTerminal::kSyncTerm, true);
  std::vector<Key> keys;
  // Alt-X, Shift-Tab and F1 are keys the form has no use for: nothing, as in the other
  // forms. A pair split over two reads is one key; NUL NUL is none; the terminal's usual
  // forms still work.
  r.Feed("\0-\0\x0f\0;\0"s, keys);
  EXPECT_TRUE(r.Holding());
  r.Feed("H\0\0\x1b[Kx"s, keys);
  r.Quiet(keys);
  EXPECT_EQ(keys, (std::vector<Key>{X(platform::kScanUp), X(platform::kScanEnd), C('x')}));
  // A NUL waits for its scan code longer than an ESC for the rest of its sequence.
  keys.clear();
  r.Feed("\0"s, keys);
  r.Wait(200'000, keys);
  r.Feed("K", keys);
  EXPECT_EQ(keys, std::vector<Key>{X(platform::kScanLeft)});
  // A flood of NULs and scan codes leaves nothing held and no key the form lacks.
  keys.clear();
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += std::string(1, '\0') + static_cast<char>(i & 0xFF);
  r.Feed(flood + "\0"s, keys);
  r.GiveUp(keys);
  EXPECT_FALSE(r.Holding());
  for (const Key& k : keys)
    EXPECT_TRUE(k.ch == 0 && k.scan != 0) << int(k.ch) << " " << int(k.scan);
  // Without doorway mode a NUL is nothing of its own (telnet's padding).
  ClockedReader plain = DoorReader(CallerTerminal::kSyncTerm, false);
  keys.clear();
  plain.Feed("\0H"s, keys);
  EXPECT_EQ(keys, std::vector<Key>{C('H')});
}

}  // namespace
