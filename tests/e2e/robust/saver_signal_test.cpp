// Signals while the saver runs, in real time: one program for each signal that ends a
// process by default, all left idle for two minutes at once, each ended by its signal
// once its clock shows. Each gives the terminal back and leaves nothing in its directory.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/robust/robust_support.h"

namespace {

using namespace robust;
using sqtest::PtyProgram;
using sqtest::VtScreen;

// The saver's wandering clock: hh:mm:ss somewhere on the screen.
bool ClockShown(const VtScreen& s) {
  static const std::regex kClock("[0-9][0-9]:[0-9][0-9]:[0-9][0-9]");
  for (int y = 1; y <= s.Rows(); ++y) {
    if (std::regex_search(s.Row(y), kClock)) return true;
  }
  return false;
}

TEST(SaverSignals, SignalDuringTheSaverRestoresTheTerminal) {
  struct Run {
    int sig;
    std::unique_ptr<ScratchDir> dir;
    std::unique_ptr<PtyProgram> program;
  };
  std::vector<Run> runs;
  for (const NamedSignal& n : kEndingSignals) {
    Run r{SignalNumber(n), std::make_unique<ScratchDir>(), nullptr};
    r.program = std::make_unique<PtyProgram>(Program(r.dir->Path()));
    runs.push_back(std::move(r));
  }
  for (Run& r : runs) ASSERT_TRUE(WaitForm(*r.program));
  for (Run& r : runs) {
    SCOPED_TRACE(strsignal(r.sig));
    // The saver starts after two idle minutes; the limit leaves room for a slow machine.
    ASSERT_TRUE(r.program->WaitFor(ClockShown, "the saver's clock", 240000));
    r.program->Signal(r.sig);
    sqtest::ExitStatus st = r.program->WaitExit();
    EXPECT_EQ(st.signal, r.sig) << "code " << st.code;
    ExpectGivenBack(*r.program);
    EXPECT_EQ(Entries(r.dir->Path()), std::vector<std::string>{});
  }
}

}  // namespace
