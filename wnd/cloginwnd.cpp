// CLoginWnd: the login window.
//
// Contents:
//   opening and the workers
//   window procedure: creation, frame, the control initialisation
//   notifications
//   message filter: Enter, 10003, 10004, 10005, 10009, 10010, 10011
//   starting a login and the worker thread
//   the automatic retry wait
#include "wnd/cloginwnd.h"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <utility>

#include "network/cmorvantohttpclient.h"
#include "platform/programversion.h"
#include "platform/shellopen.h"
#include "tool/deployconfig.h"
#include "tool/logging.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"
#include "tool/workers.h"
#include "wnd/cmainwnd.h"
#include "wnd/cmessageboxwnd.h"
#include "wnd/cupdatewnd.h"
#include "network/loginsteps.h"
#include "wnd/windowframe.h"

namespace {

// The names of the login window's workers.
const char* const kLoginWorker = "login";
const char* const kRetryWorker = "login-retry";

std::atomic<long long> g_retrySecondMs{1000};

// How the login steps word a refused version check.
constexpr const char* kVersionRefusedPrefix = "response failed! message:";

bool IsRefusedVersionCheck(const pos::LoginOutcome& outcome) {
  return outcome.kind == pos::LoginOutcome::Kind::kFailed && !outcome.retryable &&
         outcome.text.rfind(kVersionRefusedPrefix, 0) == 0;
}

// The version check goes first and is signed with what the operator typed,
// so a mistyped password (or an empty field, which leaves nobody to sign)
// makes the platform refuse the version check ("签名错误，请重新登录")
// before the account was ever asked about. Such a refusal is turned into
// what is wrong with the input: the empty field's text, or the platform's
// own answer to the account ("登录失败：" + its message). A login the
// platform accepts means the refusal had another cause: its text stays and
// nothing logs in past the refused check.
pos::LoginOutcome ExplainRefusedVersionCheck(pos::LoginOutcome outcome, const pos::LoginInput& input) {
  if (!IsRefusedVersionCheck(outcome)) return outcome;
  if (pos::CleanAccount(input.account).empty()) {
    outcome.text = "用户名不能为空";
  } else if (pos::CleanPassword(input.password).empty()) {
    outcome.text = "密码不能为空";
  } else {
    std::string errmsg;
    bool unanswered = false;
    if (CMorvantoHttpClient::Login(errmsg, &unanswered)) {
      POS_LOG("the version check was refused although the account logs in; the login stops there");
    } else if (!unanswered) {
      outcome.text = "登录失败：" + errmsg;
    }
  }
  POS_LOG("login attempt ended: " << outcome.text);
  return outcome;
}

}  // namespace

// One login attempt: what the UI thread handed the worker, and what the
// worker found. The worker writes `outcome` under `mutex` before it posts.
struct CLoginWnd::Attempt {
  pos::LoginInput input;
  std::mutex mutex;
  pos::LoginOutcome outcome;
};

// A retry wait: its worker sleeps second by second until the wait is over
// or the window cancels it.
struct CLoginWnd::RetryWait {
  std::mutex mutex;
  std::condition_variable wake;
  bool cancelled = false;

  void Cancel() {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
    wake.notify_all();
  }
};

// ---------------------------------------------------------------------------
// opening and the workers

CLoginWnd::CLoginWnd(int loginMode)
    : CLayoutWnd(Layout{"login.xml", "the login window"}), m_iLoginMode(loginMode) {}

CLoginWnd::~CLoginWnd() = default;

CLoginWnd* CLoginWnd::ShowLoginWindow(int loginMode) {
  auto* wnd = new CLoginWnd(loginMode);
  // A window that fails in WM_CREATE is destroyed there and deletes itself.
  if (!wnd->Create(nullptr, L"墨凡托接单软件登录", UI_WNDSTYLE_DIALOG, 0, 0, 0, 0, 0)) {
    POS_LOG("the login window could not be created");
    return nullptr;
  }
  wnd->SetIcon(101);
  wnd->CenterWindow();
  wnd->ShowWindow(true, true);
  return wnd;
}

bool CLoginWnd::WaitForLoginWorkers(std::chrono::milliseconds limit) {
  return pos::WaitForWorkersNamed({kLoginWorker, kRetryWorker}, limit);
}

void CLoginWnd::SetRetrySecond(std::chrono::milliseconds length) {
  g_retrySecondMs = length.count() > 0 ? length.count() : 1;
}

// ---------------------------------------------------------------------------
// window procedure

LPCTSTR CLoginWnd::GetWindowClassName() const { return L"UILoginFrame"; }

UINT CLoginWnd::GetClassStyle() const { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS; }

bool CLoginWnd::OnLayoutReady() {
  if (auto* version = Find<CLabelUI>("login_version")) {
    version->SetText(CDuiString(u"墨凡托接单软件 ") + CDuiString::FromUtf8(pos::platform::GetProgramVersion()));
  }

  const pos::UserMap users = pos::GetUsers();
  if (auto* combo = Find<CComboUI>("accountcombo")) {
    for (const auto& entry : users) {
      auto* item = new CListLabelElementUI();
      item->SetText(CDuiString::FromUtf8(entry.first));
      combo->Add(item);
    }
  }

  const bool autoLogin = pos::GetParam(pos::kSettingIsAutoLogin) == "1";
  auto* remember = Find<COptionUI>("login_remember_password");
  auto* automatic = Find<COptionUI>("login_auto_login");
  if (remember) remember->Selected(pos::GetParam(pos::kSettingIsRememberPassword) == "1", false);
  if (autoLogin) {
    if (automatic) automatic->Selected(true, false);
    if (remember) remember->Selected(true, false);
  } else if (automatic) {
    automatic->Selected(false, false);
  }

  FillAccount(CDuiString::FromUtf8(pos::GetParam(pos::kLastLoginUsername)));
  if (auto* account = Find<CEditUI>("accountedit")) m_pm.SetFocusNeeded(account);

  const std::string recovery = pos::DatabaseRecoveryNotice();
  if (m_iLoginMode == kLoginModeUpdateClosed) {
    if (auto* result = Find<CLabelUI>("loginresult")) result->SetText(CDuiString(u"新版本尚未安装，登录时将再次提示更新"));
    ShowInputFace(true);
  } else if (autoLogin) {
    POS_LOG("automatic login");
    StartLogin(true);
  } else if (!recovery.empty()) {
    // The settings file was broken and replaced: say so where the operator
    // looks first.
    if (auto* result = Find<CLabelUI>("loginresult")) result->SetText(CDuiString::FromUtf8(recovery));
    ShowInputFace(true);
  } else {
    ShowInputFace(false);
  }
  if (m_iLoginMode == kLoginModeForced) {
    // Order taking stopped with the log-out: say since when, where the
    // operator looks, for as long as nobody logs in again.
    char at[16] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(at, sizeof at, "%H:%M", &local);
    if (auto* result = Find<CLabelUI>("loginresult")) {
      result->SetText(CDuiString::FromUtf8(std::string("已于 ") + at + " 停止接单：账号已在平台退出登录，请重新登录"));
    }
    ShowInputFace(true);
    PostMessage(WM_SHOW_LOGOUT_NOTICE, 0, 0);
  }
  return true;
}

namespace {

// What pwdedit holds for an account with a remembered password: a fixed
// mask, never the remembered key (and so never anything of the password).
const char16_t kRememberedMask[] = u"\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF";

// The remembered password key of an account ("" when none).
std::string RememberedOf(const std::string& account) {
  const pos::UserMap users = pos::GetUsers();
  const auto found = users.find(account);
  return found != users.end() ? found->second : std::string();
}

}  // namespace

// The account, and the mask when it has a remembered password.
void CLoginWnd::FillAccount(const CDuiString& account) {
  const bool remembered = !RememberedOf(account.ToUtf8()).empty();
  if (auto* edit = Find<CEditUI>("accountedit")) edit->SetText(account);
  if (auto* edit = Find<CEditUI>("pwdedit")) edit->SetText(remembered ? CDuiString(kRememberedMask) : CDuiString());
}

bool CLoginWnd::OnWindowMessage(UINT uMsg, WPARAM, LPARAM, LRESULT* result) {
  if (uMsg != WM_NCPAINT) return false;
  if (auto* account = Find<CEditUI>("accountedit")) {
    m_pm.SetFocusNeeded(account);
    account->SetFocus();
  }
  *result = 0;
  return true;
}

void CLoginWnd::OnFinalMessage(HWND hWnd) {
  if (m_retryWait) m_retryWait->Cancel();
  CLayoutWnd::OnFinalMessage(hWnd);
  delete this;
}

// ---------------------------------------------------------------------------
// notifications

void CLoginWnd::Notify(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const CDuiString& name = msg.pSender->GetName();
  if (msg.sType == L"click") {
    if (name == L"closebtn") {
      ::PostQuitMessage(0);
    } else if (name == L"minbtn") {
      ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == L"loginBtn") {
      StartLogin();
    } else if (name == L"login_retry_cancel") {
      POS_LOG("automatic login retries cancelled by the operator");
      CancelRetry();
    } else if (name == L"login_auto_login") {
      // "click" comes before the option toggles: not selected yet means it
      // is about to be, and automatic login needs the remembered password.
      auto* automatic = ControlAs<COptionUI>(msg.pSender);
      auto* remember = Find<COptionUI>("login_remember_password");
      if (automatic && remember && !automatic->IsSelected()) remember->Selected(true);
    } else if (name == L"login_remember_password") {
      // selected now means it is about to be cleared: no automatic login
      // without a remembered password
      auto* remember = ControlAs<COptionUI>(msg.pSender);
      auto* automatic = Find<COptionUI>("login_auto_login");
      if (remember && automatic && remember->IsSelected()) automatic->Selected(false);
    } else if (name == L"guanwang") {
      pos::platform::ShellOpen(pos::GetDeployConfig().site_vendor_url);
    }
  } else if (msg.sType == L"itemselect" && name == L"accountcombo") {
    auto* combo = ControlAs<CComboUI>(msg.pSender);
    if (!combo) return;
    if (CControlUI* item = combo->GetItemAt(combo->GetCurSel())) FillAccount(item->GetText());
  }
}

// ---------------------------------------------------------------------------
// message filter

bool CLoginWnd::OnEscape() { return false; }

bool CLoginWnd::OnFilterMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_KEYDOWN: {
      if (wParam != VK_RETURN) return false;
      auto* account = Find<CEditUI>("accountedit");
      auto* password = Find<CEditUI>("pwdedit");
      if (account && account->GetText().IsEmpty()) {
        account->SetFocus();
      } else if (password && password->GetText().IsEmpty()) {
        password->SetFocus();
      } else {
        StartLogin();
      }
      return true;
    }
    case WM_LOGIN_FAILED:
      OnLoginFailed();
      return true;
    case WM_LOGIN_OK:
      OnLoginOk();
      return true;
    case WM_NEED_UPDATE:
      OnNeedUpdate();
      return true;
    case WM_SHOW_LOGOUT_NOTICE:
      OnShowLogoutNotice();
      return true;
    case WM_LOGIN_RETRY_TICK:
      OnRetryTick(wParam, static_cast<int>(lParam));
      return true;
    case WM_LOGIN_RETRY_NOW:
      OnRetryNow(wParam);
      return true;
    default:
      return false;
  }
}

void CLoginWnd::ShowInputFace(bool showResult) {
  if (auto* cancel = Find<CButtonUI>("login_retry_cancel")) cancel->SetVisible(false);
  if (auto* input = Find<CContainerUI>("login_input")) input->SetVisible(true);
  if (auto* loading = Find<CContainerUI>("login_loading")) loading->SetVisible(false);
  if (auto* result = Find<CLabelUI>("loginresult")) result->SetVisible(showResult);
}

void CLoginWnd::OnLoginFailed() {
  m_bLoginRunning = false;
  if (m_attempt) {
    std::string text;
    bool retryable = false;
    {
      std::lock_guard<std::mutex> lock(m_attempt->mutex);
      text = m_attempt->outcome.text;
      retryable = m_attempt->outcome.retryable;
    }
    if (auto* result = Find<CLabelUI>("loginresult")) result->SetText(CDuiString::FromUtf8(text));
    ShowInputFace(true);
    if (retryable && m_bAutomatic) ScheduleRetry(text);
    return;
  }
  ShowInputFace(true);
}

void CLoginWnd::OnLoginOk() {
  m_bLoginRunning = false;
  auto* mainWnd = new CMainWnd();
  // A main window that fails in WM_CREATE is destroyed there and deletes itself.
  if (!mainWnd->Create(nullptr, L"墨凡托接单软件", UI_WNDSTYLE_FRAME, 0, 0, 0, 1024, 768)) {
    POS_LOG("the main window could not be created; the login window stays");
    ShowInputFace(false);
    return;
  }
  mainWnd->SetIcon(101);
  mainWnd->CenterWindow();
  ::ShowWindow(mainWnd->GetHWND(), SW_SHOWMAXIMIZED);
  m_bClosing = true;
  Close(1);
}

void CLoginWnd::OnNeedUpdate() {
  m_bLoginRunning = false;
  if (m_attempt) {
    std::lock_guard<std::mutex> lock(m_attempt->mutex);
    m_sUpdateUrl = m_attempt->outcome.updateUrl;
  }
  if (!CUpdateWnd::ShowUpdateWindow(m_sUpdateUrl)) {
    ShowInputFace(false);
    return;
  }
  m_bClosing = true;
  Close(1);
}

void CLoginWnd::OnShowLogoutNotice() {
  CMessageboxWnd notice;
  notice.ShowModalDialog(m_hWnd);  // logs when it cannot be shown
  // This window may be gone once the modal loop has returned: touch nothing.
}

// ---------------------------------------------------------------------------
// starting a login

bool CLoginWnd::StartLogin(bool automatic) {
  if (m_bLoginRunning || m_bClosing) return false;
  // The operator's own login takes the place of a waiting retry.
  if (m_retryWait) CancelRetry();
  m_bAutomatic = automatic;
  auto attempt = std::make_shared<Attempt>();
  if (auto* edit = Find<CEditUI>("accountedit")) attempt->input.account = edit->GetText().Str();
  if (auto* edit = Find<CEditUI>("pwdedit")) attempt->input.password = edit->GetText().Str();
  if (attempt->input.password == kRememberedMask) {
    // The mask stands for the account's remembered key; an account without
    // one has no password yet.
    const std::string remembered = RememberedOf(pos::CleanAccount(attempt->input.account));
    attempt->input.password = CDuiString::FromUtf8(remembered).Str();
  }
  if (auto* automatic = Find<COptionUI>("login_auto_login")) {
    attempt->input.autoLogin = automatic->IsSelected();
  }
  if (auto* remember = Find<COptionUI>("login_remember_password")) {
    attempt->input.rememberPassword = remember->IsSelected();
  }

  if (auto* input = Find<CContainerUI>("login_input")) input->SetVisible(false);
  if (auto* loading = Find<CContainerUI>("login_loading")) loading->SetVisible(true);
  if (auto* result = Find<CLabelUI>("loginresult")) result->SetVisible(false);

  m_attempt = attempt;
  m_bLoginRunning = true;
  const HWND hwnd = m_hWnd;
  const bool started = pos::StartWorker(kLoginWorker, [attempt, hwnd] {
    pos::LoginOutcome outcome = ExplainRefusedVersionCheck(pos::RunLoginSteps(attempt->input), attempt->input);
    const pos::LoginOutcome::Kind kind = outcome.kind;
    {
      std::lock_guard<std::mutex> lock(attempt->mutex);
      attempt->outcome = std::move(outcome);
    }
    const UINT message = kind == pos::LoginOutcome::Kind::kLoggedIn     ? WM_LOGIN_OK
                         : kind == pos::LoginOutcome::Kind::kNeedUpdate ? WM_NEED_UPDATE
                                                                        : WM_LOGIN_FAILED;
    ::PostMessage(hwnd, message, 0, 0);
  });
  if (!started) {
    m_bLoginRunning = false;
    ShowInputFace(false);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// the automatic retry wait

void CLoginWnd::ScheduleRetry(const std::string& reason) {
  const int seconds = pos::LoginRetryDelaySeconds(m_iRetries);
  m_sRetryReason = reason;
  auto wait = std::make_shared<RetryWait>();
  const WPARAM which = ++m_retryWaitId;
  const auto second = std::chrono::milliseconds(g_retrySecondMs.load());
  POS_LOG("automatic login failed on the network or the platform; next try in " << seconds << " s");
  OnRetryTick(0, seconds);
  m_retryWait = wait;
  const HWND hwnd = m_hWnd;
  const bool started = pos::StartWorker(kRetryWorker, [wait, hwnd, which, seconds, second] {
    std::unique_lock<std::mutex> lock(wait->mutex);
    for (int left = seconds; left > 0; --left) {
      if (wait->wake.wait_for(lock, second, [&] { return wait->cancelled; })) break;
      if (left > 1) ::PostMessage(hwnd, WM_LOGIN_RETRY_TICK, which, left - 1);
    }
    if (!wait->cancelled) ::PostMessage(hwnd, WM_LOGIN_RETRY_NOW, which, 0);
  });
  if (!started) {
    m_retryWait.reset();
    ShowInputFace(true);
  }
}

void CLoginWnd::CancelRetry() {
  if (!m_retryWait) return;
  m_retryWait->Cancel();
  m_retryWait.reset();
  if (auto* result = Find<CLabelUI>("loginresult")) result->SetText(CDuiString::FromUtf8(m_sRetryReason));
  if (auto* cancel = Find<CButtonUI>("login_retry_cancel")) cancel->SetVisible(false);
}

// `which` 0 is the first showing of a wait that is being started.
void CLoginWnd::OnRetryTick(WPARAM which, int secondsLeft) {
  if (which != 0 && (!m_retryWait || which != m_retryWaitId)) return;
  if (auto* result = Find<CLabelUI>("loginresult")) {
    result->SetText(CDuiString::FromUtf8(m_sRetryReason + "\n" + std::to_string(secondsLeft) + " 秒后自动重新登录"));
    result->SetVisible(true);
  }
  if (auto* cancel = Find<CButtonUI>("login_retry_cancel")) cancel->SetVisible(true);
}

void CLoginWnd::OnRetryNow(WPARAM which) {
  if (!m_retryWait || which != m_retryWaitId) return;
  m_retryWait.reset();
  ++m_iRetries;
  POS_LOG("automatic login, retry " << m_iRetries);
  StartLogin(true);
}
