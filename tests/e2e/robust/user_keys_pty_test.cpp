// What users type reaches the listing as they meant it, through the whole program in a
// pseudo-terminal: a glyph that shares a key's code, an Alt chord, UTF-8 in the C locale,
// a paste whose end never comes, and ESC in the kitty keyboard protocol's form. In
// process, on the virtual clock (the locale is the environment's there too).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/robust/robust_support.h"

namespace {

using namespace robust;
using sqtest::PtyProgram;
using sqtest::VtScreen;

struct Step {
  int pause_ms;  // virtual (or real) time before the bytes
  std::string bytes;
};

struct Row {
  const char* what;
  std::vector<std::string> env;
  std::vector<Step> steps;
  std::string end;                  // what ends the form
  std::vector<std::string> fields;  // the listing's first lines, as bytes
};

const Row kRows[] = {
    {"Alt+F in the middle of a word",
     {},
     {{0,
       "Bo\x1b"
       "fard\r"}},
     "\x1b",
     {"Board"}},
    {"a typed left arrow glyph in the sysop's field",
     {},
     {{0, "Board\r"},
      {100,
       "ab\xe2\x86\x90"
       "cd"},
      {100, "\rthird\r"}},
     "\x1b",
     {"Board", "abcd"}},
    {"UTF-8 typed in the C locale",
     {"LANG=C", "LC_ALL=C"},
     {{0,
       "K\xc3\xb6ln Stra\xc3\x9f"
       "e\x9b"
       "A\r"}},
     "\x1b",
     {"K\x94ln Stra\xe1"
      "eA"}},
    {"a paste whose end never comes, with reports inside",
     {},
     {{0, "\x1b[200~Bo"}, {100, "\x1b[A\x1b[<0;10;5M"}, {2500, "\r"}},
     "\x1b",
     {"Bo"}},
    {"ESC in the kitty keyboard protocol's form", {}, {{0, "Name\x1b[13u"}}, "\x1b[27u", {"Name"}},
};

TEST(UserKeys, EachRowReachesTheListingAsMeant) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    sqtest::Launch l = InProcess(dir.Path());
    for (const std::string& e : row.env) {
      std::string key = e.substr(0, e.find('=') + 1);
      std::erase_if(l.env, [&](const std::string& v) { return v.rfind(key, 0) == 0; });
      l.env.push_back(e);
    }
    PtyProgram p(l);
    if (!WaitForm(p)) continue;
    for (const Step& s : row.steps) {
      if (s.pause_ms > 0) p.Pause(s.pause_ms);
      if (!s.bytes.empty()) p.Send(s.bytes);
    }
    EXPECT_TRUE(p.WaitInputRead());
    p.Pause(100);
    p.Send(row.end);
    EXPECT_EQ(p.WaitExit().code, 0);
    std::vector<std::string> names = Entries(dir.Path());
    if (names.size() != 1) {
      ADD_FAILURE() << names.size() << " listings, not one";
      continue;
    }
    std::vector<std::string> lines = Lines(ReadAll(dir.Path() / names[0]));
    if (lines.size() < row.fields.size()) {
      ADD_FAILURE() << "a listing of " << lines.size() << " lines";
      continue;
    }
    for (size_t i = 0; i < row.fields.size(); ++i) EXPECT_EQ(lines[i], row.fields[i]) << i;
  }
}

}  // namespace
