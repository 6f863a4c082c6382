// The sender's record beside a listing: written from the drop file, read by --list.
#include "collect/sender_record.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "collect/collect.h"
#include "hosts/posix/read_file.h"
#include "platform/charset/cp437.h"

namespace collect {
namespace {

// SenderRecord's three text values take at most 80 * 4 = 320 bytes each, 960 together, which
// leaves ample room for the other lines.
constexpr size_t kMaxRecordBytes = 4096;

bool ValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    const platform::Utf8Char c = platform::DecodeUtf8(p + i, bytes.size() - i);
    if (c.status != platform::Utf8Char::kChar) return false;
    i += c.used;
  }
  return true;
}

std::string Line(const char* key, const std::string& value) {
  return std::string(key) + "=" + value + "\n";
}

// A negative number gives an empty value: its line stays in the record, and SenderLine skips that
// part.
std::string Number(int64_t n) {
  return n < 0 ? std::string() : std::to_string(n);
}

}  // namespace

// The encoding is chosen for the whole value: one malformed byte makes every byte read as code
// page 437, so "caf" and 0x82 become "café".
std::string RecordValue(std::string_view bytes) {
  std::u32string chars;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (ValidUtf8(bytes)) {
    for (size_t i = 0; i < bytes.size();) {
      const platform::Utf8Char c = platform::DecodeUtf8(p + i, bytes.size() - i);
      chars += c.ch;
      i += c.used;
    }
  } else {
    for (uint8_t b : bytes) chars += b < 0x80 ? char32_t{b} : platform::Cp437ToUnicode(b);
  }
  std::string out;
  size_t kept = 0;
  for (char32_t ch : chars) {
    // The bound counts characters before escaping, so an escape is never cut in half.
    if (kept == kMaxSenderValue) break;
    kept += 1;
    // An escaped newline cannot start a forged line, and an escaped backslash (\x5C) keeps typed
    // text distinct from a real escape.
    if (ControlCharacter(ch) || ch == U'\\') {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned>(ch));
      out += esc;
    } else {
      platform::AppendUtf8(out, ch);
    }
  }
  return out;
}

std::string SenderRecord(const DropFile& caller) {
  return Line("alias", RecordValue(caller.alias)) +
         Line("real_name", RecordValue(caller.real_name)) +
         Line("user", Number(caller.user_number)) + Line("node", Number(caller.node)) +
         Line("board_software", RecordValue(caller.board_software)) +
         Line("drop_file", DropFormatName(caller.format));
}

Sender ReadSender(const std::string& listing_path) {
  Sender sender;
  std::vector<uint8_t> bytes;
  std::string why;
  if (posix::ReadRegularFile(listing_path + kSenderRecordSuffix, kMaxRecordBytes, bytes, why) !=
      posix::FileRead::kRead) {
    return sender;
  }
  // Set before parsing, so even an empty record counts as found and SenderLine gives "(no alias)".
  sender.found = true;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Splitting at the first '=' lets a value hold more of them.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    // The cut at 4 * 80 + 8 = 328 bytes spares the longest value RecordValue makes, 320 bytes.
    // Escapes stay as written; they are not decoded.
    std::string value = Shown(line.substr(eq + 1).substr(0, 4 * kMaxSenderValue + 8));
    // A repeated key keeps its last value, and keys not named here, such as drop_file, are
    // ignored.
    if (key == "alias") sender.alias = value;
    if (key == "real_name") sender.real_name = value;
    if (key == "user") sender.user = value;
    if (key == "node") sender.node = value;
    if (key == "board_software") sender.board_software = value;
    if (key == "time") sender.time = value;
  }
  return sender;
}

// The real name is added only where it differs from the alias: alias and real name "Ann" with user
// 12 give "Ann, user 12".
std::string SenderLine(const Sender& sender) {
  if (!sender.found) return {};
  std::string out = sender.alias.empty() ? "(no alias)" : sender.alias;
  if (!sender.real_name.empty() && sender.real_name != sender.alias) {
    out += " (" + sender.real_name + ")";
  }
  if (!sender.user.empty()) out += ", user " + sender.user;
  if (!sender.node.empty()) out += ", node " + sender.node;
  if (!sender.board_software.empty()) out += ", " + sender.board_software;
  return out;
}

}  // namespace collect
