// PtyProgram with the program in a thread of this process: its terminal a pty whose slave
// side only gives the modes and the size, its input and output pipes, its clock the
// runner's virtual one, which the test moves on while the program waits.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "tests/support/pty_parts.h"
#include "tests/support/pty_program.h"

namespace sqtest {

void PtyProgram::StartInProcess(const Launch& launch) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(launch.cols);
  ws.ws_row = static_cast<unsigned short>(launch.rows);
  int in[2], out[2], err[2];
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0 || pipe2(in, O_CLOEXEC) != 0 ||
      pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no terminal or pipes for the program: " << std::strerror(errno);
    ended_ = true;
    return;
  }
  for (int fd : {master_, slave_}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Room for a frame and a long paste at once; the program's ends block as a terminal's.
  for (int fd : {in[1], out[1]}) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  for (int fd : {in[1], out[0], err[0]}) fcntl(fd, F_SETFL, O_NONBLOCK);
  keys_fd_ = in[1];
  screen_fd_ = out[0];
  err_pipe_ = err[0];
  program_in_ = in[0];
  program_out_ = out[1];
  program_err_ = err[1];
  clearenv();
  for (const std::string& e : launch.env) {
    size_t eq = e.find('=');
    if (eq != std::string::npos) setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
  }
  if (!launch.cwd.empty()) {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(launch.cwd);
  }
  terminal::Ports ports;
  ports.in = program_in_;
  ports.out = program_out_;
  ports.err = program_err_;
  ports.modes = slave_;
  ports.size = launch.no_size ? program_in_ : slave_;
  in_process_ = std::make_unique<InProcess>(launch);
  in_process_->DrainOnStop(screen_fd_, err_pipe_);
  in_process_->Start(ports);
}

bool PtyProgram::Pump(int wait_ms) {
  if (!in_process_) {
    Reap(false);
    ReadOutput(wait_ms);
    Reap(false);
    return !(ended_ && OutputDone());
  }
  ReadOutput(0);
  if (ended_) {
    ReadOutput(wait_ms);
    return !OutputDone();
  }
  if (in_process_->Done()) {
    EndInProcess();
    return !OutputDone();
  }
  int64_t deadline = 0;
  if (!in_process_->Waiting(deadline)) {
    // It runs: its output is read meanwhile, so that it never waits on a full pipe.
    ReadOutput(1);
    in_process_->AwaitTurn(1);
    return true;
  }
  // It waits, and all it wrote is in the pipes by now.
  ReadOutput(0);
  int unread = 0;
  bool input = kicked_ || (ioctl(program_in_, FIONREAD, &unread) == 0 && unread > 0);
  kicked_ = false;
  if (!input) {
    int64_t at = deadline;
    if (!delayed_.empty()) at = std::min(at, delayed_.front().first);
    if (pause_until_ >= 0) at = std::min(at, pause_until_);
    if (at == std::numeric_limits<int64_t>::max()) {
      poll(nullptr, 0, std::min(wait_ms, 5));  // it waits for a key no one sends
      return true;
    }
    in_process_->Advance(at);
    SendDueAnswers();
  }
  in_process_->Release();
  in_process_->AwaitTurn(wait_ms);
  return true;
}

void PtyProgram::EndInProcess() {
  in_process_->Stop();
  ended_ = true;
  status_ = {in_process_->Code(), 0};
  for (int* fd : {&program_out_, &program_err_, &program_in_}) CloseFd(*fd);
  auto deadline = Clock::now() + std::chrono::seconds(2);
  while (!OutputDone() && MsLeft(deadline) > 0) ReadOutput(1);
}

}  // namespace sqtest
