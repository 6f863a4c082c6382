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
  // The cell shows one colour all over: a blank in it, or a full block in it. -1 when
  // it shows more than one; else the index when set as one (the background's or the
  // block's), and the colour in c.
  bool OneColour(int x, int y, Rgb& c) const;
  int OneColourIndex(int x, int y) const;

  int CursorX() const;  // 1-based
  int CursorY() const;
  bool CursorVisible() const { return cursor_visible_; }
  Shape CursorShape() const { return shape_; }
  bool AltScreen() const { return alt_screen_; }
  int Bells() const { return bells_; }

  // Every row, numbered, for failure messages.
  std::string Dump() const;

  // The 16 slots, which OSC 4 sets (and queries, when answering is on) and OSC 104 resets.
  Rgb Slot(int i) const;
  int SlotSets() const { return slot_sets_; }      // slots set so far
  int SlotResets() const { return slot_resets_; }  // resets of all slots so far
  // Answer OSC 4 queries as a terminal with a palette does.
  void AnswerPaletteQueries(bool on) { answer_palette_ = on; }
  // What the terminal answered since the last call (device attributes and the like).
  std::string TakeReplies();

 private:
  static int OnTermProp(int prop, const void* value, void* self);
  static int OnBell(void* self);
  static int OnOsc(const char* command, size_t size, void* self);
  static void OnOutput(const char* bytes, size_t size, void* self);

  VTerm* vt_;
  VTermScreen* screen_;
  int cols_, rows_;
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  Shape shape_ = Shape::kUnknown;
  int bells_ = 0;
  int slot_sets_ = 0;
  int slot_resets_ = 0;
  bool answer_palette_ = false;
  Rgb initial_[16];
  std::string replies_;
};

// Columns x .. x+count-1 of row y, as UTF-8.
std::string Cells(const VtScreen& s, int x, int y, int count);

}  // namespace sqtest
