// One order as the sandbox platform keeps it, and its two JSON forms: the
// full record of the order-detail endpoint and the short row of the order
// lists.
//
// Money is kept in cents and sent as text with two decimals ("28.50"), as
// the platform does; the shop's running number, the customer id and the
// customer's order count go out as JSON integers. Everything else is text.
//
// Threads: plain values; the store copies them under its lock.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <ctime>
#include <string>
#include <vector>

namespace sandbox {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The order's state at the platform, in the words the platform shows.
enum class OrderState {
  kOpen,        // 未处理: waiting for the shop
  kConfirmed,   // 已确认
  kDelivering,  // 配送中: a courier has it
  kSucceeded,   // 交易成功
  kFailed,      // 交易失败
  kCancelled,   // 已取消: the customer cancelled
};

const char* StateText(OrderState state);

// One goods line. Set menus are a line with is_foodpackage "1" followed by
// their parts, each with the set's foodpackage_id and a price of 0.00.
struct OrderLine {
  std::string food_name;
  int price_cents = 0;  // per unit
  int quantity = 1;
  std::string type_id;
  std::string foodpackage_id = "0";
  std::string is_foodpackage = "0";
  std::string pocket_id = "1";
};

struct NameValue {
  std::string name;
  std::string value;
};

struct Order {
  // identity
  std::string id;        // the key of the order actions
  std::string order_no;  // the platform's order number ("E" + date + serial)
  std::string order_num; // the number people read
  std::string shop_id;
  std::string shop_name;
  int restaurant_number = 0;  // the shop's running number, "#17"

  // customer
  int customer_id = 0;
  std::string customer_name, phone, address, memo;
  std::string longitude, latitude;
  std::string showordernum = "1";
  int customer_order_total = 1;
  std::string show_whole_phone = "0";

  // kind of order
  std::string order_date;      // "YYYY-MM-DD HH:MM:SS"
  std::string from_type;       // where it was placed
  std::string is_selftake = "0";
  std::string delivery_mode = "1";  // "1" platform couriers, "2" the shop's own
  std::string is_book = "0";
  std::string delivery_date;   // "立即送达", a booked time or a pickup time
  std::string printer_tip_name;
  std::string open_selftake = "1";
  std::string show_qiangdan_qrcode = "0";
  std::string configmemo;
  std::string is_upstairs = "1";
  std::string is_delivery_upstairs = "0";

  // goods and money
  std::vector<OrderLine> items;
  std::vector<NameValue> order_field;
  std::vector<NameValue> addservice;  // value: amount text
  std::string manzeng_name;           // the free gift
  std::string pay_type = "在线支付";
  std::string discount = "10";        // rate in tenths; "10" = none
  std::string promotion;              // "满30减5:5" or ""
  std::string is_member_discount = "0", member_discount = "0.00";
  std::string is_firstcut = "0", firstcut_value = "0.00";
  std::string is_dabao = "0", dabao_money = "0.00";
  int coupon_cents = 0;
  int delivery_cents = 0;
  int price_cents = 0;                // what the customer pays

  // state
  OrderState state = OrderState::kOpen;
  std::string failed_reason;
  std::string courier_id = "0", courier_name, courier_phone;
  std::string is_pickup = "0", pickup_time;
  std::string is_refund = "0";
  std::string refund_status;          // the shop's own refund: "0" "10" "11" "12"
  std::string refund_failed_reason, refund_time, need_to_refund = "0.00";
  std::string refund_request;         // the customer's request, list state "1".."5"
  std::string is_apply_refund = "0";
  std::string first_refund_reason, refund_info_status;

  // when the state and the shop's refund last changed (the platform moves
  // some orders on by itself after a while)
  std::time_t state_changed = 0;
  std::time_t refund_changed = 0;
};

// "28.50" for 2850; negative amounts keep their sign.
std::string FormatCents(int cents);

// The "data" object of "/order/getorderrow".
void WriteOrderDetail(JsonWriter& w, const Order& order);
// One element of "rows" of the order lists.
void WriteOrderRow(JsonWriter& w, const Order& order);

}  // namespace sandbox
