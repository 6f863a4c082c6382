// stormquill: the program in a terminal.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/program.h"
#include "hosts/window/window_host.h"
#include "platform/pc.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/sdl_audio.h"
#include "platform/terminal/terminal_host.h"
#include "platform/terminal/terminfo.h"

namespace {

constexpr char kUsage[] =
    "Usage: stormquill [--mono] [--window [--font FILE]]\n"
    "Fills in a listing entry for the STORMQUILL BBS list and writes it, named after\n"
    "the board, to a .SMQ file in the current directory.\n"
    "\n"
    "  --mono        show the program as on a monochrome adapter\n"
    "  --window      run in a window of its own instead of this terminal\n"
    "  --font FILE   the PSF console font the window draws with\n"
    "  --help        show this text and exit\n"
    "  --version     show the version and exit\n";

// An argument as it may be shown: control and other odd bytes as '?'.
std::string Printable(std::string_view arg) {
  std::string s;
  for (char c : arg) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
    // 0x20 test. They pass as they are, so UTF-8 letters survive, while ESC (0x1B) turns into '?'.
    auto u = static_cast<unsigned char>(c);
    s += (u >= 0x20 && u != 0x7F) ? c : '?';
  }
  return s;
}

// After a run in the window: the final console screen as coloured lines on the terminal the
// program was started from, as the terminal host leaves it.
void PrintFarewell(const platform::Frame& final_screen) {
  // Redirected output gets no colour sequences.
  if (!isatty(STDOUT_FILENO)) return;
  // A process starts in the "C" locale, so nl_langinfo reports the user's codeset only after this
  // call.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  terminal::ColourEnvironment env;
  env.colorterm = std::getenv("COLORTERM");
  env.term_program = std::getenv("TERM_PROGRAM");
  env.tmux = std::getenv("TMUX");
  env.terminfo = terminal::ReadTerminfo(std::getenv("TERM"));
  std::string out;
  terminal::RenderFinalScreen(final_screen, terminal::ChooseColourDepth(env), utf8, out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  platform::MachineConfig config;
  bool in_window = false;
  window::WindowOptions window_options;
  bool font_given = false;
  // Arguments act from left to right: "--help --bogus" prints the usage and returns 0, while
  // "--bogus --help" returns 2.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("stormquill " STORMQUILL_VERSION);
      return 0;
    }
    if (arg == "--mono") {
      config.adapter = platform::Adapter::kMono;
      continue;
    }
    if (arg == "--window") {
      in_window = true;
      continue;
    }
    if (arg == "--font") {
      if (i + 1 >= argc) {
        std::fputs("stormquill: --font needs a file name\n", stderr);
        return 2;
      }
      // The increment consumes the file name, so the next pass does not take it for an option.
      window_options.font_path = argv[++i];
      font_given = true;
      continue;
    }
    std::fprintf(stderr, "stormquill: unknown argument \"%s\" (try --help)\n",
                 Printable(arg).c_str());
    return 2;
  }
  // Checked after the loop, so that --font may also come before --window.
  if (font_given && !in_window) {
    std::fputs("stormquill: --font is for the window (--window)\n", stderr);
    return 2;
  }
  if (in_window) {
    // Both hooks go into the options before the host is made from them. The final screen is
    // printed through the first.
    window_options.farewell = &PrintFarewell;
    window_options.make_audio = &terminal::MakeSdlAudioSink;
    std::string error;
    auto host = window::MakeWindowHost(window_options, error);
    if (!host) {
      std::fprintf(stderr, "stormquill: %s\n", error.c_str());
      return 2;
    }
    platform::PowerOn(*host, config);
    app::RunProgram();
  }
  // The terminal host's constructor switches standard input to raw mode and writes screen
  // sequences to standard output, so both are checked before it is made. The window path does not
  // need either to be a terminal.
  if (!isatty(STDIN_FILENO)) {
    std::fputs("stormquill: standard input is not a terminal\n", stderr);
    return 2;
  }
  if (!isatty(STDOUT_FILENO)) {
    std::fputs("stormquill: standard output is not a terminal\n", stderr);
    return 2;
  }
  // PowerOn takes the host by reference while this local keeps ownership. TerminalHost::Exit ends
  // in std::exit, which does not destroy locals of main, so it restores the terminal itself
  // instead of relying on the destructor.
  auto host = terminal::MakeTerminalHost();
  platform::PowerOn(*host, config);
  app::RunProgram();
}
