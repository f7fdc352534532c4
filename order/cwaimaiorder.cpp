// CWaimaiOrder: filling the record from the order-detail reply.
#include "order/cwaimaiorder.h"

#include <utility>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "network/apireply.h"
#include "network/cmorvantohttpclient.h"
#include "tool/logging.h"

namespace {

using JsonValue = rapidjson::Value;

// Pairs a JSON key with a pointer to a string member of CWaimaiOrder, so Fill can copy every plain
// text member in one loop instead of one assignment per member. Adding a text member means adding
// one row to kTextMembers.
struct TextMember {
  const char* json;
  std::string CWaimaiOrder::*member;
};

// The text members read straight from "data", in declaration order.
const TextMember kTextMembers[] = {
    {"id", &CWaimaiOrder::id},
    {"shop_id", &CWaimaiOrder::shop_id},
    {"restaurant_number", &CWaimaiOrder::restaurant_number},
    {"customer_id", &CWaimaiOrder::customer_id},
    {"customer_name", &CWaimaiOrder::customer_name},
    {"phone", &CWaimaiOrder::phone},
    {"address", &CWaimaiOrder::address},
    {"memo", &CWaimaiOrder::memo},
    {"pay_type", &CWaimaiOrder::pay_type},
    {"promotion", &CWaimaiOrder::promotion},
    {"is_member_discount", &CWaimaiOrder::is_member_discount},
    {"member_discount", &CWaimaiOrder::member_discount},
    {"order_date", &CWaimaiOrder::order_date},
    {"order_status", &CWaimaiOrder::order_status},
    {"courier_id", &CWaimaiOrder::courier_id},
    {"is_selftake", &CWaimaiOrder::is_selftake},
    {"delivery_mode", &CWaimaiOrder::delivery_mode},
    {"is_dabao", &CWaimaiOrder::is_dabao},
    {"dabao_money", &CWaimaiOrder::dabao_money},
    {"order_num", &CWaimaiOrder::order_num},
    {"from_type", &CWaimaiOrder::from_type},
    {"is_refund", &CWaimaiOrder::is_refund},
    {"refund_status", &CWaimaiOrder::refund_status},
    {"is_pickup", &CWaimaiOrder::is_pickup},
    {"pickup_time", &CWaimaiOrder::pickup_time},
    {"refund_failed_reason", &CWaimaiOrder::refund_failed_reason},
    {"refund_time", &CWaimaiOrder::refund_time},
    {"failed_reason", &CWaimaiOrder::failed_reason},
    {"configmemo", &CWaimaiOrder::configmemo},
    {"courier_name", &CWaimaiOrder::courier_name},
    {"courier_phone", &CWaimaiOrder::courier_phone},
    {"order_no", &CWaimaiOrder::order_no},
    {"is_firstcut", &CWaimaiOrder::is_firstcut},
    {"firstcut_value", &CWaimaiOrder::firstcut_value},
    {"need_to_refund", &CWaimaiOrder::need_to_refund},
    {"shop_name", &CWaimaiOrder::shop_name},
    {"longitude", &CWaimaiOrder::longitude},
    {"latitude", &CWaimaiOrder::latitude},
    {"open_selftake", &CWaimaiOrder::open_selftake},
    {"delivery_date", &CWaimaiOrder::delivery_date},
    {"showordernum", &CWaimaiOrder::showordernum},
    {"customer_order_total", &CWaimaiOrder::customer_order_total},
    {"printer_tip_name", &CWaimaiOrder::printer_tip_name},
    {"is_book", &CWaimaiOrder::is_book},
};

struct MoneyMember {
  const char* json;
  double CWaimaiOrder::*member;
};

// These money amounts are read as text like the others and then converted with TextToDouble,
// because the record keeps these four as doubles.
const MoneyMember kMoneyMembers[] = {
    {"discount", &CWaimaiOrder::discount},
    {"coupon", &CWaimaiOrder::coupon},
    {"delivery", &CWaimaiOrder::delivery},
    {"price", &CWaimaiOrder::price},
};

// Every text member of the order and of its goods lines is read through this helper, so all of
// them share JsonValueText's conversion of a JSON value to text.
std::string Text(const JsonValue* object, const char* name) {
  return pos::JsonValueText(pos::JsonMember(object, name));
}

// The array member `name` of `object`, or nullptr (absent or another kind).
const JsonValue* ArrayMember(const JsonValue* object, const char* name) {
  const JsonValue* v = pos::JsonMember(object, name);
  // Filtering to arrays here lets callers call GetArray without their own kind check, since
  // rapidjson's GetArray requires an array.
  return v != nullptr && v->IsArray() ? v : nullptr;
}

// Each field of a goods line is kept as the platform's text. pocket_id later becomes the key that
// groups lines into order.pockets.
WaimaiOrderItem ReadItem(const JsonValue& element) {
  WaimaiOrderItem item;
  item.food_name = Text(&element, "food_name");
  item.item_price = Text(&element, "item_price");
  item.quantity = Text(&element, "quantity");
  item.type_id = Text(&element, "type_id");
  item.foodpackage_id = Text(&element, "foodpackage_id");
  item.is_foodpackage = Text(&element, "is_foodpackage");
  item.pocket_id = Text(&element, "pocket_id");
  return item;
}

// A null array adds nothing. Entries are appended, so whatever `out` already held stays in front
// of them.
void ReadFields(const JsonValue* array, std::vector<WaimaiOrderField>* out) {
  if (array == nullptr) return;
  for (const JsonValue& element : array->GetArray())
    out->push_back(WaimaiOrderField{Text(&element, "name"), Text(&element, "value")});
}

// Writes every member from the reply's "data" object; cannot fail.
void Fill(CWaimaiOrder& order, const JsonValue& data) {
  // order.*m.member selects the member the table row points at. For example, the row {"phone",
  // &CWaimaiOrder::phone} writes data["phone"] into order.phone.
  for (const TextMember& m : kTextMembers) order.*m.member = Text(&data, m.json);
  for (const MoneyMember& m : kMoneyMembers)
    order.*m.member = pos::TextToDouble(Text(&data, m.json));

  // The two upstairs flags sit in the nested "spread_info" object, not directly in "data".
  const JsonValue* spread = pos::JsonMember(&data, "spread_info");
  order.is_upstairs = Text(spread, "is_upstairs");
  order.is_delivery_upstairs = Text(spread, "is_delivery_upstairs");

  // A missing or non-array "order_item" leaves items as it was.
  if (const JsonValue* items = ArrayMember(&data, "order_item")) {
    for (const JsonValue& element : items->GetArray()) order.items.push_back(ReadItem(element));
  }
  // pockets is rebuilt from the whole of items, so it is cleared first. With pocket ids "1", "2",
  // "1", pockets["1"] holds the first and third lines in that order and pockets["2"] holds the
  // second.
  order.pockets.clear();
  for (const WaimaiOrderItem& item : order.items) order.pockets[item.pocket_id].push_back(item);

  // Both lists go through ReadFields, and each entry is a "name"/"value" pair.
  ReadFields(ArrayMember(&data, "order_field"), &order.order_fields);
  ReadFields(ArrayMember(&data, "addservice"), &order.added_services);

  order.show_qiangdan_qrcode = Text(&data, "show_qiangdan_qrcode");
  order.manzeng_name = Text(&data, "manzeng_name");
  order.show_whole_phone = Text(&data, "show_whole_phone");
  order.is_apply_refund = Text(&data, "is_apply_refund");
  // "refundInfo" is read only when the customer asked for a refund; otherwise the two refund
  // members keep their earlier values. DetailActionsFor reads refund_info_status only under the
  // same "1" test.
  if (order.is_apply_refund == "1") {
    const JsonValue* refund = pos::JsonMember(&data, "refundInfo");
    order.first_refund_reason = Text(refund, "first_refund_reason");
    order.refund_info_status = Text(refund, "refund_status");
  }
}

}  // namespace

// The detail text is parsed only when the fetch was accepted, through the && short-circuit. Any
// other outcome returns false without touching the record.
bool CWaimaiOrder::InitData(const std::string& id, const std::string& order_no) {
  std::string detail;
  return FetchDetail(id, order_no, &detail, nullptr) == pos::RequestOutcome::kAccepted &&
         InitFromDetail(detail);
}

pos::RequestOutcome CWaimaiOrder::FetchDetail(const std::string& id, const std::string& order_no,
                                              std::string* detail, std::string* error) {
  // Stores the reason only when the caller passed an error pointer, and hands the outcome back so
  // each failure is a single return statement.
  auto fail = [error](pos::RequestOutcome outcome, const std::string& why) {
    if (error) *error = why;
    return outcome;
  };
  std::string response;
  // A failed exchange is kTransient: the platform never judged the request, so a retry may
  // succeed.
  if (!CMorvantoHttpClient::Request("/order/getorderrow", {{"id", id}, {"order_no", order_no}},
                                    response)) {
    POS_LOG("网络请求出错");
    return fail(pos::RequestOutcome::kTransient, "网络请求出错");
  }

  rapidjson::Document doc;
  std::string errmsg;
  switch (pos::CheckEnvelope(response, doc, &errmsg)) {
    case pos::EnvelopeCheck::kSyntaxError:
      POS_LOG("parse response error!");
      return fail(pos::RequestOutcome::kTransient, "parse response error");
    case pos::EnvelopeCheck::kIncomplete:
      POS_LOG("json error!");
      return fail(pos::RequestOutcome::kTransient, "json error");
    // The platform's refusal is kept apart from kTransient and carries the platform's errmsg, so
    // retrying work can tell a refusal from a failed exchange.
    case pos::EnvelopeCheck::kRefused:
      POS_LOG("response failed! message:" << errmsg);
      return fail(pos::RequestOutcome::kRefused, errmsg);
    case pos::EnvelopeCheck::kAccepted:
      break;
  }
  // The order detail is an object; any other "data" counts as missing.
  const rapidjson::Value* data = pos::JsonMember(&doc, "data");
  if (!data->IsObject()) {
    POS_LOG("json error!");
    return fail(pos::RequestOutcome::kTransient, "json error");
  }
  // Writes "data" back out as compact JSON text. InitFromDetail parses that same text again, so a
  // caller can keep the detail and fill a record later.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  data->Accept(writer);
  detail->assign(buffer.GetString(), buffer.GetSize());
  return pos::RequestOutcome::kAccepted;
}

bool CWaimaiOrder::InitFromDetail(const std::string& detail) {
  rapidjson::Document doc;
  // Fill runs only after the text has parsed as a JSON object, so a false return leaves the record
  // as it was.
  if (!pos::ParseJsonReply(detail, doc) || !doc.IsObject()) return false;
  Fill(*this, doc);
  return true;
}
