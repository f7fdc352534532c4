// CWaimaiOrder: one delivery order as the platform describes it, and the six
// platform actions on an order.
//
// InitData fills the record from the order-detail endpoint. Every member
// keeps the text the platform sent (see network/apireply.h for how numbers
// become text) except the four money amounts, which are doubles. Members of
// the wrong JSON kind read as absent. A record is a plain value: copies (the
// print workers get copies) have their own lists and map.
//
// The actions use only their arguments: callers construct an empty record,
// call one action and discard it. Each sends one signed request and is true
// when the platform accepted the action.
//
// Threads: a record is used by one thread at a time; the actions share no
// state and may run on any thread (UI thread, push workers).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "network/apireply.h"

// One ordered goods line.
struct WaimaiOrderItem {
  std::string food_name;
  std::string item_price;
  std::string quantity;
  std::string type_id;         // goods category id
  std::string foodpackage_id;  // the set menu the line belongs to
  std::string is_foodpackage;  // flag text: the line is a set menu
  std::string pocket_id;       // the bag the line is packed in
};

// One name/value pair (order fields, added services).
struct WaimaiOrderField {
  std::string name;
  std::string value;
};

class CWaimaiOrder {
 public:
  // Fetches "/order/getorderrow" for the order and fills the record. False
  // (one log line) leaves the record unchanged.
  bool InitData(const std::string& id, const std::string& order_no);
  // The same fetch, classified for work that retries: on kAccepted *detail
  // holds the reply's "data" object as JSON text (what InitFromDetail
  // takes); otherwise *error (when given) says why. Logs as InitData.
  pos::RequestOutcome FetchDetail(const std::string& id, const std::string& order_no,
                                  std::string* detail, std::string* error);
  // Fills the record from a detail kept by FetchDetail; false when the text
  // is not a JSON object (the record is then unchanged).
  bool InitFromDetail(const std::string& detail);

  // The order actions; `ids` / `order_id` is the order's id.
  bool ConfirmeOrder(const std::string& ids);
  // ConfirmeOrder, classified: kRefused carries the platform's errmsg in
  // *error, kTransient the reason the exchange failed.
  pos::RequestOutcome ConfirmOrderOutcome(const std::string& ids, std::string* error);
  bool SuccessOrder(const std::string& ids);
  // Any of the six actions, classified as ConfirmOrderOutcome is; `reason`
  // counts for kFail only. Logs as the action itself does.
  enum class Action { kConfirm, kSuccess, kFail, kAgreeRefund, kDisagreeRefund, kRefund };
  pos::RequestOutcome ActionOutcome(Action action, const std::string& id, const std::string& reason,
                                    std::string* error);
  bool FailOrder(const std::string& ids, const std::string& failed_reason);
  bool AgreeRefund(const std::string& order_id);
  bool DisagreeRefund(const std::string& order_id);
  bool Refund(const std::string& order_id);

  std::string id;                  // the key for the order actions
  std::string shop_id;
  std::string restaurant_number;   // the shop's running number of the order
  std::string customer_id;
  std::string customer_name;
  std::string phone;
  std::string address;
  std::string memo;                // the customer's remark
  std::string pay_type;
  std::string promotion;           // spend-and-save reduction
  std::string is_member_discount;
  std::string member_discount;
  double discount = 0;             // percentage discount amount
  double coupon = 0;
  double delivery = 0;             // delivery fee
  double price = 0;                // total to pay
  std::string order_date;
  std::string order_status;
  std::string courier_id;
  std::string is_selftake;
  std::string delivery_mode;
  std::string is_dabao;
  std::string dabao_money;         // packing fee
  std::string order_num;
  std::string from_type;
  std::string is_refund;
  std::string refund_status;
  std::string is_pickup;
  std::string pickup_time;
  std::string refund_failed_reason;
  std::string refund_time;
  std::string failed_reason;
  std::string configmemo;          // the shop's configured remark
  std::string courier_name;
  std::string courier_phone;
  std::string order_no;            // the order number shown to people
  std::string is_firstcut;
  std::string firstcut_value;
  std::string need_to_refund;
  std::string shop_name;
  std::string longitude;
  std::string latitude;
  std::string open_selftake;
  std::string delivery_date;
  std::string showordernum;        // "1": show customer_order_total
  std::string customer_order_total;
  std::string printer_tip_name;
  std::string is_book;             // booked for later
  std::vector<WaimaiOrderItem> items;
  // pocket id -> that pocket's items in item order; "" holds items without one
  std::map<std::string, std::vector<WaimaiOrderItem>> pockets;
  std::vector<WaimaiOrderField> order_fields;
  std::vector<WaimaiOrderField> added_services;
  std::string show_qiangdan_qrcode;
  std::string manzeng_name;        // free gift of a spend-and-get offer
  std::string show_whole_phone;
  std::string is_apply_refund;     // "1": the customer asked for a refund
  std::string first_refund_reason;  // filled only when is_apply_refund is "1"
  std::string refund_info_status;   // filled only when is_apply_refund is "1"
  std::string is_upstairs;
  std::string is_delivery_upstairs;
};
