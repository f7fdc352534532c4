// CSettingUI: the kitchen printer list of the settings page — filling it,
// showing one printer in a list item, and the add, edit and delete buttons
// (the editor is CChufangSettingWnd).
#include <vector>

#include "control/csettingui.h"
#include "tool/goodscategories.h"
#include "tool/textcodec.h"
#include "wnd/cchufangsettingwnd.h"
#include "wnd/cconfirmwnd.h"

namespace {

CDuiString U(const std::string& utf8) { return CDuiString::FromUtf8(utf8); }

// Shows the editor modally over `owner`: 1 when it stored the printer, 2
// when it was closed, 0 when it could not be shown.
UINT RunChufangEditor(HWND owner, int mode, const std::string& date) {
  if (!::IsWindow(owner)) return 0;
  auto* editor = new CChufangSettingWnd(mode);
  if (mode == CChufangSettingWnd::kModeEdit) editor->SetKey(date);
  // A window that fails to come up has been destroyed, and has deleted
  // itself, by the time Create returns.
  if (!editor->Create(owner, CDuiString(), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT))
    return 0;
  editor->SetIcon(101);
  editor->CenterWindow();
  return editor->ShowModal();  // the editor deletes itself when it closes
}

}  // namespace

void CSettingUI::FillChufangPrinterList() {
  CContainerUI* list = Container("setting_chufang_printer_list");
  if (!list) return;
  list->RemoveAll();
  for (const pos::ChufangPrinter& printer : pos::GetChufangPrinters()) {
    CControlUI* item = BuildChufangItem();
    if (!item) return;
    // Categories the shop no longer has are dropped from the record, once
    // the shop's categories are known.
    const std::string known = ShowChufangPrinter(item, printer);
    if (categoriesLoaded_ && known != printer.fenlei_ids) {
      pos::ChufangPrinter pruned = printer;
      pruned.fenlei_ids = known;
      pos::UpdateChufangPrinter(pruned, true);
    }
    list->Add(item);
  }
}

CControlUI* CSettingUI::BuildChufangItem() {
  CDialogBuilder builder;
  CControlUI* item = builder.Create(L"setting_chufang_printer_item.xml", nullptr, &pm_);
  if (item && !item->GetInterface(L"Container")) {
    delete item;
    return nullptr;
  }
  return item;
}

std::string CSettingUI::ShowChufangPrinter(CControlUI* item, const pos::ChufangPrinter& printer) {
  auto* row = static_cast<CContainerUI*>(item->GetInterface(L"Container"));
  auto show = [row](const wchar_t* name, const std::string& text) {
    CControlUI* label = row->FindSubControl(name);
    if (label) {
      label->SetText(U(text));
      label->SetToolTip(U(text));
    }
  };
  show(L"setting_chufang_printer_item_name", printer.name);
  show(L"setting_chufang_printer_item_ip", printer.ip);
  show(L"setting_chufang_printer_guige", printer.guige == "58" ? "58mm" : "80mm");
  show(L"setting_chufang_printer_fendan", printer.fendan == "1" ? "是" : "否");
  show(L"setting_chufang_printer_item_fenlei", printer.fenlei == "1" ? "是" : "否");
  // Each known category's name followed by two blanks, the last character
  // dropped; the known ids each followed by ",", the last character dropped.
  std::string names;
  std::string known;
  for (const std::string& id : pos::Split(printer.fenlei_ids, ",")) {
    if (!pos::HasGoodsCategory(id)) continue;
    names += pos::GetGoodsCategoryName(id) + "  ";
    known += id + ",";
  }
  if (!names.empty()) names.pop_back();
  if (!known.empty()) known.pop_back();
  // Without the shop's categories the names cannot be told yet.
  if (!categoriesLoaded_ && !printer.fenlei_ids.empty()) {
    names = CategoriesLoading() ? "商品分类加载中…" : "商品分类未能加载";
  }
  show(L"setting_chufang_printer_item_fenlei_ids", names);
  item->AddCustomAttribute(L"date", U(printer.date));
  return known;
}

CControlUI* CSettingUI::ItemOfButton(CControlUI* button) {
  CControlUI* item = button;
  for (int up = 0; up < 3 && item; ++up) item = item->GetParent();
  return item;
}

CControlUI* CSettingUI::FindChufangItem(const std::string& date) {
  CContainerUI* list = Container("setting_chufang_printer_list");
  if (!list) return nullptr;
  const CDuiString key = U(date);
  for (int i = 0; i < list->GetCount(); ++i) {
    CControlUI* item = list->GetItemAt(i);
    if (item->HasCustomAttribute(L"date") && item->GetCustomAttribute(L"date") == key) return item;
  }
  return nullptr;
}

void CSettingUI::OnNewChufangPrinter() {
  const std::weak_ptr<int> alive = lifetime_;
  if (RunChufangEditor(owner_, CChufangSettingWnd::kModeAdd, std::string()) != 1 || alive.expired()) return;
  const std::vector<pos::ChufangPrinter> printers = pos::GetChufangPrinters();
  CContainerUI* list = Container("setting_chufang_printer_list");
  if (printers.empty() || !list) return;
  CControlUI* item = BuildChufangItem();
  if (!item) return;
  ShowChufangPrinter(item, printers.back());
  list->Add(item);
}

void CSettingUI::OnUpdateChufangPrinter(CControlUI* button) {
  CControlUI* item = ItemOfButton(button);
  if (!item) return;
  const std::string date = item->GetCustomAttribute(L"date").ToUtf8();
  const std::string idsBefore = pos::GetChufangPrinter(date).fenlei_ids;
  const std::weak_ptr<int> alive = lifetime_;
  if (RunChufangEditor(owner_, CChufangSettingWnd::kModeEdit, date) != 1 || alive.expired()) return;
  if (!categoriesLoaded_ && !idsBefore.empty()) {
    // The editor offers only the categories it knows, none before they have
    // arrived: the printer keeps the ones it had.
    pos::ChufangPrinter edited = pos::GetChufangPrinter(date);
    if (edited.fenlei_ids.empty()) {
      edited.fenlei_ids = idsBefore;
      pos::UpdateChufangPrinter(edited, true);
    }
  }
  // Looked up again: the list may have changed while the editor was open.
  if (CControlUI* again = FindChufangItem(date)) ShowChufangPrinter(again, pos::GetChufangPrinter(date));
}

void CSettingUI::OnDeleteChufangPrinter(CControlUI* button) {
  CControlUI* item = ItemOfButton(button);
  CContainerUI* list = Container("setting_chufang_printer_list");
  if (!item || !list || list->GetItemIndex(item) < 0) return;
  const std::string date = item->GetCustomAttribute(L"date").ToUtf8();
  const std::string name = pos::GetChufangPrinter(date).name;
  // Its kitchen tickets stop at once, and the printer has to be set up anew.
  const std::weak_ptr<int> alive = lifetime_;
  if (!AskToConfirm(owner_, "删除厨房打印机", "确定删除厨房打印机“" + name + "”吗？删除后它不再打印厨房小票。", "删除") ||
      alive.expired())
    return;
  pos::DeleteChufangPrinter(date);
  // Looked up again: the list may have changed while the question was open.
  list = Container("setting_chufang_printer_list");
  if (CControlUI* again = FindChufangItem(date); again && list) list->Remove(again);  // deleted once this click is over
}
