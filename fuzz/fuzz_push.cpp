// Fuzz target: pushed payloads. Any bytes are read without a fault, the
// same bytes always read the same, and a usable new order or refund request
// always names an order id and number.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "network/pushpayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string payload(reinterpret_cast<const char*>(data), size);
  const pos::PushEvent event = pos::ReadPushPayload(payload);
  const pos::PushEvent again = pos::ReadPushPayload(payload);
  if (event.shape != again.shape || event.message_id != again.message_id ||
      event.msg_type != again.msg_type || event.order_id != again.order_id ||
      event.order_no != again.order_no) {
    std::abort();
  }
  if (event.shape == pos::PushEvent::Shape::kEvent && (event.msg_type == "1" || event.msg_type == "3") &&
      (event.order_id.empty() || event.order_no.empty())) {
    std::abort();
  }
  return 0;
}
