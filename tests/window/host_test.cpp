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

#include "hosts/window/window_host.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "tests/window/test_font.h"

namespace {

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
  auto host = window::MakeWindowHost(options, error);
  ASSERT_NE(host, nullptr) << error;
  platform::PowerOn(*host);
  host->Present(platform::CurrentFrame());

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

TEST_F(WindowHostTest, NoDisplayIsOneClearLine) {
  unsetenv("SDL_VIDEODRIVER");
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  window::WindowOptions options;
  options.font_path = font_;
  std::string error;
  EXPECT_EQ(window::MakeWindowHost(options, error), nullptr);
  EXPECT_NE(error.find("needs a display"), std::string::npos) << error;
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
}

TEST_F(WindowHostTest, BadFontIsNamed) {
  window::WindowOptions options;
  options.font_path = (dir_ / "nothing.psf").string();
  std::string error;
  EXPECT_EQ(window::MakeWindowHost(options, error), nullptr);
  EXPECT_EQ(error, options.font_path + ": No such file or directory");
}

}  // namespace
