// UpdateDownloadServer: an HTTPS file server on a loopback address for the
// installer download, with its own test CA. Each path is served one way:
//
//   kWhole     200 with Content-Length and the whole body
//   kChunked   200, chunked, no Content-Length
//   kCut       Content-Length of the whole body, connection dropped after
//              `cut` bytes
//   kHold      Content-Length of the whole body; the first `cut` bytes go
//              out, then the body waits until Release() (or 20 s)
//   kStatus    the given status with a short HTML body
// Unknown paths get 404. Every request (method and path) is recorded; HEAD
// requests are answered from the same entry without a body.
//
// Handlers run on the server's threads; the methods are safe from the test
// thread.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/httpscerts.h"
#include "support/sandbox.h"

namespace updatetest {

class UpdateDownloadServer {
 public:
  enum class Mode { kWhole, kChunked, kCut, kHold, kStatus };
  struct Entry {
    Mode mode = Mode::kWhole;
    std::string body;
    std::size_t cut = 0;
    int status = 200;
  };

  UpdateDownloadServer(std::string dir, std::string ip) : dir_(std::move(dir)), ip_(std::move(ip)) {}
  ~UpdateDownloadServer() { Stop(); }

  bool Start() {
    if (!pos::test::MakeTestCertificates(dir_, ip_, &certs_)) {
      ADD_FAILURE() << "no test certificates in " << dir_;
      return false;
    }
    server_ = std::make_unique<httplib::SSLServer>(certs_.cert_file.c_str(), certs_.key_file.c_str());
    if (!server_->is_valid()) {
      ADD_FAILURE() << "the TLS server could not load its certificate";
      return false;
    }
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
    port_ = server_->bind_to_any_port(ip_);
    if (port_ <= 0) {
      ADD_FAILURE() << "could not bind to " << ip_;
      return false;
    }
    httplib::SSLServer* server = server_.get();
    thread_ = std::thread([server] { server->listen_after_bind(); });
    if (!pos::test::WaitFor([server] { return server->is_running(); })) {
      ADD_FAILURE() << "the TLS server did not start on " << ip_;
      return false;
    }
    return true;
  }

  void Stop() {
    Release();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string Url(const std::string& path) const { return "https://" + ip_ + ":" + std::to_string(port_) + path; }
  const std::string& CaFile() const { return certs_.ca_file; }

  void Serve(const std::string& path, Entry entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[path] = std::move(entry);
  }

  // Lets a held body go on.
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
  }

  // "HEAD /path", "GET /path", in arrival order.
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve(const httplib::Request& req, httplib::Response& res) {
    Entry entry;
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(req.method + " " + req.path);
      auto it = entries_.find(req.path);
      if (it != entries_.end()) {
        entry = it->second;
        found = true;
      }
    }
    if (!found) {
      res.status = 404;
      res.set_content("<html><body>404</body></html>", "text/html");
      return;
    }
    auto body = std::make_shared<std::string>(entry.body);
    switch (entry.mode) {
      case Mode::kWhole:
        res.set_content(*body, "application/octet-stream");
        return;
      case Mode::kStatus:
        res.status = entry.status;
        res.set_content("<html><body>" + std::to_string(entry.status) + "</body></html>", "text/html");
        return;
      case Mode::kChunked:
        res.set_chunked_content_provider("application/octet-stream",
                                         [body](std::size_t offset, httplib::DataSink& sink) {
                                           if (offset < body->size()) {
                                             sink.write(body->data() + offset, std::min<std::size_t>(4096, body->size() - offset));
                                           } else {
                                             sink.done();
                                           }
                                           return true;
                                         });
        return;
      case Mode::kCut:
      case Mode::kHold: {
        const std::size_t cut = entry.cut;
        const bool hold = entry.mode == Mode::kHold;
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [this, body, cut, hold](std::size_t offset, std::size_t length,
                                                         httplib::DataSink& sink) {
                                   if (offset >= cut) {
                                     if (!hold) return false;  // drops the connection mid-body
                                     std::unique_lock<std::mutex> lock(mutex_);
                                     cv_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
                                     lock.unlock();
                                     return sink.write(body->data() + offset, std::min(length, body->size() - offset));
                                   }
                                   return sink.write(body->data() + offset, std::min(length, cut - offset));
                                 });
        return;
      }
    }
  }

  std::string dir_;
  std::string ip_;
  pos::test::TestCertificates certs_;
  int port_ = -1;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  std::map<std::string, Entry> entries_;
  std::vector<std::string> requests_;
};

}  // namespace updatetest
