// The installer download without its window (network/updatedownload.h):
// the file name taken from the address, https only, the private folder,
// and a whole download and an untrusted certificate against an HTTPS file
// server on loopback with the TLS policy of network/httpsclient.h.
#include "network/updatedownload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "network/logincredentials.h"
#include "support/httpsapitest.h"
#include "support/sandbox.h"
#include "support/updatedownloadserver.h"

namespace {

using updatetest::UpdateDownloadServer;
using Mode = UpdateDownloadServer::Mode;

// UpdateFileNameFromUrl takes the text after the last "/" and stops at the first "?". A "&" does
// not end the name, so "a/x.exe&b=2?c" gives "x.exe". The slash search covers the whole address,
// even past a "?", so "a?b/setup.exe" gives "setup.exe".
TEST(UpdateFileName, TakenAfterTheLastSlashUpToTheFirstQueryMark) {
  struct Case {
    const char* url;
    // A null name marks an address that must be refused. The loop then checks that the output name
    // is left as it was and that a reason was written.
    const char* name;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://dl.example.com/pos/setup_1.2.exe?t=5", "setup_1.2.exe"},
      {"https://dl.example.com/x.exe?a=1&b=2", "x.exe"},
      {"https://dl.example.com/a/x.exe&b=2?c", "x.exe"},
      {"https://dl.example.com/a?b/setup.exe", "setup.exe"},  // the last "/" counts
      {"https://dl.example.com/墨凡托安装包.exe", "墨凡托安装包.exe"},
      {"setup.exe", nullptr},                     // no "/"
      {"", nullptr},
      {"https://dl.example.com/pos/", nullptr},   // no name
      {"https://dl.example.com/pos/?x=1", nullptr},
      {"https://dl.example.com/..", nullptr},
      {"https://dl.example.com/a\tb.exe", nullptr},
  };
  for (const Case& c : cases) {
    // The name starts as a marker, so a refusal that writes into the output before it fails shows
    // up as a mismatch.
    std::string name = "untouched";
    std::string problem;
    const bool ok = pos::UpdateFileNameFromUrl(c.url, &name, &problem);
    if (c.name) {
      EXPECT_TRUE(ok) << c.url;
      EXPECT_EQ(c.name, name) << c.url;
    } else {
      EXPECT_FALSE(ok) << c.url;
      EXPECT_EQ("untouched", name) << c.url;
      EXPECT_FALSE(problem.empty()) << c.url;
    }
  }
  // 255 bytes is the longest name a file may have
  std::string name;
  std::string problem;
  // The length limit is inclusive: a 255-byte name is accepted even with a query after it, and a
  // 256-byte name is refused.
  EXPECT_TRUE(pos::UpdateFileNameFromUrl("https://h/" + std::string(255, 'n') + "?v=1", &name, &problem));
  EXPECT_EQ(std::string(255, 'n'), name);
  EXPECT_FALSE(pos::UpdateFileNameFromUrl("https://h/" + std::string(256, 'n'), &name, &problem));
}


// The plain http address is refused before the destination path is used, and the problem text
// quotes the address back.
TEST(UpdateDownload, OnlyHttpsIsFetchedAndTheFileIsMadeExclusively) {
  std::atomic<bool> cancel{false};
  std::string problem;
  EXPECT_EQ(pos::DownloadEnd::kFailed,
            pos::DownloadInstaller("http://127.0.8.22:1/setup.exe", "/nonexistent/setup.exe", nullptr, cancel,
                                   &problem));
  EXPECT_EQ("only https addresses are fetched: http://127.0.8.22:1/setup.exe", problem);
  struct Case {
    const char* url;
    bool https;
  } cases[] = {{"https://h/a.exe", true}, {"HTTPS://h/a.exe", true}, {"http://h/a.exe", false},
               {"ftp://h/a.exe", false},  {"https:/h/a.exe", false}, {"", false}};
  // The scheme test ignores case and needs both slashes after "https:". Empty text is not https.
  for (const Case& c : cases) EXPECT_EQ(pos::IsHttpsUrl(c.url), c.https) << c.url;

  // Two folders made in the same parent are different and private.
  pos::test::TempDir parent;
  // Each call makes a new folder inside the parent and returns its path, or returns "" with a
  // reason in problem.
  const std::string a = pos::MakePrivateDownloadDirectory(parent.path(), &problem);
  const std::string b = pos::MakePrivateDownloadDirectory(parent.path(), &problem);
  ASSERT_FALSE(a.empty()) << problem;
  ASSERT_FALSE(b.empty()) << problem;
  EXPECT_NE(a, b);
  struct stat st {};
  ASSERT_EQ(0, stat(a.c_str(), &st));
  // Only the permission bits are compared. 0700 lets the owner alone read, write and enter the
  // folder.
  EXPECT_EQ(0700u, st.st_mode & 07777);
  // Missing parents are not created, so a folder two levels below a missing one fails with "" and
  // the reason.
  EXPECT_EQ("", pos::MakePrivateDownloadDirectory(parent.path() + "/missing/deeper", &problem));
  EXPECT_NE(std::string::npos, problem.find("cannot make a download folder"));
}

class DownloadTest : public pos::test::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    std::filesystem::create_directories(Path("certs"));
    pos::test::InitCurlOnce();
    server_ = std::make_unique<UpdateDownloadServer>(Path("certs"), "127.0.8.30");
    ASSERT_TRUE(server_->Start());
  }
  void TearDown() override {
    // server_ is null only when SetUp ended before it was created.
    if (server_) server_->Stop();
    ProgramDirTest::TearDown();
  }
  UpdateDownloadServer& server() { return *server_; }

 private:
  std::unique_ptr<UpdateDownloadServer> server_;
};

TEST_F(DownloadTest, TheWholeFileArrivesWhenItsCertificateIsTrusted) {
  std::string body(100 * 1024, '\0');
  // 131 is odd, so every run of 256 bytes holds each byte value once, including zeros. For
  // example, i=1 gives 131 and i=2 gives 262 & 0xFF = 6. A copy that stops at a zero byte or
  // alters bytes fails the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) & 0xFF);
  server().Serve("/setup.exe", {Mode::kWhole, body, 0, 200});
  // Trusting the server's own CA lets the certificate check pass.
  pos::SetApiCaFile(server().CaFile());
  std::atomic<bool> cancel{false};
  std::vector<int> percents;
  std::string problem;
  const std::string path = Path("setup.exe");
  EXPECT_EQ(pos::DownloadEnd::kComplete,
            pos::DownloadInstaller(server().Url("/setup.exe"), path, [&](int p) { percents.push_back(p); },
                                   cancel, &problem))
      << problem;
  EXPECT_TRUE(pos::test::ReadFile(path) == body);
  ASSERT_FALSE(percents.empty());
  // However many progress calls arrive, the last one reports 100.
  EXPECT_EQ(100, percents.back());
}

// With no extra CA the TLS check fails before any size is known. The result is therefore kNoSize,
// the second text carries the user-facing certificate message, and no file is left at the path.
TEST_F(DownloadTest, AnUntrustedCertificateFetchesNothing) {
  server().Serve("/setup.exe", {Mode::kWhole, "installer", 0, 200});
  pos::SetApiCaFile("");  // the system store alone does not know the test CA
  std::atomic<bool> cancel{false};
  std::string problem;
  std::string reason;
  const std::string path = Path("setup.exe");
  EXPECT_EQ(pos::DownloadEnd::kNoSize,
            pos::DownloadInstaller(server().Url("/setup.exe"), path, nullptr, cancel, &problem, &reason));
  EXPECT_EQ("下载服务器的安全证书无法验证", reason);
  EXPECT_FALSE(pos::test::FileExists(path));
}

}  // namespace
