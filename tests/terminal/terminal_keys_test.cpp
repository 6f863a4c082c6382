// The keys of the key table as measured terminals send them, in both keypad modes, and the
// key strings of terminfo entries read beside the reader's built-in forms.
#include "hosts/terminal/terminfo_keys.h"

#include "hosts/terminal/capabilities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "tests/terminal/clocked_reader.h"

namespace {

using terminal::Key;
using terminal::TerminalKeys;
using terminal_test::ClockedReader;

// A key that types a character carries its code in ch and leaves scan at 0. Equality looks at the
// whole Key, so a reader that filled in both halves would fail the comparisons below.
Key C(uint8_t ch) {
  return {ch, 0};
}
// A key without a character is the reverse: ch is 0 and scan tells which key it is, as on a PC
// keyboard.
Key X(uint8_t scan) {
  return {0, scan};
}

// The keys as they were typed, one after the other, in every terminal below.
const Key kTyped[] = {
    X(platform::kScanLeft),     X(platform::kScanRight),
    X(platform::kScanHome),     X(platform::kScanEnd),
    X(platform::kScanIns),      X(platform::kScanDel),
    C(platform::kKeyBackspace), X(platform::kScanF3),
    C(platform::kKeyEnter),     X(platform::kScanDown),
    X(platform::kScanUp),       C(platform::kKeyTab),
    C(platform::kKeyEsc),       C(3),  // Ctrl-C: a character like any other
    C(platform::kKeyEnter),            // the keypad's Enter
};
// The row length of the table below, 15 now. A key added to kTyped needs a string at the same
// place in both lists of each terminal: a short list compiles, but leaves null pointers that
// std::string cannot be built from.
constexpr size_t kKeys = sizeof kTyped / sizeof kTyped[0];

// One terminal's row. Entry i of either list is what it sent for kTyped[i], so the three arrays
// must keep the same order.
struct Measured {
  const char* terminal;
  const char* term;                // the TERM it sets
  const char* usual[kKeys];        // what it sends in its usual keypad mode
  const char* application[kKeys];  // after the entry's smkx (ESC [ ? 1 h ESC =)
};

// Typed with xdotool under Xvfb into each emulator of Debian 12 (2026-12-24); the
// multiplexers inside xterm.
const Measured kMeasured[] = {
    {"xterm 379",
     "xterm",
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1b[B", "\x1b[A", "\t", "\x1b", "\x03", "\r"},
     {"\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1bOB", "\x1bOA", "\t", "\x1b", "\x03", "\x1bOM"}},
    {"urxvt 9.30",
     "rxvt-unicode-256color",
     {"\x1b[D", "\x1b[C", "\x1b[7~", "\x1b[8~", "\x1b[2~", "\x1b[3~", "\x7f", "\x1b[13~", "\r",
      "\x1b[B", "\x1b[A", "\t", "\x1b", "\x03", "\r"},
     {"\x1bOD", "\x1bOC", "\x1b[7~", "\x1b[8~", "\x1b[2~", "\x1b[3~", "\x7f", "\x1b[13~", "\r",
      "\x1bOB", "\x1bOA", "\t", "\x1b", "\x03", "\x1bOM"}},
    {"st 0.9",
     "st-256color",
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[4~", "\x1b[4h", "\x1b[P", "\x7f", "\x1bOR", "\r",
      "\x1b[B", "\x1b[A", "\t", "\x1b", "\x03", "\r"},
     {"\x1bOD", "\x1bOC", "\x1b[1~", "\x1b[4~", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1bOB", "\x1bOA", "\t", "\x1b", "\x03", "\r"}},
    {"mlterm 3.9",
     "mlterm",
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1b[B", "\x1b[A", "\t", "\x1b", "\x03", "\r"},
     {"\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1bOB", "\x1bOA", "\t", "\x1b", "\x03", "\r"}},
    {"pterm 0.78",
     "xterm",
     {"\x1b[D", "\x1b[C", "\x1b[1~", "\x1b[4~", "\x1b[2~", "\x1b[3~", "\x7f", "\x1b[13~", "\r",
      "\x1b[B", "\x1b[A", "\t", "\x1b", "\x03", "\r"},
     {"\x1bOD", "\x1bOC", "\x1b[1~", "\x1b[4~", "\x1b[2~", "\x1b[3~", "\x7f", "\x1b[13~", "\r",
      "\x1bOB", "\x1bOA", "\t", "\x1b", "\x03", "\x1bOM"}},
    {"kitty 0.26",
     "xterm-kitty",
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1b[B", "\x1b[A", "\t", "\x1b", "\x03", "\r"},
     {"\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1bOB", "\x1bOA", "\t", "\x1b", "\x03", "\r"}},
    {"alacritty 0.11",
     "alacritty",
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1b[B", "\x1b[A", "\t", "\x1b", "\x03", "\n"},
     {"\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1bOB", "\x1bOA", "\t", "\x1b", "\x03", "\n"}},
    {"konsole 22.12",
     "xterm-256color",
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1b[B", "\x1b[A", "\t", "\x1b", "\x03", "\r"},
     {"\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1bOB", "\x1bOA", "\t", "\x1b", "\x03", "\r"}},
    {"zutty 0.14",
     "xterm-256color",
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1b[B", "\x1b[A", "\t", "\x1b", "\x03", "\r"},
     {"\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1bOB", "\x1bOA", "\t", "\x1b", "\x03", "\x1bOM"}},
    {"cool-retro-term 1.2",
     "xterm",
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~", "\x08", "\x1bOR", "\r",
      "\x1b[B", "\x1b[A", "\t", "\x1b", "\x03", "\r"},
     {"\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[2~", "\x1b[3~", "\x08", "\x1bOR", "\r",
      "\x1bOB", "\x1bOA", "\t", "\x1b", "\x03", "\r"}},
    {"sakura 3.8.6 (VTE)",
     "xterm-256color",
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1b[B", "\x1b[A", "\t", "\x1b", "\x03", "\r"},
     {"\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1bOB", "\x1bOA", "\t", "\x1b", "\x03", "\x1bOM"}},
    {"tmux 3.3a in xterm",
     "tmux-256color",
     {"\x1b[D", "\x1b[C", "\x1b[1~", "\x1b[4~", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1b[B", "\x1b[A", "\t", "\x1b", "\x03", "\n"},
     {"\x1bOD", "\x1bOC", "\x1b[1~", "\x1b[4~", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1bOB", "\x1bOA", "\t", "\x1b", "\x03", "\x1bOM"}},
    {"screen 4.9 in xterm",
     "screen",
     {"\x1b[D", "\x1b[C", "\x1b[1~", "\x1b[4~", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1b[B", "\x1b[A", "\t", "\x1b", "\x03", "\r"},
     {"\x1bOD", "\x1bOC", "\x1b[1~", "\x1b[4~", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1bOB", "\x1bOA", "\t", "\x1b", "\x03", "\x1bOM"}},
    {"mosh 1.4 in xterm",
     "xterm",
     {"\x1b[D", "\x1b[C", "\x1bOH", "\x1bOF", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1b[B", "\x1b[A", "\t", "\x1b", "\x03", "\r"},
     {"\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1bOB", "\x1bOA", "\t", "\x1b", "\x03", "\r"}},
};

// Makes key strings readable in failure messages: printable ASCII stays as it is and other bytes
// become hex, so ESC [ A shows as \x1b[A. A backslash is not escaped itself.
std::string Show(const std::string& bytes) {
  std::string s;
  // Unsigned, so that a byte such as 0xC3 is compared and printed as 195 and not as a negative
  // number.
  for (unsigned char c : bytes) {
    char hex[8];
    // Either format takes the one argument, as a character or as two hex digits. The longest
    // result is four characters and the terminating zero, well inside the buffer.
    std::snprintf(hex, sizeof hex, c < 0x20 || c > 0x7E ? "\\x%02x" : "%c", c);
    s += hex;
  }
  return s;
}

// The reader as the terminal host sets it up for this TERM, entry and all.
ClockedReader ReaderFor(const char* term) {
  ClockedReader reader;
  // Only the key sequences go to the reader. The entry's keypad strings are for the terminal and
  // play no part here, since the table already holds the bytes of both modes.
  reader.reader.AddForms(terminal::ReadTerminalKeys(term).sequences);
  return reader;
}

// Runs each row twice per mode, key by key with quiet between and then as one block, because a
// lone ESC reads differently in the two.
TEST(TerminalKeys, EveryKeyOfEveryMeasuredTerminalInBothKeypadModes) {
  for (const Measured& m : kMeasured) {
    for (bool application : {false, true}) {
      // One reader serves all 15 keys of a mode, so bytes left over from one key would spoil the
      // next and be noticed. The block read further down uses it too and relies on nothing being
      // held back by then.
      ClockedReader reader = ReaderFor(m.term);
      for (size_t i = 0; i < kKeys; ++i) {
        std::string bytes = application ? m.application[i] : m.usual[i];
        std::vector<Key> keys;
        reader.Feed(bytes, keys);
        // ESC by itself is also the start of other keys' sequences, so it can become a key only
        // once nothing has followed it. Without this call the "\x1b" entry would join the Ctrl-C
        // after it.
        reader.Quiet(keys);  // the terminal is quiet after each key
        // An assertion, not an expectation, because keys[0] is read next and must exist. It ends
        // the whole test, so later terminals are not tried after such a failure.
        ASSERT_EQ(keys.size(), 1u) << m.terminal << (application ? ", application" : ", usual")
                                   << " keypad: " << Show(bytes);
        // The braces turn the byte-sized fields into int, so the message shows numbers and not raw
        // control characters.
        EXPECT_EQ(keys[0], kTyped[i]) << m.terminal << (application ? ", application" : ", usual")
                                      << " keypad: " << Show(bytes) << " gave " << int{keys[0].ch}
                                      << "/" << int{keys[0].scan};
      }
      // And all of them typed fast, in one read: ESC with Ctrl-C after it in the same
      // read is Alt and Ctrl-C, no key.
      std::string all;
      for (size_t i = 0; i < kKeys; ++i) all += application ? m.application[i] : m.usual[i];
      std::vector<Key> keys;
      reader.Feed(all, keys);
      reader.Quiet(keys);
      std::vector<Key> want(kTyped, kTyped + kKeys);
      // Places 12 and 13 of kTyped are Esc and Ctrl-C, which leaves 13 of the 15 keys. Reordering
      // kTyped means changing these two numbers as well.
      want.erase(want.begin() + 12, want.begin() + 14);
      EXPECT_EQ(keys, want) << m.terminal << " in one read";
    }
  }
}

// The key strings read from compiled entries are what the system's own tools read.
TEST(TerminalKeys, EntriesReadAsTheSystemReadsThem) {
  if (std::system("command -v tput >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tput";
  // Pairs the name tput knows a key by with the Key the parser should file it under, so both
  // readings of one entry can be matched.
  const struct {
    const char* cap;
    Key key;
  } kCaps[] = {
      {"kdch1", X(platform::kScanDel)},   {"kich1", X(platform::kScanIns)},
      {"khome", X(platform::kScanHome)},  {"kend", X(platform::kScanEnd)},
      {"kf3", X(platform::kScanF3)},      {"kcuu1", X(platform::kScanUp)},
      {"kcud1", X(platform::kScanDown)},  {"kcub1", X(platform::kScanLeft)},
      {"kcuf1", X(platform::kScanRight)}, {"kbs", C(platform::kKeyBackspace)},
  };
  // Counts the entries found on this system. Missing ones are passed over, and the test is skipped
  // at the end only when none was there.
  int read = 0;
  for (const char* term :
       {"xterm", "xterm-256color", "st-256color", "rxvt-unicode-256color", "mlterm", "putty",
        "xterm-kitty", "alacritty", "screen", "tmux-256color", "linux", "vt220", "vt52"}) {
    std::vector<uint8_t> bytes;
    if (!terminal::FindTerminfo(term, bytes)) continue;
    ++read;
    TerminalKeys keys = terminal::ParseTerminfoKeys(bytes.data(), bytes.size());
    // Gives the raw bytes tput prints for one capability. Its errors are discarded, and a
    // capability the entry lacks, or a pipe that cannot be opened, comes back as an empty string.
    auto tput = [&](const char* cap) {
      std::string cmd = std::string("tput -T ") + term + " " + cap + " 2>/dev/null";
      std::string out;
      FILE* f = popen(cmd.c_str(), "r");
      char buf[256];
      size_t n;
      while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      if (f) pclose(f);
      return out;
    };
    for (const auto& c : kCaps) {
      std::string want = tput(c.cap);
      // Only strings of two bytes or more that start with ESC are expected in the list. A kbs of
      // the single byte \x08 or \x7f is therefore not listed, and no ESC form may then turn up for
      // Backspace.
      bool listed = want.size() >= 2 && want[0] == '\x1b';
      int found = 0;
      for (const auto& s : keys.sequences) {
        // Single-byte forms of the same key may be in the list too; they are left out of the count
        // to match the condition on the tput side.
        if (s.key == c.key && s.bytes[0] == '\x1b') {
          ++found;
          EXPECT_EQ(Show(s.bytes), Show(want)) << term << " " << c.cap;
        }
      }
      // The count catches what the comparison in the loop cannot: a form the parser dropped gives
      // 0, and one it listed twice gives 2.
      EXPECT_EQ(found, listed ? 1 : 0) << term << " " << c.cap << " is " << Show(want);
    }
    EXPECT_EQ(Show(keys.keypad_on), Show(tput("smkx"))) << term;
    EXPECT_EQ(Show(keys.keypad_off), Show(tput("rmkx"))) << term;
  }
  if (read == 0) GTEST_SKIP() << "no terminfo entries installed";
}

// An entry's own forms win over the built-in reading of the same bytes, and forms the
// decoder does not know become keys; a key cut across reads still waits for its end.
TEST(TerminalKeys, AnEntrysOwnFormsAreRead) {
  if (std::system("command -v tic >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tic";
  // The process id keeps test runs going on at the same time out of each other's files.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("sq-keys-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path src = dir / "sq-keys.src";
  // The stream is a temporary, closed and flushed at the end of this statement, so tic finds the
  // whole source. The $<5> after kf3 is terminfo padding, a delay and not bytes of the key: the
  // reads below send F3 without it.
  std::ofstream(src) << "sq-keys|test entry,\n\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH,"
                        " kdch1=\\E[9~, kich1=\\E[[I, khome=\\E[1~, kend=\\EZe,"
                        " kf3=\\E[[X$<5>, kbs=^H, smkx=\\E[?1h, rmkx=\\E[?1l,\n";
  std::string cmd = "tic -o '" + dir.string() + "' '" + src.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::filesystem::path entry = dir / "s" / "sq-keys";
  // tic files an entry under its first letter or, on some systems, under that letter's hex code,
  // which is 73 for s.
  if (!std::filesystem::exists(entry)) entry = dir / "73" / "sq-keys";
  std::ifstream in(entry, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  TerminalKeys keys = terminal::ParseTerminfoKeys(bytes.data(), bytes.size());
  EXPECT_EQ(keys.keypad_on, "\x1b[?1h");
  EXPECT_EQ(keys.keypad_off, "\x1b[?1l");
  ClockedReader reader;
  reader.reader.AddForms(keys.sequences);
  std::vector<Key> out;
  // Nothing is said to be quiet between these reads, so a cut key stays open: "\x1b[" ends the
  // first read and "[I" completes it to Insert, then "\x1bZ" and "e" make End. Five reads give
  // seven keys.
  for (const std::string read : {"\x1b[9~\x1b[", "[I\x1bZ", "e\x1b[[X", "\x1b[1~\x08", "\x7f"}) {
    reader.Feed(read, out);
  }
  // Backspace sends ^H there (kbs=^H): DEL is Delete, as BBS-style terminals send it.
  EXPECT_EQ(out,
            (std::vector<Key>{X(platform::kScanDel), X(platform::kScanIns), X(platform::kScanEnd),
                              X(platform::kScanF3), X(platform::kScanHome),
                              C(platform::kKeyBackspace), X(platform::kScanDel)}));
  // Forms that are no whole sequence would take other keys' starts or the terminal's
  // replies: they are not read.
  {
    std::filesystem::path src2 = dir / "sq-bad.src";
    std::filesystem::create_directories(dir);
    // Home and Insert are bare beginnings, ESC [ and ESC O; End is a string sequence such as
    // terminals reply with; Delete has an x after its sequence is over. Only F3 is whole, so one
    // form is left.
    std::ofstream(src2)
        << "sq-bad|test entry,\n\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH,"
           " khome=\\E[, kend=\\E]x\\E\\\\, kdch1=\\E[3~x, kich1=\\EO, kf3=\\EOR,\n";
    std::string cmd2 = "tic -o '" + dir.string() + "' '" + src2.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd2.c_str()), 0);
    std::filesystem::path bad = dir / "s" / "sq-bad";
    if (!std::filesystem::exists(bad)) bad = dir / "73" / "sq-bad";
    std::ifstream bin(bad, std::ios::binary);
    std::vector<uint8_t> bad_bytes((std::istreambuf_iterator<char>(bin)), {});
    // Both entries are in memory by now, so the directory can go before the remaining checks,
    // whatever their outcome.
    std::filesystem::remove_all(dir);
    TerminalKeys some = terminal::ParseTerminfoKeys(bad_bytes.data(), bad_bytes.size());
    ASSERT_EQ(some.sequences.size(), 1u);
    EXPECT_EQ(some.sequences[0].bytes, "\x1bOR");
  }
  // Broken entries give no keys.
  const std::vector<std::vector<uint8_t>> broken = {
      {}, {0x1A, 0x01}, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2)};
  // No bytes, two bytes, and the first half of the good entry, whose header announces more than
  // follows. The last must give nothing at all, not just the keys that happened to survive the
  // cut.
  for (const auto& b : broken) {
    TerminalKeys none = terminal::ParseTerminfoKeys(b.data(), b.size());
    EXPECT_TRUE(none.sequences.empty() && none.keypad_on.empty());
  }
}

}  // namespace
