// A caller's telnet client for tests: libtelnet with the options a BBS terminal accepts,
// reading what comes into its data (telnet's commands taken out) and its raw bytes.
#pragma once

#include <netinet/in.h>

#include <functional>
#include <string>

struct telnet_t;
union telnet_event_t;

namespace sqtest {

// A TCP socket listening on 127.0.0.1 at a port of the system's choice (at: where), or -1;
// children inherit it, as a door inherits what a board hands it.
int LoopbackListener(sockaddr_in* at = nullptr);

class TelnetCaller {
 public:
  // binary: whether it agrees to binary mode both ways.
  TelnetCaller(int fd, bool binary);
  ~TelnetCaller();
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  // Sends its window size (NAWS).
  void Size(int columns, int rows);
  // Sends text as data (0xFF doubled).
  void Type(const std::string& text);
  // Sends bytes as they are, telnet commands and all.
  void Raw(const std::string& bytes);
  // Reads what comes until done says enough or the connection ends, for at most ms.
  // Returns done().
  bool ReadUntil(const std::function<bool()>& done, int ms = 3000);
  // Drops the connection.
  void Hang();

  int fd() const { return fd_; }
  const std::string& raw() const { return raw_; }
  const std::string& data() const { return data_; }
  // How often the other end asked for the window size.
  int naws_asked() const { return naws_asked_; }

 private:
  static void OnEvent(telnet_t*, telnet_event_t* ev, void* self);

  int fd_;
  telnet_t* t_;
  std::string raw_, data_;
  int naws_asked_ = 0;
};

// A TCP connection to 127.0.0.1:port; -1 when none.
int ConnectToLocalPort(int port);

}  // namespace sqtest
