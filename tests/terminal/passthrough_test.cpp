/*
 * Checks how output gets through GNU screen to the terminal around it: when screen is recognised,
 * how palette commands are wrapped in ESC P ... ESC \, and how the wrapped query burst ends.
 */
#include "hosts/terminal/passthrough.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ScreenPassthrough, KnowsScreenAndWrapsEveryPaletteCommand) {
  struct Inside {
    const char* term;
    const char* sty;
    bool inside;
  };
  for (const Inside& c :
       {Inside{"screen", "4242.pts-0.host", true}, Inside{"screen-256color", "1.x", true},
        Inside{"screen", nullptr, false}, Inside{"screen", "", false},
        Inside{"tmux-256color", "1.x", false}, Inside{nullptr, "1.x", false}}) {
    EXPECT_EQ(terminal::InsideScreen(c.term, c.sty), c.inside)
        << (c.term ? c.term : "-") << " " << (c.sty ? c.sty : "-");
  }
  struct Wrap {
    std::string in, out;
  };
  // Each palette command gets an envelope of its own, while the colour change between them stays
  // outside for screen itself to act on.
  const Wrap cases[] = {
      {"a\x1b]4;1;rgb:00/00/aa\a\x1b[31mb\x1b]104\a",
       "a\x1bP\x1b]4;1;rgb:00/00/aa\a\x1b\\\x1b[31mb\x1bP\x1b]104\a\x1b\\"},
      {"\x1b[H\x1b[2J", "\x1b[H\x1b[2J"},                    // nothing to pass on
      {"x\x1b]4;1;rgb:00/00/aa", "x\x1b]4;1;rgb:00/00/aa"},  // not ended: left as it is
      {"", ""},
  };
  for (const Wrap& c : cases) EXPECT_EQ(terminal::ThroughScreen(c.in), c.out);
  // The burst asks the outer terminal only, the fence last.
  std::string burst = terminal::ScreenQueryBurst();
  EXPECT_EQ(burst.substr(burst.size() - 7), "\x1bP\x1b[c\x1b\\");
  // The first match is also the last: five bytes from the end, inside the final envelope.
  EXPECT_EQ(burst.find("\x1b[c"), burst.size() - 5) << "no fence screen would answer itself";
}

}  // namespace
