// The machine's heap and its files: blocks taken and given back, and listings written
// whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "hosts/test/testhost.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_seam.h"
#include "tests/support/machine_support.h"

namespace {

using testhost::Machine;

std::string Row(const platform::Frame& f, int y) {
  return sqtest::RowIn(f.cells.data(), y);
}

TEST(Heap, TakesGivesBackAndMergesBlocks) {
  testhost::Options o;
  o.machine.heap_bytes = 1024;
  Machine m(o);
  EXPECT_EQ(platform::MaxAvail(), 1024u);
  platform::HeapAddr a = platform::GetMem(4);
  platform::HeapAddr b = platform::GetMem(500);
  platform::HeapAddr c = platform::GetMem(12);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(platform::MemAvail(), 1024u - 8 - 504 - 16);
  platform::FreeMem(b, 500);
  platform::FreeMem(a, 4);
  EXPECT_EQ(platform::MaxAvail(), 512u);  // a and b merged
  platform::FreeMem(c, 12);
  EXPECT_EQ(platform::MaxAvail(), 1024u);
  std::memset(platform::HeapBytes(platform::GetMem(1024)), 0xAA, 1024);
}

TEST(Heap, ExhaustionIsRuntimeError203) {
  testhost::Options o;
  o.machine.heap_bytes = 64;
  Machine m(o);
  int rc = m.Run([] {
    platform::ConsoleStart();
    platform::GetMem(40);
    platform::GetMem(40);
  });
  EXPECT_EQ(rc, 203);
  EXPECT_EQ(Row(m.FinalScreen(), 1).rfind("Runtime error 203", 0), 0u);
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sq-files-XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static size_t Entries() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("."), {}));
  }
  // Writes two lines to the file; returns the exit code of the run.
  static int WriteListing(Machine& m, const char* name) {
    return m.Run([name] {
      platform::ConsoleStart();
      platform::TextFile f;
      platform::AssignFile(f, platform::Text(name));
      platform::RewriteFile(f);
      ASSERT_EQ(platform::IoResult(), 0);
      platform::WriteFile(f, platform::Text(std::string(300, 'x').substr(0, 200)));
      platform::WriteFileLineEnd(f);
      platform::WriteFile(f, platform::Text("\x82t\x82"));
      platform::WriteFileLineEnd(f);
      platform::CloseFile(f);
    });
  }
  std::string dir_;
  std::filesystem::path old_;
};

TEST_F(Files, WritesBytesAsGivenUnderTheUtf8Name) {
  Machine m;
  EXPECT_EQ(WriteListing(m, "\x82t\x82.SMQ"), Machine::kReturned);
  EXPECT_EQ(Slurp("\xC3\xA9t\xC3\xA9.SMQ"), std::string(200, 'x') + "\r\n\x82t\x82\r\n");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(Files, ReplacesAnExistingFileAndASymlinkInOneStep) {
  std::ofstream("OLD.SMQ") << "old";
  std::ofstream("target") << "target";
  ASSERT_EQ(::symlink("target", "LINK.SMQ"), 0);
  Machine m;
  EXPECT_EQ(WriteListing(m, "OLD.SMQ"), Machine::kReturned);
  EXPECT_EQ(Slurp("OLD.SMQ").size(), 207u);
  EXPECT_EQ(WriteListing(m, "LINK.SMQ"), Machine::kReturned);
  EXPECT_EQ(Slurp("target"), "target");
  EXPECT_FALSE(std::filesystem::is_symlink("LINK.SMQ"));
  EXPECT_EQ(Slurp("LINK.SMQ").size(), 207u);
}

TEST_F(Files, AFailedWriteLeavesNothingNewAndTheOldFileIntact) {
  std::ofstream("FULL.SMQ") << "earlier";
  Machine m;
  platform::InjectWriteFailure(150, ENOSPC);
  EXPECT_EQ(WriteListing(m, "FULL.SMQ"), 101);
  EXPECT_EQ(Slurp("FULL.SMQ"), "earlier");
  EXPECT_EQ(Entries(), 1u);
  EXPECT_EQ(Row(m.FinalScreen(), 1).rfind("Runtime error 101", 0), 0u);
  EXPECT_EQ(platform::PendingOutputFile(), nullptr);
}

TEST_F(Files, OpenFailuresAreReportedThroughIoResult) {
  std::filesystem::create_directory("DIR.SMQ");
  Machine m;
  platform::TextFile f;
  platform::AssignFile(f, platform::Text("DIR.SMQ"));
  platform::RewriteFile(f);
  EXPECT_NE(platform::IoResult(), 0);
  EXPECT_EQ(platform::IoResult(), 0);  // read once, then cleared
  platform::AssignFile(f, platform::Text("no/such/dir.SMQ"));
  platform::RewriteFile(f);
  EXPECT_NE(platform::IoResult(), 0);
  platform::ResetFile(f);
  EXPECT_EQ(platform::IoResult(), 2);
  EXPECT_EQ(m.Run([&] { platform::WriteFile(f, platform::Text("x")); }), 103);
}

TEST_F(Files, APromisedFileIsWrittenWholeAtAnEndUnlessTheProgramWroteItFirst) {
  const std::string bytes = "promised\r\n";
  auto promise = [&](const char* name) {
    return platform::PromiseFile(platform::Text(name),
                                 reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  };
  Machine m;
  // Cut short: the promise is kept, with the permission bits of the file it replaces.
  std::ofstream("KEPT.SMQ") << "older";
  ::chmod("KEPT.SMQ", 0600);
  ASSERT_TRUE(promise("KEPT.SMQ"));
  platform::SettleFilesAtEnd();
  EXPECT_EQ(Slurp("KEPT.SMQ"), bytes);
  struct stat st {};
  ASSERT_EQ(::stat("KEPT.SMQ", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Entries(), 1u) << "no temporary file";
  // Written by the program itself: nothing more to keep.
  ASSERT_TRUE(promise("OWN.SMQ"));
  EXPECT_EQ(WriteListing(m, "OWN.SMQ"), Machine::kReturned);
  ::unlink("OWN.SMQ");
  platform::SettleFilesAtEnd();
  EXPECT_FALSE(std::filesystem::exists("OWN.SMQ"));
  // A directory at the name refuses the promise as it refuses RewriteFile.
  std::filesystem::create_directory("DIR.SMQ");
  ASSERT_TRUE(promise("DIR.SMQ"));
  platform::SettleFilesAtEnd();
  EXPECT_TRUE(std::filesystem::is_empty("DIR.SMQ"));
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(Files, ACreationFailureLeavesTheSystemsReasonForStandardError) {
  std::filesystem::create_directory("DIR.SMQ");
  Machine m;
  platform::TextFile f;
  platform::AssignFile(f, platform::Text("DIR.SMQ"));
  platform::RewriteFile(f);
  EXPECT_EQ(platform::IoResult(), 5);
  EXPECT_EQ(std::string(platform::WordsForStderr()), "stormquill: DIR.SMQ: Is a directory\n");
}

// A shared inbox: callers on ten nodes finish in the same instant, two pairs of them
// with boards that share their first eight characters; no listing replaces another and
// each has its sender's record beside it.
TEST_F(Files, AnInboxKeepsEveryListingOfCallersFinishingAtOnce) {
  std::ofstream("Night_Ow.SMQ") << "an earlier caller's";
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int node = 1; node <= 10; ++node) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid != 0) {
      children.push_back(pid);
      continue;
    }
    ::close(gate[1]);
    testhost::Options o;
    o.machine.keep_existing = true;
    o.machine.sender_record = "node=" + std::to_string(node) + "\n";
    Machine m(o);
    const char* name = node % 2 == 0 ? "Night_Ow.SMQ" : "Bulletin.SMQ";
    const int code = m.Run([&] {
      platform::TextFile f;
      platform::AssignFile(f, platform::Text(name));
      platform::RewriteFile(f);
      if (platform::IoResult() != 0) std::_Exit(20);
      platform::WriteFile(f, platform::Text("node " + std::to_string(node)));
      platform::WriteFileLineEnd(f);
      char go;
      if (::read(gate[0], &go, 1) != 0) std::_Exit(21);  // all close at once
      platform::CloseFile(f);
      if (platform::IoResult() != 0) std::_Exit(22);
    });
    std::_Exit(code == Machine::kReturned ? 0 : 23);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(Slurp("Night_Ow.SMQ"), "an earlier caller's");
  std::set<std::string> listings, nodes;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name == "Night_Ow.SMQ" || name.size() != 12) continue;
    listings.insert(name);
    const std::string bytes = Slurp(name);
    const std::string record = Slurp(name + ".from");
    ASSERT_EQ(record.rfind("node=", 0), 0u) << name;
    const std::string node = record.substr(5, record.find('\n') - 5);
    EXPECT_EQ(bytes, "node " + node + "\r\n") << name;
    EXPECT_NE(record.find("\ntime=20"), std::string::npos) << record;
    EXPECT_EQ(record.back(), '\n');
    nodes.insert(node);
  }
  EXPECT_EQ(nodes.size(), 10u);
  EXPECT_EQ(listings,
            (std::set<std::string>{"Bulletin.SMQ", "Bullet~1.SMQ", "Bullet~2.SMQ", "Bullet~3.SMQ",
                                   "Bullet~4.SMQ", "Night_~1.SMQ", "Night_~2.SMQ", "Night_~3.SMQ",
                                   "Night_~4.SMQ", "Night_~5.SMQ"}));
  EXPECT_EQ(Entries(), 21u) << "no temporary file left";
}

// The spare names keep eight characters, and a promise kept at an end takes one too.
TEST_F(Files, AnInboxsSpareNamesKeepEightCharactersAlsoForAPromise) {
  testhost::Options o;
  o.machine.keep_existing = true;
  o.machine.sender_record = "alias=x\n";
  Machine m(o);
  for (int k = 1; k <= 11; ++k)
    std::ofstream(k == 1 ? std::string("AB.SMQ") : "AB~" + std::to_string(k - 1) + ".SMQ") << k;
  platform::TextFile f;
  platform::AssignFile(f, platform::Text("AB.SMQ"));
  platform::RewriteFile(f);
  ASSERT_EQ(platform::IoResult(), 0);
  platform::CloseFile(f);
  EXPECT_EQ(platform::IoResult(), 0);
  EXPECT_EQ(f.name, platform::Text("AB~11.SMQ"));
  EXPECT_TRUE(std::filesystem::exists("AB~11.SMQ.from"));

  const std::string bytes = "promised\r\n";
  std::ofstream("LONGNAME.SMQ") << "first";
  for (int k = 1; k <= 9; ++k) std::ofstream("LONGNA~" + std::to_string(k) + ".SMQ") << k;
  ASSERT_TRUE(platform::PromiseFile(platform::Text("LONGNAME.SMQ"),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  platform::SettleFilesAtEnd();
  EXPECT_EQ(Slurp("LONGNAME.SMQ"), "first");
  EXPECT_EQ(Slurp("LONGN~10.SMQ"), bytes);
  EXPECT_NE(Slurp("LONGN~10.SMQ.from").find("alias=x\ntime="), std::string::npos);
}

}  // namespace
