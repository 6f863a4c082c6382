#include "hosts/terminal/input_reader.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "hosts/terminal/escape_sequences.h"
#include "hosts/terminal/input_reader_impl.h"
#include "platform/pc.h"

namespace terminal {

InputReader::Impl::~Impl() {
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

bool InputReader::Impl::RepliesDue(int64_t t) const {
  return asked_us >= 0 && !answers.fenced && t - asked_us < kRepliesDueUs;
}

// The length of the longest own form that the bytes at pos start with; 0 for none.
// partial: the bytes from pos are the start of a longer own form.
size_t InputReader::Impl::Match(size_t pos, Key& key, bool& partial) const {
  size_t best = 0;
  partial = false;
  std::string_view rest(held.data() + pos, held.size() - pos);
  for (const KeySequence& s : forms) {
    if (rest.size() < s.bytes.size()) {
      partial = partial || std::string_view(s.bytes).substr(0, rest.size()) == rest;
    } else if (s.bytes.size() > best && rest.substr(0, s.bytes.size()) == s.bytes) {
      best = s.bytes.size();
      key = s.key;
    }
  }
  return best;
}

void InputReader::Impl::EndPaste(std::vector<InputEvent>& out) {
  in_paste = false;
  paste_bytes = 0;
  out.push_back({InputEvent::kPasteEnd, {}});
}

void InputReader::Impl::Take(const Step& r, std::vector<InputEvent>& out) {
  switch (r.what) {
    case Decoded::kKey:
      // A paste holds text alone: a sequence in it (ESC[31m, an arrow) is dropped whole.
      if (!(in_paste && r.sequence)) out.push_back({InputEvent::kKey, r.key});
      break;
    case Decoded::kReply:
      if (!answers.fenced && (asked_us < 0 || now - asked_us < kRepliesDueUs)) {
        TakeAnswer(r.form->action, r.text, answers);
      }
      out.push_back({InputEvent::kReply, {}});
      break;
    case Decoded::kPasteStart:
      if (!in_paste) {
        in_paste = true;
        paste_bytes = 0;
        out.push_back({InputEvent::kPasteStart, {}});
      }
      break;
    case Decoded::kPasteEnd:
      if (in_paste) EndPaste(out);
      break;
    default:
      break;
  }
  if (in_paste) {
    paste_bytes += r.used;
    if (paste_bytes > kPasteMaxBytes) EndPaste(out);
  }
}

void InputReader::Impl::Drain(std::vector<InputEvent>& out) {
  size_t pos = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(held.data());
  while (pos < held.size()) {
    Key key;
    bool partial = false;
    // Not in the rest of a sequence being dropped.
    if (skip == Skip::kNone && (bytes[pos] == kEsc || bytes[pos] == 0x7F || bytes[pos] == 0x08)) {
      if (size_t n = Match(pos, key, partial)) {
        after_cr = false;
        Step s = key == Key{} ? Nothing(n) : KeyOf(n, key.ch, key.scan);
        s.sequence = n > 1;
        Take(s, out);
        pos += n;
        continue;
      }
      if (partial) break;  // the start of one of the terminal's own forms: wait for more
    }
    Step r = One(bytes + pos, held.size() - pos);
    if (r.what == Decoded::kNeedMore) break;
    if (r.begun != static_cast<size_t>(-1) && skip != Skip::kNone) {
      skip_start = consumed + static_cast<int64_t>(pos + r.begun);
    }
    Take(r, out);
    pos += r.used;
  }
  held.erase(0, pos);
  consumed += static_cast<int64_t>(pos);
}

// What is held is the start of a terminal's reply, no person's typing: a control
// sequence with its parameters begun.
bool InputReader::Impl::HoldingReply() const {
  if (skip != Skip::kNone || held.empty()) return false;
  const auto* d = reinterpret_cast<const uint8_t*>(held.data());
  size_t intro = 0;
  Introducer kind = Introducer::kNone;
  uint8_t c1 = 0;
  if (d[0] == kEsc && held.size() >= 2) {
    kind = IntroducerOf(d[1]);
    intro = 2;
  } else if (size_t n = C1At(d, held.size(), c1); n > 0 && n != static_cast<size_t>(-1)) {
    kind = IntroducerOfC1(c1);
    intro = n;
  }
  if (kind != Introducer::kCsi || held.size() <= intro) return false;
  return d[intro] >= '0' && d[intro] <= '?';
}

// What is held is half a character: it waits for a byte that cannot continue it.
bool InputReader::Impl::HoldingCharacter() const {
  if (skip != Skip::kNone || held.empty()) return false;
  const auto* d = reinterpret_cast<const uint8_t*>(held.data());
  if (d[0] < 0x80) return false;
  uint8_t c1 = 0;
  size_t c1_len = C1At(d, held.size(), c1);
  if (c1_len == static_cast<size_t>(-1)) return true;  // U+0080-U+00BF or a C1 control
  if (c1_len != 0) return false;
  return CharAt(d, held.size()).status == Char::kNeedMore;
}

int64_t InputReader::Impl::SequenceStart() const {
  if (skip != Skip::kNone) return skip_start;
  return HoldingReply() ? consumed : -1;
}

// Gives up on an unfinished sequence whose rest never came.
void InputReader::Impl::EndSequence() {
  if (skip == Skip::kNone && !HoldingReply()) return;
  skip = Skip::kNone;
  consumed += static_cast<int64_t>(held.size());
  held.clear();
}

// The terminal was quiet past the ESC wait.
void InputReader::Impl::Expire(std::vector<InputEvent>& out) {
  if (held.empty() || HoldingReply() || HoldingCharacter()) return;
  bool esc = held[0] == static_cast<char>(kEsc);
  bool lone = held.size() == 1 || (held.size() == 2 && held[1] == static_cast<char>(kEsc));
  skip = Skip::kNone;  // a bare ESC ends a string it stands in, and is the key
  consumed += static_cast<int64_t>(held.size());
  held.clear();
  if (!esc || !lone) return;  // an unfinished sequence or an Alt chord: dropped
  if (in_paste) {
    EndPaste(out);  // an ESC alone ends a paste whose end mark is lost
    return;
  }
  out.push_back({InputEvent::kKey, Key{platform::kKeyEsc, 0}});
}

int64_t InputReader::Impl::EscWait() const {
  if (doorway && !held.empty() && held[0] == '\0') return kDoorwayPairWaitUs;
  return RepliesDue(now) ? kEscWaitRepliesDueUs : kEscWaitUs;
}

// Keeps the deadlines of what the bytes just read leave open.
void InputReader::Impl::Track(size_t size) {
  int64_t start = SequenceStart();
  if (start >= 0 && start != sequence_start) {
    sequence_start = start;
    sequence_began = now;
    sequence_wait = RepliesDue(now) ? kReplyWaitUs : kSequenceWaitUs;
    sequence_deadline = now + sequence_wait;
  } else if (start >= 0 && size > kTypedBytes) {
    sequence_deadline = std::max(sequence_deadline, now + sequence_wait);
  }
  // A string no answer begins as waits no longer while answers are due than otherwise.
  if (start >= 0 && skip == Skip::kString && string_form == StringForm::kNoReply &&
      sequence_wait > kSequenceWaitUs) {
    sequence_wait = kSequenceWaitUs;
    sequence_deadline = std::min(sequence_deadline, sequence_began + kSequenceWaitUs);
  }
  if (!held.empty()) esc_deadline = now + EscWait();
}

bool InputReader::Impl::WaitsForEsc() const {
  return !held.empty() && !HoldingReply() && !HoldingCharacter();
}

void InputReader::Impl::Settle(int64_t t, std::vector<InputEvent>& out) {
  now = std::max(now, t);
  if (SequenceStart() >= 0 && now >= sequence_deadline) EndSequence();
  if (in_paste && now - last_input >= kPasteQuietUs) {
    held.clear();
    skip = Skip::kNone;
    EndPaste(out);
  }
  if (WaitsForEsc() && now >= esc_deadline) {
    Expire(out);
    Drain(out);
  }
}

InputText InputTextOf(const char* codeset) {
  auto is = [&](const char* name) { return codeset != nullptr && strcasecmp(codeset, name) == 0; };
  if (is("UTF-8") || is("utf8")) return InputText::kUtf8;
  if (is("IBM437") || is("CP437")) return InputText::kCp437;
  if (codeset == nullptr || *codeset == '\0' || is("ANSI_X3.4-1968") || is("ASCII") ||
      is("US-ASCII")) {
    return InputText::kAscii;
  }
  return InputText::kLocale;
}

InputReader::InputReader(InputText text, const char* codeset) : impl_(std::make_unique<Impl>()) {
  impl_->text = text;
  if (text == InputText::kLocale) {
    if (codeset != nullptr) impl_->cd = iconv_open("WCHAR_T", codeset);
    if (impl_->cd == reinterpret_cast<iconv_t>(-1)) impl_->text = InputText::kAscii;
  }
}
InputReader::~InputReader() = default;
InputReader::InputReader(InputReader&&) noexcept = default;
InputReader& InputReader::operator=(InputReader&&) noexcept = default;

void InputReader::AddForms(const std::vector<KeySequence>& forms) {
  if (impl_->door) return;  // the board's entry: its TERM is no caller's terminal
  for (const KeySequence& s : forms) {
    bool esc_form = s.bytes.size() >= 2 && s.bytes[0] == static_cast<char>(kEsc);
    bool byte_form = s.bytes.size() == 1 && (s.bytes[0] == 0x7F || s.bytes[0] == 0x08);
    if (esc_form || byte_form) impl_->forms.push_back(s);
  }
}

void InputReader::SetText(InputText text) {
  impl_->text = text;
}

void InputReader::SetCaller(CallerTerminal caller) {
  impl_->door = true;
  impl_->caller = caller;
  impl_->forms = CallerForms(caller);
}

void InputReader::SetDoorway(bool on) {
  impl_->doorway = on;
}

bool InputReader::InDoor() const {
  return impl_->door;
}

CallerTerminal InputReader::Caller() const {
  return impl_->caller;
}

void InputReader::Asked(int64_t now_us) {
  impl_->now = std::max(impl_->now, now_us);
  impl_->asked_us = now_us;
  impl_->answers.fenced = false;  // a new round: its own fence is due; what came stays
}

void InputReader::Feed(const uint8_t* data, size_t size, int64_t now_us,
                       std::vector<InputEvent>& out) {
  Impl& m = *impl_;
  m.Settle(now_us, out);
  if (size == 0) return;
  if (m.SequenceStart() >= 0) {
    // A string with no text yet that these bytes would make no answer ends before them
    // once the wait for anything else is up: they were typed after it.
    bool typed_after = m.skip == Skip::kString && m.string_form == StringForm::kUnread &&
                       !BeginsAnswer(data[0]) && m.now >= m.sequence_began + kSequenceWaitUs;
    if (typed_after) m.EndSequence();
  }
  m.last_input = m.now;
  m.held.append(reinterpret_cast<const char*>(data), size);
  m.Drain(out);
  m.Track(size);
}

void InputReader::Settle(int64_t now_us, std::vector<InputEvent>& out) {
  impl_->Settle(now_us, out);
}

int64_t InputReader::HeldUntil() const {
  const Impl& m = *impl_;
  int64_t until = kNever;
  if (m.WaitsForEsc()) until = std::min(until, m.esc_deadline);
  if (m.SequenceStart() >= 0) until = std::min(until, m.sequence_deadline);
  if (m.in_paste) until = std::min(until, m.last_input + kPasteQuietUs);
  return until;
}

const TerminalAnswers& InputReader::Answers() const {
  return impl_->answers;
}

bool InputReader::RepliesDue(int64_t now_us) const {
  return impl_->RepliesDue(now_us);
}

bool InputReader::Fenced() const {
  return impl_->answers.fenced;
}

void InputReader::Feed(const uint8_t* data, size_t size, int64_t now_us, std::vector<Key>& keys) {
  std::vector<InputEvent> events;
  Feed(data, size, now_us, events);
  for (const InputEvent& e : events) {
    if (e.kind == InputEvent::kKey) keys.push_back(e.key);
  }
}

void InputReader::Settle(int64_t now_us, std::vector<Key>& keys) {
  std::vector<InputEvent> events;
  Settle(now_us, events);
  for (const InputEvent& e : events) {
    if (e.kind == InputEvent::kKey) keys.push_back(e.key);
  }
}

std::vector<Key> KeysOf(const std::vector<InputEvent>& events) {
  std::vector<Key> keys;
  for (const InputEvent& e : events) {
    if (e.kind == InputEvent::kKey) keys.push_back(e.key);
  }
  return keys;
}

}  // namespace terminal
