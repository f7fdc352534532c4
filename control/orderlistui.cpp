// OrderListUI: loading a page of orders on a loader thread, handing the
// reply to the UI thread, building the rows and the paging.
//
// Sections: shared state and loader bookkeeping · the control · loading ·
// filling · paging.
#include "control/orderlistui.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cwchar>
#include <map>
#include <mutex>
#include <utility>

#include "control/cdialogbuilder_callback_ex.h"
#include "control/cwaimaiorderitemui.h"
#include "network/apireply.h"
#include "network/cmorvantohttpclient.h"
#include "tool/logging.h"
#include "tool/workers.h"

// ---------------------------------------------------------------------------
// shared state and loader bookkeeping

struct OrderListUI::Shared {
  std::mutex mutex;
  bool alive = true;      // false once the list is destroyed
  HWND host = nullptr;    // the window WM_ORDERLIST_LOADED goes to
  int status = 1;
  int page = 1;
  // The reply handed over by a loader thread, with the state and page it
  // was fetched for; pending until DoRefresh takes it.
  bool replyPending = false;
  int replyStatus = 0;
  int replyPage = 0;
  std::string reply;
};

namespace {

std::mutex g_loaderMutex;
std::condition_variable g_loaderDone;
int g_loaders = 0;

// Counts one loader thread for its lifetime.
class LoaderScope {
 public:
  LoaderScope() {
    std::lock_guard<std::mutex> lock(g_loaderMutex);
    ++g_loaders;
  }
  ~LoaderScope() {
    std::lock_guard<std::mutex> lock(g_loaderMutex);
    --g_loaders;
    g_loaderDone.notify_all();
  }
  LoaderScope(const LoaderScope&) = delete;
  LoaderScope& operator=(const LoaderScope&) = delete;
};

// count as the list shows it: an integer is read as its decimal text, a
// string as it is; then the leading digits count (none: 0). False when the
// member is missing or of any other kind.
bool ReadCount(const rapidjson::Value* value, long long* count) {
  std::string text;
  if (value && value->IsInt64()) {
    text = std::to_string(value->GetInt64());
  } else if (value && value->IsUint64()) {
    text = std::to_string(value->GetUint64());
  } else if (value && value->IsString()) {
    text = value->GetString();
  } else {
    return false;
  }
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = std::min<long long>(n * 10 + (c - '0'), INT_MAX);
  }
  *count = n;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// the control

OrderListUI::OrderListUI() : m_shared(std::make_shared<Shared>()) {}

OrderListUI::~OrderListUI() {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  m_shared->alive = false;
  m_shared->reply.clear();
  m_shared->replyPending = false;
}

LPCTSTR OrderListUI::GetClass() const { return L"WaimaiOrderList"; }

void* OrderListUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"WaimaiOrderList") == 0) return this;
  return CVerticalLayoutUI::GetInterface(pstrName);
}

int OrderListUI::GetStatus() const {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  return m_shared->status;
}

void OrderListUI::SetStatus(int status) {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  m_shared->status = status;
}

int OrderListUI::GetPage() const {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  return m_shared->page;
}

void OrderListUI::SetPage(int page) {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  m_shared->page = page;
}

const char* OrderListUI::EndpointFor(int status) {
  switch (status) {
    case 1: return "/order/getopenlist";
    case 2: return "/order/getconfirmedlist";
    case 3: return "/order/getdeliverylist";
    case 4: return "/order/getsucceededlist";
    case 5: return "/order/getfailedlist";
    case 6: return "/order/getcancelledlist";
    case 7: return "/order/getrefundorderlist";
    default: return nullptr;
  }
}

CControlUI* OrderListUI::FindInWindow(const wchar_t* name) const {
  return m_pManager ? m_pManager->FindControl(name) : nullptr;
}

void OrderListUI::EnableControl(const wchar_t* name, bool enable) const {
  if (CControlUI* control = FindInWindow(name)) control->SetEnabled(enable);
}

int OrderListUI::LoaderCount() {
  std::lock_guard<std::mutex> lock(g_loaderMutex);
  return g_loaders;
}

bool OrderListUI::WaitForLoaders(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(g_loaderMutex);
  return g_loaderDone.wait_for(lock, limit, [] { return g_loaders == 0; });
}

// ---------------------------------------------------------------------------
// loading

void OrderListUI::Reload() {
  m_keepView = false;
  SetVisible(false);
  if (CControlUI* loading = FindInWindow(L"main_orderlist_loading")) loading->SetVisible(true);
  if (CControlUI* empty = FindInWindow(L"main_orderlist_empty")) empty->SetVisible(false);
  if (CControlUI* failed = FindInWindow(L"main_orderlist_failed")) failed->SetVisible(false);
  auto* snapshot = new OrderListStatus;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->host = m_pManager ? m_pManager->GetPaintWindow() : nullptr;
    snapshot->status = m_shared->status;
    snapshot->page = m_shared->page;
  }
  StartLoad(m_shared, snapshot);
}

void OrderListUI::Refresh() {
  // hidden: a load is on its way, or the last one failed; either way the
  // loading indicator shows already
  if (!IsVisible()) {
    Reload();
    return;
  }
  m_keepView = true;
  auto* snapshot = new OrderListStatus;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->host = m_pManager ? m_pManager->GetPaintWindow() : nullptr;
    snapshot->status = m_shared->status;
    snapshot->page = m_shared->page;
  }
  StartLoad(m_shared, snapshot);
}

void OrderListUI::StartLoad(const std::shared_ptr<Shared>& shared, OrderListStatus* snapshot) {
  // Counted before the thread starts, so a wait that begins right after
  // Reload sees it.
  auto scope = std::make_shared<LoaderScope>();
  const int status = snapshot->status;
  const int page = snapshot->page;
  if (!pos::StartWorker("orderlist-load", [shared, snapshot, scope] { LoadThread(shared, snapshot); })) {
    // no thread: the fill reports the failed load as it would a failed exchange
    delete snapshot;
    HandOver(shared, status, page, std::string());
  }
}

void OrderListUI::RunInBackground(std::function<void()> work) {
  auto scope = std::make_shared<LoaderScope>();
  pos::StartWorker("orderlist-fetch", [work = std::move(work), scope] { work(); });
}

bool OrderListUI::ReadReplyCount(const std::string& reply, long long* count) {
  rapidjson::Document doc;
  std::string errmsg;
  if (pos::CheckEnvelope(reply, doc, &errmsg) != pos::EnvelopeCheck::kAccepted) return false;
  return ReadCount(pos::JsonMember(pos::JsonMember(&doc, "data"), "count"), count);
}

void OrderListUI::LoadThread(std::shared_ptr<Shared> shared, OrderListStatus* snapshot) {
  std::unique_ptr<OrderListStatus> owned(snapshot);
  std::string reply;
  if (const char* endpoint = EndpointFor(owned->status)) {
    // A failed exchange leaves the reply empty or partial; the fill reports it.
    CMorvantoHttpClient::Request(endpoint, {{"page", std::to_string(owned->page)}}, reply);
  }
  HandOver(shared, owned->status, owned->page, std::move(reply));
}

void OrderListUI::HandOverReply(int status, int page, std::string reply) {
  HandOver(m_shared, status, page, std::move(reply));
}

void OrderListUI::HandOver(const std::shared_ptr<Shared>& shared, int status, int page, std::string reply) {
  HWND host = nullptr;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    // the window is gone, or the operator moved on: a newer load is on its way
    if (!shared->alive || shared->status != status || shared->page != page) return;
    shared->reply = std::move(reply);
    shared->replyStatus = status;
    shared->replyPage = page;
    shared->replyPending = true;
    host = shared->host;
  }
  if (host) ::PostMessage(host, WM_ORDERLIST_LOADED, 0, 0);
}

// ---------------------------------------------------------------------------
// filling

void OrderListUI::DoRefresh() {
  std::string reply;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (!m_shared->replyPending) return;
    m_shared->replyPending = false;
    reply.swap(m_shared->reply);
    // fetched for a state or page left since: the newer load brings its own
    if (m_shared->replyStatus != m_shared->status || m_shared->replyPage != m_shared->page) return;
  }
  const bool keepView = std::exchange(m_keepView, false);
  if (keepView && reply == m_shownReply && IsVisible()) {
    // nothing changed: the rows (and whatever the operator is doing with
    // them) stay as they are
    long long count = 0;
    if (m_filled && ReadReplyCount(reply, &count)) m_filled(GetStatus(), GetPage(), count, reply);
    return;
  }
  // A reply that cannot be used shows why, with 重试 (main_orderlist_retry,
  // the window's); a refresh nobody asked for keeps the rows shown instead.
  rapidjson::Document doc;
  std::string errmsg;
  std::string failure;
  long long count = 0;
  const rapidjson::Value* data = nullptr;
  switch (pos::CheckEnvelope(reply, doc, &errmsg)) {
    case pos::EnvelopeCheck::kSyntaxError:
      POS_LOG("parse response error!");
      failure = reply.empty() ? "网络请求出错，请重试" : "平台的应答无法读取，请重试";
      break;
    case pos::EnvelopeCheck::kIncomplete:
      POS_LOG("json error!");
      failure = "平台的应答无法读取，请重试";
      break;
    case pos::EnvelopeCheck::kRefused:
      POS_LOG("response failed! message:" << errmsg);
      failure = errmsg.empty() ? "平台拒绝了请求，请重试" : errmsg;
      break;
    case pos::EnvelopeCheck::kAccepted:
      data = pos::JsonMember(&doc, "data");
      if (!ReadCount(pos::JsonMember(data, "count"), &count)) {
        POS_LOG("count error! the list reply has no usable count");
        failure = "平台的应答无法读取，请重试";
      }
      break;
  }
  if (!failure.empty()) {
    ShowFailure(keepView, failure);
    return;
  }
  m_shownReply.clear();
  const SIZE scroll = GetScrollPos();
  RemoveAll();
  m_pageCount = static_cast<int>(std::max<long long>(1, (count + kRowsPerPage - 1) / kRowsPerPage));

  int page = GetPage();
  if (page <= 1) {
    page = 1;
    EnableControl(L"waimai_order_list_last", false);
  }
  if (page >= m_pageCount) {
    page = m_pageCount;
    EnableControl(L"waimai_order_list_next", false);
  }
  if (page > 1) EnableControl(L"waimai_order_list_last", true);
  if (page < m_pageCount) EnableControl(L"waimai_order_list_next", true);
  SetPage(page);
  if (CControlUI* label = FindInWindow(L"waimai_order_list_page")) {
    label->SetText(CDuiString::FromUtf8("第 " + std::to_string(page) + "页/共 " + std::to_string(m_pageCount) + "页"));
  }

  const rapidjson::Value* rows = pos::JsonMember(data, "rows");
  if (rows && rows->IsArray()) {
    const int status = GetStatus();
    CDialogBuilderCallbackEx callback;
    CDialogBuilder builder;
    bool loaded = false;
    for (const rapidjson::Value& element : rows->GetArray()) {
      // the first row reads the layout; the others are built from it again
      CControlUI* control = loaded ? builder.Create(&callback, m_pManager)
                                   : builder.Create(L"waimai_order_item.xml", &callback, m_pManager);
      loaded = true;
      auto* row = control ? static_cast<CWaimaiOrderItemUI*>(control->GetInterface(L"WaimaiOrderItem")) : nullptr;
      if (!row) {
        POS_LOG("create waimai_order_item fail!");
        delete control;
        continue;
      }
      row->SetStatus(status);
      row->SetData(element);
      Add(row);
    }
  }

  if (keepView) {
    // lay the new rows out now, so the scroll range is theirs, then go back
    // to where the operator was
    SetPos(GetPos(), false);
    SetScrollPos(scroll);
  } else {
    SetScrollPos(SIZE{0, 0});
  }
  SetVisible(true);
  if (CControlUI* loading = FindInWindow(L"main_orderlist_loading")) loading->SetVisible(false);
  if (CControlUI* failed = FindInWindow(L"main_orderlist_failed")) failed->SetVisible(false);
  if (CControlUI* empty = FindInWindow(L"main_orderlist_empty")) empty->SetVisible(GetCount() == 0);
  m_shownReply = reply;
  if (m_filled) m_filled(GetStatus(), page, count, reply);
}

void OrderListUI::ShowFailure(bool keepView, const std::string& failure) {
  if (keepView && IsVisible()) return;  // the rows shown stay; the next load tries again
  m_shownReply.clear();
  RemoveAll();
  SetVisible(false);
  if (CControlUI* loading = FindInWindow(L"main_orderlist_loading")) loading->SetVisible(false);
  if (CControlUI* empty = FindInWindow(L"main_orderlist_empty")) empty->SetVisible(false);
  if (CControlUI* text = FindInWindow(L"main_orderlist_failed_text")) text->SetText(CDuiString::FromUtf8(failure));
  if (CControlUI* failed = FindInWindow(L"main_orderlist_failed")) failed->SetVisible(true);
}

// ---------------------------------------------------------------------------
// paging

void OrderListUI::PrevPage() {
  int page = GetPage() - 1;
  if (page <= 1) {
    page = 1;
    EnableControl(L"waimai_order_list_last", false);
  }
  SetPage(page);
  Reload();
}

void OrderListUI::NextPage() {
  int page = GetPage() + 1;
  if (page >= m_pageCount) {
    page = m_pageCount;
    EnableControl(L"waimai_order_list_next", false);
  }
  SetPage(page);
  Reload();
}
