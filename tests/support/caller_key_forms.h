// The form's editing keys as each BBS terminal sends them, from the terminals' own key
// tables: SyncTERM src/conio/cterm.c (ansi_keys; DEL for Delete and BS for Backspace while
// DECBKM is set, its default; in doorway mode NUL and the key's scan code), IcyTerm
// crates/icy_engine_gui/src/key_map.rs (ANSI_KEY_MAP), fTelnet source/crt/Crt.ts
// (OnKeyDown), xterm.js src/common/input/Keyboard.ts (cursor keys in normal mode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hosts/terminal/caller_terminal.h"
#include "hosts/terminal/input_reader.h"
#include "platform/pc.h"

namespace sqtest {

using namespace std::string_literals;

// The keys, typed one after the other in every terminal below.
inline const terminal::Key kCallerKeys[] = {
    {0, platform::kScanLeft},
    {0, platform::kScanRight},
    {0, platform::kScanHome},
    {0, platform::kScanEnd},
    {0, platform::kScanIns},
    {0, platform::kScanDel},
    {platform::kKeyBackspace, 0},
    {0, platform::kScanF3},
    {platform::kKeyEnter, 0},
    {0, platform::kScanDown},
    {0, platform::kScanUp},
    {platform::kKeyTab, 0},
    {'a', 0},
    {platform::kKeyEsc, 0},
};
inline constexpr size_t kCallerKeyCount = sizeof kCallerKeys / sizeof kCallerKeys[0];
// Where in kCallerKeys each key is, for the tests that type them in another order.
enum CallerKey : size_t {
  kLeftKey,
  kRightKey,
  kHomeKey,
  kEndKey,
  kInsKey,
  kDelKey,
  kBackspaceKey,
  kF3Key,
  kEnterKey,
  kDownKey,
  kUpKey,
  kTabKey,
  kTextKey,
  kEscKey,
};

struct CallerKeyForms {
  const char* terminal;
  terminal::CallerTerminal caller;
  bool doorway;
  std::string sent[kCallerKeyCount];
};

// The silent row is an ANSI-BBS terminal over telnet that is not in binary mode (CR NUL).
inline const CallerKeyForms kCallerKeyForms[] = {
    {"SyncTERM",
     terminal::CallerTerminal::kSyncTerm,
     false,
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[K", "\x1b[@", "\x7f", "\b", "\x1b[13~", "\r", "\x1b[B",
      "\x1b[A", "\t", "a", "\x1b"}},
    {"SyncTERM in doorway mode",
     terminal::CallerTerminal::kSyncTerm,
     true,
     {"\0K"s, "\0M"s, "\0G"s, "\0O"s, "\0R"s, "\0S"s, "\b", "\0="s, "\r", "\0P"s, "\0H"s, "\t", "a",
      "\x1b"}},
    {"IcyTerm",
     terminal::CallerTerminal::kIcyTerm,
     false,
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[K", "\x1b[@", "\x7f", "\b", "\x1b[OR", "\r", "\x1b[B",
      "\x1b[A", "\t", "a", "\x1b"}},
    {"fTelnet",
     terminal::CallerTerminal::kFTelnet,
     false,
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[K", "\x1b@", "\x7f", "\b", "\x1bOR", "\r\n", "\x1b[B",
      "\x1b[A", "\t", "a", "\x1b"}},
    {"xterm.js",
     terminal::CallerTerminal::kXtermJs,
     false,
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r",
      "\x1b[B", "\x1b[A", "\t", "a", "\x1b"}},
    {"an ANSI-BBS terminal that answers nothing",
     terminal::CallerTerminal::kSilent,
     false,
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[K", "\x1b[@", "\x1b[3~", "\b", "\x1bOR", "\r\0"s,
      "\x1b[B", "\x1b[A", "\t", "a", "\x1b"}},
    {"xterm behind a telnet client",
     terminal::CallerTerminal::kOther,
     false,
     {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~", "\x7f", "\x1bOR", "\r\0"s,
      "\x1b[B", "\x1b[A", "\t", "a", "\x1b"}},
};

}  // namespace sqtest
