// The listing format: what reads as a listing and what does not, the round trip of
// everything the form can hold, and answers fitted to their fields as typing would.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/listing_format.h"
#include "input/input.h"
#include "platform/text.h"

namespace {

using platform::Text;

// Checks the reader, the writer and the fitting of answers to their fields, on bytes in memory.
// Lines joins texts with a chosen line end and Parse hands the result to the reader, whose lines
// or exact fault text the tables compare. The round trip sends random answers through
// ListingBytes, ParseListing and TypedInto and expects them back unchanged, so a change to one of
// the three has to suit the other two.
std::string Lines(const std::vector<std::string>& lines, const std::string& end) {
  std::string out;
  for (const std::string& l : lines) out += l + end;
  return out;
}

// In form order: board, sysop, three pairs of number and speed, three information lines, on-line
// times. The empty entries make blank lines count, and the last entry is not empty, so a listing
// cut before its final line end still has a twelfth line.
const std::vector<std::string> kTwelve = {"Night Owl BBS",
                                          "Jo Sysop",
                                          "555-0101010",
                                          "28k8",
                                          "555-0202020",
                                          "14k4",
                                          "",
                                          "",
                                          "Files \x82 doors \xB0\xDB",
                                          "Line two",
                                          "",
                                          "FR/SA/SU 19:00/22:00"};

app::ListingParse Parse(const std::string& bytes) {
  // The size goes along with the pointer, so a zero byte in the data reaches the reader instead of
  // ending it.
  return app::ParseListing(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(ListingFormat, WhatReadsAsAListing) {
  std::vector<std::string> long_line = kTwelve;
  // The longest line that passes; the next test shows that one byte more is refused.
  long_line[8] = std::string(255, 'x');
  std::vector<std::string> with_breaks = kTwelve;
  // Joined with CR LF this holds 13 LF bytes, so a reader that split at each LF would count 13
  // lines instead of 12.
  with_breaks[9] = "a\nb\rc";  // a lone LF and CR the form let in
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"as the program writes it", Lines(kTwelve, "\r\n"), kTwelve},
      {"LF line ends", Lines(kTwelve, "\n"), kTwelve},
      {"CR LF, no line end after the last line",
       Lines(kTwelve, "\r\n").substr(0, Lines(kTwelve, "\r\n").size() - 2), kTwelve},
      {"LF, no line end after the last line",
       Lines(kTwelve, "\n").substr(0, Lines(kTwelve, "\n").size() - 1), kTwelve},
      {"CR LF and LF mixed",
       Lines({kTwelve.begin(), kTwelve.begin() + 6}, "\n") +
           Lines({kTwelve.begin() + 6, kTwelve.end()}, "\r\n"),
       kTwelve},
      {"a line of 255 bytes", Lines(long_line, "\r\n"), long_line},
      {"a lone LF and CR inside a line of a CR LF listing", Lines(with_breaks, "\r\n"),
       with_breaks},
      {"twelve empty lines", std::string(12, '\n'), std::vector<std::string>(12)},
      {"every high character",
       Lines({std::string("\x80\x81\xFE\xFF"), "\x01\x1F\x7F", "", "", "", "", "", "", "", "", "",
              ""},
             "\r\n"),
       {std::string("\x80\x81\xFE\xFF"), "\x01\x1F\x7F", "", "", "", "", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::ListingParse r = Parse(c.bytes);
    // Stops here on a refusal, so the loop below compares only lines of a successful parse.
    ASSERT_TRUE(r.ok) << r.fault;
    for (int k = 0; k < app::kListingLines; ++k) EXPECT_EQ(r.lines[k].View(), c.lines[k]) << k;
  }
}

TEST(ListingFormat, WhatIsRefusedAndWhy) {
  std::vector<std::string> long_line = kTwelve;
  long_line[3] = std::string(256, 'x');
  std::vector<std::string> with_zero = kTwelve;
  // The explicit length 8 keeps the zero byte; without it the string would end after "Jo". Its
  // offset in the file is 13 for the board name, 2 for CR LF and 2 for "Jo", which makes 17,
  // counted from 0.
  with_zero[1] = std::string("Jo\0Sysop", 8);
  struct Case {
    const char* name;
    std::string bytes;
    std::string fault;
  };
  // The limit of 3084 bytes is 12 lines of 255 bytes plus CR LF: 12 x 257. The 3085 line feeds are
  // one byte over, and are refused for their size before their number of lines is reported.
  const Case cases[] = {
      {"empty", "", "not a listing (0 lines, not 12)"},
      {"one line short", Lines({kTwelve.begin(), kTwelve.end() - 1}, "\r\n"),
       "not a listing (11 lines, not 12)"},
      {"one line too many", Lines(kTwelve, "\r\n") + "\r\n", "not a listing (13 lines, not 12)"},
      {"a line of 256 bytes", Lines(long_line, "\r\n"),
       "not a listing (line 4 is 256 bytes long, at most 255)"},
      {"a zero byte", Lines(with_zero, "\r\n"), "binary data (a zero byte at offset 17)"},
      {"larger than any listing", std::string(3085, '\n'),
       "too large for a listing (3085 bytes, at most 3084)"},
      {"lines ended by CR alone", Lines(kTwelve, "\r"), "not a listing (1 line, not 12)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::ListingParse r = Parse(c.bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.fault, c.fault);
  }
}

// Every listing the form can write reads back to the same answers, and those answers
// go into the form unchanged.
TEST(ListingFormat, EverythingTheFormHoldsReadsBack) {
  const Text set = input::CharSetText(1);
  std::vector<uint8_t> typeable;
  for (int i = 1; i <= set.Length(); ++i) {
    const uint8_t c = set.At(i);
    // Backspace, Tab, Enter and ESC act as keys in the form and cannot be part of an answer. LF
    // (10) is not excluded, so the reader may have to keep one inside a line.
    if (c != 8 && c != 9 && c != 13 && c != 27) typeable.push_back(c);
    // Adds the small letter of each capital: 'A' is 65 and gives 97, 'a'.
    if (c >= 'A' && c <= 'Z') typeable.push_back(static_cast<uint8_t>(c + 32));
  }
  // A fixed seed, and a plain remainder instead of a library distribution, give the same answers
  // on each run, so a reported round can be repeated.
  std::mt19937 random(22);
  for (int round = 0; round < 2000; ++round) {
    app::ListingTexts answers;
    for (int k = 0; k < app::kListingLines; ++k) {
      // The + 1 makes the full length possible: a field of 4 gives lengths 0 to 4.
      const int length = static_cast<int>(random() % (app::kListingFields[k].max_len + 1u));
      for (int i = 0; i < length; ++i) answers[k].Append(typeable[random() % typeable.size()]);
    }
    const std::string bytes = app::ListingBytes(answers);
    app::ListingParse r = Parse(bytes);
    ASSERT_TRUE(r.ok) << r.fault;
    for (int k = 0; k < app::kListingLines; ++k) {
      ASSERT_EQ(r.lines[k], answers[k]) << "round " << round << ", line " << k + 1;
      ASSERT_EQ(app::TypedInto(r.lines[k], app::kListingFields[k]), answers[k]);
    }
  }
}

TEST(ListingFormat, AnswersFittedAsTyped) {
  struct Case {
    const char* name;
    int field;  // 0-based
    std::string text, typed;
  };
  // Left-out characters take no room: "}}}}12345" in a field of 4 first loses its braces and is
  // then cut to "1234". The literal with control codes is split because a hex escape would take a
  // following b or e as another digit.
  const Case cases[] = {
      {"fits as it is", 0, "Night Owl BBS", "Night Owl BBS"},
      {"cut to the field's length", 3, "115200", "1152"},
      {"the two characters the set lacks left out", 8, "a`b}c{d", "abc{d"},
      {"keys that edit instead of typing left out", 1,
       "a\x08"
       "b\tc\rd\x1b"
       "e",
       "abcde"},
      {"lower case, control and high characters kept", 9, "x\x01\x0A\x7F\xB0\xFF",
       "x\x01\x0A\x7F\xB0\xFF"},
      {"left-out characters make room for later ones", 3, "}}}}12345", "1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::TypedInto(Text(c.text), app::kListingFields[c.field]).View(), c.typed);
  }
}

}  // namespace
