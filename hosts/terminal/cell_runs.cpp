// The writer's run of cells in the fewest bytes: the cheapest way through the pens a run
// may be written with.
#include "hosts/terminal/glyphs.h"
#include "hosts/terminal/pen_bytes.h"
#include "hosts/terminal/sequence_writer.h"
#include "platform/pc.h"

#include <cstdio>

namespace terminal {

namespace {

// Blanks from this many on are erased and stepped over (CSI n X, CSI n C) when the erase
// fills in the pen's background.
constexpr int kMinErase = 10;

// The half blocks and the mirror that shows the same cell with the colours swapped.
uint8_t MirrorBlock(uint8_t glyph) {
  switch (glyph) {
    case 220:  // lower half
      return 223;
    case 223:  // upper half
      return 220;
    case 221:  // left half
      return 222;
    case 222:  // right half
      return 221;
    default:
      return 0;
  }
}

}  // namespace

int SequenceWriter::Cells(const Look* looks, const bool* shown, int count) {
  // The cheapest way through the run: for each pen reachable after each cell (and
  // whether that cell was stepped over), its cost so far and how it was reached.
  constexpr int kMaxPens = 24;
  constexpr uint8_t kStepOver = 2;  // the option of a cell the terminal already shows
  struct Way {
    Pen pen;
    uint8_t over;  // cells stepped over just before, counted up to 2
    unsigned cost;
  };
  struct Step {
    uint8_t from;
    uint8_t option;
  };
  if (count <= 0) return 0;
  if (count > platform::kColumns) {
    int runs = Cells(looks, shown, platform::kColumns);
    return runs + Cells(looks + platform::kColumns, shown ? shown + platform::kColumns : nullptr,
                        count - platform::kColumns);
  }
  auto options = [&](const Look& look, Look opt[2]) {
    opt[0] = look;
    int n = 1;
    const bool blocks = charset != Charset::kOther;
    if (look.fg == kPenAny) {
      if (blocks && IsColour(look.bg)) {
        opt[1] = Look{kFullBlock, false, look.bg, kPenAny};
        n = 2;
      }
    } else if (uint8_t mirror = MirrorBlock(look.glyph);
               mirror != 0 && blocks && !look.blink && IsColour(look.fg) && IsColour(look.bg)) {
      opt[1] = Look{mirror, false, look.bg, look.fg};
      n = 2;
    }
    if (bright == BrightCodes::kBold) {
      // Only the dark eight behind: the ways with a bright background go, and where none
      // is left the dark one of the same hue stands in.
      auto dark = [](const Look& l) { return !(IsSlot(l.bg) && (l.bg & 8) != 0); };
      if (n == 2 && !dark(opt[1])) n = 1;
      if (!dark(opt[0])) {
        if (n == 2) {
          opt[0] = opt[1];
          n = 1;
        } else {
          opt[0].bg &= ~8u;
        }
      }
    }
    return n;
  };
  auto glyph_bytes = [&](uint8_t code) -> unsigned {
    return code >= 0x20 && code < 0x7F ? 1u : GlyphFor(code, charset).len;
  };
  Way ways[2][kMaxPens];
  int ways_count[2] = {1, 0};
  ways[0][0] = Way{pen, 0, 0};
  Step steps[platform::kColumns][kMaxPens];
  for (int i = 0; i < count; ++i) {
    const Way* from = ways[i & 1];
    Way* to = ways[(i + 1) & 1];
    int& n = ways_count[(i + 1) & 1];
    n = 0;
    Look opts[2];
    const int option_count = options(looks[i], opts);
    const bool may_step = shown != nullptr && shown[i] && i > 0 && i < count - 1;
    auto reach = [&](int f, uint8_t o, const Way& way) {
      int at = 0;
      while (at < n && !(to[at].pen.fg == way.pen.fg && to[at].pen.bg == way.pen.bg &&
                         to[at].pen.blink == way.pen.blink && to[at].over == way.over)) {
        ++at;
      }
      if (at == n) {
        if (n == kMaxPens) {
          // Full: the dearest way gives its place to a cheaper one.
          at = 0;
          for (int k = 1; k < n; ++k) {
            if (to[k].cost > to[at].cost) at = k;
          }
          if (to[at].cost <= way.cost) return;
        } else {
          ++n;
        }
      } else if (to[at].cost <= way.cost) {
        return;
      }
      to[at] = way;
      steps[i][at] = Step{static_cast<uint8_t>(f), o};
    };
    for (int f = 0; f < ways_count[i & 1]; ++f) {
      const Way& w = from[f];
      for (int o = 0; o < option_count; ++o) {
        reach(f, static_cast<uint8_t>(o),
              Way{PenAfter(w.pen, opts[o], bright), 0,
                  w.cost + PenBytes(w.pen, opts[o], bright) + glyph_bytes(opts[o].glyph)});
      }
      // A move forward, CSI n C: three bytes for one cell, four from two on.
      if (may_step) {
        reach(f, kStepOver,
              Way{w.pen, static_cast<uint8_t>(w.over < 2 ? w.over + 1 : 2),
                  w.cost + (w.over == 0 ? 3u : (w.over == 1 ? 1u : 0u))});
      }
    }
  }
  int best = 0;
  const Way* last = ways[count & 1];
  for (int k = 1; k < ways_count[count & 1]; ++k) {
    if (last[k].cost < last[best].cost) best = k;
  }
  uint8_t chosen[platform::kColumns];
  for (int i = count - 1; i >= 0; --i) {
    chosen[i] = steps[i][best].option;
    best = steps[i][best].from;
  }
  int runs = 1;
  for (int i = 0; i < count;) {
    if (chosen[i] == kStepOver) {
      int over = 0;
      while (chosen[i + over] == kStepOver) ++over;
      AppendMove(out, 0, 0, over, 0);
      i += over;
      ++runs;
      continue;
    }
    Look opts[2];
    options(looks[i], opts);
    const Look& cell = opts[chosen[i]];
    int same = 1;
    if (erase_in_pen && cell.fg == kPenAny) {
      while (i + same < count && chosen[i + same] == 0 && looks[i + same] == cell) ++same;
    }
    if (same >= kMinErase) {
      // CSI n X erases in the pen's background and leaves the cursor where it is.
      SetPen(cell);
      char buf[16];
      int n = std::snprintf(buf, sizeof buf, "\x1b[%dX", same);
      out.append(buf, static_cast<size_t>(n));
      AppendMove(out, 0, 0, same, 0);
      i += same;
      continue;
    }
    Cell(cell);
    ++i;
  }
  return runs;
}

}  // namespace terminal
