#include "hosts/window/scaler.h"

#include <algorithm>

namespace window {
namespace {

uint32_t Blend(uint32_t p, uint32_t q, uint32_t w) {
  if (w == 0) return p;
  uint32_t v = 256 - w;
  uint32_t rb = ((p & 0xFF00FF) * v + (q & 0xFF00FF) * w) >> 8;
  uint32_t g = ((p & 0x00FF00) * v + (q & 0x00FF00) * w) >> 8;
  return (rb & 0xFF00FF) | (g & 0x00FF00);
}

}  // namespace

AxisMap MapAxis(int source_size, int dest_size) {
  AxisMap m;
  m.first.resize(dest_size);
  m.second.resize(dest_size);
  m.weight.resize(dest_size);
  int k = std::max(1, dest_size / source_size);
  int64_t big = int64_t{source_size} * k;  // the picture enlarged by the whole number
  for (int d = 0; d < dest_size; ++d) {
    // Centre of the destination pixel in the enlarged picture, in 1/256ths.
    int64_t u = ((2 * int64_t{d} + 1) * big * 256) / (2 * int64_t{dest_size}) - 128;
    u = std::clamp<int64_t>(u, 0, (big - 1) * 256);
    int64_t i = u / 256;
    int64_t j = std::min(i + 1, big - 1);
    m.first[d] = static_cast<int>(i / k);
    m.second[d] = static_cast<int>(j / k);
    m.weight[d] = m.first[d] == m.second[d] ? 0 : static_cast<uint16_t>(u % 256);
  }
  return m;
}

void AffectedRange(const AxisMap& map, int s0, int s1, int& from, int& to) {
  from = map.Size();
  to = 0;
  for (int d = 0; d < map.Size(); ++d) {
    bool reads = (map.first[d] >= s0 && map.first[d] < s1) ||
                 (map.weight[d] != 0 && map.second[d] >= s0 && map.second[d] < s1);
    if (reads) {
      from = std::min(from, d);
      to = d + 1;
    }
  }
  if (to <= from) from = to = 0;
}

void ScaleInto(const Picture& source, const AxisMap& xs, const AxisMap& ys, int x0, int x1, int y0,
               int y1, uint32_t* dest, int pitch) {
  for (int y = y0; y < y1; ++y) {
    const uint32_t* top = &source.pixels[static_cast<size_t>(ys.first[y]) * source.width];
    const uint32_t* bottom = &source.pixels[static_cast<size_t>(ys.second[y]) * source.width];
    uint32_t wy = ys.weight[y];
    uint32_t* out = dest + static_cast<size_t>(y) * pitch;
    for (int x = x0; x < x1; ++x) {
      int a = xs.first[x], b = xs.second[x];
      uint32_t wx = xs.weight[x];
      uint32_t upper = Blend(top[a], top[b], wx);
      out[x] = wy == 0 ? upper : Blend(upper, Blend(bottom[a], bottom[b], wx), wy);
    }
  }
}

}  // namespace window
