// The printed documents, composed into printer bytes without touching a
// printer, so they can be checked and timed on their own:
//
//   cashier receipt (收银小票)   one copy of ESC/POS bytes
//   refund receipt  (退款小票)   the cashier receipt under a refund notice
//   kitchen tickets (派工单)     the tickets one kitchen printer receives
//   labels          (标签)       TSPL writes, one label per unit ordered
//
// Settings are read with GetParam at the point where a line needs them.
// CPosPrinter's Print* members open the ports, write these bytes and close.
//
// Threads: any thread; each call works on the record it is given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "order/cwaimaiorder.h"
#include "tool/settings.h"

namespace pos::receipts {

// One copy of the cashier receipt (or, with `refund`, of the refund
// receipt): from ESC @ to the cut. Masks `order.phone` in place when the
// order asks for it, as the printed copy shows it.
std::string ShouyinCopy(CWaimaiOrder& order, bool refund);

// The phone as printed when the whole number must not show: four
// characters from the fourth replaced by "****" ("****" alone when the
// number has fewer than three characters).
std::string MaskPhone(const std::string& phone);

// The items a kitchen printer receives (all, or those of its categories).
std::vector<WaimaiOrderItem> ChufangItems(const CWaimaiOrder& order, const ChufangPrinter& printer);

// Everything one kitchen printer prints for the order, from its first
// ESC @ to the closing ESC @; empty when it gets no items.
std::string ChufangTickets(const CWaimaiOrder& order, const ChufangPrinter& printer,
                           const std::vector<WaimaiOrderItem>& items);

// One label's writes in order: the setup block, the text block, "PRINT 1",
// "CLS".
struct LabelWrites {
  std::vector<std::string> writes;
};

// The most labels one item gets; a larger quantity is logged and printed
// this many times.
inline constexpr long kMaxLabelsPerItem = 999;

// Every label of the order under the current label settings, one at a
// time, so a job holds one label in memory. Every text box stays inside
// the label: on sizes too small for the usual layout the goods name drops
// to single height, a long head line gives way to the counter and the
// order number loses its caption.
void ForEachLabel(const CWaimaiOrder& order, const std::function<void(const LabelWrites&)>& write);
// The same labels collected in a list.
std::vector<LabelWrites> Labels(const CWaimaiOrder& order);

}  // namespace pos::receipts
