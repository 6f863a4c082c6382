#include "hosts/terminal/colour_choice.h"

namespace terminal {

bool ParseColourChoice(std::string_view text, ColourChoice& choice) {
  static constexpr struct {
    const char* name;
    ColourChoice choice;
  } kNames[] = {
      {"auto", ColourChoice::kAuto},       {"truecolor", ColourChoice::kTrueColour},
      {"palette", ColourChoice::kPalette}, {"256", ColourChoice::k256},
      {"16", ColourChoice::k16},           {"mono", ColourChoice::kMono},
  };
  for (const auto& n : kNames) {
    if (text == n.name) {
      choice = n.choice;
      return true;
    }
  }
  return false;
}

}  // namespace terminal
