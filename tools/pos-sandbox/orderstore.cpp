// The sandbox platform's orders: making, listing, the six actions, customer
// events and the platform's own progress.
#include "orderstore.h"

#include <cstdio>

namespace sandbox {
namespace {

// Codes "1" and "5" are the two request states the shop still has to answer; "5" is a second
// request after a refusal.
bool PendingRefund(const Order& o) { return o.refund_request == "1" || o.refund_request == "5"; }

// Every pay type other than cash on delivery counts as paid online, including an empty one.
bool PaidOnline(const Order& o) { return o.pay_type != "货到付款"; }

// Splits a comma-joined id list and drops empty pieces, so "1,,2," gives ["1","2"] and "" gives an
// empty list.
std::vector<std::string> SplitIds(const std::string& ids) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // `<=` lets the last piece be read when no comma follows it; `start` then passes the end and the
  // loop stops.
  while (start <= ids.size()) {
    std::size_t end = ids.find(',', start);
    if (end == std::string::npos) end = ids.size();
    if (end > start) out.push_back(ids.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Builds the shop-facing refusal that names the order's current state and the action it blocks.
std::string StateRefusal(const Order& o, const char* verb) {
  return std::string("订单当前状态为“") + StateText(o.state) + "”，不能" + verb;
}

}  // namespace

OrderStore::OrderStore(unsigned seed) : generator_(seed) {}

// Gives the order its id, both order numbers, the shop's running number and its first state time.
// For id 100001 the serial is 1, so order_no is "E" + YYYYMMDD + "0001" and order_num is YYYYMMDD
// + "00001"; a serial wider than the padding just prints more digits.
Order& OrderStore::Insert(Order order, std::time_t placed) {
  const int serial = next_id_ - 100000;
  order.id = std::to_string(next_id_++);
  char number[32];
  std::snprintf(number, sizeof number, "%04d", serial);
  order.order_no = "E" + FormatTime(placed, "%Y%m%d") + number;
  std::snprintf(number, sizeof number, "%05d", serial);
  order.order_num = FormatTime(placed, "%Y%m%d") + number;
  // Each shop's counter starts at 0 in the map, so a shop's first order gets number 1.
  order.restaurant_number = ++running_numbers_[order.shop_id];
  order.state_changed = placed;
  orders_.push_back(std::move(order));
  // The reference points into `orders_` and stays valid only until the next push_back.
  return orders_.back();
}

bool OrderStore::AddOrder(const std::string& shop_id, std::time_t now, Order* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Shop* shop = nullptr;
  if (shop_id.empty()) {
    // With no shop named, the shops are used in turn. The counter is shared with AddHistory, so
    // both continue one rotation.
    shop = &Shops()[next_shop_++ % Shops().size()];
  } else {
    shop = FindShop(shop_id);
  }
  if (shop == nullptr) return false;
  Order& order = Insert(generator_.Make(*shop, now), now);
  if (out != nullptr) *out = order;
  return true;
}

// Orders are spaced 360 seconds apart, oldest first. With count 20 the first is placed 7200
// seconds before `now` and the last 360 seconds before it.
void OrderStore::AddHistory(int count, std::time_t now) {
  // S succeeded, F failed, C cancelled, D in delivery, R refund requested,
  // K confirmed, O new; the newest orders (at the end) are the new ones.
  static const char kPattern[] = "SSSSSSSSFCDDRKKKOOOO";
  static const char* const kFailReasons[] = {"顾客联系不上", "超出配送范围", "商品已售罄"};
  std::lock_guard<std::mutex> lock(mutex_);
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    const std::time_t placed = now - static_cast<std::time_t>(count - i) * 360;
    const Shop& shop = Shops()[next_shop_++ % Shops().size()];
    Order& o = Insert(generator_.Make(shop, placed), placed);
    // Every history order's state time is `now`, so Advance's courier delays count from the moment
    // the history was added.
    o.state_changed = now;
    // `sizeof kPattern - 1` leaves out the terminating NUL, giving a cycle of 20. The 'O' entries
    // take the default branch and keep the order as Make and Insert left it.
    switch (kPattern[i % (sizeof kPattern - 1)]) {
      case 'S':
        o.state = OrderState::kSucceeded;
        if (o.is_selftake == "1") {
          o.is_pickup = "1";
          o.pickup_time = FormatTime(placed + 1800);
        }
        break;
      case 'F':
        o.state = OrderState::kFailed;
        // The `failed` counter cycles the three reasons together with refund states "0", "11" and
        // "12". That gives one failed order still awaiting the shop's refund, one refunded and one
        // whose refund failed.
        o.failed_reason = kFailReasons[failed % 3];
        if (PaidOnline(o)) {
          static const char* const kRefunds[] = {"0", "11", "12"};
          o.refund_status = kRefunds[failed % 3];
          o.need_to_refund = FormatCents(o.price_cents);
          if (o.refund_status != "0") o.refund_time = FormatTime(placed + 1200);
          if (o.refund_status == "11") o.is_refund = "1";
          if (o.refund_status == "12") o.refund_failed_reason = "顾客银行卡已注销，请线下退款";
        }
        ++failed;
        break;
      case 'C':
        o.state = OrderState::kCancelled;
        break;
      case 'D':
        o.state = OrderState::kDelivering;
        break;
      case 'R':
        o.state = OrderState::kConfirmed;
        // Forced to online payment so the pending refund request is consistent with RequestRefund,
        // which refuses cash-on-delivery orders.
        o.pay_type = "在线支付";
        o.refund_request = "1";
        o.is_apply_refund = "1";
        o.first_refund_reason = generator_.RefundReason();
        o.refund_info_status = "1";
        break;
      case 'K':
        o.state = OrderState::kConfirmed;
        break;
      default:
        break;
    }
    // Orders with delivery mode "2" get a named courier at once. Mode "1" orders are moved by
    // Advance's platform courier instead.
    if ((o.state == OrderState::kConfirmed || o.state == OrderState::kDelivering) &&
        o.delivery_mode == "2") {
      o.courier_id = std::to_string(generator_.Uniform(11, 99));
      o.courier_name = "周师傅";
      o.courier_phone = "1370000" + std::to_string(generator_.Uniform(1000, 9999));
    }
  }
}

bool OrderStore::Visible(const Account& account, const Order& order) const {
  for (const std::string& shop : account.shop_ids)
    if (shop == order.shop_id) return true;
  return false;
}

bool OrderStore::InList(const Order& o, int list) const {
  switch (list) {
    case 1: return o.state == OrderState::kOpen;
    case 2: return o.state == OrderState::kConfirmed;
    case 3: return o.state == OrderState::kDelivering;
    case 4: return o.state == OrderState::kSucceeded;
    case 5: return o.state == OrderState::kFailed;
    case 6: return o.state == OrderState::kCancelled;
    case 7: return !o.refund_request.empty();
    default: return false;
  }
}

// Walks from newest to oldest and counts every matching order, but copies only the ones at
// positions [first, first+20). For page 2, matches 20 to 39 are returned. A page below 1 is
// treated as page 1.
int OrderStore::ListPage(const Account& account, int list, int page,
                         std::vector<Order>* rows) const {
  std::lock_guard<std::mutex> lock(mutex_);
  rows->clear();
  if (page < 1) page = 1;
  // Computed in long so a huge page number does not overflow the int product.
  const long first = static_cast<long>(page - 1) * kPageSize;
  int count = 0;
  for (auto it = orders_.rbegin(); it != orders_.rend(); ++it) {
    if (!Visible(account, *it) || !InList(*it, list)) continue;
    if (count >= first && count < first + kPageSize) rows->push_back(*it);
    ++count;
  }
  return count;
}

// Caller must already hold `mutex_`. The returned pointer stays valid only while no order is
// inserted.
Order* OrderStore::FindLocked(const std::string& id) {
  for (Order& o : orders_)
    if (o.id == id) return &o;
  return nullptr;
}

bool OrderStore::Find(const std::string& id, Order* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Order& o : orders_)
    if (o.id == id) {
      *out = o;
      return true;
    }
  return false;
}

bool OrderStore::Detail(const Account& account, const std::string& id,
                        const std::string& order_no, Order* out, std::string* errmsg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Order& o : orders_) {
    if (o.id != id || !Visible(account, o)) continue;
    // Ids are unique, so a matching id with a wrong order_no ends the search and reports the order
    // as missing.
    if (!order_no.empty() && order_no != o.order_no) break;
    *out = o;
    return true;
  }
  *errmsg = "订单不存在";
  return false;
}

// Every check comes before `if (!apply) return true`, so a check pass leaves the order unchanged
// and an apply pass after a successful check cannot fail.
bool OrderStore::ActOne(OrderAction action, Order* o, const std::string& reason,
                        std::time_t now, bool apply, std::string* errmsg) {
  switch (action) {
    case OrderAction::kConfirm:
      if (o->state != OrderState::kOpen) {
        *errmsg = StateRefusal(*o, "确认");
        return false;
      }
      if (PendingRefund(*o)) {
        *errmsg = "顾客已申请退款，请先处理退款申请";
        return false;
      }
      if (!apply) return true;
      o->state = OrderState::kConfirmed;
      o->state_changed = now;
      // Only delivery mode "2" gets a courier here. Mode "1" confirmed orders stay confirmed until
      // Advance hands them to the platform courier.
      if (o->is_selftake == "0" && o->delivery_mode == "2") {
        o->courier_id = std::to_string(generator_.Uniform(11, 99));
        o->courier_name = "周师傅";
        o->courier_phone = "1370000" + std::to_string(generator_.Uniform(1000, 9999));
      }
      return true;

    case OrderAction::kSucceed:
      if (o->state != OrderState::kConfirmed && o->state != OrderState::kDelivering) {
        *errmsg = StateRefusal(*o, "完成");
        return false;
      }
      if (PendingRefund(*o)) {
        *errmsg = "顾客已申请退款，请先处理退款申请";
        return false;
      }
      if (!apply) return true;
      o->state = OrderState::kSucceeded;
      o->state_changed = now;
      if (o->is_selftake == "1") {
        o->is_pickup = "1";
        o->pickup_time = FormatTime(now);
      }
      return true;

    case OrderAction::kFail:
      // The missing reason is reported before the state, so an empty reason wins even on an order
      // in a wrong state.
      if (reason.empty()) {
        *errmsg = "请填写失败原因";
        return false;
      }
      if (o->state != OrderState::kOpen && o->state != OrderState::kConfirmed &&
          o->state != OrderState::kDelivering) {
        *errmsg = StateRefusal(*o, "设为失败");
        return false;
      }
      if (!apply) return true;
      o->state = OrderState::kFailed;
      o->state_changed = now;
      o->failed_reason = reason;
      // Setting refund state "0" on an online-paid order is what later allows kRefund on it.
      // Cash-on-delivery orders keep their refund state.
      if (PaidOnline(*o)) {
        o->refund_status = "0";
        o->need_to_refund = FormatCents(o->price_cents);
      }
      return true;

    case OrderAction::kAgreeRefund:
      // Accepts both a first request ("1") and a repeated one ("5").
      if (!PendingRefund(*o)) {
        *errmsg = "该订单没有待处理的退款申请";
        return false;
      }
      if (!apply) return true;
      // Agreeing fails the order and marks the refund completed ("11") at once, without passing
      // through "10".
      o->refund_request = "2";
      o->refund_info_status = "3";
      o->state = OrderState::kFailed;
      o->state_changed = now;
      o->failed_reason = "顾客申请退款，商家已同意";
      o->is_refund = "1";
      o->refund_status = "11";
      o->refund_time = FormatTime(now);
      o->need_to_refund = FormatCents(o->price_cents);
      return true;

    case OrderAction::kRefuseRefund:
      if (o->refund_request == "5") {
        *errmsg = "顾客再次申请退款，客服介入处理中，只能同意退款";
        return false;
      }
      if (o->refund_request != "1") {
        *errmsg = "该订单没有待处理的退款申请";
        return false;
      }
      if (!apply) return true;
      // A refused request ("3") no longer counts as pending, so the order can be confirmed or
      // completed again, and the customer may ask once more.
      o->refund_request = "3";
      o->refund_info_status = "2";
      return true;

    case OrderAction::kRefund:
      if (o->state != OrderState::kFailed) {
        *errmsg = StateRefusal(*o, "退款");
        return false;
      }
      if (!PaidOnline(*o)) {
        *errmsg = "货到付款订单无需退款";
        return false;
      }
      if (o->refund_status != "0") {
        *errmsg = "该订单已退款或正在退款";
        return false;
      }
      if (!apply) return true;
      // Refund state "10" is in progress; Advance completes it 10 seconds after `refund_changed`.
      o->refund_status = "10";
      o->refund_changed = now;
      o->refund_time = FormatTime(now);
      o->need_to_refund = FormatCents(o->price_cents);
      return true;
  }
  return false;
}

// Works in two passes: every id is found and checked first, then all are changed. So one bad id
// leaves every order unchanged and `errmsg` names the first problem. An id given twice passes both
// checks against the unchanged order and is applied twice.
bool OrderStore::Act(const Account& account, OrderAction action, const std::string& ids,
                     const std::string& reason, std::time_t now, std::string* errmsg) {
  const std::vector<std::string> list = SplitIds(ids);
  if (list.empty()) {
    *errmsg = "缺少订单编号";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Order*> orders;
  for (const std::string& id : list) {
    Order* o = FindLocked(id);
    if (o == nullptr || !Visible(account, *o)) {
      *errmsg = "订单不存在：" + id;
      return false;
    }
    if (!ActOne(action, o, reason, now, false, errmsg)) return false;
    orders.push_back(o);
  }
  // Results are ignored because each order has just passed the same check under the same lock.
  for (Order* o : orders) ActOne(action, o, reason, now, true, errmsg);
  return true;
}

// A customer event, so unlike Act it is not limited to an account's shops; its messages are in
// English.
bool OrderStore::Cancel(const std::string& id, std::time_t now, Order* out,
                        std::string* errmsg) {
  std::lock_guard<std::mutex> lock(mutex_);
  Order* o = FindLocked(id);
  if (o == nullptr) {
    *errmsg = "no order " + id;
    return false;
  }
  if (o->state != OrderState::kOpen && o->state != OrderState::kConfirmed) {
    *errmsg = std::string("order ") + id + " cannot be cancelled in state " + StateText(o->state);
    return false;
  }
  o->state = OrderState::kCancelled;
  o->state_changed = now;
  if (out != nullptr) *out = *o;
  return true;
}

bool OrderStore::RequestRefund(const std::string& id, std::time_t now, Order* out,
                               std::string* errmsg) {
  std::lock_guard<std::mutex> lock(mutex_);
  Order* o = FindLocked(id);
  if (o == nullptr) {
    *errmsg = "no order " + id;
    return false;
  }
  if (o->state != OrderState::kOpen && o->state != OrderState::kConfirmed &&
      o->state != OrderState::kDelivering) {
    *errmsg = std::string("order ") + id + " cannot ask for a refund in state " +
              StateText(o->state);
    return false;
  }
  if (!PaidOnline(*o)) {
    *errmsg = "order " + id + " is paid on delivery; there is nothing to refund";
    return false;
  }
  if (PendingRefund(*o)) {
    *errmsg = "order " + id + " already has a refund request waiting";
    return false;
  }
  // A request after a refusal becomes "5" and keeps the first reason. Any other request is a first
  // one and gets a new reason.
  if (o->refund_request == "3") {
    o->refund_request = "5";  // asked again after the shop refused
  } else {
    o->refund_request = "1";
    o->first_refund_reason = generator_.RefundReason();
  }
  o->is_apply_refund = "1";
  o->refund_info_status = "1";
  o->refund_changed = now;
  if (out != nullptr) *out = *o;
  return true;
}

std::string OrderStore::PickOrder(OrderState state, const std::string& except) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<const Order*> candidates;
  for (const Order& o : orders_)
    if (o.state == state && o.refund_request.empty() && o.id != except && PaidOnline(o))
      candidates.push_back(&o);
  // Returning early keeps Uniform from being called with an empty range.
  if (candidates.empty()) return std::string();
  const int pick = generator_.Uniform(0, static_cast<int>(candidates.size()) - 1);
  return candidates[static_cast<std::size_t>(pick)]->id;
}

void OrderStore::Advance(std::time_t now, int courierDelay) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Order& o : orders_) {
    // Refund completion runs before the courier check, so it happens even when `courierDelay` is 0
    // or a request is pending.
    if (o.refund_status == "10" && now - o.refund_changed >= 10) {
      o.refund_status = "11";
      o.is_refund = "1";
    }
    // A pending refund request freezes the order's delivery progress.
    if (courierDelay <= 0 || PendingRefund(o)) continue;
    // With courierDelay 30, a mode "1" order confirmed at t is delivering at t+30 and succeeded at
    // t+90. Any delivering order finishes the same way, including mode "2" orders.
    if (o.state == OrderState::kConfirmed && o.is_selftake == "0" && o.delivery_mode == "1" &&
        now - o.state_changed >= courierDelay) {
      o.state = OrderState::kDelivering;
      o.state_changed = now;
    } else if (o.state == OrderState::kDelivering && now - o.state_changed >= 2 * courierDelay) {
      o.state = OrderState::kSucceeded;
      o.state_changed = now;
    }
  }
}

std::map<std::string, int> OrderStore::Counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<std::string, int> counts;
  for (const Order& o : orders_) {
    ++counts[StateText(o.state)];
    // A pending request also counts under its state, so the state totals alone add up to all
    // orders.
    if (PendingRefund(o)) ++counts["退款申请"];
  }
  return counts;
}

// Takes the store lock because the same generator also makes orders and refund reasons inside
// locked methods.
int OrderStore::Uniform(int low, int high) {
  std::lock_guard<std::mutex> lock(mutex_);
  return generator_.Uniform(low, high);
}

bool OrderStore::Chance(int percent) {
  std::lock_guard<std::mutex> lock(mutex_);
  return generator_.Chance(percent);
}

}  // namespace sandbox
