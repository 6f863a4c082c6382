// An in-process terminal (libvterm) to feed the program's output into and read back:
// glyphs, colours, cursor and modes, as a real terminal would show them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace sqtest {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Cursor shapes as the terminal was told them.
enum class Shape { kUnknown, kBlock, kUnderline, kBar };

class VtScreen {
 public:
  VtScreen(int cols, int rows);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void Feed(std::string_view bytes);
  void Resize(int cols, int rows);
  int Cols() const { return cols_; }
  int Rows() const { return rows_; }

  // Cells are addressed 1-based, (1,1) top left.
  char32_t Char(int x, int y) const;  // an empty cell reads as a space
  std::string Utf8(int x, int y) const;
  int Cp437(int x, int y) const;  // the PC code of the glyph; -1 when it has none
  // Characters of a row as UTF-8, trailing blanks trimmed.
  std::string Row(int y) const;
  Rgb Fg(int x, int y) const;  // resolved to RGB, default colours included
  Rgb Bg(int x, int y) const;
  bool FgDefault(int x, int y) const;  // the terminal's own colour, not set by SGR
  bool BgDefault(int x, int y) const;
  int FgIndex(int x, int y) const;  // palette index when set as one; -1 otherwise
  int BgIndex(int x, int y) const;
  bool Blink(int x, int y) const;

  int CursorX() const;  // 1-based
  int CursorY() const;
  bool CursorVisible() const { return cursor_visible_; }
  Shape CursorShape() const { return shape_; }
  bool AltScreen() const { return alt_screen_; }
  int Bells() const { return bells_; }

  // Every row, numbered, for failure messages.
  std::string Dump() const;

 private:
  static int OnTermProp(int prop, const void* value, void* self);
  static int OnBell(void* self);

  VTerm* vt_;
  VTermScreen* screen_;
  int cols_, rows_;
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  Shape shape_ = Shape::kUnknown;
  int bells_ = 0;
};

}  // namespace sqtest
