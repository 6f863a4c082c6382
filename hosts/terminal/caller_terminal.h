// The terminals a board's callers use, as a door tells them apart by their answers: the
// board's TERM names its own setting, not the caller's terminal.
#pragma once

#include <cstdint>

namespace terminal {

enum class CallerTerminal : uint8_t {
  kSilent,    // nothing answered: an ANSI-BBS terminal, sent nothing it may show as text
  kSyncTerm,  // answers its device attributes as CTerm
  kIcyTerm,
  kFTelnet,
  kXtermJs,
  kOther,  // answered, as none of these
};

}  // namespace terminal
