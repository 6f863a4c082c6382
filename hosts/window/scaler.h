// Enlarges the text-mode picture to the window: by whole numbers with nearest pixels, and
// the rest of the way with linear blending, so glyphs stay crisp at any size and a
// whole-number scale is nearest pixels alone.
#pragma once

#include <cstdint>
#include <vector>

#include "hosts/window/text_mode.h"

namespace window {

// For each destination position along one axis: the two source positions it blends and
// the weight of the second (0..256).
struct AxisMap {
  std::vector<int> first, second;
  std::vector<uint16_t> weight;
  int Size() const { return static_cast<int>(first.size()); }
};

AxisMap MapAxis(int source_size, int dest_size);

// The destination positions [from, to) that read any source position in [s0, s1).
void AffectedRange(const AxisMap& map, int s0, int s1, int& from, int& to);

// Writes destination pixels [x0, x1) x [y0, y1) as XRGB8888 into dest, whose rows are
// pitch pixels apart; (0, 0) of the map is dest[0].
void ScaleInto(const Picture& source, const AxisMap& xs, const AxisMap& ys, int x0, int x1, int y0,
               int y1, uint32_t* dest, int pitch);

}  // namespace window
