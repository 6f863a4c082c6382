// What the program writes, read by PtyProgram: the screen fed to the terminal emulator
// (with the terminal's output processing, unwrapped passthrough and size requests), the
// terminal's answers sent back after their delay, and its standard output and error.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "tests/support/pty_parts.h"
#include "tests/support/pty_program.h"

namespace sqtest {

void PtyProgram::ReadOutput(int wait_ms) {
  pollfd fds[3];
  int* owners[3];
  int n = 0;
  for (int* fd : {&screen_fd_, &out_pipe_, &err_pipe_}) {
    if (*fd < 0 || (fd == &screen_fd_ && master_done_)) continue;
    fds[n] = {*fd, POLLIN, 0};
    owners[n++] = fd;
  }
  if (n == 0) {
    if (!in_process_) poll(nullptr, 0, wait_ms);
    return;
  }
  if (!delayed_.empty()) {
    int64_t due = (delayed_.front().first - NowUs() + 999) / 1000;
    if (due < wait_ms) wait_ms = static_cast<int>(std::max<int64_t>(due, 0));
  }
  poll(fds, static_cast<nfds_t>(n), wait_ms);
  SendDueAnswers();
  for (int i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    char buf[8192];
    ssize_t got = read(*owners[i], buf, sizeof buf);
    if (got > 0) {
      std::string_view bytes(buf, static_cast<size_t>(got));
      if (owners[i] == &screen_fd_) {
        TakeScreenBytes(bytes);
      } else if (owners[i] == &out_pipe_) {
        stdout_.append(bytes);
      } else {
        stderr_.append(bytes);
      }
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      // EIO on the master: every holder of the terminal is gone. The master stays open
      // so that the modes the program left can still be read.
      if (owners[i] == &screen_fd_) {
        master_done_ = true;
      } else {
        CloseFd(*owners[i]);
      }
    }
  }
}

void PtyProgram::TakeScreenBytes(std::string_view raw) {
  std::string translated;
  if (in_process_) {
    // A pipe does not what the terminal's output processing does: new lines as CR LF.
    termios t{};
    if (tcgetattr(slave_, &t) == 0 && (t.c_oflag & OPOST) && (t.c_oflag & ONLCR)) {
      for (char c : raw) {
        if (c == '\n') translated += '\r';
        translated += c;
      }
      raw = translated;
    }
  }
  std::string_view bytes = raw;
  received_.append(bytes);
  std::string shown(bytes);
  if (screen_passthrough_) {
    // ESC P ESC ... ESC \ : the inner sequence, unwrapped.
    std::string all = dcs_held_ + shown;
    dcs_held_.clear();
    shown.clear();
    size_t pos = 0;
    for (;;) {
      size_t start = all.find("\x1bP\x1b", pos);
      if (start == std::string::npos) break;
      size_t end = all.find("\x1b\\", start + 3);
      shown.append(all, pos, start - pos);
      if (end == std::string::npos) {
        dcs_held_ = all.substr(start);
        pos = all.size();
        break;
      }
      shown.append(all, start + 2, end - start - 2);
      pos = end + 2;
    }
    if (pos < all.size()) shown.append(all, pos, std::string::npos);
  }
  if (no_alt_screen_) {
    for (const char* mode : {"\x1b[?1049h", "\x1b[?1049l"}) {
      for (size_t at; (at = shown.find(mode)) != std::string::npos;) shown.erase(at, 8);
    }
  }
  screen_.Feed(shown);
  if (window_ops_) TakeSizeRequests(bytes);
  // The terminal's answers to the program's queries go back as its input.
  std::string replies = screen_.TakeReplies();
  if (scripted_) {
    replies.clear();
    script_seen_.append(bytes);
    size_t pos = 0, longest = 1;
    for (const auto& [query, answer] : script_) longest = std::max(longest, query.size());
    for (;;) {
      size_t first = std::string::npos;
      const std::pair<std::string, std::string>* hit = nullptr;
      for (const auto& row : script_) {
        size_t at = script_seen_.find(row.first, pos);
        if (at < first) {
          first = at;
          hit = &row;
        }
      }
      if (hit == nullptr) break;
      replies += hit->second;
      pos = first + hit->first.size();
    }
    // What may still begin a query cut off at the end of this read.
    const size_t keep_from =
        std::max(pos, script_seen_.size() - std::min(script_seen_.size(), longest - 1));
    script_seen_.erase(0, keep_from);
    if (!replies.empty()) {
      delayed_.emplace_back(NowUs() + int64_t{answer_delay_ms_} * 1000, std::move(replies));
      SendDueAnswers();
    }
    return;
  }
  if (answers_ && !replies.empty()) {
    delayed_.emplace_back(NowUs() + int64_t{answer_delay_ms_} * 1000, std::move(replies));
    SendDueAnswers();
  }
}

void PtyProgram::TakeSizeRequests(std::string_view bytes) {
  ops_held_.append(bytes);
  size_t at = 0;
  for (;;) {
    size_t start = ops_held_.find("\x1b[8;", at);
    if (start == std::string::npos) break;
    int rows = 0, cols = 0;
    size_t i = start + 3, semis = 0;  // at the first ";"
    for (; i < ops_held_.size(); ++i) {
      char c = ops_held_[i];
      if (c == ';' && semis < 2) {
        ++semis;
      } else if (c >= '0' && c <= '9' && semis >= 1) {
        int& v = semis == 1 ? rows : cols;
        v = v * 10 + (c - '0');
        if (v > 1000) break;
      } else {
        break;
      }
    }
    if (i == ops_held_.size()) {  // cut off: the rest comes with the next read
      at = start;
      ops_held_.erase(0, at);
      return;
    }
    if (ops_held_[i] == 't' && semis == 2 && rows > 0 && cols > 0) Resize(cols, rows);
    at = i;
  }
  size_t esc = ops_held_.rfind('\x1b');
  ops_held_.erase(0,
                  esc != std::string::npos && ops_held_.size() - esc < 12 ? esc : ops_held_.size());
}

void PtyProgram::SendDueAnswers() {
  while (!delayed_.empty() && delayed_.front().first <= NowUs() && keys_fd_ >= 0) {
    const std::string& replies = delayed_.front().second;
    ssize_t sent = write(keys_fd_, replies.data(), replies.size());
    (void)sent;  // a few bytes into an empty input queue
    delayed_.erase(delayed_.begin());
  }
}

bool PtyProgram::OutputDone() const {
  return (screen_fd_ < 0 || master_done_) && out_pipe_ < 0 && err_pipe_ < 0;
}

}  // namespace sqtest
