// The terminal's input: waits on the terminal and the signals' self-pipe, hands what it
// reads to the input reader and the keys it gives to the machine's keyboard buffer. Keys
// the buffer cannot take yet wait in one queue, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/terminal/input_reader.h"
#include "hosts/terminal/session.h"

namespace terminal {

class InputLoop {
 public:
  explicit InputLoop(InputText text, const char* codeset = nullptr) : reader_(text, codeset) {}

  // Where the keys come from and the time the waits pass in: the session's.
  void SetPorts(const Ports& ports) { ports_ = ports; }

  // The terminal's own forms of keys, read beside the built-in ones.
  void AddKeys(const std::vector<KeySequence>& sequences) { reader_.AddForms(sequences); }

  // A door's caller, as its answers identified it: the reader reads its key forms.
  // A terminal that has doorway mode is put in it for the run (the session leaves it on
  // every way out): its keys then come as the PC's own scan codes.
  void SetCaller(CallerTerminal caller);
  void SetText(InputText text) { reader_.SetText(text); }

  // Writes the queries and waits for the fence's answer at most wait_us; what else came
  // meanwhile is typed keys, queued for the machine. Answers may still come later (a slow
  // link): until the fence's does, a lone ESC waits longer, in case it starts one.
  const TerminalAnswers& Ask(const std::string& burst, int64_t wait_us);

  // What the terminal has answered so far: answers that come after the wait still count
  // until the fence's answer, or until they are past due.
  const TerminalAnswers& Answers() const { return reader_.Answers(); }
  // Answers to the queries may still come.
  bool AnswersDue() const;
  // Before the program ends: answers the terminal still owes to the queries are read and
  // dropped, so that they do not reach the shell as typed text. Waits for the fence's
  // answer, at most a second after the queries.
  void AwaitOwedReplies();

  // Moves queued keys into the keyboard buffer as far as it takes them; true when at
  // least one went in.
  bool DeliverQueued();

  struct Ready {
    bool interrupted = false;  // a signal cut the wait short; its wake-up comes next time
    bool input = false;        // the terminal has bytes to read
    bool closed = false;       // the terminal hung up
    Wakes wakes;               // what the signal handlers reported
  };
  // Waits up to timeout_us for input or a wake-up; less while the reader holds a form
  // until a time. Reads nothing while the keyboard buffer is full.
  Ready Wait(int64_t timeout_us);
  // Reads what Wait found into the reader, or lets the reader settle what is past its
  // time. With drop_typed the keys decoded now are thrown away (the screen says so).
  // False when the terminal is gone.
  bool Read(const Ready& ready, bool drop_typed);

 private:
  int64_t Now() const { return ports_.clock->NowUs(); }
  // One read of what the terminal sent before the deadline; 0 when nothing came in time
  // or the terminal is gone.
  size_t ReadBefore(int64_t deadline_us, uint8_t* buf, size_t size);
  // The reader's time. While the keyboard buffer is full, bytes wait unread in the
  // terminal, which is no silence: the reader's time stands still until they are read.
  int64_t ReaderNow() const;
  // Queues the keys among the events (none with drop_typed) and delivers what it can.
  void Take(const std::vector<InputEvent>& events, bool drop_typed);

  Ports ports_;
  InputReader reader_;
  int64_t asked_us_ = -1;       // when the queries went out
  std::vector<Key> queue_;      // decoded, not yet in the keyboard buffer
  int64_t stalled_since_ = -1;  // when the keyboard buffer was found full, until a read
};

}  // namespace terminal
