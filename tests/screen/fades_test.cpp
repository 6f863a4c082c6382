#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/test/testhost.h"
#include "platform/pc.h"
#include "platform/test_seam.h"
#include "screen/screen.h"
#include "tests/support/machine_support.h"

namespace {

using testhost::BiosCall;
using testhost::Machine;

void Start(Machine& m, const std::function<void()>& fn) {
  sqtest::RunStarted(m, {screen::InitFades}, fn);
}

void SetRegisters(int first, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> block(rgb);
  platform::Registers r;
  r.ax = 0x1012;
  r.bx = static_cast<uint16_t>(first);
  r.cx = static_cast<uint16_t>(rgb.size() / 3);
  r.es_dx = block.data();
  platform::VideoInterrupt(r);
}

std::vector<BiosCall> Calls(const Machine& m, uint16_t ax) {
  std::vector<BiosCall> out;
  for (const BiosCall& c : m.BiosLog()) {
    if (c.before.ax == ax) out.push_back(c);
  }
  return out;
}

std::vector<uint8_t> Register(const BiosCall& c, int reg) {
  return {c.dac.begin() + reg * 3, c.dac.begin() + reg * 3 + 3};
}

// Every block call covers registers 0..254 from the module's working block.
void ExpectBlockCalls(const Machine& m) {
  for (const BiosCall& c : m.BiosLog()) {
    EXPECT_EQ(c.before.bx, 0);
    EXPECT_EQ(c.before.cx, 255);
    EXPECT_EQ(c.before.es_dx, screen::FadePalette());
  }
}

TEST(Fades, StandardPaletteTakes63StepsEachWayAndComesBackExactly) {
  Machine m;
  std::vector<uint8_t> start(m.Dac(), m.Dac() + 768);
  size_t reads = 0, out_writes = 0, in_writes = 0;
  std::vector<uint8_t> black_dac, back_dac;
  Start(m, [&] {
    m.ClearBiosLog();
    screen::FadeOut();
    reads = Calls(m, 0x1017).size();
    out_writes = Calls(m, 0x1012).size();
    black_dac.assign(m.Dac(), m.Dac() + 768);
    ExpectBlockCalls(m);
    m.ClearBiosLog();
    screen::FadeIn();
    in_writes = Calls(m, 0x1012).size();
    ExpectBlockCalls(m);
    back_dac.assign(m.Dac(), m.Dac() + 768);
  });
  EXPECT_EQ(reads, 1u);
  EXPECT_EQ(out_writes, 63u);
  EXPECT_EQ(in_writes, 63u);
  EXPECT_TRUE(
      std::all_of(black_dac.begin(), black_dac.begin() + 765, [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(back_dac, start);
  EXPECT_EQ(0, std::memcmp(screen::SavedPalette(), start.data(), 765));
}

TEST(Fades, RegisterTwoHundredAndFiftyFiveIsNeverTouched) {
  Machine m;
  bool kept = true;
  Start(m, [&] {
    SetRegisters(255, {33, 44, 55});
    m.ClearBiosLog();
    screen::FadeOut();
    screen::FadeIn();
    for (const BiosCall& c : m.BiosLog()) {
      if (Register(c, 255) != std::vector<uint8_t>{33, 44, 55}) kept = false;
    }
  });
  EXPECT_TRUE(kept);
}

TEST(Fades, EachComponentMovesOneUnitPerStep) {
  Machine m;
  std::vector<uint8_t> out_at_20, in_at_20;
  Start(m, [&] {
    SetRegisters(1, {40, 20, 0});
    m.ClearBiosLog();
    screen::FadeOut();
    out_at_20 = Register(Calls(m, 0x1012).at(19), 1);
    m.ClearBiosLog();
    screen::FadeIn();
    in_at_20 = Register(Calls(m, 0x1012).at(19), 1);
  });
  EXPECT_EQ(out_at_20, (std::vector<uint8_t>{20, 0, 0}));
  EXPECT_EQ(in_at_20, (std::vector<uint8_t>{20, 20, 0}));
}

bool AllBlack(const uint8_t* dac) {
  return std::all_of(dac, dac + 765, [](uint8_t v) { return v == 0; });
}

// Each case runs a sequence of fades ('O' out, 'I' in) and counts the block writes of each.
TEST(Fades, BlackTargetsEndAfterOneWrite) {
  struct Case {
    const char* name;
    bool black_first;
    std::string fades;
    std::vector<size_t> writes;
  };
  const Case cases[] = {
      {"black palette", true, "OI", {1, 1}},
      {"fade in before any fade out", false, "I", {1}},
      {"two fade outs in a row", false, "OOI", {63, 1, 1}},
  };
  for (const Case& c : cases) {
    Machine m;
    std::vector<size_t> writes;
    bool black = false;
    Start(m, [&] {
      if (c.black_first) SetRegisters(0, std::vector<uint8_t>(768, 0));
      for (char f : c.fades) {
        m.ClearBiosLog();
        f == 'O' ? screen::FadeOut() : screen::FadeIn();
        writes.push_back(Calls(m, 0x1012).size());
      }
      black = AllBlack(m.Dac());
    });
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writes, c.writes);
    EXPECT_TRUE(black);
  }
}

}  // namespace
