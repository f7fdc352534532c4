// OrderGenerator: makes realistic orders for a shop of the catalogue.
//
// An order has one to four dishes, sometimes a set menu with its parts,
// sometimes several pockets (bags); a remark now and then; self-pickup and
// booked orders; cash on delivery; and the whole range of money lines: a
// percentage discount, a spend-and-save reduction, member and first-order
// reductions, coupons, packing and delivery fees, added services and a free
// gift. The total the customer pays is computed from those lines, so every
// receipt adds up. The store gives the order its numbers and state.
//
// The same seed gives the same sequence of orders.
// Threads: one thread at a time (the store holds its lock while calling).
#pragma once

#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "sandboxcatalogue.h"
#include "order.h"

namespace sandbox {

class OrderGenerator {
 public:
  explicit OrderGenerator(unsigned seed);

  // A new order of `shop` placed at `placed`, without id, numbers or state.
  Order Make(const Shop& shop, std::time_t placed);

  // A customer's reason for asking for a refund.
  std::string RefundReason();

  // Random helpers for the store's own choices.
  int Uniform(int low, int high);  // inclusive
  bool Chance(int percent);

 private:
  template <typename T>
  const T& Pick(const std::vector<T>& values) {
    return values[static_cast<std::size_t>(Uniform(0, static_cast<int>(values.size()) - 1))];
  }

  void AddGoods(const Shop& shop, Order* order);
  void AddMoney(Order* order);

  std::mt19937 rng_;
};

// Local time as "YYYY-MM-DD HH:MM:SS" (or with another strftime format).
std::string FormatTime(std::time_t t, const char* format = "%Y-%m-%d %H:%M:%S");

}  // namespace sandbox
