// COrderEvents: pushed order events on the main window — the list
// refreshed in place, the count badges, and the desktop notification of
// new orders.
//
// Sections: shared state · creation · messages · the list and the badges ·
// notifications · the title.
#include "wnd/corderevents.h"

#include <mutex>
#include <utility>

#include "control/orderlistui.h"
#include "network/apireply.h"
#include "network/cmorvantohttpclient.h"
#include "order/cwaimaiorder.h"
#include "platform/notification.h"
#include "tool/logging.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"
#include "tool/textcodec.h"

namespace {

constexpr int kStatusNew = 1;
constexpr int kStatusConfirmed = 2;
constexpr int kStatusDelivery = 3;
constexpr int kStatusCancelled = 6;
constexpr int kStatusRefund = 7;

// At most this many new orders get a notification each; more at once get
// one that counts them.
constexpr std::size_t kNotificationsPerFetch = 3;

const char* BadgeOf(int status) {
  switch (status) {
    case kStatusNew: return "waimai_open_badge";
    case kStatusRefund: return "waimai_refund_badge";
    default: return nullptr;
  }
}

// Whether an event of `type` changes the list of `status`.
bool Changes(int type, int status) {
  switch (type) {
    case 1: return status == kStatusNew;
    // a cancelled order leaves the state it was in
    case 2:
      return status == kStatusNew || status == kStatusConfirmed || status == kStatusDelivery ||
             status == kStatusCancelled;
    case 3: return status == kStatusRefund;
    default: return false;
  }
}

CDuiString U(const std::string& utf8) { return CDuiString::FromUtf8(utf8); }

}  // namespace

// ---------------------------------------------------------------------------
// shared state

struct COrderEvents::Shared {
  std::mutex mutex;
  bool alive = true;
  // the replies of badge fetches, by state, until the UI thread takes them
  std::map<int, std::string> replies;
};

// ---------------------------------------------------------------------------
// creation

COrderEvents::COrderEvents(CPaintManagerUI& pm, HWND window, ShowOrderHandler showOrder)
    : pm_(pm), window_(window), showOrder_(std::move(showOrder)), shared_(std::make_shared<Shared>()) {
  pm_.AddPreMessageFilter(this);
  if (OrderListUI* list = List()) {
    list->SetFilledHandler([this](int status, int page, long long count, const std::string& reply) {
      OnListFilled(status, page, count, reply);
    });
  }
}

COrderEvents::~COrderEvents() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->alive = false;
  }
  if (OrderListUI* list = List()) list->SetFilledHandler(nullptr);
  pm_.RemovePreMessageFilter(this);
}

void COrderEvents::Start() {
  // the list loads its first page of its state already; its fill counts it
  const int showing = List() ? List()->GetStatus() : 0;
  if (showing != kStatusNew) FetchCount(kStatusNew);
  if (showing != kStatusRefund) FetchCount(kStatusRefund);
}

OrderListUI* COrderEvents::List() const {
  CControlUI* control = pm_.FindControl(L"orderlist");
  return control ? static_cast<OrderListUI*>(control->GetInterface(L"WaimaiOrderList")) : nullptr;
}

// ---------------------------------------------------------------------------
// messages

LRESULT COrderEvents::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  switch (uMsg) {
    case WM_ORDER_EVENT:
      bHandled = true;
      OnOrderEvent(static_cast<int>(wParam));
      return 1;
    case kCountReadyMessage:
      bHandled = true;
      OnCountReady(static_cast<int>(wParam), static_cast<long long>(lParam));
      return 0;
    case kNotificationClickedMessage:
      bHandled = true;
      OnNotificationClicked(wParam);
      return 0;
    case kNotificationFailedMessage:
      bHandled = true;
      MarkTitle(true);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_KEYDOWN:
      // the operator is at the window: the title has said its piece
      if (titleMarked_) MarkTitle(false);
      return 0;
    default:
      return 0;
  }
}

void COrderEvents::OnOrderEvent(int type) {
  if (type < 1 || type > 3) {
    POS_LOG("order event of unknown type " << type << " ignored");
    return;
  }
  // The states whose badge the event changes, and whether the list's own
  // refresh brings their count (and, for the first page of 新订单, its rows).
  OrderListUI* list = List();
  const int showing = list ? list->GetStatus() : 0;
  const bool refreshing = list && Changes(type, showing);
  if (refreshing) list->Refresh();
  const int badge = type == 3 ? kStatusRefund : kStatusNew;
  const bool listBringsRows = refreshing && showing == kStatusNew && list->GetPage() == 1;
  if (type == 1 && pos::GetParam(pos::kSettingIsNewWaimaiDialog) == "1") {
    if (listBringsRows) {
      announceOnListFill_ = true;
    } else if (announceFrom_ == 0) {
      // the next fetch of 新订单 started from now on shows the new order
      announceFrom_ = fetchNumber_[kStatusNew] + 1;
    }
  }
  const bool listBringsCount = refreshing && showing == badge;
  const bool fetchForRows = badge == kStatusNew && !listBringsRows && announceFrom_ != 0;
  if (!listBringsCount || fetchForRows) FetchCount(badge);
}

void COrderEvents::OnListFilled(int status, int page, long long count, const std::string& reply) {
  SetBadge(status, count);
  if (status != kStatusNew || page != 1) return;
  const bool announce = std::exchange(announceOnListFill_, false);
  TakeNewOrderList(reply, true, count, announce);
}

// ---------------------------------------------------------------------------
// the list and the badges

void COrderEvents::FetchCount(int status) {
  if (fetching_[status]) {
    // one at a time per state; the one after it sees the newest state
    fetchAgain_[status] = true;
    return;
  }
  fetching_[status] = true;
  const long long number = ++fetchNumber_[status];
  std::shared_ptr<Shared> shared = shared_;
  const HWND window = window_;
  OrderListUI::RunInBackground([shared, window, status, number] {
    std::string reply;
    CMorvantoHttpClient::Request(OrderListUI::EndpointFor(status), {{"page", "1"}}, reply);
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (!shared->alive) return;
      shared->replies[status] = std::move(reply);
    }
    ::PostMessage(window, kCountReadyMessage, static_cast<WPARAM>(status), static_cast<LPARAM>(number));
  });
}

void COrderEvents::OnCountReady(int status, long long fetch) {
  std::string reply;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    reply.swap(shared_->replies[status]);
  }
  fetching_[status] = false;

  long long count = 0;
  const bool counted = OrderListUI::ReadReplyCount(reply, &count);
  if (counted) {
    SetBadge(status, count);
  } else {
    POS_LOG("the count of orders in state " << status << " could not be read; the badge stays as it was");
  }

  if (status == kStatusNew) {
    const bool announce = announceFrom_ != 0 && fetch >= announceFrom_;
    if (announce) announceFrom_ = 0;
    TakeNewOrderList(reply, counted, count, announce);
  }

  if (fetchAgain_[status]) {
    fetchAgain_[status] = false;
    FetchCount(status);
  }
}

void COrderEvents::TakeNewOrderList(const std::string& reply, bool counted, long long count, bool announce) {
  // the new orders on the first page, and which of them were not there before
  std::vector<NewOrder> fresh;
  std::vector<NewOrder> rows;
  rapidjson::Document doc;
  std::string errmsg;
  if (counted && pos::CheckEnvelope(reply, doc, &errmsg) == pos::EnvelopeCheck::kAccepted) {
    const rapidjson::Value* list = pos::JsonMember(pos::JsonMember(&doc, "data"), "rows");
    if (list && list->IsArray()) {
      for (const rapidjson::Value& row : list->GetArray()) {
        NewOrder order{pos::JsonValueText(pos::JsonMember(&row, "id")),
                       pos::JsonValueText(pos::JsonMember(&row, "order_no")),
                       pos::JsonValueText(pos::JsonMember(&row, "order_num")),
                       pos::JsonValueText(pos::JsonMember(&row, "restaurant_number")),
                       pos::JsonValueText(pos::JsonMember(&row, "price"))};
        if (!order.id.empty()) rows.push_back(std::move(order));
      }
    }
  }
  for (const NewOrder& row : rows) {
    if (knownNewLoaded_ && knownNew_.count(row.id) == 0) fresh.push_back(row);
  }
  const bool firstLook = !knownNewLoaded_ && counted;
  const bool grew = counted && count > lastNewCount_;
  for (const NewOrder& row : rows) knownNew_.insert(row.id);
  if (counted) {
    knownNewLoaded_ = true;
    lastNewCount_ = count;
  }

  if (!announce || pos::GetParam(pos::kSettingIsNewWaimaiDialog) != "1") return;
  if (!fresh.empty()) {
    AnnounceNewOrders(fresh);
  } else if (firstLook || !counted || grew) {
    // nothing to compare with, or the new one is not on the first page:
    // say only that one came
    AnnounceNewOrders({});
  }
  // else the event named an order already announced (a repeat)
}

void COrderEvents::SetBadge(int status, long long count) {
  const char* name = BadgeOf(status);
  CControlUI* badge = name ? pm_.FindControl(U(name)) : nullptr;
  if (!badge) return;
  badge->SetText(U(count > 99 ? std::string("99+") : std::to_string(count)));
  badge->SetVisible(count > 0);
}

// ---------------------------------------------------------------------------
// notifications

void COrderEvents::AnnounceNewOrders(const std::vector<NewOrder>& orders) {
  pos::platform::DesktopNotification base;
  base.window = static_cast<pos::platform::WindowHandle>(window_);
  base.clickMessage = kNotificationClickedMessage;
  base.failedMessage = kNotificationFailedMessage;

  if (orders.empty() || orders.size() > kNotificationsPerFetch) {
    pos::platform::DesktopNotification n = base;
    n.summary = "您有新的外卖订单";
    n.body = orders.empty() ? "请及时处理" : "共 " + std::to_string(orders.size()) + " 个新订单，请及时处理";
    n.tag = 0;  // a click shows the list of new orders
    pos::platform::ShowDesktopNotification(n);
    return;
  }
  // The detail names the shop; it is fetched off the UI thread, and the
  // notification goes out from there.
  for (const NewOrder& order : orders) {
    pos::platform::DesktopNotification n = base;
    n.tag = nextTag_++;
    clickTargets_[n.tag] = std::make_pair(order.id, order.orderNo);
    OrderListUI::RunInBackground([n, order]() mutable {
      CWaimaiOrder detail;
      std::string number = order.number;
      std::string orderNum = order.orderNum;
      std::string price = order.price;
      std::string shop;
      if (detail.InitData(order.id, order.orderNo)) {
        if (!detail.restaurant_number.empty()) number = detail.restaurant_number;
        if (!detail.order_num.empty()) orderNum = detail.order_num;
        price = pos::FormatMoney(detail.price);
        shop = detail.shop_name;
      }
      n.summary = "新订单" + (number.empty() ? std::string() : " #" + number) + (shop.empty() ? "" : " · " + shop);
      n.body = "订单号 " + (orderNum.empty() ? order.orderNo : orderNum) +
               (price.empty() ? std::string() : "\n金额 ￥" + price) + "\n请及时处理";
      pos::platform::ShowDesktopNotification(n);
    });
  }
}

void COrderEvents::OnNotificationClicked(std::uintptr_t tag) {
  auto it = clickTargets_.find(tag);
  if (it == clickTargets_.end()) {
    if (showOrder_) showOrder_("", "");
    return;
  }
  if (showOrder_) showOrder_(it->second.first, it->second.second);
}

// ---------------------------------------------------------------------------
// the title

void COrderEvents::MarkTitle(bool mark) {
  if (mark == titleMarked_) return;
  if (mark) {
    title_ = ::GetWindowText(window_);
    ::SetWindowText(window_, U("【新订单】" + title_.ToUtf8()));
  } else {
    ::SetWindowText(window_, title_);
  }
  titleMarked_ = mark;
}
