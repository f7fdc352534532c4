// CPU cost of one platform request apart from the network: signing and
// encoding the parameters, and reading an order-detail reply (the fixture of
// the order tests, and the same reply with a 1 MB remark).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "network/apireply.h"
#include "network/requestsigning.h"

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

}  // namespace
