// CWaimaiOrderItemUI: one row of the order list ("WaimaiOrderItem", built
// from "waimai_order_item.xml"). It keeps the row's order keys as sent by
// the platform and shows them: customer, address, price, running number and
// order number, delivery details, the self-pickup and booking marks, the
// refund state line and the action buttons that fit the list state the row
// was made in, and the shop's name when the account serves several shops.
// The main window handles the buttons' clicks and reads the
// row's id and order_no for them.
//
// Threads: UI thread only.
#pragma once

#include <rapidjson/document.h>

#include <string>

#include "uilib/uilib.h"

class CWaimaiOrderItemUI : public CVerticalLayoutUI {
 public:
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  // Keeps the row object's keys and sets every text, mark and button of the
  // row. Keys are read with the platform's text rule (numbers become text);
  // refund_status counts only as a string. `row` may be anything: what is
  // not an object gives empty texts.
  void SetData(const rapidjson::Value& row);

  int GetStatus() const { return status; }
  void SetStatus(int value) { status = value; }

  // The row's order keys, UTF-8, in the platform's key names.
  std::string customer_name;
  std::string address;
  std::string customer_phone;
  std::string price;
  std::string order_no;
  std::string order_num;
  std::string order_date;
  std::string is_selftake;
  std::string delivery_time;
  std::string restaurant_number;
  std::string id;
  std::string from_type;
  std::string is_book;
  std::string delivery_mode;
  // The shop's name, when the platform's row carries it; shown only for an
  // account with more than one shop.
  std::string shop_name;
  // The list state (1 to 7) the row was made in.
  int status = 1;

 private:
  void SetLabel(const wchar_t* name, const std::string& utf8);
  void Show(const wchar_t* name, bool visible);
};
