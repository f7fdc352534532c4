// CUiMessageBox: layout, buttons, keys and the modal run.
#include "uilib/cuimessagebox.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "uilib/cbuttonui.h"
#include "uilib/cdialogbuilder.h"
#include "uilib/crenderengine.h"
#include "uilib/ctextlayout.h"
#include "uilib/cuiapp.h"
#include "uilib/uilog.h"
#include "uilib/uiwindowapi.h"

namespace {

struct ButtonDef {
  const char* name;
  const char* text;
  int id;
};

std::vector<ButtonDef> ButtonsFor(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{"uimsgbox_ok", "确定", IDOK}, {"uimsgbox_cancel", "取消", IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{"uimsgbox_abort", "中止", IDABORT}, {"uimsgbox_retry", "重试", IDRETRY}, {"uimsgbox_ignore", "忽略", IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{"uimsgbox_yes", "是", IDYES}, {"uimsgbox_no", "否", IDNO}, {"uimsgbox_cancel", "取消", IDCANCEL}};
    case MB_YESNO:
      return {{"uimsgbox_yes", "是", IDYES}, {"uimsgbox_no", "否", IDNO}};
    case MB_RETRYCANCEL:
      return {{"uimsgbox_retry", "重试", IDRETRY}, {"uimsgbox_cancel", "取消", IDCANCEL}};
    default:
      return {{"uimsgbox_ok", "确定", IDOK}};
  }
}

constexpr int kWidth = 400;
constexpr int kCaption = 36;
constexpr int kButtonRow = 56;
constexpr int kTextPad = 16;

}  // namespace

CUiMessageBox::CUiMessageBox(const CDuiString& text, UINT type) : m_sText(text), m_uType(type) {
  std::vector<ButtonDef> buttons = ButtonsFor(type);
  // MB_DEFBUTTON3 is tested before MB_DEFBUTTON2, and the index is clamped to the last button:
  // MB_OK with MB_DEFBUTTON2 gives index 1, clamped to 0, so the default stays IDOK.
  std::size_t def = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
  m_iDefault = buttons[std::min(def, buttons.size() - 1)].id;
}

int CUiMessageBox::Show(HWND owner, const CDuiString& text, const CDuiString& caption, UINT type) {
  uilib::CUiApp& app = uilib::CUiApp::Get();
  UI_LOG("message box \"" << caption.ToUtf8() << "\": " << text.ToUtf8());
  // With the headless backend and no queued modal hook, no window is created at all, because
  // nothing could ever answer it.
  if (app.Driver()->IsHeadless() && !app.HasModalHook()) {
    UI_LOG("no display to show the message box on and nobody to answer it; answered 0");
    return 0;
  }
  CUiMessageBox box(text, type);
  // An owner handle that is no longer a window is dropped, and the box is shown unowned instead.
  if (owner && !::IsWindow(owner)) owner = nullptr;
  // The size is zero here because OnCreate measures the text and sets the real size through
  // SetInitSize.
  if (!box.Create(owner, caption, UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE, 0, 0, 0, 0)) {
    UI_LOG("the message box window could not be created; answered 0");
    return 0;
  }
  // Centring happens after Create, once WM_CREATE has fixed the height.
  box.CenterWindow();
  int answer = static_cast<int>(box.ShowModal());
  UI_LOG("message box \"" << caption.ToUtf8() << "\" answered " << answer);
  return answer;
}

// This is the answer for Escape, the caption's close button and SC_CLOSE alike: Cancel where the
// type has one, No for Yes/No, Abort for Abort/Retry/Ignore, and OK otherwise.
int CUiMessageBox::EscapeAnswer() const {
  switch (m_uType & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    default:
      return IDOK;
  }
}

LRESULT CUiMessageBox::OnCreate() {
  m_pm.Init(m_hWnd);
  // Registering as a pre-message filter lets MessageHandler see Enter and Escape before any
  // control does.
  m_pm.AddPreMessageFilter(this);
  std::string buttons;
  for (const ButtonDef& b : ButtonsFor(m_uType)) {
    // The default button gets the filled style, and every other button gets the bordered one.
    bool primary = b.id == m_iDefault;
    buttons += std::string("<Button name=\"") + b.name + "\" text=\"" + b.text +
               "\" width=\"80\" height=\"32\" borderround=\"4,4\" " +
               (primary ? "bkcolor=\"#FFFF6A00\" hotbkcolor=\"#FFFF8533\" textcolor=\"#FFFFFFFF\""
                        : "bkcolor=\"#FFFFFFFF\" hotbkcolor=\"#FFF5F5F5\" bordercolor=\"#FFD9D9D9\" bordersize=\"1\" "
                          "textcolor=\"#FF333333\"") +
               "/>";
  }
  // The empty Control ahead of the buttons takes the row's spare width, so the buttons sit at the
  // right edge.
  std::string xml =
      "<Window size=\"400,200\" caption=\"0,0,0,36\">"
      "<Font id=\"0\" name=\"WenQuanYi Micro Hei\" size=\"14\" default=\"true\"/>"
      "<Font id=\"1\" name=\"WenQuanYi Micro Hei\" size=\"16\" bold=\"true\"/>"
      "<VerticalLayout bkcolor=\"#FFFFFFFF\" bordercolor=\"#FFD9D9D9\" bordersize=\"1\">"
      "<HorizontalLayout height=\"36\" bkcolor=\"#FFF5F5F5\">"
      "<Label name=\"uimsgbox_caption\" font=\"1\" textpadding=\"12,0,0,0\" endellipsis=\"true\"/>"
      "<Button name=\"uimsgbox_close\" width=\"36\" text=\"×\" font=\"1\" hotbkcolor=\"#FFE53935\" "
      "hottextcolor=\"#FFFFFFFF\"/>"
      "</HorizontalLayout>"
      "<Text name=\"uimsgbox_text\" padding=\"16,16,16,0\"/>"
      "<HorizontalLayout height=\"56\" inset=\"16,12,16,12\" childpadding=\"8\"><Control/>" +
      buttons + "</HorizontalLayout></VerticalLayout></Window>";
  CDialogBuilder builder;
  CControlUI* root = builder.Create(CDuiString::FromUtf8(xml), nullptr, &m_pm);
  // When the built-in layout cannot be built, the -1 answer to WM_CREATE refuses the window.
  if (!root) return -1;
  // the height follows the text: the window grows for long texts, up to 600 px
  CTextLayout measure;
  // The wrap width is 400 - 2*16 = 368, which matches the Text control's 16 px left and right
  // padding.
  PangoLayout* layout = measure.Get(&m_pm, m_sText.Str(), -1, kWidth - 2 * kTextPad, DT_WORDBREAK);
  int textHeight = CRenderEngine::GetTextSize(layout).cy;
  // The height is 36 + 16 + text + 16 + 56 = 124 + text. A 20 px text gives 144, which is raised
  // to 180; a 500 px text gives 624, which is cut to 600.
  int height = std::clamp(kCaption + kTextPad + textHeight + kTextPad + kButtonRow, 180, 600);
  m_pm.SetInitSize(kWidth, height);
  m_pm.AttachDialog(root);
  m_pm.AddNotifier(this);
  // The caption label shows the window title that Create set from the caption argument.
  if (CControlUI* caption = m_pm.FindControl(L"uimsgbox_caption")) caption->SetText(::GetWindowText(m_hWnd));
  if (CControlUI* text = m_pm.FindControl(L"uimsgbox_text")) text->SetText(m_sText);
  for (const ButtonDef& b : ButtonsFor(m_uType)) {
    if (b.id != m_iDefault) continue;
    // The focus starts on the default button, so Enter and the button's focus agree from the
    // start.
    if (CControlUI* button = m_pm.FindControl(CDuiString::FromUtf8(b.name))) m_pm.SetFocusNeeded(button);
  }
  return 0;
}

LRESULT CUiMessageBox::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE:
      return OnCreate();
    case WM_NCHITTEST: {
      // The hit-test point arrives in screen coordinates and is converted to the client
      // coordinates that the caption rectangle and FindControl use.
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ::ScreenToClient(m_hWnd, &pt);
      RECT client;
      ::GetClientRect(m_hWnd, &client);
      const RECT& caption = m_pm.GetCaptionRect();
      // The caption's right value is an inset from the client's right edge. With caption
      // "0,0,0,36" on a 400 px window, x 0..399 and y 0..35 count as the caption strip.
      if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right && pt.y >= caption.top &&
          pt.y < caption.bottom) {
        CControlUI* control = m_pm.FindControl(pt);
        // Buttons in the strip, such as the close button, stay HTCLIENT so they can be clicked;
        // the rest of the strip drags the window.
        if (control && std::wcscmp(control->GetClass(), L"Button") != 0) return HTCAPTION;
      }
      return HTCLIENT;
    }
    case WM_SYSCOMMAND:
      // The low four bits of wParam are masked off before the comparison with SC_CLOSE.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        Close(static_cast<UINT>(EscapeAnswer()));
        return 0;
      }
      break;
    default:
      break;
  }
  LRESULT lRes = 0;
  // Messages the paint manager does not consume fall through to the base window procedure.
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CUiMessageBox::Notify(TNotifyUI& msg) {
  // Only clicks count; every other notification from the controls is ignored.
  if (msg.sType != L"click" || !msg.pSender) return;
  if (msg.pSender->GetName() == L"uimsgbox_close") {
    Close(static_cast<UINT>(EscapeAnswer()));
    return;
  }
  for (const ButtonDef& b : ButtonsFor(m_uType)) {
    if (msg.pSender->GetName() == CDuiString::FromUtf8(b.name)) {
      Close(static_cast<UINT>(b.id));
      return;
    }
  }
}

LRESULT CUiMessageBox::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  if (uMsg != WM_KEYDOWN) return 0;
  if (wParam == VK_RETURN) {
    // Enter takes the focused button, else the default one
    CControlUI* focus = m_pm.GetFocus();
    int answer = m_iDefault;
    for (const ButtonDef& b : ButtonsFor(m_uType)) {
      // With OK/Cancel and the focus on "uimsgbox_cancel", Enter answers IDCANCEL. With the focus
      // on no button, it answers m_iDefault.
      if (focus && focus->GetName() == CDuiString::FromUtf8(b.name)) answer = b.id;
    }
    Close(static_cast<UINT>(answer));
    // Setting bHandled keeps the key from reaching the focused control after the box has closed.
    bHandled = true;
  } else if (wParam == VK_ESCAPE) {
    Close(static_cast<UINT>(EscapeAnswer()));
    bHandled = true;
  }
  return 0;
}
