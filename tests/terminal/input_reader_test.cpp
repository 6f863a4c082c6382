#include "hosts/terminal/input_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc.h"
#include "tests/terminal/clocked_reader.h"

namespace {

using terminal::InputText;
using terminal::Key;
using terminal_test::ClockedReader;

Key C(uint8_t ch) {
  return {ch, 0};
}
Key X(uint8_t scan) {
  return {0, scan};
}

const Key kEsc = C(platform::kKeyEsc), kEnter = C(platform::kKeyEnter);
const Key kHome = X(platform::kScanHome), kEnd = X(platform::kScanEnd),
          kIns = X(platform::kScanIns), kDel = X(platform::kScanDel), kF3 = X(platform::kScanF3);
const Key kUp = X(platform::kScanUp), kDown = X(platform::kScanDown),
          kRight = X(platform::kScanRight), kLeft = X(platform::kScanLeft);

struct Row {
  std::vector<std::string> reads;  // one string per read from the terminal
  bool quiet_after = false;        // the terminal then stays quiet past the ESC wait
  std::vector<Key> keys;
  bool latin1 = false;  // a terminal that sends one byte per character (ISO 8859-1)
  bool cp437 = false;   // ... and that character is a PC character
};

std::string Times(const std::string& piece, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += piece;
  return s;
}

// Bytes in reads of a given size.
std::vector<std::string> Pieces(const std::string& bytes, size_t size) {
  std::vector<std::string> reads;
  for (size_t at = 0; at < bytes.size(); at += size) reads.push_back(bytes.substr(at, size));
  return reads;
}

const Row kRows[] = {
    // Editing keys in their common forms.
    {{"\x1b[H"}, false, {kHome}},
    {{"\x1bOH"}, false, {kHome}},
    {{"\x1b[1~"}, false, {kHome}},
    {{"\x1b[7~"}, false, {kHome}},
    {{"\x1b[1;5H"}, false, {kHome}},
    {{"\x1b[F"}, false, {kEnd}},
    {{"\x1bOF"}, false, {kEnd}},
    {{"\x1b[4~"}, false, {kEnd}},
    {{"\x1b[8~"}, false, {kEnd}},
    {{"\x1b[2~"}, false, {kIns}},
    {{"\x1b[3~"}, false, {kDel}},
    {{"\x1b[3;5~"}, false, {kDel}},
    {{"\x1bOR"}, false, {kF3}},
    {{"\x1b[13~"}, false, {kF3}},
    {{"\x1b[[C"}, false, {kF3}},
    {{"\x1b[1;2R"}, false, {kF3}},
    {{"\x1b[1;5R"}, false, {kF3}},
    {{"\x1b[A\x1b[B\x1b[C\x1b[D"}, false, {kUp, kDown, kRight, kLeft}},
    {{"\x1bOA\x1bOB\x1bOC\x1bOD"}, false, {kUp, kDown, kRight, kLeft}},
    {{"\x1b[1;5A\x1b[1;2B\x1b[1;3C\x1b[1;6D"}, false, {kUp, kDown, kRight, kLeft}},
    // Control keys.
    {{"\x7f\x08\t"},
     false,
     {C(platform::kKeyBackspace), C(platform::kKeyBackspace), C(platform::kKeyTab)}},
    {{"\r"}, false, {kEnter}},
    {{"\n"}, false, {kEnter}},
    {{"\r\n"}, false, {kEnter}},
    {{"\r", "\n"}, false, {kEnter}},
    {{"\r\r\n\n"}, false, {kEnter, kEnter, kEnter}},
    {{"\n\r"}, false, {kEnter, kEnter}},
    {{"\x01\x03\x1a"}, false, {C(1), C(3), C(26)}},
    {{std::string(1, '\0')}, false, {}},
    // Text.
    {{"aZ~ "}, false, {C('a'), C('Z'), C('~'), C(' ')}},
    {{"\xc3\xa9\xc3\xbc\xc2\xa3"}, false, {C(130), C(129), C(156)}},  // é ü £
    {{"\xe2\x98\xba\xe2\x96\x91\xc2\xa0"}, false, {C(176), C(255)}},  // ☺ (a key's code) ░ no-break
    {{"\xe2\x82\xac\xf0\x9f\x98\x80x"}, false, {C('x')}},  // € and an emoji have no code
    {{"\xc3", "\xa9"}, false, {C(130)}},
    {{"\xe2\x96", "\x91"}, false, {C(176)}},
    {{"\xe9"}, false, {C(130)}, true},
    // Invalid UTF-8 is dropped and what follows it still counts.
    {{"\xff"
      "a"},
     false,
     {C('a')}},
    {{"\x80"
      "a"},
     false,
     {C('a')}},
    {{"\xc3"
      "a"},
     false,
     {C('a')}},
    {{"\xc0\xaf\xe0\x80\xaf\xed\xa0\x80"
      "b"},
     false,
     {C('b')}},
    {{"\xf4\x90\x80\x80"
      "c"},
     false,
     {C('c')}},
    {{"\xc3"}, true, {}},
    // ESC on its own, and ESC before another key.
    {{"\x1b"}, false, {}},
    {{"\x1b"}, true, {kEsc}},
    {{"\x1b\x1b"}, true, {kEsc}},  // Alt and ESC
    {{"\x1bx"}, false, {}},        // Alt and a key
    {{"\x1b\r"}, false, {}},
    {{"\x1b["}, true, {}},
    {{"\x1bO"}, true, {}},
    {{"\x1b", "[", "A"}, false, {kUp}},
    {{"\x1b[1;", "5A"}, false, {kUp}},
    {{"\x1b", "\x1b[A"}, false, {}},  // at once: Alt and Up
    // Bracketed paste arrives as typed text; ESC and sequences inside it are dropped whole.
    {{"\x1b[200~hi\r\nyo\x1b[201~"}, false, {C('h'), C('i'), kEnter, C('y'), C('o')}},
    {{"\x1b[200~a\x1b"
      "b\x1b[201~"},
     false,
     {C('a')}},
    {{"\x1b[200~a\x1b[31mb\x1b[A\x1b[201~"}, false, {C('a'), C('b')}},
    {{"\x1b[200~ab\x1b[20", "1~c"}, false, {C('a'), C('b'), C('c')}},
    {{"\x1b[200~\xc3\xa9\x1b[201~\x1b[A"}, false, {C(130), kUp}},
    {{"\x1b[201~z"}, false, {C('z')}},
    // Other keys, terminal replies and mouse reports are swallowed whole.
    {{"\x1b[5~\x1b[6~\x1b[15~\x1b[24~q"}, false, {C('q')}},
    {{"\x1bOP\x1bOQ\x1bOS\x1b[Z\x1b[I\x1b[O\x1b[97;5uq"}, false, {C(1), C('q')}},  // Ctrl+A
    {{"\x1b[?1;2c\x1b[>41;354;0c\x1b[12;40R\x1b[2;1Rq"}, false, {C('q')}},
    {{"\x1b]11;rgb:0000/0000/0000\x07q"}, false, {C('q')}},
    {{"\x1b]11;rgb:0/0/0\x1b\\q"}, false, {C('q')}},
    {{"\x1bP1$r0m\x1b\\q"}, false, {C('q')}},
    {{"\x1b]11;rgb:", "0/0/0\x07q"}, false, {C('q')}},
    {{"\x1b[M !!q"}, false, {C('q')}},
    {{"\x1b[M\xff\xff\xffq"}, false, {C('q')}},
    {{"\x1b[<0;12;5M\x1b[<0;12;5mq"}, false, {C('q')}},
    {{"\x1b[<0;1", "2;5Mq"}, false, {C('q')}},
    {{"\x1b[32;10;5Mq"}, false, {C('q')}},
    {{"\x1b[[Aq"}, false, {C('q')}},
    // Too long to hold, or malformed: still dropped whole, to the last byte.
    {Pieces("\x1b[" + Times("1;", 10000) + "1cq", 4096), false, {C('q')}},
    {Pieces("\x1b[?" + std::string(2000, '6') + "cq", 300), false, {C('q')}},
    {Pieces("\x1b]4;0;" + std::string(1 << 20, 'x') + "\x07q", 4096), false, {C('q')}},
    {Pieces("\x1bP1+r" + std::string(9000, '5') + "\x1b\\q", 1000), false, {C('q')}},
    {{"\x1bO" + std::string(40, '1') + "Aq"}, false, {C('q')}},
    {{"\x1b[-1~q"}, false, {C('q')}},
    {{"\x1b[1 2Aq"}, false, {C('q')}},
    // NUL and DEL inside are ignored, as terminals do.
    {{std::string("\x1b[?1;\0"
                  "2c\x1b[?6\x7f"
                  "2;22c\x1b[1\0"
                  "A",
                  23)},
     false,
     {kUp}},
    // A string ends at the first byte that cannot belong to it, and that byte acts.
    {{"\x1b]Hello\r"}, false, {kEnter}},
    {{"\x1bPHello", "\r", "x"}, false, {kEnter, C('x')}},
    {{"\x1bXab\x1b[A"}, false, {kUp}},
    {{"\x1b^ab\x1b"}, true, {kEsc}},
    {{"\x1b_ab\x7f\tz"}, false, {C(platform::kKeyBackspace), C(platform::kKeyTab), C('z')}},
    {{"\x1b]2;\xc5\x9c\xe2\x82\xac\x07z"}, false, {C('z')}},  // a title's Ŝ and €
    // 8-bit controls: in UTF-8 the characters U+0080-U+009F, or bytes no character holds.
    {{"\xc2\x9b"
      "A\x9b"
      "B\xc2\x8f"
      "C"},
     false,
     {kUp, kDown, kRight}},
    {{"\xc2\x9d"
      "4;0;rgb:0/0/0\xc2\x9cq"},
     false,
     {C('q')}},
    {{"\x9d"
      "4;0;rgb:0/0/0\x9cq\x9d"
      "4;1;rgb:1/1/1\x07r"},
     false,
     {C('q'), C('r')}},
    {{"\x90"
      "1$r0m",
      "\x9c"
      "q"},
     false,
     {C('q')}},
    {{"\x9b?62;", "22cq"}, false, {C('q')}},
    // In Latin-1 the bytes 0x80-0x9F.
    {{"\x9b"
      "A\x8f"
      "D\x9b"
      "200~"},
     false,
     {kUp, kLeft},
     true},
    {{"\x9d"
      "4;0;rgb:0/0/0\x9cq\x90"
      "1$r0m\x1b\\r"},
     false,
     {C('q'), C('r')},
     true},
    {{"\x98"
      "ab\x9b"
      "Cz"},
     false,
     {kRight, C('z')},
     true},
    {{"\xc9\xa3\x85"}, false, {C(144), C(156)}, true},
    // In code page 437 they are letters: É ¥ £ ì à.
    {{"\x90\x9d\x9c\x8d\x85"}, false, {C(0x90), C(0x9D), C(0x9C), C(0x8D), C(0x85)}, true, true},
    {{"\x9b"
      "A"},
     false,
     {C(0x9B), C('A')},
     true,
     true},
};

std::string Shown(const std::vector<std::string>& reads) {
  std::string s;
  for (const std::string& r : reads) {
    if (!s.empty()) s += " | ";
    for (unsigned char c : r) {
      char buf[8];
      std::snprintf(buf, sizeof buf, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02x", c);
      s += buf;
    }
  }
  return s;
}

std::string Shown(const std::vector<Key>& keys) {
  std::string s;
  for (const Key& k : keys) {
    s += '(';
    s += std::to_string(k.ch);
    s += ',';
    s += std::to_string(k.scan);
    s += ')';
  }
  return s.empty() ? "none" : s;
}

ClockedReader ReaderFor(const Row& row) {
  if (row.cp437) return ClockedReader(InputText::kCp437);
  if (row.latin1) return ClockedReader(InputText::kLocale, "ISO-8859-1");
  return ClockedReader();
}

TEST(InputReader, EveryRowOfTheTable) {
  for (const Row& row : kRows) {
    ClockedReader reader = ReaderFor(row);
    std::vector<Key> keys;
    for (const std::string& r : row.reads) reader.Feed(r, keys);
    if (row.quiet_after) {
      reader.Quiet(keys);
      EXPECT_FALSE(reader.Holding()) << Shown(row.reads);
    }
    EXPECT_EQ(Shown(keys), Shown(row.keys)) << "input: " << Shown(row.reads);
  }
}

TEST(InputReader, HoldsAnUnfinishedForm) {
  for (std::string partial : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\xe2\x98", "\xc2"}) {
    ClockedReader reader;
    std::vector<Key> keys;
    reader.Feed(partial, keys);
    EXPECT_TRUE(keys.empty()) << Shown({partial});
  }
  // A string is not held: it is dropped as it comes, to its end.
  ClockedReader reader;
  std::vector<Key> keys;
  reader.Feed("\x1b]11;rgb:0" + std::string(5000, '0'), keys);
  reader.Feed("\x07z", keys);
  EXPECT_EQ(Shown(keys), Shown({C('z')}));
}

// An unfinished sequence ends when its time is up, however much came meanwhile: what
// comes next is read afresh. It began where it began, also when it grew too long to hold.
TEST(InputReader, GivingUpOnAnUnfinishedSequenceReadsTheNextBytesAfresh) {
  for (const std::string& start : std::vector<std::string>{"ab\x1b]2;title", "ab\x1b[?6",
                                                           "ab\x9d"
                                                           "4;",
                                                           "ab\x1b[" + Times("1;", 200)}) {
    ClockedReader reader;
    std::vector<Key> keys;
    reader.Feed(start, keys);
    EXPECT_TRUE(reader.Holding()) << Shown({start});
    reader.Feed(Times("1;", 100), keys);
    reader.GiveUp(keys);
    EXPECT_FALSE(reader.Holding());
    reader.Feed("x\r", keys);
    EXPECT_EQ(Shown(keys), Shown({C('a'), C('b'), C('x'), kEnter})) << Shown({start});
  }
}

}  // namespace

namespace {

// In a code page 437 locale each byte is the PC character itself; replies are still dropped.
TEST(InputReader, Cp437LocaleBytesAreThePcCharacters) {
  ClockedReader reader(InputText::kCp437);
  std::vector<Key> keys;
  reader.Feed("\x82\xB0\x1b]4;1;rgb:0/0/0\x07z", keys);
  EXPECT_EQ(Shown(keys), "(130,0)(176,0)(122,0)");
}

}  // namespace
