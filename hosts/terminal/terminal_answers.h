// What the terminal answered to the start-up queries, as the input reader collects it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/host.h"

namespace terminal {

struct TerminalAnswers {
  bool fenced = false;          // the device attributes came
  bool direct_colour = false;   // the direct-colour background was read back exactly
  bool rgb_capability = false;  // the terminal's own description says direct colour
  uint16_t slots_known = 0;     // bit i: the colour of slot i was told
  std::array<platform::Rgb, 16> slots{};
  // Each told colour as given, at its full precision ("rgb:1234/5678/9abc"), to give back.
  std::array<std::string, 16> slot_answers{};
  std::string version;      // the name and version it gave, if any
  std::string primary;      // the primary device attributes' parameters, without '?' and 'c'
  char primary_marker = 0;  // what came before them: '?', or '=' (CTerm, IcyTerm)
  bool has_secondary = false;
  std::string secondary;  // the secondary device attributes' parameters, likewise
  int cursor_style = -1;  // the cursor's shape as it was (DECSCUSR's number); -1 untold
  // The first cursor position report (1-based); 0 untold. A door's first one is from the
  // far corner: the screen's size.
  int cursor_row = 0;
  int cursor_column = 0;
  // The column of a later report on the second row (after a door wrote one character
  // there in UTF-8); 0 untold.
  int probe_column = 0;
  // CTerm's own device attributes (CSI < 0 ; Ps... c): bit n for each Ps n below 32.
  bool cterm_told = false;
  uint32_t cterm_attributes = 0;
};

}  // namespace terminal
