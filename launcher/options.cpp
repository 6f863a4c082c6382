// The options, one row each, and the help text that names them.
#include "launcher/options.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {
namespace {

// One line per option and per group of keys, so that another is one more line.
constexpr char kUsage[] =
    "Usage: stormquill [OPTION]...\n"
    "       stormquill --list [--format=FMT] [--cp437] [--csv-raw] FILE|DIR...\n"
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
    "  --edit FILE    open the form with the answers of an earlier listing\n"
    "  --list         print listings (FILEs, and each DIR's *.SMQ files) as one list\n"
    "                 sorted by board name, the newest of a board winning; needs no\n"
    "                 terminal\n"
    "  --format=FMT   with --list: text (the default), csv or json\n"
    "  --cp437        with --list: text in PC characters (code page 437) and CR LF,\n"
    "                 whatever the locale\n"
    "  --csv-raw      with --format=csv: cells as they are, without the apostrophe\n"
    "                 put before one a spreadsheet would take for a formula\n"
    "  --door FILE    run as a board's door: FILE is the caller's DOOR32.SYS, DOOR.SYS\n"
    "                 or CHAIN.TXT; standard input and output are the caller's line\n"
    "  --inbox DIR    where the listing is written (default: the current directory)\n"
    "  --idle MINUTES with --door: end the call after so many minutes without a key\n"
    "                 (default 10; 0: no limit of its own)\n"
    "  --utf8         with --door: the caller's terminal reads UTF-8 (by default BBS\n"
    "                 terminals get the PC's own characters, code page 437)\n"
    "  -v, --verbose  at the end, say on standard error which colour mode was taken and\n"
    "                 what the terminal answered\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and licence and exit\n"
    "\n"
    "Keys:\n"
    "  Enter, Down / Up     next / previous field; Tab stays; each keeps the text\n"
    "  Left Right Home End  move in the field; Ins switches insert and overwrite\n"
    "  Del / Backspace      delete under / before the cursor; F3 undoes the field\n"
    "  ESC                  end the form and write the listing, without the current\n"
    "                       field's changes\n"
    "\n"
    "More in the manual: man stormquill\n";

// An option: its name, whether a value follows ("--name VALUE" or "--name=VALUE"), what
// it does (kBadUsage for a bad value, after saying why on stderr), its short form if it
// has one, and whether it must stand alone on the command line.
struct OptionRow {
  std::string_view name;
  bool takes_value;
  Outcome (*apply)(Options& options, std::string_view value);
  std::string_view short_name = {};
  bool alone = false;
};

constexpr char kVersion[] = "stormquill " STORMQUILL_VERSION
                            "\n"
                            "Copyright (c) 2026-2027 The stormquill developers\n"
                            "MIT License: free to use, change and pass on; there is NO WARRANTY.\n";

constexpr OptionRow kOptions[] = {
    {"--help", false,
     [](Options&, std::string_view) {
       std::fputs(kUsage, stdout);
       return Outcome::kDone;
     },
     "-h", true},
    {"--version", false,
     [](Options&, std::string_view) {
       std::fputs(kVersion, stdout);
       return Outcome::kDone;
     },
     "-V", true},
    {"--mono", false,
     [](Options& options, std::string_view) {
       options.machine.adapter = platform::Adapter::kMono;
       options.screen_option = "--mono";
       return Outcome::kRun;
     }},
    {"--colors", true,
     [](Options& options, std::string_view value) {
       options.screen_option = "--colors";
       if (terminal::ParseColourChoice(value, options.terminal.colours)) return Outcome::kRun;
       std::fprintf(stderr,
                    "stormquill: --colors takes auto, truecolor, palette, 256, 16 or mono, not "
                    "\"%s\"\n",
                    collect::Shown(value).c_str());
       return Outcome::kBadUsage;
     }},
    {"--window", false,
     [](Options& options, std::string_view) {
       options.window = true;
       options.screen_option = "--window";
       return Outcome::kRun;
     }},
    {"--font", true,
     [](Options& options, std::string_view value) {
       if (value.empty()) {
         std::fputs("stormquill: --font needs a file name (--font FILE)\n", stderr);
         return Outcome::kBadUsage;
       }
       options.window_options.font_path = std::string(value);
       options.font_given = true;
       options.screen_option = "--font";
       return Outcome::kRun;
     }},
    {"--edit", true,
     [](Options& options, std::string_view value) {
       if (value.empty()) {
         std::fputs("stormquill: --edit needs a file name (--edit FILE)\n", stderr);
         return Outcome::kBadUsage;
       }
       options.edit_path = std::string(value);
       options.edit = true;
       options.screen_option = "--edit";
       return Outcome::kRun;
     }},
    {"--list", false,
     [](Options& options, std::string_view) {
       options.list = true;
       return Outcome::kRun;
     }},
    {"--format", true,
     [](Options& options, std::string_view value) {
       options.format_given = true;
       collect::Format& format = options.list_request.format;
       if (value == "text") {
         format = collect::Format::kText;
       } else if (value == "csv") {
         format = collect::Format::kCsv;
       } else if (value == "json") {
         format = collect::Format::kJson;
       } else {
         std::fprintf(stderr, "stormquill: --format takes text, csv or json, not \"%s\"\n",
                      collect::Shown(value).c_str());
         return Outcome::kBadUsage;
       }
       return Outcome::kRun;
     }},
    {"--cp437", false,
     [](Options& options, std::string_view) {
       options.list_request.cp437 = true;
       return Outcome::kRun;
     }},
    {"--csv-raw", false,
     [](Options& options, std::string_view) {
       options.list_request.csv_raw = true;
       return Outcome::kRun;
     }},
    {"--door", true,
     [](Options& options, std::string_view value) {
       if (value.empty()) {
         std::fputs("stormquill: --door needs the drop file (--door FILE)\n", stderr);
         return Outcome::kBadUsage;
       }
       options.door_path = std::string(value);
       options.screen_option = "--door";
       return Outcome::kRun;
     }},
    {"--verbose", false,
     [](Options& options, std::string_view) {
       options.terminal.verbose = true;
       return Outcome::kRun;
     },
     "-v"},
    {"--inbox", true,
     [](Options& options, std::string_view value) {
       if (value.empty()) {
         std::fputs("stormquill: --inbox needs a directory (--inbox DIR)\n", stderr);
         return Outcome::kBadUsage;
       }
       options.inbox = std::string(value);
       options.screen_option = "--inbox";
       return Outcome::kRun;
     }},
    {"--idle", true,
     [](Options& options, std::string_view value) {
       int minutes = 0;
       bool ok = !value.empty() && value.size() <= 4;
       for (char c : value) {
         ok = ok && c >= '0' && c <= '9';
         minutes = minutes * 10 + (c - '0');
       }
       if (!ok || minutes > 1440) {
         std::fprintf(stderr, "stormquill: --idle takes minutes from 0 to 1440, not \"%s\"\n",
                      collect::Shown(value).c_str());
         return Outcome::kBadUsage;
       }
       options.idle_minutes = minutes;
       options.idle_given = true;
       options.screen_option = "--idle";
       return Outcome::kRun;
     }},
    {"--utf8", false,
     [](Options& options, std::string_view) {
       options.terminal.utf8 = true;
       options.screen_option = "--utf8";
       return Outcome::kRun;
     }},
};

}  // namespace

Outcome Parse(int argc, char** argv, Options& options) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // The names of --list's files; after "--" even those that start with "-".
    if (options_done || arg.empty() || arg[0] != '-') {
      options.list_request.paths.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string_view name = arg.substr(0, arg.find('='));
    const OptionRow* row = nullptr;
    for (const OptionRow& r : kOptions) {
      if (r.name == name && (r.takes_value || name.size() == arg.size())) row = &r;
      if (!r.short_name.empty() && r.short_name == arg) row = &r;
    }
    if (row == nullptr) {
      std::fprintf(stderr, "stormquill: unknown argument \"%s\" (try --help)\n",
                   collect::Shown(arg).c_str());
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
                     collect::Shown(name).c_str());
        return Outcome::kBadUsage;
      }
    }
    if (row->alone && argc != 2) {
      std::string_view other = argv[i == 1 ? 2 : 1];
      std::fprintf(stderr, "stormquill: %s stands alone: \"%s\" does not go with it\n",
                   collect::Shown(row->name).c_str(), collect::Shown(other).c_str());
      return Outcome::kBadUsage;
    }
    Outcome outcome = row->apply(options, value);
    if (outcome != Outcome::kRun) return outcome;
  }
  return Outcome::kRun;
}

bool Consistent(const Options& options) {
  const auto refuse = [](const std::string& why) {
    std::fprintf(stderr, "stormquill: %s (try --help)\n", why.c_str());
    return false;
  };
  const std::vector<std::string>& paths = options.list_request.paths;
  if (options.list) {
    if (!options.screen_option.empty()) {
      return refuse("--list shows no form: " + options.screen_option + " does not go with it");
    }
    if (paths.empty()) return refuse("--list needs a file or a folder");
    if (options.list_request.cp437 && options.list_request.format != collect::Format::kText) {
      return refuse("--cp437 is for --format=text; csv and json are UTF-8");
    }
    if (options.list_request.csv_raw && options.list_request.format != collect::Format::kCsv) {
      return refuse("--csv-raw is for --format=csv");
    }
    return true;
  }
  if (!paths.empty()) return refuse("unknown argument \"" + collect::Shown(paths[0]) + "\"");
  if (options.format_given || options.list_request.cp437 || options.list_request.csv_raw) {
    const char* given = options.format_given         ? "--format"
                        : options.list_request.cp437 ? "--cp437"
                                                     : "--csv-raw";
    return refuse(std::string(given) + " goes with --list");
  }
  if (options.idle_given && options.door_path.empty()) return refuse("--idle is for --door");
  if (options.terminal.utf8 && options.door_path.empty()) return refuse("--utf8 is for --door");
  if (!options.door_path.empty() && (options.window || options.edit)) {
    return refuse(std::string("--door runs on the caller's line: ") +
                  (options.window ? "--window" : "--edit") + " does not go with it");
  }
  if (options.font_given && !options.window) {
    std::fputs("stormquill: --font is for the window: add --window\n", stderr);
    return false;
  }
  return true;
}

}  // namespace launcher
