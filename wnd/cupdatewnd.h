// CUpdateWnd: the update download window ("UIUpdateFrame", layout
// "update.xml", title "自动更新"). The login window opens it when the
// platform offers a newer client; it downloads the installer into the
// user's temporary directory, shows the progress in update_progress, and
// once the whole file is there starts it and ends the program.
//
// The download runs on a worker ("update-download") that reaches the
// window only by posting 10006 (progress) and 10007 (download ended) to the
// window titled "自动更新". A size request or download that does not complete shows why
// (update_status) with the buttons 重试 (update_retry) and 关闭
// (update_closebtn), and removes what it wrote; an address that names no
// usable file says so and offers 关闭 only. 关闭 goes back to the login
// window (without its automatic login), so the operator can still log in;
// Escape does the same while 关闭 is shown, and nothing during a download.
// closebtn (the title bar's ×) ends the program at any time; guanwang opens
// the vendor's web site.
//
// Threads: WaitForDownloads from any thread; everything else on the UI thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "wnd/windowframe.h"

class CUpdateWnd : public CLayoutWnd {
 public:
  static constexpr UINT WM_UPDATE_PROGRESS = 10006;
  static constexpr UINT WM_UPDATE_DONE = 10007;
  // The window's title, by which the download thread finds it.
  static const wchar_t* const kTitle;

  // `url`: the "url" of the version check (UTF-8).
  explicit CUpdateWnd(std::string url);
  ~CUpdateWnd() override;

  // Creates the window the way the login window does: icon 101, no owner,
  // the title "自动更新", the dialog style, the layout's size, centred,
  // shown. It deletes itself when it is destroyed. Null when it cannot be
  // created.
  static CUpdateWnd* ShowUpdateWindow(const std::string& url);

  // Waits until no download worker of this process runs any more, at most
  // `limit`; true when none is left. The program's exit uses it.
  static bool WaitForDownloads(std::chrono::milliseconds limit);

  const std::string& GetUrl() const { return m_sUrl; }
  // The private folder made for this download (with a trailing "/") and
  // the file the installer is written to (both "" when the address is not
  // https or names no usable file).
  const std::string& GetTempDirectory() const { return m_sTempDir; }
  const std::string& GetDownloadPath() const { return m_sDownloadPath; }

  LPCTSTR GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  void OnFinalMessage(HWND hWnd) override;
  void Notify(TNotifyUI& msg) override;

 protected:
  bool OnLayoutReady() override;
  bool OnWindowMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  bool OnEscape() override;

 private:
  struct Download;

  void StartDownload();
  void OnProgress();
  void OnDownloadEnded();
  // Shows `text` under the bar in the failure colour; with `retry` the
  // retry button too.
  void ShowProblem(const CDuiString& text, bool retry);
  // Opens the login window and closes this one.
  void BackToLogin();

  std::string m_sTempDir;
  std::string m_sDownloadPath;
  std::string m_sUrl;
  std::shared_ptr<Download> m_download;
};
