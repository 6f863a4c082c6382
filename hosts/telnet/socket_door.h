// A door on the caller's telnet socket, handed over by the board: the door runs on a
// pseudo-terminal as it does on a board's, and the process the board started relays it.
#pragma once

namespace telnet {

// Starts the relay on socket (a connected TCP socket: see CallerSocketFault; speaking
// telnet unless telnet is false, see RelaySettings) and returns in
// a new process, the door's, with standard input and output (and standard error where it
// was the socket) on a pseudo-terminal sized to the caller's window. The calling process
// relays until the door ends or the caller is gone and then ends as the door did, so the
// board gets its status and its connection back only once the door's last bytes are out.
void RunOnSocket(int socket, bool telnet);

}  // namespace telnet
