// CConfirmWnd: the yes/no dialog before an action that cannot be taken back.
#include "wnd/cconfirmwnd.h"

#include <mutex>
#include <utility>

#include "tool/logging.h"

namespace {

// SetConfirmAnswerer may run on any thread while AskToConfirm runs on the UI thread, so every
// access to g_answerer goes through this lock.
std::mutex g_answererMutex;
ConfirmAnswerer g_answerer;

ConfirmAnswerer CurrentAnswerer() {
  std::lock_guard<std::mutex> lock(g_answererMutex);
  // A copy is returned, so the answerer is later called without the lock held and may itself call
  // SetConfirmAnswerer.
  return g_answerer;
}

// The window grows by the reason line when one is asked for.
constexpr int kReasonLineHeight = 50;

}  // namespace

void SetConfirmAnswerer(ConfirmAnswerer answerer) {
  std::lock_guard<std::mutex> lock(g_answererMutex);
  g_answerer = std::move(answerer);
}

bool AskToConfirm(HWND owner, const std::string& title, const std::string& question, const std::string& yesText,
                  std::string* reason) {
  // The request asks for a reason exactly when the caller passed a place to put one.
  ConfirmRequest request{owner, title, question, yesText, reason != nullptr};
  if (ConfirmAnswerer answerer = CurrentAnswerer()) return answerer(request, reason);
  // The dialog lives on the stack, and its reason is read after the modal loop returns.
  CConfirmWnd dialog(std::move(request));
  const UINT code = dialog.ShowModalDialog(owner);
  if (code == CLayoutWnd::kNotShown) {
    POS_LOG("the confirmation \"" << title << "\" could not be shown; taken as no");
    return false;
  }
  const bool yes = code == CConfirmWnd::kYes;
  POS_LOG("confirmation \"" << title << "\": " << (yes ? "yes" : "no"));
  // `*reason` is written only on yes; on no it keeps whatever the caller had put there.
  if (yes && reason) *reason = dialog.GetReason();
  return yes;
}

CConfirmWnd::CConfirmWnd(ConfirmRequest request)
    : CLayoutWnd(Layout{"confirm_dlg.xml", "the confirmation dialog"}), m_request(std::move(request)) {}

LPCTSTR CConfirmWnd::GetWindowClassName() const { return L"UIConfirmFrame"; }

UINT CConfirmWnd::GetClassStyle() const { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS; }

bool CConfirmWnd::OnLayoutReady() {
  auto* title = Find<CLabelUI>("confirm_dlg_title");
  auto* question = Find<CTextUI>("confirm_dlg_question");
  auto* yes = Find<CButtonUI>("confirm_dlg_yes");
  auto* reason = Find<CEditUI>("confirm_dlg_reason");
  // If any of the five controls is missing, the method gives up before any text is set. The cancel
  // button is checked even though it is not used here.
  if (!title || !question || !yes || !Find<CButtonUI>("confirm_dlg_cancel") || !reason) {
    POS_LOG("confirm_dlg.xml lacks its controls; the confirmation dialog is not shown");
    return false;
  }
  title->SetText(CDuiString::FromUtf8(m_request.title));
  question->SetText(CDuiString::FromUtf8(m_request.question));
  yes->SetText(CDuiString::FromUtf8(m_request.yesText));
  if (m_request.asksReason) {
    reason->SetVisible(true);
    // The window grows by one reason line over the layout's initial height, so an initial height
    // of 200 becomes 250.
    ResizeClient(-1, m_pm.GetInitSize().cy + kReasonLineHeight);
    m_pm.SetFocusNeeded(reason);
  }
  return true;
}

void CConfirmWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  const CDuiString& name = msg.pSender->GetName();
  if (name == L"confirm_dlg_yes") {
    // The reason is captured only on yes, so GetReason stays empty after a no.
    if (auto* reason = Find<CEditUI>("confirm_dlg_reason")) m_sReason = reason->GetText().ToUtf8();
    Close(kYes);
  } else if (name == L"confirm_dlg_cancel") {
    Close(kNo);
  }
}

// Escape answers no, and returning true marks the key as handled.
bool CConfirmWnd::OnEscape() {
  Close(kNo);
  return true;
}
