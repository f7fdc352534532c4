// CPU cost of one platform request apart from the network: signing and
// encoding the parameters, and reading an order-detail reply (the fixture of
// the order tests, and the same reply with a 1 MB remark).
//
// And the whole request on loopback against the HTTPS platform stand-in
// (network/httpsclient.h), on the thread's kept-alive connection: a read
// (BM_RequestKeptAlive) and an action, whose body goes through a read
// callback so that it is never sent twice (BM_RequestAction); connections
// counts the connections the stand-in accepted. (With a new connection per
// request, a TCP and TLS handshake each, one took some 1.7 ms here.)
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "network/apireply.h"
#include "network/cmorvantohttpclient.h"
#include "network/logincredentials.h"
#include "network/requestsigning.h"
#include "support/httpsserver.h"
#include "support/sandbox.h"

namespace {

// The sample reply of the order tests, from the source tree.
std::string DetailReply() {
  std::ifstream in(std::string(POS_BENCH_SOURCE_DIR) + "/tests/order/data/orderdetail.json", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void BM_BuildSignedBody(benchmark::State& state) {
  const pos::RequestParams params{{"ids", "88003"}, {"failed_reason", "联系不上顾客 & 地址错误"}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(pos::BuildSignedBody(params, "shop_张三", "pässwörd 密码",
                                                  "https://api.example.com/seller/order/orderfail",
                                                  "1765500000"));
  }
}
BENCHMARK(BM_BuildSignedBody);

void ReadReply(benchmark::State& state, const std::string& reply) {
  if (reply.find("\"data\"") == std::string::npos) {
    state.SkipWithError("tests/order/data/orderdetail.json not found");
    return;
  }
  for (auto _ : state) {
    rapidjson::Document doc;
    std::string errmsg;
    benchmark::DoNotOptimize(pos::CheckEnvelope(reply, doc, &errmsg));
    const rapidjson::Value* data = pos::JsonMember(&doc, "data");
    benchmark::DoNotOptimize(pos::JsonValueText(pos::JsonMember(data, "memo")));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}

void BM_ReadDetailReply(benchmark::State& state) { ReadReply(state, DetailReply()); }
BENCHMARK(BM_ReadDetailReply);

void BM_ReadDetailReplyWithLargeRemark(benchmark::State& state) {
  std::string reply = DetailReply();
  const std::string memo = "\"memo\": \"";
  const size_t at = reply.find(memo);
  if (at != std::string::npos) reply.insert(at + memo.size(), std::string(1u << 20, 'x'));
  ReadReply(state, reply);
}
BENCHMARK(BM_ReadDetailReplyWithLargeRemark);

// The platform stand-in on loopback, started once.
struct Platform {
  pos::test::TempDir dir;
  std::unique_ptr<pos::test::HttpsServer> server;
  bool ready = false;
  Platform() {
    curl_global_init(CURL_GLOBAL_ALL);
    server = std::make_unique<pos::test::HttpsServer>(dir.path(), "127.0.6.205", "bench-密码");
    server->Reply("/order/getorderrow", DetailReply());
    server->Reply("/order/orderconfirm", R"({"errcode":0,"errmsg":"","data":{}})");
    if (!server->Start()) return;
    pos::SetApiBaseUrl(server->BaseUrl());
    pos::SetApiCaFile(server->CaFile());
    pos::SetLoginAccount("bench_店铺", "bench-密码");
    ready = true;
  }
};

Platform& ThePlatform() {
  static Platform platform;
  return platform;
}

void Requests(benchmark::State& state, const char* path) {
  Platform& platform = ThePlatform();
  if (!platform.ready) {
    state.SkipWithError("platform stand-in not started");
    return;
  }
  const std::size_t before = platform.server->ConnectionCount();
  for (auto _ : state) {
    std::string reply;
    if (!CMorvantoHttpClient::Request(path, {{"id", "88003"}, {"ids", "88003"}}, reply)) {
      state.SkipWithError("request failed");
      return;
    }
  }
  state.counters["connections"] = static_cast<double>(platform.server->ConnectionCount() - before);
}

void BM_RequestKeptAlive(benchmark::State& state) { Requests(state, "/order/getorderrow"); }
BENCHMARK(BM_RequestKeptAlive)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RequestAction(benchmark::State& state) { Requests(state, "/order/orderconfirm"); }
BENCHMARK(BM_RequestAction)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
