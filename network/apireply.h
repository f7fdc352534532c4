// Reading the platform's JSON replies.
//
// Every endpoint answers with the envelope {"errcode", "errmsg", "data"};
// errcode 0 is success. Member values are read as text by one rule:
//   string                              its UTF-8 text
//   integer within signed 32 bits       decimal text
//   floating-point number               printf "%f" (e.g. 12.500000)
//   anything else (null, true, false,   ""
//   other integers, object, array,
//   missing member)
// Parsing is iterative, so deeply nested replies cannot exhaust the stack.
// Threads: any (pure functions).
#pragma once

#include <rapidjson/document.h>

#include <string>

namespace pos {

// Parses `text` as one JSON document; false on a syntax error (an empty
// text included).
bool ParseJsonReply(const std::string& text, rapidjson::Document& doc);

// Member `name` of `object`; nullptr when `object` is null, not an object,
// or has no such member.
const rapidjson::Value* JsonMember(const rapidjson::Value* object, const char* name);

// The value rule above; nullptr gives "".
std::string JsonValueText(const rapidjson::Value* value);

// Longest valid numeric prefix of `text` (C locale, as strtod reads it);
// 0 when there is none or the number is not finite.
double TextToDouble(const std::string& text);

enum class EnvelopeCheck {
  kAccepted,     // errcode 0
  kSyntaxError,  // not JSON
  kIncomplete,   // not an object, or lacks "errcode", "errmsg" or "data"
  kRefused,      // errcode present and not 0 (errmsg holds the reply's text)
};

// Parses `reply` into `doc` and checks the envelope. On kRefused `errmsg`
// (when given) receives the reply's "errmsg" read by the value rule.
EnvelopeCheck CheckEnvelope(const std::string& reply, rapidjson::Document& doc,
                            std::string* errmsg);

// How a request to the platform ended, for work that is retried: a
// transient failure (network, time-out, an HTTP error page, a reply that is
// not a well-formed envelope) is worth another attempt; a refusal (a
// well-formed envelope with errcode not 0) is the platform's final word.
enum class RequestOutcome { kAccepted, kTransient, kRefused };

// True when `value` is the number 0 (the envelope's success code).
bool IsZeroCode(const rapidjson::Value* value);

}  // namespace pos
