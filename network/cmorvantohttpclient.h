// CMorvantoHttpClient: the platform API client.
//
// Request signs the caller's parameters with the login credentials
// (network/logincredentials.h, network/requestsigning.h) and posts them as a
// URL-encoded form to API base URL + endpoint path over HTTPS, with the TLS
// policy of network/httpsclient.h (https only; peer and host name verified
// against the system CA store plus the credentials' extra CA file). No
// signals, an 8-second connect time-out and a 10-second total time-out;
// curl_global_init must have run once in the process.
//
// Connections are kept alive: each calling thread keeps one libcurl handle
// (pos::ThreadHttpsHandle), so its next request goes on the open connection,
// and new connections resume earlier TLS sessions, instead of a fresh
// handle per call; every request is still signed afresh.
// A read (an order's detail, the order lists, the goods categories, the
// version check) whose kept connection turns out to have died before any
// reply is sent once more on a new connection. Every other request (login,
// confirmations and every other order action) is never sent twice: its
// body can be handed to libcurl only once, so libcurl's own resending on a
// kept connection found dead fails it instead (result code 65), and the
// caller decides (the push client's confirmations read the order's state
// before they try again).
//
// Login checks the account against "/login/login" and keeps the shops it
// serves. Failures are a false result plus a log line; nothing is thrown.
//
// Threads: Request is called from the UI thread, the login worker and the push
// workers at once; the only state it keeps is the calling thread's own
// handle (its open connections). Login runs on the login
// worker or the UI thread while no other thread sends requests. GetShopIds is
// called from any thread.
#pragma once

#include <map>
#include <string>

class CMorvantoHttpClient {
 public:
  // Posts `params` (taken by value; "username", "nonce", "timestamp", "sign"
  // are added) to API base URL + `path` and appends the reply body to
  // `response`. True when the HTTP exchange completed, whatever its status
  // and content; false (logged with libcurl's result code) when it failed,
  // with `response` holding what arrived before the failure.
  static bool Request(const std::string& path, std::map<std::string, std::string> params,
                      std::string& response);

  // Checks the account set in the login credentials. On false `errmsg` holds
  // the text for the operator; on true the shop id list has been replaced
  // and `errmsg` is untouched. `unanswered`, when given, is set on false to
  // whether the platform gave no usable answer (no reply, or one that is not
  // a login reply) rather than refusing the account.
  static bool Login(std::string& errmsg, bool* unanswered = nullptr);

  // The account's shop ids joined by "," (as set by the last successful login).
  static std::string GetShopIds();
};
