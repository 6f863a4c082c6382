// Turns frames of the virtual PC into terminal output: only what changed since the last
// frame, with the colours of colour_mapping, the glyphs of glyphs and the sequences of
// sequence_writer.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "hosts/terminal/colour_mapping.h"
#include "hosts/terminal/output_options.h"
#include "hosts/terminal/sequence_writer.h"
#include "platform/host.h"

namespace terminal {

class Presenter {
 public:
  // utf8: the terminal takes UTF-8; otherwise glyphs fall back to ASCII and DEC line drawing.
  Presenter(ColourDepth depth, bool utf8);
  explicit Presenter(const PresenterOptions& options);

  // Shows the frames from now on in another way; the next frame (or Repaint) draws all.
  void SetOptions(const PresenterOptions& options);

  // The terminal's size in cells. A change repaints everything on the next frame.
  void SetSize(int cols, int rows);
  // What the terminal shows is unknown (cleared, or after a stop): repaint it all next time.
  void Invalidate();
  // Appends the bytes that take the terminal from the last frame to this one, in one
  // synchronized update; appends nothing when the terminal already shows it. damage is
  // what changed since the frame rendered before (the machine's); without it, anything
  // may have.
  void Render(const platform::Frame& frame, const platform::Damage& damage, std::string& out);
  void Render(const platform::Frame& frame, std::string& out) {
    Render(frame, platform::Damage::All(), out);
  }
  // Appends a full repaint of the last frame rendered (nothing before the first).
  void Repaint(std::string& out);

  // The cursor's shape was set since this presenter began.
  bool ShapeChanged() const { return shape_ >= 0; }

  // One row short still shows the page: all but one row of it (see ChooseLeftOut).
  bool TooSmall() const { return cols_ < platform::kColumns || rows_ < platform::kRows - 1; }

 private:
  // Where an update's parts begin in the output.
  struct Update {
    size_t begin = 0;      // the synchronized-update mark
    size_t body = 0;       // after it
    size_t slots_end = 0;  // after the slots' colours
  };
  using Looks = std::array<Look, platform::kColumns * platform::kRows>;

  void RenderNotice(std::string& out);
  void MoveTo(int x, int y, std::string& out);
  // On a terminal one row short, the page row not shown: a blank one (one all in one
  // colour first, the one left out before while it stays blank, else the furthest from
  // the cursor's row), else the row furthest from the cursor's; -1 on a tall enough one.
  int ChooseLeftOut(const platform::Frame& frame,
                    const std::array<Look, platform::kColumns * platform::kRows>& looks) const;
  // The steps of Render.
  void UpdatePens(const platform::Frame& frame);
  // The looks of the cells damage names (all of them when the colours changed); the
  // others keep what the terminal shows.
  Looks LooksOf(const platform::Frame& frame, const platform::Damage& damage) const;
  void SetSlots(const platform::Frame& frame, std::string& out);
  void ClearToBorder(uint32_t border, SequenceWriter& w);
  int DrawChanged(const Looks& looks, const platform::Damage& damage, bool all, SequenceWriter& w);
  void PlaceCursor(const platform::Frame& frame, std::string& out);
  void CloseUpdate(const Update& u, bool full, int runs, std::string& out);

  PresenterOptions options_;
  int ox_ = 0, oy_ = 0;      // where the page's top-left cell sits in the terminal
  uint16_t slots_sent_ = 0;  // bit i: slot i holds slot_colours_[i]
  std::array<platform::Rgb, 16> slot_colours_{};
  PenTable pens_;  // for frame_colours_
  std::array<platform::Rgb, 16> frame_colours_{};
  bool have_colours_ = false;
  uint32_t border_ = 0;  // the pen the border was painted with
  int cols_ = platform::kColumns;
  int rows_ = platform::kRows;
  bool valid_ = false;         // the terminal shows looks_
  bool notice_shown_ = false;  // the too-small notice is up for this size
  bool have_frame_ = false;
  platform::Frame frame_;
  std::array<Look, platform::kColumns * platform::kRows> looks_{};
  Pen pen_{};
  int cx_ = -1, cy_ = -1;  // the terminal's cursor, 0-based; -1 unknown
  int visible_ = -1;       // cursor shown: 1, hidden: 0, unknown: -1
  int shape_ = -1;         // the last cursor shape sent
  int left_out_ = -1;      // the page row not shown on a terminal one row short
};

}  // namespace terminal
