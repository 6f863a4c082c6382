// stormquill: the program in a terminal.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "app/program.h"
#include "platform/pc.h"
#include "platform/terminal/terminal_host.h"

namespace {

// One line per option and per group of keys, so that another is one more line.
constexpr char kUsage[] =
    "Usage: stormquill [OPTION]...\n"
    "Fills in a board's entry for the STORMQUILL BBS list in an 80x25 terminal.\n"
    "ESC writes it to NAME.SMQ in the current directory; NAME is the board name's\n"
    "first eight characters with / ? * . and spaces as _ (\"My BBS\": My_BBS.SMQ).\n"
    "\n"
    "Options:\n"
    "  --mono     show the program as on a monochrome adapter\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Keys:\n"
    "  Enter, Down / Up     next / previous field; Tab stays; each keeps the text\n"
    "  Left Right Home End  move in the field; Ins switches insert and overwrite\n"
    "  Del / Backspace      delete under / before the cursor; F3 undoes the field\n"
    "  ESC                  end the form and write the listing, without the current\n"
    "                       field's changes\n"
    "\n"
    "More in the manual: man stormquill\n";

// An argument as it may be shown: control and other odd bytes as '?'.
std::string Printable(std::string_view arg) {
  std::string s;
  for (char c : arg) {
    auto u = static_cast<unsigned char>(c);
    s += (u >= 0x20 && u != 0x7F) ? c : '?';
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  platform::MachineConfig config;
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
    std::fprintf(stderr, "stormquill: unknown argument \"%s\" (try --help)\n",
                 Printable(arg).c_str());
    return 2;
  }
  if (!isatty(STDIN_FILENO)) {
    std::fputs("stormquill: standard input is not a terminal\n", stderr);
    return 2;
  }
  if (!isatty(STDOUT_FILENO)) {
    std::fputs("stormquill: standard output is not a terminal\n", stderr);
    return 2;
  }
  auto host = terminal::MakeTerminalHost();
  platform::PowerOn(*host, config);
  app::RunProgram();
}
