// The Linux text console's rules for what a program writes, as its kernel's vt.c plays
// them: the SGR state (bold from 90-97 kept until 0 or 22, 100-107 as dark backgrounds,
// the blink bit a bright background on a framebuffer console), its 16 palette slots set by
// ESC ] P and reset by ESC ] R, its cursor form ESC [ ? n c, UTF-8 or 8-bit mode with the
// DEC graphics of G0/G1, and erasing in the pen's background. No alternate screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/vt_screen.h"

namespace sqtest {

class LinuxConsole {
 public:
  // utf8: the console decodes UTF-8 (its default); otherwise bytes go through G0/G1.
  // blink_is_bright: the blink bit shows as a bright background (a framebuffer console);
  // false plays an eight-colour terminal, whose bold alone brightens.
  explicit LinuxConsole(bool utf8, int cols = 80, int rows = 25, bool blink_is_bright = true);

  void Feed(std::string_view bytes);

  int Cols() const { return cols_; }
  int Rows() const { return rows_; }
  // Cells 1-based, as VtScreen.
  char32_t Char(int x, int y) const;
  Rgb Fg(int x, int y) const;
  Rgb Bg(int x, int y) const;
  int CursorX() const { return x_ + 1; }
  int CursorY() const { return y_ + 1; }
  bool CursorVisible() const { return cursor_visible_; }
  int CursorForm() const { return cursor_form_; }  // the last ESC [ ? n c; 0 default
  Rgb Slot(int i) const { return palette_[static_cast<size_t>(i)]; }
  int PaletteResets() const { return palette_resets_; }
  // Bytes the console took for text that a terminal of the xterm kind would not print:
  // printed characters that came from a sequence the console does not parse.
  std::string Dump() const;

 private:
  struct Cell {
    char32_t ch = ' ';
    uint8_t attr = 0x07;  // VGA order: foreground low nibble, background high (bit 7 blink)
  };
  void Print(char32_t c);
  void Control(uint8_t c);
  void Csi(uint8_t final);
  void Sgr();
  void Erase(int from, int to);  // cell indexes, to exclusive
  uint8_t Attr() const;
  uint8_t EraseAttr() const;
  Cell& At(int x, int y) { return cells_[static_cast<size_t>(y * cols_ + x)]; }
  const Cell& At(int x, int y) const { return cells_[static_cast<size_t>(y * cols_ + x)]; }
  Rgb VgaColour(int vga) const;

  enum class State { kNormal, kEsc, kCsi, kCsiIgnore, kOscStart, kPalette, kCharset };
  bool utf8_;
  int cols_, rows_;
  bool blink_is_bright_;
  std::array<Cell, 80 * 60> cells_{};
  std::array<Rgb, 16> palette_{};
  int x_ = 0, y_ = 0;
  bool need_wrap_ = false, autowrap_ = true;
  uint8_t colour_ = 0x07;  // VGA order, as the kernel keeps it
  int intensity_ = 1;      // 0 half, 1 normal, 2 bold
  bool blink_ = false, reverse_ = false, underline_ = false, italic_ = false;
  bool cursor_visible_ = true;
  int cursor_form_ = 0;
  int palette_resets_ = 0;
  State state_ = State::kNormal;
  bool question_ = false;
  int params_[16] = {};
  int nparams_ = 0;
  std::string palette_text_;
  int charset_target_ = 0;  // which of G0/G1 an ESC ( or ESC ) sets
  bool g_dec_[2] = {false, false};
  int shift_ = 0;  // G0 or G1 in use
  uint32_t utf_char_ = 0;
  int utf_count_ = 0;
  int saved_x_ = 0, saved_y_ = 0;
};

}  // namespace sqtest
