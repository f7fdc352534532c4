// The edit control: typing Chinese text, deleting whole characters (a CJK
// character is three UTF-8 bytes, an emoji a UTF-16 surrogate pair), caret
// and selection keys, the length limit, password and read-only modes, the
// clipboard, the input method's composition and the notifications.
#include <gtest/gtest.h>

#include "uitestsupport.h"

namespace {

using uitest::TestWnd;

const char* const kEdits =
    "<Window><VerticalLayout>"
    "<Edit name=\"e\" height=\"30\"/>"
    "<Edit name=\"other\" height=\"30\"/>"
    "<Edit name=\"short\" height=\"30\" maxchar=\"5\"/>"
    "<Edit name=\"pwd\" height=\"30\" password=\"true\"/>"
    "<Edit name=\"ro\" height=\"30\" readonly=\"true\" text=\"只读\"/>"
    "<Control/></VerticalLayout></Window>";

class EditTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    wnd = std::make_unique<TestWnd>(kEdits);
    hwnd = Open(*wnd, 300, 300);
  }
  void TearDown() override {
    wnd.reset();
    UiTest::TearDown();
  }
  CEditUI* Edit(const char* name) { return static_cast<CEditUI*>(wnd->Find(name)); }
  std::string Text(const char* name) { return Edit(name)->GetText().ToUtf8(); }

  std::unique_ptr<TestWnd> wnd;
  HWND hwnd = nullptr;
};

TEST_F(EditTest, ChineseTextAndBackspaceOverMultiByteCharacters) {
  ASSERT_TRUE(driver->TypeText(hwnd, L"e", L"店铺：北京"));
  EXPECT_EQ("店铺：北京", Text("e"));
  EXPECT_EQ(5, Edit("e")->GetText().GetLength());

  // one Backspace takes the whole last character (three UTF-8 bytes)
  driver->PressKey(hwnd, VK_BACK);
  EXPECT_EQ("店铺：北", Text("e"));
  EXPECT_EQ(12u, Text("e").size());

  // an emoji is two UTF-16 units and still one character
  driver->TypeChars(hwnd, L"😀");
  EXPECT_EQ(6, Edit("e")->GetText().GetLength());
  driver->PressKey(hwnd, VK_BACK);
  EXPECT_EQ("店铺：北", Text("e"));

  // Left over the emoji also steps over both units
  driver->TypeChars(hwnd, L"😀x");
  driver->PressKey(hwnd, VK_LEFT);
  driver->PressKey(hwnd, VK_LEFT);
  EXPECT_EQ(4, Edit("e")->GetCaretPos());
  driver->PressKey(hwnd, VK_DELETE);
  EXPECT_EQ("店铺：北x", Text("e"));
}

TEST_F(EditTest, SelectionWithShiftIsReplacedByTyping) {
  ASSERT_TRUE(driver->TypeText(hwnd, L"e", L"甲乙丙丁"));
  driver->PressKey(hwnd, VK_HOME);
  driver->PressKey(hwnd, VK_RIGHT);
  driver->PressKey(hwnd, VK_RIGHT, MK_SHIFT);
  driver->PressKey(hwnd, VK_RIGHT, MK_SHIFT);
  int start = -1;
  int end = -1;
  Edit("e")->GetSel(&start, &end);
  EXPECT_EQ(1, start);
  EXPECT_EQ(3, end);
  driver->TypeChars(hwnd, L"戊");
  EXPECT_EQ("甲戊丁", Text("e"));
  // Ctrl+A then Backspace empties it
  driver->PressKey(hwnd, 'A', MK_CONTROL);
  driver->PressKey(hwnd, VK_BACK);
  EXPECT_EQ("", Text("e"));
}

TEST_F(EditTest, MaximumLengthCountsUtf16UnitsAndNeverSplitsAPair) {
  ASSERT_TRUE(driver->TypeText(hwnd, L"short", L"abcdef"));
  EXPECT_EQ("abcde", Text("short"));
  driver->PressKey(hwnd, VK_BACK);
  // "abcd" leaves one unit: an emoji (two units) does not fit at all
  driver->TypeChars(hwnd, L"😀");
  EXPECT_EQ("abcd", Text("short"));
  driver->TypeChars(hwnd, L"中");
  EXPECT_EQ("abcd中", Text("short"));
  // a paste is cut to fit, at a character boundary
  Edit("short")->SetText(L"ab");
  wnd->pm.SetClipboardText(L"x😀yz");
  driver->PressKey(hwnd, 'V', MK_CONTROL);
  EXPECT_EQ("abx😀", Text("short"));
}

TEST_F(EditTest, ClipboardCopyCutPaste) {
  ASSERT_TRUE(driver->TypeText(hwnd, L"e", L"复制这段"));
  driver->PressKey(hwnd, 'A', MK_CONTROL);
  driver->PressKey(hwnd, 'C', MK_CONTROL);
  EXPECT_EQ("复制这段", wnd->pm.GetClipboardText().ToUtf8());
  ASSERT_TRUE(driver->Click(hwnd, L"other"));
  driver->PressKey(hwnd, 'V', MK_CONTROL);
  EXPECT_EQ("复制这段", Text("other"));
  // line breaks do not go into a one-line field
  wnd->pm.SetClipboardText(L"第一行\r\n第二行");
  driver->PressKey(hwnd, 'V', MK_CONTROL);
  EXPECT_EQ("复制这段第一行第二行", Text("other"));
  // cut takes the selection out
  ASSERT_TRUE(driver->Click(hwnd, L"e"));
  driver->PressKey(hwnd, 'A', MK_CONTROL);
  driver->PressKey(hwnd, 'X', MK_CONTROL);
  EXPECT_EQ("", Text("e"));
  EXPECT_EQ("复制这段", wnd->pm.GetClipboardText().ToUtf8());
}

TEST_F(EditTest, PasswordIsNeitherCopiedNorCut) {
  wnd->pm.SetClipboardText(L"之前");
  ASSERT_TRUE(driver->TypeText(hwnd, L"pwd", L"密码123"));
  EXPECT_EQ("密码123", Text("pwd"));
  driver->PressKey(hwnd, 'A', MK_CONTROL);
  driver->PressKey(hwnd, 'C', MK_CONTROL);
  driver->PressKey(hwnd, 'X', MK_CONTROL);
  EXPECT_EQ("之前", wnd->pm.GetClipboardText().ToUtf8());
  EXPECT_EQ("密码123", Text("pwd"));
}

TEST_F(EditTest, ReadOnlyRefusesInput) {
  ASSERT_TRUE(driver->TypeText(hwnd, L"ro", L"改"));
  driver->PressKey(hwnd, VK_BACK);
  EXPECT_EQ("只读", Text("ro"));
}

TEST_F(EditTest, CompositionShowsUntilCommitted) {
  ASSERT_TRUE(driver->Click(hwnd, L"e"));
  driver->TypeChars(hwnd, L"我");
  driver->Compose(hwnd, L"zhong'guo", 9);
  EXPECT_EQ("我", Text("e"));
  EXPECT_EQ(u"zhong'guo", Edit("e")->GetComposition());
  // keys belong to the input method meanwhile
  driver->PressKey(hwnd, VK_BACK);
  EXPECT_EQ("我", Text("e"));
  // commit: the composition ends and the chosen text arrives
  driver->Compose(hwnd, L"", 0);
  driver->TypeChars(hwnd, L"中国");
  EXPECT_EQ("我中国", Text("e"));
  EXPECT_TRUE(Edit("e")->GetComposition().empty());
}

TEST_F(EditTest, NotificationsAndProgrammaticText) {
  ASSERT_TRUE(driver->TypeText(hwnd, L"e", L"一二"));
  std::vector<uitest::Note> changes = wnd->NotesOf({"textchanged"});
  EXPECT_EQ(2u, changes.size());
  driver->PressKey(hwnd, VK_RETURN);
  EXPECT_EQ(std::vector<std::string>{"e"}, wnd->Senders("return"));
  // text set by the program: no notification, the caret goes to the end
  wnd->notes.clear();
  Edit("e")->SetText(L"三四五");
  EXPECT_TRUE(wnd->NotesOf({"textchanged"}).empty());
  EXPECT_EQ(3, Edit("e")->GetCaretPos());
  driver->TypeChars(hwnd, L"六");
  EXPECT_EQ("三四五六", Text("e"));
}

TEST_F(EditTest, ClickAtTheStartPutsTheCaretThere) {
  Edit("e")->SetText(L"尾巴");
  CEditUI* edit = Edit("e");
  const RECT& rc = edit->GetPos();
  // the text starts 4 px in; a click on its first pixel column goes before it
  driver->ClickAt(hwnd, POINT{rc.left + 5, (rc.top + rc.bottom) / 2});
  ASSERT_TRUE(edit->IsFocused());
  driver->TypeChars(hwnd, L"头");
  EXPECT_EQ("头尾巴", Text("e"));
  // a click far right of the text goes after it
  driver->ClickAt(hwnd, POINT{rc.right - 3, (rc.top + rc.bottom) / 2});
  driver->TypeChars(hwnd, L"!");
  EXPECT_EQ("头尾巴!", Text("e"));
}

}  // namespace
