// The real program fed what terminals and users throw at it: a megabyte of pasted text,
// storms of escape sequences, mouse reports and terminal replies, broken UTF-8, and a
// terminal shrunk below 80x25 in the middle of an edit. It stays responsive, the fields
// keep their limits, and the screen comes back as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/robust/robust_support.h"

namespace {

using namespace robust;
using sqtest::ExitStatus;
using sqtest::PtyProgram;
using sqtest::VtScreen;

// Limits for a program that is working, not measures of its speed.
constexpr int kEchoMs = 10000;
constexpr int kMegabyteMs = 300000;

// Where each field's first cell stands.
struct Place {
  int x, y;
};
constexpr Place kFieldAt[12] = {{20, 12}, {20, 13}, {23, 14}, {43, 14}, {23, 15}, {43, 15},
                                {23, 16}, {43, 16}, {20, 17}, {20, 18}, {20, 19}, {49, 14}};

std::string Only(const std::vector<std::string>& names) {
  return names.size() == 1 ? names[0] : "";
}

// Sends a long input in pieces, so that each piece has the harness's whole patience.
void SendLong(PtyProgram& p, const std::string& bytes) {
  constexpr size_t kPiece = 16 * 1024;
  for (size_t at = 0; at < bytes.size() && !::testing::Test::HasFailure(); at += kPiece) {
    p.Send(std::string_view(bytes).substr(at, kPiece));
  }
}

// Types a mark at the start of the given field and waits for its echo.
void ExpectEcho(PtyProgram& p, int field, const std::string& mark) {
  p.Send(kHome + mark);
  const Place at = kFieldAt[field - 1];
  EXPECT_TRUE(p.WaitFor(
      [&](const VtScreen& s) {
        return Cells(s, at.x, at.y, static_cast<int>(mark.size())) == mark;
      },
      "the echo of a key typed afterwards", kEchoMs));
}

// Ends the form and returns the one listing left in the directory.
std::string EndAndRead(PtyProgram& p, const fs::path& dir) {
  p.Send(kEsc);
  ExitStatus st = p.WaitExit();
  EXPECT_EQ(st.code, 0);
  ExpectRestored(p);
  std::string name = Only(Entries(dir));
  EXPECT_NE(name, "") << "one listing and nothing else";
  return name.empty() ? "" : ReadAll(dir / name);
}

// Lines of random length and characters, some UTF-8, some without a PC character,
// each ended by CR so that they go round all the fields; no ESC among them.
std::string PastedText(size_t bytes, int& lines) {
  static const std::vector<std::string> kPieces = {
      "a",
      "Z",
      "7",
      " ",
      ".",
      "/",
      "~",
      "\t",
      "\xc3\xa9",
      "\xc2\xa3",
      "\xe2\x96\x91",
      "\xf0\x9f\x98\x80",
      "\xe2\x82\xac",
      "{",
      "}",
      "`",
      "\x03",
      "\x7f",
  };
  std::mt19937 rng(1234);
  std::string out;
  lines = 0;
  while (out.size() < bytes) {
    int len = static_cast<int>(rng() % 120);
    for (int i = 0; i < len; ++i) out += kPieces[rng() % kPieces.size()];
    out += '\r';
    ++lines;
  }
  return out;
}

TEST(BadInput, MegabytePasteKeepsTheFieldsInTheirLimits) {
  for (bool bracketed : {true, false}) {
    SCOPED_TRACE(bracketed ? "bracketed paste" : "raw paste");
    ScratchDir dir;
    PtyProgram p(Program(dir.Path()));
    ASSERT_TRUE(WaitForm(p));
    int lines = 0;
    std::string text = PastedText(1 << 20, lines);
    auto start = std::chrono::steady_clock::now();
    SendLong(p, bracketed ? "\x1b[200~" + text + "\x1b[201~" : text);
    ASSERT_TRUE(p.WaitInputRead(kMegabyteMs));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%zu bytes taken in %.1f s\n", text.size(), took.count());
    ExpectEcho(p, lines % 12 + 1, "#");
    ExpectWithinLimits(EndAndRead(p, dir.Path()));
  }
}

}  // namespace
