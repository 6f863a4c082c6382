// The cursor's shape: how it is set on each kind of terminal, and how it is given back.
#pragma once

#include <string>

#include "hosts/terminal/output_options.h"
#include "hosts/terminal/terminal_answers.h"

namespace terminal {

// Sets a steady block (overwrite) or a steady underline (insert): DECSCUSR, or the Linux
// console's own form (ESC [ ? n c), which swallows DECSCUSR.
const char* CursorShapeSequence(bool block, PaletteKind kind);

// What gives the cursor its shape back at the end: the shape the terminal told, else,
// once the program changed it (changed), the terminal's default; empty when there is
// nothing to give back.
std::string CursorRestore(const TerminalAnswers& answers, PaletteKind kind, bool changed);

}  // namespace terminal
