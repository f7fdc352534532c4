// OrderStore: the sandbox platform's orders and every change to them.
//
// Orders are numbered as they are made (ids from 100001). The shop works
// them through the six order actions; the customer cancels or asks for a
// refund; the platform moves some on by itself (Advance):
//
//   未处理 --confirm--> 已确认 --(platform courier, after a delay)--> 配送中
//   已确认/配送中 --succeeded--> 交易成功
//   未处理/已确认/配送中 --fail with reason--> 交易失败
//   未处理/已确认 --customer cancels--> 已取消
//
// A customer's refund request (list refund state) and what the shop does:
//
//   none --request--> "1" 等待商家处理
//   "1" --agree--> "2" 退款成功，订单失败 (the order fails, refund 11 完成)
//   "1" --refuse--> "3" 商家已拒绝退款 --request again--> "5" 客服介入
//   "5" --agree--> "2";  "5" --refuse--> refused (only agreeing is left)
//
// The shop's own refund of a failed, paid-online order: refund state
// "0" 未处理 --refund--> "10" 处理中 --(after a while)--> "11" 已完成.
//
// The seven lists (1 new ... 7 refund requests) page 20 orders at a time,
// newest first. Every query and action sees only the orders of the shops of
// the account that signed the request.
//
// Threads: every method may be called from any thread; one lock guards all.
#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ordergenerator.h"
#include "sandboxcatalogue.h"
#include "order.h"

namespace sandbox {

inline constexpr int kPageSize = 20;

enum class OrderAction {
  kConfirm,       // "/order/orderconfirm", ids
  kSucceed,       // "/order/ordersucceeded", ids
  kFail,          // "/order/orderfail", ids + failed_reason
  kAgreeRefund,   // "/order/refundorder", order_id
  kRefuseRefund,  // "/order/refuserefundorder", order_id
  kRefund,        // "/order/morvantorefund", order_id
};

class OrderStore {
 public:
  explicit OrderStore(unsigned seed);

  // A new unconfirmed order placed at `now` for the shop `shop_id`, or for
  // the demo shops by turns when it is "". False when there is no such shop.
  bool AddOrder(const std::string& shop_id, std::time_t now, Order* out);

  // `count` orders of the past hours in every state, so that each list of
  // the demo account has something to show and the finished list has pages.
  void AddHistory(int count, std::time_t now);

  // One page of list `list` (1..7). Returns the total number of orders in
  // the list; `rows` receives the page (empty beyond the last page).
  int ListPage(const Account& account, int list, int page, std::vector<Order>* rows) const;

  // The order with `id` of the account's shops; `order_no`, when given,
  // must match too. False with a message for the shop otherwise.
  bool Detail(const Account& account, const std::string& id, const std::string& order_no,
              Order* out, std::string* errmsg) const;

  // One of the six actions on the orders named by `ids` (one id, or several
  // joined by ","); all of them must allow it, or none changes.
  bool Act(const Account& account, OrderAction action, const std::string& ids,
           const std::string& reason, std::time_t now, std::string* errmsg);

  // Customer events.
  bool Cancel(const std::string& id, std::time_t now, Order* out, std::string* errmsg);
  bool RequestRefund(const std::string& id, std::time_t now, Order* out, std::string* errmsg);

  // A random paid-online order in `state` with no refund request; "" if
  // there is none. `except` is never chosen.
  std::string PickOrder(OrderState state, const std::string& except = std::string());

  // The platform's own progress: platform couriers take confirmed orders
  // after `courierDelay` seconds and deliver them after twice that (0 turns
  // this off); a refund in progress completes after 10 seconds.
  void Advance(std::time_t now, int courierDelay);

  bool Find(const std::string& id, Order* out) const;
  // Number of orders per state text, and "退款申请" for pending requests.
  std::map<std::string, int> Counts() const;

  // Random helpers of the store's generator.
  int Uniform(int low, int high);
  bool Chance(int percent);

 private:
  Order* FindLocked(const std::string& id);
  bool Visible(const Account& account, const Order& order) const;
  bool InList(const Order& order, int list) const;
  Order& Insert(Order order, std::time_t placed);
  // Checks (when `apply` is false) or applies one action on one order.
  bool ActOne(OrderAction action, Order* order, const std::string& reason, std::time_t now,
              bool apply, std::string* errmsg);

  mutable std::mutex mutex_;
  OrderGenerator generator_;
  std::vector<Order> orders_;  // oldest first
  int next_id_ = 100001;
  std::map<std::string, int> running_numbers_;  // per shop
  std::size_t next_shop_ = 0;
};

}  // namespace sandbox
