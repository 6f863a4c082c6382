// The terminal's input: waits on the terminal and the signals' self-pipe, decodes what
// was typed and hands the keys to the machine's keyboard buffer. Keys the buffer cannot
// take yet wait in one queue, in order.
#pragma once

#include <cstdint>
#include <vector>

#include "hosts/terminal/colour_query.h"
#include "hosts/terminal/key_decoder.h"
#include "hosts/terminal/session.h"

namespace terminal {

class InputLoop {
 public:
  explicit InputLoop(bool utf8, bool cp437 = false) : reader_(utf8, cp437) {}

  // Where the keys come from and the time the waits pass in: the session's.
  void SetPorts(const Ports& ports) { ports_ = ports; }

  // The terminal's own forms of keys, read beside the built-in ones.
  void AddKeys(const std::vector<KeySequence>& sequences) { reader_.AddSequences(sequences); }

  // Writes the queries and waits for the fence's answer at most wait_us; what else came
  // meanwhile is typed keys, queued for the machine. Answers may still come later (a slow
  // link): until the fence's does, a lone ESC waits longer, in case it starts one.
  const TerminalAnswers& Ask(const std::string& burst, int64_t wait_us);

  // What the terminal has answered so far: answers that come after the wait still count
  // until the fence's answer, or until they are past due.
  const TerminalAnswers& Answers() const { return scanner_.Answers(); }
  // Answers to the queries may still come.
  bool AnswersDue() const { return RepliesDue(); }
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
  // Waits up to timeout_us for input or a wake-up; less while a lone ESC or a paste
  // waits for its end. Reads nothing while the keyboard buffer is full.
  Ready Wait(int64_t timeout_us);
  // Reads and decodes what Wait found, then settles a lone ESC, a reply cut short or a
  // paste whose end mark never came once their time is up. With drop_typed the keys
  // decoded now are thrown away (the screen says so). False when the terminal is gone.
  bool Read(const Ready& ready, bool drop_typed);

 private:
  int64_t Now() const { return ports_.clock->NowUs(); }
  // One read of what the terminal sent before the deadline; 0 when nothing came in time
  // or the terminal is gone.
  size_t ReadBefore(int64_t deadline_us, uint8_t* buf, size_t size);
  bool RepliesDue() const;
  // Decodes bytes read into the queue and keeps the deadlines of what they leave open.
  void Decode(const uint8_t* bytes, size_t size);
  int64_t EscWait() const;

  Ports ports_;
  KeyReader reader_;
  ReplyScanner scanner_;
  int64_t asked_us_ = -1;   // when the queries went out
  std::vector<Key> queue_;  // decoded, not yet in the keyboard buffer
  int64_t esc_deadline_ = 0;
  int64_t sequence_start_ = -1;    // the unfinished sequence the deadline below is for
  int64_t sequence_began_us_ = 0;  // when it began
  int64_t sequence_deadline_ = 0;
  int64_t sequence_wait_ = 0;
  int64_t last_input_us_ = 0;  // when input bytes last came
};

}  // namespace terminal
