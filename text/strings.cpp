// The time of day as text and the small text routines under the saver and the windows.
#include "text/strings.h"

#include "platform/pc.h"

namespace text {
namespace {

// The value in decimal, at least two digits (a leading zero below ten), onto out.
void AppendTwoDigits(Text& out, uint8_t value) {
  if (value >= 100) out.Append(static_cast<uint8_t>('0' + value / 100));
  out.Append(static_cast<uint8_t>('0' + value / 10 % 10));
  out.Append(static_cast<uint8_t>('0' + value % 10));
}

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

}  // namespace

Text TimeText(uint8_t with_hours, uint8_t with_minutes, uint8_t with_seconds,
              uint8_t with_hundredths) {
  platform::TimeOfDay now = platform::GetTime();
  Text digits;
  if (with_hours) AppendTwoDigits(digits, now.hour);
  if (with_minutes) AppendTwoDigits(digits, now.minute);
  if (with_seconds) AppendTwoDigits(digits, now.second);
  if (with_hundredths) AppendTwoDigits(digits, now.hundredths);

  Text result;
  for (int pos = 1; pos <= digits.Length(); ++pos) {
    if ((pos == 3 || pos == 5 || pos == 7) && digits.Length() > pos) result.Append(':');
    result.Append(digits.At(pos));
  }
  return result;
}

Text ClockText() {
  return TimeText(1, 1, 1, 0);
}

Text RightChars(uint8_t n, const Text& s) {
  if (n >= s.Length()) return Text();
  return s.Sub(s.Length() - n + 1, n);
}

int16_t TextToInt(const Text& s) {
  int pos = 1;
  while (pos <= s.Length() && s.At(pos) == ' ') ++pos;
  bool negative = false;
  if (pos <= s.Length() && (s.At(pos) == '+' || s.At(pos) == '-')) {
    negative = s.At(pos) == '-';
    ++pos;
  }
  if (pos > s.Length()) return 0;  // no digits at all
  long value = 0;
  for (; pos <= s.Length(); ++pos) {
    if (!IsDigit(s.At(pos))) return 0;
    value = value * 10 + (s.At(pos) - '0');
    if (value > 32768) return 0;  // beyond a 16-bit number: not one
  }
  if (negative) value = -value;
  if (value > 32767) return 0;
  return static_cast<int16_t>(value);
}

Text RepeatChar(uint8_t n, uint8_t ch) {
  Text run;
  int count = n > platform::kColumns ? 1 : n;
  for (int i = 0; i < count; ++i) run.Append(ch);
  return run;
}

}  // namespace text
