// The controls the windows use: tab pages, options and groups (the click
// comes before the toggle), check boxes, combo boxes (selection notifies only
// when asked; the mouse gives "itemclick" then "itemselect"), progress
// limits, container item handling, and finding controls by name, point and
// class.
#include <gtest/gtest.h>

#include "uitestsupport.h"

namespace {

using uitest::TestWnd;

class ControlsTest : public uitest::UiTest {};

const char* const kTabs =
    "<Window><VerticalLayout>"
    "<TabLayout name=\"switch\"><Label name=\"p0\" text=\"零\"/><Label name=\"p1\" text=\"一\"/>"
    "<Label name=\"p2\" text=\"二\"/></TabLayout>"
    "</VerticalLayout></Window>";

TEST_F(ControlsTest, TabSelectionWithAndWithoutNotification) {
  TestWnd wnd(kTabs);
  Open(wnd, 200, 100);
  auto* tab = static_cast<CTabLayoutUI*>(wnd.Find("switch"));
  ASSERT_NE(nullptr, tab);
  EXPECT_EQ(0, tab->GetCurSel());
  EXPECT_TRUE(wnd.Find("p0")->IsVisible());
  EXPECT_FALSE(wnd.Find("p1")->IsVisible());

  ASSERT_TRUE(tab->SelectItem(2, false));
  EXPECT_EQ(2, tab->GetCurSel());
  EXPECT_TRUE(wnd.Senders("tabselect").empty());
  EXPECT_FALSE(wnd.Find("p0")->IsVisible());
  EXPECT_TRUE(wnd.Find("p2")->IsVisible());

  ASSERT_TRUE(tab->SelectItem(1, true));
  ASSERT_EQ(1u, wnd.Senders("tabselect").size());
  EXPECT_EQ(1u, wnd.notes.back().wParam);  // new page
  EXPECT_EQ(2, wnd.notes.back().lParam);   // old page

  // the shown page again: nothing happens, nothing is sent
  EXPECT_TRUE(tab->SelectItem(1, true));
  EXPECT_EQ(1u, wnd.Senders("tabselect").size());
  // out of range: refused, the page stays
  EXPECT_FALSE(tab->SelectItem(3, true));
  EXPECT_FALSE(tab->SelectItem(-1, true));
  EXPECT_EQ(1, tab->GetCurSel());

  // the shown page is laid out over the whole tab
  driver->PumpUntilIdle();
  EXPECT_EQ(uitest::Rect(tab->GetPos()), uitest::Rect(wnd.Find("p1")->GetPos()));
}

TEST_F(ControlsTest, TabSelectedIdFromTheLayout) {
  TestWnd wnd(
      "<Window><TabLayout name=\"switch\" selectedid=\"1\"><Control name=\"a\"/><Control name=\"b\"/>"
      "</TabLayout></Window>");
  Open(wnd, 100, 100);
  EXPECT_EQ(1, static_cast<CTabLayoutUI*>(wnd.Find("switch"))->GetCurSel());
  EXPECT_TRUE(wnd.Find("b")->IsVisible());
  EXPECT_FALSE(wnd.Find("a")->IsVisible());
}

const char* const kOptions =
    "<Window><VerticalLayout>"
    "<Option name=\"o1\" group=\"g\" text=\"一\" height=\"30\" selected=\"true\"/>"
    "<Option name=\"o2\" group=\"g\" text=\"二\" height=\"30\"/>"
    "<Option name=\"o3\" group=\"g\" text=\"三\" height=\"30\"/>"
    "<Option name=\"solo\" text=\"独\" height=\"30\"/>"
    "<CheckBox name=\"check\" text=\"勾\" height=\"30\"/>"
    "<Control/></VerticalLayout></Window>";

TEST_F(ControlsTest, OptionGroupClickArrivesBeforeTheToggle) {
  TestWnd wnd(kOptions);
  HWND hwnd = Open(wnd, 200, 200);
  auto option = [&](const char* name) { return static_cast<COptionUI*>(wnd.Find(name)); };
  ASSERT_TRUE(option("o1")->IsSelected());

  ASSERT_TRUE(driver->Click(hwnd, L"o2"));
  // "click" first, while o2 is still clear; then o2 becomes selected and
  // only o2 reports the change (o1 is cleared quietly)
  std::vector<uitest::Note> notes = wnd.NotesOf({"click", "selectchanged"});
  ASSERT_EQ(2u, notes.size());
  EXPECT_EQ("click", notes[0].type);
  EXPECT_EQ("o2", notes[0].sender);
  EXPECT_FALSE(notes[0].senderSelected);
  EXPECT_EQ("selectchanged", notes[1].type);
  EXPECT_EQ("o2", notes[1].sender);
  EXPECT_TRUE(notes[1].senderSelected);
  EXPECT_FALSE(option("o1")->IsSelected());
  EXPECT_TRUE(option("o2")->IsSelected());
  EXPECT_FALSE(option("o3")->IsSelected());

  // clicking the selected one of a group keeps it: a click, no change
  wnd.notes.clear();
  ASSERT_TRUE(driver->Click(hwnd, L"o2"));
  EXPECT_EQ(std::vector<std::string>{"o2"}, wnd.Senders("click"));
  EXPECT_TRUE(wnd.Senders("selectchanged").empty());
  EXPECT_TRUE(option("o2")->IsSelected());

  // selecting in code: quietly, or with the notification
  wnd.notes.clear();
  option("o3")->Selected(true, false);
  EXPECT_TRUE(wnd.NotesOf({"selectchanged"}).empty());
  EXPECT_FALSE(option("o2")->IsSelected());
  option("o1")->Selected(true, true);
  EXPECT_EQ(std::vector<std::string>{"o1"}, wnd.Senders("selectchanged"));
  EXPECT_FALSE(option("o3")->IsSelected());
}

TEST_F(ControlsTest, OptionWithoutGroupAndCheckBoxToggle) {
  TestWnd wnd(kOptions);
  HWND hwnd = Open(wnd, 200, 200);
  auto* check = static_cast<CCheckBoxUI*>(wnd.Find("check"));
  EXPECT_STREQ(L"CheckBox", check->GetClass());
  EXPECT_STREQ(L"Option", wnd.Find("solo")->GetClass());

  // an option that is about to be selected sees its click first: the window
  // can act on "about to become selected", as the login window does
  bool stateAtClick = true;
  wnd.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType == L"click" && msg.pSender->GetName() == L"check") stateAtClick = check->IsSelected();
  };
  ASSERT_TRUE(driver->Click(hwnd, L"check"));
  EXPECT_FALSE(stateAtClick);
  EXPECT_TRUE(check->GetCheck());
  ASSERT_TRUE(driver->Click(hwnd, L"check"));
  EXPECT_TRUE(stateAtClick);
  EXPECT_FALSE(check->GetCheck());
  EXPECT_EQ(2u, wnd.Senders("selectchanged").size());  // both changes of a group-less option report

  ASSERT_TRUE(driver->Click(hwnd, L"solo"));
  EXPECT_TRUE(static_cast<COptionUI*>(wnd.Find("solo"))->IsSelected());
}

TEST_F(ControlsTest, DisabledButtonDoesNotClick) {
  TestWnd wnd("<Window><VerticalLayout><Button name=\"b\" text=\"按\" height=\"30\" enabled=\"false\"/><Control/>"
              "</VerticalLayout></Window>");
  HWND hwnd = Open(wnd, 100, 100);
  driver->Click(hwnd, L"b");
  EXPECT_TRUE(wnd.Senders("click").empty());
  wnd.Find("b")->SetEnabled(true);
  ASSERT_TRUE(driver->Click(hwnd, L"b"));
  EXPECT_EQ(std::vector<std::string>{"b"}, wnd.Senders("click"));
}

TEST_F(ControlsTest, ButtonClicksOnlyWhenReleasedOverIt) {
  TestWnd wnd("<Window><HorizontalLayout><Button name=\"b\" text=\"按\" width=\"50\"/><Control name=\"rest\"/>"
              "</HorizontalLayout></Window>");
  HWND hwnd = Open(wnd, 200, 40);
  // press on the button, move off, release: no click
  ::PostMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  ::PostMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 20));
  ::PostMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(150, 20));
  driver->PumpUntilIdle();
  EXPECT_TRUE(wnd.Senders("click").empty());
  // Space on the focused button clicks it
  wnd.Find("b")->SetFocus();
  driver->PressKey(hwnd, VK_SPACE);
  EXPECT_EQ(std::vector<std::string>{"b"}, wnd.Senders("click"));
}

const char* const kCombo =
    "<Window><VerticalLayout>"
    "<Combo name=\"combo\" height=\"30\">"
    "<ListLabelElement text=\"甲\"/><ListLabelElement text=\"乙\"/><ListLabelElement text=\"丙\"/>"
    "</Combo><Control/></VerticalLayout></Window>";

TEST_F(ControlsTest, ComboSelectionNotifiesOnlyWhenAsked) {
  TestWnd wnd(kCombo);
  Open(wnd, 200, 200);
  auto* combo = static_cast<CComboUI*>(wnd.Find("combo"));
  EXPECT_EQ(-1, combo->GetCurSel());
  EXPECT_EQ(3, combo->GetCount());

  ASSERT_TRUE(combo->SelectItem(1));
  EXPECT_EQ(1, combo->GetCurSel());
  EXPECT_EQ(CDuiString(L"乙"), combo->GetText());
  EXPECT_TRUE(wnd.notes.empty());

  ASSERT_TRUE(combo->SelectItem(2, true));
  ASSERT_EQ(std::vector<std::string>{"combo"}, wnd.Senders("itemselect"));
  EXPECT_EQ(2u, wnd.notes.back().wParam);
  EXPECT_EQ(1, wnd.notes.back().lParam);
  // the same item again changes nothing and sends nothing
  EXPECT_TRUE(combo->SelectItem(2, true));
  EXPECT_EQ(1u, wnd.Senders("itemselect").size());
  EXPECT_FALSE(combo->SelectItem(3, true));
  EXPECT_EQ(2, combo->GetCurSel());

  // no item: the text stays, as a value that is not in the list
  ASSERT_TRUE(combo->SelectItem(-1));
  combo->SetText(L"/dev/usb/lp9");
  EXPECT_EQ(-1, combo->GetCurSel());
  EXPECT_EQ(CDuiString(L"/dev/usb/lp9"), combo->GetText());
}

TEST_F(ControlsTest, PickingAComboItemWithTheMouse) {
  TestWnd wnd(kCombo);
  HWND hwnd = Open(wnd, 200, 200);
  auto* combo = static_cast<CComboUI*>(wnd.Find("combo"));
  auto* item = combo->GetItemAt(2);
  ASSERT_TRUE(driver->PickComboItem(hwnd, L"combo", 2));
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_EQ(CDuiString(L"丙"), combo->GetText());
  // the list opened, the item was clicked, then the combo reported the choice
  std::vector<uitest::Note> notes = wnd.NotesOf({"dropdown", "itemclick", "itemselect"});
  ASSERT_EQ(3u, notes.size());
  EXPECT_EQ("dropdown", notes[0].type);
  EXPECT_EQ("itemclick", notes[1].type);
  EXPECT_EQ("itemselect", notes[2].type);
  EXPECT_EQ(item, notes[1].control);
  EXPECT_EQ("combo", notes[2].sender);
  EXPECT_EQ(2u, notes[2].wParam);
  EXPECT_EQ(-1, notes[2].lParam);

  // opening and clicking beside the list closes it without a choice
  ASSERT_TRUE(driver->Click(hwnd, L"combo"));
  ASSERT_TRUE(combo->IsDropped());
  driver->ClickAt(hwnd, POINT{195, 195});
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_EQ(2, combo->GetCurSel());
  // a click on the combo itself closes an open list and does not reopen it
  ASSERT_TRUE(driver->Click(hwnd, L"combo"));
  ASSERT_TRUE(combo->IsDropped());
  driver->ClickAt(hwnd, POINT{10, 10});
  EXPECT_FALSE(combo->IsDropped());
}

TEST_F(ControlsTest, EnterInAnOpenComboListActivatesTheItem) {
  TestWnd wnd(kCombo);
  HWND hwnd = Open(wnd, 200, 200);
  auto* combo = static_cast<CComboUI*>(wnd.Find("combo"));
  combo->SelectItem(0);
  ASSERT_TRUE(driver->Click(hwnd, L"combo"));
  driver->PressKey(hwnd, VK_DOWN);
  driver->PressKey(hwnd, VK_RETURN);
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_EQ(1, combo->GetCurSel());
  std::vector<uitest::Note> notes = wnd.NotesOf({"itemclick", "itemactivate", "itemselect"});
  ASSERT_EQ(2u, notes.size());
  EXPECT_EQ("itemactivate", notes[0].type);
  EXPECT_EQ(combo->GetItemAt(1), notes[0].control);
  EXPECT_EQ("itemselect", notes[1].type);
  // Escape closes without a choice
  ASSERT_TRUE(driver->Click(hwnd, L"combo"));
  driver->PressKey(hwnd, VK_DOWN);
  driver->PressKey(hwnd, VK_ESCAPE);
  EXPECT_FALSE(combo->IsDropped());
  EXPECT_EQ(1, combo->GetCurSel());
}

// The login window's account picker: an edit with a narrow combo (just the
// arrow) at its right end whose list is wider than the combo.
const char* const kAccountPicker =
    "<Window><VerticalLayout inset=\"40,20,40,0\"><HorizontalLayout height=\"40\">"
    "<Edit name=\"account\"/>"
    "<Combo name=\"combo\" width=\"36\" itemheight=\"32\" dropboxsize=\"340,168\" textpadding=\"0,0,0,0\">"
    "<ListLabelElement text=\"shop-account-with-a-long-name\"/><ListLabelElement text=\"demo\"/>"
    "<ListLabelElement text=\"第三个商户账号\"/></Combo>"
    "</HorizontalLayout><Control/></VerticalLayout></Window>";

TEST_F(ControlsTest, ANarrowComboKeepsItsArrowClearAndItsListInsideTheWindow) {
  TestWnd wnd(kAccountPicker);
  HWND hwnd = Open(wnd, 420, 320);
  auto* combo = static_cast<CComboUI*>(wnd.Find("combo"));
  ASSERT_NE(nullptr, combo);
  RECT arrow = combo->GetPos();
  arrow.left = arrow.right - 24;
  // the arrow's end of the combo looks the same with and without a chosen name
  auto arrowPixels = [&] {
    EXPECT_TRUE(wnd.pm.Render());
    std::vector<DWORD> pixels;
    for (int y = arrow.top; y < arrow.bottom; ++y) {
      for (int x = arrow.left; x < arrow.right; ++x) pixels.push_back(uitest::PixelAt(wnd.pm.GetSurface(), x, y));
    }
    return pixels;
  };
  const std::vector<DWORD> empty = arrowPixels();
  combo->SelectItem(0);
  EXPECT_EQ(CDuiString(L"shop-account-with-a-long-name"), combo->GetText());
  EXPECT_TRUE(empty == arrowPixels()) << "the chosen name is drawn over the combo's arrow";

  ASSERT_TRUE(combo->DropDown());
  driver->PumpUntilIdle();
  RECT drop = wnd.pm.GetOverlay()->GetOverlayRect();
  RECT client;
  ::GetClientRect(hwnd, &client);
  EXPECT_EQ(340, RectWidth(drop));
  EXPECT_GE(drop.left, 0);
  EXPECT_LE(drop.right, client.right);
  EXPECT_EQ(combo->GetPos().right, drop.right) << "the list lines up with the combo's right edge";
  EXPECT_EQ(combo->GetPos().bottom, drop.top);
}

// A kitchen printer row: cells that are mouse-transparent labels, one name
// too long for its cell.
const char* const kPrinterRow =
    "<Window><VerticalLayout><HorizontalLayout height=\"40\">"
    "<Label name=\"name\" width=\"80\" endellipsis=\"true\" mouse=\"false\" text=\"一楼后厨热菜打印机（靠窗）\"/>"
    "<Label name=\"ip\" width=\"120\" mouse=\"false\" text=\"192.168.1.50\"/>"
    "<Button name=\"edit\" width=\"60\" text=\"修改\" tooltip=\"修改这台打印机\"/>"
    "</HorizontalLayout><Control/></VerticalLayout></Window>";

TEST_F(ControlsTest, HoverShowsTheWholeTextOfACutOffCellOrTheTooltip) {
  TestWnd wnd(kPrinterRow);
  HWND hwnd = Open(wnd, 400, 200);
  struct Case {
    const char* control;
    const wchar_t* tip;  // empty: none
  };
  const Case cases[] = {
      {"name", L"一楼后厨热菜打印机（靠窗）"},
      {"edit", L"修改这台打印机"},
      {"ip", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    RECT pos = wnd.Find(c.control)->GetPos();
    ::PostMessage(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(pos.left + 10, pos.top + 10));
    if (*c.tip) {
      ASSERT_TRUE(driver->WaitUntil([&] { return !wnd.pm.GetShownTip().IsEmpty(); }, 3000))
          << "no tooltip within 3 s of resting on the control";
      RECT where;
      EXPECT_EQ(CDuiString(c.tip), wnd.pm.GetShownTip(&where));
      EXPECT_GE(where.top, pos.top + 10) << "the tip sits below the pointer";
      EXPECT_LE(where.right, 400);
    } else {
      driver->WaitUntil([] { return false; }, 2 * CPaintManagerUI::kTipDelayMs);
      EXPECT_TRUE(wnd.pm.GetShownTip().IsEmpty());
    }
    // a press takes it away
    ::PostMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pos.left + 10, pos.top + 10));
    ::PostMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(pos.left + 10, pos.top + 10));
    driver->PumpUntilIdle();
    EXPECT_TRUE(wnd.pm.GetShownTip().IsEmpty());
    ::PostMessage(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(390, 190));  // away, over nothing with a tip
    driver->PumpUntilIdle();
  }
}

TEST_F(ControlsTest, ListItemsOutsideAComboClickAndActivate) {
  TestWnd wnd("<Window><VerticalLayout><ListLabelElement name=\"i0\" text=\"一\" height=\"30\"/>"
              "<ListLabelElement name=\"i1\" text=\"二\" height=\"30\"/><Control/></VerticalLayout></Window>");
  HWND hwnd = Open(wnd, 200, 100);
  ASSERT_TRUE(driver->Click(hwnd, L"i1"));
  EXPECT_EQ(std::vector<std::string>{"i1"}, wnd.Senders("itemclick"));
  EXPECT_TRUE(wnd.Senders("itemactivate").empty());
  ASSERT_TRUE(driver->DoubleClick(wnd.Find("i0")));
  EXPECT_EQ(std::vector<std::string>{"i0"}, wnd.Senders("itemactivate"));
  driver->PressKey(hwnd, VK_RETURN);  // i0 has the focus now
  EXPECT_EQ((std::vector<std::string>{"i0", "i0"}), wnd.Senders("itemactivate"));
}

TEST_F(ControlsTest, LongComboListScrollsToThePickedItem) {
  std::string items;
  for (int i = 0; i < 40; ++i) items += "<ListLabelElement text=\"项" + std::to_string(i) + "\"/>";
  TestWnd wnd("<Window><VerticalLayout><Combo name=\"combo\" height=\"30\" dropboxsize=\"0,150\">" + items +
              "</Combo><Control/></VerticalLayout></Window>");
  HWND hwnd = Open(wnd, 200, 400);
  ASSERT_TRUE(driver->PickComboItem(hwnd, L"combo", 33));
  EXPECT_EQ(CDuiString(L"项33"), static_cast<CComboUI*>(wnd.Find("combo"))->GetText());
}

TEST_F(ControlsTest, ProgressValueStaysWithinItsLimits) {
  TestWnd wnd("<Window><Progress name=\"p\" value=\"30\"/></Window>");
  Open(wnd, 200, 20);
  auto* progress = static_cast<CProgressUI*>(wnd.Find("p"));
  EXPECT_EQ(30, progress->GetValue());
  progress->SetValue(100);
  EXPECT_EQ(100, progress->GetValue());
  progress->SetValue(170);
  EXPECT_EQ(100, progress->GetValue());
  progress->SetValue(-3);
  EXPECT_EQ(0, progress->GetValue());
  // half full: the left half is painted in the bar colour, the right half not
  progress->SetValue(50);
  ASSERT_TRUE(wnd.pm.Render());
  EXPECT_EQ(0xFFFF6A00u, uitest::PixelAt(wnd.pm.GetSurface(), 10, 10));
  EXPECT_EQ(0xFFFFFFFFu, uitest::PixelAt(wnd.pm.GetSurface(), 190, 10));
}

TEST_F(ControlsTest, ContainerItemsAddInsertRemove) {
  TestWnd wnd("<Window><VerticalLayout name=\"list\"/></Window>");
  Open(wnd, 100, 100);
  auto* list = static_cast<CContainerUI*>(wnd.Find("list"));
  auto* a = new CLabelUI();
  auto* b = new CLabelUI();
  auto* c = new CLabelUI();
  a->SetName(L"a");
  b->SetName(L"b");
  c->SetName(L"c");
  ASSERT_TRUE(list->Add(a));
  ASSERT_TRUE(list->Add(c));
  ASSERT_TRUE(list->AddAt(b, 1));
  EXPECT_FALSE(list->Add(b));  // already there
  EXPECT_EQ(3, list->GetCount());
  EXPECT_EQ(1, list->GetItemIndex(b));
  EXPECT_EQ(c, list->GetItemAt(2));
  EXPECT_EQ(list, b->GetParent());
  EXPECT_EQ(&wnd.pm, b->GetManager());
  EXPECT_EQ(b, list->FindSubControl(L"b"));
  EXPECT_EQ(b, wnd.Find("b"));

  ASSERT_TRUE(list->Remove(b));
  EXPECT_EQ(-1, list->GetItemIndex(b));
  EXPECT_EQ(nullptr, wnd.Find("b"));
  // taken out without destroying: the caller owns it, outside the window
  ASSERT_TRUE(list->Remove(c, true));
  EXPECT_EQ(nullptr, c->GetManager());
  EXPECT_EQ(nullptr, c->GetParent());
  ASSERT_TRUE(list->Add(c));
  EXPECT_EQ(&wnd.pm, c->GetManager());
  ASSERT_TRUE(list->RemoveAt(0));
  EXPECT_EQ(c, list->GetItemAt(0));
  EXPECT_FALSE(list->RemoveAt(5));
  list->RemoveAll();
  EXPECT_EQ(0, list->GetCount());
  driver->PumpUntilIdle();  // the removed controls are deleted here
}

TEST_F(ControlsTest, ARowCanBeRemovedFromItsOwnButtonsClick) {
  // the main window removes an order row (the button's parent's parent) in
  // the button's click handler
  std::string rows;
  for (int i = 0; i < 3; ++i) {
    rows += "<VerticalLayout name=\"row" + std::to_string(i) + "\" height=\"40\"><HorizontalLayout>"
            "<Button name=\"confirm" + std::to_string(i) + "\" text=\"确认\"/></HorizontalLayout></VerticalLayout>";
  }
  TestWnd wnd("<Window><VerticalLayout name=\"orderlist\">" + rows + "<Control/></VerticalLayout></Window>");
  HWND hwnd = Open(wnd, 200, 200);
  wnd.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType != L"click") return;
    CControlUI* row = msg.pSender->GetParent()->GetParent();
    auto* list = static_cast<CContainerUI*>(wnd.Find("orderlist"));
    list->RemoveAt(list->GetItemIndex(row));
    msg.pSender->SetText(L"已处理");  // the sender lives until the event is over
  };
  ASSERT_TRUE(driver->Click(hwnd, L"confirm1"));
  auto* list = static_cast<CContainerUI*>(wnd.Find("orderlist"));
  EXPECT_EQ(3, list->GetCount());  // two rows and the filler
  EXPECT_EQ(nullptr, wnd.Find("row1"));
  EXPECT_NE(nullptr, wnd.Find("row2"));
  EXPECT_EQ("0,40,200,80", uitest::Rect(wnd.Find("row2")->GetPos()));
}

TEST_F(ControlsTest, FindControlByNamePointAndClass) {
  TestWnd wnd(
      "<Window><VerticalLayout name=\"root\">"
      "<HorizontalLayout name=\"area\" height=\"40\">"
      "<CheckBox name=\"c1\" width=\"50\"/><Label name=\"l1\" width=\"50\" mouse=\"false\"/>"
      "<CheckBox name=\"c2\" width=\"50\"/><Button name=\"b1\"/></HorizontalLayout>"
      "<CheckBox name=\"outside\" height=\"30\"/><Control/></VerticalLayout></Window>");
  Open(wnd, 300, 200);
  EXPECT_EQ(nullptr, wnd.pm.FindControl(L"nothing"));
  EXPECT_EQ(wnd.Find("c2"), wnd.pm.FindControl(POINT{110, 20}));
  // a label that takes no mouse lets its container answer
  EXPECT_EQ(wnd.Find("area"), wnd.pm.FindControl(POINT{70, 20}));
  EXPECT_EQ(nullptr, wnd.pm.FindControl(POINT{400, 20}));

  std::vector<CControlUI*> boxes = wnd.pm.FindSubControlsByClass(wnd.Find("area"), L"CheckBox");
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ(wnd.Find("c1"), boxes[0]);
  EXPECT_EQ(wnd.Find("c2"), boxes[1]);
  EXPECT_EQ(3u, wnd.pm.FindSubControlsByClass(nullptr, L"CheckBox").size());
  // exact class names: an Option search does not find check boxes
  EXPECT_TRUE(wnd.pm.FindSubControlsByClass(nullptr, L"Option").empty());
  EXPECT_EQ(wnd.Find("c2"), wnd.pm.FindSubControlByClass(wnd.Find("area"), L"CheckBox", 1));
  EXPECT_EQ(nullptr, wnd.pm.FindSubControlByClass(wnd.Find("area"), L"CheckBox", 2));
  EXPECT_EQ(wnd.Find("b1"), wnd.pm.FindSubControlByName(wnd.Find("area"), L"b1"));
  EXPECT_EQ(nullptr, wnd.pm.FindSubControlByName(wnd.Find("area"), L"outside"));
}

TEST_F(ControlsTest, ClassNamesAsTheWindowsCompareThem) {
  struct Case {
    const char* xml;
    const wchar_t* cls;
  };
  const Case cases[] = {
      {"Button", L"Button"},     {"Option", L"Option"},     {"CheckBox", L"CheckBox"},
      {"Text", L"Text"},         {"Label", L"Label"},       {"Edit", L"Edit"},
      {"Combo", L"Combo"},       {"Progress", L"Progress"}, {"ListLabelElement", L"ListLabelElement"},
      {"TabLayout", L"TabLayout"}, {"VerticalLayout", L"VerticalLayout"},
      {"HorizontalLayout", L"HorizontalLayout"}, {"Control", L"Control"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CControlUI> control(CDialogBuilder::CreateBuiltinControl(c.xml));
    ASSERT_NE(nullptr, control) << c.xml;
    EXPECT_STREQ(c.cls, control->GetClass()) << c.xml;
  }
}

TEST_F(ControlsTest, CustomAttributesAndFocus) {
  TestWnd wnd("<Window><VerticalLayout><CheckBox name=\"c\" height=\"30\"/><Edit name=\"e\" height=\"30\"/>"
              "<Control/></VerticalLayout></Window>");
  HWND hwnd = Open(wnd, 200, 100);
  CControlUI* box = wnd.Find("c");
  EXPECT_TRUE(box->GetCustomAttribute(L"type_id").IsEmpty());
  box->AddCustomAttribute(L"type_id", L"42");
  EXPECT_EQ(CDuiString(L"42"), box->GetCustomAttribute(L"type_id"));
  box->AddCustomAttribute(L"type_id", L"43");
  EXPECT_EQ(CDuiString(L"43"), box->GetCustomAttribute(L"type_id"));

  // focus wanted before the first layout is given once the window is laid out
  TestWnd other("<Window><VerticalLayout><Edit name=\"x\" height=\"30\"/><Edit name=\"y\" height=\"30\"/>"
                "</VerticalLayout></Window>");
  HWND otherHwnd = other.Create(nullptr, L"焦点", UI_WNDSTYLE_DIALOG, 0, 0, 0, 100, 100);
  other.pm.SetFocusNeeded(other.Find("y"));
  EXPECT_EQ(nullptr, other.pm.GetFocus());
  driver->PumpUntilIdle();
  EXPECT_EQ(other.Find("y"), other.pm.GetFocus());
  // Tab moves on, and wraps round
  driver->PressKey(otherHwnd, VK_TAB);
  EXPECT_EQ(other.Find("x"), other.pm.GetFocus());
  (void)hwnd;
}

}  // namespace
