// JSON reply helpers: parse, member lookup, value-to-text rule, envelope.
#include "network/apireply.h"

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pos {

bool ParseJsonReply(const std::string& text, rapidjson::Document& doc) {
  doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  return !doc.HasParseError();
}

const rapidjson::Value* JsonMember(const rapidjson::Value* object, const char* name) {
  if (object == nullptr || !object->IsObject()) return nullptr;
  auto it = object->FindMember(name);
  if (it == object->MemberEnd()) return nullptr;
  return &it->value;
}

std::string JsonValueText(const rapidjson::Value* value) {
  if (value == nullptr) return std::string();
  // The string's length is passed on, so an embedded NUL stays in the text.
  if (value->IsString()) return std::string(value->GetString(), value->GetStringLength());
  if (value->IsInt()) return std::to_string(value->GetInt());
  if (value->IsDouble()) {
    // "%f" of the largest double has a little over 300 digits.
    const double d = value->GetDouble();
    // The first call measures the text with a null buffer. The buffer is then one byte longer for
    // the terminator, which the result leaves out. For example, 12.5 gives needed 9 and
    // "12.500000".
    int needed = std::snprintf(nullptr, 0, "%f", d);
    if (needed <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::snprintf(buffer.data(), buffer.size(), "%f", d);
    return std::string(buffer.data(), static_cast<size_t>(needed));
  }
  return std::string();
}

double TextToDouble(const std::string& text) {
  // A locale of its own, so a process locale with a decimal comma cannot
  // change how the platform's amounts read.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const double d = cLocale != static_cast<locale_t>(0) ? strtod_l(text.c_str(), nullptr, cLocale)
                                                       : std::strtod(text.c_str(), nullptr);
  // Texts such as "1e999" or "nan" read as infinity or NaN, and these become 0.
  return std::isfinite(d) ? d : 0.0;
}

bool IsZeroCode(const rapidjson::Value* value) {
  // Any number type with the value zero counts, including 0.0 and -0.0. The string "0" does not.
  return value != nullptr && value->IsNumber() && value->GetDouble() == 0.0;
}

EnvelopeCheck CheckEnvelope(const std::string& reply, rapidjson::Document& doc,
                            std::string* errmsg) {
  // The checks run in this order. A reply with a nonzero errcode but no "data" is therefore
  // kIncomplete, not kRefused.
  if (!ParseJsonReply(reply, doc)) return EnvelopeCheck::kSyntaxError;
  const rapidjson::Value* errcode = JsonMember(&doc, "errcode");
  const rapidjson::Value* message = JsonMember(&doc, "errmsg");
  if (errcode == nullptr || message == nullptr || JsonMember(&doc, "data") == nullptr)
    return EnvelopeCheck::kIncomplete;
  if (!IsZeroCode(errcode)) {
    // On every other result `errmsg` is left untouched.
    if (errmsg) *errmsg = JsonValueText(message);
    return EnvelopeCheck::kRefused;
  }
  return EnvelopeCheck::kAccepted;
}

}  // namespace pos
