// CMainWnd: creation, the window procedure, notifications, manual
// printing, opening an order from a notification, the tray and log-out.
// The order actions and the detail fetch are in cmainwnd_actions.cpp.
//
// Sections: creation and end · window procedure · notifications · manual
// printing · from a notification · tray · log-out · lookups.
#include "wnd/cmainwnd.h"

#include <cwchar>

#include "control/cdialogbuilder_callback_ex.h"
#include "control/csettingui.h"
#include "control/cwaimaiorderinfoui.h"
#include "control/cwaimaiorderitemui.h"
#include "control/orderlistui.h"
#include "control/printerstateui.h"
#include "control/printqueueui.h"
#include "network/cmqttclient.h"
#include "network/noticeboard.h"
#include "network/pushstatus.h"
#include "order/cwaimaiorder.h"
#include "platform/notification.h"
#include "platform/programdir.h"
#include "platform/sound.h"
#include "tool/alertsounds.h"
#include "tool/logging.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"
#include "wnd/cloginwnd.h"
#include "wnd/corderevents.h"
#include "wnd/ctraymenuwnd.h"
#include "wnd/cwaimaiorderfailreasonwnd.h"

namespace {

constexpr const char* kProgramName = "墨凡托接单软件";
constexpr const char* kQuitQuestion = "退出后将不再接收新订单，确定退出墨凡托接单软件吗？";

// Compares a notification type or control name with a UTF-16 literal by building a CDuiString from
// it, so every name check in this file goes through one spelling of the comparison.
bool Is(const CDuiString& value, const char16_t* text) { return value == CDuiString(text); }

// The skin's program icon as straight-alpha 0xAARRGGBB pixels; an orange
// square when the skin has none.
void LoadTrayPicture(pos::platform::TrayIcon* icon) {
  // Without a skin picture the tray still gets a 32×32 opaque square, so adding the icon never
  // fails for lack of pixels.
  cairo_surface_t* image = CPaintManagerUI::LoadImageFile(L"icon_101.png");
  if (!image) {
    icon->iconWidth = icon->iconHeight = 32;
    icon->iconArgb.assign(32 * 32, 0xFFFF6A00u);
    return;
  }
  // Cairo needs a flush before its pixel buffer is read directly, so that pending drawing has
  // reached the memory.
  cairo_surface_flush(image);
  const int w = cairo_image_surface_get_width(image);
  const int h = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  icon->iconWidth = w;
  icon->iconHeight = h;
  icon->iconArgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    // Rows are addressed through the stride, not the width, because cairo may pad each row; each
    // pixel is read as one 32-bit word with alpha in the top byte.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      std::uint32_t p = row[x];  // premultiplied
      std::uint32_t a = p >> 24;
      // Undoes the premultiplication, rounding to nearest: with a = 128 and a stored channel of
      // 64, (64·255 + 64) / 128 = 128. A fully transparent pixel gives 0 instead of dividing by
      // zero.
      auto unmul = [a](std::uint32_t c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
      std::uint32_t r = unmul((p >> 16) & 0xFF);
      std::uint32_t g = unmul((p >> 8) & 0xFF);
      std::uint32_t b = unmul(p & 0xFF);
      icon->iconArgb[static_cast<std::size_t>(y) * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  // The loaded surface is released only on this path; the fallback above never had one.
  cairo_surface_destroy(image);
}

}  // namespace

// ---------------------------------------------------------------------------
// creation and end

CMainWnd::CMainWnd() : CLayoutWnd(Layout{"main.xml", "the main window", true, &m_callback}) {}

CMainWnd::~CMainWnd() = default;

LPCTSTR CMainWnd::GetWindowClassName() const { return L"UIMainFrame"; }

UINT CMainWnd::GetClassStyle() const { return CS_DBLCLKS; }

// Runs once the layout exists, so every Find below can see its controls; a control missing from
// the layout leaves its pointer null, and the click handlers compare against null harmlessly.
bool CMainWnd::OnLayoutReady() {
  OpenMailbox();

  m_pCloseBtn = Find<CControlUI>("closebtn");
  m_pMaxBtn = Find<CControlUI>("maxbtn");
  m_pRestoreBtn = Find<CControlUI>("restorebtn");
  m_pMinBtn = Find<CControlUI>("minbtn");

  auto* waimai = Find<COptionUI>("main_waimai");
  if (waimai && waimai->IsSelected()) {
    if (OrderListUI* list = OrderList()) list->Reload();
  }

  // The settings page, order events, print queue and printer state each get the paint manager and
  // the window handle, and Notify later offers them every notification before this window's own
  // handlers.
  m_pSettings = std::make_unique<CSettingUI>(m_pm, m_hWnd);
  m_pSettings->InitSettingStatus();

  m_pOrderEvents = std::make_unique<COrderEvents>(
      m_pm, m_hWnd, [this](const std::string& id, const std::string& orderNo) { ShowFromNotification(id, orderNo); });
  m_pOrderEvents->Start();

  // The push client is created before the print queue, whose lambda reads m_pPushClient on each
  // call rather than copying it, so after WM_DESTROY nulls the pointer the queue sees null.
  m_pPushClient = new CMqttClient(static_cast<pos::platform::WindowHandle>(m_hWnd));
  m_pPushClient->Start();
  m_pPrintQueue = std::make_unique<CPrintQueueUI>(m_pm, m_hWnd, [this] { return m_pPushClient; });
  m_pPrintQueue->Refresh();
  m_pPrinterState = std::make_unique<CPrinterStateUI>(m_pm, m_hWnd);
  return true;
}

// The base runs first because nothing of the object may be touched after delete this.
void CMainWnd::OnFinalMessage(HWND hWnd) {
  CLayoutWnd::OnFinalMessage(hWnd);
  delete this;
}

// ---------------------------------------------------------------------------
// window procedure

bool CMainWnd::OnWindowMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (uMsg) {
    case WM_DESTROY:
      CloseMailbox();  // results of running requests are dropped from now on
      if (m_pPushClient) {
        m_pPushClient->Stop();  // it deletes itself once its threads end
        m_pPushClient = nullptr;
      }
      // an icon left behind would stand for a window that is gone
      if (m_bInTray) RemoveTrayIcon();
      *result = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
      return true;
    case WM_SIZE:
      OnSize(wParam);
      return false;  // the round region and the layout follow in the base
    case WM_GETMINMAXINFO:
      OnGetMinMaxInfo(lParam);
      *result = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
      return true;
    case WM_NCHITTEST:
      *result = OnNcHitTest(lParam);  // with the sizing borders the dialogs lack
      return true;
    case WM_SYSCOMMAND:
      *result = OnSysCommand(uMsg, wParam, lParam);
      return true;
    case WM_TRAY_NOTIFY:
      *result = OnTrayNotify(lParam);
      return true;
    case ID_TRAY_EXIT:
      // "退出" chosen in the tray host's own menu
      if (Confirm("退出程序", kQuitQuestion, "退出程序")) {
        RemoveTrayIcon();
        ::PostQuitMessage(0);
      }
      *result = 0;
      return true;
    case pos::platform::WM_WORK_NOTICE:
      ShowWorkNotices();
      *result = 1;
      return true;
    case pos::platform::WM_PUSH_STATUS:
      ShowPushStatus();
      *result = 1;
      return true;
    case kActionDoneMessage:
      OnActionDone(wParam);
      *result = 1;
      return true;
    case kDetailReadyMessage:
      OnDetailReady(wParam);
      *result = 1;
      return true;
    case WM_ORDERLIST_LOADED:
      if (OrderListUI* list = OrderList()) list->DoRefresh();
      MarkRunningActions();  // rebuilt rows show their running actions again
      *result = 1;
      return true;
    case WM_FORCE_LOGOUT:
      POS_LOG("the platform ended the login: logging out");
      // The alert is given before any branch, so it sounds even when an open dialog delays the
      // log-out itself.
      AnnounceForcedLogout();
      if (m_pModal) {
        // the dialog's nested loop runs inside a click handler of this
        // window: close the dialog, and log out once the handler is back
        m_iPendingLogout = CLoginWnd::kLoginModeForced;
        m_pModal->Close(IDCANCEL);
      } else if (m_bConfirming) {
        // the same for an open confirmation, which answers no
        m_iPendingLogout = CLoginWnd::kLoginModeForced;
        if (HWND dialog = ::FindWindow(L"UIConfirmFrame", nullptr)) ::PostMessage(dialog, WM_CLOSE, IDCANCEL, 0);
      } else {
        LogOut(CLoginWnd::kLoginModeForced);
      }
      *result = 1;
      return true;
    default:
      return false;
  }
}

// Only the maximised and restored cases change the title bar; a minimise leaves the max and
// restore buttons as they were.
void CMainWnd::OnSize(WPARAM wParam) {
  // However the window got maximised or restored (the login window shows
  // it maximised directly), the title bar offers the other way.
  if (wParam == SIZE_MAXIMIZED) ShowMaximized(true);
  if (wParam == SIZE_RESTORED) ShowMaximized(false);
}

// Turns the monitor's work area into coordinates relative to that monitor and clips it to the
// given screen size. Example: monitor {1920,0,3840,1080}, work area {1920,0,3840,1040}, screen
// 1920×1080 gives {0,0,1920,1040}; a work area reaching 2560×1400 on a 1920×1080 screen is cut to
// 1920×1080.
RECT CMainWnd::MaximizedArea(const RECT& monitor, const RECT& workArea, int screenWidth, int screenHeight) {
  RECT rc = workArea;
  OffsetRect(&rc, -monitor.left, -monitor.top);
  if (rc.right > screenWidth) rc.right = screenWidth;
  if (rc.bottom > screenHeight) rc.bottom = screenHeight;
  return rc;
}

void CMainWnd::OnGetMinMaxInfo(LPARAM lParam) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
  // A null MINMAXINFO leaves the defaults untouched.
  if (!info) return;
  RECT monitor;
  RECT work;
  ::GetMonitorRects(m_hWnd, &monitor, &work);
  RECT rc = MaximizedArea(monitor, work, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
  info->ptMaxPosition = POINT{rc.left, rc.top};
  // The size of the work area, so that a panel at the top or left does not
  // push the window's bottom or right edge off the screen.
  info->ptMaxSize = POINT{RectWidth(rc), RectHeight(rc)};
}

LRESULT CMainWnd::OnNcHitTest(LPARAM lParam) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ScreenToClient(m_hWnd, &pt);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  // Sizing borders are offered only when the window is not maximised; the size box gives their
  // thickness on each side, and corners win over edges because the top and bottom bands are tested
  // first.
  if (!::IsZoomed(m_hWnd)) {
    const RECT& box = m_pm.GetSizeBox();
    if (pt.y < client.top + box.top) {
      if (pt.x < client.left + box.left) return HTTOPLEFT;
      if (pt.x > client.right - box.right) return HTTOPRIGHT;
      return HTTOP;
    }
    if (pt.y > client.bottom - box.bottom) {
      if (pt.x < client.left + box.left) return HTBOTTOMLEFT;
      if (pt.x > client.right - box.right) return HTBOTTOMRIGHT;
      return HTBOTTOM;
    }
    if (pt.x < client.left + box.left) return HTLEFT;
    if (pt.x > client.right - box.right) return HTRIGHT;
  }
  const RECT& caption = m_pm.GetCaptionRect();
  // Inside the caption band, empty background drags the window, while buttons, options and text
  // stay clickable by returning HTCLIENT; a point over no control is also HTCLIENT.
  if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right && pt.y >= caption.top &&
      pt.y < caption.bottom) {
    CControlUI* control = m_pm.FindControl(pt);
    if (control) {
      LPCTSTR cls = control->GetClass();
      if (std::wcscmp(cls, L"Button") != 0 && std::wcscmp(cls, L"Option") != 0 && std::wcscmp(cls, L"Text") != 0) {
        return HTCAPTION;
      }
    }
  }
  return HTCLIENT;
}

LRESULT CMainWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The low four bits of the system command are masked off before the comparison, since they are
  // not part of the command value. A system close ends the program at once, without the tray
  // choice that closebtn makes.
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    ::PostQuitMessage(0);
    return 0;
  }
  // The zoom state is sampled before and after the default handling, and IsWindow guards against a
  // command that destroyed the window, so the title-bar buttons only change when the state really
  // flipped.
  const bool wasZoomed = ::IsZoomed(m_hWnd);
  LRESULT lRes = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  if (::IsWindow(m_hWnd) && wasZoomed != ::IsZoomed(m_hWnd)) ShowMaximized(!wasZoomed);
  return lRes;
}

void CMainWnd::ShowMaximized(bool maximized) {
  if (m_pMaxBtn) m_pMaxBtn->SetVisible(!maximized);
  if (m_pRestoreBtn) m_pRestoreBtn->SetVisible(maximized);
}

// ---------------------------------------------------------------------------
// notifications

void CMainWnd::Notify(TNotifyUI& msg) {
  // Each sub-page gets the notification first; the first one that returns true consumes it, so a
  // name it handles never reaches OnClick or OnSelectChanged.
  if (m_pSettings && m_pSettings->Notify(msg)) return;
  if (m_pPrintQueue && m_pPrintQueue->Notify(msg)) return;
  if (m_pPrinterState && m_pPrinterState->Notify(msg)) return;
  if (Is(msg.sType, u"click")) {
    OnClick(msg);
  } else if (Is(msg.sType, u"selectchanged")) {
    OnSelectChanged(msg);
  }
  // "windowinit", "itemclick", "itemactivate" need nothing here; the
  // settings page's "itemselect" went to the settings page above.
}

void CMainWnd::AnnounceForcedLogout() {
  // No more orders come: loud, also for an operator away from the screen.
  pos::platform::PlayAlertSound(pos::platform::GetProgramDir() + pos::kForcedLogoutSound.file);
  pos::platform::DesktopNotification note;
  note.summary = "已停止接单";
  note.body = "账号已在平台退出登录，新订单不会再到达本机，请重新登录。";
  pos::platform::ShowDesktopNotification(note);
}

void CMainWnd::ShowPushStatus() {
  auto* label = Find<CLabelUI>("main_push_status");
  if (!label) return;
  const pos::PushStatus status = pos::GetPushStatus();
  // Formats a time as local hours and minutes; the 16-character buffer holds the five characters
  // of %H:%M with room to spare.
  auto clock = [](std::time_t t) {
    char text[16] = "";
    std::tm local{};
    localtime_r(&t, &local);
    std::strftime(text, sizeof text, "%H:%M", &local);
    return std::string(text);
  };
  std::string text;
  switch (status.link) {
    case pos::PushStatus::Link::kConnecting: text = "● 正在连接订单推送…"; break;
    case pos::PushStatus::Link::kConnected: text = "● 订单推送已连接"; break;
    case pos::PushStatus::Link::kReconnecting: text = "● 订单推送正在重连…（" + clock(status.since) + " 起）"; break;
  }
  // A zero lastOrder means no order time to show, so the suffix is left off.
  if (status.lastOrder != 0) text += "　最近订单 " + clock(status.lastOrder);
  label->SetText(CDuiString::FromUtf8(text));
  // One colour for a connected link, another for connecting and reconnecting alike.
  label->SetTextColor(status.link == pos::PushStatus::Link::kConnected ? 0xFF2E7D32 : 0xFFE53935);
  label->Invalidate();
}

// All notices are joined into one line and one tooltip. Example: a plain notice "A" and a sticky
// notice "B" give "A；B" with the dismiss button shown; with no notices the whole strip is hidden.
void CMainWnd::ShowWorkNotices() {
  CControlUI* strip = m_pm.FindControl(L"main_work_notice");
  CControlUI* text = m_pm.FindControl(L"main_work_notice_text");
  if (!strip || !text) return;
  const std::vector<pos::WorkNotice> notices = pos::WorkNotices();
  std::string joined;
  bool sticky = false;
  for (const pos::WorkNotice& notice : notices) {
    if (!joined.empty()) joined += "；";
    joined += notice.text;
    sticky = sticky || notice.sticky;
  }
  text->SetText(CDuiString::FromUtf8(joined));
  text->SetToolTip(CDuiString::FromUtf8(joined));
  if (CControlUI* dismiss = m_pm.FindControl(L"main_work_notice_dismiss")) dismiss->SetVisible(sticky);
  strip->SetVisible(!notices.empty());
}

void CMainWnd::OnClick(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  if (!sender) return;
  if (sender == m_pCloseBtn) {
    // Only the value "1" sends the window to the tray; any other value, including an empty one,
    // ends the program.
    if (pos::GetParam(pos::kSettingIsCloseMin) == "1") {
      MinimizeToTray();
    } else {
      ::PostQuitMessage(0);
    }
    return;
  }
  if (sender == m_pMinBtn) {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    return;
  }
  if (sender == m_pMaxBtn) {
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    return;
  }
  if (sender == m_pRestoreBtn) {
    SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    return;
  }
  const CDuiString& name = sender->GetName();
  if (Is(name, u"quitbtn")) {
    // no orders arrive while the program is not running
    if (Confirm("退出程序", kQuitQuestion, "退出程序")) ::PostQuitMessage(0);
    // A forced log-out that arrived while the confirmation was open was only recorded; it runs
    // here once Confirm has returned.
    if (m_iPendingLogout != 0) LogOut(m_iPendingLogout);
  } else if (Is(name, u"main_action_notice_retry")) {
    RetryAction();
  } else if (Is(name, u"main_action_notice_close")) {
    HideActionNotice();
  } else if (Is(name, u"waimai_order_info_page_retry")) {
    RefreshOrderInfo();
  } else if (Is(name, u"main_orderlist_retry")) {
    if (OrderListUI* list = OrderList()) list->Reload();
  } else if (Is(name, u"main_work_notice_dismiss")) {
    pos::DismissWorkNotices();
    ShowWorkNotices();
  } else if (Is(name, u"waimai_order_list_print")) {
    if (CWaimaiOrderItemUI* row = RowOf(sender)) PrintOrder(row->id, row->order_no);
  } else if (Is(name, u"waimai_order_list_confirme")) {
    OnRowAction(sender, Action::kConfirm);
  } else if (Is(name, u"waimai_order_list_success")) {
    OnRowAction(sender, Action::kSuccess);
  } else if (Is(name, u"waimai_order_list_fail")) {
    OnRowAction(sender, Action::kFail);
  } else if (Is(name, u"waimai_order_list_agree")) {
    OnRowAction(sender, Action::kAgreeRefund);
  } else if (Is(name, u"waimai_order_list_disagree")) {
    OnRowAction(sender, Action::kDisagreeRefund);
  } else if (Is(name, u"waimai_order_list_info")) {
    if (CWaimaiOrderItemUI* row = RowOf(sender)) FetchOrder(row->id, row->order_no, true, sender);
  } else if (Is(name, u"waimai_order_list_last")) {
    if (OrderListUI* list = OrderList()) list->PrevPage();
  } else if (Is(name, u"waimai_order_list_next")) {
    if (OrderListUI* list = OrderList()) list->NextPage();
  } else if (Is(name, u"waimai_order_list_refresh")) {
    if (OrderListUI* list = OrderList()) list->Reload();
  } else if (Is(name, u"waimai_order_info_page_return")) {
    SelectPage(L"switch", 0);
    if (OrderListUI* list = OrderList()) list->Reload();
  } else if (Is(name, u"waimai_order_info_page_print")) {
    if (CWaimaiOrderInfoUI* page = InfoPage()) PrintOrder(page->GetOrder().id, page->GetOrder().order_no);
  } else if (Is(name, u"waimai_order_info_page_confirme")) {
    OnInfoAction(sender, Action::kConfirm);
  } else if (Is(name, u"waimai_order_info_page_success")) {
    OnInfoAction(sender, Action::kSuccess);
  } else if (Is(name, u"waimai_order_info_page_fail")) {
    OnInfoAction(sender, Action::kFail);
  } else if (Is(name, u"waimai_order_info_page_agree")) {
    OnInfoAction(sender, Action::kAgreeRefund);
  } else if (Is(name, u"waimai_order_info_page_disagree")) {
    OnInfoAction(sender, Action::kDisagreeRefund);
  } else if (Is(name, u"waimai_order_info_page_refund")) {
    OnInfoAction(sender, Action::kRefund);
  } else if (Is(name, u"setting_logout")) {
    // Declining still carries out a recorded forced log-out, and accepting uses the recorded mode
    // over the normal one, so the login window opens in the forced mode in both cases.
    if (!Confirm("退出登录", "退出登录后将不再接收新订单，确定退出吗？", "退出登录")) {
      if (m_iPendingLogout != 0) LogOut(m_iPendingLogout);
      return;
    }
    LogOut(m_iPendingLogout != 0 ? m_iPendingLogout : CLoginWnd::kLoginModeNormal);
  }
}

void CMainWnd::OnSelectChanged(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const CDuiString& name = msg.pSender->GetName();
  if (Is(name, u"main_waimai")) {
    SelectPage(L"switch", 0);
    return;
  }
  if (Is(name, u"main_setting")) {
    SelectPage(L"switch", 2);
    return;
  }
  if (Is(name, u"main_contact")) {
    SelectPage(L"switch", 3);
    return;
  }
  // The seven status tabs map in order to statuses 1 to 7: waimai_fail_switch, at index 4, selects
  // status 5. The page goes back to 1 so that the new status starts on its first page.
  static const char16_t* const kStatusTabs[] = {u"waimai_open_switch",    u"waimai_confirmed_switch",
                                                u"waimai_delivery_switch", u"waimai_success_switch",
                                                u"waimai_fail_switch",     u"waimai_cancel_switch",
                                                u"waimai_refund_switch"};
  for (int i = 0; i < 7; ++i) {
    if (Is(name, kStatusTabs[i])) {
      if (OrderListUI* list = OrderList()) {
        list->SetPage(1);
        list->SetStatus(i + 1);
        list->Reload();
      }
      return;
    }
  }
  // The six settings tabs select pages 0 to 5 of setting_switch in the same order as this table.
  static const char16_t* const kSettingTabs[] = {u"setting_waimai_order_switch",     u"setting_printer_switch",
                                                 u"setting_biaoqian_printer_switch", u"setting_chufang_printer_switch",
                                                 u"setting_system_switch",           u"setting_system_about"};
  for (int i = 0; i < 6; ++i) {
    if (Is(name, kSettingTabs[i])) {
      SelectPage(L"setting_switch", i);
      return;
    }
  }
}

// A missing tab layout does nothing, and a page already shown is not selected again.
void CMainWnd::SelectPage(const wchar_t* tab, int index) {
  auto* layout = ControlAs<CTabLayoutUI>(m_pm.FindControl(tab));
  if (layout && layout->GetCurSel() != index) layout->SelectItem(index, true);
}

// ---------------------------------------------------------------------------
// manual printing

void CMainWnd::PrintOrder(const std::string& id, const std::string& orderNo) {
  // An empty id is refused before the push client sees it; with no push client the request is
  // silently dropped.
  if (id.empty()) {
    // a task without an order id could never be fetched and would be retried for ever
    POS_LOG("print request without an order id ignored (order number " << orderNo << ")");
    return;
  }
  if (m_pPushClient) m_pPushClient->AddOrderTask(2, 1, id, orderNo);
}

// ---------------------------------------------------------------------------
// from a notification

void CMainWnd::ShowFromNotification(const std::string& id, const std::string& orderNo) {
  // While a dialog or confirmation waits, the notification is ignored rather than bringing the
  // window forward over it.
  if (m_pModal || m_bConfirming) return;  // a dialog waits for an answer first
  if (m_bInTray) {
    // From the tray the left-click path is reused, which removes the icon, shows the window and
    // maximises it.
    OnTrayNotify(pos::platform::kTrayLeftButtonDown);
  } else {
    if (::IsIconic(m_hWnd)) SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    ::ShowWindow(m_hWnd, SW_SHOW);
    ::SetForegroundWindow(m_hWnd);
  }
  if (auto* option = Find<COptionUI>("main_waimai")) option->Selected(true, false);
  // Without an id the list tab opens on the first status tab; selecting that option goes through
  // OnSelectChanged, which sets status 1 and reloads.
  if (id.empty()) {
    SelectPage(L"switch", 0);
    auto* option = Find<COptionUI>("waimai_open_switch");
    if (option && !option->IsSelected()) option->Selected(true);  // loads the new orders
    return;
  }
  FetchOrder(id, orderNo, true, nullptr);
}

// ---------------------------------------------------------------------------
// tray

void CMainWnd::MinimizeToTray() {
  // The icon description is rebuilt each time, so no pixels or texts from an earlier minimise
  // remain.
  m_trayIcon = pos::platform::TrayIcon{};
  m_trayIcon.window = static_cast<pos::platform::WindowHandle>(m_hWnd);
  m_trayIcon.callbackMessage = WM_TRAY_NOTIFY;
  m_trayIcon.tip = kProgramName;
  m_trayIcon.exitText = "退出";
  m_trayIcon.exitCommand = ID_TRAY_EXIT;
  LoadTrayPicture(&m_trayIcon);
  // The window is hidden only when the icon was really added.
  if (pos::platform::AddTrayIcon(m_trayIcon)) {
    m_bInTray = true;
    ::ShowWindow(m_hWnd, SW_HIDE);
  } else {
    // With nothing in the tray a hidden window could not be found again.
    POS_LOG("no tray host shows icons: the main window is minimised instead of hidden");
    ::ShowWindow(m_hWnd, SW_MINIMIZE);
  }
}

void CMainWnd::RemoveTrayIcon() {
  pos::platform::RemoveTrayIcon(static_cast<pos::platform::WindowHandle>(m_hWnd));
  // The pixel buffer is dropped with the icon; MinimizeToTray loads it again next time.
  m_trayIcon.iconArgb.clear();
  m_bInTray = false;
}

LRESULT CMainWnd::OnTrayNotify(LPARAM lParam) {
  if (lParam == pos::platform::kTrayLeftButtonDown) {
    RemoveTrayIcon();
    ::ShowWindow(m_hWnd, SW_SHOW);
    ::SetForegroundWindow(m_hWnd);
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (lParam == pos::platform::kTrayRightButtonDown) {
    POINT pt;
    ::GetCursorPos(&pt);
    ::SetForegroundWindow(m_hWnd);
    if (CTrayMenuWnd::Track(pt, ID_TRAY_EXIT) == ID_TRAY_EXIT) {
      RemoveTrayIcon();
      ::PostQuitMessage(0);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// log-out

void CMainWnd::LogOut(int loginMode) {
  // The pending mode is cleared first, so a recorded forced log-out is carried out at most once,
  // even when this call is ignored.
  m_iPendingLogout = 0;
  if (m_bLoggingOut) return;  // a second request while this window closes
  m_bLoggingOut = true;
  // Automatic login is switched off, so the new login window does not log straight back in on its
  // own.
  pos::SetParam(pos::kSettingIsAutoLogin, "0", true);
  auto* login = new CLoginWnd();
  login->SetLoginMode(loginMode);
  // The login window is created without an owner, because this window closes right after; Close(1)
  // runs whether or not creation worked.
  if (login->Create(nullptr, L"墨凡托接单软件登录", UI_WNDSTYLE_DIALOG, 0, 0, 0, 0, 0)) {
    login->SetIcon(kIconResource);
    login->CenterWindow();
    login->ShowWindow(true, true);
  } else {
    POS_LOG("the login window could not be created at log-out");
  }
  Close(1);
}

// ---------------------------------------------------------------------------
// lookups

CWaimaiOrderItemUI* CMainWnd::RowOf(CControlUI* control) const {
  // a row button sits one container below its row
  for (CControlUI* c = control ? control->GetParent() : nullptr; c; c = c->GetParent()) {
    // The search starts at the parent, so a row passed in itself is not found; a null control or a
    // button outside any row gives null.
    if (auto* row = static_cast<CWaimaiOrderItemUI*>(c->GetInterface(L"WaimaiOrderItem"))) return row;
  }
  return nullptr;
}

OrderListUI* CMainWnd::OrderList() const {
  return Find<OrderListUI>("orderlist");
}

CWaimaiOrderInfoUI* CMainWnd::InfoPage() const {
  return Find<CWaimaiOrderInfoUI>("waimaiorder_info_page");
}
