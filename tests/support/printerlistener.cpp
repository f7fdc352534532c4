// The network printer stand-in: a poll loop over the listening socket, the
// accepted connections and a wake-up pipe.
#include "support/printerlistener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace pos::test {

// On every failure the constructor returns early with a gtest failure and without starting the
// thread.
PrinterListener::PrinterListener(const std::string& address, Mode mode, unsigned short port)
    : address_(address), mode_(mode) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    ADD_FAILURE() << "PrinterListener: not an IPv4 address: " << address;
    return;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ADD_FAILURE() << "PrinterListener: socket: " << std::strerror(errno);
    return;
  }
  int one = 1;
  // Lets the address and port be bound again while an earlier socket on them is still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (mode == Mode::kAcceptNoRead) {
    // Inherited by accepted sockets: the connection fills after a few KiB.
    int small = 4096;
    // Set on the listening socket before listen so accepted sockets get the small buffer.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  // kNoAccept: a backlog of 0 holds one finished handshake; once the filler
  // below occupies it, further handshakes are dropped unanswered. Otherwise
  // a printer worker may send many short jobs before this thread gets to
  // accept them (a burst on a loaded machine): a dropped handshake would
  // cost the job a second until the connection is tried again.
  int backlog = mode == Mode::kNoAccept ? 0 : SOMAXCONN;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, backlog) != 0) {
    ADD_FAILURE() << "PrinterListener: cannot listen on " << address << ":" << port << ": "
                  << std::strerror(errno);
    close(fd);
    return;
  }
  if (mode == Mode::kNoAccept) {
    // The filler connects to this very listener and is never accepted, occupying the only backlog
    // slot.
    fillerFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fillerFd_ < 0 || connect(fillerFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      ADD_FAILURE() << "PrinterListener: cannot fill the accept queue: " << std::strerror(errno);
    }
  }
  // Non-blocking, so the destructor's wake-up write cannot block.
  if (pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    ADD_FAILURE() << "PrinterListener: pipe: " << std::strerror(errno);
    close(fd);
    return;
  }
  listenFd_ = fd;
  // The thread starts only after every descriptor it polls is open.
  thread_ = std::thread(&PrinterListener::Run, this);
}

PrinterListener::~PrinterListener() {
  if (thread_.joinable()) {
    char byte = 0;
    (void)!write(wakeFds_[1], &byte, 1);
    thread_.join();
  }
  // Connections are closed only after the join, when Run no longer touches them.
  for (Connection& c : connections_) {
    if (c.fd >= 0) close(c.fd);
  }
  for (int fd : {listenFd_, fillerFd_, wakeFds_[0], wakeFds_[1]}) {
    if (fd >= 0) close(fd);
  }
}

void PrinterListener::Run() {
  for (;;) {
    // Rebuilt each round because connections are added and closed; slot 0 is the wake pipe, slot 1
    // the listener, and owners maps the rest to connections.
    std::vector<pollfd> fds;
    std::vector<std::size_t> owners;  // connection index of fds[2 + k]
    fds.push_back(pollfd{wakeFds_[0], POLLIN, 0});
    // With no events asked for in kNoAccept, the listener is never reported readable, so nothing
    // is accepted.
    fds.push_back(pollfd{listenFd_, static_cast<short>(mode_ == Mode::kNoAccept ? 0 : POLLIN), 0});
    // Only kRead polls connections; in the other modes accepted data stays unread in the kernel,
    // which fills the small buffer in kAcceptNoRead.
    if (mode_ == Mode::kRead) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t i = 0; i < connections_.size(); ++i) {
        if (!connections_[i].closed) {
          fds.push_back(pollfd{connections_[i].fd, POLLIN, 0});
          owners.push_back(i);
        }
      }
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      // Any other poll error ends the thread silently.
      return;
    }
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        Connection c;
        c.fd = fd;
        connections_.push_back(c);
        changed_.notify_all();
      }
    }
    for (std::size_t k = 2; k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      char buf[65536];
      // Read outside the lock; end of stream or a read error marks the connection closed, after
      // which it is no longer polled.
      ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      Connection& c = connections_[owners[k - 2]];
      if (n > 0) {
        c.bytes.append(buf, static_cast<std::size_t>(n));
        // The condition is applied on each read, so AnswerStatus affects answers to later data.
        c.responder.SetCondition(condition_);
        const int before = c.responder.Questions();
        const std::string answer = c.responder.Feed(std::string(buf, static_cast<std::size_t>(n)));
        // Counts only the questions this read completed, as the change in the responder's total.
        questions_ += c.responder.Questions() - before;
        if (!answer.empty()) (void)!write(c.fd, answer.data(), answer.size());
      } else {
        c.closed = true;
      }
      changed_.notify_all();
    }
  }
}

template <typename Predicate>
bool PrinterListener::Wait(std::chrono::milliseconds timeout, Predicate predicate) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, predicate);
}

void PrinterListener::AnswerStatus(vprinter::Condition condition) {
  std::lock_guard<std::mutex> lock(mutex_);
  condition_ = condition;
}

int PrinterListener::StatusQuestions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return questions_;
}

std::size_t PrinterListener::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.size();
}

std::vector<std::string> PrinterListener::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const Connection& c : connections_) out.push_back(c.bytes);
  return out;
}

std::size_t PrinterListener::ClosedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = 0;
  for (const Connection& c : connections_) n += c.closed ? 1 : 0;
  return n;
}

bool PrinterListener::WaitForConnections(std::size_t count, std::chrono::milliseconds timeout) const {
  return Wait(timeout, [&] { return connections_.size() >= count; });
}

bool PrinterListener::WaitForClosed(std::size_t count, std::chrono::milliseconds timeout) const {
  return Wait(timeout, [&] {
    std::size_t n = 0;
    for (const Connection& c : connections_) n += c.closed ? 1 : 0;
    return n >= count;
  });
}

bool PrinterListener::WaitForBytes(std::size_t index, std::size_t bytes,
                                   std::chrono::milliseconds timeout) const {
  return Wait(timeout, [&] {
    // An index not yet accepted counts as not enough bytes and keeps the wait going.
    return index < connections_.size() && connections_[index].bytes.size() >= bytes;
  });
}

}  // namespace pos::test
