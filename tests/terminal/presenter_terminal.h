// A presenter drawing into an in-process terminal, for the tests of what it sends.
#pragma once

#include <string>

#include "hosts/terminal/presenter.h"
#include "tests/support/vt_screen.h"

namespace sqtest {

struct Terminal {
  explicit Terminal(terminal::ColourDepth depth = terminal::ColourDepth::kTrueColour,
                    bool utf8 = true, int cols = 80, int rows = 25)
      : presenter(depth, utf8), screen(cols, rows) {
    presenter.SetSize(cols, rows);
  }
  explicit Terminal(const terminal::PresenterOptions& options)
      : presenter(options), screen(80, 25) {
    presenter.SetSize(80, 25);
  }
  // Renders and returns the bytes it took.
  std::string Show(const platform::Frame& f) {
    std::string out;
    presenter.Render(f, out);
    screen.Feed(out);
    return out;
  }
  terminal::Presenter presenter;
  VtScreen screen;
};

}  // namespace sqtest
