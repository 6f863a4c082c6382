#include "hosts/terminal/cursor_shape.h"

#include <string_view>

namespace terminal {

const char* CursorShapeSequence(bool block, PaletteKind kind) {
  if (kind == PaletteKind::kLinux) return block ? "\x1b[?6c" : "\x1b[?2c";
  return block ? "\x1b[2 q" : "\x1b[4 q";
}

std::string CursorRestore(const TerminalAnswers& answers, PaletteKind kind, bool changed) {
  if (kind == PaletteKind::kLinux) return changed ? "\x1b[?0c" : "";
  if (answers.cursor_style >= 0) return "\x1b[" + std::to_string(answers.cursor_style) + " q";
  if (!changed) return {};
  // urxvt (85) and mlterm (24) take 0 as a blinking block, yet start with a steady one.
  std::string_view model = answers.has_secondary ? std::string_view(answers.secondary) : "";
  model = model.substr(0, model.find(';'));
  if (model == "85" || model == "24") return "\x1b[2 q";
  return "\x1b[0 q";
}

}  // namespace terminal
