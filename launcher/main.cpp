// stormquill: reads the command line, picks a host and runs the program on it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "app/program.h"
#include "hosts/sdl/loader.h"
#include "hosts/terminal/session.h"
#include "hosts/terminal/terminal_host.h"
#include "platform/pc.h"

namespace {

// An argument as it may be shown: control and other odd bytes as '?'.
std::string Printable(std::string_view arg) {
  std::string s;
  for (char c : arg) {
    auto u = static_cast<unsigned char>(c);
    s += (u >= 0x20 && u != 0x7F) ? c : '?';
  }
  return s;
}

// One line per option and per group of keys, so that another is one more line.
constexpr char kUsage[] =
    "Usage: stormquill [OPTION]...\n"
    "Fills in a board's entry for the STORMQUILL BBS list in an 80x25 terminal.\n"
    "ESC writes it to NAME.SMQ in the current directory; NAME is the board name's\n"
    "first eight characters with / ? * . and spaces as _ (\"My BBS\": My_BBS.SMQ).\n"
    "\n"
    "Options:\n"
    "  --mono         show the program as on a monochrome adapter\n"
    "  --colors=MODE  how to show colours: auto (ask the terminal; the default),\n"
    "                 truecolor, palette (set its 16 colours), 256, 16 or mono\n"
    "  --window       run in a window of its own, drawn as a VGA screen, not in the\n"
    "                 terminal (Alt+Enter or F11: full screen)\n"
    "  --font FILE    the PSF console font of the window (default: console-data's\n"
    "                 8x16 font)\n"
    "  --help         show this text and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Keys:\n"
    "  Enter, Down / Up     next / previous field; Tab stays; each keeps the text\n"
    "  Left Right Home End  move in the field; Ins switches insert and overwrite\n"
    "  Del / Backspace      delete under / before the cursor; F3 undoes the field\n"
    "  ESC                  end the form and write the listing, without the current\n"
    "                       field's changes\n"
    "\n"
    "More in the manual: man stormquill\n";

// What the command line asked for. A new option adds a field here and a row below.
struct Options {
  platform::MachineConfig machine;
  terminal::TerminalSettings terminal;
  bool window = false;
  window::WindowOptions window_options;
  bool font_given = false;
};

enum class Outcome { kRun, kDone, kBadUsage };

// An option: its name, whether a value follows ("--name VALUE" or "--name=VALUE"), and
// what it does (kBadUsage for a bad value, after saying why on stderr).
struct OptionRow {
  std::string_view name;
  bool takes_value;
  Outcome (*apply)(Options& options, std::string_view value);
};

constexpr OptionRow kOptions[] = {
    {"--help", false,
     [](Options&, std::string_view) {
       std::fputs(kUsage, stdout);
       return Outcome::kDone;
     }},
    {"--version", false,
     [](Options&, std::string_view) {
       std::puts("stormquill " STORMQUILL_VERSION);
       return Outcome::kDone;
     }},
    {"--mono", false,
     [](Options& options, std::string_view) {
       options.machine.adapter = platform::Adapter::kMono;
       return Outcome::kRun;
     }},
    {"--colors", true,
     [](Options& options, std::string_view value) {
       if (terminal::ParseColourChoice(value, options.terminal.colours)) return Outcome::kRun;
       std::fprintf(stderr,
                    "stormquill: --colors takes auto, truecolor, palette, 256, 16 or mono, not "
                    "\"%s\"\n",
                    Printable(value).c_str());
       return Outcome::kBadUsage;
     }},
    {"--window", false,
     [](Options& options, std::string_view) {
       options.window = true;
       return Outcome::kRun;
     }},
    {"--font", true,
     [](Options& options, std::string_view value) {
       if (value.empty()) {
         std::fputs("stormquill: --font needs a file name\n", stderr);
         return Outcome::kBadUsage;
       }
       options.window_options.font_path = std::string(value);
       options.font_given = true;
       return Outcome::kRun;
     }},
};

Outcome Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg.substr(0, arg.find('='));
    const OptionRow* row = nullptr;
    for (const OptionRow& r : kOptions) {
      if (r.name == name && (r.takes_value || name.size() == arg.size())) row = &r;
    }
    if (row == nullptr) {
      std::fprintf(stderr, "stormquill: unknown argument \"%s\" (try --help)\n",
                   Printable(arg).c_str());
      return Outcome::kBadUsage;
    }
    std::string_view value;
    if (row->takes_value) {
      if (name.size() < arg.size()) {
        value = arg.substr(name.size() + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        std::fprintf(stderr, "stormquill: %s needs a value (try --help)\n",
                     Printable(name).c_str());
        return Outcome::kBadUsage;
      }
    }
    Outcome outcome = row->apply(options, value);
    if (outcome != Outcome::kRun) return outcome;
  }
  return Outcome::kRun;
}

// The machine on a host, and the program on the machine. Out of memory once the machine
// is on is the runtime's error 203, shown on its screen; before, the caller reports it.
[[noreturn]] void Run(platform::Host& host, const platform::MachineConfig& config) {
  try {
    platform::PowerOn(host, config);
    app::RunProgram();
  } catch (const std::bad_alloc&) {
    if (platform::IsPoweredOn()) platform::RunError(203);
    throw;
  }
}

// Out of memory before the machine could show it: the terminal back, the same words.
[[noreturn]] void OutOfMemory() {
  terminal::CloseSession();
  std::fputs("Runtime error 203: heap overflow error.\n", stderr);
  std::exit(203);
}

// The terminal host needs a terminal on both sides; without one the terminal is left alone.
[[noreturn]] void RunInTerminal(const Options& options) {
  if (!isatty(STDIN_FILENO)) {
    std::fputs("stormquill: standard input is not a terminal\n", stderr);
    std::exit(2);
  }
  if (!isatty(STDOUT_FILENO)) {
    std::fputs("stormquill: standard output is not a terminal\n", stderr);
    std::exit(2);
  }
  terminal::TerminalSettings settings = options.terminal;
  settings.make_audio = &sdl::MakeLazyAudioSink;  // SDL is mapped only when the music opens
  auto host = terminal::MakeTerminalHost(settings);
  Run(*host, options.machine);
}

// The window host needs a display, not a terminal: it can start from a desktop menu.
[[noreturn]] void RunInWindow(const Options& options) {
  std::string error;
  auto host = sdl::MakeWindowHost(options.window_options, error);
  if (!host) {
    std::fprintf(stderr, "stormquill: %s\n", error.c_str());
    std::exit(2);
  }
  Run(*host, options.machine);
}

}  // namespace

int main(int argc, char** argv) try {
  Options options;
  switch (Parse(argc, argv, options)) {
    case Outcome::kDone:
      return 0;
    case Outcome::kBadUsage:
      return 2;
    case Outcome::kRun:
      break;
  }
  if (options.font_given && !options.window) {
    std::fputs("stormquill: --font is for the window (--window)\n", stderr);
    return 2;
  }
  if (options.window) RunInWindow(options);
  RunInTerminal(options);
} catch (const std::bad_alloc&) {
  OutOfMemory();
}
