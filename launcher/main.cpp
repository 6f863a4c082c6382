// stormquill: reads the command line, picks a host and runs the program on it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/listing_format.h"
#include "app/program.h"
#include "collect/collect.h"
#include "collect/drop_file.h"
#include "collect/sender_record.h"
#include "hosts/posix/process_end.h"
#include "hosts/sdl/loader.h"
#include "hosts/terminal/farewell.h"
#include "hosts/terminal/session.h"
#include "hosts/terminal/terminal_host.h"
#include "hosts/window/machine_port.h"
#include "platform/pc.h"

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

// What the command line asked for. A new option adds a field here and a row below.
struct Options {
  platform::MachineConfig machine;
  terminal::TerminalSettings terminal;
  bool window = false;
  window::WindowOptions window_options;
  bool font_given = false;
  std::string screen_option;  // the last option given that is for the form's screen
  std::string edit_path;
  bool edit = false;
  bool list = false;
  bool format_given = false;
  collect::ListRequest list_request;  // its paths: the arguments that are no options
  std::string door_path;              // the drop file; empty: not a door
  std::string inbox;                  // empty: the current directory
  int idle_minutes = 10;              // a door's own idle limit
  bool idle_given = false;
};

enum class Outcome { kRun, kDone, kBadUsage };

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
};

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

// What the SDL module may call of this process's machine and process services: the
// binary exports nothing, so this table is all the module sees of them.
const window::MachinePort kMachinePort{
    &platform::PushKey,
    [] { posix::InstallEndHandlers(nullptr); },
    &posix::EndNow,
    [](const platform::Frame& final_screen) {
      terminal::PrintFarewell(final_screen);
      posix::PassOnMachineWords();
    },
};

// The options that go together; false, after saying why, when these do not.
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

// What --edit changed to fit the form, said once the program has ended.
std::string g_edit_note;

void SayEditNote() {
  if (!g_edit_note.empty()) std::fputs(g_edit_note.c_str(), stderr);
}

// Reads the listing to edit and fits each answer to its field; exits with 2, before the
// terminal is touched, when the file is not a listing.
app::ListingTexts AnswersToEdit(const std::string& path) {
  collect::ListingFile file;
  std::string fault;
  if (!collect::ReadListingFile(path, file, fault)) {
    std::fprintf(stderr, "stormquill: %s: %s\n", collect::Shown(path).c_str(), fault.c_str());
    std::exit(2);
  }
  app::ListingTexts answers;
  std::string changed;
  for (int k = 0; k < app::kListingLines; ++k) {
    const app::ListingField& field = app::kListingFields[k];
    answers[k] = app::TypedInto(file.lines[k], field);
    if (answers[k] == file.lines[k]) continue;
    changed += changed.empty() ? "" : ", ";
    changed += field.label;
  }
  if (!changed.empty()) {
    g_edit_note = "stormquill: " + collect::Shown(path) +
                  ": cut or filtered to fit the form, as typing would: " + changed + "\n";
  }
  return answers;
}

// The caller of a door, from the board's drop file.
collect::DropFile g_caller;

// Whether the drop file's handle is a socket this process holds. Boards that run a door on
// standard input and output write comm type 2 all the same (the caller is on telnet) with
// a handle the door never got: that door runs on its standard input and output.
bool HandedSocket(int64_t handle) {
  struct stat st {};
  return handle >= 0 && handle <= INT32_MAX && ::fstat(static_cast<int>(handle), &st) == 0 &&
         S_ISSOCK(st.st_mode);
}

// Reads the drop file; exits with 2, before the line is touched, when it is none the door
// can run with. The caller gets a short line too: the board shows them the door's output.
void OpenDoor(const std::string& path) {
  std::string fault;
  bool ok = collect::ReadDropFile(path, g_caller, fault);
  if (ok && g_caller.comm == collect::CommType::kTelnet && HandedSocket(g_caller.handle)) {
    ok = false;
    fault =
        "comm type 2: telnet sockets are not supported yet; let the board run the door on "
        "standard input and output";
  } else if (ok && g_caller.comm == collect::CommType::kSerial) {
    ok = false;
    fault =
        "comm type 1: serial ports are not supported; let the board run the door on "
        "standard input and output";
  }
  if (ok) return;
  std::fprintf(stderr, "stormquill: %s: %s\n", collect::Shown(path).c_str(), fault.c_str());
  std::fputs("\r\nThis door cannot start here; the sysop has been told why.\r\n", stdout);
  std::fflush(stdout);
  std::exit(2);
}

// The listing is written in the inbox: the run takes it as its working directory.
void EnterInbox(const std::string& dir) {
  struct stat st {};
  int err = 0;
  if (::stat(dir.c_str(), &st) != 0) {
    err = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
  } else if (::chdir(dir.c_str()) != 0) {
    err = errno;
  } else {
    return;
  }
  std::fprintf(stderr, "stormquill: %s: cannot be the inbox: %s\n", collect::Shown(dir).c_str(),
               std::strerror(err));
  std::exit(2);
}

// The machine on a host, and the program on the machine. Out of memory once the machine
// is on is the runtime's error 203, shown on its screen; before, the caller reports it.
[[noreturn]] void Run(platform::Host& host, const platform::MachineConfig& config,
                      const app::ListingTexts* answers) {
  try {
    platform::PowerOn(host, config);
    app::RunProgram(answers);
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
// A door's line may be pipes: the board relays them to the caller.
[[noreturn]] void RunInTerminal(const Options& options, const app::ListingTexts* answers) {
  const bool door = !options.door_path.empty();
  for (const auto& [fd, name] : {std::pair{STDIN_FILENO, "input"}, {STDOUT_FILENO, "output"}}) {
    if (door || isatty(fd)) continue;
    std::fprintf(stderr,
                 "stormquill: standard %s is not a terminal; run it in one, or use --window "
                 "for a window of its own or --list to print listings\n",
                 name);
    std::exit(2);
  }
  terminal::TerminalSettings settings = options.terminal;
  // SDL is mapped only when the music opens; a door plays none (the caller is elsewhere,
  // and a sound module has no place on a board's node).
  if (!door) settings.make_audio = [] { return sdl::MakeLazyAudioSink(kMachinePort); };
  if (door) {
    constexpr int64_t kMinuteUs = 60'000'000;
    settings.idle_limit_us = options.idle_minutes * kMinuteUs;
    // No time left at all ends the call at its first wait.
    if (g_caller.minutes_left >= 0) {
      settings.time_left_us = std::max<int64_t>(1, g_caller.minutes_left * kMinuteUs);
    }
  }
  auto host = terminal::MakeTerminalHost(settings);
  // From here on the program's end runs through exit, after the terminal is restored.
  std::atexit(SayEditNote);
  Run(*host, options.machine, answers);
}

// The window host needs a display, not a terminal: it can start from a desktop menu.
[[noreturn]] void RunInWindow(const Options& options, const app::ListingTexts* answers) {
  std::string error;
  auto host = sdl::MakeWindowHost(options.window_options, kMachinePort, error);
  if (!host) {
    std::fprintf(stderr, "stormquill: %s\n", error.c_str());
    std::exit(2);
  }
  std::atexit(SayEditNote);
  Run(*host, options.machine, answers);
}

// After --help or --version: the text is only out when standard output took all of it
// and closed cleanly (a full disk, a closed pipe or descriptor fail here).
int FinishOutput() {
  bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
  int error = errno;
  if (std::fclose(stdout) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) return 0;
  std::fprintf(stderr, "stormquill: cannot write to standard output: %s\n", std::strerror(error));
  return 2;
}

}  // namespace

int main(int argc, char** argv) try {
  Options options;
  switch (Parse(argc, argv, options)) {
    case Outcome::kDone:
      return FinishOutput();
    case Outcome::kBadUsage:
      return 2;
    case Outcome::kRun:
      break;
  }
  if (!Consistent(options)) return 2;
  if (options.list) return collect::PrintList(options.list_request, stdout, stderr);
  app::ListingTexts edited;
  const app::ListingTexts* answers = nullptr;
  if (options.edit) {
    edited = AnswersToEdit(options.edit_path);
    answers = &edited;
  }
  if (!options.door_path.empty()) {
    OpenDoor(options.door_path);
    // A board need not name a terminal: its callers' terminals are ANSI ones.
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == 0 || std::strcmp(term, "dumb") == 0) {
      ::setenv("TERM", "ansi", 1);
    }
    // Callers on other nodes write into the same inbox: no listing replaces another.
    options.machine.keep_existing = true;
    options.machine.sender_record = collect::SenderRecord(g_caller);
  }
  if (!options.inbox.empty()) EnterInbox(options.inbox);
  if (options.window) RunInWindow(options, answers);
  RunInTerminal(options, answers);
} catch (const std::bad_alloc&) {
  OutOfMemory();
}
