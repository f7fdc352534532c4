// CDemoWnd: layout, order rows, title-bar buttons, hit test and the worker.
#include "cdemownd.h"

#include <chrono>
#include <cwchar>
#include <string>

// Setting the stop flag ends the worker within one 60 ms sleep. The join keeps the thread, whose
// loop reads m_stop through this, from outliving the window.
CDemoWnd::~CDemoWnd() {
  m_stop = true;
  if (m_worker.joinable()) m_worker.join();
}

// The system caption is removed so the skin draws its own title bar, and OnHitTest then supplies
// dragging and sizing.
LRESULT CDemoWnd::OnCreate() {
  ::SetWindowLong(m_hWnd, GWL_STYLE, (::GetWindowLong(m_hWnd, GWL_STYLE) & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  m_pm.Init(m_hWnd);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(L"demo/demo.xml", nullptr, &m_pm);
  // On failure, AddNotifier and FillOrders are skipped, so the window has no notifications and no
  // rows.
  if (!m_pm.AttachDialog(root)) return 0;  // no skin: an empty window, still usable
  m_pm.AddNotifier(this);
  FillOrders();
  return 0;
}

// Rows need a container named "orderlist". If a row cannot be built, filling stops and the rows
// already added stay. The sample data cycles: for i = 7 the row shows "#8", customers[2],
// streets[3] and the price 18 + 21 = "￥39.50".
void CDemoWnd::FillOrders() {
  auto* list = static_cast<CContainerUI*>(m_pm.FindControl(L"orderlist"));
  if (!list) return;
  const wchar_t* customers[] = {L"王先生", L"李女士", L"张同学", L"赵老师", L"陈师傅"};
  const wchar_t* streets[] = {L"望京街道 10 号", L"中关村大街 27 号", L"建国路 88 号", L"学院路 5 号"};
  CDialogBuilder builder;
  for (int i = 0; i < 20; ++i) {
    // Only the first Create names the row file. Later rows call the same builder without one.
    CControlUI* row = i == 0 ? builder.Create(L"demo/order_row.xml", nullptr, &m_pm, list)
                             : builder.Create(nullptr, &m_pm, list);
    if (!row) return;
    // Each row must answer "Container" and hold the four named sub-controls, because the lookups
    // below are not checked.
    auto* container = static_cast<CContainerUI*>(row->GetInterface(L"Container"));
    container->FindSubControl(L"row_number")->SetText(CDuiString(L"#" + std::to_wstring(i + 1)));
    container->FindSubControl(L"row_customer")->SetText(customers[i % 5]);
    container->FindSubControl(L"row_price")->SetText(CDuiString(L"￥" + std::to_wstring(18 + i * 3) + L".50"));
    container->FindSubControl(L"row_address")
        ->SetText(CDuiString(std::wstring(L"北京市朝阳区") + streets[i % 4] + L"，备注：不要辣，多放葱花"));
  }
}

// Pages outside 0..2 are ignored. The page itself is switched by the selectchanged branch of
// Notify, which maps the option names to tab indexes 0..2.
void CDemoWnd::ShowPage(int page) {
  const wchar_t* tabs[] = {L"tab_controls", L"tab_orders", L"tab_about"};
  if (page < 0 || page > 2) return;
  if (auto* option = static_cast<COptionUI*>(m_pm.FindControl(tabs[page]))) option->Selected(true, true);
}

void CDemoWnd::SetStatus(const CDuiString& text) {
  if (CControlUI* status = m_pm.FindControl(L"status")) status->SetText(text);
}

// Any earlier worker is joined first, so only one runs at a time. The thread gets the handle by
// value and posts 0, 5, …, 100: 21 messages about 60 ms apart, or roughly 1.3 s. It stops early
// once m_stop is set.
void CDemoWnd::StartWorker() {
  if (m_worker.joinable()) m_worker.join();
  m_stop = false;
  HWND hwnd = m_hWnd;
  m_worker = std::thread([this, hwnd] {
    // looks the window up again each time, as a download thread does
    for (int p = 0; p <= 100 && !m_stop; p += 5) {
      ::PostMessage(hwnd, kProgressMessage, static_cast<WPARAM>(p), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  });
}

void CDemoWnd::Notify(TNotifyUI& msg) {
  // Notifications without a sender get an empty name, which matches no branch.
  const CDuiString& name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if (msg.sType == L"click") {
    if (name == L"closebtn") {
      ::PostQuitMessage(0);
    } else if (name == L"minbtn") {
      SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
    } else if (name == L"maxbtn") {
      SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
    } else if (name == L"restorebtn") {
      SendMessage(WM_SYSCOMMAND, SC_RESTORE);
    } else if (name == L"msgboxbtn") {
      int answer = ::MessageBox(m_hWnd, L"这是工具包自己的消息框，可在任何线程请求。", L"提示", MB_OKCANCEL);
      SetStatus(CDuiString(L"消息框返回 " + std::to_wstring(answer)));
    } else if (name == L"workerbtn") {
      StartWorker();
      SetStatus(L"后台线程正在报告进度……");
    } else if (name == L"primarybtn") {
      SetStatus(L"订单已确认");
    } else if (name == L"failbtn") {
      SetStatus(L"订单已置为失败");
    } else if (name == L"row_confirm") {
      // the row is the button's parent's parent
      CControlUI* row = msg.pSender->GetParent()->GetParent();
      auto* list = static_cast<CContainerUI*>(m_pm.FindControl(L"orderlist"));
      if (list) list->RemoveAt(list->GetItemIndex(row));
    } else if (name == L"row_print") {
      SetStatus(L"已加入打印队列");
    }
  } else if (msg.sType == L"selectchanged") {
    auto* tabs = static_cast<CTabLayoutUI*>(m_pm.FindControl(L"switch"));
    if (!tabs) return;
    if (name == L"tab_controls") tabs->SelectItem(0);
    if (name == L"tab_orders") tabs->SelectItem(1);
    if (name == L"tab_about") tabs->SelectItem(2);
  } else if (msg.sType == L"itemselect") {
    SetStatus(L"打印机类型：" + msg.pSender->GetText());
  }
}

// The screen point is converted to client coordinates. When the window is not maximised, the size
// box's margins make the edges resize handles, with corners checked first. For example, with
// box.left = 4, a point at x < 4 above the top margin gives HTTOPLEFT. Inside the caption rect
// (left and right inset from the client edges, top and bottom absolute), any control except
// Button, Option and Text drags the window. Every other point is client area.
LRESULT CDemoWnd::OnHitTest(LPARAM lParam) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ScreenToClient(m_hWnd, &pt);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  if (!::IsZoomed(m_hWnd)) {
    const RECT& box = m_pm.GetSizeBox();
    bool left = pt.x < client.left + box.left;
    bool right = pt.x >= client.right - box.right;
    if (pt.y < client.top + box.top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (pt.y >= client.bottom - box.bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
  }
  const RECT& caption = m_pm.GetCaptionRect();
  if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right && pt.y >= caption.top &&
      pt.y < caption.bottom) {
    CControlUI* control = m_pm.FindControl(pt);
    if (control && std::wcscmp(control->GetClass(), L"Button") != 0 &&
        std::wcscmp(control->GetClass(), L"Option") != 0 && std::wcscmp(control->GetClass(), L"Text") != 0) {
      return HTCAPTION;
    }
  }
  return HTCLIENT;
}

LRESULT CDemoWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE:
      return OnCreate();
    case WM_NCHITTEST:
      return OnHitTest(lParam);
    case WM_SIZE:
      // The rounded region is rebuilt on every resize except minimise. The + 1 is there because
      // the system's round-rect region leaves out its right and bottom edges.
      if (wParam != SIZE_MINIMIZED) {
        SIZE round = m_pm.GetRoundCorner();
        if (round.cx > 0 && round.cy > 0) {
          RECT rc;
          ::GetWindowRect(m_hWnd, &rc);
          ::SetWindowRgn(m_hWnd, ::CreateRoundRectRgn(0, 0, RectWidth(rc) + 1, RectHeight(rc) + 1, round.cx, round.cy),
                         TRUE);
        }
      }
      break;
    case WM_SYSCOMMAND: {
      // The low four bits of wParam are masked off. Close ends the message loop instead of taking
      // the default close.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        ::PostQuitMessage(0);
        return 0;
      }
      // The zoom state is compared before and after the default handling. After a change, the max
      // button shows only when the window was zoomed before, which means it has just been
      // restored.
      bool zoomed = ::IsZoomed(m_hWnd);
      LRESULT result = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
      if (zoomed != static_cast<bool>(::IsZoomed(m_hWnd))) {
        CControlUI* maxbtn = m_pm.FindControl(L"maxbtn");
        CControlUI* restorebtn = m_pm.FindControl(L"restorebtn");
        if (maxbtn && restorebtn) {
          maxbtn->SetVisible(zoomed);
          restorebtn->SetVisible(!zoomed);
        }
      }
      return result;
    }
    // wParam carries the worker's percentage, 0..100. 100 also sets the finished status.
    case kProgressMessage: {
      auto* progress = static_cast<CProgressUI*>(m_pm.FindControl(L"progress"));
      if (progress) progress->SetValue(static_cast<int>(wParam));
      if (CControlUI* text = m_pm.FindControl(L"progresstext")) text->SetText(CDuiString(std::to_wstring(wParam) + L"%"));
      if (wParam >= 100) SetStatus(L"下载完成");
      return 0;
    }
    default:
      break;
  }
  // All other messages go to the paint manager first, then to the default handler.
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}
