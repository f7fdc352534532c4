// pos-sandbox: a stand-in for the delivery platform, for demos and tests.
//
//   pos-sandbox serve [--dir DIR] [--api IP:PORT] [--broker HOST:PORT]
//                     [--broker-user USER] [--broker-password PASS]
//                     [--interval SECONDS] [--history N] [--seed N]
//                     [--courier-delay SECONDS] [--newest-version V]
//                     [--topic TOPIC] [--broker-restart-cmd CMD]
//                     [--broker-restart-every SECONDS]
//       runs the platform until SIGINT or SIGTERM: the HTTPS API (its CA is
//       DIR/tls/ca.pem, its base URL is written to DIR/api.url), new orders
//       every SECONDS (0 = only on command) published to the broker, and
//       the command channel used by the commands below. The broker password
//       may also come from the environment (POS_SANDBOX_BROKER_PASSWORD).
//
//   pos-sandbox new-order [--shop ID] | cancel ID | refund ID | force-logout
//             | repeat | chaos on|off | status            [--dir DIR]
//       tell the running sandbox of DIR to make an event happen (or report).
//
//   pos-sandbox mqtt-password ACCOUNT --secret SECRET [--group-id GROUP]
//       prints the broker password of the program logged in as ACCOUNT.
//
//   pos-sandbox preset-program PROGRAM_DIR --receipt IP --kitchen IP --label IP
//             [--account NAME --password PASS] [--dir DIR]
//       sets the program's printer settings and remembered login for the demo.
//
// DIR defaults to ./sandbox. Exit status: 0 done, 1 failed, 2 usage.
#include <log4cplus/consoleappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <rapidjson/document.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brokercredentials.h"
#include "buildconfig.h"
#include "programpreset.h"
#include "commandchannel.h"
#include "sandboxserver.h"
#include "tool/logging.h"

namespace {

const char* const kUsage =
    "usage:\n"
    "  pos-sandbox serve [--dir DIR] [--api IP:PORT] [--broker HOST:PORT]\n"
    "                    [--broker-user USER] [--broker-password PASS] [--interval SECONDS]\n"
    "                    [--history N] [--seed N] [--courier-delay SECONDS]\n"
    "                    [--newest-version V] [--topic TOPIC]\n"
    "                    [--broker-restart-cmd CMD] [--broker-restart-every SECONDS]\n"
    "  pos-sandbox new-order [--shop ID] | cancel ID | refund ID | force-logout | repeat\n"
    "              | chaos on|off | status   [--dir DIR]\n"
    "  pos-sandbox mqtt-password ACCOUNT --secret SECRET [--group-id GROUP]\n"
    "  pos-sandbox preset-program PROGRAM_DIR --receipt IP --kitchen IP --label IP\n"
    "              [--account NAME --password PASS] [--dir DIR]\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

// Arguments after the command word: "--name value" options and the
// positional words, in order.
struct Args {
  std::map<std::string, std::string> options;
  std::vector<std::string> words;
  bool ok = true;

  std::string Get(const std::string& name, const std::string& fallback = std::string()) const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

Args Parse(int argc, char** argv, int first) {
  Args args;
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      if (i + 1 >= argc) {
        std::cerr << "pos-sandbox: " << a << " needs a value\n";
        args.ok = false;
        break;
      }
      args.options[a.substr(2)] = argv[++i];
    } else {
      args.words.push_back(a);
    }
  }
  return args;
}

bool ParseInt(const std::string& text, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > 100000000) return false;
  *out = static_cast<int>(value);
  return true;
}

// "IP:PORT" or "[IPv6]:PORT".
bool ParseAddress(const std::string& text, std::string* ip, int* port) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (!ParseInt(text.substr(colon + 1), port) || *port > 65535) return false;
  *ip = host;
  return true;
}

void LogToConsoleToo() {
  log4cplus::SharedAppenderPtr console(new log4cplus::ConsoleAppender(true, true));
  console->setLayout(std::unique_ptr<log4cplus::Layout>(
      new log4cplus::PatternLayout("%D{%H:%M:%S} pos-sandbox: %m%n")));
  log4cplus::Logger::getInstance("morvanto_dispatch").addAppender(console);
}

int Serve(const Args& args) {
  sandbox::SandboxOptions o;
  o.dir = args.Get("dir", "sandbox");
  o.newest_version = args.Get("newest-version", POS_VERSION);
  if (!ParseAddress(args.Get("api", "127.0.0.1:8443"), &o.api_ip, &o.api_port)) {
    std::cerr << "pos-sandbox: --api wants IP:PORT\n";
    return 2;
  }
  o.broker.address = args.Get("broker");
  o.broker.user = args.Get("broker-user", "pos-sandbox");
  const char* envPassword = std::getenv("POS_SANDBOX_BROKER_PASSWORD");
  o.broker.password = args.Get("broker-password", envPassword != nullptr ? envPassword : "");
  o.broker.topic = args.Get("topic", o.broker.topic);
  o.broker_restart_command = args.Get("broker-restart-cmd");
  int seed = 0;
  if (!ParseInt(args.Get("interval", "15"), &o.interval) ||
      !ParseInt(args.Get("history", "60"), &o.history) ||
      !ParseInt(args.Get("seed", "0"), &seed) ||
      !ParseInt(args.Get("courier-delay", "30"), &o.courier_delay) ||
      !ParseInt(args.Get("broker-restart-every", "60"), &o.broker_restart_every)) {
    std::cerr << "pos-sandbox: numbers are whole and not negative\n";
    return 2;
  }
  o.seed = static_cast<unsigned>(seed);

  // SIGINT and SIGTERM are taken by this thread alone (sigwait below); the
  // threads started from here inherit the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::string dir = o.dir;
  pos::InitLogging(dir);
  LogToConsoleToo();
  int status = 0;
  {
    sandbox::SandboxServer server(o);
    if (!server.Start()) {
      std::cerr << "pos-sandbox: could not start (see " << dir << "/log/pos.log)\n";
      status = 1;
    } else {
      std::cout << "pos-sandbox: API " << server.BaseUrl() << "  CA "
                << server.certificates().ca_file << "\n"
                << "pos-sandbox: broker "
                << (o.broker.address.empty() ? "none (nothing is published)" : o.broker.address)
                << ", a new order every " << o.interval << " s"
                << (o.interval == 0 ? " (off)" : "") << "\n"
                << "pos-sandbox: accounts demo/demo123 (merchant), staff/staff123 (refused)\n"
                << std::flush;
      int received = 0;
      sigwait(&stopSignals, &received);
      std::cout << "pos-sandbox: stopping\n" << std::flush;
      server.Stop();
    }
  }
  pos::ShutdownLogging();
  return status;
}

int Command(const std::string& command, const Args& args) {
  sandbox::FormParams form;
  if (command == "cancel" || command == "refund") {
    if (args.words.size() != 1) return Usage();
    form.emplace_back("id", args.words[0]);
  } else if (command == "chaos") {
    if (args.words.size() != 1) return Usage();
    form.emplace_back("state", args.words[0]);
  } else if (!args.words.empty()) {
    return Usage();
  }
  if (command == "new-order" && !args.Get("shop").empty())
    form.emplace_back("shop", args.Get("shop"));

  std::string reply;
  if (!sandbox::SendCommand(args.Get("dir", "sandbox"), command, form, &reply)) {
    std::cerr << "pos-sandbox: " << reply << "\n";
    return 1;
  }
  rapidjson::Document doc;
  doc.Parse(reply.c_str());
  if (doc.HasParseError() || !doc.IsObject()) {
    std::cerr << "pos-sandbox: unexpected answer: " << reply << "\n";
    return 1;
  }
  const bool ok = doc.HasMember("ok") && doc["ok"].IsBool() && doc["ok"].GetBool();
  if (command == "status") {
    std::cout << reply << "\n";
  } else {
    const char* message =
        doc.HasMember("message") && doc["message"].IsString() ? doc["message"].GetString() : "";
    (ok ? std::cout : std::cerr) << message << "\n";
  }
  return ok ? 0 : 1;
}

int MqttPassword(const Args& args) {
  if (args.words.size() != 1 || args.Get("secret").empty()) return Usage();
  const std::string clientId =
      sandbox::BrokerClientId(args.Get("group-id", "PLS_BFEGIOPM_QPIEJKY_XTW"), args.words[0]);
  const std::string password = sandbox::BrokerPassword(args.Get("secret"), clientId);
  if (password.empty()) return 1;
  std::cout << password << "\n";
  return 0;
}

int Preset(const Args& args) {
  if (args.words.size() != 1) return Usage();
  sandbox::PresetOptions o;
  o.program_dir = args.words[0];
  o.receipt_ip = args.Get("receipt");
  o.kitchen_ip = args.Get("kitchen");
  o.label_ip = args.Get("label");
  o.account = args.Get("account", o.account);
  o.password = args.Get("password", o.password);
  const std::string dir = args.Get("dir", "sandbox");
  mkdir(dir.c_str(), 0755);
  pos::InitLogging(dir);
  std::string error;
  const bool ok = sandbox::PresetProgram(o, &error);
  pos::ShutdownLogging();
  if (!ok) {
    std::cerr << "pos-sandbox: " << error << "\n";
    return 1;
  }
  std::cout << "pos-sandbox: " << o.program_dir << " prints on " << o.receipt_ip << " (receipt), "
            << o.kitchen_ip << " (kitchen), " << o.label_ip << " (labels); login "
            << o.account << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const Args args = Parse(argc, argv, 2);
  if (!args.ok) return 2;
  if (command == "serve") return args.words.empty() ? Serve(args) : Usage();
  if (command == "new-order" || command == "cancel" || command == "refund" ||
      command == "force-logout" || command == "repeat" || command == "chaos" ||
      command == "status")
    return Command(command, args);
  if (command == "mqtt-password") return MqttPassword(args);
  if (command == "preset-program") return Preset(args);
  return Usage();
}
