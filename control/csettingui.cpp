// CSettingUI: filling the settings page from the settings, and the handlers
// of its check boxes, combos, address save buttons, label category filter,
// sub-page switches and autostart.
//
//   1. tables: check boxes, combo items, sub-pages
//   2. controls by name
//   3. InitSettingStatus and its steps
//   4. notifications
//   5. autostart
#include "control/csettingui.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <set>
#include <vector>

#include "network/cmorvantohttpclient.h"
#include "platform/autostart.h"
#include "platform/ports.h"
#include "platform/programdir.h"
#include "platform/programversion.h"
#include "tool/cposprinter.h"
#include "tool/goodscategories.h"
#include "tool/logging.h"
#include "tool/settingscatalogue.h"
#include "tool/textcodec.h"
#include "tool/workers.h"

using pos::GetParam;
using pos::SetParam;

namespace {

// ---- 1. tables ----

// The check boxes; each one's name is its setting key, selected when "1".
const char* const kCheckBoxes[] = {
    pos::kSettingIsNewWaimaiVoice,        pos::kSettingIsNewWaimaiAutoconfirm,
    pos::kSettingIsNewWaimaiDialog,       pos::kSettingIsNewWaimaiPrinter,
    pos::kSettingPrinterQuhuoBig,         pos::kSettingPrinterDingdanhaoBig,
    pos::kSettingPrinterXiadanshijianBig, pos::kSettingPrinterPeisongshijianBig,
    pos::kSettingPrinterNameBig,          pos::kSettingPrinterPhoneBig,
    pos::kSettingPrinterAddressBig,       pos::kSettingPrinterShangpinBig,
    pos::kSettingPrinterMemoBig,          pos::kSettingPrinterPriceBig,
    pos::kSettingPrinterPayBig,           pos::kSettingIsNewWaimaiChufangPrinter,
    pos::kSettingIsAutoStart,             pos::kSettingIsAutoLogin,
    pos::kSettingIsCloseMin,              pos::kSettingIsNewWaimaiBiaoqianPrinter,
    pos::kSettingIsNewWaimaiVoiceRepeat,
    pos::kSettingBiaoqianPrinterIsType,
};

// One item of a combo with fixed items: the setting value it stands for and
// the text the page writes into the combo when it selects it (null: none).
struct ComboItem {
  const char* value;
  const char* text;
};

// A combo whose name is its setting key, item index = position here.
struct ComboTable {
  const char* name;
  std::vector<ComboItem> items;

  int IndexOf(const std::string& value) const {
    for (std::size_t i = 0; i < items.size(); ++i)
      if (value == items[i].value) return static_cast<int>(i);
    return -1;
  }
};

const ComboTable kGuige{pos::kSettingPrinterGuige, {{"58", nullptr}, {"80", nullptr}}};
const ComboTable kLianshu{pos::kSettingPrinterLianshu, {{"1", "1联"}, {"2", "2联"}, {"3", "3联"}, {"4", "4联"}}};
const ComboTable kLeixing{pos::kSettingPrinterLeixing,
                          {{"auto", "智能识别模式"},
                           {"usb", "usb"},
                           {"bingkou", "并口"},
                           {"chuankou", "串口"},
                           {"wangkou", "网口"}}};
const ComboTable kBiaoqianLeixing{pos::kSettingBiaoqianPrinterLeixing, {{"usb", "usb"}, {"wangkou", "网口"}}};
const ComboTable kBiaoqianGuige{pos::kSettingBiaoqianPrinterGuige,
                                {{"40*30mm", "40*30mm"},
                                 {"35*25mm", "35*25mm"},
                                 {"30*25mm", "30*25mm"},
                                 {"30*20mm", "30*20mm"},
                                 {"60*50mm", "60*50mm"},
                                 {"50*40mm", "50*40mm"},
                                 {"40*60mm", "40*60mm"}}};
const ComboTable kFangxiang{pos::kSettingBiaoqianPrinterFangxiang, {{"1", "正方向"}, {"0", "反方向"}}};

const ComboTable* const kComboTables[] = {&kGuige,          &kLianshu,       &kLeixing,
                                          &kBiaoqianLeixing, &kBiaoqianGuige, &kFangxiang};

// Receipt printer type indices with a layout of their own.
constexpr int kLeixingUsb = 1;
constexpr int kLeixingWangkou = 4;
// Label printer type indices.
constexpr int kBiaoqianLeixingUsb = 0;
constexpr int kBiaoqianLeixingWangkou = 1;

// The sub-page switches, in page order of setting_switch.
const char* const kSubPageSwitches[] = {"setting_waimai_order_switch",    "setting_printer_switch",
                                        "setting_biaoqian_printer_switch", "setting_chufang_printer_switch",
                                        "setting_system_switch",          "setting_system_about"};

// Each label category item is this high.
constexpr int kCategoryItemHeight = 30;

CDuiString U(const std::string& utf8) { return CDuiString::FromUtf8(utf8); }

bool NameIs(const CControlUI* control, const char* name) { return control->GetName() == U(name); }

// The non-empty ids of a ","-joined setting.
std::vector<std::string> NonEmptyIds(const std::string& joined) {
  std::vector<std::string> ids;
  for (std::string& id : pos::Split(joined, ","))
    if (!id.empty()) ids.push_back(std::move(id));
  return ids;
}

}  // namespace

// ---- 2. controls by name ----

CSettingUI::CSettingUI(CPaintManagerUI& pm, HWND owner) : pm_(pm), owner_(owner) {
  pm_.AddPreMessageFilter(this);
}

CSettingUI::~CSettingUI() { pm_.RemovePreMessageFilter(this); }

CControlUI* CSettingUI::Control(const char* name) const { return pm_.FindControl(U(name)); }

COptionUI* CSettingUI::Option(const char* name) const {
  CControlUI* c = Control(name);
  return c ? static_cast<COptionUI*>(c->GetInterface(L"Option")) : nullptr;
}

CComboUI* CSettingUI::Combo(const char* name) const {
  CControlUI* c = Control(name);
  return c ? static_cast<CComboUI*>(c->GetInterface(L"Combo")) : nullptr;
}

CEditUI* CSettingUI::Edit(const char* name) const {
  CControlUI* c = Control(name);
  return c ? static_cast<CEditUI*>(c->GetInterface(L"Edit")) : nullptr;
}

CContainerUI* CSettingUI::Container(const char* name) const {
  CControlUI* c = Control(name);
  return c ? static_cast<CContainerUI*>(c->GetInterface(L"Container")) : nullptr;
}

// ---- 3. InitSettingStatus ----

namespace {

void SelectWhenOn(COptionUI* box, const char* key) {
  if (box) box->Selected(GetParam(key) == "1", false);
}

// Selects the item standing for the setting's value (no notification) and
// writes its text; a value outside the table leaves the combo as it is.
int ShowFromTable(CComboUI* combo, const ComboTable& table) {
  const int index = table.IndexOf(GetParam(table.name));
  if (combo && index >= 0) {
    combo->SelectItem(index, false);
    if (table.items[static_cast<std::size_t>(index)].text)
      combo->SetText(U(table.items[static_cast<std::size_t>(index)].text));
  }
  return index;
}

}  // namespace

void CSettingUI::InitSettingStatus() {
  const std::string version = pos::platform::GetProgramVersion();
  if (CControlUI* heading = Control("main_name_version"))
    heading->SetText(U("墨凡托接单软件 " + version + "（登录账号：" + GetParam(pos::kLastLoginUsername) + "）"));
  if (CControlUI* label = Control("setting_version")) label->SetText(U("版本号：" + version));
  ShowSoundState();

  for (const char* key : {pos::kSettingIsNewWaimaiVoice, pos::kSettingIsNewWaimaiAutoconfirm,
                          pos::kSettingIsNewWaimaiDialog, pos::kSettingIsNewWaimaiPrinter,
                          pos::kSettingIsNewWaimaiVoiceRepeat})
    SelectWhenOn(Option(key), key);

  if (CComboUI* guige = Combo(kGuige.name)) guige->SelectItem(GetParam(kGuige.name) == "58" ? 0 : 1, false);
  ShowFromTable(Combo(kLianshu.name), kLianshu);

  const int receiptType = ShowFromTable(Combo(kLeixing.name), kLeixing);
  if (receiptType >= 0) ShowReceiptType(receiptType);

  for (const char* key :
       {pos::kSettingPrinterQuhuoBig, pos::kSettingPrinterDingdanhaoBig, pos::kSettingPrinterXiadanshijianBig,
        pos::kSettingPrinterPeisongshijianBig, pos::kSettingPrinterNameBig, pos::kSettingPrinterPhoneBig,
        pos::kSettingPrinterAddressBig, pos::kSettingPrinterShangpinBig, pos::kSettingPrinterMemoBig,
        pos::kSettingPrinterPriceBig, pos::kSettingPrinterPayBig, pos::kSettingIsNewWaimaiChufangPrinter,
        pos::kSettingIsAutoStart, pos::kSettingIsAutoLogin, pos::kSettingIsCloseMin,
        pos::kSettingIsNewWaimaiBiaoqianPrinter})
    SelectWhenOn(Option(key), key);

  const int labelType = ShowFromTable(Combo(kBiaoqianLeixing.name), kBiaoqianLeixing);
  if (labelType >= 0) ShowLabelType(labelType);
  // The list of every USB printer, label printers included, is the one that stays.
  FillUsbList(pos::kSettingBiaoqianPrinterUsb, pos::kUsbModeAll, GetParam(pos::kSettingBiaoqianPrinterUsb));

  ShowFromTable(Combo(kBiaoqianGuige.name), kBiaoqianGuige);
  ShowFromTable(Combo(kFangxiang.name), kFangxiang);
  SelectWhenOn(Option(pos::kSettingBiaoqianPrinterIsType), pos::kSettingBiaoqianPrinterIsType);

  // The kitchen printers as the database has them, at once; the goods
  // categories (their names, the label filter, the pruning) follow when
  // the platform has answered.
  pos::ClearGoodsCategories();
  categoriesLoaded_ = false;
  LoadGoodsCategories();
  if (!categoriesLoaded_) FillChufangPrinterList();
}

// ---- the goods category request ----

// One request for the goods categories on a worker. The worker keeps the
// reply in the shared box and posts kReadyMessage to the owner window,
// unless the page is gone by then; the page takes the reply as a
// pre-message filter of the paint manager.
class CSettingUI::CategoryRequest : public IMessageFilterUI {
 public:
  static constexpr UINT kReadyMessage = WM_APP + 0x0112;

  CategoryRequest(CSettingUI& page) : page_(page), box_(std::make_shared<Box>()) {
    box_->window = page_.owner_;
    page_.pm_.AddPreMessageFilter(this);
  }
  ~CategoryRequest() override {
    page_.pm_.RemovePreMessageFilter(this);
    std::lock_guard<std::mutex> lock(box_->mutex);
    box_->window = nullptr;
  }
  CategoryRequest(const CategoryRequest&) = delete;
  CategoryRequest& operator=(const CategoryRequest&) = delete;

  bool Running() const { return running_; }

  void Start(const std::string& shopIds) {
    running_ = true;
    const WPARAM ticket = ++ticket_;
    std::shared_ptr<Box> box = box_;
    const bool started = pos::StartWorker("goods-categories", [box, ticket, shopIds] {
      std::string response;
      CMorvantoHttpClient::Request("/goodstype/getlist", {{"shop_id", shopIds}}, response);
      std::lock_guard<std::mutex> lock(box->mutex);
      if (!box->window) return;
      box->replies[ticket] = std::move(response);
      ::PostMessage(box->window, kReadyMessage, ticket, 0);
    });
    if (!started) {
      std::lock_guard<std::mutex> lock(box_->mutex);
      box_->replies[ticket] = std::string();
      ::PostMessage(box_->window, kReadyMessage, ticket, 0);
    }
  }

  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
    if (uMsg != kReadyMessage) return 0;
    bHandled = true;
    std::string response;
    {
      std::lock_guard<std::mutex> lock(box_->mutex);
      auto it = box_->replies.find(wParam);
      if (it == box_->replies.end()) return 0;
      response = std::move(it->second);
      box_->replies.erase(it);
    }
    if (wParam != ticket_) return 0;  // a newer request (重试) is on its way
    running_ = false;
    page_.OnCategoriesReply(response);
    return 0;
  }

 private:
  struct Box {
    std::mutex mutex;
    HWND window = nullptr;  // null once the page is gone
    std::map<WPARAM, std::string> replies;
  };
  CSettingUI& page_;
  std::shared_ptr<Box> box_;
  WPARAM ticket_ = 0;
  bool running_ = false;
};

bool CSettingUI::CategoriesLoading() const { return categoryRequest_ && categoryRequest_->Running(); }

void CSettingUI::LoadGoodsCategories() {
  const std::string shopIds = CMorvantoHttpClient::GetShopIds();
  if (shopIds == "0") {
    // an account without shops has no categories to ask for
    OnCategoriesReply(R"({"errcode":0,"errmsg":"","data":{"goods_types":[]}})");
    return;
  }
  ShowCategoryState("正在加载商品分类…", false);
  if (!categoryRequest_) categoryRequest_ = std::make_unique<CategoryRequest>(*this);
  categoryRequest_->Start(shopIds);
}

void CSettingUI::OnCategoriesReply(const std::string& response) {
  // A reply that cannot be used changes nothing: no selection is pruned
  // against a list that did not arrive, and the printers keep their ids.
  std::vector<pos::GoodsCategory> categories;
  std::string errmsg;
  std::string failure;
  switch (pos::ParseGoodsCategoryReply(response, &categories, &errmsg)) {
    case pos::GoodsCategoryReply::kNotJson:
      POS_LOG("parse response error! the goods category reply is not JSON, " << response.size() << " bytes");
      failure = response.empty() ? "网络请求出错，请重试" : "平台的应答无法读取，请重试";
      break;
    case pos::GoodsCategoryReply::kIncomplete:
      POS_LOG("json error! the goods category reply lacks errcode, errmsg, data or data.goods_types");
      failure = "平台的应答无法读取，请重试";
      break;
    case pos::GoodsCategoryReply::kRefused:
      POS_LOG("response failed! message:" << errmsg);
      failure = errmsg.empty() ? "平台拒绝了请求，请重试" : errmsg;
      break;
    case pos::GoodsCategoryReply::kOk:
      break;
  }
  if (!failure.empty()) {
    ShowCategoryState("商品分类加载失败：" + failure, true);
    FillChufangPrinterList();  // says the categories are missing
    return;
  }
  pos::ClearGoodsCategories();
  for (const pos::GoodsCategory& category : categories) pos::AddGoodsCategory(category.type_id, category.name);
  categoriesLoaded_ = true;
  ShowCategoryState("", false);
  PruneLabelCategories();
  FillLabelCategories();
  FillChufangPrinterList();
}

void CSettingUI::ShowCategoryState(const std::string& text, bool retry) {
  for (const char* prefix : {"setting_biaoqian_categories", "setting_chufang_categories"}) {
    const std::string name = prefix;
    if (CControlUI* label = Control((name + "_text").c_str())) label->SetText(U(text));
    if (CControlUI* button = Control((name + "_retry").c_str())) button->SetVisible(retry);
    if (CControlUI* strip = Control(name.c_str())) strip->SetVisible(!text.empty());
  }
}

void CSettingUI::FillUsbList(const char* comboName, int mode, const std::string& value) {
  CComboUI* combo = Combo(comboName);
  if (!combo) return;
  combo->RemoveAll();
  // Discovery only: the list needs the printers' identities, and opening
  // them here would take a printer away from a print job running meanwhile.
  std::vector<std::string> paths;
  {
    pos::CPosPrinter printer;
    printer.GetDevicePath(mode);
    paths = printer.GetUsbDevicePaths();
  }
  int selected = -1;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto* element = new CListLabelElementUI();
    element->SetText(U(paths[i]));
    combo->Add(element);
    // An identity saved by an earlier version names its printer too.
    if (selected < 0 && pos::platform::SameUsbPrinter(paths[i], value)) selected = static_cast<int>(i);
  }
  combo->SelectItem(selected, false);
  // A saved printer that is not attached is still shown.
  combo->SetText(U(value));
}

void CSettingUI::ShowReceiptType(int index) {
  CControlUI* usb = Control("setting_printer_usb_layout");
  CControlUI* wangkou = Control("setting_printer_wangkou_layout");
  if (usb) usb->SetVisible(index == kLeixingUsb);
  if (wangkou) wangkou->SetVisible(index == kLeixingWangkou);
  if (index == kLeixingUsb) {
    FillUsbList(pos::kSettingPrinterUsb, pos::kUsbModeReceiptOnly, GetParam(pos::kSettingPrinterUsb));
  } else if (index == kLeixingWangkou) {
    if (CEditUI* edit = Edit(pos::kSettingPrinterWangkouIp)) edit->SetText(U(GetParam(pos::kSettingPrinterWangkouIp)));
  }
}

void CSettingUI::ShowLabelType(int index) {
  CControlUI* usb = Control("setting_biaoqian_printer_usb_layout");
  CControlUI* wangkou = Control("setting_biaoqian_printer_wangkou_layout");
  if (index == kBiaoqianLeixingUsb) {
    if (usb) usb->SetVisible(true);
    if (wangkou) wangkou->SetVisible(false);
    FillUsbList(pos::kSettingBiaoqianPrinterUsb, pos::kUsbModeReceiptOnly, GetParam(pos::kSettingBiaoqianPrinterUsb));
  } else if (index == kBiaoqianLeixingWangkou) {
    if (usb) usb->SetVisible(false);
    if (wangkou) wangkou->SetVisible(true);
    if (CEditUI* edit = Edit(pos::kSettingBiaoqianPrinterWangkouIp))
      edit->SetText(U(GetParam(pos::kSettingBiaoqianPrinterWangkouIp)));
  }
}

void CSettingUI::PruneLabelCategories() {
  const std::string stored = GetParam(pos::kSettingBiaoqianPrinterTypeIds);
  std::vector<std::string> kept;
  for (const std::string& id : pos::Split(stored, ","))
    if (pos::HasGoodsCategory(id)) kept.push_back(id);
  const std::string pruned = pos::Join(kept, ",");
  // Saved only when something was dropped: an unchanged selection leaves
  // the database as it was.
  if (pruned != stored) SetParam(pos::kSettingBiaoqianPrinterTypeIds, pruned, true);
}

void CSettingUI::FillLabelCategories() {
  CContainerUI* layout = Container("setting_biaoqian_printer_type_layout");
  if (!layout) return;
  layout->RemoveAll();
  const std::vector<std::string> ids = pos::Split(GetParam(pos::kSettingBiaoqianPrinterTypeIds), ",");
  const std::set<std::string> selected(ids.begin(), ids.end());
  const std::vector<pos::GoodsCategory> categories = pos::GetGoodsCategories();
  CDialogBuilder builder;
  bool loaded = false;
  for (const pos::GoodsCategory& category : categories) {
    CControlUI* item = loaded ? builder.Create(nullptr, &pm_)
                              : builder.Create(L"biaoqian_printer_setting_fenlei_select.xml", nullptr, &pm_);
    if (!item) break;  // the layout is missing; the builder has said why
    loaded = true;
    auto* container = static_cast<CContainerUI*>(item->GetInterface(L"Container"));
    CControlUI* box = container ? container->FindSubControl(L"biaoqian_setting_fenleli_xuanze_checkbox") : nullptr;
    if (box) {
      box->AddCustomAttribute(L"type_id", U(category.type_id));
      if (auto* option = static_cast<COptionUI*>(box->GetInterface(L"Option")))
        option->Selected(selected.count(category.type_id) != 0, false);
    }
    if (CControlUI* name = container ? container->FindSubControl(L"biaoqian_setting_fenleli_xuanze_name") : nullptr)
      name->SetText(U(category.name));
    layout->Add(item);
  }
  layout->SetFixedHeight(kCategoryItemHeight * static_cast<int>(categories.size()));
  layout->SetVisible(!categories.empty());
}

// ---- 4. notifications ----

bool CSettingUI::Notify(TNotifyUI& msg) {
  if (!msg.pSender) return false;
  if (msg.sType == CDuiString(L"click")) return OnClick(msg.pSender);
  if (msg.sType == CDuiString(L"itemselect")) return OnItemSelect(msg.pSender);
  if (msg.sType == CDuiString(L"selectchanged")) return OnSelectChanged(msg.pSender);
  return false;
}

bool CSettingUI::OnClick(CControlUI* sender) {
  if (OnSoundTest(sender)) return true;
  for (const char* key : kCheckBoxes) {
    if (!NameIs(sender, key)) continue;
    auto* box = static_cast<COptionUI*>(sender->GetInterface(L"Option"));
    if (!box) return false;
    // The click arrives before the box toggles: its state now is the old one.
    const bool wasOn = box->IsSelected();
    SetParam(key, wasOn ? "0" : "1", true);
    if (NameIs(sender, pos::kSettingIsAutoStart)) SetAutostart(box);
    return true;
  }
  if (NameIs(sender, "setting_printer_wangkouk_save_btn")) {
    if (CEditUI* edit = Edit(pos::kSettingPrinterWangkouIp))
      SetParam(pos::kSettingPrinterWangkouIp, edit->GetText().ToUtf8(), true);
    return true;
  }
  if (NameIs(sender, "setting_biaoqian_printer_wangkouk_save_btn")) {
    if (CEditUI* edit = Edit(pos::kSettingBiaoqianPrinterWangkouIp))
      SetParam(pos::kSettingBiaoqianPrinterWangkouIp, edit->GetText().ToUtf8(), true);
    return true;
  }
  if (NameIs(sender, "biaoqian_setting_fenleli_xuanze_checkbox")) {
    OnCategoryCheckBox(sender);
    return true;
  }
  if (NameIs(sender, "setting_biaoqian_categories_retry") || NameIs(sender, "setting_chufang_categories_retry")) {
    LoadGoodsCategories();
    return true;
  }
  if (NameIs(sender, "setting_new_chufang_printer_btn")) {
    OnNewChufangPrinter();
    return true;
  }
  if (NameIs(sender, "setting_chufang_printer_item_update_btn")) {
    OnUpdateChufangPrinter(sender);
    return true;
  }
  if (NameIs(sender, "setting_chufang_printer_item_delete_btn")) {
    OnDeleteChufangPrinter(sender);
    return true;
  }
  if (NameIs(sender, "setting_printer_test_btn")) {
    StartTestPrint(TestPrint::kShouyin, sender, std::string());
    return true;
  }
  if (NameIs(sender, "setting_biaoqian_printer_test_btn")) {
    StartTestPrint(TestPrint::kBiaoqian, sender, std::string());
    return true;
  }
  if (NameIs(sender, "setting_chufang_printer_test_btn")) {
    StartTestPrint(TestPrint::kChufangAll, sender, std::string());
    return true;
  }
  if (NameIs(sender, "setting_chufang_printer_item_test_btn")) {
    CControlUI* item = ItemOfButton(sender);
    if (item) StartTestPrint(TestPrint::kChufangOne, sender, item->GetCustomAttribute(L"date").ToUtf8());
    return true;
  }
  if (NameIs(sender, "setting_logout") && logoutHandler_) {
    logoutHandler_();
    return true;
  }
  return false;
}

void CSettingUI::OnCategoryCheckBox(CControlUI* sender) {
  auto* box = static_cast<COptionUI*>(sender->GetInterface(L"Option"));
  const std::string id = sender->GetCustomAttribute(L"type_id").ToUtf8();
  if (!box || id.empty()) return;
  // Empty parts (stray commas) mean nothing; they are dropped on each write.
  std::vector<std::string> ids = NonEmptyIds(GetParam(pos::kSettingBiaoqianPrinterTypeIds));
  auto found = std::find(ids.begin(), ids.end(), id);
  if (box->IsSelected()) {
    // About to be cleared. An id that is not in the setting leaves it intact.
    if (found == ids.end()) return;
    ids.erase(found);
  } else {
    if (found != ids.end()) return;  // already chosen: nothing to add
    ids.push_back(id);
  }
  SetParam(pos::kSettingBiaoqianPrinterTypeIds, pos::Join(ids, ","), true);
}

bool CSettingUI::OnItemSelect(CControlUI* sender) {
  auto* combo = static_cast<CComboUI*>(sender->GetInterface(L"Combo"));
  if (!combo) return false;
  if (NameIs(sender, pos::kSettingPrinterUsb) || NameIs(sender, pos::kSettingBiaoqianPrinterUsb)) {
    SetParam(sender->GetName().ToUtf8(), combo->GetText().ToUtf8(), true);
    return true;
  }
  for (const ComboTable* table : kComboTables) {
    if (!NameIs(sender, table->name)) continue;
    const int index = combo->GetCurSel();
    if (index < 0 || index >= static_cast<int>(table->items.size())) return true;  // stores nothing
    SetParam(table->name, table->items[static_cast<std::size_t>(index)].value, true);
    if (table == &kLeixing) {
      ShowReceiptType(index);
    } else if (table == &kBiaoqianLeixing) {
      ShowLabelType(index);
    }
    return true;
  }
  return false;
}

bool CSettingUI::OnSelectChanged(CControlUI* sender) {
  for (int page = 0; page < static_cast<int>(std::size(kSubPageSwitches)); ++page) {
    if (!NameIs(sender, kSubPageSwitches[page])) continue;
    auto* option = static_cast<COptionUI*>(sender->GetInterface(L"Option"));
    CControlUI* tab = Control("setting_switch");
    auto* pages = tab ? static_cast<CTabLayoutUI*>(tab->GetInterface(L"TabLayout")) : nullptr;
    if (option && option->IsSelected() && pages) pages->SelectItem(page, true);
    return true;
  }
  return false;
}

// ---- 5. autostart ----

void CSettingUI::SetAutostart(COptionUI* box) {
  if (GetParam(pos::kSettingIsAutoStart) != "1") {
    pos::platform::RemoveAutostartEntry();  // failures are of no consequence
    return;
  }
  const std::string program = pos::platform::GetProgramPath();
  if (!program.empty() && pos::platform::WriteAutostartEntry(program)) return;
  std::cout << "系统参数错误, 不能随系统启动" << std::endl;
  POS_LOG("系统参数错误, 不能随系统启动 entry:" << pos::platform::AutostartEntryPath());
  // The entry is not there, so the choice must not read as made: the
  // setting goes back to "0", and the box, which toggles once this click
  // is handled, is set so that it ends up cleared.
  SetParam(pos::kSettingIsAutoStart, "0", true);
  box->Selected(true, false);
}
