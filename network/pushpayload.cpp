// Reading one pushed payload into a PushEvent.
#include "network/pushpayload.h"

#include <rapidjson/document.h>

#include "network/apireply.h"

namespace pos {
namespace {

// The order id or number of a pushed order: a JSON string, or a whole
// number (some senders write ids as numbers), as its decimal digits.
bool IdMember(const rapidjson::Value* data, const char* name, std::string* out) {
  const rapidjson::Value* value = JsonMember(data, name);
  if (!value) return false;
  if (value->IsString()) {
    out->assign(value->GetString(), value->GetStringLength());
  } else if (value->IsInt64()) {
    *out = std::to_string(value->GetInt64());
  } else if (value->IsUint64()) {
    *out = std::to_string(value->GetUint64());
  } else {
    return false;
  }
  return !out->empty();
}

}  // namespace

PushEvent ReadPushPayload(const std::string& payload) {
  PushEvent event;
  rapidjson::Document doc;
  if (!ParseJsonReply(payload, doc) || !doc.IsObject()) return event;
  // A missing message_id reads as "", which is an id like any other.
  event.message_id = JsonValueText(JsonMember(&doc, "message_id"));
  const rapidjson::Value* data = JsonMember(&doc, "data");
  event.msg_type = JsonValueText(JsonMember(data, "msg_type"));
  event.shape = PushEvent::Shape::kEvent;
  if ((event.msg_type == "1" || event.msg_type == "3") &&
      (!IdMember(data, "waimai_order_id", &event.order_id) ||
       !IdMember(data, "waimai_order_no", &event.order_no))) {
    event.shape = PushEvent::Shape::kNoOrder;  // such an order could never be fetched
  }
  return event;
}

}  // namespace pos
