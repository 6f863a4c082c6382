// The real program given a megabyte of pasted text, bracketed and raw: it takes all of
// it, stays responsive, and every field keeps its limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/robust/robust_support.h"

namespace {

using namespace robust;
using sqtest::PtyProgram;
using sqtest::VtScreen;

// Where each field's first cell stands.
struct Place {
  int x, y;
};
constexpr Place kFieldAt[12] = {{20, 12}, {20, 13}, {23, 14}, {43, 14}, {23, 15}, {43, 15},
                                {23, 16}, {43, 16}, {20, 17}, {20, 18}, {20, 19}, {49, 14}};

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

// Lines of random length and characters, some UTF-8, some without a PC character,
// each ended by CR so that they go round all the fields; no ESC among them.
std::string PastedText(size_t bytes, int& lines) {
  // Plain and refused characters, Tab, Ctrl-C, Backspace; and UTF-8, one with no PC code.
  const std::string pieces = "aZ7 ./~\t{}`\x03\x7f";
  const std::vector<std::string> wide = {"\xc3\xa9", "\xc2\xa3", "\xe2\x96\x91", "\xe2\x82\xac",
                                         "\xf0\x9f\x98\x80"};
  std::mt19937 rng(1234);
  std::string out;
  lines = 0;
  while (out.size() < bytes) {
    int len = static_cast<int>(rng() % 120);
    for (int i = 0; i < len; ++i) {
      size_t pick = rng() % (pieces.size() + wide.size());
      out += pick < pieces.size() ? std::string(1, pieces[pick]) : wide[pick - pieces.size()];
    }
    out += '\r';
    ++lines;
  }
  return out;
}

// A row each: bracketed (true) and raw.
class MegabytePaste : public ::testing::TestWithParam<bool> {};

TEST_P(MegabytePaste, KeepsTheFieldsInTheirLimits) {
  const bool bracketed = GetParam();
  ScratchDir dir;
  PtyProgram p(InProcess(dir.Path()));
  ASSERT_TRUE(WaitForm(p));
  int lines = 0;
  std::string text = PastedText(1 << 20, lines);
  auto start = std::chrono::steady_clock::now();
  SendLong(p, bracketed ? "\x1b[200~" + text + "\x1b[201~" : text);
  ASSERT_TRUE(p.WaitInputRead(kLongInputMs));
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%zu bytes taken in %.1f s\n", text.size(), took.count());
  ExpectEcho(p, lines % 12 + 1, "#");
  ExpectWithinLimits(EndAndRead(p, dir.Path()));
}

INSTANTIATE_TEST_SUITE_P(BadInput, MegabytePaste, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "Bracketed" : "Raw");
                         });

}  // namespace
