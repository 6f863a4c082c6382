// The record a door leaves beside each listing of who sent it: NAME.SMQ.from, lines of
// key=value in UTF-8. Its values come from the board's drop file, that is from the
// caller: control characters are escaped and each value is bounded.
#pragma once

#include <string>

#include "collect/drop_file.h"

namespace collect {

// What goes beside a listing's name to make its record's.
inline constexpr char kSenderRecordSuffix[] = ".from";

// The longest value kept, in characters.
constexpr size_t kMaxSenderValue = 80;

// The record's lines for a caller: alias, real_name, user, node, board_software and
// drop_file. The machine adds the time it writes the record at.
std::string SenderRecord(const DropFile& caller);

// A value as the record keeps it: UTF-8 (bytes that are no UTF-8 read as the PC's
// characters), control characters and the backslash as \xHH, cut to kMaxSenderValue.
std::string RecordValue(std::string_view bytes);

struct Sender {
  bool found = false;
  std::string alias, real_name, user, node, board_software, time;
};

// The record beside the listing at listing_path, read with the strict reader; found is
// false when there is none or it cannot be read. Its values are shown safely (Shown).
Sender ReadSender(const std::string& listing_path);

// "WhiteRabbit (Alice Liddell), user 12, node 4, Synchronet 3.20"; empty without a record.
std::string SenderLine(const Sender& sender);

}  // namespace collect
