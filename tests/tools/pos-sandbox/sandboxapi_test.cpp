// The sandbox platform's API as the program meets it: the signature check
// (requests signed by the program's own client pass, every wrongly signed
// one is refused with errcode 1), login of the two demo accounts, the order
// lists with their paging and "count", goods categories and the version.
#include <gtest/gtest.h>
#include <httplib.h>

#include <ctime>
#include <string>
#include <vector>

#include "network/cmorvantohttpclient.h"
#include "network/requestsigning.h"
#include "order/cwaimaiorder.h"
#include "sandboxfixture.h"

namespace {

// This loopback address differs from those used by the other sandbox tests (…11, …12, …13).
const char* const kIp = "127.0.12.10";

class SandboxApiTest : public SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    // Every test starts from a fresh sandbox; a failed start aborts the test before its body runs.
    ASSERT_TRUE(StartSandbox(QuietOptions(kIp)));
  }

  // Adds `n` new orders; the shops take turns, 101 first.
  void AddOrders(int n) {
    // The null out-parameter means the new order is not read back. Ids count up from 100001.
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(platform().store().AddOrder("", std::time(nullptr), nullptr));
  }

  int Port() const {
    // platform() is non-const, hence the cast.
    const std::string url = const_cast<SandboxApiTest*>(this)->platform().BaseUrl();
    const std::size_t colon = url.rfind(':');
    // rfind finds the colon before the port. stoi reads the digits and stops at the first
    // non-digit, so anything after the port number is ignored.
    return std::stoi(url.substr(colon + 1));
  }

  // Posts `body` as it is, as a form, to the endpoint, over verified TLS.
  std::string RawPost(const std::string& endpoint, const std::string& body) {
    httplib::SSLClient client(kIp, Port());
    client.set_ca_cert_path(platform().certificates().ca_file.c_str());
    client.enable_server_certificate_verification(true);
    // The body is sent exactly as given, so bodies that were changed or left unsigned reach the
    // platform unaltered.
    auto res = client.Post(("/seller" + endpoint).c_str(), body,
                           "application/x-www-form-urlencoded");
    // "(no answer)" is not JSON, so a missing reply fails the IsObject assertions of the callers.
    return res ? res->body : "(no answer)";
  }

  std::string SignedBody(const std::string& account, const std::string& password,
                         const std::string& endpoint, pos::RequestParams params) {
    // The signature covers the params, account, password, the full URL of the endpoint and the
    // current time in seconds. A body signed for one URL therefore fails at another.
    return pos::BuildSignedBody(std::move(params), account, password,
                                platform().BaseUrl() + endpoint,
                                std::to_string(std::time(nullptr)));
  }

  static std::vector<std::string> RowIds(const rapidjson::Document& reply) {
    std::vector<std::string> ids;
    // Row order is kept, so comparisons of these ids also check the list's order.
    for (const auto& row : reply["data"]["rows"].GetArray()) ids.push_back(row["id"].GetString());
    return ids;
  }
};

TEST_F(SandboxApiTest, TheProgramsSignedLoginIsAccepted) {
  SignIn("demo", "demo123");
  std::string errmsg = "untouched";
  EXPECT_TRUE(CMorvantoHttpClient::Login(errmsg));
  // A successful Login leaves errmsg as it was.
  EXPECT_EQ(errmsg, "untouched");
  EXPECT_EQ(CMorvantoHttpClient::GetShopIds(), "101,205");
}

TEST_F(SandboxApiTest, TheShopAssistantAccountIsRefusedByTheProgram) {
  SignIn("staff", "staff123");
  std::string errmsg;
  // Login fails with errmsg set, although requests signed as this account are answered, as
  // AnAccountSeesTheOrdersOfItsOwnShopsOnly shows.
  EXPECT_FALSE(CMorvantoHttpClient::Login(errmsg));
  EXPECT_EQ(errmsg, "墨凡托PC版仅支持商户类型的子账号登录");
}

TEST_F(SandboxApiTest, WronglySignedRequestsAreRefusedWithErrcode1) {
  // Order 100001 must exist for the refused-confirmation case and the state check after the loop.
  AddOrders(3);
  const std::string good = SignedBody("demo", "demo123", "/order/getopenlist", {{"page", "1"}});
  // The untouched body passes, so each refusal below comes from its flaw.
  rapidjson::Document control;
  control.Parse(RawPost("/order/getopenlist", good).c_str());
  ASSERT_TRUE(control.IsObject());
  EXPECT_EQ(Errcode(control), 0);

  std::string changed = good;
  // Six characters, "page=1" to "page=2": the sign parameter stays as it was, but a signed value
  // no longer matches it.
  changed.replace(changed.find("page=1"), 6, "page=2");
  std::string unsignedBody = good;
  const std::size_t sign = unsignedBody.find("&sign=");
  // Erases from "&sign=" up to the next '&'. When sign is the last parameter, find returns npos
  // and erase takes the rest of the body.
  unsignedBody.erase(sign, unsignedBody.find('&', sign + 1) - sign);

  struct Case {
    const char* what;
    std::string endpoint;
    std::string body;
    std::string errmsg;
  };
  // All cases share errcode 1; only errmsg tells the causes apart. The endpoint case posts to
  // getopenlist with a body signed for getconfirmedlist.
  const Case cases[] = {
      {"another password", "/order/getopenlist",
       SignedBody("demo", "demo124", "/order/getopenlist", {{"page", "1"}}), "签名错误，请重新登录"},
      {"a value changed after signing", "/order/getopenlist", changed, "签名错误，请重新登录"},
      {"signed for another endpoint", "/order/getopenlist",
       SignedBody("demo", "demo123", "/order/getconfirmedlist", {{"page", "1"}}),
       "签名错误，请重新登录"},
      {"no signature", "/order/getopenlist", unsignedBody, "缺少签名参数 sign"},
      {"unknown account", "/order/getopenlist",
       SignedBody("nobody", "demo123", "/order/getopenlist", {{"page", "1"}}), "账号不存在：nobody"},
      {"login with a wrong password", "/login/login",
       SignedBody("demo", "wrong", "/login/login", {}), "用户名或密码错误"},
      {"a confirmation signed with a wrong password", "/order/orderconfirm",
       SignedBody("demo", "demo12", "/order/orderconfirm", {{"ids", "100001"}}),
       "签名错误，请重新登录"},
  };
  for (const Case& c : cases) {
    rapidjson::Document reply;
    reply.Parse(RawPost(c.endpoint, c.body).c_str());
    ASSERT_TRUE(reply.IsObject()) << c.what;
    EXPECT_EQ(Errcode(reply), 1) << c.what;
    EXPECT_EQ(Errmsg(reply), c.errmsg) << c.what;
    // Even a refusal must carry a "data" member.
    EXPECT_TRUE(reply.HasMember("data")) << c.what;
  }
  // The refused confirmation changed nothing.
  sandbox::Order order;
  ASSERT_TRUE(platform().store().Find("100001", &order));
  // The refused confirmation left order 100001 open.
  EXPECT_EQ(order.state, sandbox::OrderState::kOpen);

  // The program's own client, with a password that is not the account's.
  SignIn("demo", "demo124");
  rapidjson::Document reply;
  // Call is true here: the exchange completed and the reply is a JSON object, even though it is a
  // refusal.
  ASSERT_TRUE(Call("/order/getopenlist", {{"page", "1"}}, &reply));
  EXPECT_EQ(Errcode(reply), 1);
  EXPECT_EQ(Errmsg(reply), "签名错误，请重新登录");
  std::string errmsg;
  // Login reports a different message from the list request for the same wrong password.
  EXPECT_FALSE(CMorvantoHttpClient::Login(errmsg));
  EXPECT_EQ(errmsg, "用户名或密码错误");
}

TEST_F(SandboxApiTest, ValuesWithFormCharactersAreCheckedRawAndKeptAsTyped) {
  AddOrders(1);
  SignIn("demo", "demo123");
  // The reason holds '&', '=', '%' and '+', which form encoding rewrites. The stored reason must
  // still equal it byte for byte.
  const std::string reason = "顾客说 a&b=c 100%+ 不要了";
  EXPECT_TRUE(CWaimaiOrder().FailOrder("100001", reason));
  sandbox::Order order;
  ASSERT_TRUE(platform().store().Find("100001", &order));
  EXPECT_EQ(order.state, sandbox::OrderState::kFailed);
  EXPECT_EQ(order.failed_reason, reason);
}

TEST_F(SandboxApiTest, ListsPageTwentyOrdersNewestFirstWithTheTotalCount) {
  // Pages of twenty, newest first: page 1 is 100045..100026, page 2 is 100025..100006, page 3 is
  // the last five, page 4 is empty, and page 0 is served as page 1.
  AddOrders(45);  // ids 100001 .. 100045
  SignIn("demo", "demo123");
  auto ids = [](int from, int to) {  // from down to `to`
    std::vector<std::string> out;
    for (int id = from; id >= to; --id) out.push_back(std::to_string(id));
    return out;
  };
  struct Case {
    const char* page;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"1", ids(100045, 100026)}, {"2", ids(100025, 100006)}, {"3", ids(100005, 100001)},
      {"4", {}},                  {"0", ids(100045, 100026)},
  };
  for (const Case& c : cases) {
    rapidjson::Document reply;
    ASSERT_TRUE(Call("/order/getopenlist", {{"page", c.page}}, &reply)) << c.page;
    ASSERT_EQ(Errcode(reply), 0) << c.page;
    // count is the total of matching orders on every page, not the number of rows returned.
    EXPECT_EQ(reply["data"]["count"].GetInt(), 45) << c.page;
    EXPECT_EQ(RowIds(reply), c.ids) << "page " << c.page;
  }

  // A row carries the sixteen keys the order list reads (the shop's name last).
  rapidjson::Document reply;
  // Page 3 holds 100005 down to 100001, so row 4 is the oldest order, serial 0001.
  ASSERT_TRUE(Call("/order/getopenlist", {{"page", "3"}}, &reply));
  std::vector<std::string> keys;
  for (const auto& m : reply["data"]["rows"][0].GetObject()) keys.push_back(m.name.GetString());
  EXPECT_EQ(keys, (std::vector<std::string>{"customer_name", "address", "customer_phone", "price",
                                            "order_no", "order_num", "order_date", "is_selftake",
                                            "delivery_time", "restaurant_number", "id",
                                            "from_type", "is_book", "delivery_mode",
                                            "refund_status", "shop_name"}));
  // The platform's order number: "E", the date of the order, its serial.
  std::string date = reply["data"]["rows"][4]["order_date"].GetString();
  // Turns "YYYY-MM-DD…" into "YYYYMMDD" by taking characters 0-3, 5-6 and 8-9.
  date = date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2);
  EXPECT_EQ(std::string(reply["data"]["rows"][4]["order_no"].GetString()), "E" + date + "0001");

  // Nothing has been confirmed yet.
  ASSERT_TRUE(Call("/order/getconfirmedlist", {{"page", "1"}}, &reply));
  EXPECT_EQ(reply["data"]["count"].GetInt(), 0);
  EXPECT_EQ(reply["data"]["rows"].Size(), 0u);
}

TEST_F(SandboxApiTest, AnAccountSeesTheOrdersOfItsOwnShopsOnly) {
  // The staff account sees only shop 101. Its page 2 holds rows 21 to 23 of 23, newest first.
  AddOrders(45);  // shop 101 gets 100001, 100003, ..., 100045: 23 orders
  SignIn("staff", "staff123");
  rapidjson::Document reply;
  ASSERT_TRUE(Call("/order/getopenlist", {{"page", "2"}}, &reply));
  EXPECT_EQ(reply["data"]["count"].GetInt(), 23);
  EXPECT_EQ(RowIds(reply), (std::vector<std::string>{"100005", "100003", "100001"}));
  // An order of shop 205 is not there for this account.
  ASSERT_TRUE(Call("/order/getorderrow", {{"id", "100002"}, {"order_no", ""}}, &reply));
  EXPECT_EQ(Errcode(reply), 1);
  EXPECT_FALSE(CWaimaiOrder().ConfirmeOrder("100002"));
  EXPECT_TRUE(CWaimaiOrder().ConfirmeOrder("100001"));
}

TEST_F(SandboxApiTest, GoodsCategoriesOfTheAskedShops) {
  SignIn("demo", "demo123");
  struct Case {
    const char* shopIds;
    std::vector<std::string> lines;  // type_id|shopname|name
  };
  const std::string a = "墨凡托小馆（文三路店）";
  const std::string b = "墨凡托粥铺（西溪店）";
  // Categories come grouped by shop in the order 101 then 205. An unknown shop gives an empty list
  // with errcode 0.
  const Case cases[] = {
      {"101,205",
       {"11|" + a + "|招牌热菜", "12|" + a + "|凉菜", "13|" + a + "|主食", "14|" + a + "|饮品",
        "15|" + a + "|套餐", "21|" + b + "|粥品", "22|" + b + "|面点", "23|" + b + "|小菜",
        "24|" + b + "|饮品", "25|" + b + "|套餐"}},
      {"205", {"21|" + b + "|粥品", "22|" + b + "|面点", "23|" + b + "|小菜", "24|" + b + "|饮品",
               "25|" + b + "|套餐"}},
      {"999", {}},
  };
  for (const Case& c : cases) {
    rapidjson::Document reply;
    ASSERT_TRUE(Call("/goodstype/getlist", {{"shop_id", c.shopIds}}, &reply)) << c.shopIds;
    ASSERT_EQ(Errcode(reply), 0) << c.shopIds;
    std::vector<std::string> lines;
    for (const auto& t : reply["data"]["goods_types"].GetArray())
      lines.push_back(std::string(t["type_id"].GetString()) + "|" + t["shopname"].GetString() +
                      "|" + t["name"].GetString());
    EXPECT_EQ(lines, c.lines) << c.shopIds;
  }
  rapidjson::Document reply;
  // Leaving out shop_id altogether is an error, unlike an unknown shop.
  ASSERT_TRUE(Call("/goodstype/getlist", {}, &reply));
  EXPECT_EQ(Errcode(reply), 1);
}

TEST_F(SandboxApiTest, VersionCheckAndUnknownEndpoints) {
  SignIn("demo", "demo123");
  rapidjson::Document reply;
  ASSERT_TRUE(Call("/version/getwindowsversion", {}, &reply));
  ASSERT_EQ(Errcode(reply), 0);
  // Matches the newest_version that QuietOptions sets.
  EXPECT_STREQ(reply["data"]["newest_version"].GetString(), "1.0.0");
  const std::string base = platform().BaseUrl();
  // The download link is the base URL without its last seven characters, followed by the installer
  // path.
  EXPECT_EQ(std::string(reply["data"]["url"].GetString()),
            base.substr(0, base.size() - 7) + "/download/morvanto-pos-setup.run");

  // An endpoint the platform does not have answers with an error page.
  std::string raw;
  // Call is false because the error page is not JSON, but raw was filled before parsing, so the
  // page text can still be checked.
  EXPECT_FALSE(Call("/order/nosuchthing", {}, &reply, &raw));
  EXPECT_NE(raw.find("404"), std::string::npos);
}

}  // namespace
