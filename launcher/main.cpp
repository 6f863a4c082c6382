// stormquill: the program in a terminal.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "app/program.h"
#include "hosts/terminal/terminal_host.h"
#include "platform/pc.h"

namespace {

constexpr char kUsage[] =
    "Usage: stormquill [--mono]\n"
    "Fills in a listing entry for the STORMQUILL BBS list and writes it, named after\n"
    "the board, to a .SMQ file in the current directory.\n"
    "\n"
    "  --mono     show the program as on a monochrome adapter\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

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
