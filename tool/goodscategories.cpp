// The goods category list and the reading of the category reply.
#include "tool/goodscategories.h"

#include <rapidjson/document.h>

#include <map>
#include <mutex>

#include "network/apireply.h"

namespace pos {
namespace {

// One mutex guards both containers so they always change together; the list keeps every added
// entry, duplicates included, while the index keeps one display name per type id.
struct Store {
  std::mutex lock;
  std::vector<GoodsCategory> list;
  std::map<std::string, std::string> index;
};

// A function-local static is built on the first call, so every function here shares one store with
// no set-up call.
Store& Categories() {
  static Store store;
  return store;
}

}  // namespace

void ClearGoodsCategories() {
  Store& s = Categories();
  std::lock_guard<std::mutex> guard(s.lock);
  s.list.clear();
  s.index.clear();
}

void AddGoodsCategory(const std::string& typeId, const std::string& name) {
  Store& s = Categories();
  std::lock_guard<std::mutex> guard(s.lock);
  s.list.push_back(GoodsCategory{typeId, name});
  // emplace leaves an existing key untouched: adding "7" as "A" and then "7" as "B" lists both
  // pairs, but the lookup still gives "A".
  s.index.emplace(typeId, name);
}

std::vector<GoodsCategory> GetGoodsCategories() {
  Store& s = Categories();
  std::lock_guard<std::mutex> guard(s.lock);
  // The copy is made under the lock, so the caller can use it while other threads keep changing
  // the store.
  return s.list;
}

bool HasGoodsCategory(const std::string& typeId) {
  Store& s = Categories();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.index.count(typeId) != 0;
}

std::string GetGoodsCategoryName(const std::string& typeId) {
  Store& s = Categories();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.index.find(typeId);
  return it == s.index.end() ? std::string(kGoodsCategoryNotFound) : it->second;
}

GoodsCategoryReply ParseGoodsCategoryReply(const std::string& reply, std::vector<GoodsCategory>* out,
                                           std::string* errmsg) {
  rapidjson::Document doc;
  switch (CheckEnvelope(reply, doc, errmsg)) {
    case EnvelopeCheck::kSyntaxError:
      return GoodsCategoryReply::kNotJson;
    case EnvelopeCheck::kIncomplete:
      return GoodsCategoryReply::kIncomplete;
    case EnvelopeCheck::kRefused:
      return GoodsCategoryReply::kRefused;
    case EnvelopeCheck::kAccepted:
      break;
  }
  const rapidjson::Value* types = JsonMember(JsonMember(&doc, "data"), "goods_types");
  // Returning here happens before the loop, so `out` is left as it was; on kOk entries are only
  // appended, never cleared.
  if (types == nullptr || !types->IsArray()) return GoodsCategoryReply::kIncomplete;
  for (const rapidjson::Value& element : types->GetArray()) {
    if (!element.IsObject()) continue;
    GoodsCategory category;
    category.type_id = JsonValueText(JsonMember(&element, "type_id"));
    // An element without a type id could not be looked up through the index, so it is dropped
    // rather than listed.
    if (category.type_id.empty()) continue;
    const std::string shop = JsonValueText(JsonMember(&element, "shopname"));
    const std::string name = JsonValueText(JsonMember(&element, "name"));
    // Shop "A" and category "Drinks" give the display name "【A】Drinks"; an absent shop name still
    // leaves the empty brackets.
    category.name = "【" + shop + "】" + name;
    out->push_back(std::move(category));
  }
  return GoodsCategoryReply::kOk;
}

}  // namespace pos
