// The one table of the input reader: a row for each form a terminal sends that means
// something here (keys, the keypad's, the keyboard modes' key forms, the paste marks,
// the answers to the start-up queries), and what the rows' actions make of a form.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hosts/terminal/caller_terminal.h"
#include "hosts/terminal/input_reader.h"
#include "hosts/terminal/terminal_answers.h"

namespace terminal {

enum class Shape : uint8_t { kCsi, kSs3, kString };
enum class Action : uint8_t {
  kKey,              // the row's key
  kCursorOrF3,       // F3 with modifiers, unless it is a cursor position report
  kPasteStart,       // the bracketed paste marks
  kPasteEnd,         //
  kKitty,            // CSI code ; modifiers u: the kitty keyboard protocol, formatOtherKeys
  kOtherKeys,        // CSI 27 ; modifiers ; code ~: modifyOtherKeys
  kWin32,            // CSI Vk ; Sc ; Uc ; Kd ; Cs ; Rc _: win32-input-mode's key records
  kPrimary,          // the answers to the queries: device attributes (the fence),
  kSecondary,        //   secondary device attributes,
  kStatus,           //   the read-back of the direct-colour background (DECRQSS),
  kCapabilities,     //   the terminal's own description (XTGETTCAP),
  kVersion,          //   its name and version (XTVERSION),
  kPalette,          //   the colours of the slots (OSC 4)
  kCtermAttributes,  // CTerm's own device attributes
};
constexpr int kPlain = -2;  // no first parameter, or 1 (a modifier may follow)
constexpr int kAny = -3;

struct Form {
  Shape shape;
  char lead;           // CSI: the private marker ('?', '>', or 0); string: its introducer
  char final;          // CSI and SS3: the final byte
  int param;           // CSI: the first parameter the row is for (kPlain, kAny or a number)
  const char* prefix;  // string: what its text begins with
  Action action;
  Key key;
};

// The first row for a complete sequence: a control sequence (CSI) or SS3 with its private
// marker, final byte and first parameter, or a string (lead: its introducer) by its text.
const Form* FindForm(Shape shape, char lead, char final, int first, std::string_view text);

// The forms a door's caller's terminal sends beside the common ones, from its own key
// table; they are read before the common ones. A terminal that has not said which it is
// gets those of them no other terminal sends for another key.
std::vector<KeySequence> CallerForms(CallerTerminal caller);

// Whether an extended key of this scan code is one the table gives: a key the form has.
bool TableHasScan(uint8_t scan);

// A key given as its Unicode code and xterm-style modifiers (kitty, modifyOtherKeys):
// what the PC's key gives; false for none (a chord with Alt and the like).
bool CodedKey(int code, int modifiers, int shifted, Key& key);
// A win32-input-mode record's parameters: Vk ; Sc ; Uc ; Kd ; Cs ; Rc.
bool Win32Key(const int* p, int count, Key& key);

// An answer's action on its text: a control sequence's parameters and final byte, or a
// string's text.
void TakeAnswer(Action action, std::string_view text, TerminalAnswers& answers);

}  // namespace terminal
