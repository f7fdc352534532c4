// The sandbox platform's fixed data: accounts, shops, goods categories and
// the menus orders are made from.
//
//   demo  / demo123   merchant account (role 1) with the shops 101 and 205
//   staff / staff123  a shop assistant's account (role 2), which the program
//                     refuses: only merchant accounts may log in
//
// Threads: any (the data never changes).
#pragma once

#include <string>
#include <vector>

namespace sandbox {

struct Account {
  std::string name;
  std::string password;
  int role_type;
  std::vector<std::string> shop_ids;
};

struct GoodsType {
  std::string type_id;
  std::string name;
};

// One part of a set menu: a dish of the menu and how many of it.
struct SetPart {
  std::string dish;
  int quantity;
};

struct Dish {
  std::string name;
  int price_cents;
  std::string type_id;
  std::vector<SetPart> set_parts;  // not empty: the dish is a set menu
};

struct Shop {
  std::string id;
  std::string name;
  std::vector<GoodsType> goods_types;
  std::vector<Dish> menu;
};

const std::vector<Account>& Accounts();
// nullptr when there is no account of that name.
const Account* FindAccount(const std::string& name);

const std::vector<Shop>& Shops();
// nullptr when there is no shop with that id.
const Shop* FindShop(const std::string& id);
// nullptr when the shop has no dish of that name.
const Dish* FindDish(const Shop& shop, const std::string& name);

}  // namespace sandbox
