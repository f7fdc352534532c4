// JSON forms of a sandbox order.
#include "order.h"

#include <cstdio>
#include <cstdlib>

namespace sandbox {
namespace {

// The string goes out with its explicit length, so UTF-8 text passes byte for byte without relying
// on a terminator.
void Text(JsonWriter& w, const char* key, const std::string& value) {
  w.Key(key);
  w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

void Int(JsonWriter& w, const char* key, int value) {
  w.Key(key);
  w.Int(value);
}

// Writes an array of {"name","value"} objects, or an empty array when there are no pairs.
void Pairs(JsonWriter& w, const char* key, const std::vector<NameValue>& pairs) {
  w.Key(key);
  w.StartArray();
  for (const NameValue& p : pairs) {
    w.StartObject();
    Text(w, "name", p.name);
    Text(w, "value", p.value);
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace

// Maps each state to the platform's display words. The trailing "" is reached only by a value
// outside the enum.
const char* StateText(OrderState state) {
  switch (state) {
    case OrderState::kOpen: return "未处理";
    case OrderState::kConfirmed: return "已确认";
    case OrderState::kDelivering: return "配送中";
    case OrderState::kSucceeded: return "交易成功";
    case OrderState::kFailed: return "交易失败";
    case OrderState::kCancelled: return "已取消";
  }
  return "";
}

// The sign is written separately and the magnitude is split into whole units and a two-digit
// remainder. For example, -1205 gives "-12.05", 7 gives "0.07" and 0 gives "0.00".
std::string FormatCents(int cents) {
  char buf[32];
  const char* sign = cents < 0 ? "-" : "";
  const long magnitude = std::labs(static_cast<long>(cents));
  std::snprintf(buf, sizeof buf, "%s%ld.%02ld", sign, magnitude / 100, magnitude % 100);
  return buf;
}

// Writes the whole record as one object, so the caller's writer must stand where a value is
// expected. Only coupon, delivery and price are converted from cents; the other amounts are
// already text in Order.
void WriteOrderDetail(JsonWriter& w, const Order& o) {
  w.StartObject();
  Text(w, "id", o.id);
  Text(w, "shop_id", o.shop_id);
  Int(w, "restaurant_number", o.restaurant_number);
  Int(w, "customer_id", o.customer_id);
  Text(w, "customer_name", o.customer_name);
  Text(w, "phone", o.phone);
  Text(w, "address", o.address);
  Text(w, "memo", o.memo);
  Text(w, "pay_type", o.pay_type);
  Text(w, "promotion", o.promotion);
  Text(w, "is_member_discount", o.is_member_discount);
  Text(w, "member_discount", o.member_discount);
  Text(w, "discount", o.discount);
  Text(w, "coupon", FormatCents(o.coupon_cents));
  Text(w, "delivery", FormatCents(o.delivery_cents));
  Text(w, "price", FormatCents(o.price_cents));
  Text(w, "order_date", o.order_date);
  // order_status carries the display words, not the enum's number.
  Text(w, "order_status", StateText(o.state));
  Text(w, "courier_id", o.courier_id);
  Text(w, "is_selftake", o.is_selftake);
  Text(w, "delivery_mode", o.delivery_mode);
  Text(w, "is_dabao", o.is_dabao);
  Text(w, "dabao_money", o.dabao_money);
  Text(w, "order_num", o.order_num);
  Text(w, "from_type", o.from_type);
  Text(w, "is_refund", o.is_refund);
  Text(w, "refund_status", o.refund_status);
  Text(w, "is_pickup", o.is_pickup);
  Text(w, "pickup_time", o.pickup_time);
  Text(w, "refund_failed_reason", o.refund_failed_reason);
  Text(w, "refund_time", o.refund_time);
  Text(w, "failed_reason", o.failed_reason);
  Text(w, "configmemo", o.configmemo);
  Text(w, "courier_name", o.courier_name);
  Text(w, "courier_phone", o.courier_phone);
  Text(w, "order_no", o.order_no);
  Text(w, "is_firstcut", o.is_firstcut);
  Text(w, "firstcut_value", o.firstcut_value);
  Text(w, "need_to_refund", o.need_to_refund);
  Text(w, "shop_name", o.shop_name);
  Text(w, "longitude", o.longitude);
  Text(w, "latitude", o.latitude);
  Text(w, "open_selftake", o.open_selftake);
  Text(w, "delivery_date", o.delivery_date);
  Text(w, "showordernum", o.showordernum);
  Int(w, "customer_order_total", o.customer_order_total);
  Text(w, "printer_tip_name", o.printer_tip_name);
  Text(w, "is_book", o.is_book);

  // item_price is the per-unit price. Set parts therefore show 0.00 here, while the set line
  // carries the set's price.
  w.Key("order_item");
  w.StartArray();
  for (const OrderLine& line : o.items) {
    w.StartObject();
    Text(w, "food_name", line.food_name);
    Text(w, "item_price", FormatCents(line.price_cents));
    // The quantity is an int in OrderLine but is sent as text, like the other line fields.
    Text(w, "quantity", std::to_string(line.quantity));
    Text(w, "type_id", line.type_id);
    Text(w, "foodpackage_id", line.foodpackage_id);
    Text(w, "is_foodpackage", line.is_foodpackage);
    Text(w, "pocket_id", line.pocket_id);
    w.EndObject();
  }
  w.EndArray();
  Pairs(w, "order_field", o.order_field);
  Pairs(w, "addservice", o.addservice);

  Text(w, "show_qiangdan_qrcode", o.show_qiangdan_qrcode);
  Text(w, "manzeng_name", o.manzeng_name);
  Text(w, "show_whole_phone", o.show_whole_phone);
  Text(w, "is_apply_refund", o.is_apply_refund);
  // Inside refundInfo, the key "refund_status" carries refund_info_status, unlike the top-level
  // refund_status, which carries the shop's own refund.
  w.Key("refundInfo");
  w.StartObject();
  Text(w, "first_refund_reason", o.first_refund_reason);
  Text(w, "refund_status", o.refund_info_status);
  w.EndObject();
  w.Key("spread_info");
  w.StartObject();
  Text(w, "is_upstairs", o.is_upstairs);
  Text(w, "is_delivery_upstairs", o.is_delivery_upstairs);
  w.EndObject();
  w.EndObject();
}

// The row renames some fields: customer_phone comes from phone and delivery_time from
// delivery_date. Its refund_status is the customer's request (refund_request), not the shop's
// refund.
void WriteOrderRow(JsonWriter& w, const Order& o) {
  w.StartObject();
  Text(w, "customer_name", o.customer_name);
  Text(w, "address", o.address);
  Text(w, "customer_phone", o.phone);
  Text(w, "price", FormatCents(o.price_cents));
  Text(w, "order_no", o.order_no);
  Text(w, "order_num", o.order_num);
  Text(w, "order_date", o.order_date);
  Text(w, "is_selftake", o.is_selftake);
  Text(w, "delivery_time", o.delivery_date);
  Int(w, "restaurant_number", o.restaurant_number);
  Text(w, "id", o.id);
  Text(w, "from_type", o.from_type);
  Text(w, "is_book", o.is_book);
  Text(w, "delivery_mode", o.delivery_mode);
  Text(w, "refund_status", o.refund_request);
  Text(w, "shop_name", o.shop_name);  // which shop, for an account with several
  w.EndObject();
}

}  // namespace sandbox
