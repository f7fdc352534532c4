// CChufangSettingWnd: the kitchen printer editor.
#include "wnd/cchufangsettingwnd.h"

#include <ctime>
#include <set>
#include <vector>

#include "tool/goodscategories.h"
#include "tool/ipv4text.h"
#include "tool/logging.h"
#include "tool/settings.h"
#include "tool/textcodec.h"

namespace {

// Turns a UTF-8 std::string into a CDuiString; every record field and category name shown in the
// editor goes through it.
CDuiString U(const std::string& utf8) { return CDuiString::FromUtf8(utf8); }

// Each category row is this high; the category block also holds its title row.
constexpr int kCategoryRowHeight = 30;

}  // namespace

CChufangSettingWnd::CChufangSettingWnd(int mode)
    : CLayoutWnd(Layout{"chufang_printer_setting.xml", "the kitchen printer editor"}), m_mode(mode) {}

// The window owns itself: after the base class has finished with the destroyed window, the object
// is deleted, so nothing may touch its members after this call.
void CChufangSettingWnd::OnFinalMessage(HWND hWnd) {
  CLayoutWnd::OnFinalMessage(hWnd);
  delete this;
}

// Escape closes without storing anything (kClosed), and returning true marks the key as handled.
bool CChufangSettingWnd::OnEscape() {
  Close(kClosed);
  return true;
}

bool CChufangSettingWnd::OnLayoutReady() {
  if (auto* error = Find<CLabelUI>("chufang_setting_ip_error")) error->SetVisible(false);
  if (auto* title = Find<CLabelUI>("chufang_setting_title"))
    title->SetText(m_mode == kModeEdit ? CDuiString(u"修改厨房打印机") : CDuiString(u"新建厨房打印机"));

  // In add mode the record stays default-constructed, so the name and address fields start empty
  // and both options start cleared.
  pos::ChufangPrinter record;
  if (m_mode == kModeEdit) record = pos::GetChufangPrinter(m_key);
  if (auto* name = Find<CEditUI>("chufang_setting_name")) name->SetText(U(record.name));
  if (auto* ip = Find<CEditUI>("chufang_setting_ip")) ip->SetText(U(record.ip));
  // Add mode always selects item 0 (58 mm). In edit mode any stored width other than exactly "58"
  // selects item 1, so an empty or unknown value shows as 80.
  if (auto* guige = Find<CComboUI>("chufang_setting_guige"))
    guige->SelectItem(m_mode == kModeEdit && record.guige != "58" ? 1 : 0, false);
  if (auto* fendan = Find<COptionUI>("chufang_setting_fendan")) fendan->Selected(record.fendan == "1", false);
  if (auto* fenlei = Find<COptionUI>("chufang_setting_fenlei")) fenlei->Selected(record.fenlei == "1", false);
  // Add mode passes no ids, so every category row starts unticked.
  FillCategories(m_mode == kModeEdit ? record.fenlei_ids : std::string());
  return true;
}

// One row per goods category, ticked when its id is in `chosenIds`.
void CChufangSettingWnd::FillCategories(const std::string& chosenIds) {
  // The list is read before the area is looked up so that the block height below is set even when
  // the area control is missing.
  const std::vector<pos::GoodsCategory> categories = pos::GetGoodsCategories();
  if (auto* area = Find<CContainerUI>("chufang_setting_fenlei_xuanze_area")) {
    area->RemoveAll();
    std::set<std::string> chosen;
    // A stored list such as "3,7" becomes the set {"3","7"}; a row is ticked only when its type_id
    // matches one entry exactly.
    for (const std::string& id : pos::Split(chosenIds, ",")) chosen.insert(id);
    CDialogBuilder builder;
    bool loaded = false;
    for (const pos::GoodsCategory& category : categories) {
      // Only the first row loads the XML file; the `loaded` flag makes later rows reuse the markup
      // the builder already parsed.
      CControlUI* item = loaded ? builder.Create(nullptr, &m_pm)
                                : builder.Create(L"chufang_printer_setting_fenlei_select.xml", nullptr, &m_pm);
      // A first row that cannot be built stops the loop, so the area stays empty while the block
      // keeps its full computed height.
      if (!item) {
        POS_LOG("chufang_printer_setting_fenlei_select.xml cannot be built; the editor lists no categories");
        break;
      }
      loaded = true;
      auto* row = ControlAs<CContainerUI>(item);
      // A built item that is not a container was never added to the area, so it is deleted here to
      // avoid leaking it.
      if (!row) {
        delete item;
        break;
      }
      if (auto* check = ControlAs<COptionUI>(row->FindSubControl(L"chufang_setting_fenleli_xuanze_checkbox"))) {
        // The category id is kept on the checkbox itself; Save reads it back from the `type_id`
        // attribute.
        check->AddCustomAttribute(L"type_id", U(category.type_id));
        check->Selected(chosen.count(category.type_id) != 0, false);
      }
      if (CControlUI* name = row->FindSubControl(L"chufang_setting_fenleli_xuanze_name")) name->SetText(U(category.name));
      area->Add(row);
    }
  }
  // The height counts one row per category plus the title row: 4 categories give 30 × 5 = 150.
  if (CControlUI* block = Find<CContainerUI>("chufang_setting_fenlei_xuanze"))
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
    if (auto* error = Find<CLabelUI>("chufang_setting_ip_error")) error->SetVisible(false);
  }
}

void CChufangSettingWnd::Save() {
  auto* nameEdit = Find<CEditUI>("chufang_setting_name");
  auto* ipEdit = Find<CEditUI>("chufang_setting_ip");
  const std::string ip = pos::TrimSpaces(ipEdit ? ipEdit->GetText().ToUtf8() : std::string());
  // A bad address shows the red mark and returns with the window open; nothing is stored.
  if (!pos::IsDottedIpv4(ip)) {
    if (auto* error = Find<CLabelUI>("chufang_setting_ip_error")) error->SetVisible(true);
    return;
  }

  pos::ChufangPrinter record;
  // The name is stored exactly as typed, with no trimming and no check for emptiness.
  record.name = nameEdit ? nameEdit->GetText().ToUtf8() : std::string();
  record.ip = ip;
  auto* guige = Find<CComboUI>("chufang_setting_guige");
  // Item 0 stores "58"; any other item, or a missing combo, stores "80".
  record.guige = guige && guige->GetCurSel() == 0 ? "58" : "80";
  // A missing option counts as not selected, so its field stores "0".
  auto selected = [this](const char* name) {
    auto* option = Find<COptionUI>(name);
    return option && option->IsSelected();
  };
  record.fendan = selected("chufang_setting_fendan") ? "1" : "0";
  record.fenlei = selected("chufang_setting_fenlei") ? "1" : "0";
  std::string ids;
  if (auto* area = Find<CContainerUI>("chufang_setting_fenlei_xuanze_area")) {
    // Ticked boxes contribute "id," in the order they are found; the trailing comma is dropped
    // below, so ticks on 3 and 7 store "3,7".
    for (CControlUI* box : m_pm.FindSubControlsByClass(area, L"CheckBox")) {
      auto* check = ControlAs<COptionUI>(box);
      if (check && check->IsSelected()) ids += box->GetCustomAttribute(L"type_id").ToUtf8() + ",";
    }
  }
  if (!ids.empty()) ids.pop_back();
  record.fenlei_ids = ids;

  // Editing keeps the key passed to SetKey so the update reaches the same record, while adding
  // always takes a fresh key from NewKey.
  if (m_mode == kModeEdit) {
    record.date = m_key;
    pos::UpdateChufangPrinter(record, true);
  } else {
    record.date = NewKey();
    pos::AddChufangPrinter(record, true);
  }
  // kStored is returned only once the add or update call has been made; a failed address check
  // never gets this far.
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
