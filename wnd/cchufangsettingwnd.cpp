// CChufangSettingWnd: the kitchen printer editor.
#include "wnd/cchufangsettingwnd.h"

#include <cwchar>
#include <ctime>
#include <set>
#include <vector>

#include "tool/goodscategories.h"
#include "tool/ipv4text.h"
#include "tool/logging.h"
#include "tool/settings.h"
#include "tool/textcodec.h"

namespace {

CDuiString U(const std::string& utf8) { return CDuiString::FromUtf8(utf8); }

// Each category row is this high; the category block also holds its title row.
constexpr int kCategoryRowHeight = 30;

}  // namespace

CChufangSettingWnd::CChufangSettingWnd(int mode) : m_mode(mode) {}

LRESULT CChufangSettingWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE:
      return OnCreate();
    case WM_SIZE:
      OnSize();
      break;  // the paint manager lays the window out for the new size too
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
      return 0;
    case WM_NCHITTEST:
      return OnNcHitTest(lParam);
    case WM_NCACTIVATE:
      if (!::IsIconic(m_hWnd)) return wParam == 0 ? TRUE : FALSE;
      break;
    default:
      break;
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CChufangSettingWnd::OnCreate() {
  ::SetWindowLong(m_hWnd, GWL_STYLE,
                  (::GetWindowLong(m_hWnd, GWL_STYLE) & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  m_pm.Init(m_hWnd);
  m_pm.AddPreMessageFilter(this);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(L"chufang_printer_setting.xml", nullptr, &m_pm);
  if (!root) {
    POS_LOG("厨房打印机设置窗口的布局 chufang_printer_setting.xml 无法加载");
    return -1;
  }
  m_pm.AttachDialog(root);
  m_pm.AddNotifier(this);
  InitControls();
  return 0;
}

void CChufangSettingWnd::OnFinalMessage(HWND) {
  m_pm.RemovePreMessageFilter(this);
  delete this;
}

LRESULT CChufangSettingWnd::MessageHandler(UINT, WPARAM, LPARAM, bool&) { return 0; }

void CChufangSettingWnd::OnSize() {
  const SIZE round = m_pm.GetRoundCorner();
  if (::IsIconic(m_hWnd) || (round.cx == 0 && round.cy == 0)) return;
  RECT rc;
  ::GetWindowRect(m_hWnd, &rc);
  OffsetRect(&rc, -rc.left, -rc.top);
  HRGN region = ::CreateRoundRectRgn(rc.left, rc.top, rc.right + 1, rc.bottom + 1, round.cx, round.cy);
  ::SetWindowRgn(m_hWnd, region, TRUE);
}

LRESULT CChufangSettingWnd::OnNcHitTest(LPARAM lParam) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ScreenToClient(m_hWnd, &pt);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  const RECT caption = m_pm.GetCaptionRect();
  if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right && pt.y >= caption.top &&
      pt.y < caption.bottom) {
    CControlUI* control = m_pm.FindControl(pt);
    if (control && std::wcscmp(control->GetClass(), L"Button") != 0) return HTCAPTION;
  }
  return HTCLIENT;
}

void CChufangSettingWnd::InitControls() {
  auto find = [this](const wchar_t* name) { return m_pm.FindControl(name); };
  auto option = [&](const wchar_t* name) {
    CControlUI* c = find(name);
    return c ? static_cast<COptionUI*>(c->GetInterface(L"Option")) : nullptr;
  };
  if (CControlUI* error = find(L"chufang_setting_ip_error")) error->SetVisible(false);
  if (CControlUI* title = find(L"chufang_setting_title"))
    title->SetText(m_mode == kModeEdit ? CDuiString(u"修改厨房打印机") : CDuiString(u"新建厨房打印机"));

  pos::ChufangPrinter record;
  if (m_mode == kModeEdit) record = pos::GetChufangPrinter(m_key);
  if (CControlUI* name = find(L"chufang_setting_name")) name->SetText(U(record.name));
  if (CControlUI* ip = find(L"chufang_setting_ip")) ip->SetText(U(record.ip));
  if (CControlUI* c = find(L"chufang_setting_guige"))
    if (auto* guige = static_cast<CComboUI*>(c->GetInterface(L"Combo")))
      guige->SelectItem(m_mode == kModeEdit && record.guige != "58" ? 1 : 0, false);
  if (COptionUI* fendan = option(L"chufang_setting_fendan")) fendan->Selected(record.fendan == "1", false);
  if (COptionUI* fenlei = option(L"chufang_setting_fenlei")) fenlei->Selected(record.fenlei == "1", false);

  CControlUI* areaControl = find(L"chufang_setting_fenlei_xuanze_area");
  auto* area = areaControl ? static_cast<CContainerUI*>(areaControl->GetInterface(L"Container")) : nullptr;
  const std::vector<pos::GoodsCategory> categories = pos::GetGoodsCategories();
  if (area) {
    area->RemoveAll();
    std::set<std::string> chosen;
    if (m_mode == kModeEdit)
      for (const std::string& id : pos::Split(record.fenlei_ids, ",")) chosen.insert(id);
    CDialogBuilder builder;
    bool loaded = false;
    for (const pos::GoodsCategory& category : categories) {
      CControlUI* item = loaded ? builder.Create(nullptr, &m_pm)
                                : builder.Create(L"chufang_printer_setting_fenlei_select.xml", nullptr, &m_pm);
      if (!item) break;
      loaded = true;
      auto* row = static_cast<CContainerUI*>(item->GetInterface(L"Container"));
      if (CControlUI* box = row ? row->FindSubControl(L"chufang_setting_fenleli_xuanze_checkbox") : nullptr) {
        box->AddCustomAttribute(L"type_id", U(category.type_id));
        if (auto* check = static_cast<COptionUI*>(box->GetInterface(L"Option")))
          check->Selected(chosen.count(category.type_id) != 0, false);
      }
      if (CControlUI* name = row ? row->FindSubControl(L"chufang_setting_fenleli_xuanze_name") : nullptr)
        name->SetText(U(category.name));
      area->Add(item);
    }
  }
  if (CControlUI* block = find(L"chufang_setting_fenlei_xuanze"))
    block->SetFixedHeight(kCategoryRowHeight * (static_cast<int>(categories.size()) + 1));
}

void CChufangSettingWnd::Notify(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const CDuiString& name = msg.pSender->GetName();
  if (msg.sType == CDuiString(L"click")) {
    if (name == CDuiString(L"chufang_setting_closebtn") || name == CDuiString(L"chufang_setting_cancelbtn")) {
      Close(kClosed);
    } else if (name == CDuiString(L"chufang_setting_save")) {
      Save();
    }
  } else if (msg.sType == CDuiString(L"textchanged") && name == CDuiString(L"chufang_setting_ip")) {
    // The mark goes once the operator corrects the address.
    if (CControlUI* error = m_pm.FindControl(L"chufang_setting_ip_error")) error->SetVisible(false);
  }
}

void CChufangSettingWnd::Save() {
  CControlUI* nameEdit = m_pm.FindControl(L"chufang_setting_name");
  CControlUI* ipEdit = m_pm.FindControl(L"chufang_setting_ip");
  const std::string ip = pos::TrimSpaces(ipEdit ? ipEdit->GetText().ToUtf8() : std::string());
  if (!pos::IsDottedIpv4(ip)) {
    if (CControlUI* error = m_pm.FindControl(L"chufang_setting_ip_error")) error->SetVisible(true);
    return;
  }

  pos::ChufangPrinter record;
  record.name = nameEdit ? nameEdit->GetText().ToUtf8() : std::string();
  record.ip = ip;
  CControlUI* guigeControl = m_pm.FindControl(L"chufang_setting_guige");
  auto* guige = guigeControl ? static_cast<CComboUI*>(guigeControl->GetInterface(L"Combo")) : nullptr;
  record.guige = guige && guige->GetCurSel() == 0 ? "58" : "80";
  auto selected = [this](const wchar_t* name) {
    CControlUI* c = m_pm.FindControl(name);
    auto* option = c ? static_cast<COptionUI*>(c->GetInterface(L"Option")) : nullptr;
    return option && option->IsSelected();
  };
  record.fendan = selected(L"chufang_setting_fendan") ? "1" : "0";
  record.fenlei = selected(L"chufang_setting_fenlei") ? "1" : "0";
  std::string ids;
  if (CControlUI* area = m_pm.FindControl(L"chufang_setting_fenlei_xuanze_area")) {
    for (CControlUI* box : m_pm.FindSubControlsByClass(area, L"CheckBox")) {
      auto* check = static_cast<COptionUI*>(box->GetInterface(L"Option"));
      if (check && check->IsSelected()) ids += box->GetCustomAttribute(L"type_id").ToUtf8() + ",";
    }
  }
  if (!ids.empty()) ids.pop_back();
  record.fenlei_ids = ids;

  if (m_mode == kModeEdit) {
    record.date = m_key;
    pos::UpdateChufangPrinter(record, true);
  } else {
    record.date = NewKey();
    pos::AddChufangPrinter(record, true);
  }
  Close(kStored);
}

std::string CChufangSettingWnd::NewKey() {
  std::set<std::string> used;
  for (const pos::ChufangPrinter& printer : pos::GetChufangPrinters()) used.insert(printer.date);
  // Two printers added within one second would otherwise share a key, and
  // editing or deleting one would reach the other.
  long long seconds = static_cast<long long>(std::time(nullptr));
  while (used.count(std::to_string(seconds)) != 0) ++seconds;
  return std::to_string(seconds);
}
