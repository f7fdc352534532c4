// Reading pushed payloads: the shapes the broker may deliver, as a table.
#include <gtest/gtest.h>

#include <string>

#include "network/pushpayload.h"

namespace pos::test {
namespace {

// Each row is read through ReadPushPayload and checked for shape, message id and message type;
// order id and order number are checked only on kEvent rows.
TEST(PushPayload, EveryShapeOfPayloadReadsAsExpected) {
  using Shape = PushEvent::Shape;
  struct Case {
    const char* payload;
    Shape shape;
    // Empty where the payload has no message_id; a numeric id is expected as its digits, so 17
    // reads as "17".
    const char* messageId;
    const char* msgType;
    const char* orderId;
    const char* orderNo;
  };
  // kNoOrder rows are type 1 or 3 events whose order id or number is missing, empty or fractional
  // (62.5).
  const Case cases[] = {
      {R"({"message_id":"m-1","data":{"msg_type":"1","waimai_order_id":"71","waimai_order_no":"NO-71"}})",
       Shape::kEvent, "m-1", "1", "71", "NO-71"},
      // numbers for every field, as some senders write them
      {R"({"message_id":17,"data":{"msg_type":3,"waimai_order_id":6201,"waimai_order_no":20261212000017}})",
       Shape::kEvent, "17", "3", "6201", "20261212000017"},
      {R"({"data":{"msg_type":"2"}})", Shape::kEvent, "", "2", "", ""},  // no id: the empty id
      {R"({"message_id":"bye","data":{"msg_type":"0"}})", Shape::kEvent, "bye", "0", "", ""},
      {R"({"message_id":"m-5","data":{"msg_type":"9"}})", Shape::kEvent, "m-5", "9", "", ""},
      {R"({"message_id":"m-6"})", Shape::kEvent, "m-6", "", "", ""},
      // a new order or refund that could never be fetched
      {R"({"message_id":"m-7","data":{"msg_type":"3","waimai_order_id":"62"}})", Shape::kNoOrder, "m-7", "3", "62", ""},
      {R"({"message_id":"m-8","data":{"msg_type":"1","waimai_order_id":62.5,"waimai_order_no":"NO-1"}})",
       Shape::kNoOrder, "m-8", "1", "", ""},
      {R"({"message_id":"m-9","data":{"msg_type":"1","waimai_order_id":"","waimai_order_no":"NO-1"}})",
       Shape::kNoOrder, "m-9", "1", "", ""},
      {"not json at all", Shape::kUnreadable, "", "", "", ""},
      {R"(["message_id","m-2"])", Shape::kUnreadable, "", "", "", ""},
  };
  for (const Case& c : cases) {
    // Tags any failure with its payload, because every row runs under the same test name.
    SCOPED_TRACE(c.payload);
    const PushEvent event = ReadPushPayload(c.payload);
    EXPECT_EQ(event.shape, c.shape);
    EXPECT_EQ(event.message_id, c.messageId);
    EXPECT_EQ(event.msg_type, c.msgType);
    // On kNoOrder and kUnreadable rows the order fields are left unchecked, so m-7's "62" is not
    // relied on.
    if (c.shape == Shape::kEvent) {
      EXPECT_EQ(event.order_id, c.orderId);
      EXPECT_EQ(event.order_no, c.orderNo);
    }
  }
}

}  // namespace
}  // namespace pos::test
