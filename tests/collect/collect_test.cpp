// Listing files on the disk: which are read and which refused (without blocking or
// reading what no listing can be), and many of them printed as one list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collect/collect.h"
#include "collect/test_seam.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Puts listing files into a scratch directory, reads them singly with ReadListingFile or prints
// many through List, and compares the result, the list and the messages with exact texts. Listing
// fills up to twelve lines, so a test names only the answers it needs. Age sets the modification
// time, which appears in the output and decides between two files of one board. List can run a
// step between the two passes of the printing, where a test changes files. The test of the three
// forms skips the disk and hands its entries straight to the formatters.
std::string Listing(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  for (size_t k = lines.size(); k < 12; ++k) out += "\r\n";
  return out;
}

// The unnamed stream closes at the end of the statement. Writing sets the file's time to now, so
// Age has to come after Write, not before it.
void Write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Sets a file's modification time, in seconds since the epoch.
void Age(const fs::path& p, time_t seconds) {
  // The first entry is the access time, the second the modification time; both are set, with no
  // fraction of a second.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// The code is 0 also when duplicates were left out, and 1 when a file or path had a fault or the
// list could not be written.
struct Printed {
  int code;
  std::string out, err;
};

// The temporary files have no place in the scratch directory, so a request that names that
// directory does not find them.
Printed List(const collect::ListRequest& request,
             const std::function<void()>& between_passes = nullptr) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Printed p;
  p.code = collect::PrintListPausing(request, out, err, between_passes);
  for (auto [file, text] : {std::pair{out, &p.out}, std::pair{err, &p.err}}) {
    // Writing left the position at the end, and a stream open for both needs repositioning before
    // it may be read.
    std::rewind(file);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text->append(buf, n);
    std::fclose(file);
  }
  return p;
}

class Collect : public sqtest::ScratchTest {};

TEST_F(Collect, WhichFilesAreReadAsListings) {
  const std::string good = Listing({"Night Owl BBS", "Jo"});
  Write(dir_ / "good.SMQ", good);
  Write(dir_ / "short.SMQ", "Night Owl BBS\r\n");
  // Nobody writes to this FIFO, so a plain open for reading would wait without end and hang the
  // test instead of failing it.
  ASSERT_EQ(mkfifo((dir_ / "fifo.SMQ").c_str(), 0600), 0);
  fs::create_directory(dir_ / "dir.SMQ");
  // Links are followed: this one reads like its target, and the link to the FIFO is refused in the
  // same words as the FIFO itself.
  fs::create_symlink(dir_ / "good.SMQ", dir_ / "link.SMQ");
  fs::create_symlink(dir_ / "fifo.SMQ", dir_ / "fifo-link.SMQ");
  fs::create_symlink(dir_ / "nothing", dir_ / "dangling.SMQ");
  // A sparse gigabyte: refused by its size, never read.
  {
    int fd = open((dir_ / "huge.SMQ").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // 1 << 30 is the 1073741824 of the expected message. The file gets its length without any data
    // being written.
    ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
    close(fd);
  }
  struct Case {
    std::string path;
    std::string fault;  // empty: read
  };
  const Case cases[] = {
      {(dir_ / "good.SMQ").string(), ""},
      {(dir_ / "link.SMQ").string(), ""},
      {(dir_ / "short.SMQ").string(), "not a listing (1 line, not 12)"},
      {(dir_ / "fifo.SMQ").string(), "not a listing (a FIFO)"},
      {(dir_ / "fifo-link.SMQ").string(), "not a listing (a FIFO)"},
      {(dir_ / "dir.SMQ").string(), "not a listing (a directory)"},
      {"/dev/null", "not a listing (a device)"},
      {(dir_ / "dangling.SMQ").string(), "cannot be read: No such file or directory"},
      {(dir_ / "huge.SMQ").string(), "too large for a listing (1073741824 bytes, at most 3084)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // New for each case, so the comparison below also shows that a successful read leaves the
    // fault empty.
    collect::ListingFile file;
    std::string fault;
    EXPECT_EQ(collect::ReadListingFile(c.path, file, fault), c.fault.empty());
    EXPECT_EQ(fault, c.fault);
    if (c.fault.empty()) {
      EXPECT_EQ(file.lines[0].View(), "Night Owl BBS");
      EXPECT_EQ(file.lines[1].View(), "Jo");
    }
  }
  if (geteuid() != 0) {  // root reads it all the same
    Write(dir_ / "locked.SMQ", good);
    fs::permissions(dir_ / "locked.SMQ", fs::perms::none);
    collect::ListingFile file;
    std::string fault;
    EXPECT_FALSE(collect::ReadListingFile((dir_ / "locked.SMQ").string(), file, fault));
    EXPECT_EQ(fault, "cannot be read: Permission denied");
  }
}

TEST_F(Collect, OneListSortedTheNewestOfEachBoardKept) {
  fs::create_directory(dir_ / "in");
  // The same board as owl2.smq but for its capitals, and older by 100000000 seconds, so this is
  // the one to be left out. The other file's small extension shows that .smq is found in a
  // directory as well.
  Write(dir_ / "in" / "owl.SMQ", Listing({"night owl bbs", "Old Sysop"}));
  Age(dir_ / "in" / "owl.SMQ", 1000000000);
  Write(dir_ / "in" / "owl2.smq", Listing({"Night Owl BBS", "New Sysop"}));
  Age(dir_ / "in" / "owl2.smq", 1100000000);
  // Shows how gaps print: the second number is dropped while the third keeps its "3.", and the
  // second information line moves up beside the label because the first is empty.
  Write(dir_ / "in" / "apple.SMQ",
        Listing({"apple core", "", "555-1", "", "", "", "555-3", "33k6", "", "two", "", "24h"}));
  Write(dir_ / "in" / "Zebra.SMQ", Listing({"Zebra", "Zed"}));
  Write(dir_ / "in" / "broken.SMQ", "no listing\n");
  Write(dir_ / "in" / "notes.txt", "not looked at");
  Write(dir_ / "loose.SMQ", Listing({"Middle Earth"}));
  for (const char* name : {"in/apple.SMQ", "in/Zebra.SMQ", "loose.SMQ"}) Age(dir_ / name, 0);

  collect::ListRequest request;
  // Zebra.SMQ is reached twice, through the directory and by its own path, yet is listed once and
  // not reported as a duplicate.
  request.paths = {(dir_ / "in").string(), (dir_ / "loose.SMQ").string(),
                   (dir_ / "in" / "Zebra.SMQ").string(), (dir_ / "missing.SMQ").string()};
  Printed p = List(request);
  // Two faults make the code 1, although the list of the readable files is printed in full.
  EXPECT_EQ(p.code, 1);
  // Sorted without regard to case: by plain character codes "apple core" would come last, after
  // the names with a capital.
  EXPECT_EQ(p.out,
            "apple core                 1970-01-01T00:00:00Z\n"
            "  Number(s)     : 1. 555-1\n"
            "                  3. 555-3        Speed: 33k6\n"
            "  Information   : two\n"
            "  On-Line Times : 24h\n"
            "\n"
            "Middle Earth               1970-01-01T00:00:00Z\n"
            "\n"
            "Night Owl BBS              2004-11-09T11:33:20Z\n"
            "  Sysop's Name  : New Sysop\n"
            "\n"
            "Zebra                      1970-01-01T00:00:00Z\n"
            "  Sysop's Name  : Zed\n");
  const std::string in = (dir_ / "in").string() + "/";
  // Five files read are apple, owl, owl2, Zebra and loose. Without the older owl they make 4
  // boards; broken.SMQ and missing.SMQ are the 2 faults. notes.txt is neither counted nor
  // mentioned.
  EXPECT_EQ(p.err,
            "stormquill: " + in + "broken.SMQ: not a listing (1 line, not 12)\n" +
                "stormquill: " + (dir_ / "missing.SMQ").string() +
                ": cannot be read: No such file or directory\n" + "stormquill: " + in +
                "owl.SMQ: left out: " + in + "owl2.smq holds the same board and is newer\n" +
                "stormquill: 5 files read, 4 boards listed, 1 duplicate left out, 2 faults\n");

  request.paths = {(dir_ / "loose.SMQ").string()};
  EXPECT_EQ(List(request).code, 0);
  request.paths = {(dir_ / "none").string()};
  EXPECT_EQ(List(request).code, 1);
}

TEST_F(Collect, TheThreeFormsAndTheirCharacters) {
  collect::ListingFile f;
  f.path = "in/x\"\n\xFF\x1B\xC2\x9B\\.SMQ";  // odd bytes in a name: no UTF-8, controls
  // The last nanosecond before the next second: the output shows 08:00:00, so the time is cut to
  // whole seconds, not rounded. The 64-bit type is needed because the product is far beyond 32
  // bits.
  f.modified_ns = int64_t{1800000000} * 1000000000 + 999999999;
  const std::vector<std::string> lines = {"Caf\x82, \"Bar\"",
                                          "Jo",
                                          "555-0101010",
                                          "28k8",
                                          "",
                                          "",
                                          "",
                                          "",
                                          "\x01\x1B[2J\xB0",
                                          "",
                                          "",
                                          "24h"};
  for (int k = 0; k < 12; ++k) f.lines[k] = platform::Text(lines[k]);
  const std::vector<collect::ListingFile> entries = {f};

  // The name is padded by characters, not bytes: é takes two bytes here and one in the PC form
  // below, yet the same spaces follow it. Control codes appear as the PC's pictures for them, so
  // the ESC in the information line becomes an arrow and starts no terminal sequence.
  EXPECT_EQ(collect::FormatText(entries, collect::Utf8Map(), "\n"),
            "Café, \"Bar\"                2027-01-15T08:00:00Z\n"
            "  Sysop's Name  : Jo\n"
            "  Number(s)     : 1. 555-0101010  Speed: 28k8\n"
            "  Information   : ☺←[2J░\n"
            "  On-Line Times : 24h\n");
  // PC bytes for a board: control characters cannot reach the caller's terminal.
  EXPECT_EQ(collect::FormatText(entries, collect::Cp437Map(), "\r\n"),
            "Caf\x82, \"Bar\"                2027-01-15T08:00:00Z\r\n"
            "  Sysop's Name  : Jo\r\n"
            "  Number(s)     : 1. 555-0101010  Speed: 28k8\r\n"
            "  Information   : ??[2J\xB0\r\n"
            "  On-Line Times : 24h\r\n");
  EXPECT_EQ(collect::FormatCsv(entries),
            "board,sysop,number1,speed1,number2,speed2,number3,speed3,info1,info2,info3,online,"
            "file,modified,sender,date\r\n"
            "\"Café, "
            "\"\"Bar\"\"\",Jo,555-0101010,28k8,,,,,☺←[2J░,,,24h,\"in/"
            "x\"\"\\u000a\uFFFD\\u001b\\u009b\\\\.SMQ\",2027-01-15T08:00:00Z,,\r\n");
  // Unlike the text form, this keeps the empty numbers and information lines, so a reader finds
  // three of each at fixed places. A missing sender or date is null, not an empty string.
  EXPECT_EQ(collect::FormatJson(entries),
            "[\n"
            "  {\n"
            "    \"board\": \"Café, \\\"Bar\\\"\",\n"
            "    \"sysop\": \"Jo\",\n"
            "    \"lines\": [\n"
            "      {\"number\": \"555-0101010\", \"speed\": \"28k8\"},\n"
            "      {\"number\": \"\", \"speed\": \"\"},\n"
            "      {\"number\": \"\", \"speed\": \"\"}\n"
            "    ],\n"
            "    \"info\": [\"☺←[2J░\", \"\", \"\"],\n"
            "    \"online\": \"24h\",\n"
            "    \"file\": \"in/x\\\"\\u000a\uFFFD\\u001b\\u009b\\\\.SMQ\",\n"
            "    \"modified\": \"2027-01-15T08:00:00Z\",\n"
            "    \"sender\": null,\n"
            "    \"date\": null\n"
            "  }\n"
            "]\n");
  // No entries still give a complete JSON array.
  EXPECT_EQ(collect::FormatJson({}), "[]\n");
  // The first line end is also the end of the text: without entries only the header row remains.
  EXPECT_EQ(collect::FormatCsv({}).find("\r\n") + 2, collect::FormatCsv({}).size());
}

TEST_F(Collect, TheSameBoardInEitherCaseListedOnce) {
  // In code page 437, 0x8E is Ä and 0x84 is ä, so case has to be ignored beyond ASCII for the two
  // files to count as one board.
  Write(dir_ / "a.SMQ", Listing({"\x8Epfel BBS", "Old"}));  // Äpfel
  Age(dir_ / "a.SMQ", 1000);
  Write(dir_ / "b.SMQ", Listing({"\x84pfel bbs", "New"}));  // äpfel
  Age(dir_ / "b.SMQ", 2000);
  Write(dir_ / "z.SMQ", Listing({"Zebra"}));
  Age(dir_ / "z.SMQ", 0);
  collect::ListRequest request;
  request.format = collect::Format::kCsv;
  request.paths = {dir_.string()};
  Printed p = List(request);
  // A duplicate left out is no fault.
  EXPECT_EQ(p.code, 0);
  // The board stands before Zebra although the byte 0x84 is above every ASCII letter, so the order
  // is not that of the raw bytes. The time is 2000 seconds after the epoch: 33 minutes and 20
  // seconds.
  EXPECT_EQ(p.out, collect::CsvHeader() + "äpfel bbs,New,,,,,,,,,,," + dir_.string() +
                       "/b.SMQ,1970-01-01T00:33:20Z,,\r\n" + "Zebra,,,,,,,,,,,," + dir_.string() +
                       "/z.SMQ,1970-01-01T00:00:00Z,,\r\n");
  EXPECT_NE(p.err.find("a.SMQ: left out: " + dir_.string() + "/b.SMQ holds the same board"),
            std::string::npos)
      << p.err;
}

TEST_F(Collect, OddListingsNamedAndListed) {
  Write(dir_ / "anon1.SMQ", Listing({"", "Nobody"}));
  Write(dir_ / "anon2.SMQ", Listing({"", "Somebody"}));
  // é as UTF-8 is the two bytes C3 A9, which code page 437 shows as ├ and ⌐, as the list below has
  // them.
  Write(dir_ / "utf8.SMQ", Listing({"Caf\xC3\xA9 BBS"}));
  for (const char* name : {"anon1.SMQ", "anon2.SMQ", "utf8.SMQ"}) Age(dir_ / name, 0);
  collect::ListRequest request;
  request.paths = {dir_.string()};
  Printed p = List(request);
  EXPECT_EQ(p.code, 0);
  // Listings without a name are no one board: each stands alone, first in the list.
  EXPECT_EQ(p.out,
            "(no board name)            1970-01-01T00:00:00Z\n"
            "  Sysop's Name  : Nobody\n"
            "\n"
            "(no board name)            1970-01-01T00:00:00Z\n"
            "  Sysop's Name  : Somebody\n"
            "\n"
            "Caf├⌐ BBS                  1970-01-01T00:00:00Z\n");
  const std::string d = dir_.string() + "/";
  // These messages are only notes: the files are listed, the last line counts 0 faults and the
  // code stays 0.
  EXPECT_EQ(p.err, "stormquill: " + d + "anon1.SMQ: no board name (listed all the same)\n" +
                       "stormquill: " + d + "anon2.SMQ: no board name (listed all the same)\n" +
                       "stormquill: " + d +
                       "utf8.SMQ: reads as UTF-8, not the PC's code page 437 (listed as it is: "
                       "its letters past ASCII look wrong)\n" +
                       "stormquill: 3 files read, 3 boards listed, 0 duplicates left out, 0 "
                       "faults\n");
}

// Between reading and printing a file may change or go: it is left out, saying so.
TEST_F(Collect, AFileThatChangesBetweenThePasses) {
  Write(dir_ / "a.SMQ", Listing({"Alpha"}));
  Write(dir_ / "b.SMQ", Listing({"Beta"}));
  Write(dir_ / "c.SMQ", Listing({"Gamma"}));
  Write(dir_ / "d.SMQ", Listing({"Delta"}));
  // With these old times the files rewritten below differ in modification time as well as in size.
  for (const char* name : {"a.SMQ", "b.SMQ", "c.SMQ", "d.SMQ"}) Age(dir_ / name, 0);
  collect::ListRequest request;
  request.format = collect::Format::kJson;
  request.paths = {dir_.string()};
  // Runs after the files were read and before they are printed: one is removed, one keeps its
  // board name but gains a sysop, one becomes another board. d.SMQ is left alone and has to
  // survive.
  Printed p = List(request, [&] {
    fs::remove(dir_ / "a.SMQ");
    Write(dir_ / "b.SMQ", Listing({"Beta", "rewritten"}));
    Write(dir_ / "c.SMQ", Listing({"Zeta"}));  // another board now: its place is wrong
  });
  EXPECT_EQ(p.code, 1);
  EXPECT_EQ(p.out.find("Alpha"), std::string::npos);
  EXPECT_EQ(p.out.find("Beta"), std::string::npos);
  EXPECT_EQ(p.out.find("Zeta"), std::string::npos);
  // Delta was fourth and is now the first object, with no comma or gap left by the three before
  // it.
  EXPECT_EQ(p.out.substr(0, 22), "[\n  {\n    \"board\": \"De");
  // The array is closed properly after the last object, without a trailing comma.
  EXPECT_EQ(p.out.substr(p.out.size() - 6), "  }\n]\n");
  const std::string d = dir_.string() + "/";
  // The four files count as read because the first pass read them; the three that no longer match
  // are the faults.
  EXPECT_EQ(p.err, "stormquill: " + d +
                       "a.SMQ: gone while the list was made (cannot be read: No such file or "
                       "directory), left out: run again\n" +
                       "stormquill: " + d +
                       "b.SMQ: changed while the list was made, left out: run again\n" +
                       "stormquill: " + d +
                       "c.SMQ: changed while the list was made, left out: run again\n" +
                       "stormquill: 4 files read, 1 board listed, 0 duplicates left out, 3 "
                       "faults\n");
}

TEST_F(Collect, AListThatCannotBeWrittenSaysSo) {
  Write(dir_ / "a.SMQ", Listing({"Alpha"}));
  collect::ListRequest request;
  request.paths = {dir_.string()};
  // This Linux device opens normally but fails each write as a full disk would. A list this short
  // fits in the stream's buffer, so the failure may show only when the buffer is flushed, and the
  // message is expected before the stream is closed here.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(collect::PrintList(request, full, err), 1);
  std::fclose(full);
  std::rewind(err);
  char buf[512] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, err);
  std::fclose(err);
  // The failed output is not counted among the faults, which concern the files read; the summary
  // says instead that the list is incomplete, and the code is 1.
  EXPECT_EQ(std::string(buf, n),
            "stormquill: the list could not be written: No space left on device\n"
            "stormquill: 1 file read, the list not written in full, 0 duplicates left out, 0 "
            "faults\n");
}

}  // namespace
