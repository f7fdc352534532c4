// A network printer stand-in for tests: a TCP listener on a loopback
// address (port 9100 unless told otherwise) that keeps the bytes of every
// connection it accepts, in accept order.
//
// Modes
//   kRead          accept and read everything (a healthy printer)
//   kAcceptNoRead  accept and never read, with a small receive buffer, so a
//                  sender soon finds the connection full (paper out)
//   kNoAccept      never accept, with the accept queue kept full, so a new
//                  connection attempt gets no answer at all (a printer that
//                  hangs during the handshake)
//
// In kRead mode it answers status questions (DLE EOT n, ESC ! ?) like the
// virtual printer once AnswerStatus gave it a condition; until then it is a
// printer that never answers them.
//
// The listener runs its own thread, started by the constructor and stopped
// by the destructor. All methods may be called from the test thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "statusresponder.h"

namespace pos::test {

class PrinterListener {
 public:
  enum class Mode { kRead, kAcceptNoRead, kNoAccept };

  explicit PrinterListener(const std::string& address, Mode mode = Mode::kRead,
                           unsigned short port = 9100);
  ~PrinterListener();
  PrinterListener(const PrinterListener&) = delete;
  PrinterListener& operator=(const PrinterListener&) = delete;

  // True when the socket is bound and listening (a failure is also reported
  // to GoogleTest by the constructor).
  bool listening() const { return listenFd_ >= 0; }
  const std::string& address() const { return address_; }

  // Answers status questions in `condition` from now on ("silent" answers
  // none again).
  void AnswerStatus(vprinter::Condition condition);
  // Status questions seen so far, on every connection.
  int StatusQuestions() const;

  // Connections accepted so far.
  std::size_t ConnectionCount() const;
  // The bytes of each accepted connection, in accept order.
  std::vector<std::string> Connections() const;
  // Connections whose sender has closed (end of stream seen).
  std::size_t ClosedCount() const;

  // Wait until the condition holds; true when it did within `timeout`.
  bool WaitForConnections(std::size_t count,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
  bool WaitForClosed(std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
  // Waits until connection `index` holds at least `bytes` bytes.
  bool WaitForBytes(std::size_t index, std::size_t bytes,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

 private:
  struct Connection {
    int fd = -1;
    std::string bytes;
    bool closed = false;
    vprinter::StatusResponder responder;
  };

  void Run();
  template <typename Predicate>
  bool Wait(std::chrono::milliseconds timeout, Predicate predicate) const;

  std::string address_;
  Mode mode_;
  int listenFd_ = -1;
  int fillerFd_ = -1;       // kNoAccept: the connection that fills the queue
  int wakeFds_[2] = {-1, -1};
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Connection> connections_;
  vprinter::Condition condition_ = vprinter::Condition::kSilent;
  int questions_ = 0;  // of connections closed and open, updated as they come
};

}  // namespace pos::test
