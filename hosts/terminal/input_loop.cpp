#include "hosts/terminal/input_loop.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/host.h"

namespace terminal {

namespace {

// How long a lone ESC waits for the rest of a sequence before it is the ESC key.
constexpr int64_t kEscWaitUs = 30'000;
// An unfinished sequence that may be a terminal's reply (a string, a control sequence
// with its parameters begun) swallows what may belong to it until it ends, until a byte
// that cannot belong comes (that byte acts: Enter, ESC), or until this long after it
// began; then what follows is read afresh. Typing does not put that off; a read of more
// than one character's bytes, which is no typing, does.
constexpr int64_t kSequenceWaitUs = 100'000;
// The same for one that began while answers to the queries were due: a slow link may
// bring the rest of an answer late.
constexpr int64_t kReplyWaitUs = 3'000'000;
// The most bytes a typed key brings inside a string: one UTF-8 character.
constexpr size_t kTypedBytes = 4;
// While answers to the queries may still come (the fence's has not), a lone ESC waits
// this long before it is the ESC key, in case it starts one.
constexpr int64_t kEscWaitRepliesDueUs = 300'000;
// After this the queries count as unanswered for good: a link slower than this is not
// waited for (the start-up presentation is over by then).
constexpr int64_t kRepliesDueUs = 4'000'000;
// Before an end, answers still owed are waited for this long after the queries at most.
constexpr int64_t kOwedRepliesWaitUs = 1'000'000;
// A paste that has been silent this long lost its end mark.
constexpr int64_t kPasteQuietUs = 1'000'000;

}  // namespace

size_t InputLoop::ReadBefore(int64_t deadline_us, uint8_t* buf, size_t size) {
  for (;;) {
    int64_t left = deadline_us - Now();
    if (left <= 0) return 0;
    pollfd p{ports_.in, POLLIN, 0};
    int n = ports_.clock->Poll(&p, 1, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !(p.revents & POLLIN)) return 0;
    ssize_t got = read(ports_.in, buf, size);
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
}

const TerminalAnswers& InputLoop::Ask(const std::string& burst, int64_t wait_us) {
  asked_us_ = Now();
  if (!WriteToTerminal(burst)) return scanner_.Answers();
  int64_t deadline = asked_us_ + wait_us;
  uint8_t buf[1024];
  while (!scanner_.Fenced()) {
    size_t got = ReadBefore(deadline, buf, sizeof buf);
    if (got == 0) break;
    scanner_.Feed(buf, got);
    Decode(buf, got);
  }
  return scanner_.Answers();
}

void InputLoop::AwaitOwedReplies() {
  uint8_t buf[1024];
  while (RepliesDue()) {
    size_t got = ReadBefore(asked_us_ + kOwedRepliesWaitUs, buf, sizeof buf);
    if (got == 0) break;
    scanner_.Feed(buf, got);
  }
}

void InputLoop::Decode(const uint8_t* bytes, size_t size) {
  int64_t now = Now();
  if (reader_.SequenceStart() >= 0) {
    // A sequence past its time ends before these bytes: they are read afresh. So does a
    // string with no text yet that these bytes would make no answer, once the wait for
    // anything else is up: they were typed after it.
    bool typed_after = reader_.StringAwaitsText() && size > 0 && !BeginsAnswer(bytes[0]) &&
                       now >= sequence_began_us_ + kSequenceWaitUs;
    if (now >= sequence_deadline_ || typed_after) reader_.EndSequence();
  }
  reader_.Feed(bytes, size, queue_);
  int64_t start = reader_.SequenceStart();
  if (start >= 0 && start != sequence_start_) {
    sequence_start_ = start;
    sequence_began_us_ = now;
    sequence_wait_ = RepliesDue() ? kReplyWaitUs : kSequenceWaitUs;
    sequence_deadline_ = now + sequence_wait_;
  } else if (start >= 0 && size > kTypedBytes) {
    sequence_deadline_ = std::max(sequence_deadline_, now + sequence_wait_);
  }
  // A string no answer begins as waits no longer while answers are due than otherwise.
  if (start >= 0 && reader_.InStringNoAnswer() && sequence_wait_ > kSequenceWaitUs) {
    sequence_wait_ = kSequenceWaitUs;
    sequence_deadline_ = std::min(sequence_deadline_, sequence_began_us_ + kSequenceWaitUs);
  }
  if (reader_.Holding()) esc_deadline_ = Now() + EscWait();
}

bool InputLoop::RepliesDue() const {
  return asked_us_ >= 0 && !scanner_.Fenced() && Now() - asked_us_ < kRepliesDueUs;
}

int64_t InputLoop::EscWait() const {
  return RepliesDue() ? kEscWaitRepliesDueUs : kEscWaitUs;
}

bool InputLoop::DeliverQueued() {
  size_t taken = 0;
  while (taken < queue_.size() && platform::PushKey(queue_[taken].ch, queue_[taken].scan)) {
    ++taken;
  }
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
  return taken > 0;
}

InputLoop::Ready InputLoop::Wait(int64_t timeout_us) {
  bool can_read = platform::KeyBufferFree() > 0;
  int64_t now = Now();
  if (reader_.Holding() && !reader_.HoldingReply()) {
    int64_t left = esc_deadline_ - now;
    if (left < timeout_us) timeout_us = left < 0 ? 0 : left;
  }
  if (reader_.SequenceStart() >= 0) {
    int64_t left = sequence_deadline_ - now;
    if (left < timeout_us) timeout_us = left < 0 ? 0 : left;
  }
  // Input held back by a full keyboard buffer is no silence.
  if (!can_read) last_input_us_ = now;
  if (reader_.InPaste()) {
    int64_t left = last_input_us_ + kPasteQuietUs - now;
    if (left < timeout_us) timeout_us = left < 0 ? 0 : left;
  }
  if (timeout_us < 0) timeout_us = 0;

  int wake = WakeFd();
  pollfd fds[2] = {{ports_.in, static_cast<short>(can_read ? POLLIN : 0), 0}, {wake, POLLIN, 0}};
  Ready ready;
  int n = ports_.clock->Poll(fds, wake >= 0 ? 2 : 1, timeout_us);
  if (n < 0) {
    ready.interrupted = true;
    return ready;
  }
  if (n > 0 && (fds[1].revents & POLLIN)) ready.wakes = TakeWakes();
  ready.input = (fds[0].revents & POLLIN) != 0;
  ready.closed = !ready.input && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  return ready;
}

bool InputLoop::Read(const Ready& ready, bool drop_typed) {
  if (ready.interrupted) return true;
  if (ready.closed) return false;
  bool got_bytes = false;
  if (ready.input) {
    uint8_t buf[4096];
    size_t want = platform::KeyBufferFree();
    if (want > sizeof buf) want = sizeof buf;
    if (want == 0) want = 1;
    ssize_t n = read(ports_.in, buf, want);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
    if (n > 0) {
      got_bytes = true;
      last_input_us_ = Now();
      if (RepliesDue()) scanner_.Feed(buf, static_cast<size_t>(n));
      size_t before = queue_.size();
      Decode(buf, static_cast<size_t>(n));
      if (drop_typed) queue_.resize(before);
      DeliverQueued();
    }
  }
  if (!got_bytes && reader_.SequenceStart() >= 0 && Now() >= sequence_deadline_) {
    reader_.EndSequence();
  }
  if (!got_bytes && reader_.InPaste() && Now() - last_input_us_ >= kPasteQuietUs) {
    reader_.EndPaste();
  }
  if (!got_bytes && reader_.Holding() && !reader_.HoldingReply() && Now() >= esc_deadline_) {
    size_t before = queue_.size();
    reader_.Expire(queue_);
    if (drop_typed) queue_.resize(before);
    DeliverQueued();
  }
  return true;
}

}  // namespace terminal
