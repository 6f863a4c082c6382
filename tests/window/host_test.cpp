// The window host on SDL's offscreen video driver: start-up errors, and key and text
// events reaching the machine once each.
#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/window/psf.h"
#include "hosts/window/scaler.h"
#include "hosts/window/text_mode.h"
#include "hosts/window/window_host.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "tests/window/test_font.h"

// SDL keeps a D-Bus connection (input methods, the screen saver) for the life of the
// process, and the process ends without taking the window down: not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}
// Quietly: an error exit stays one line on stderr.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}

namespace {

// The machine as the binary hands it to the window host; no farewell, no end handlers.
const window::MachinePort kMachine{
    &platform::PushKey,
    [] {},  // the test process keeps its own signal handling
    [](int code) { std::_Exit(code); },
    [](const platform::Frame&) {},
};

namespace fs = std::filesystem;

class WindowHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sq_window_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    font_ = (dir_ / "test.psf").string();
    auto bytes = wintest::MakeTestFont();
    std::ofstream(font_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
  void TearDown() override {
    unsetenv("SDL_VIDEODRIVER");
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::string font_;
};

void PushKeyDown(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
  SDL_Event ev{};
  ev.type = SDL_KEYDOWN;
  ev.key.state = SDL_PRESSED;
  ev.key.keysym.sym = sym;
  ev.key.keysym.mod = mod;
  SDL_PushEvent(&ev);
}

void PushText(const char* utf8) {
  SDL_Event ev{};
  ev.type = SDL_TEXTINPUT;
  std::strncpy(ev.text.text, utf8, sizeof ev.text.text - 1);
  SDL_PushEvent(&ev);
}

TEST_F(WindowHostTest, EachKeyArrivesOnce) {
  window::WindowOptions options;
  options.font_path = font_;
  std::string error;
  auto host = window::MakeWindowHost(options, kMachine, error);
  ASSERT_NE(host, nullptr) << error;
  platform::PowerOn(*host);
  host->Present(platform::CurrentFrame(), platform::Damage::All());

  // A letter comes as a key event and a text event; only the text types it.
  PushKeyDown(SDLK_a);
  PushText("a");
  PushKeyDown(SDLK_LEFT);
  PushKeyDown(SDLK_c, KMOD_LCTRL);
  PushKeyDown(SDLK_e);
  PushText("\xC3\xA9");
  PushKeyDown(SDLK_RETURN, KMOD_LALT);  // full screen, no key
  PushKeyDown(SDLK_ESCAPE);
  platform::SetBreakCheck(false);
  host->Pump(0);

  std::vector<int> codes;
  for (int i = 0; i < 20 && platform::KeyPressed(); ++i) codes.push_back(platform::ReadKey());
  EXPECT_EQ(codes, (std::vector<int>{'a', 0, platform::kScanLeft, 3, 0x82, 27}));
  platform::PowerOff();
}

// The window's pixels as a full drawing of the frame would make them.
void ExpectWindowShows(const platform::Frame& frame, const window::CellFont& cells) {
  SDL_Window* w = nullptr;
  for (Uint32 id = 1; id < 16 && w == nullptr; ++id) w = SDL_GetWindowFromID(id);
  ASSERT_NE(w, nullptr);
  SDL_Surface* s = SDL_GetWindowSurface(w);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->format->format, static_cast<Uint32>(SDL_PIXELFORMAT_RGB888));
  window::Picture picture;
  window::RenderTextMode(frame, cells, {}, picture);
  int dw = s->w, dh = s->w * 3 / 4;
  if (dh > s->h) {
    dh = s->h;
    dw = s->h * 4 / 3;
  }
  std::vector<uint32_t> expected(static_cast<size_t>(dw) * dh);
  window::ScaleInto(picture, window::MapAxis(picture.width, dw),
                    window::MapAxis(picture.height, dh), 0, dw, 0, dh, expected.data(), dw);
  int x0 = (s->w - dw) / 2, y0 = (s->h - dh) / 2;
  long wrong = 0;
  for (int y = 0; y < dh; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) +
                                                        static_cast<size_t>(y + y0) * s->pitch);
    for (int x = 0; x < dw; ++x) wrong += (row[x + x0] & 0xFFFFFF) != expected[y * dw + x];
  }
  EXPECT_EQ(wrong, 0);
}

// Only changed cells are drawn again; the window must still show the whole new frame.
TEST_F(WindowHostTest, DrawingOnlyTheChangesShowsTheWholeFrame) {
  window::WindowOptions options;
  options.font_path = font_;
  std::string error;
  auto host = window::MakeWindowHost(options, kMachine, error);
  ASSERT_NE(host, nullptr) << error;
  window::Font font;
  ASSERT_TRUE(window::LoadPsf(font_, font, error)) << error;
  window::CellFont cells = window::MakeCellFont(font);

  platform::Frame f;
  for (int c = 0; c < 16; ++c) {
    f.colours[c] = {static_cast<uint8_t>(c * 15), static_cast<uint8_t>(c * 7), 170};
  }
  for (int i = 0; i < platform::kPageBytes; i += 2) {
    f.cells[i] = static_cast<uint8_t>(i / 2 % 256);
    f.cells[i + 1] = static_cast<uint8_t>(i / 2 % 127);
  }
  f.cursor = platform::CursorShape::kHidden;
  // Each frame with what changed since the one before, as the machine tells it.
  platform::Frame shown = f;
  auto present = [&] {
    host->Present(f, platform::DamageBetween(shown, f));
    shown = f;
  };
  host->Present(f, platform::Damage::All());
  ExpectWindowShows(f, cells);
  f.cells[(12 * 80 + 40) * 2] = 0xC4;  // one cell, then a block of them
  present();
  ExpectWindowShows(f, cells);
  for (int x = 70; x < 80; ++x) f.cells[(24 * 80 + x) * 2 + 1] = 0x4E;
  present();
  ExpectWindowShows(f, cells);
  f.colours[1] = {1, 2, 3};  // a new colour: everything
  present();
  ExpectWindowShows(f, cells);
}

TEST_F(WindowHostTest, NoDisplayIsOneClearLine) {
  unsetenv("SDL_VIDEODRIVER");
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  window::WindowOptions options;
  options.font_path = font_;
  std::string error;
  EXPECT_EQ(window::MakeWindowHost(options, kMachine, error), nullptr);
  EXPECT_NE(error.find("needs a display"), std::string::npos) << error;
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
}

TEST_F(WindowHostTest, BadFontIsNamed) {
  window::WindowOptions options;
  options.font_path = (dir_ / "nothing.psf").string();
  std::string error;
  EXPECT_EQ(window::MakeWindowHost(options, kMachine, error), nullptr);
  EXPECT_EQ(error, "console font " + options.font_path + ": No such file or directory");
}

}  // namespace
