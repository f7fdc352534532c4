// The command channel of a running sandbox, both ends.
#include "commandchannel.h"

#include <httplib.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tool/logging.h"

namespace sandbox {
namespace {

// Both ends use this header name, and the server compares its value to the token exactly.
const char* const kTokenHeader = "X-Sandbox-Token";

// Draws 16 bytes from OpenSSL's RAND_bytes and hex-encodes them into 32 lowercase characters. It
// returns an empty string when the generator fails, and Start treats that as a failure.
std::string RandomToken() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
  std::string hex;
  char pair[3];
  for (unsigned char b : bytes) {
    // `pair` holds two hex digits and the terminator.
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

// Joins the arguments as name=value pairs with '&', keeping their order and any duplicates, with
// both sides percent-encoded by httplib's query encoder. No arguments give an empty body.
std::string FormBody(const FormParams& args) {
  std::string body;
  for (const auto& [name, value] : args) {
    if (!body.empty()) body += '&';
    body += httplib::detail::encode_query_param(name) + "=" +
            httplib::detail::encode_query_param(value);
  }
  return body;
}

}  // namespace

// The route lambda captures a raw pointer to this Impl, so it must outlive the server thread. The
// destructor's Stop joins that thread before the unique_ptr frees it.
struct CommandChannel::Impl {
  Handler handler;
  std::string token;
  std::string url;
  httplib::Server server;
  std::thread thread;
};

CommandChannel::CommandChannel(Handler handler) : impl_(new Impl) {
  impl_->handler = std::move(handler);
}

CommandChannel::~CommandChannel() { Stop(); }

bool CommandChannel::Start(const std::string& ip, const std::string& dir) {
  Impl* impl = impl_.get();
  // Each Start draws a fresh token, which the admin file below then carries.
  impl->token = RandomToken();
  if (impl->token.empty()) {
    POS_LOG("no random token for the command channel");
    return false;
  }
  // The route accepts only lowercase letters and hyphens after "/admin/", and matches[1] is that
  // word.
  impl->server.Post(R"(/admin/([a-z\-]+))",
                    [impl](const httplib::Request& req, httplib::Response& res) {
                      // A missing or different token is answered with 403 before the handler is
                      // ever called.
                      if (req.get_header_value(kTokenHeader) != impl->token) {
                        res.status = 403;
                        res.set_content(R"({"ok":false,"message":"wrong token"})",
                                        "application/json");
                        return;
                      }
                      int status = 200;
                      const std::string answer =
                          impl->handler(req.matches[1], DecodeForm(req.body), &status);
                      res.status = status;
                      res.set_content(answer, "application/json; charset=utf-8");
                    });
  // Lets the system choose the port and returns it, or a non-positive value when binding fails.
  const int port = impl->server.bind_to_any_port(ip);
  if (port <= 0) {
    POS_LOG("the command channel could not listen on " << ip);
    return false;
  }
  impl->url = "http://" + ip + ":" + std::to_string(port);
  httplib::Server* server = &impl->server;
  // listen_after_bind blocks, so it runs on its own thread until Stop.
  impl->thread = std::thread([server] { server->listen_after_bind(); });
  // Polls up to 500 × 10 ms, about 5 s, for the server to report running, so the admin file
  // normally appears once requests can be served. It carries on when the wait runs out.
  for (int i = 0; i < 500 && !server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // Written whole under a temporary name, then renamed, so a command never
  // reads half a file.
  const std::string path = dir + "/admin";
  const std::string temp = path + ".tmp";
  // The umask keeps the new file closed to group and others from creation. chmod then forces 0600
  // even when an old temp file with other bits is reused, because truncation keeps an existing
  // mode.
  const mode_t old = umask(077);
  {
    std::ofstream out(temp, std::ios::trunc);
    out << impl->url << "\n" << impl->token << "\n";
  }
  umask(old);
  chmod(temp.c_str(), 0600);
  // rename replaces any earlier admin file in one step.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    POS_LOG("could not write " << path);
    return false;
  }
  POS_LOG("command channel on " << impl->url);
  return true;
}

// Stops only a running server and joins only a joinable thread, so calling it again from the
// destructor does nothing.
void CommandChannel::Stop() {
  if (impl_->server.is_running()) impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string CommandChannel::Url() const { return impl_->url; }

bool SendCommand(const std::string& dir, const std::string& command, const FormParams& args,
               std::string* reply) {
  std::ifstream in(dir + "/admin");
  std::string url;
  std::string token;
  if (!std::getline(in, url) || !std::getline(in, token) || url.rfind("http://", 0) != 0) {
    *reply = "no running sandbox in " + dir + " (" + dir + "/admin is missing)";
    return false;
  }
  httplib::Client client(url);
  client.set_connection_timeout(5);
  client.set_read_timeout(30);
  httplib::Headers headers = {{kTokenHeader, token}};
  auto res = client.Post(("/admin/" + command).c_str(), headers, FormBody(args),
                         "application/x-www-form-urlencoded");
  // Any HTTP answer counts as reached, including the 403 for a wrong token, so the caller reads
  // "ok" from the body.
  if (!res) {
    *reply = "the sandbox at " + url + " does not answer (" + httplib::to_string(res.error()) + ")";
    return false;
  }
  *reply = res->body;
  return true;
}

}  // namespace sandbox
