// Scaling the picture to the window: whole numbers are nearest pixels, a uniform area keeps
// its exact colour, and a changed region touches only the pixels said to read it.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/window/scaler.h"

namespace {

using window::AxisMap;
using window::Picture;

Picture Pattern(int w, int h) {
  Picture p;
  p.width = w;
  p.height = h;
  p.pixels.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      p.pixels[static_cast<size_t>(y) * w + x] =
          static_cast<uint32_t>((x * 37 + y * 101) * 2654435761u) & 0xFFFFFF;
    }
  }
  return p;
}

std::vector<uint32_t> Scale(const Picture& p, int w, int h) {
  AxisMap xs = window::MapAxis(p.width, w), ys = window::MapAxis(p.height, h);
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  window::ScaleInto(p, xs, ys, 0, w, 0, h, out.data(), w);
  return out;
}

TEST(Scaler, WholeNumbersAreNearestPixels) {
  Picture p = Pattern(72, 40);
  for (int k : {1, 2, 3}) {
    std::vector<uint32_t> out = Scale(p, 72 * k, 40 * k);
    for (int y = 0; y < 40 * k; ++y) {
      for (int x = 0; x < 72 * k; ++x) {
        ASSERT_EQ(out[static_cast<size_t>(y) * 72 * k + x], p.At(x / k, y / k))
            << "scale " << k << " at " << x << "," << y;
      }
    }
  }
}

TEST(Scaler, UniformAreasKeepTheirExactColour) {
  Picture p;
  p.width = 72;
  p.height = 40;
  p.pixels.assign(72 * 40, 0x0000AA);
  for (auto [w, h] : {std::pair{96, 54}, {100, 75}, {50, 30}, {200, 150}}) {
    for (uint32_t v : Scale(p, w, h)) ASSERT_EQ(v, 0x0000AAu) << w << "x" << h;
  }
}

TEST(Scaler, OtherSizesBlendOnlyBetweenNeighbours) {
  Picture p;
  p.width = 2;
  p.height = 1;
  p.pixels = {0x000000, 0xFFFFFF};
  std::vector<uint32_t> out = Scale(p, 5, 1);
  EXPECT_EQ(out.front(), 0x000000u);
  EXPECT_EQ(out.back(), 0xFFFFFFu);
  for (size_t i = 1; i < out.size(); ++i) EXPECT_GE(out[i] & 0xFF, out[i - 1] & 0xFF);
}

TEST(Scaler, AChangeStaysWithinItsAffectedRange) {
  Picture before = Pattern(72, 40);
  for (auto [w, h] : {std::pair{96, 54}, {144, 108}, {216, 162}, {60, 45}, {72, 54}}) {
    for (auto [c0, c1] : {std::pair{0, 9}, {27, 36}, {63, 72}}) {
      Picture after = before;
      for (int y = 16; y < 32; ++y) {
        for (int x = c0; x < c1; ++x) after.pixels[static_cast<size_t>(y) * 72 + x] ^= 0x808080;
      }
      std::vector<uint32_t> a = Scale(before, w, h), b = Scale(after, w, h);
      int x0, x1, y0, y1;
      window::AffectedRange(window::MapAxis(72, w), c0, c1, x0, x1);
      window::AffectedRange(window::MapAxis(40, h), 16, 32, y0, y1);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          size_t i = static_cast<size_t>(y) * w + x;
          bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
          if (!inside) {
            ASSERT_EQ(a[i], b[i]) << w << "x" << h << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

}  // namespace
