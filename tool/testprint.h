// Test prints: a short made-up order printed through the same port choice
// and print functions as a real order, so a shop can check a printer set-up
// without waiting for an order.
//
//   PrintTestShouyin   the cashier receipt path (setting_printer_leixing ...)
//   PrintTestBiaoqian  the label path (setting_biaoqian_printer_leixing ...)
//   PrintTestChufang   the kitchen path: every kitchen printer of the list
//   PrintTestChufangOne  one kitchen printer record, as the kitchen path
//                        prints on each printer
//
// The sample carries goods of the categories the printer (or the label
// filter) is set to, so a category filter does not leave it blank.
//
// Threads: any thread (print jobs block until the printer has taken the
// bytes or failed; call them off the UI thread). Each call uses its own
// CPosPrinter and its own sample.
#pragma once

#include <string>
#include <vector>

#include "order/cwaimaiorder.h"
#include "tool/settings.h"

namespace pos {

// The sample: two ordinary goods without a category, then one goods line
// per id of `typeIds` (at most three), named after the category when the
// goods category list knows it.
CWaimaiOrder TestPrintOrder(const std::vector<std::string>& typeIds);

void PrintTestShouyin();
void PrintTestBiaoqian();
void PrintTestChufang();
void PrintTestChufangOne(const ChufangPrinter& printer);

}  // namespace pos
