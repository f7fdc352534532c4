// The sandbox's command channel: how `pos-sandbox new-order`, `cancel ID`,
// `refund ID`, `force-logout`, `repeat`, `chaos on|off` and `status` reach the
// running sandbox.
//
// A plain HTTP server on the loopback address of the API with a port chosen
// by the system. At start it writes DIR/admin (mode 0600): its URL on the
// first line and a random token on the second; a command is a POST to
// URL + "/admin/" + command with the token in the header "X-Sandbox-Token"
// and its arguments as a form, and the answer is a JSON object
// {"ok":true|false,"message":"...",...}. Requests without the token are
// refused, so only whoever can read DIR drives the sandbox.
//
// Threads: Start and Stop from the controlling thread; the handler runs on
// the server's pool threads. SendCommand from any thread of another process.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sandboxsignature.h"

namespace sandbox {

class CommandChannel {
 public:
  // `command` is the word after "/admin/"; the handler returns the JSON
  // answer and sets `status` (200 unless told otherwise).
  using Handler =
      std::function<std::string(const std::string& command, const FormParams& args, int* status)>;

  explicit CommandChannel(Handler handler);
  ~CommandChannel();
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

  // Listens on `ip` and writes `dir`/admin. False (logged) on failure.
  bool Start(const std::string& ip, const std::string& dir);
  void Stop();
  std::string Url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sends `command` with `args` to the sandbox whose directory is `dir`.
// True with the JSON answer in `reply` when the sandbox answered; false with
// the reason in `reply` when it could not be reached.
bool SendCommand(const std::string& dir, const std::string& command, const FormParams& args,
               std::string* reply);

}  // namespace sandbox
