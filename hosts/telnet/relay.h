// The telnet side of a door on a handed socket: the caller's telnet connection relayed to
// and from the pseudo-terminal the door runs on, the protocol spoken through libtelnet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct telnet_t;
union telnet_event_t;

namespace telnet {

// Why a relay stopped.
enum class RelayEnd : uint8_t {
  kDoorEnded,    // the door closed its terminal; what it wrote went out (or the time ran out)
  kCarrierLost,  // the caller's connection ended, failed or broke the protocol
};

struct RelaySettings {
  // Whether the socket speaks telnet. A board that speaks telnet with the caller itself and
  // hands the door a plain byte stream (Synchronet's passthru socket) gets the bytes as
  // they are: nothing asked, nothing doubled, no window size.
  bool telnet = true;
  // Bytes held each way (and as many again of telnet's answers to the caller); past them
  // the relay stops reading from that side, as a line does, so neither a flood nor a
  // caller who never reads grows the memory.
  size_t held_bytes = 64 * 1024;
  // How long the door's last bytes may take to go out once its terminal closed.
  int drain_ms = 3000;
};

// Relays between a connected telnet socket and a pseudo-terminal's master side. The socket
// stays the board's: it is only read and written with per-call flags (its file status
// flags are shared with the board's descriptor) and never closed here. The master is the
// relay's: closed when the carrier is lost, so the door sees a hang-up, and on destruction.
class Relay {
 public:
  Relay(int socket, int master, RelaySettings settings = {});
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Asks for binary mode both ways, will-echo, suppress-go-ahead and the window size, then
  // waits up to wait_ms for the size (or its refusal). False when the carrier is lost.
  bool Greet(int wait_ms);
  // Relays until the door's side closes or the carrier is lost.
  RelayEnd Run();

  // Whether the caller agreed to receive binary data (no CR NUL on output then).
  bool BinaryOut() const { return binary_out_; }
  // The last size the caller sent that the terminal took; 0 when none.
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  static void OnEvent(telnet_t* t, telnet_event_t* ev, void* self);
  void Event(const telnet_event_t& ev);
  void Size(const unsigned char* data, size_t size);
  void FromDoor(const char* data, size_t size);
  // One round of poll and transfers, waiting at most wait_ms; false when the carrier is lost.
  bool Step(int wait_ms);
  bool ReadSocket(bool hung_up);
  bool WriteSocket();
  void ReadMaster();
  void WriteMaster();
  void HangUp();

  int socket_;
  int master_;
  RelaySettings settings_;
  telnet_t* telnet_ = nullptr;
  std::string to_caller_;  // telnet's bytes, ready for the socket
  std::string to_door_;    // the caller's data, ready for the master
  bool carrier_lost_ = false;
  bool door_closed_ = false;     // the door's terminal hung up
  bool master_drained_ = false;  // and all it wrote has been read
  bool binary_out_ = false;
  bool size_answered_ = false;  // a size came, or the caller refused to send one
  bool cr_pending_ = false;     // a CR went out on a non-binary line; NUL follows unless LF
  int columns_ = 0, rows_ = 0;
};

// Whether fd is a socket a door can speak telnet on: a connected TCP stream. Empty when it
// is, else why not (for the board's log).
std::string CallerSocketFault(int fd);

}  // namespace telnet
