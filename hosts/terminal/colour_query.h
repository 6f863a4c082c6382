// The burst of queries that asks the terminal what it can show; its answers are read by
// the input reader and weighed by colour_policy.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/terminal/capabilities.h"

namespace terminal {

// How long to wait for the fence's answer before deciding without it (slow links).
constexpr int64_t kQueryWaitUs = 150'000;

// The queries in one burst, Primary Device Attributes last: a query not answered before
// it is not supported. Without ask_colours only the cursor's shape and the fence: when the
// colours are settled already. Without strings the fence alone: for a terminal that may
// print a control string as text (the Linux console, VT100-class devices).
std::string QueryBurst(bool ask_colours, bool strings);

// The terminal parses control strings (OSC, DCS) and ignores those it does not know: its
// entry names a capability only such terminals have, or no entry is known here (a newer
// emulator); never a VT100-class name or the Linux console.
bool ParsesStrings(const char* term, const TerminfoFacts& terminfo);

}  // namespace terminal
