// The order generator's choices.
#include "ordergenerator.h"

#include <algorithm>
#include <cstdio>

namespace sandbox {
namespace {

// These pools, like those below, are drawn from uniformly through Pick.
const std::vector<std::string> kCustomers = {"王先生", "李女士", "张小姐", "刘先生", "陈女士",
                                             "杨同学", "赵先生", "黄女士", "周先生", "吴小姐"};

const std::vector<std::string> kAddresses = {
    "杭州市西湖区文三路 398 号东方通信大厦 5 楼",
    "杭州市西湖区古墩路 702 号紫金港科技城 3 幢 1201 室",
    "杭州市余杭区五常大道 181 号华立科技园 B 座 2 楼前台",
    "杭州市西湖区西溪路 525 号浙大科技园 A 楼",
    "杭州市拱墅区莫干山路 100 号耀江国际大厦 18 楼 1803",
    "杭州市西湖区天目山路 176 号数源软件园 8 号楼 302",
    "杭州市滨江区网商路 699 号 4 号楼北门快递柜旁",
};

const std::vector<std::string> kRemarks = {
    "不要辣", "少放盐，谢谢", "多加葱花", "放门口就行，别敲门", "米饭多给一份",
    "微辣，不要香菜", "请送到前台，谢谢！", "餐具不要了，环保"};

const std::vector<std::string> kSources = {"微信小程序", "支付宝小程序", "墨凡托App", "H5点餐"};

const std::vector<std::string> kRefundReasons = {"商家出餐太慢", "不想要了", "地址填错了",
                                                 "菜品少送了", "重复下单"};

// The kind of order, decided first because the rest depends on it.
enum class Kind { kNow, kBooked, kSelfPickup };

}  // namespace

// Converts in the local time zone via localtime_r, and the result must fit the 64-byte buffer.
std::string FormatTime(std::time_t t, const char* format) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// All randomness comes from rng_, so the same seed with the same calls in the same order yields
// the same orders.
OrderGenerator::OrderGenerator(unsigned seed) : rng_(seed) {}

int OrderGenerator::Uniform(int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng_);
}

// True when a 1–100 roll is at most `percent`, so Chance(0) never fires, Chance(100) always does,
// and Chance(30) fires on 30 of the 100 values.
bool OrderGenerator::Chance(int percent) { return Uniform(1, 100) <= percent; }

std::string OrderGenerator::RefundReason() { return Pick(kRefundReasons); }

// Make leaves id, order_no, order_num and restaurant_number at their defaults. The order of draws
// below fixes what a given seed produces.
Order OrderGenerator::Make(const Shop& shop, std::time_t placed) {
  Order o;
  o.shop_id = shop.id;
  o.shop_name = shop.name;
  o.order_date = FormatTime(placed);
  o.customer_id = Uniform(100000, 999999);
  o.customer_name = Pick(kCustomers);
  char phone[16];
  // "1", one digit from 3–9, one from 0–9 and eight zero-padded digits make an 11-digit number,
  // which fits the 16-byte buffer.
  std::snprintf(phone, sizeof phone, "1%d%d%08d", Uniform(3, 9), Uniform(0, 9),
                Uniform(0, 99999999));
  o.phone = phone;
  o.address = Pick(kAddresses);
  char position[32];
  // Gives longitudes 120.060000 to 120.160000 and latitudes 30.250000 to 30.300000.
  std::snprintf(position, sizeof position, "120.%06d", Uniform(60000, 160000));
  o.longitude = position;
  std::snprintf(position, sizeof position, "30.%06d", Uniform(250000, 300000));
  o.latitude = position;
  o.customer_order_total = Uniform(1, 40);
  o.show_whole_phone = Chance(70) ? "0" : "1";
  o.from_type = Pick(kSources);
  o.printer_tip_name = "墨凡托外卖";
  o.configmemo = shop.id == "101" ? "本店菜品均为现炒，高峰期请耐心等待" : "";
  if (Chance(40)) o.memo = Pick(kRemarks);

  // Rolls 1–15 make a self-pickup order (15 %), 16–30 a booked one (15 %) and the rest an
  // immediate one (70 %).
  const int roll = Uniform(1, 100);
  const Kind kind = roll <= 15 ? Kind::kSelfPickup : roll <= 30 ? Kind::kBooked : Kind::kNow;
  switch (kind) {
    case Kind::kSelfPickup: {
      o.is_selftake = "1";
      o.delivery_mode = "0";
      // ready in 20 to 40 minutes, on a five-minute mark
      const std::time_t ready = (placed + 60 * Uniform(20, 40)) / 300 * 300;
      o.delivery_date = FormatTime(ready, "%H:%M");
      break;
    }
    case Kind::kBooked: {
      o.is_book = "1";
      // Two to five hours ahead, floored to a multiple of 900 s, a quarter hour.
      const std::time_t at = (placed + 3600 * Uniform(2, 5)) / 900 * 900;
      o.delivery_date = FormatTime(at, "%Y-%m-%d %H:%M");
      break;
    }
    case Kind::kNow:
      o.delivery_date = "立即送达";
      break;
  }
  // Only delivered orders draw a delivery mode, so self-pickup keeps delivery_mode "0".
  if (o.is_selftake == "0") {
    o.delivery_mode = Chance(60) ? "1" : "2";
    // The courier's claim code is for the platform's couriers.
    o.show_qiangdan_qrcode = o.delivery_mode == "1" ? "1" : "0";
    // One in five orders has is_upstairs "0". Of the rest, one in ten gets delivery upstairs.
    if (Chance(20)) o.is_upstairs = "0";
    else if (Chance(10)) o.is_delivery_upstairs = "1";
  }
  // The extra fields come together: cutlery count and spare phone always, and an invoice title
  // half the time.
  if (Chance(30)) {
    o.order_field.push_back({"餐具数量", std::to_string(Uniform(1, 4)) + " 份"});
    o.order_field.push_back({"备用电话", "0571-8888" + std::to_string(Uniform(1000, 9999))});
    if (Chance(50)) o.order_field.push_back({"发票抬头", "杭州墨凡托网络科技有限公司"});
  }
  o.pay_type = Chance(15) ? "货到付款" : "在线支付";

  AddGoods(shop, &o);
  AddMoney(&o);
  return o;
}

void OrderGenerator::AddGoods(const Shop& shop, Order* o) {
  std::vector<const Dish*> plain;
  std::vector<const Dish*> sets;
  // A dish with set parts counts as a set menu, and every other dish as plain.
  for (const Dish& d : shop.menu) (d.set_parts.empty() ? plain : sets).push_back(&d);

  // One to four different dishes, sometimes a set menu among them.
  std::vector<const Dish*> chosen;
  if (!sets.empty() && Chance(25)) chosen.push_back(Pick(sets));
  // A chosen set takes one of the 1–4 slots, but at least one plain dish is always added. A draw
  // of 1 with a set therefore still gives two dishes.
  const int count = std::max(1, Uniform(1, 4) - static_cast<int>(chosen.size()));
  // Shuffling and taking the first `count` gives distinct plain dishes. A short menu gives fewer,
  // and a menu with no plain dishes and no set chosen gives no items.
  std::shuffle(plain.begin(), plain.end(), rng_);
  for (int i = 0; i < count && i < static_cast<int>(plain.size()); ++i) chosen.push_back(plain[i]);

  // Larger orders are sometimes packed in two or three bags.
  int pockets = 1;
  // Thirty percent of multi-dish orders are split into bags. Those with four or more dishes get
  // three bags 40 % of the time, otherwise two.
  if (chosen.size() >= 2 && Chance(30)) pockets = chosen.size() >= 4 && Chance(40) ? 3 : 2;

  int setNumber = 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const Dish& dish = *chosen[i];
    const int roll = Uniform(1, 100);
    // The quantity is 1 for 70 % of rolls, 2 for 25 % and 3 for 5 %.
    const int quantity = roll <= 70 ? 1 : roll <= 95 ? 2 : 3;
    // Dishes are dealt round robin, so with three bags dishes 0, 1, 2 and 3 go to bags 1, 2, 3 and
    // 1.
    const std::string pocket = std::to_string(1 + static_cast<int>(i) % pockets);
    OrderLine line;
    line.food_name = dish.name;
    line.price_cents = dish.price_cents;
    line.quantity = quantity;
    line.type_id = dish.type_id;
    line.pocket_id = pocket;
    if (dish.set_parts.empty()) {
      o->items.push_back(line);
      continue;
    }
    // The set line, then its parts at no extra price.
    const std::string setId = std::to_string(900 + ++setNumber);
    line.foodpackage_id = setId;
    line.is_foodpackage = "1";
    o->items.push_back(line);
    for (const SetPart& part : dish.set_parts) {
      // When a part is not on the menu, it takes the set's type_id.
      const Dish* partDish = FindDish(shop, part.dish);
      OrderLine p;
      p.food_name = part.dish + "（套餐）";
      p.price_cents = 0;
      // The part count scales with the number of sets, so two sets of a one-per-set part give 2.
      p.quantity = part.quantity * quantity;
      p.type_id = partDish != nullptr ? partDish->type_id : dish.type_id;
      p.foodpackage_id = setId;
      p.pocket_id = pocket;
      o->items.push_back(p);
    }
  }
}

// For example, goods of 2000 plus delivery 300 and packing 100 make 2400; a coupon of 500 and the
// member discount of 200 then leave 1700.
void OrderGenerator::AddMoney(Order* o) {
  int goods = 0;
  // Set parts are priced at 0, so only the set line adds to the goods total.
  for (const OrderLine& line : o->items) goods += line.price_cents * line.quantity;

  int total = goods;
  if (Chance(20)) {
    // A shop-wide discount, given as a rate in tenths (8.8 = 88 %).
    const int rate = Chance(50) ? 88 : 95;
    o->discount = rate == 88 ? "8.8" : "9.5";
    // The rate is applied with rounding to the nearest cent, for example 2850 × 88 = 250800, plus
    // 50 and divided by 100, gives 2508.
    total = (goods * rate + 50) / 100;
  }
  if (o->is_selftake == "0") {
    // Delivery is a whole 3.00 to 6.00 and is charged only on delivered orders.
    o->delivery_cents = 100 * Uniform(3, 6);
    total += o->delivery_cents;
  }
  if (Chance(70)) {
    const int packing = Chance(50) ? 100 : 200;
    o->is_dabao = "1";
    o->dabao_money = FormatCents(packing);
    total += packing;
  }
  if (Chance(25)) {
    const bool cutlery = Chance(50);
    const int amount = cutlery ? 100 : 300;
    o->addservice.push_back({cutlery ? "餐具费" : "加急配送", FormatCents(amount)});
    total += amount;
  }
  // The thresholds test the goods before the discount, and at most one of the two promotions
  // applies, with the 60 tier tried first.
  if (goods >= 6000 && Chance(60)) {
    o->promotion = "满60减12:12";
    total -= 1200;
  } else if (goods >= 3000 && Chance(50)) {
    o->promotion = "满30减5:5";
    total -= 500;
  }
  if (Chance(15)) {
    o->is_member_discount = "1";
    o->member_discount = "2.00";
    total -= 200;
  }
  if (Chance(10)) {
    o->is_firstcut = "1";
    o->firstcut_value = "3.00";
    total -= 300;
  }
  if (Chance(20)) {
    o->coupon_cents = Chance(50) ? 300 : 500;
    total -= o->coupon_cents;
  }
  if (goods >= 5000 && Chance(40)) o->manzeng_name = "满50赠饮品一份";
  // The deductions can push the total to zero or below, so the price is held at 1 cent or more.
  o->price_cents = std::max(total, 1);
}

}  // namespace sandbox
