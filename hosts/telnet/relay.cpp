#include "hosts/telnet/relay.h"

#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace telnet {
namespace {

// What the door agrees to: binary both ways, its own echo, no go-ahead, and the caller's
// window size. libtelnet refuses every other option for it.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

constexpr size_t kReadChunk = 4096;

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int Remaining(int64_t deadline) {
  return static_cast<int>(std::clamp<int64_t>(deadline - NowMs(), 0, 1000));
}

}  // namespace

Relay::Relay(int socket, int master, RelaySettings settings)
    : socket_(socket), master_(master), settings_(settings) {
  telnet_ = telnet_init(kOptions, &Relay::OnEvent, 0, this);
  // The master is the relay's alone: waits happen in poll, never in a read or a write.
  const int flags = fcntl(master_, F_GETFL);
  if (flags >= 0) fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

Relay::~Relay() {
  if (telnet_ != nullptr) telnet_free(telnet_);
  if (master_ >= 0) close(master_);
}

void Relay::OnEvent(telnet_t*, telnet_event_t* ev, void* self) {
  static_cast<Relay*>(self)->Event(*ev);
}

void Relay::Event(const telnet_event_t& ev) {
  switch (ev.type) {
    case TELNET_EV_DATA:
      if (carrier_lost_) break;
      // Reads are sized to the room left; only an inflated stream could overrun it.
      to_door_.append(ev.data.buffer,
                      std::min(ev.data.size, settings_.held_bytes -
                                                 std::min(settings_.held_bytes, to_door_.size())));
      break;
    case TELNET_EV_SEND:
      to_caller_.append(ev.data.buffer, ev.data.size);
      break;
    case TELNET_EV_DO:
      if (ev.neg.telopt == TELNET_TELOPT_BINARY) binary_out_ = true;
      break;
    case TELNET_EV_DONT:
      if (ev.neg.telopt == TELNET_TELOPT_BINARY) binary_out_ = false;
      break;
    case TELNET_EV_WONT:
      if (ev.neg.telopt == TELNET_TELOPT_NAWS) size_answered_ = true;
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (ev.sub.telopt == TELNET_TELOPT_NAWS) {
        Size(reinterpret_cast<const unsigned char*>(ev.sub.buffer), ev.sub.size);
      }
      break;
    case TELNET_EV_COMPRESS:
      // No telnet client compresses what it sends; an inflated stream is a flood.
    case TELNET_EV_ERROR:
      carrier_lost_ = true;
      break;
    default:
      break;
  }
}

void Relay::Size(const unsigned char* data, size_t size) {
  size_answered_ = true;
  if (size != 4) return;
  const int columns = data[0] << 8 | data[1];
  const int rows = data[2] << 8 | data[3];
  // Zero says the caller does not know: the terminal keeps what it had.
  if (columns == 0 || rows == 0) return;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (master_ >= 0 && ioctl(master_, TIOCSWINSZ, &ws) == 0) {
    columns_ = columns;
    rows_ = rows;
  }
}

// The door's bytes, IAC doubled by libtelnet. A line not in binary mode takes a bare CR as
// CR NUL; CR LF stays as it is.
void Relay::FromDoor(const char* data, size_t size) {
  if (!settings_.telnet) {
    to_caller_.append(data, size);
    return;
  }
  if (binary_out_) {
    if (cr_pending_) cr_pending_ = false;
    telnet_send(telnet_, data, size);
    return;
  }
  static const char kNul = 0;
  size_t from = 0;
  for (size_t i = 0; i < size; ++i) {
    if (cr_pending_ && data[i] != '\n') {
      telnet_send(telnet_, data + from, i - from);
      telnet_send(telnet_, &kNul, 1);
      from = i;
    }
    cr_pending_ = data[i] == '\r';
  }
  telnet_send(telnet_, data + from, size - from);
}

bool Relay::Greet(int wait_ms) {
  if (!settings_.telnet) return true;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  const int64_t deadline = NowMs() + wait_ms;
  while (!size_answered_ && !door_closed_) {
    const int left = Remaining(deadline);
    if (left == 0) break;
    if (!Step(left)) return false;
  }
  return true;
}

RelayEnd Relay::Run() {
  while (!door_closed_) {
    if (!Step(-1)) return RelayEnd::kCarrierLost;
  }
  // The door's last bytes (the terminal given back, the farewell), in bounded time; nothing
  // more is read from the caller: the board takes the connection back.
  const int64_t deadline = NowMs() + settings_.drain_ms;
  for (;;) {
    if (!master_drained_) ReadMaster();
    if (master_drained_ && to_caller_.empty()) break;
    const int left = Remaining(deadline);
    if (left == 0) break;
    // The master only while there is room for it: its hang-up is reported on every poll.
    const bool room = to_caller_.size() < settings_.held_bytes;
    pollfd fds[2] = {{socket_, 0, 0}, {master_drained_ || !room ? -1 : master_, POLLIN, 0}};
    if (!to_caller_.empty()) fds[0].events = POLLOUT;
    if (poll(fds, 2, left) < 0 && errno != EINTR) break;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) || !WriteSocket()) break;
  }
  if (!binary_out_ && cr_pending_ && to_caller_.empty()) {
    static const char kNul = 0;
    send(socket_, &kNul, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  return RelayEnd::kDoorEnded;
}

bool Relay::Step(int wait_ms) {
  if (carrier_lost_) return false;
  const size_t held = settings_.held_bytes;
  pollfd fds[2] = {{socket_, 0, 0}, {master_, 0, 0}};
  // Read from a side only while what it may cause fits: a read of n bytes makes at most n
  // bytes of data and n of answers. The caller's answers have a share of their own beside
  // the door's output, so that keys still reach the door while its output waits for a slow
  // line.
  if (to_door_.size() < held && to_caller_.size() < 2 * held) fds[0].events |= POLLIN;
  if (!to_caller_.empty()) fds[0].events |= POLLOUT;
  if (to_caller_.size() < held) fds[1].events |= POLLIN;
  if (!to_door_.empty()) fds[1].events |= POLLOUT;
  if (poll(fds, 2, wait_ms) < 0) return errno == EINTR;
  if (fds[0].revents & (POLLERR | POLLNVAL)) {
    HangUp();
    return false;
  }
  if ((fds[0].revents & POLLOUT) && !WriteSocket()) return false;
  if (fds[1].revents & POLLOUT) WriteMaster();
  if ((fds[0].revents & (POLLIN | POLLHUP)) && !ReadSocket(fds[0].revents & POLLHUP)) {
    return false;
  }
  if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) ReadMaster();
  // Every descriptor of the door's terminal is closed: what is left in it is read out once
  // the caller has room for it.
  if (fds[1].revents & POLLHUP) door_closed_ = true;
  if (carrier_lost_) {
    HangUp();
    return false;
  }
  return true;
}

bool Relay::ReadSocket(bool hung_up) {
  const size_t held = settings_.held_bytes;
  const size_t room = std::min(held - std::min(held, to_door_.size()),
                               2 * held - std::min(2 * held, to_caller_.size()));
  // No room: only a hang-up is read now (a read of nothing would look like the end).
  if (room == 0) {
    if (hung_up) HangUp();
    return !hung_up;
  }
  char buf[kReadChunk];
  const ssize_t n = recv(socket_, buf, std::min(room, sizeof buf), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  if (n <= 0) {
    HangUp();
    return false;
  }
  if (settings_.telnet) {
    telnet_recv(telnet_, buf, static_cast<size_t>(n));
  } else {
    to_door_.append(buf, static_cast<size_t>(n));
  }
  if (carrier_lost_) {
    HangUp();
    return false;
  }
  return true;
}

bool Relay::WriteSocket() {
  if (to_caller_.empty()) return true;
  const ssize_t n =
      send(socket_, to_caller_.data(), to_caller_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  if (n < 0) {
    HangUp();
    return false;
  }
  to_caller_.erase(0, static_cast<size_t>(n));
  return true;
}

void Relay::ReadMaster() {
  if (master_ < 0) return;
  char buf[kReadChunk];
  for (;;) {
    const size_t room = settings_.held_bytes - std::min(settings_.held_bytes, to_caller_.size());
    if (room == 0) return;
    const ssize_t n = read(master_, buf, std::min(room, sizeof buf));
    if (n > 0) {
      FromDoor(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // EIO (or an end): the door's terminal is closed and read to its end.
    door_closed_ = true;
    master_drained_ = true;
    return;
  }
}

void Relay::WriteMaster() {
  if (master_ < 0) return;
  const ssize_t n = write(master_, to_door_.data(), to_door_.size());
  if (n > 0) to_door_.erase(0, static_cast<size_t>(n));
}

// The caller is gone: the door's terminal hangs up, as a modem's line drops.
void Relay::HangUp() {
  carrier_lost_ = true;
  // What the caller typed before the line dropped still reaches the door, as far as its
  // terminal takes it now.
  if (!to_door_.empty()) WriteMaster();
  if (master_ >= 0) close(master_);
  master_ = -1;
}

std::string CallerSocketFault(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::string("not to be looked at: ") + std::strerror(errno);
  if (!S_ISSOCK(st.st_mode)) return "not a socket";
  int type = 0, listening = 0;
  socklen_t len = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) {
    return "not a stream socket";
  }
  len = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening != 0) {
    return "a listening socket, not a caller's connection";
  }
  sockaddr_storage peer{};
  len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return "not connected";
  if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) {
    return "not a TCP connection (a telnet caller comes over TCP)";
  }
  return "";
}

}  // namespace telnet
