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
#include "hosts/telnet/relay.h"
#include "hosts/telnet/socket_door.h"
#include "hosts/terminal/farewell.h"
#include "hosts/terminal/session.h"
#include "hosts/terminal/terminal_host.h"
#include "hosts/window/machine_port.h"
#include "launcher/options.h"
#include "platform/pc.h"

namespace {

using launcher::Consistent;
using launcher::Options;
using launcher::Outcome;
using launcher::Parse;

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
// The caller's telnet socket, where the board handed one over; -1 on standard input/output.
int g_caller_socket = -1;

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
    const int socket = static_cast<int>(g_caller.handle);
    const std::string why = telnet::CallerSocketFault(socket);
    if (why.empty()) {
      g_caller_socket = socket;
    } else {
      ok = false;
      fault = "comm type 2: handle " + std::to_string(socket) + " is " + why;
    }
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
    settings.door = true;
    settings.given_cols = g_caller.columns;
    settings.given_rows = g_caller.rows;
    constexpr int64_t kMinuteUs = 60'000'000;
    settings.idle_limit_us = options.idle_minutes * kMinuteUs;
    // No time left at all ends the call at its first wait.
    if (g_caller.minutes_left >= 0) {
      settings.time_left_us = std::max<int64_t>(1, g_caller.minutes_left * kMinuteUs);
    }
  }
  // On a handed telnet socket this process stays the relay; the door goes on in another,
  // on a pseudo-terminal, as on a board's.
  // Synchronet speaks telnet with the caller itself and hands its doors a plain byte
  // stream of its own (its passthru socket).
  if (g_caller_socket >= 0) {
    telnet::RunOnSocket(g_caller_socket, g_caller.board_software.rfind("Synchronet", 0) != 0);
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
  if (sdl::IsModuleTrial(argc, argv)) sdl::RunModuleTrial();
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
