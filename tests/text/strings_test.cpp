#include <string>

#include <gtest/gtest.h>

#include "hosts/test/testhost.h"
#include "platform/pc.h"
#include "text/strings.h"

namespace {

using platform::Text;

std::string Str(const Text& t) {
  return std::string(t.View());
}

TEST(TimeText, BuildsTheWantedPartsFromOneReading) {
  struct Case {
    platform::TimeOfDay at;
    uint8_t h, m, s, c;
    std::string want;
  };
  const Case cases[] = {
      {{9, 5, 7, 0}, 1, 1, 1, 0, "09:05:07"},
      {{0, 0, 0, 0}, 1, 1, 1, 0, "00:00:00"},
      {{14, 3, 59, 7}, 1, 1, 1, 1, "14:03:59:07"},
      {{14, 3, 59, 7}, 0, 0, 1, 1, "59:07"},
      {{14, 3, 59, 7}, 0, 0, 0, 0, ""},
      {{14, 3, 59, 7}, 1, 1, 0, 0, "14:03"},
      {{14, 3, 59, 7}, 0, 1, 0, 0, "03"},
      {{14, 3, 59, 7}, 1, 0, 0, 1, "14:07"},
      {{23, 59, 59, 99}, 1, 1, 0, 1, "23:59:99"},
      {{14, 3, 59, 7}, 2, 0, 255, 0, "14:59"},
  };
  for (const Case& c : cases) {
    testhost::Options o;
    o.start_time = c.at;
    testhost::Machine m(o);
    std::string got;
    m.Run([&] { got = Str(text::TimeText(c.h, c.m, c.s, c.c)); });
    EXPECT_EQ(got, c.want) << int(c.h) << int(c.m) << int(c.s) << int(c.c);
  }
}

TEST(ClockText, FollowsTheClockAsTheProgramWaits) {
  testhost::Options o;
  o.start_time = {23, 59, 58, 50};
  testhost::Machine m(o);
  std::string first, later;
  m.Run([&] {
    first = Str(text::ClockText());
    platform::Delay(2000);
    later = Str(text::ClockText());
  });
  EXPECT_EQ(first, "23:59:58");
  EXPECT_EQ(later, "00:00:00");
}

TEST(RightChars, TakesTheEndOfTheText) {
  struct Case {
    uint8_t n;
    std::string s, want;
  };
  const Case cases[] = {
      {2, "12:34:56", "56"}, {0, "12:34:56", ""}, {7, "12:34:56", "2:34:56"},
      {8, "12:34:56", ""},   {255, "ab", ""},     {1, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(text::RightChars(c.n, c.s.c_str())), c.want) << int(c.n) << " of " << c.s;
  }
}

TEST(TextToInt, ReadsAWholeNumberOrGivesZero) {
  struct Case {
    std::string s;
    int16_t want;
  };
  const Case cases[] = {
      {"07", 7},    {" 42", 42},      {"-5", -5},
      {"", 0},      {"7x", 0},        {"x7", 0},
      {"+12", 12},  {"-", 0},         {"  ", 0},
      {"42 ", 0},   {"32767", 32767}, {"-32768", -32768},
      {"32768", 0}, {"999999", 0},    {"00", 0},
      {"59", 59},   {"1 2", 0},       {std::string(40, '9'), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::TextToInt(c.s.c_str()), c.want) << "'" << c.s << "'";
  }
}

TEST(RepeatChar, CountsAbove80GiveOneCharacter) {
  struct Case {
    uint8_t n;
    size_t want;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {79, 79}, {80, 80}, {81, 1}, {200, 1}, {255, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(Str(text::RepeatChar(c.n, 0xC4)), std::string(c.want, '\xC4')) << int(c.n);
  }
}

}  // namespace
