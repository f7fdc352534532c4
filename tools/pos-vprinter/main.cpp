// pos-vprinter: a virtual printer on TCP. It accepts one connection after
// another, reads each until the sender closes it, and writes what it would
// have printed: the transcript to standard output and to OUT/job-N.txt, and
// one PNG per receipt or label (OUT/job-N-M.png).
//
//   pos-vprinter [--host 127.0.0.1] [--port 9100] [--out vprinter-out] [--jobs N]
//                [--state ok|paper-near-end|paper-out|cover-open|off-line|error|silent]
//                [--state-file FILE]
//
// --jobs N stops after N connections (0, the default, runs until killed).
// Status questions (ESC/POS DLE EOT n, TSPL ESC ! ?) are answered at once
// in the printer's condition (--state, "ok" by default; "silent" never
// answers). With --state-file the condition is the first word of FILE, read
// at every question, so it can be changed while the printer runs:
//   echo paper-out > FILE     ...     echo ok > FILE
// The file is written with the --state condition at start. A printer whose
// condition stops printing (paper-out, cover-open, off-line, error) keeps
// the bytes a sender writes anyway and marks the transcript with
// "<NOT PRINTED: condition>".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "printerdecoder.h"
#include "printerrender.h"
#include "statusresponder.h"

namespace {

// The condition named by the first word of `path`; `fallback` when the file
// cannot be read or names none.
vprinter::Condition ConditionFromFile(const std::string& path, vprinter::Condition fallback) {
  std::ifstream in(path);
  std::string word;
  vprinter::Condition c;
  if (in >> word && vprinter::ConditionFromName(word, &c)) return c;
  return fallback;
}

bool Stops(vprinter::Condition c) {
  return c == vprinter::Condition::kPaperOut || c == vprinter::Condition::kCoverOpen ||
         c == vprinter::Condition::kOffline || c == vprinter::Condition::kError;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 9100;
  std::string outDir = "vprinter-out";
  long jobs = 0;
  vprinter::Condition condition = vprinter::Condition::kOk;
  std::string stateFile;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 < argc && a == "--state") {
      if (!vprinter::ConditionFromName(argv[++i], &condition)) {
        std::cerr << "pos-vprinter: unknown state " << argv[i] << "\n";
        return 2;
      }
    } else if (i + 1 < argc && a == "--state-file") stateFile = argv[++i];
    else if (i + 1 < argc && a == "--host") host = argv[++i];
    else if (i + 1 < argc && a == "--port") port = std::atoi(argv[++i]);
    else if (i + 1 < argc && a == "--out") outDir = argv[++i];
    else if (i + 1 < argc && a == "--jobs") jobs = std::atol(argv[++i]);
    else {
      std::cerr << "usage: pos-vprinter [--host ADDR] [--port N] [--out DIR] [--jobs N] [--state S] "
                   "[--state-file FILE]\n";
      return 2;
    }
  }
  mkdir(outDir.c_str(), 0755);
  if (!stateFile.empty()) std::ofstream(stateFile) << vprinter::ConditionName(condition) << "\n";

  const bool v6 = host.find(':') != std::string::npos;
  int listener = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage addr{};
  socklen_t addrLen;
  if (v6) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) != 1) {
      std::cerr << "pos-vprinter: bad address " << host << "\n";
      return 2;
    }
    addrLen = sizeof *a6;
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) != 1) {
      std::cerr << "pos-vprinter: bad address " << host << "\n";
      return 2;
    }
    addrLen = sizeof *a4;
  }
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), addrLen) != 0 || listen(listener, 16) != 0) {
    std::cerr << "pos-vprinter: cannot listen on " << host << ":" << port << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  std::cerr << "pos-vprinter: listening on " << host << ":" << port << ", output in " << outDir << "\n";

  for (long job = 1; jobs == 0 || job <= jobs; ++job) {
    int conn = accept(listener, nullptr, nullptr);
    if (conn < 0) {
      --job;
      continue;
    }
    std::string bytes;
    char buf[65536];
    ssize_t n;
    vprinter::StatusResponder responder;
    vprinter::Condition seen = condition;
    while ((n = read(conn, buf, sizeof buf)) > 0) {
      const std::string chunk(buf, static_cast<size_t>(n));
      bytes += chunk;
      if (!stateFile.empty()) condition = ConditionFromFile(stateFile, condition);
      if (Stops(condition)) seen = condition;
      responder.SetCondition(condition);
      const std::string answer = responder.Feed(chunk);
      if (!answer.empty() && write(conn, answer.data(), answer.size()) < 0) break;
    }
    close(conn);

    vprinter::Transcript t = vprinter::Decode(bytes);
    if (t.documents.empty() && responder.Questions() > 0) {
      // Only asked for its state (the settings page does): no job.
      std::cout << "=== status asked: " << vprinter::ConditionName(condition) << " ===\n" << std::flush;
      --job;
      continue;
    }
    const std::string base = outDir + "/job-" + std::to_string(job);
    const std::string mark =
        Stops(seen) ? std::string("<NOT PRINTED: ") + vprinter::ConditionName(seen) + ">\n" : std::string();
    std::ofstream(base + ".txt", std::ios::binary) << mark << t.ToString();
    std::cout << "=== job " << job << " (" << bytes.size() << " bytes) ===\n" << mark << t.ToString() << std::flush;
    int page = 0;
    if (Stops(seen)) continue;  // nothing came out of the printer
    for (const vprinter::Document& d : t.documents) {
      bool printable = d.label;
      for (const vprinter::Line& l : d.lines)
        if (l.kind == vprinter::Line::kText || l.kind == vprinter::Line::kImage) printable = true;
      if (printable) vprinter::RenderPng(d, base + "-" + std::to_string(++page) + ".png");
    }
  }
  close(listener);
  return 0;
}
