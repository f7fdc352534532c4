// The goods category list and the reading of the "/goodstype/getlist"
// reply: what each kind of reply gives, element by element.
#include "tool/goodscategories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The category list is shared state across tests, so it is cleared first to start empty whatever
// ran before, and cleared again at the end.
TEST(GoodsCategoryListTest, LookupsByTypeId) {
  pos::ClearGoodsCategories();
  pos::AddGoodsCategory("5", "【小馆】热菜");
  pos::AddGoodsCategory("7", "【小馆】凉菜");
  pos::AddGoodsCategory("5", "【粥铺】重复");  // a repeated id keeps its first name
  // Three entries after three adds: a repeated id is still appended, and lookups by id return the
  // first entry with that id, as the next name check shows.
  EXPECT_EQ(pos::GetGoodsCategories().size(), 3u);
  EXPECT_TRUE(pos::HasGoodsCategory("7"));
  EXPECT_EQ(pos::GetGoodsCategoryName("5"), "【小馆】热菜");
  EXPECT_FALSE(pos::HasGoodsCategory(""));
  // "55" is not found although "5" is, so ids are matched whole, not by prefix.
  EXPECT_FALSE(pos::HasGoodsCategory("55"));
  // An unknown id gives this fixed sentinel text, not an empty string, so callers compare against
  // it to detect a miss.
  EXPECT_EQ(pos::GetGoodsCategoryName("55"), "tovasio_not_found_xxx");
  pos::ClearGoodsCategories();
  EXPECT_TRUE(pos::GetGoodsCategories().empty());
  // After clearing, an id that was known before falls back to the sentinel too.
  EXPECT_EQ(pos::GetGoodsCategoryName("5"), "tovasio_not_found_xxx");
}

TEST(GoodsCategoryReplyTest, EachKindOfReply) {
  using R = pos::GoodsCategoryReply;
  struct Case {
    const char* reply;
    R kind;
    // The display name is the shop name in 【】 followed by the type name, as the first case shows;
    // a missing shop name leaves the brackets empty.
    std::vector<std::string> categories;  // "type_id|display name"
    const char* errmsg;
  } const cases[] = {
      {R"({"errcode":0,"errmsg":"","data":{"goods_types":[)"
       R"({"type_id":"5","shopname":"小馆","name":"热菜"},{"type_id":"21","shopname":"粥铺","name":"粥品"}]}})",
       R::kOk, {"5|【小馆】热菜", "21|【粥铺】粥品"}, ""},
      {R"({"errcode":0,"errmsg":"","data":{"goods_types":[]}})", R::kOk, {}, ""},
      // numbers read as text, missing members as "", unusable elements left out
      {R"({"errcode":0,"errmsg":"","data":{"goods_types":[)"
       R"({"type_id":12,"shopname":101,"name":3.5},{"type_id":"13"},7,[],null,{"name":"无编号"},)"
       R"({"type_id":"","name":"空编号"},{"type_id":true,"name":"布尔编号"}]}})",
       R::kOk, {"12|【101】3.500000", "13|【】"}, ""},
      {"", R::kNotJson, {}, ""},
      {"<html></html>", R::kNotJson, {}, ""},
      {R"({"errcode":0,)", R::kNotJson, {}, ""},
      {"[]", R::kIncomplete, {}, ""},
      {R"("goods_types")", R::kIncomplete, {}, ""},
      {R"({"errmsg":"","data":{}})", R::kIncomplete, {}, ""},
      {R"({"errcode":0,"errmsg":"","data":{}})", R::kIncomplete, {}, ""},
      {R"({"errcode":0,"errmsg":"","data":{"goods_types":"5,7"}})", R::kIncomplete, {}, ""},
      {R"({"errcode":0,"errmsg":"","data":"goods_types"})", R::kIncomplete, {}, ""},
      {R"({"errcode":40001,"errmsg":"sign error","data":{"goods_types":[{"type_id":"5"}]}})", R::kRefused, {},
       "sign error"},
      {R"({"errcode":1,"errmsg":2,"data":null})", R::kRefused, {}, "2"},
  };
  // got and errmsg start empty for each case, so the failure kinds that expect nothing show the
  // parser adds no categories and no message for them; a refused reply fills only errmsg, even a
  // numeric one as text.
  for (const Case& c : cases) {
    std::vector<pos::GoodsCategory> got;
    std::string errmsg;
    EXPECT_EQ(pos::ParseGoodsCategoryReply(c.reply, &got, &errmsg), c.kind) << c.reply;
    std::vector<std::string> lines;
    // Joining each category as "type_id|name" lets one comparison check ids, names and order
    // together.
    for (const pos::GoodsCategory& g : got) lines.push_back(g.type_id + "|" + g.name);
    EXPECT_EQ(lines, c.categories) << c.reply;
    EXPECT_EQ(errmsg, c.errmsg) << c.reply;
  }
}

}  // namespace
