// CUpdateWnd: the update download window.
#include "wnd/cupdatewnd.h"

#include <atomic>
#include <mutex>

#include "platform/programdir.h"
#include "platform/shellopen.h"
#include "tool/deployconfig.h"
#include "tool/logging.h"
#include "tool/workers.h"
#include "wnd/cloginwnd.h"
#include "network/updatedownload.h"

namespace {

// Operator texts of the failure line.
const char16_t* const kBadAddress = u"更新地址无效，无法下载安装包，请前往官网下载新版本";
const char16_t* const kDownloadFailed = u"安装包下载失败，请重试或前往官网下载";
const char16_t* const kNoSizePrefix = u"无法获取安装包大小：";
const char16_t* const kFailedPrefix = u"安装包下载失败：";
const char16_t* const kOpenFailed = u"安装包已下载，但无法打开，请手动安装：";

// The name of the download worker.
const char* const kDownloadWorker = "update-download";

// Posts to the window titled "自动更新", looked up anew each time, so a
// window that went meanwhile simply gets nothing.
void PostToUpdateWindow(UINT message) {
  if (HWND hwnd = ::FindWindow(nullptr, CUpdateWnd::kTitle)) ::PostMessage(hwnd, message, 0, 0);
}

}  // namespace

const wchar_t* const CUpdateWnd::kTitle = L"自动更新";

// What the download thread shares with the window.
struct CUpdateWnd::Download {
  std::string url;
  std::string path;
  std::atomic<int> percent{0};
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  pos::DownloadEnd end = pos::DownloadEnd::kNoSize;  // under mutex, set before 10007
  std::string reason;                                 // under mutex: why it did not complete
};

CUpdateWnd::CUpdateWnd(std::string url)
    : CLayoutWnd(Layout{"update.xml", "the update window"}), m_sUrl(std::move(url)) {
  std::string name;
  std::string problem;
  if (!pos::IsHttpsUrl(m_sUrl)) {
    POS_LOG("update address unusable: only https addresses are fetched: " << m_sUrl);
  } else if (!pos::UpdateFileNameFromUrl(m_sUrl, &name, &problem)) {
    POS_LOG("update address unusable: " << problem);
  } else {
    // A folder of its own beside the program, not a shared temporary one.
    m_sTempDir = pos::MakePrivateDownloadDirectory(pos::platform::GetProgramDir(), &problem);
    if (m_sTempDir.empty()) {
      POS_LOG("update download impossible: " << problem);
    } else {
      m_sDownloadPath = m_sTempDir + name;
    }
  }
}

CUpdateWnd::~CUpdateWnd() {
  if (m_download) m_download->cancel = true;
}

CUpdateWnd* CUpdateWnd::ShowUpdateWindow(const std::string& url) {
  auto* wnd = new CUpdateWnd(url);
  // A window that fails in WM_CREATE is destroyed there and deletes itself.
  if (!wnd->Create(nullptr, kTitle, UI_WNDSTYLE_DIALOG, 0, 0, 0, 0, 0)) {
    POS_LOG("the update window could not be created");
    return nullptr;
  }
  wnd->SetIcon(101);
  wnd->CenterWindow();
  ::ShowWindow(wnd->GetHWND(), SW_SHOWNORMAL);
  return wnd;
}

bool CUpdateWnd::WaitForDownloads(std::chrono::milliseconds limit) {
  return pos::WaitForWorkersNamed({kDownloadWorker}, limit);
}

LPCTSTR CUpdateWnd::GetWindowClassName() const { return L"UIUpdateFrame"; }

UINT CUpdateWnd::GetClassStyle() const { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS; }

bool CUpdateWnd::OnLayoutReady() {
  if (m_sDownloadPath.empty()) {
    ShowProblem(CDuiString(kBadAddress), false);
  } else {
    StartDownload();
  }
  return true;
}

void CUpdateWnd::StartDownload() {
  if (m_download) m_download->cancel = true;
  auto download = std::make_shared<Download>();
  download->url = m_sUrl;
  download->path = m_sDownloadPath;
  m_download = download;
  if (auto* bar = Find<CProgressUI>("update_progress")) bar->SetValue(0);
  if (auto* status = Find<CLabelUI>("update_status")) status->SetVisible(false);
  if (auto* retry = Find<CButtonUI>("update_retry")) retry->SetVisible(false);
  if (auto* quit = Find<CButtonUI>("update_closebtn")) quit->SetVisible(false);
  if (auto* working = Find<CLabelUI>("update_working")) working->SetVisible(true);

  const bool started = pos::StartWorker(kDownloadWorker, [download] {
    std::string problem;
    std::string reason;
    const pos::DownloadEnd end = pos::DownloadInstaller(
        download->url, download->path,
        [&](int percent) {
          download->percent = percent;
          PostToUpdateWindow(WM_UPDATE_PROGRESS);
        },
        download->cancel, &problem, &reason);
    {
      std::lock_guard<std::mutex> lock(download->mutex);
      download->end = end;
      download->reason = reason;
    }
    // A cancelled download belongs to a window that went or started anew.
    if (end != pos::DownloadEnd::kCancelled) PostToUpdateWindow(WM_UPDATE_DONE);
  });
  if (!started) ShowProblem(CDuiString(kDownloadFailed), true);
}

void CUpdateWnd::OnProgress() {
  if (!m_download) return;
  if (auto* bar = Find<CProgressUI>("update_progress")) {
    bar->SetValue(m_download->percent.load());
    bar->SetText(CDuiString::FromUtf8(std::to_string(m_download->percent.load()) + "%"));
  }
}

void CUpdateWnd::OnDownloadEnded() {
  if (!m_download) return;
  pos::DownloadEnd end;
  std::string reason;
  {
    std::lock_guard<std::mutex> lock(m_download->mutex);
    end = m_download->end;
    reason = m_download->reason;
  }
  if (end == pos::DownloadEnd::kCancelled) return;
  if (end != pos::DownloadEnd::kComplete) {
    const char16_t* prefix = end == pos::DownloadEnd::kNoSize ? kNoSizePrefix : kFailedPrefix;
    ShowProblem(CDuiString(prefix) + CDuiString::FromUtf8(reason), true);
    return;
  }
  OnProgress();
  if (!pos::platform::ShellOpen(m_sDownloadPath)) {
    ShowProblem(CDuiString(kOpenFailed) + CDuiString::FromUtf8(m_sDownloadPath), false);
    return;
  }
  POS_LOG("installer started, the program ends: " << m_sDownloadPath);
  ::PostQuitMessage(0);
}

void CUpdateWnd::ShowProblem(const CDuiString& text, bool retry) {
  if (auto* working = Find<CLabelUI>("update_working")) working->SetVisible(false);
  if (auto* status = Find<CLabelUI>("update_status")) {
    status->SetText(text);
    status->SetVisible(true);
  }
  if (auto* button = Find<CButtonUI>("update_retry")) button->SetVisible(retry);
  if (auto* quit = Find<CButtonUI>("update_closebtn")) quit->SetVisible(true);
}

bool CUpdateWnd::OnWindowMessage(UINT uMsg, WPARAM, LPARAM, LRESULT* result) {
  switch (uMsg) {
    case WM_UPDATE_PROGRESS:
      OnProgress();
      break;
    case WM_UPDATE_DONE:
      OnDownloadEnded();
      break;
    default:
      return false;
  }
  *result = 0;
  return true;
}

void CUpdateWnd::OnFinalMessage(HWND hWnd) {
  CLayoutWnd::OnFinalMessage(hWnd);
  delete this;
}

void CUpdateWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  const CDuiString& name = msg.pSender->GetName();
  if (name == L"closebtn") {
    ::PostQuitMessage(0);
  } else if (name == L"update_closebtn") {
    BackToLogin();
  } else if (name == L"minbtn") {
    ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == L"guanwang") {
    pos::platform::ShellOpen(pos::GetDeployConfig().site_vendor_url);
  } else if (name == L"update_retry") {
    StartDownload();
  }
}

// Escape never ends the program: it goes back to the login window only
// where 关闭 is offered (after a failure), and does nothing while the
// download runs.
bool CUpdateWnd::OnEscape() {
  auto* back = Find<CButtonUI>("update_closebtn");
  if (back && back->IsVisible()) BackToLogin();
  return true;
}

// The login window first, so the program always has a window, then this
// one goes.
void CUpdateWnd::BackToLogin() {
  if (!CLoginWnd::ShowLoginWindow(CLoginWnd::kLoginModeUpdateClosed)) {
    POS_LOG("the login window could not be opened; the update window stays");
    return;
  }
  POS_LOG("update closed by the operator; back at the login window");
  if (m_download) m_download->cancel = true;
  Close(1);
}
