#include "tests/xvfb/emulators.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace xvfbtest {

bool OnPath(const std::string& tool) {
  std::string cmd = "command -v " + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string Output(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

bool Capture(const std::string& display, Shot& shot) {
  std::string data = Output("xwd -root -silent -display " + display + " | xwdtopnm 2>/dev/null");
  // P6, width, height, maxval, one whitespace, then the samples.
  size_t pos = 0;
  auto field = [&]() {
    while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    size_t start = pos;
    while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    return data.substr(start, pos - start);
  };
  if (field() != "P6") return false;
  int width = std::atoi(field().c_str()), height = std::atoi(field().c_str());
  int maxval = std::atoi(field().c_str());
  ++pos;
  if (width <= 0 || height <= 0 || maxval <= 0 || maxval > 65535) return false;
  const size_t sample = maxval > 255 ? 2 : 1;
  if (data.size() < pos + static_cast<size_t>(width) * height * 3 * sample) return false;
  shot.width = width;
  shot.height = height;
  shot.pixels.resize(static_cast<size_t>(width) * height);
  auto at = [&](size_t i) {
    const auto* u = reinterpret_cast<const unsigned char*>(data.data() + pos + i * sample);
    int v = sample == 2 ? (u[0] << 8 | u[1]) : u[0];
    return (v * 255 + maxval / 2) / maxval;
  };
  for (size_t i = 0; i < shot.pixels.size(); ++i) {
    shot.pixels[i] = {at(3 * i), at(3 * i + 1), at(3 * i + 2)};
  }
  return true;
}

Display::Display() {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) name = ":" + number;
}

Display::~Display() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

const Emulator kEmulators[] = {
    {"xterm, TERM=xterm",
     "xterm",
     {"xterm", "-geometry", "80x25+0+0", "-fa", kFont, "-fs", "9", "-tn", "xterm", "-e", "sh",
      kScript},
     "xterm",
     nullptr,
     "xterm",
     {205, 0, 0},
     "XtermTermXterm"},
    {"xterm, TERM=xterm-256color",
     "xterm",
     {"xterm", "-geometry", "80x25+0+0", "-fa", kFont, "-fs", "9", "-tn", "xterm-256color", "-e",
      "sh", kScript},
     "xterm-256color",
     nullptr,
     "xterm",
     {205, 0, 0},
     "XtermTerm256"},
    {"urxvt",
     "urxvt",
     {"urxvt", "-geometry", "80x25+0+0", "+sb", "-fn", std::string("xft:") + kFont + ":size=9",
      "-e", "sh", kScript},
     "rxvt-unicode-256color",
     nullptr,
     "urxvt",
     {205, 0, 0},
     "Urxvt"},
    {"sakura (VTE)",
     "sakura",
     {"sakura", "-c", "80", "-r", "25", "-x", std::string("sh ") + kScript},
     "xterm-256color",
     "truecolor",
     "sakura",
     {204, 0, 0},
     "SakuraVte"},
    {"st 0.9",
     "st",
     {"st", "-g", "80x25+0+0", "-f", std::string(kFont) + ":size=9", "-e", "sh", kScript},
     "st-256color",
     nullptr,
     "st",
     {205, 0, 0},
     "St",
     true},
    {"mlterm 3.9",
     "mlterm",
     {"mlterm", "-g", "80x25+0+0", "--sb=false", "-e", "sh", kScript},
     "mlterm",
     nullptr,
     "mlterm",
     {205, 0, 0},
     "Mlterm",
     true},
    {"PuTTY pterm 0.78",
     "pterm",
     {"pterm", "-geometry", "80x25+0+0", "-fn", std::string("client:") + kFont + " 9", "-e", "sh",
      kScript},
     "xterm",
     nullptr,
     "pterm",
     {187, 0, 0},
     "Pterm",
     true},
    {"kitty 0.26",
     "kitty",
     {"kitty", "-o", "initial_window_width=80c", "-o", "initial_window_height=25c", "-o",
      "remember_window_size=no", "-o", std::string("font_family=") + kFont, "-o", "font_size=9",
      "sh", kScript},
     "xterm-kitty",
     "truecolor",
     "kitty",
     {204, 4, 3},
     "Kitty",
     true,
     true,
     16},
    {"alacritty 0.11",
     "alacritty",
     {"alacritty", "-o", "window.dimensions.columns=80", "-o", "window.dimensions.lines=25", "-o",
      std::string("font.normal.family=") + kFont, "-o", "font.size=9", "-e", "sh", kScript},
     "alacritty",
     "truecolor",
     "alacritty",
     {204, 102, 102},
     "Alacritty",
     true,
     true,
     16},
    {"konsole 22.12",
     "konsole",
     {"konsole", "--separate", "--hide-menubar", "--hide-tabbar", "-p", "TerminalColumns=80", "-p",
      "TerminalRows=25", "-e", "sh", kScript},
     "xterm-256color",
     "truecolor",
     "konsole",
     {237, 21, 21},  // as it draws it (it tells (178,24,24))
     "Konsole",
     true,
     true},
    {"zutty 0.14",
     "zutty",
     {"zutty", "-font", "DejaVuSansMono", "-fontpath", "/usr/share/fonts/truetype/dejavu",
      "-fontsize", "12", "-geometry", "80x25", "-e", "sh", kScript},
     "xterm-256color",
     nullptr,
     "zutty",
     {205, 0, 0},
     "Zutty",
     true,
     true},
    // Multiplexers in xterm, as they come. tmux knows xterm's direct colour by itself; its
    // status line is off so that the page fits.
    {"tmux 3.3a in xterm",
     "tmux",
     {"xterm",
      "-geometry",
      "80x25+0+0",
      "-fa",
      kFont,
      "-fs",
      "9",
      "-e",
      "tmux",
      "-L",
      "sq-xvfb-" + std::to_string(getpid()),
      "-f",
      "/dev/null",
      "new-session",
      std::string("sh ") + kScript,
      ";",
      "set-option",
      "-g",
      "status",
      "off"},
     "tmux-256color",
     nullptr,
     "xterm",
     {205, 0, 0},
     "TmuxInXterm"},
    // GNU screen as it comes: the palette is the outer xterm's, changed through screen.
    {"GNU screen 4.9 in xterm",
     "screen",
     {"xterm", "-geometry", "80x25+0+0", "-fa", kFont, "-fs", "9", "-e", "screen", "-c",
      "/dev/null", "sh", kScript},
     "screen",
     nullptr,
     "xterm",
     {205, 0, 0},
     "ScreenInXterm"},
    // mosh through a server on this machine; it ends when the client has gone.
    {"mosh 1.4 in xterm",
     "mosh-server",
     {"xterm", "-geometry", "80x25+0+0", "-fa", kFont, "-fs", "9", "-e", "sh", "-c",
      "set -- $(MOSH_SERVER_NETWORK_TMOUT=5 mosh-server new -i 127.0.0.1 -p 60001:61000 "
      "-- sh \"$0\" | grep 'MOSH CONNECT'); MOSH_KEY=$4 exec mosh-client 127.0.0.1 $3",
      kScript},
     "xterm",
     nullptr,
     "xterm",
     {205, 0, 0},
     "MoshInXterm",
     true},
};
const size_t kEmulatorCount = sizeof kEmulators / sizeof kEmulators[0];

bool WriteRunScript(const std::string& dir, const std::string& before, const std::string& after) {
  FILE* f = std::fopen((dir + "/run.sh").c_str(), "w");
  if (f == nullptr) return false;
  const std::string text = "echo $$ > '" + dir + "/shell.pid'\n" + before + "cd '" + dir +
                           "' && '" + STORMQUILL_BINARY + "'\n" + after + "sleep 60\n";
  const bool written = std::fputs(text.c_str(), f) >= 0;
  return std::fclose(f) == 0 && written;
}

Terminal::Terminal(const Display& display, Setup setup)
    : display_(display.name), setup_(std::move(setup)) {
  Start();
}

void Terminal::Start() {
  // Everything the child needs is made before the fork: a test may run threads.
  std::vector<std::string> vars;
  auto given = [&](const std::string& name) {
    for (const auto& e : setup_.env) {
      if (e.first == name) return true;
    }
    return name == "DISPLAY" || name == "LANG";
  };
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    if (!given(var.substr(0, var.find('=')))) vars.push_back(var);
  }
  vars.push_back("DISPLAY=" + display_);
  vars.push_back("LANG=C.UTF-8");
  for (const auto& [name, value] : setup_.env) {
    if (value) vars.push_back(name + "=" + value);
  }
  std::vector<char*> envp, argv;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  for (std::string& a : setup_.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int log = open(setup_.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  pid_ = fork();
  if (pid_ == 0) {
    setsid();
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (log >= 0) close(log);
}

std::string Terminal::WaitForWindow(const std::string& window_class, int seconds,
                                    std::string& why) {
  const std::string search =
      "DISPLAY=" + display_ + " xdotool search --onlyvisible --class " + window_class;
  bool restarted = false;
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::string window = Output(search + " 2>/dev/null | head -1");
    if (!window.empty() && window.back() == '\n') window.pop_back();
    if (!window.empty()) return window;
    // A launcher that hands its window to a process of its own ends well, and its window
    // may still come; one that fails is started once more.
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (status != 0) {
        if (restarted) break;
        if (std::FILE* log = std::fopen(setup_.log_path.c_str(), "a")) {
          std::fprintf(log, "-- ended before its window showed (status %d); started again\n",
                       status);
          std::fclose(log);
        }
        restarted = true;
        Start();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string text;
  if (std::FILE* log = std::fopen(setup_.log_path.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, log)) > 0) text.append(buf, n);
    std::fclose(log);
  }
  if (text.size() > 2000) text = "..." + text.substr(text.size() - 2000);
  std::string state = " still running, no window after " + std::to_string(seconds) + " s";
  if (pid_ <= 0) {
    state = WIFSIGNALED(status) ? " ended by signal " + std::to_string(WTERMSIG(status))
                                : " ended with status " + std::to_string(WEXITSTATUS(status));
  }
  why = setup_.argv[0] + state + "; its output:\n" + text;
  return {};
}

Terminal::~Terminal() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (setup_.shell_pid_file.empty()) return;
  FILE* f = std::fopen(setup_.shell_pid_file.c_str(), "r");
  int shell = 0;
  if (f && std::fscanf(f, "%d", &shell) == 1 && shell > 1) kill(-shell, SIGKILL);
  if (f) std::fclose(f);
}

}  // namespace xvfbtest
