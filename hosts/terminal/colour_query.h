// The burst of queries that asks the terminal what it can show; its answers are read by
// the input reader and weighed by colour_policy.
#pragma once

#include <cstdint>
#include <string>

namespace terminal {

// How long to wait for the fence's answer before deciding without it (slow links).
constexpr int64_t kQueryWaitUs = 150'000;

// The queries in one burst, Primary Device Attributes last: a query not answered before
// it is not supported. Without ask_colours only the fence: when the colours are settled
// already, and on the Linux console, which prints what it cannot parse.
std::string QueryBurst(bool ask_colours);

}  // namespace terminal
