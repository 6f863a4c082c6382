// The X display under SDL, where SDL leaves Xlib's defaults: Xlib waits for ever on a
// server that takes the connection and never answers, and ends the process with code 1
// when the connection breaks. Xlib is reached where SDL loaded it; nothing here links it.
#pragma once

namespace window {

// How long the display may take to answer a first connection.
constexpr int kDisplayAnswerMs = 3000;

// Connects to DISPLAY once, aside, and waits at most timeout_ms for the server's answer.
// False only when it did not answer in time; a display that refuses or is not there is
// left for SDL to report.
bool DisplayAnswers(int timeout_ms);

// From now on a lost connection to the display (the server ended, the client killed
// through it, a dropped link) calls lost, which must not come back.
void OnDisplayLost(void (*lost)());

}  // namespace window
