// The shop's goods categories: the process-wide list that the settings page
// fills from the platform's "/goodstype/getlist" reply and that the label
// category filter, the kitchen printer list and the kitchen printer editor
// read; and the reading of that reply.
//
//   list   (type id, display name) pairs in the order the platform sent
//          them, display name = "【" + shop name + "】" + category name
//   index  type id -> display name; an unknown id reads as
//          kGoodsCategoryNotFound
//
// Threads: every function may be called from any thread (one lock guards
// the list; readers get copies). The settings page fills it on the UI thread.
#pragma once

#include <string>
#include <vector>

namespace pos {

struct GoodsCategory {
  std::string type_id;
  std::string name;  // display name
};

// What looking up an unknown type id gives; callers treat it as absent.
inline constexpr const char* kGoodsCategoryNotFound = "tovasio_not_found_xxx";

void ClearGoodsCategories();
// Appends one category. A type id that is already listed is appended too,
// but the index keeps the display name it had first.
void AddGoodsCategory(const std::string& typeId, const std::string& name);
std::vector<GoodsCategory> GetGoodsCategories();
bool HasGoodsCategory(const std::string& typeId);
// The display name, or kGoodsCategoryNotFound.
std::string GetGoodsCategoryName(const std::string& typeId);

// How a "/goodstype/getlist" reply reads.
enum class GoodsCategoryReply {
  kOk,          // categories read (possibly none)
  kNotJson,     // not a JSON document (an empty reply included)
  kIncomplete,  // lacks "errcode", "errmsg" or "data", or "data" has no
                // "goods_types" array
  kRefused,     // errcode not 0; *errmsg holds the reply's "errmsg"
};

// Reads `reply`. On kOk `out` receives the categories in reply order:
// "type_id" and "shopname" by the platform's value-to-text rule (numbers
// become decimal text), "name" likewise. Elements that are not objects or
// carry no type id are left out.
GoodsCategoryReply ParseGoodsCategoryReply(const std::string& reply, std::vector<GoodsCategory>* out,
                                           std::string* errmsg);

}  // namespace pos
