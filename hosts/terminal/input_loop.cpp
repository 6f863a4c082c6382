#include "hosts/terminal/input_loop.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host.h"

namespace terminal {

namespace {

// Before an end, answers still owed are waited for this long after the queries at most.
constexpr int64_t kOwedRepliesWaitUs = 1'000'000;

// SyncTERM's doorway mode, on and off.
constexpr char kDoorwayOn[] = "\x1b[=255h";
constexpr char kDoorwayOff[] = "\x1b[=255l";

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

void InputLoop::SetCaller(CallerTerminal caller) {
  reader_.SetCaller(caller);
  const bool doorway = caller == CallerTerminal::kSyncTerm;
  reader_.SetDoorway(doorway);
  SetKeyMode(doorway ? kDoorwayOn : "", doorway ? kDoorwayOff : "");
}

const TerminalAnswers& InputLoop::Ask(const std::string& burst, int64_t wait_us) {
  asked_us_ = Now();
  reader_.Asked(asked_us_);
  if (!WriteToTerminal(burst)) return reader_.Answers();
  int64_t deadline = asked_us_ + wait_us;
  uint8_t buf[1024];
  std::vector<InputEvent> events;
  while (!reader_.Fenced()) {
    size_t got = ReadBefore(deadline, buf, sizeof buf);
    if (got == 0) break;
    reader_.Feed(buf, got, Now(), events);
  }
  // Queued only: the machine takes keys once it runs.
  for (const InputEvent& e : events) {
    if (e.kind == InputEvent::kKey) queue_.push_back(e.key);
  }
  return reader_.Answers();
}

bool InputLoop::AnswersDue() const {
  return reader_.RepliesDue(Now());
}

void InputLoop::AwaitOwedReplies() {
  uint8_t buf[1024];
  std::vector<InputEvent> events;
  while (AnswersDue()) {
    size_t got = ReadBefore(asked_us_ + kOwedRepliesWaitUs, buf, sizeof buf);
    if (got == 0) break;
    reader_.Feed(buf, got, Now(), events);
  }
}

int64_t InputLoop::ReaderNow() const {
  return stalled_since_ >= 0 ? stalled_since_ : Now();
}

void InputLoop::Take(const std::vector<InputEvent>& events, bool drop_typed) {
  if (!drop_typed) {
    for (const InputEvent& e : events) {
      if (e.kind == InputEvent::kKey) queue_.push_back(e.key);
    }
  }
  DeliverQueued();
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
  if (!can_read && stalled_since_ < 0) stalled_since_ = now;
  // The one deadline: when what the reader holds settles by itself.
  int64_t held_until = reader_.HeldUntil();
  if (can_read && held_until != InputReader::kNever && held_until - now < timeout_us) {
    timeout_us = held_until - now;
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
  std::vector<InputEvent> events;
  if (ready.input) {
    uint8_t buf[4096];
    size_t want = platform::KeyBufferFree();
    if (want > sizeof buf) want = sizeof buf;
    if (want == 0) want = 1;
    ssize_t n = read(ports_.in, buf, want);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
    if (n > 0) {
      reader_.Feed(buf, static_cast<size_t>(n), ReaderNow(), events);
      stalled_since_ = -1;
    }
  } else if (platform::KeyBufferFree() > 0) {
    stalled_since_ = -1;
    reader_.Settle(Now(), events);
  }
  Take(events, drop_typed);
  return true;
}

}  // namespace terminal
