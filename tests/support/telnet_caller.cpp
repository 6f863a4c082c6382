#include "tests/support/telnet_caller.h"

#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace sqtest {

int LoopbackListener(sockaddr_in* where) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  if (where != nullptr) *where = at;
  return fd;
}

TelnetCaller::TelnetCaller(int fd, bool binary) : fd_(fd) {
  static const telnet_telopt_t kBinary[] = {{TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                            {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                            {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                            {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
                                            {-1, 0, 0}};
  static const telnet_telopt_t kPlain[] = {{TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                           {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                           {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
                                           {-1, 0, 0}};
  t_ = telnet_init(binary ? kBinary : kPlain, &TelnetCaller::OnEvent, 0, this);
}

TelnetCaller::~TelnetCaller() {
  telnet_free(t_);
  if (fd_ >= 0) close(fd_);
}

void TelnetCaller::Size(int columns, int rows) {
  const char sb[4] = {static_cast<char>(columns >> 8), static_cast<char>(columns),
                      static_cast<char>(rows >> 8), static_cast<char>(rows)};
  telnet_subnegotiation(t_, TELNET_TELOPT_NAWS, sb, sizeof sb);
}

void TelnetCaller::Type(const std::string& text) {
  telnet_send(t_, text.data(), text.size());
}

void TelnetCaller::Raw(const std::string& bytes) {
  send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool TelnetCaller::ReadUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, 20) <= 0) continue;
    char buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return done();
    raw_.append(buf, static_cast<size_t>(n));
    telnet_recv(t_, buf, static_cast<size_t>(n));
  }
  return true;
}

void TelnetCaller::Hang() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TelnetCaller::OnEvent(telnet_t*, telnet_event_t* ev, void* self) {
  auto* c = static_cast<TelnetCaller*>(self);
  switch (ev->type) {
    case TELNET_EV_DATA:
      c->data_.append(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_SEND:
      send(c->fd_, ev->data.buffer, ev->data.size, MSG_NOSIGNAL);
      break;
    case TELNET_EV_DO:
      if (ev->neg.telopt == TELNET_TELOPT_NAWS) ++c->naws_asked_;
      break;
    default:
      break;
  }
}

int ConnectToLocalPort(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace sqtest
