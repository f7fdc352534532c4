// CLoginWnd: the login window ("UILoginFrame", layout "login.xml").
//
// It takes the shop account and password, lists the remembered accounts,
// carries the "remember password" and "log in automatically" options, and
// runs a login: first the version check (a newer client replaces the login
// by the update window), then the account check against the platform. On
// success it saves the choices and the remembered account, opens the main
// window and closes itself. Opened in login mode 2 (after the platform ended
// the session) it first shows the notice box.
//
// A login runs on a worker (pos::StartWorker, "login") that reads only what
// the UI thread handed it when the login started, and reports back by posting
// 10003 (failed), 10004 (logged in) or 10005 (a newer client exists) to the
// window. The worker never touches the window object, so closing the window
// or ending the program while it runs is safe.
//
// An automatic login (at start, with "log in automatically") that fails on
// the network or the platform is tried again after a wait of 5 seconds,
// doubling to at most 60: loginresult shows the reason and the seconds
// left, and login_retry_cancel stops the retries. A refused account, and a
// login the operator started, are not retried; the operator's own login
// (loginBtn, Enter) ends a running wait. The wait runs on a worker of its
// own ("login-retry") that posts 10010 each second and 10011 when it is over.
//
// Escape does nothing here (an open account list closes on it); only
// closebtn ends the program from this window.
//
// Threads: WaitForLoginWorkers from any thread; everything else on the UI
// thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "wnd/windowframe.h"

class CLoginWnd : public CLayoutWnd {
 public:
  // Messages the window posts to itself (wParam 0, lParam 0).
  static constexpr UINT WM_LOGIN_FAILED = 10003;        // loginresult holds the text
  static constexpr UINT WM_LOGIN_OK = 10004;            // open the main window
  static constexpr UINT WM_NEED_UPDATE = 10005;         // open the update window
  static constexpr UINT WM_SHOW_LOGOUT_NOTICE = 10009;  // the notice box (login mode 2)
  // The retry wait (wParam: which wait; lParam: the seconds left) and its end.
  static constexpr UINT WM_LOGIN_RETRY_TICK = 10010;
  static constexpr UINT WM_LOGIN_RETRY_NOW = 10011;

  // 1 = opened at start-up or after a log-out the operator chose;
  // 2 = opened after the platform ended the session;
  // 3 = opened when the operator closed the update window: no automatic
  //     login (it would only offer the update again), a line says why.
  static constexpr int kLoginModeNormal = 1;
  static constexpr int kLoginModeForced = 2;
  static constexpr int kLoginModeUpdateClosed = 3;

  explicit CLoginWnd(int loginMode = kLoginModeNormal);
  ~CLoginWnd() override;

  // Creates a login window the way start-up and log-out do: no owner, the
  // title "墨凡托接单软件登录", the dialog style, the size of the layout,
  // icon 101, centred on the screen, shown with the focus. The window
  // deletes itself when it is destroyed. Null when it cannot be created.
  static CLoginWnd* ShowLoginWindow(int loginMode);

  void SetLoginMode(int loginMode) { m_iLoginMode = loginMode; }
  int GetLoginMode() const { return m_iLoginMode; }
  // The download address the last version check reported (UTF-8).
  const std::string& GetUpdateUrl() const { return m_sUpdateUrl; }

  // Waits until no login or retry-wait worker of this process runs any
  // more, at most `limit`; true when none is left. The program's exit uses it.
  static bool WaitForLoginWorkers(std::chrono::milliseconds limit);

  // How long one second of the retry wait lasts (1 s unless changed; tests
  // shorten it). Applies to waits started afterwards.
  static void SetRetrySecond(std::chrono::milliseconds length);

  LPCTSTR GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  void OnFinalMessage(HWND hWnd) override;
  void Notify(TNotifyUI& msg) override;

 protected:
  bool OnLayoutReady() override;
  bool OnWindowMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // Enter and the window's own messages (10003 ... 10011).
  bool OnFilterMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  // Escape is not taken: it never ends the program from here.
  bool OnEscape() override;

 private:
  struct Attempt;
  struct RetryWait;

  // Switches to the loading face and starts the worker; false when a login
  // already runs (or has succeeded and the window is closing).
  // `automatic`: started by the window itself (at start or as a retry).
  bool StartLogin(bool automatic = false);
  // Starts the wait before the next automatic retry of `reason`.
  void ScheduleRetry(const std::string& reason);
  // Ends a running retry wait; the reason stays, the countdown goes.
  void CancelRetry();
  void OnRetryTick(WPARAM which, int secondsLeft);
  void OnRetryNow(WPARAM which);
  void ShowInputFace(bool showResult);
  void OnLoginFailed();
  void OnLoginOk();
  void OnNeedUpdate();
  void OnShowLogoutNotice();
  void FillAccount(const CDuiString& account);

  std::string m_sUpdateUrl;
  int m_iLoginMode;
  // The running (or last) attempt; shared with its worker thread.
  std::shared_ptr<Attempt> m_attempt;
  // The running retry wait, if any; shared with its worker thread.
  std::shared_ptr<RetryWait> m_retryWait;
  WPARAM m_retryWaitId = 0;
  int m_iRetries = 0;           // automatic retries made since the window opened
  bool m_bAutomatic = false;    // the running (or last) attempt was automatic
  std::string m_sRetryReason;   // the failure text the countdown follows
  bool m_bLoginRunning = false;
  bool m_bClosing = false;
};
