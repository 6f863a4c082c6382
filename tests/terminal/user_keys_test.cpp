// Every key means what the user meant: the reader given what terminals send for glyphs
// that share a key's code, Alt chords, text in any locale's character set, pastes that
// never end or hold sequences, keyboard modes another program left on, and the odd forms
// of Delete, at the timing they come with, on the virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/terminal/input_reader.h"
#include "platform/pc.h"
#include "tests/terminal/clocked_reader.h"

namespace {

using terminal::InputText;
using terminal::Key;
using terminal::KeySequence;
using terminal_test::ClockedReader;

// A read and the quiet before it.
struct Read {
  int64_t after_ms;
  std::string bytes;
};

struct Case {
  const char* what;
  std::vector<Read> reads;
  // What the keys type: PC characters, with <Esc> <Enter> <Bs> <Tab> <Del> <Up> ... for keys.
  std::string typed;
  InputText text = InputText::kUtf8;
  const char* codeset = nullptr;
  std::vector<KeySequence> forms = {};  // the terminal entry's own
};

std::string Shown(const std::vector<Key>& keys) {
  std::string s;
  for (const Key& k : keys) {
    switch (k.scan) {
      case platform::kScanDel:
        s += "<Del>";
        continue;
      case platform::kScanUp:
        s += "<Up>";
        continue;
      case platform::kScanLeft:
        s += "<Left>";
        continue;
      case platform::kScanHome:
        s += "<Home>";
        continue;
      case 0:
        break;
      default:
        s += '<';  // appended piece by piece: GCC 12 -O2 misreads "<" + ... (-Wrestrict)
        s += std::to_string(k.scan);
        s += '>';
        continue;
    }
    switch (k.ch) {
      case platform::kKeyEsc:
        s += "<Esc>";
        break;
      case platform::kKeyEnter:
        s += "<Enter>";
        break;
      case platform::kKeyBackspace:
        s += "<Bs>";
        break;
      case platform::kKeyTab:
        s += "<Tab>";
        break;
      default:
        if (k.ch >= 0x20 && k.ch != 0x7F) {
          s += static_cast<char>(k.ch);
        } else {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", k.ch);
          s += buf;
        }
    }
  }
  return s;
}

const KeySequence kDelAsDel{"\x7f", {0, platform::kScanDel}};
const KeySequence kMachDel{"\x1b[9", {0, platform::kScanDel}};

const Case kCases[] = {
    // Glyphs whose PC codes are key codes are no keys, typed or pasted.
    {"a typed left arrow glyph", {{0, "ab\xe2\x86\x90"}, {200, "cd"}}, "abcd"},
    {"note, inverse bullet, circle", {{0, "\xe2\x99\xaax\xe2\x97\x98y\xe2\x97\x8bz"}}, "xyz"},
    {"the glyphs pasted",
     {{0,
       "\x1b[200~a\xe2\x86\x90\xe2\x99\xaa"
       "b\x1b[201~"}},
     "ab"},
    // ESC with a byte after it is an Alt chord; ESC alone only when nothing follows.
    {"Alt and a letter",
     {{0,
       "ab\x1b"
       "f"},
      {100, "c"}},
     "abc"},
    {"Alt and / 1 space",
     {{0,
       "\x1b/\x1b"
       "1\x1b "},
      {100, "x"}},
     "x"},
    {"Alt and an accented letter", {{0, "\x1b\xc3\xa9"}, {100, "x"}}, "x"},
    {"Alt and ESC is one ESC", {{0, "\x1b\x1b"}, {100, "x"}}, "<Esc>x"},
    {"Alt and ESC before a backslash", {{0, "\x1b\x1b\\"}}, "<Esc>\\"},
    {"ESC, then a letter after the wait", {{0, "\x1b"}, {100, "x"}}, "<Esc>x"},
    {"ESC, then a letter within the wait", {{0, "\x1b"}, {10, "x"}, {100, "y"}}, "y"},
    {"a VT52 answer", {{0, "\x1b/Z"}, {100, "x"}}, "x"},
    {"ESC O space", {{0, "\x1bO "}, {100, "x"}}, " x"},
    // Text in the locale's character set; the C locale reads UTF-8 or nothing, never C1.
    {"UTF-8 in the C locale", {{0, "\xc3\xbc\xc3\xb6\xc3\xa9"}}, "\x81\x94\x82", InputText::kAscii},
    {"a paste in the C locale",
     {{0,
       "\x1b[200~Stra\xc3\x9f"
       "e 12 Koeln\x1b[201~"}},
     "Stra\xe1"
     "e 12 Koeln",
     InputText::kAscii},
    {"Latin-1 bytes in the C locale",
     {{0,
       "a\xe9\x9b"
       "b"}},
     "ab",
     InputText::kAscii},
    {"KOI8-R: box drawing, 0x9B is a letter",
     {{0,
       "\x80\x9b"
       "A"}},
     "\xc4\xf5"
     "A",
     InputText::kLocale,
     "KOI8-R"},
    {"GB18030: four-byte forms hold digits",
     {{0,
       "\x81\x30\x84\x35"
       "1\xa1\xe3\xa8\xa6"}},
     "\x9c"
     "1\xf8\x82",
     InputText::kLocale,
     "GB18030"},
    {"EUC-JP",
     {{0,
       "\xa1\xeb"
       "x\x8f\xab\xb1"}},
     "\xf8x\x82",
     InputText::kLocale,
     "EUC-JP"},
    {"ISO 8859-1", {{0, "\xe9\xfc"}}, "\x82\x81", InputText::kLocale, "ISO-8859-1"},
    // Pastes are bounded and clean; ESC works after them.
    {"a paste whose end never comes",
     {{0, "\x1b[200~Bo"},
      {100, "\x1b[A\x1b[<0;10;5M\x1b]11;rgb:0/0/0\x1b\\"},
      {2500, "\x1b"},
      {100, "x"}},
     "Bo<Esc>x"},
    {"an ESC alone ends a stuck paste",
     {{0, "\x1b[200~Bo"}, {100, "\x1b"}, {100, "\x1b"}},
     "Bo<Esc>"},
    {"sequences inside a paste",
     {{0,
       "\x1b[200~a\x1b[31mb\x1b[0m\x1b[A\x1b"
       "c\x1b[201~"}},
     "ab"},
    {"ESC after a paste", {{0, "\x1b[200~ab\x1b[201~"}, {10, "\x1b"}, {100, ""}}, "ab<Esc>"},
    // Keyboard modes left on: their key forms are read.
    {"kitty: ESC, Enter, Backspace, Tab",
     {{0, "\x1b[27u\x1b[13u\x1b[127u\x1b[9u\x1b[97u\x1b[97:65;2u"}},
     "<Esc><Enter><Bs><Tab>aA"},
    {"kitty: releases and Alt chords", {{0, "\x1b[97;1:3u\x1b[97;3u\x1b[27;1:3u"}}, ""},
    {"modifyOtherKeys",
     {{0, "\x1b[27;5;97~\x1b[27;1;27~\x1b[27;2;13~\x1b[27;3;97~"}},
     "\\x01<Esc><Enter>"},
    {"win32-input-mode records",
     {{0,
       "\x1b[27;1;27;1;0;1_\x1b[27;1;27;0;0;1_\x1b[65;30;97;1;0;1_\x1b[65;30;97;0;0;1_"
       "\x1b[46;83;0;1;0;1_"}},
     "<Esc>a<Del>"},
    // A character split across reads waits for its rest.
    {"UTF-8 bytes 150 ms apart",
     {{0, "a\xc3"}, {150, "\xa9"}, {500, "\xe2\x96"}, {300, "\x91"}},
     "a\x82\xb0"},
    {"a character cut by one that cannot continue it", {{0, "\xc3"}, {150, "x"}}, "x"},
    // Delete in every form; CAN and SUB cancel a sequence.
    {"kdch1 as DEL", {{0, "x\x7f\x08"}}, "x<Del><Bs>", InputText::kUtf8, nullptr, {kDelAsDel}},
    {"mach's Delete", {{0, "\x1b[9x"}}, "<Del>x", InputText::kUtf8, nullptr, {kMachDel}},
    {"CAN and SUB inside a sequence",
     {{0,
       "\x1b[1\x18"
       "a\x1b[2;\x1a"
       "b\x1bO\x18"
       "c"}},
     "abc"},
};

TEST(UserKeys, EachCaseTypesWhatTheUserMeant) {
  for (const Case& c : kCases) {
    ClockedReader reader(c.text, c.codeset);
    reader.reader.AddForms(c.forms);
    std::vector<Key> keys;
    for (const Read& r : c.reads) {
      reader.Wait(r.after_ms * 1000, keys);
      reader.Feed(r.bytes, keys);
    }
    reader.GiveUp(keys);
    EXPECT_EQ(Shown(keys), c.typed) << c.what;
  }
}

}  // namespace
