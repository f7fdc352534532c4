// Real crashes of pos-crashprog (tests/tool/crashprog) watched from outside:
// the dump file, the reporter, the upload to a stand-in object storage on
// loopback (127.0.11.30 - 127.0.11.59) and the message boxes, which the
// test program records in a file instead of showing.
//
// The program is started through "exec", so its exit status is its own: a
// handled crash ends with _exit(128 + signal), while a process killed by
// the signal (the system's own crash handling) would not count as exited.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "buildconfig.h"
#include "platform/programversion.h"
#include "support/crashossserver.h"
#include "support/sandbox.h"

namespace pos {
namespace {

using test::CrashOssServer;
using test::ReadFile;
using test::ShellQuote;
using test::WriteFile;

const char* const kBucket = "morvanto-windows-pos";
const char* const kKeyId = "LTAItestcrash001";
const char* const kSecret = "abcdefghijklmnopqrstuvwxyz0123";

// The recorded closing box: caption|type|text, line breaks as "\n".
// type 4112 = MB_ICONHAND 0x10 | MB_SYSTEMMODAL 0x1000.
const char* const kClosingBox =
    "墨凡托接单软件异常报告|4112|"
    "程序遇到问题需要关闭,\\n\\n我们对此引起的不便表示抱歉，\\n\\n请重新运行软件。\\n\\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Local time names the way the dump and the key are named, computed here
// with the C library: "2026-12-07-05-10-30.dmp" and "2026-12-7 05:10:30".
struct TimeNames {
  std::string file;
  std::string key_time;
};
TimeNames NamesAt(time_t t) {
  struct tm local {};
  localtime_r(&t, &local);
  char file[64];
  std::strftime(file, sizeof file, "%Y-%m-%d-%H-%M-%S.dmp", &local);
  char key[64];
  std::snprintf(key, sizeof key, "%d-%d-%d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return {file, key};
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.path() + "/程序";
    std::filesystem::create_directories(home_);
  }

  // Starts the stand-in service on `ip` and points deploy.ini at it.
  bool StartStorage(const std::string& ip, const std::string& secretInIni = kSecret) {
    server_ = std::make_unique<CrashOssServer>(dir_.path() + "/oss", ip, kBucket, kKeyId, kSecret);
    if (!server_->Start()) return false;
    WriteDeployIni(server_->Endpoint(), secretInIni, server_->CaFile());
    return true;
  }

  void WriteDeployIni(const std::string& endpoint, const std::string& secret,
                      const std::string& caFile) {
    WriteFile(home_ + "/deploy.ini", "[api]\nca_file = " + caFile + "\n[oss]\nendpoint = " +
                                         endpoint + "\nbucket = " + kBucket +
                                         "\naccess_key_id = " + kKeyId +
                                         "\naccess_key_secret = " + secret + "\n");
  }

  // Runs `program` with `args` in the program directory; returns its exit
  // status (-1 when it did not exit by itself). Output goes to out_/err_.
  int Run(const std::string& program, const std::string& args, const std::string& env = "") {
    const std::string command =
        "cd " + ShellQuote(home_) + " && ulimit -c 0 && exec env POS_HOME=" + ShellQuote(home_) +
        " CRASHPROG_BOX_LOG=" + ShellQuote(BoxLog()) + " " + env + " " + ShellQuote(program) +
        " " + args + " >" + ShellQuote(dir_.path() + "/out.txt") + " 2>" + ShellQuote(ErrFile());
    before_ = std::time(nullptr);
    const int status = test::RunCommand(command);
    after_ = std::time(nullptr);
    out_ = ReadFile(dir_.path() + "/out.txt");
    err_ = ReadFile(ErrFile());
    return status;
  }
  int Crash(const std::string& args, const std::string& env = "") {
    return Run(POS_CRASHPROG_PATH, args, env);
  }

  std::string BoxLog() const { return dir_.path() + "/boxes.txt"; }
  std::string ErrFile() const { return dir_.path() + "/err.txt"; }
  std::vector<std::string> Boxes() const { return Lines(ReadFile(BoxLog())); }
  std::string Log() const { return ReadFile(home_ + "/log/pos.log"); }

  std::vector<std::string> DumpFiles() const {
    std::vector<std::string> names;
    if (DIR* d = opendir((home_ + "/dump").c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The one dump a crash left; its name must be the local time of a second
  // between the start and the end of the run. Fills `keyTime` with the
  // matching time as the object key writes it.
  std::string OnlyDump(std::string* keyTime = nullptr) {
    const auto files = DumpFiles();
    if (files.size() != 1) {
      ADD_FAILURE() << files.size() << " files in dump/";
      return std::string();
    }
    for (time_t t = before_; t <= after_; ++t) {
      const TimeNames names = NamesAt(t);
      if (names.file == files[0]) {
        if (keyTime != nullptr) *keyTime = names.key_time;
        return home_ + "/dump/" + files[0];
      }
    }
    ADD_FAILURE() << files[0] << " is not named after the local time of the crash";
    return std::string();
  }

  // For the names the next crash may get: makes `make(path)` at each one,
  // a second before the run to a minute after.
  template <typename Make>
  void OccupyDumpNames(Make make) {
    std::filesystem::create_directories(home_ + "/dump");
    const time_t now = std::time(nullptr);
    for (time_t t = now - 2; t <= now + 60; ++t) make(home_ + "/dump/" + NamesAt(t).file);
  }

  test::TempDir dir_;
  std::string home_;
  std::unique_ptr<CrashOssServer> server_;
  time_t before_ = 0, after_ = 0;
  std::string out_, err_;
};

// The suite is named after the file, so "ctest -R crash" selects it.
using crash = CrashTest;

TEST_F(crash, NullWriteWritesTheDumpUploadsItAndShowsTheClosingBox) {
  ASSERT_TRUE(StartStorage("127.0.11.30"));
  EXPECT_EQ(Crash("null"), 128 + 11) << err_;

  std::string keyTime;
  const std::string dump = OnlyDump(&keyTime);
  ASSERT_FALSE(dump.empty());
  const std::string content = ReadFile(dump);
  // The version of the key and the dump is the program's four-part one.
  const std::string version = pos::platform::GetProgramVersion();
  ASSERT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
  const std::string key = version + "/" + keyTime + ".dmp";

  // The head and the fault, then every section, and the end marker last.
  const std::vector<std::string> lines = Lines(content);
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[0], "MORVANTO-POS CRASH DUMP 1");
  EXPECT_EQ(lines[1], "version: " + version);
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(time: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d\d:\d\d)")))
      << lines[2];
  EXPECT_EQ(lines[3], "key: " + key);
  EXPECT_EQ(lines[4], "program: " + std::filesystem::canonical(POS_CRASHPROG_PATH).string());
  EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(pid: \d+)"))) << lines[5];
  EXPECT_EQ(lines[6], "[fault]");
  EXPECT_EQ(lines[7], "signal: 11 SIGSEGV");
  EXPECT_EQ(lines[8], "code: 1 SEGV_MAPERR");
  EXPECT_EQ(lines[9], "address: 0x0000000000000000");
  EXPECT_EQ(lines[10], "thread: " + lines[5].substr(5));  // the main thread's id is the pid
  EXPECT_NE(content.find("\n[registers]\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(content, std::regex(R"(\nrip 0x[0-9a-f]{16}\n)")));
  EXPECT_NE(content.find("\n[backtrace]\n#0 0x"), std::string::npos);
  EXPECT_NE(content.find("\n[modules]\n"), std::string::npos);
  EXPECT_NE(content.find("/libc.so.6\n"), std::string::npos);  // a maps line of the C library
  EXPECT_EQ(lines.back(), "[end]");

  // The reporter: the directory line, the upload, the closing box; no fail line.
  EXPECT_NE(Log().find("新建 dump 目录成功！"), std::string::npos);
  EXPECT_EQ(Log().find("新建 dump 目录失败！"), std::string::npos);
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].bucket, kBucket);
  EXPECT_EQ(requests[0].key, key);
  EXPECT_EQ(requests[0].body, content);
  EXPECT_TRUE(requests[0].signature_ok);
  EXPECT_TRUE(requests[0].md5_ok);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(Boxes(), std::vector<std::string>{kClosingBox});
}

TEST_F(crash, BacktraceLeadsToTheCrashingFunction) {
  ASSERT_TRUE(StartStorage("127.0.11.31"));
  ASSERT_EQ(Crash("null"), 128 + 11);
  const std::string content = ReadFile(OnlyDump());

  // "#0 0x<address> <module>+0x<offset>": the offset, given to addr2line
  // with the module, names the function that wrote through the null pointer.
  std::smatch frame;
  ASSERT_TRUE(std::regex_search(content, frame, std::regex(R"(\n#0 0x[0-9a-f]{16} (\S+)\+(0x[0-9a-f]+)\n)")))
      << content.substr(0, 2000);
  EXPECT_EQ(frame[1].str(), std::filesystem::canonical(POS_CRASHPROG_PATH).string());
  const std::string symbolFile = dir_.path() + "/symbol.txt";
  ASSERT_EQ(test::RunCommand("addr2line -f -e " + ShellQuote(frame[1].str()) + " " + frame[2].str() +
                             " >" + ShellQuote(symbolFile)),
            0);
  EXPECT_EQ(Lines(ReadFile(symbolFile)).at(0), "CrashprogNullWrite");
}

TEST_F(crash, EveryFatalSignalIsHandledTheSameWay) {
  ASSERT_TRUE(StartStorage("127.0.11.32"));
  const struct {
    const char* mode;
    int status;
    const char* expected;  // text the dump must hold
  } cases[] = {
      {"abort", 128 + 6, "\nsignal: 6 SIGABRT\n"},
      {"fpe", 128 + 8, "\nsignal: 8 SIGFPE\ncode: 1 FPE_INTDIV\n"},
      // The exception type is the compiler's name for std::runtime_error.
      {"terminate", 128 + 6,
       "\n[terminate]\nreason: uncaught exception of type St13runtime_error: crashprog: nobody "
       "catches this\n[fault]\nsignal: 6 SIGABRT\n"},
      {"worker-null", 128 + 11, "\nsignal: 11 SIGSEGV\ncode: 1 SEGV_MAPERR\n"},
      {"ill", 128 + 4, "\nsignal: 4 SIGILL\ncode: 2 ILL_ILLOPN\n"},
      {"bus", 128 + 7, "\nsignal: 7 SIGBUS\ncode: 2 BUS_ADRERR\n"},
      // Handled on the alternate stack, as the thread's own stack is full.
      {"stack-overflow", 128 + 11, "\nsignal: 11 SIGSEGV\ncode: 1 SEGV_MAPERR\n"},
  };
  std::size_t uploads = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::filesystem::remove_all(home_ + "/dump");
    std::filesystem::remove(BoxLog());
    EXPECT_EQ(Crash(c.mode), c.status) << err_;
    const std::string content = ReadFile(OnlyDump());
    EXPECT_NE(content.find(c.expected), std::string::npos) << content.substr(0, 600);
    EXPECT_EQ(Lines(content).back(), "[end]");
    EXPECT_EQ(server_->Requests().size(), ++uploads);
    EXPECT_EQ(server_->Requests().back().body, content);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kClosingBox});
  }
}

TEST_F(crash, AbortSentByTheProcessNamesTheSenderNotAnAddress) {
  ASSERT_TRUE(StartStorage("127.0.11.33"));
  ASSERT_EQ(Crash("abort"), 128 + 6);
  const std::string content = ReadFile(OnlyDump());
  std::smatch pid;
  ASSERT_TRUE(std::regex_search(content, pid, std::regex(R"(\npid: (\d+)\n)")));
  EXPECT_NE(content.find("\naddress: 0x0000000000000000\nthread: " + pid[1].str() +
                         "\nsender: " + pid[1].str() + "\n"),
            std::string::npos)
      << content.substr(0, 600);
}

TEST_F(crash, WorkerThreadCrashNamesThatThread) {
  ASSERT_TRUE(StartStorage("127.0.11.34"));
  ASSERT_EQ(Crash("worker-null"), 128 + 11);
  const std::string content = ReadFile(OnlyDump());
  std::smatch pid, thread;
  ASSERT_TRUE(std::regex_search(content, pid, std::regex(R"(\npid: (\d+)\n)")));
  ASSERT_TRUE(std::regex_search(content, thread, std::regex(R"(\nthread: (\d+)\n)")));
  EXPECT_NE(pid[1].str(), thread[1].str());
}

TEST_F(crash, BuildWithoutVersionUploadsUnderAKeyBeginningWithSlash) {
  ASSERT_TRUE(StartStorage("127.0.11.35"));
  ASSERT_EQ(Crash("--version= null"), 128 + 11);
  std::string keyTime;
  const std::string content = ReadFile(OnlyDump(&keyTime));
  EXPECT_EQ(Lines(content).at(1), "version: ");
  ASSERT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests()[0].key, "/" + keyTime + ".dmp");
  EXPECT_EQ(server_->Requests()[0].target.rfind("/" + std::string(kBucket) + "//", 0), 0u);
  EXPECT_TRUE(server_->Requests()[0].signature_ok);
}

TEST_F(crash, ExistingDumpDirectoryIsUsedWithoutALogLine) {
  ASSERT_TRUE(StartStorage("127.0.11.36"));
  std::filesystem::create_directories(home_ + "/dump");
  WriteFile(home_ + "/dump/older.dmp", "an earlier crash");
  ASSERT_EQ(Crash("null"), 128 + 11);
  EXPECT_EQ(DumpFiles().size(), 2u);  // nothing is deleted or rotated
  EXPECT_EQ(ReadFile(home_ + "/dump/older.dmp"), "an earlier crash");
  EXPECT_EQ(Log().find("dump 目录"), std::string::npos);
  EXPECT_EQ(server_->Requests().size(), 1u);
}

TEST_F(crash, UnreachableStoragePrintsTheFailLineAndStillShowsTheBox) {
  // A port on our address where nothing listens: the connection is refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.11.37", &addr.sin_addr);
  socklen_t length = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  close(fd);
  WriteDeployIni("https://127.0.11.37:" + std::to_string(ntohs(addr.sin_port)), kSecret, "");

  EXPECT_EQ(Crash("null"), 128 + 11);
  EXPECT_FALSE(OnlyDump().empty());
  // One line: curl's "couldn't connect" is error 7; its text names the address.
  const auto lines = Lines(out_);
  ASSERT_EQ(lines.size(), 1u) << out_;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(PutObject fail,code:ClientError:7,message:.*127\.0\.11\.37.*,requestId:)")))
      << lines[0];
  EXPECT_EQ(Log().find("PutObject fail"), std::string::npos);  // the line is not logged
  EXPECT_EQ(Boxes(), std::vector<std::string>{kClosingBox});
}

TEST_F(crash, RefusedUploadPrintsTheServicesError) {
  ASSERT_TRUE(StartStorage("127.0.11.38", "a-wrong-secret"));
  EXPECT_EQ(Crash("null"), 128 + 11);
  EXPECT_EQ(out_,
            "PutObject fail,code:SignatureDoesNotMatch,message:The request signature we "
            "calculated does not match the signature you provided.,requestId:"
            "5F1A2B3C4D5E6F7A8B9C0D1E\n");
  EXPECT_EQ(server_->Requests().size(), 1u);  // no retry
  EXPECT_EQ(Boxes(), std::vector<std::string>{kClosingBox});
}

TEST_F(crash, DumpDirectoryThatCannotBeMadeEndsWithTheFileBoxOnly) {
  ASSERT_TRUE(StartStorage("127.0.11.39"));
  WriteFile(home_ + "/dump", "a file where the directory should be");
  EXPECT_EQ(Crash("null"), 128 + 11);

  EXPECT_NE(Log().find("新建 dump 目录失败！"), std::string::npos);
  EXPECT_EQ(Log().find("新建 dump 目录成功！"), std::string::npos);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string prefix = "dump|4112|fail to create dump file:" + home_ + "/dump/";
  ASSERT_EQ(boxes[0].rfind(prefix, 0), 0u) << boxes[0];
  bool named = false;
  for (time_t t = before_; t <= after_; ++t) named = named || boxes[0] == prefix + NamesAt(t).file;
  EXPECT_TRUE(named) << boxes[0];
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_EQ(out_, "");
}

TEST_F(crash, DumpFileThatCannotBeCreatedIsReportedInABox) {
  // Directories take every name the dump may get, so creating the file
  // fails as it would without write permission (the tests may run as root).
  ASSERT_TRUE(StartStorage("127.0.11.40"));
  OccupyDumpNames([](const std::string& path) { std::filesystem::create_directory(path); });
  EXPECT_EQ(Crash("null"), 128 + 11);

  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("dump|4112|fail to create dump file:" + home_ + "/dump/", 0), 0u)
      << boxes[0];
  EXPECT_EQ(Log().find("dump 目录"), std::string::npos);  // the directory was there
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(crash, FullDiskStillEndsWithTheClosingBox) {
  // Every name the dump may get leads to /dev/full: writes fail with ENOSPC.
  ASSERT_TRUE(StartStorage("127.0.11.41"));
  OccupyDumpNames([](const std::string& path) { std::filesystem::create_symlink("/dev/full", path); });
  EXPECT_EQ(Crash("null"), 128 + 11);

  EXPECT_NE(Log().find("dump file incomplete, writing it failed: " + home_ + "/dump/"),
            std::string::npos);
  // What was written is uploaded when it is a file; a device is not read.
  const auto lines = Lines(out_);
  ASSERT_EQ(lines.size(), 1u) << out_;
  EXPECT_EQ(lines[0].rfind("PutObject fail,code:ClientError:file,message:not a regular file: " +
                               home_ + "/dump/",
                           0),
            0u)
      << lines[0];
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{kClosingBox});
}

TEST_F(crash, CrashInsideTheReporterDoesNotStartAnotherReporter) {
  ASSERT_TRUE(StartStorage("127.0.11.42"));
  EXPECT_EQ(Crash("null", "CRASHPROG_CRASH_IN_REPORTER=1"), 128 + 11);

  // The reporter uploaded, then crashed at its box and ended by the signal.
  EXPECT_EQ(DumpFiles().size(), 1u);
  EXPECT_EQ(server_->Requests().size(), 1u);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_NE(err_.find("crash reporter ended with status 139; dump: " + home_ + "/dump/"),
            std::string::npos)
      << err_;
}

TEST_F(crash, SecondThreadCrashingMeanwhileMakesNoSecondDump) {
  ASSERT_TRUE(StartStorage("127.0.11.43"));
  // The second thread crashes once the dump file exists; the reporter's box
  // waits until that crash has been seen, so both crashes overlap.
  const std::string marker = "while another crash is handled";
  EXPECT_EQ(Crash("two-threads", "CRASHPROG_BOX_WAIT_FILE=" + ShellQuote(ErrFile()) +
                                     " CRASHPROG_BOX_WAIT_TEXT=" + ShellQuote(marker)),
            128 + 11);

  EXPECT_TRUE(std::regex_search(
      err_, std::regex(R"(thread \d+ crashed \(SIGSEGV\) while another crash is handled; it waits for the process to end\n)")))
      << err_;
  const std::string content = ReadFile(OnlyDump());
  std::smatch pid;
  ASSERT_TRUE(std::regex_search(content, pid, std::regex(R"(\npid: (\d+)\n)")));
  EXPECT_NE(content.find("\nthread: " + pid[1].str() + "\n"), std::string::npos);  // the first crash
  EXPECT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kClosingBox});
}

TEST_F(crash, ProgramRunAsReporterUploadsTheGivenDump) {
  // The real program dispatches "--report-crash FILE KEY" before start-up.
  ASSERT_TRUE(StartStorage("127.0.11.44"));
  const std::string dump = home_ + "/dump/2026-12-07-05-10-30.dmp";
  WriteFile(dump, "MORVANTO-POS CRASH DUMP 1\nversion: 1.2.0.5\n[end]\n");
  EXPECT_EQ(Run(POS_PROGRAM_PATH,
                "--report-crash " + ShellQuote(dump) + " " + ShellQuote("1.2.0.5/2026-12-7 05:10:30.dmp")),
            0)
      << err_;
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].key, "1.2.0.5/2026-12-7 05:10:30.dmp");
  EXPECT_EQ(requests[0].body, "MORVANTO-POS CRASH DUMP 1\nversion: 1.2.0.5\n[end]\n");
  EXPECT_TRUE(requests[0].signature_ok);
  EXPECT_EQ(out_, "");
  // Without a window the box goes to the seam's default, which logs it.
  EXPECT_NE(Log().find("墨凡托接单软件异常报告"), std::string::npos);
  // The reporter run is not a start-up: no database is made.
  EXPECT_FALSE(test::FileExists(home_ + "/db/pos.db"));
}

}  // namespace
}  // namespace pos
