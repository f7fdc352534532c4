// Reading one pushed payload: the JSON object the broker delivers for each
// order event. Pure (no state, no I/O), so it can be tested and fuzzed on
// its own; CMqttClient::HandleMessage acts on the result.
//
// Threads: any.
#pragma once

#include <string>

namespace pos {

struct PushEvent {
  enum class Shape {
    kUnreadable,  // not JSON, or not an object
    kNoOrder,     // type "1" or "3" without a usable waimai_order_id / waimai_order_no
    kEvent,       // usable
  };
  Shape shape = Shape::kUnreadable;
  std::string message_id;  // the text of message_id; "" when missing
  std::string msg_type;    // the text of data.msg_type: "0" .. "3", or anything else
  std::string order_id;    // types "1" and "3"
  std::string order_no;
};

// message_id and msg_type are read as text (a string gives itself, a whole
// number its digits); the order id and number must be a string or a whole
// number.
PushEvent ReadPushPayload(const std::string& payload);

}  // namespace pos
