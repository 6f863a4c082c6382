// A board's node as a door on a handed socket meets it: it listens on 127.0.0.1, takes one
// caller, writes DOOR32.SYS (comm type 2) naming the accepted socket and runs the door with
// that socket open. Once the door has ended the connection is the board's again: it tells
// the caller so, and hangs up a second later.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace sqtest {

struct DoorCall {
  std::string node_dir;           // where DOOR32.SYS is written
  std::vector<std::string> args;  // after "--door DROPFILE"
  int clock_speed = 0;            // the fast clock's speed; 0 for real time
  std::string term = "ansi";      // the board's TERM for the door
  // DOOR32.SYS line 4. Synchronet's socket is a plain byte stream: a board of its name
  // gets no telnet from the door (the stand-in then speaks none either).
  std::string board_software = "Mystic BBS 1.12";
};

class BoardStandIn {
 public:
  explicit BoardStandIn(DoorCall call);
  ~BoardStandIn();
  BoardStandIn(const BoardStandIn&) = delete;
  BoardStandIn& operator=(const BoardStandIn&) = delete;

  int Port() const { return port_; }
  // The door's exit status (128 + the signal when one ended it) once it ended and the
  // board said it is back, waiting at most ms; -1 when it did not end by then.
  int DoorStatus(int ms) const;
  // Sends sig to the door the board started (a board hangs up a door with SIGHUP).
  void SignalDoor(int sig) const;
  // What the board says to the caller after the door.
  static constexpr char kBack[] = "Back at the board.";

 private:
  void Serve();

  DoorCall call_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> status_{-1};
  std::atomic<pid_t> door_{-1};
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace sqtest
