#include "hosts/terminal/colour_mapping.h"

#include <cmath>
#include <cstdlib>

namespace terminal {

namespace {

using platform::Rgb;

// The VGA's 16 colours, as its DAC shows them by default.
constexpr Rgb kVga[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};
// VGA colour order (blue bit first) to ANSI order (red bit first).
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Below this a pair is hard to tell apart; kept wherever the frame's own colours reach it.
constexpr double kMinContrast = 3.0;
// Light backgrounds (green, cyan, brown, light grey) become reverse video without colours.
constexpr double kLightBackground = 0.12;

int Dist2(Rgb a, int r, int g, int b) {
  int dr = a.r - r, dg = a.g - g, db = a.b - b;
  return dr * dr + dg * dg + db * db;
}

int Dist2(Rgb a, Rgb b) {
  return Dist2(a, b.r, b.g, b.b);
}

double Linear(uint8_t v) {
  static const auto kTable = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) {
      double c = i / 255.0;
      t[static_cast<size_t>(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return kTable[v];
}

double Luminance(Rgb c) {
  return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}

double ContrastOf(double la, double lb) {
  return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

struct PenBuilder : PenTable {
  void Build(const std::array<Rgb, 16>& colours, const PresenterOptions& o) {
    switch (o.depth) {
      case ColourDepth::kTrueColour:
        for (int b = 0; b < 8; ++b) {
          bg[b] = RgbPen(colours[b]);
          for (int f = 0; f < 16; ++f) fg[b][f] = RgbPen(colours[f]);
        }
        return;
      case ColourDepth::kPalette:
        for (int b = 0; b < 8; ++b) {
          bg[b] = kPenSlot | static_cast<uint32_t>(SlotOf(b));
          for (int f = 0; f < 16; ++f) fg[b][f] = kPenSlot | static_cast<uint32_t>(SlotOf(f));
        }
        return;
      case ColourDepth::kMono:
        for (int b = 0; b < 8; ++b) {
          bool reverse = Luminance(kVga[b]) > kLightBackground && !(colours[b] == Rgb{});
          bg[b] = kPenMono | (reverse ? 1u : 0u);
          for (int f = 0; f < 16; ++f) {
            fg[b][f] = kPenMono | (f >= 8 ? 1u : 0u);
            hidden[b][f] = colours[f] == colours[b];
          }
        }
        return;
      case ColourDepth::k256:
      case ColourDepth::kAnsi16:
        break;
    }
    Nearest(colours, o);
  }

  static uint32_t PenOf(int index, ColourDepth depth) {
    return (depth == ColourDepth::kAnsi16 ? kPenSlot : kPen256) | static_cast<uint32_t>(index);
  }

  // Nearest colours among what the terminal shows, the foreground moved where a pair
  // would lose the contrast the frame gives it.
  void Nearest(const std::array<Rgb, 16>& colours, const PresenterOptions& o) {
    const bool is16 = o.depth == ColourDepth::kAnsi16;
    const int count = is16 ? 16 : 256;
    Rgb cand[256];
    double lum[256];
    bool usable[256];
    for (int i = 0; i < count; ++i) {
      cand[i] = TerminalColour(o, i);
      lum[i] = Luminance(cand[i]);
      // Below 16 only slots the terminal told, in 256 colours: the rest are guesses.
      usable[i] = is16 || i >= 16 || (o.slots_known >> i & 1) != 0;
    }
    auto nearest = [&](Rgb c) {
      if (!is16 && o.slots_known == 0) return Nearest256(c);
      int best = -1, best_d = 0;
      for (int i = 0; i < count; ++i) {
        if (!usable[i]) continue;
        int d = Dist2(c, cand[i]);
        if (best < 0 || d < best_d) {
          best = i;
          best_d = d;
        }
      }
      return best;
    };
    int near[16];
    for (int i = 0; i < 16; ++i) {
      // Without the terminal's own palette, 16 colours stay in the VGA's order.
      near[i] = is16 && o.slots_known == 0 ? SlotOf(Nearest16(colours[i])) : nearest(colours[i]);
    }
    // Eight colours: the backgrounds among the dark eight.
    const bool eight = is16 && o.bright == BrightCodes::kBold;
    auto nearest_dark = [&](Rgb c) {
      int best = 0, best_d = Dist2(c, cand[0]);
      for (int i = 1; i < 8; ++i) {
        int d = Dist2(c, cand[i]);
        if (d < best_d) {
          best = i;
          best_d = d;
        }
      }
      return best;
    };
    for (int b = 0; b < 8; ++b) {
      const int nb = eight ? nearest_dark(colours[b]) : near[b];
      bg[b] = PenOf(nb, o.depth);
      double lb = lum[nb];
      for (int f = 0; f < 16; ++f) {
        int pick = near[f];
        double want = ContrastOf(Luminance(colours[f]), Luminance(colours[b]));
        if (want >= kMinContrast && ContrastOf(lum[pick], lb) < kMinContrast) {
          int best = -1, best_d = 0;
          double best_c = 0;
          for (int i = 0; i < count; ++i) {
            if (!usable[i]) continue;
            double c = ContrastOf(lum[i], lb);
            int d = Dist2(colours[f], cand[i]);
            bool ok = c >= kMinContrast;
            bool best_ok = best >= 0 && best_c >= kMinContrast;
            if (best < 0 || (ok && !best_ok) || (ok && best_ok && d < best_d) ||
                (!ok && !best_ok && c > best_c)) {
              best = i;
              best_d = d;
              best_c = c;
            }
          }
          pick = best;
        }
        fg[b][f] = PenOf(pick, o.depth);
      }
    }
  }

  static uint32_t RgbPen(Rgb c) {
    return kPenRgb | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
  }
};

}  // namespace

int SlotOf(int vga) {
  return kAnsiOf[vga & 7] | (vga & 8);
}

PenTable MakePens(const std::array<Rgb, 16>& colours, const PresenterOptions& options) {
  PenBuilder pens;
  pens.Build(colours, options);
  return pens;
}

int Nearest256(Rgb c) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto level = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
    }
    return best;
  };
  int r = level(c.r), g = level(c.g), b = level(c.b);
  int cube = 16 + 36 * r + 6 * g + b;
  int cube_d = Dist2(c, kLevels[r], kLevels[g], kLevels[b]);
  int avg = (c.r + c.g + c.b) / 3;
  int step = avg < 8 ? 0 : (avg - 8 + 5) / 10;
  if (step > 23) step = 23;
  int grey = 8 + 10 * step;
  int grey_d = Dist2(c, grey, grey, grey);
  return grey_d < cube_d ? 232 + step : cube;
}

int Nearest16(Rgb c) {
  int best = 0;
  int best_d = Dist2(c, kVga[0].r, kVga[0].g, kVga[0].b);
  for (int i = 1; i < 16; ++i) {
    int d = Dist2(c, kVga[i].r, kVga[i].g, kVga[i].b);
    if (d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

Rgb TerminalColour(const PresenterOptions& options, int i) {
  if (i < 16) {
    if (options.slots_known >> i & 1) return options.slots[static_cast<size_t>(i)];
    // Not told: taken to be the VGA colour the slot stands for.
    return kVga[SlotOf(i)];
  }
  if (i < 232) {
    static constexpr uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
    int n = i - 16;
    return {kLevels[n / 36], kLevels[n / 6 % 6], kLevels[n % 6]};
  }
  auto v = static_cast<uint8_t>(8 + 10 * (i - 232));
  return {v, v, v};
}

double Contrast(Rgb a, Rgb b) {
  return ContrastOf(Luminance(a), Luminance(b));
}

}  // namespace terminal
