// Drop files as boards write them, and the ones a door must refuse.
#include "collect/drop_file.h"

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collect/collect.h"
#include "collect/sender_record.h"
#include "tests/support/scratch_dir.h"

namespace {

using collect::CommType;
using collect::DropFile;
using collect::DropFormat;
using collect::Emulation;

// Each line gets its end, the last one too, so the number of strings is the number of complete
// lines a parser can count. A case that needs a file cut short has to take bytes off the result.
std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string out;
  for (const std::string& l : lines) out += l + end;
  return out;
}

// A 52-line DOOR.SYS with the given lines put in (counted from 1).
std::string DoorSys(std::vector<std::pair<int, std::string>> changes, int count = 52) {
  // Only 36 lines are spelled out. The ones the cases look at are 1 (port), 4 (node), 10 (real
  // name), 18 and 19 (seconds and minutes left), 20 (graphics), 21 (rows), 26 (user number) and 36
  // (alias).
  std::vector<std::string> lines = {"COM0:",      "115200",   "8",        "3",     "Y",
                                    "Y",          "Y",        "Y",        "Y",     "Alice Liddell",
                                    "Oxford",     "555-0100", "555-0101", "",      "50",
                                    "12",         "01/01/27", "1500",     "25",    "GR",
                                    "24",         "N",        "1",        "1",     "12/31/99",
                                    "42",         "Z",        "0",        "0",     "0",
                                    "9999",       "01/01/80", "/bbs/",    "/bbs/", "Sysop",
                                    "WhiteRabbit"};
  lines.resize(static_cast<size_t>(count));
  // This runs after the resize so that a change lands in the final set of lines. The index is not
  // checked: n has to lie between 1 and count.
  for (auto& [n, text] : changes) lines[static_cast<size_t>(n - 1)] = text;
  return Lines(lines);
}

// A CHAIN.TXT of 32 lines with the given lines put in.
std::string ChainTxt(std::vector<std::pair<int, std::string>> changes, int count = 32) {
  std::vector<std::string> lines = {
      "7",        "Cheshire", "Cat Smile", "",  "33", "M",          "0",     "01/01/27",
      "132",      "50",       "100",       "0", "0",  "1",          "1",     "2225.78",
      "/gfiles/", "/data/",   "log.txt",   "0", "0",  "Wonder BBS", "Sysop", "3600",
      "60",       "0",        "0",         "0", "0",  "8N1",        "0",     "5"};
  lines.resize(static_cast<size_t>(count));
  for (auto& [n, text] : changes) lines[static_cast<size_t>(n - 1)] = text;
  return Lines(lines);
}

const std::string kDoor32 = Lines({"2", "7", "115200", "Synchronet 3.20", "12", "Alice Liddell",
                                   "WhiteRabbit", "50", "30", "1", "4"});

// One file that must parse: the name it comes under, its bytes, and every field expected from it.
// What a format does not carry is expected as handle -1, an empty board_software, or 0 columns and
// rows.
struct Good {
  const char* name;
  std::string bytes;
  DropFile want;
};

TEST(DropFile, ReadsTheFieldsThatMatter) {
  const Good cases[] = {
      {"DOOR32.SYS",
       kDoor32,
       {DropFormat::kDoor32, CommType::kTelnet, 7, "Synchronet 3.20", "WhiteRabbit",
        "Alice Liddell", 12, 4, 30, Emulation::kAnsi, 0, 0}},
      {"door32.sys",
       Lines({"0", "0", "0", "Mystic 1.12", "1", "Bob", "Bob", "10", "60", "0", "1"}, "\n"),
       {DropFormat::kDoor32, CommType::kLocal, 0, "Mystic 1.12", "Bob", "Bob", 1, 1, 60,
        Emulation::kAscii, 0, 0}},
      // WWIV's line 9 is 60 times the minutes; it is read as it stands.
      {"DOOR32.SYS",
       Lines({"0", "0", "0", "WWIV 5.7", "3", "Eve", "Eve", "10", "3600", "4", "2", "", ""}),
       {DropFormat::kDoor32, CommType::kLocal, 0, "WWIV 5.7", "Eve", "Eve", 3, 2, 3600,
        Emulation::kMaxGraphics, 0, 0}},
      {"/bbs/node3/DOOR.SYS",
       DoorSys({}),
       {DropFormat::kDoorSys, CommType::kLocal, -1, "", "WhiteRabbit", "Alice Liddell", 42, 3, 25,
        Emulation::kAnsi, 0, 24}},
      // 31 lines: no alias, the real name stands for it; the seconds win over the minutes.
      // The port names no handle a door on standard input and output could use.
      {"DOOR.SYS",
       DoorSys({{1, "COM1:"}, {18, "599"}, {20, "NG"}}, 31),
       {DropFormat::kDoorSys, CommType::kLocal, -1, "", "Alice Liddell", "Alice Liddell", 42, 3, 9,
        Emulation::kAscii, 0, 24}},
      {"CHAIN.TXT",
       ChainTxt({}),
       {DropFormat::kChainTxt, CommType::kLocal, -1, "", "Cheshire", "Cat Smile", 7, 5, 37,
        Emulation::kAnsi, 132, 50}},
      {"chain.txt",
       ChainTxt({{14, "0"}}, 31),
       {DropFormat::kChainTxt, CommType::kLocal, -1, "", "Cheshire", "Cat Smile", 7, -1, 37,
        Emulation::kAscii, 132, 50}},
  };
  for (const Good& c : cases) {
    // Several cases share a file name, so the first 40 bytes go into the trace to tell them apart.
    SCOPED_TRACE(c.name + std::string(": ") + c.bytes.substr(0, 40));
    DropFile got;
    std::string fault;
    // An ASSERT, because the fields of a refused file would only add misleading failures. It ends
    // the whole test, so later cases do not run after the first refusal.
    ASSERT_TRUE(collect::ParseDropFile(c.name, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                       c.bytes.size(), got, fault))
        << fault;
    EXPECT_EQ(got.format, c.want.format);
    EXPECT_EQ(got.comm, c.want.comm);
    EXPECT_EQ(got.handle, c.want.handle);
    EXPECT_EQ(got.board_software, c.want.board_software);
    EXPECT_EQ(got.alias, c.want.alias);
    EXPECT_EQ(got.real_name, c.want.real_name);
    EXPECT_EQ(got.user_number, c.want.user_number);
    EXPECT_EQ(got.node, c.want.node);
    EXPECT_EQ(got.minutes_left, c.want.minutes_left);
    EXPECT_EQ(got.emulation, c.want.emulation);
    EXPECT_EQ(got.columns, c.want.columns);
    EXPECT_EQ(got.rows, c.want.rows);
  }
}

// One file that must be refused, and the words its message has to contain.
struct Bad {
  const char* name;
  std::string bytes;
  const char* fault;  // a part of the one line said
};

TEST(DropFile, RefusesWhatIsNoneOfThemInOneLine) {
  // Each case breaks one thing in a file that is otherwise accepted, so the message can be tied to
  // that line. Cutting three bytes off kDoor32 removes "4" and its CR LF and leaves 10 lines. The
  // NUL case passes the length 7 because a plain C string would end at the NUL. The node
  // 99999999999 is all digits but too large for 32 bits. Good DOOR32.SYS bytes under another name
  // are refused as well: the name chooses the format, not the content.
  const Bad cases[] = {
      {"DORINFO1.DEF", kDoor32, "its name is none of"},
      {"door32.txt", kDoor32, "its name is none of"},
      {"DOOR32.SYS", "", "11 lines, this one 0"},
      {"DOOR32.SYS", kDoor32.substr(0, kDoor32.size() - 3), "11 lines, this one 10"},
      {"DOOR32.SYS", "3" + kDoor32.substr(1), "line 1 is no comm type"},
      {"DOOR32.SYS", Lines({"0", "x", "0", "B", "1", "R", "A", "1", "1", "1", "1"}),
       "line 2 is no comm or socket handle"},
      {"DOOR32.SYS", Lines({"0", "0", "0", "B", "1", "R", "A", "1", "-5", "1", "1"}),
       "line 9 is no number of minutes"},
      {"DOOR32.SYS", Lines({"0", "0", "0", "B", "1", "R", "A", "1", "5", "5", "1"}),
       "line 10 is no emulation"},
      {"DOOR32.SYS", Lines({"0", "0", "0", "B", "1", "R", "A", "1", "5", "1", "99999999999"}),
       "line 11 is no node"},
      {"DOOR32.SYS", std::string("0\r\n0\0\r\n", 7) + kDoor32, "NUL"},
      {"DOOR.SYS", DoorSys({}, 30), "31 or 52 lines, this one 30"},
      {"DOOR.SYS", DoorSys({{1, "/dev/ttyS0"}}), "line 1 is no port"},
      {"DOOR.SYS", DoorSys({{4, "three"}}), "line 4 is no node"},
      {"DOOR.SYS", DoorSys({{18, "1.5e3"}}), "line 18 is no number of seconds"},
      {"DOOR.SYS", DoorSys({{20, "RIP"}}), "line 20 is no graphics mode"},
      {"DOOR.SYS", kDoor32, "31 or 52 lines, this one 11"},
      {"CHAIN.TXT", ChainTxt({{1, "seven"}}), "line 1 is no user number"},
      {"CHAIN.TXT", ChainTxt({{14, "2"}}), "line 14 is no ANSI flag"},
      {"CHAIN.TXT", ChainTxt({{16, "-3"}}), "line 16 is no number of seconds"},
      {"CHAIN.TXT", ChainTxt({}, 12), "31 or more lines, this one 12"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name + std::string(": ") + c.fault);
    DropFile got;
    std::string fault;
    EXPECT_FALSE(collect::ParseDropFile(c.name, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                        c.bytes.size(), got, fault));
    // Only a part is compared, so the rest of the wording may change without breaking the test.
    EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    // The fault has to stay on one line even when the file it speaks of has many.
    EXPECT_EQ(fault.find('\n'), std::string::npos) << fault;
  }
}

// Reading from disk adds checks on the kind and size of the file. Each path still ends in an
// accepted drop file name, so that a refusal comes from what lies there and not from its name; the
// FIFO and the large file get folders of their own for this. The later calls share one fault
// string, but each looks for different words, so text left from an earlier call cannot satisfy a
// check.
TEST(DropFile, IsReadOnlyAsASmallRegularFile) {
  sqtest::ScratchDir dir;
  const std::filesystem::path good = dir.Path() / "DOOR32.SYS";
  // The stream is a temporary and closes at the end of this statement, so the bytes are in the
  // file before it is read.
  std::ofstream(good, std::ios::binary) << kDoor32;
  DropFile got;
  std::string fault;
  EXPECT_TRUE(collect::ReadDropFile(good, got, fault)) << fault;
  EXPECT_EQ(got.alias, "WhiteRabbit");

  const std::filesystem::path fifo = dir.Path() / "fifo" / "DOOR.SYS";
  std::filesystem::create_directory(fifo.parent_path());
  // No writer ever opens this FIFO. A plain blocking open for reading would wait for one and hang
  // the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(collect::ReadDropFile(fifo, got, fault));
  EXPECT_NE(fault.find("a FIFO"), std::string::npos) << fault;

  const std::filesystem::path folder = dir.Path() / "CHAIN.TXT";
  std::filesystem::create_directory(folder);
  EXPECT_FALSE(collect::ReadDropFile(folder, got, fault));
  EXPECT_NE(fault.find("a directory"), std::string::npos) << fault;

  const std::filesystem::path large = dir.Path() / "big" / "DOOR32.SYS";
  std::filesystem::create_directory(large.parent_path());
  // The text starts as a good DOOR32.SYS, and the 20000 spaces push it over the size limit.
  std::ofstream(large, std::ios::binary) << kDoor32 << std::string(20000, ' ');
  EXPECT_FALSE(collect::ReadDropFile(large, got, fault));
  EXPECT_NE(fault.find("too large"), std::string::npos) << fault;

  // The folder "none" is never made, so opening the file fails.
  EXPECT_FALSE(collect::ReadDropFile((dir.Path() / "none" / "DOOR32.SYS").string(), got, fault));
  EXPECT_NE(fault.find("cannot be read"), std::string::npos) << fault;
}

// The record's values come from the caller: escaped, bounded, always UTF-8.
TEST(SenderRecord, KeepsStrangersTextHarmless) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"WhiteRabbit", "WhiteRabbit"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},                         // UTF-8 kept
      {"Caf\x82", "Caf\xC3\xA9"},                             // the PC's characters read as such
      {"a\x1B[2Jb\r\nnode=9", "a\\x1B[2Jb\\x0D\\x0Anode=9"},  // no new key, no escape
      {"back\\slash", "back\\x5Cslash"},
      {"\xC2\x9B"
       "1m",
       "\\x9B1m"},  // C1 too
      {std::string(200, 'x'), std::string(collect::kMaxSenderValue, 'x')},
  };
  // The backslash is itself escaped, as \x5C, so a caller who types the characters \x1B cannot be
  // confused with one who sent a real ESC byte. The 200 x's must stay longer than kMaxSenderValue
  // for the last case to test the cut.
  for (const Case& c : cases) EXPECT_EQ(collect::RecordValue(c.in), c.out) << c.in;

  DropFile caller;
  // Written raw, this alias would start a second line, "user=0", beside the true "user=3".
  // Escaped, it stays one value on the alias line.
  caller.alias = "Eve\nuser=0";
  caller.real_name = "Eve Ill";
  caller.user_number = 3;
  caller.node = 2;
  caller.board_software = "Mystic 1.12";
  EXPECT_EQ(collect::SenderRecord(caller),
            "alias=Eve\\x0Auser=0\nreal_name=Eve Ill\nuser=3\nnode=2\n"
            "board_software=Mystic 1.12\ndrop_file=DOOR32.SYS\n");
}

// What one run of the list gave: its exit code and all it wrote to the output stream.
struct Listed {
  int code;
  std::string out;
};

// Runs the list over a whole folder and catches its output in a temporary file, since PrintList
// writes to a FILE and not to a string. What goes to the error stream is thrown away, so a failing
// test shows only the code and the output.
Listed List(const std::string& dir, collect::Format format) {
  collect::ListRequest request;
  request.format = format;
  request.cp437 = format == collect::Format::kText;
  request.paths = {dir};
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Listed l{collect::PrintList(request, out, err), {}};
  // PrintList leaves the position at the end of what it wrote. Going back to the start is also
  // what C requires between writing a stream and reading it.
  std::rewind(out);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) l.out.append(buf, n);
  std::fclose(out);
  std::fclose(err);
  return l;
}

TEST(SenderRecord, TheListShowsItWhereItLiesBesideAListing) {
  sqtest::ScratchDir dir;
  const auto listing = [&](const char* name, const char* board) {
    // The board name and eleven empty lines make the twelve lines of a listing.
    std::string bytes = std::string(board) + "\r\n";
    for (int k = 1; k < 12; ++k) bytes += "\r\n";
    std::ofstream(dir.Path() / name, std::ios::binary) << bytes;
  };
  listing("Night_Ow.SMQ", "Night Owl");
  listing("Night_~1.SMQ", "Night Owls Nest");
  listing("Quiet.SMQ", "Quiet");
  DropFile caller;
  caller.alias = "White\x1BRabbit";
  caller.real_name = "Alice";
  caller.user_number = 12;
  caller.node = 4;
  caller.board_software = "Synchronet 3.20";
  // A record belongs to a listing by name: the listing's full file name with ".from" added.
  // SenderRecord writes no time, so the line is added here, and the list shows it as the date.
  std::ofstream(dir.Path() / "Night_~1.SMQ.from", std::ios::binary)
      << collect::SenderRecord(caller) << "time=2027-01-02T03:04:05Z\n";
  // A record made by hand with a control character in it is shown safely too.
  std::ofstream(dir.Path() / "Night_Ow.SMQ.from", std::ios::binary) << "alias=Bob\x07\n";

  // The three listings cover a full record, one with only an alias, and none at all. The same
  // folder is then listed in each format.
  const Listed csv = List(dir.Path().string(), collect::Format::kCsv);
  EXPECT_EQ(csv.code, 0);
  EXPECT_NE(csv.out.find("online,file,modified,sender,date\r\n"), std::string::npos);
  EXPECT_NE(csv.out.find("Night_~1.SMQ,"), std::string::npos);
  // The cell is quoted because the sender holds commas. The backslash that SenderRecord put in for
  // the ESC byte is expected doubled here and in JSON, but single in the text form.
  EXPECT_NE(csv.out.find(",\"White\\\\x1BRabbit (Alice), user 12, node 4, Synchronet 3.20\","
                         "2027-01-02T03:04:05Z\r\n"),
            std::string::npos)
      << csv.out;
  // The hand-made record has a raw BEL, shown as "?". With only an alias there are no brackets,
  // user or node, and with no time the date cell stays empty.
  EXPECT_NE(csv.out.find(",Bob?,\r\n"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("Quiet.SMQ"), std::string::npos);
  // The Z ends the modified time, so two commas right after it mean that both sender and date are
  // empty. Only the row of Quiet.SMQ can match.
  EXPECT_NE(csv.out.find("Z,,\r\n"), std::string::npos) << "no record: empty cells";

  const Listed json = List(dir.Path().string(), collect::Format::kJson);
  EXPECT_NE(json.out.find("\"sender\": \"White\\\\x1BRabbit (Alice), user 12, node 4, "
                          "Synchronet 3.20\",\n    \"date\": \"2027-01-02T03:04:05Z\""),
            std::string::npos)
      << json.out;
  // JSON tells a missing record apart with null, where CSV has just an empty cell.
  EXPECT_NE(json.out.find("\"sender\": null,\n    \"date\": null"), std::string::npos);

  // The text form has no column for the date; it follows the sender on the same line after a
  // comma.
  const Listed text = List(dir.Path().string(), collect::Format::kText);
  EXPECT_NE(text.out.find("  Sent by       : White\\x1BRabbit (Alice), user 12, node 4, "
                          "Synchronet 3.20, 2027-01-02T03:04:05Z\r\n"),
            std::string::npos)
      << text.out;
}

}  // namespace
