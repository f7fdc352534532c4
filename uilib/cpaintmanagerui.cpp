// CPaintManagerUI: resources, loop entry points, the control tree, input
// routing, notifications, focus, fonts, images, layout and painting.
//
// Sections: process-wide (resources, backend, loop, message box) · the tree ·
// notifications and filters · input routing · finding controls · focus ·
// fonts, defaults, images, groups · layout and painting.
#include "uilib/cpaintmanagerui.h"

#include <pango/pangocairo.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <mutex>
#include <sstream>

#include "uilib/ccontrolui.h"
#include "uilib/crenderengine.h"
#include "uilib/cuiapp.h"
#include "uilib/cuimessagebox.h"
#include "uilib/uilog.h"
#include "uilib/uiwindowapi.h"

using uilib::CUiApp;

namespace {

// Resource settings shared by every manager in the process. The mutex guards each field, because
// callers copy the fields under the lock and then read files without holding it.
struct ResourceConfig {
  std::mutex mutex;
  void* instance = nullptr;
  std::string path;  // with a trailing '/', or empty
  std::string zip;
};

ResourceConfig& Config() {
  // Created once, on first use, and never deleted, so it stays valid for calls made while the
  // process is shutting down.
  static ResourceConfig* config = new ResourceConfig();
  return *config;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  // The only failure is a file that cannot be opened; the whole file is read in binary mode.
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *bytes = out.str();
  return true;
}

// The largest layout or image a skin holds is a few hundred kilobytes.
constexpr zip_uint64_t kMaxSkinEntryBytes = 16u * 1024u * 1024u;

bool ReadFromZip(const std::string& zipPath, const std::string& name, std::string* bytes) {
  int error = 0;
  zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &error);
  if (!archive) {
    UI_LOG("skin archive " << zipPath << " cannot be opened (libzip error " << error << ")");
    return false;
  }
  zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  // The name is also looked up with a "./" prefix, so archives that store entry names that way are
  // found too.
  if (index < 0) index = zip_name_locate(archive, ("./" + name).c_str(), 0);
  bool ok = false;
  if (index < 0) {
    UI_LOG("\"" << name << "\" is not in the skin archive " << zipPath);
  } else {
    zip_stat_t st;
    zip_stat_init(&st);
    zip_file_t* file = nullptr;
    // The declared size is used only when libzip marks it valid; without it nothing is read and
    // the lookup fails.
    const bool stated = zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
    if (stated && st.size > kMaxSkinEntryBytes) {
      // The size is the archive's claim: refuse it before allocating.
      UI_LOG("\"" << name << "\" in the skin archive " << zipPath << " declares " << st.size
                  << " bytes, more than the " << kMaxSkinEntryBytes << " a skin file may have; refused");
    } else if (stated && (file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0)) != nullptr) {
      // The buffer is sized from the declared size, and the read succeeds only when exactly that
      // many bytes arrive, so a short read fails. An entry of size 0 gives empty bytes and
      // succeeds.
      bytes->assign(static_cast<std::size_t>(st.size), '\0');
      zip_int64_t got = st.size > 0 ? zip_fread(file, bytes->data(), st.size) : 0;
      ok = got == static_cast<zip_int64_t>(st.size);
      zip_fclose(file);
    }
    if (!ok) UI_LOG("\"" << name << "\" cannot be read from the skin archive " << zipPath);
  }
  // The archive is opened and closed on every lookup; no handle is kept between calls.
  zip_close(archive);
  return ok;
}

// The read position within an in-memory buffer, fed to cairo's PNG stream reader through ReadPng.
struct PngReader {
  const std::string* bytes;
  std::size_t offset;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  // A request past the end of the buffer is reported as a read error instead of copying a partial
  // block.
  if (reader->offset + length > reader->bytes->size()) return CAIRO_STATUS_READ_ERROR;
  std::copy_n(reader->bytes->data() + reader->offset, length, data);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

PangoFontDescription* MakeFont(const CDuiString& family, int size, bool bold, bool italic) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, family.ToUtf8().c_str());
  // The size is absolute, in pixels, and at least 1; for example, 14 becomes 14 * PANGO_SCALE.
  pango_font_description_set_absolute_size(desc, std::max(1, size) * PANGO_SCALE);
  pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return desc;
}

// Depth-first, the start control first.
template <typename Fn>
bool WalkTree(CControlUI* control, const Fn& fn) {
  // When fn returns true, the walk stops at once and true is passed up through every level.
  if (!control) return false;
  if (fn(control)) return true;
  for (int i = 0; i < control->GetTreeChildCount(); ++i) {
    if (WalkTree(control->GetTreeChildAt(i), fn)) return true;
  }
  return false;
}

// Counts how deeply event handling is nested. The counter is decremented on every exit from the
// scope, early returns included, and RunDelayedCleanup deletes nothing while it is above 0.
struct DepthGuard {
  explicit DepthGuard(int* depth) : depth_(depth) { ++*depth_; }
  ~DepthGuard() { --*depth_; }
  int* depth_;
};

}  // namespace

// ---------------------------------------------------------------------------
// process-wide

void CPaintManagerUI::SetInstance(void* hInst) {
  std::lock_guard<std::mutex> lock(Config().mutex);
  Config().instance = hInst;
}

void* CPaintManagerUI::GetInstance() {
  std::lock_guard<std::mutex> lock(Config().mutex);
  return Config().instance;
}

CDuiString CPaintManagerUI::GetInstancePath() {
  // POS_HOME takes precedence; otherwise the directory holding the running executable is used,
  // read from /proc/self/exe.
  const char* home = std::getenv("POS_HOME");
  std::string dir;
  if (home && *home) {
    dir = home;
  } else {
    char buf[4096];
    // readlink does not add a terminator, so the length it returns is used directly. If it fails,
    // dir stays empty and the result is "/".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n > 0) {
      dir.assign(buf, static_cast<std::size_t>(n));
      dir = dir.substr(0, dir.rfind('/'));
    }
  }
  // The result always ends in '/', so an empty directory becomes "/".
  if (dir.empty() || dir.back() != '/') dir += '/';
  return CDuiString::FromUtf8(dir);
}

void CPaintManagerUI::SetResourcePath(const CDuiString& path) {
  std::string p = path.ToUtf8();
  // An empty path stays empty, so relative names are then resolved against the working directory.
  if (!p.empty() && p.back() != '/') p += '/';
  std::lock_guard<std::mutex> lock(Config().mutex);
  Config().path = p;
}

CDuiString CPaintManagerUI::GetResourcePath() {
  std::lock_guard<std::mutex> lock(Config().mutex);
  return CDuiString::FromUtf8(Config().path);
}

// The second parameter is not used; only the archive name is stored.
void CPaintManagerUI::SetResourceZip(const CDuiString& zipName, bool) {
  std::lock_guard<std::mutex> lock(Config().mutex);
  Config().zip = zipName.ToUtf8();
}

CDuiString CPaintManagerUI::GetResourceZip() {
  std::lock_guard<std::mutex> lock(Config().mutex);
  return CDuiString::FromUtf8(Config().zip);
}

bool CPaintManagerUI::LoadResourceFile(const CDuiString& name, std::string* bytes) {
  std::string file = name.ToUtf8();
  if (file.empty()) return false;
  // An absolute name bypasses both the resource path and the archive.
  if (file[0] == '/') {
    if (ReadWholeFile(file, bytes)) return true;
    UI_LOG("file " << file << " cannot be read");
    return false;
  }
  std::string path;
  // Both settings are copied under the lock so the file reads below run without holding the mutex.
  std::string zip;
  {
    std::lock_guard<std::mutex> lock(Config().mutex);
    path = Config().path;
    zip = Config().zip;
  }
  // When an archive is set, files come only from it, never from the directory. A relative archive
  // name is joined to the resource path: path "/opt/skin/" and archive "ui.zip" give
  // "/opt/skin/ui.zip".
  if (!zip.empty()) return ReadFromZip(zip[0] == '/' ? zip : path + zip, file, bytes);
  if (ReadWholeFile(path + file, bytes)) return true;
  UI_LOG("skin file " << path + file << " cannot be read");
  return false;
}

cairo_surface_t* CPaintManagerUI::LoadImageFile(const CDuiString& name) {
  std::string bytes;
  if (!LoadResourceFile(name, &bytes)) return nullptr;
  PngReader reader{&bytes, 0};
  // The PNG is decoded from memory through ReadPng. On failure cairo still returns a surface, in
  // an error state, which must be destroyed.
  cairo_surface_t* png = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
    UI_LOG("image \"" << name.ToUtf8() << "\" is not a readable PNG");
    cairo_surface_destroy(png);
    return nullptr;
  }
  // A surface already in ARGB32 is returned as it is; the caller receives the only reference.
  if (cairo_image_surface_get_format(png) == CAIRO_FORMAT_ARGB32) return png;
  // one pixel format for every image
  int w = cairo_image_surface_get_width(png);
  int h = cairo_image_surface_get_height(png);
  // Any other format is painted onto a new ARGB32 surface of the same size, and the decoded
  // surface is then freed.
  cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(argb);
  cairo_set_source_surface(cr, png, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(png);
  return argb;
}

bool CPaintManagerUI::SetBackend(const std::string& name) { return CUiApp::Get().SetBackend(name); }

std::string CPaintManagerUI::GetBackendName() { return CUiApp::Get().Driver()->GetName(); }

void CPaintManagerUI::MessageLoop() {
  CUiApp& app = CUiApp::Get();
  // If the caller is still not the UI thread after BindUiThread, the loop is refused and returns
  // at once.
  app.BindUiThread();
  if (!app.IsUiThread()) {
    UI_LOG("MessageLoop called on a thread that is not the UI thread; refused");
    return;
  }
  // The loop reference is held while messages are dispatched and released once NextMessage reports
  // Quit; a time-out of -1 makes NextMessage wait without a limit.
  app.AddLoopRef();
  MSG msg;
  while (app.NextMessage(&msg, -1) != CUiApp::Next::Quit) app.Dispatch(msg);
  app.ReleaseLoopRef();
}

bool CPaintManagerUI::TranslateMessage(const MSG* pMsg) {
  if (!pMsg || !pMsg->hwnd) return false;
  CUiApp& app = CUiApp::Get();
  // Each manager is checked against a fresh list before its filters run, because a filter of an
  // earlier manager may remove a later one. The first manager whose filters handle the message
  // ends the loop.
  for (CPaintManagerUI* pm : app.ManagersOf(pMsg->hwnd)) {
    std::vector<CPaintManagerUI*> now = app.ManagersOf(pMsg->hwnd);
    if (std::find(now.begin(), now.end(), pm) == now.end()) continue;  // gone meanwhile
    LRESULT lRes = 0;
    if (pm->PreMessageHandler(pMsg->message, pMsg->wParam, pMsg->lParam, lRes)) return true;
  }
  return false;
}

CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hWnd) {
  std::vector<CPaintManagerUI*> list = CUiApp::Get().ManagersOf(hWnd);
  // The first manager registered for the window is returned, or null when there is none.
  return list.empty() ? nullptr : list.front();
}

int CPaintManagerUI::ShowMessageBoxFromAnyThread(const std::string& text, const std::string& caption, unsigned type) {
  CUiApp& app = CUiApp::Get();
  CDuiString wText = CDuiString::FromUtf8(text);
  CDuiString wCaption = CDuiString::FromUtf8(caption);
  // owned by the window in front, or else by the main window (also when it
  // is not active), so that the box stays above it and is centred on it
  auto owner = [&app] {
    // The owner is chosen when the box is shown, on the UI thread, not when the request is made.
    HWND active = ::GetActiveWindow();
    return active ? active : app.MainWindow();
  };
  // On the UI thread the box is shown directly and its answer returned.
  if (app.IsUiThread()) return CUiMessageBox::Show(owner(), wText, wCaption, type);
  int answer = 0;
  // The answer is captured by reference and read only after CallOnUiThread reports that the call
  // ran.
  bool shown = app.CallOnUiThread([&] { answer = CUiMessageBox::Show(owner(), wText, wCaption, type); });
  if (!shown) {
    // With no message loop running, the box is not shown and 0 is returned.
    UI_LOG("message box \"" << caption << "\" (" << text << ") requested while no message loop runs; answered 0");
    return 0;
  }
  return answer;
}

// ---------------------------------------------------------------------------
// construction and the window

CPaintManagerUI::CPaintManagerUI() {
  m_pango = pango_font_map_create_context(pango_cairo_font_map_get_default());
  // At 96 dpi the absolute pixel sizes set by MakeFont map one to one onto surface pixels.
  pango_cairo_context_set_resolution(m_pango, 96.0);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(m_pango, options);
  cairo_font_options_destroy(options);
  m_defaultFont.sFontName = L"WenQuanYi Micro Hei";
  m_defaultFont.iSize = 14;
  // The default font, 14 px in this family, serves font index -1 and any id that AddFont has not
  // registered.
  m_defaultFont.desc = MakeFont(m_defaultFont.sFontName, 14, false, false);
}

CPaintManagerUI::~CPaintManagerUI() {
  // The manager is unregistered first, so no more messages are routed to it during teardown.
  CUiApp::Get().RemoveManager(this);
  m_pOverlay = nullptr;
  // The pending tip call captures this, so it is cancelled before the manager goes away.
  CUiApp::Get().CancelDelayedCall(m_tipCall);
  std::vector<CControlUI*> pending;
  // Deferred trees are deleted here whatever the event depth, since the manager itself is ending.
  pending.swap(m_aDelayedCleanup);
  for (CControlUI* c : pending) delete c;
  CControlUI* root = m_pRoot;
  // m_pRoot is cleared before the delete, so code run from the tree's destructors finds no root.
  m_pRoot = nullptr;
  delete root;
  for (auto& kv : m_mImages) {
    // Entries may be null; they record images that failed to load.
    if (kv.second) cairo_surface_destroy(kv.second);
  }
  for (auto& kv : m_mFonts) pango_font_description_free(kv.second.desc);
  pango_font_description_free(m_defaultFont.desc);
  if (m_surface) cairo_surface_destroy(m_surface);
  g_object_unref(m_pango);
}

void CPaintManagerUI::Init(HWND hWnd, const CDuiString& name) {
  // A window that does not exist is only logged; the handle is still stored and the manager
  // registered.
  if (!::IsWindow(hWnd)) UI_LOG("paint manager initialised with a window that does not exist: " << hWnd);
  m_hWndPaint = hWnd;
  m_sName = name;
  // Registration is what lets FromWindow, TranslateMessage and NeedsPaint find this manager for
  // the window.
  CUiApp::Get().AddManager(this);
  Invalidate();
}

SIZE CPaintManagerUI::GetClientSize() const {
  RECT rc;
  // A window without a client rectangle reports a size of 0 by 0.
  if (!::GetClientRect(m_hWndPaint, &rc)) return SIZE{};
  return SIZE{RectWidth(rc), RectHeight(rc)};
}

// ---------------------------------------------------------------------------
// the tree

bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
  if (!pControl) {
    UI_LOG("no control tree to attach to window " << m_hWndPaint);
    return false;
  }
  // Focus is cleared first, so the old tree's focused control receives its kill-focus event before
  // the tree is replaced.
  SetFocus(nullptr);
  m_pEventHover = nullptr;
  m_pEventClick = nullptr;
  m_pOverlay = nullptr;
  // the old tree may still be on the call stack: delete it later
  if (m_pRoot) AddDelayedCleanup(m_pRoot);
  m_pRoot = pControl;
  m_bUpdateNeeded = true;
  // Setting the first-layout flag makes Prepare send "windowinit" after the new tree's first
  // layout.
  m_bFirstLayout = true;
  Invalidate();
  return InitControls(pControl);
}

bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
  if (!pControl) return false;
  // Without an explicit parent, the control's current parent is passed on.
  pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
  return true;
}

void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
  bool lostFocus = false;
  // Every pointer this manager holds into the subtree is dropped before the subtree is freed; the
  // callback returns false so the whole subtree is visited.
  WalkTree(pControl, [&](CControlUI* c) {
    if (m_pFocus == c) {
      m_pFocus = nullptr;
      lostFocus = true;
    }
    if (m_pFocusNeeded == c) m_pFocusNeeded = nullptr;
    if (m_pEventHover == c) m_pEventHover = nullptr;
    if (m_pEventClick == c) m_pEventClick = nullptr;
    if (m_pTipControl == c || m_pTipLeaf == c) HideTip();
    if (m_pOverlay && m_pOverlay->GetOverlayOwner() == c) {
      Invalidate(m_pOverlay->GetOverlayRect());
      m_pOverlay = nullptr;
    }
    // The control is erased from every option group, including groups it never joined.
    for (auto& group : m_mOptionGroups) {
      auto& members = group.second;
      members.erase(std::remove(members.begin(), members.end(), c), members.end());
    }
    return false;
  });
  // Text input is stopped after the walk, and only when the focused control was inside the
  // subtree.
  if (lostFocus) StopTextInput();
}

void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl) {
  if (!pControl) return;
  // A control already queued is not added twice, so it is never deleted twice.
  if (std::find(m_aDelayedCleanup.begin(), m_aDelayedCleanup.end(), pControl) == m_aDelayedCleanup.end()) {
    m_aDelayedCleanup.push_back(pControl);
  }
  Invalidate();
}

void CPaintManagerUI::RunDelayedCleanup() {
  // Nothing is deleted while any handler, notifier or filter is running on the stack; the queue
  // stays for a later call.
  if (m_eventDepth > 0 || m_aDelayedCleanup.empty()) return;
  std::vector<CControlUI*> pending;
  // The queue is swapped out, so controls queued while these are deleted wait for the next run.
  pending.swap(m_aDelayedCleanup);
  for (CControlUI* c : pending) delete c;
}

// ---------------------------------------------------------------------------
// notifications and filters

bool CPaintManagerUI::AddNotifier(INotifyUI* pNotifier) {
  // Null and duplicate notifiers are rejected with false.
  if (!pNotifier || std::find(m_aNotifiers.begin(), m_aNotifiers.end(), pNotifier) != m_aNotifiers.end()) return false;
  m_aNotifiers.push_back(pNotifier);
  return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* pNotifier) {
  auto it = std::find(m_aNotifiers.begin(), m_aNotifiers.end(), pNotifier);
  if (it == m_aNotifiers.end()) return false;
  m_aNotifiers.erase(it);
  return true;
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg) {
  DepthGuard guard(&m_eventDepth);
  // The timestamp and mouse position are always filled in here, overwriting whatever the caller
  // set.
  msg.dwTimestamp = ::GetTickCount();
  msg.ptMouse = m_ptLastMousePos;
  // A copy is iterated and each notifier is checked again: one removed during an earlier Notify is
  // skipped, and one added during the loop is not called this time.
  std::vector<INotifyUI*> notifiers = m_aNotifiers;
  for (INotifyUI* notifier : notifiers) {
    if (std::find(m_aNotifiers.begin(), m_aNotifiers.end(), notifier) == m_aNotifiers.end()) continue;
    notifier->Notify(msg);
  }
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, const CDuiString& type, WPARAM wParam, LPARAM lParam) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = pControl;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg);
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* pFilter) {
  if (!pFilter || std::find(m_aPreMessageFilters.begin(), m_aPreMessageFilters.end(), pFilter) !=
                      m_aPreMessageFilters.end()) {
    return false;
  }
  m_aPreMessageFilters.push_back(pFilter);
  return true;
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* pFilter) {
  auto it = std::find(m_aPreMessageFilters.begin(), m_aPreMessageFilters.end(), pFilter);
  if (it == m_aPreMessageFilters.end()) return false;
  m_aPreMessageFilters.erase(it);
  return true;
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* pFilter) {
  if (!pFilter || std::find(m_aMessageFilters.begin(), m_aMessageFilters.end(), pFilter) != m_aMessageFilters.end()) {
    return false;
  }
  m_aMessageFilters.push_back(pFilter);
  return true;
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* pFilter) {
  auto it = std::find(m_aMessageFilters.begin(), m_aMessageFilters.end(), pFilter);
  if (it == m_aMessageFilters.end()) return false;
  m_aMessageFilters.erase(it);
  return true;
}

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  DepthGuard guard(&m_eventDepth);
  // Same copy-and-recheck scheme as SendNotify; the first filter that sets handled stops the loop
  // and its result goes to lRes.
  std::vector<IMessageFilterUI*> filters = m_aPreMessageFilters;
  for (IMessageFilterUI* filter : filters) {
    if (std::find(m_aPreMessageFilters.begin(), m_aPreMessageFilters.end(), filter) == m_aPreMessageFilters.end()) {
      continue;
    }
    bool handled = false;
    LRESULT result = filter->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = result;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// input routing

TEventUI CPaintManagerUI::MakeEvent(int type, POINT pt, WPARAM wParam, LPARAM lParam) const {
  TEventUI event;
  event.Type = type;
  event.dwTimestamp = ::GetTickCount();
  event.ptMouse = pt;
  // chKey takes wParam for every event type, but it means a key only for key and character events.
  event.chKey = wParam;
  // The modifier state is read when the event is made, not when the message arrived.
  event.wKeyState = CUiApp::Get().Modifiers();
  event.wParam = wParam;
  event.lParam = lParam;
  return event;
}

void CPaintManagerUI::SendEvent(CControlUI* pControl, TEventUI& event) {
  if (!pControl) return;
  // pSender is always set to the control that receives the event.
  event.pSender = pControl;
  pControl->DoEvent(event);
}

// ---------------------------------------------------------------------------
// tooltip

const CDuiString& CPaintManagerUI::GetShownTip(RECT* where) const {
  if (where) *where = m_rcTip;
  return m_sTip;
}

CControlUI* CPaintManagerUI::FindTipControl(CControlUI* pControl, POINT pt) const {
  // An invisible control hides its whole subtree from the search, and the pointer must lie inside
  // the control's position.
  if (!pControl || !pControl->IsVisible() || !PtInRect(pControl->GetPos(), pt)) return nullptr;
  for (int i = pControl->GetTreeChildCount() - 1; i >= 0; --i) {  // the last drawn is on top
    if (CControlUI* found = FindTipControl(pControl->GetTreeChildAt(i), pt)) return found;
  }
  return pControl;
}

void CPaintManagerUI::UpdateTip(POINT pt) {
  // the innermost control under the pointer, then the first of it and its
  // parents with something to show (measured once per control entered)
  CControlUI* leaf = FindTipControl(m_pRoot, pt);
  // The tip is hidden before a new leaf is recorded, so a delayed call for the previous control
  // cannot fire.
  if (leaf == m_pTipLeaf) return;  // the tip is shown or on its way, or there is none
  HideTip();
  m_pTipLeaf = leaf;
  // The search walks up to the first ancestor that has a hover tip; when none has one, no tip is
  // scheduled.
  CControlUI* control = leaf;
  while (control && control->GetHoverTip().IsEmpty()) control = control->GetParent();
  if (!control) return;
  m_pTipControl = control;
  m_ptTip = pt;
  // The tip appears after kTipDelayMs. m_tipCall is cleared before ShowTip runs, so HideTip does
  // not cancel a call that is already running.
  m_tipCall = CUiApp::Get().SetDelayedCall(kTipDelayMs, [this] {
    m_tipCall = 0;
    ShowTip();
  });
}

void CPaintManagerUI::ShowTip() {
  if (!m_pTipControl) return;
  // The tip is asked for again at show time, since the text may have changed or may now fit; an
  // empty result shows nothing.
  m_sTip = m_pTipControl->GetHoverTip();
  if (m_sTip.IsEmpty()) return;
  // below and right of the pointer, inside the window, wrapped at 360 px
  constexpr int kPad = 6;
  CTextLayout measure;
  // The text is measured wrapped at 360 px with the default font; the box adds 6 px of padding on
  // every side, but is never larger than the client area.
  SIZE text = CRenderEngine::GetTextSize(measure.Get(this, m_sTip.Str(), -1, 360, DT_WORDBREAK));
  SIZE client = GetClientSize();
  int w = std::min<int>(text.cx + 2 * kPad, client.cx);
  int h = std::min<int>(text.cy + 2 * kPad, client.cy);
  // The box starts 8 px right of the pointer and is clamped to stay inside the window: client 800,
  // width 200 and pointer x 700 give 708, clamped to 600.
  int x = std::clamp<int>(m_ptTip.x + 8, 0, std::max(0, client.cx - w));
  int y = m_ptTip.y + 20;
  // When the box does not fit below, it goes above the pointer with a 4 px gap: client height 600,
  // box 40 and pointer y 570 give 590 + 40 > 600, so y = 526.
  if (y + h > client.cy) y = std::max(0, m_ptTip.y - 4 - h);
  m_rcTip = RECT{x, y, x + w, y + h};
  Invalidate(m_rcTip);
}

void CPaintManagerUI::HideTip() {
  if (m_tipCall) CUiApp::Get().CancelDelayedCall(m_tipCall);
  m_tipCall = 0;
  m_pTipControl = nullptr;
  m_pTipLeaf = nullptr;
  // When no tip text was shown, there is nothing on screen to repaint.
  if (m_sTip.IsEmpty()) return;
  Invalidate(m_rcTip);
  m_sTip = CDuiString();
  m_rcTip = RECT{};
}

void CPaintManagerUI::PaintTip(cairo_t* cr) {
  CRenderEngine::DrawColor(cr, m_rcTip, 0xFFFFFFF0);
  CRenderEngine::DrawBorder(cr, m_rcTip, 1, 0xFFB0B0B0);
  RECT text{m_rcTip.left + 6, m_rcTip.top + 6, m_rcTip.right - 6, m_rcTip.bottom - 6};
  // The text is laid out at the box width minus 6 px on each side, matching the padding that
  // ShowTip added around the measured text.
  PangoLayout* layout = m_tipLayout.Get(this, m_sTip.Str(), -1, RectWidth(text), DT_WORDBREAK);
  CRenderEngine::DrawText(cr, layout, text, 0xFF333333, DT_WORDBREAK);
}

void CPaintManagerUI::SetHot(CControlUI* pControl, POINT pt) {
  if (pControl == m_pEventHover) return;
  CControlUI* old = m_pEventHover;
  m_pEventHover = pControl;
  if (old) {
    TEventUI leave = MakeEvent(UIEVENT_MOUSELEAVE, pt, 0, 0);
    SendEvent(old, leave);
  }
  // The check is repeated because the leave handler may itself have changed the hot control; in
  // that case no enter event is sent.
  if (pControl && pControl == m_pEventHover) {
    TEventUI enter = MakeEvent(UIEVENT_MOUSEENTER, pt, 0, 0);
    SendEvent(pControl, enter);
  }
}

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  // Before Init sets a window, no message is handled here.
  if (!m_hWndPaint) return false;
  DepthGuard guard(&m_eventDepth);
  // The first message filter that sets handled wins, and the routing below is skipped.
  std::vector<IMessageFilterUI*> filters = m_aMessageFilters;
  for (IMessageFilterUI* filter : filters) {
    bool handled = false;
    LRESULT result = filter->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = result;
      return true;
    }
  }
  // Mouse messages carry client coordinates in lParam; the wheel case converts its own coordinates
  // below.
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (uMsg) {
    case WM_SIZE:
      // Minimizing neither relayouts nor invalidates; every other resize does both.
      if (wParam != SIZE_MINIMIZED) {
        NeedUpdate();
        Invalidate();
      }
      return false;
    case WM_ACTIVATE:
      // Deactivation (wParam 0) hides the tip and closes any open overlay.
      if (wParam == 0) HideTip();
      if (wParam == 0 && m_pOverlay) m_pOverlay->CloseOverlay();
      return false;
    case WM_CLOSE:
      HideTip();
      if (m_pOverlay) m_pOverlay->CloseOverlay();
      // Closing drops hover and capture without sending any leave event.
      m_pEventHover = nullptr;
      m_pEventClick = nullptr;
      return false;
    case WM_MOUSEMOVE: {
      m_ptLastMousePos = pt;
      // The overlay receives moves only while no press is captured; controls underneath lose their
      // hot state meanwhile.
      if (m_pOverlay && !m_pEventClick && PtInRect(m_pOverlay->GetOverlayRect(), pt)) {
        HideTip();
        SetHot(nullptr, pt);
        TEventUI event = MakeEvent(UIEVENT_MOUSEMOVE, pt, wParam, lParam);
        m_pOverlay->OverlayEvent(event);
        return true;
      }
      // A pressed control receives every move, even outside itself, until the button is released.
      if (m_pEventClick) {
        HideTip();
        TEventUI event = MakeEvent(UIEVENT_MOUSEMOVE, pt, wParam, lParam);
        SendEvent(m_pEventClick, event);
        return true;
      }
      CControlUI* control = FindControl(pt);
      SetHot(control, pt);
      // The move is sent only if the control is still hot after the enter and leave handlers have
      // run.
      if (control && control == m_pEventHover) {
        TEventUI event = MakeEvent(UIEVENT_MOUSEMOVE, pt, wParam, lParam);
        SendEvent(control, event);
      }
      UpdateTip(pt);
      return true;
    }
    case WM_MOUSELEAVE:
      HideTip();
      // While a press is captured, the hot control is kept until the button is released.
      if (!m_pEventClick) SetHot(nullptr, m_ptLastMousePos);
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      m_ptLastMousePos = pt;
      const int type = uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK;
      HideTip();
      if (m_pOverlay) {
        // A press inside the overlay goes to the overlay; a press outside closes it and then
        // reaches the control under the pointer.
        if (PtInRect(m_pOverlay->GetOverlayRect(), pt)) {
          TEventUI event = MakeEvent(type, pt, wParam, lParam);
          m_pOverlay->OverlayEvent(event);
          return true;
        }
        CControlUI* owner = m_pOverlay->GetOverlayOwner();
        m_pOverlay->CloseOverlay();
        m_pOverlay = nullptr;
        if (FindControl(pt) == owner) return true;  // the click that closes does not reopen
      }
      CControlUI* control = FindControl(pt);
      if (!control) return true;
      // A focusable control takes focus; clicking any other control clears focus held elsewhere.
      if (control->WantsFocus() && control->IsKeyboardEnabled()) {
        SetFocus(control);
      } else if (m_pFocus && m_pFocus != control) {
        SetFocus(nullptr);
      }
      // The pressed control is recorded as the capture, so moves and the button release are routed
      // to it.
      m_pEventClick = control;
      TEventUI event = MakeEvent(type, pt, wParam, lParam);
      SendEvent(control, event);
      return true;
    }
    case WM_LBUTTONUP: {
      m_ptLastMousePos = pt;
      // With no capture, a release goes to the overlay only when it falls inside the overlay.
      if (!m_pEventClick) {
        if (m_pOverlay && PtInRect(m_pOverlay->GetOverlayRect(), pt)) {
          TEventUI event = MakeEvent(UIEVENT_BUTTONUP, pt, wParam, lParam);
          m_pOverlay->OverlayEvent(event);
        }
        return true;
      }
      CControlUI* control = m_pEventClick;
      // The capture is cleared before the release is sent, so moves after it are routed by
      // position again.
      m_pEventClick = nullptr;
      TEventUI event = MakeEvent(UIEVENT_BUTTONUP, pt, wParam, lParam);
      SendEvent(control, event);
      return true;
    }
    case WM_RBUTTONDOWN: {
      m_ptLastMousePos = pt;
      HideTip();
      // A right press outside the overlay closes it; one inside is not sent to the overlay but to
      // the control under the pointer.
      if (m_pOverlay && !PtInRect(m_pOverlay->GetOverlayRect(), pt)) m_pOverlay->CloseOverlay();
      CControlUI* control = FindControl(pt);
      if (control) {
        TEventUI event = MakeEvent(UIEVENT_RBUTTONDOWN, pt, wParam, lParam);
        SendEvent(control, event);
      }
      return true;
    }
    case WM_MOUSEWHEEL: {
      HideTip();
      POINT client = pt;  // the wheel gives screen coordinates
      ::ScreenToClient(m_hWndPaint, &client);
      TEventUI event = MakeEvent(UIEVENT_SCROLLWHEEL, client, static_cast<WPARAM>(GET_WHEEL_DELTA_WPARAM(wParam)),
                                 lParam);
      // wParam is replaced with the signed delta sign-extended, so -120 stays negative; chKey
      // keeps the value converted when the event was made.
      event.wParam = static_cast<WPARAM>(static_cast<std::intptr_t>(GET_WHEEL_DELTA_WPARAM(wParam)));
      if (m_pOverlay && PtInRect(m_pOverlay->GetOverlayRect(), client)) {
        m_pOverlay->OverlayEvent(event);
        return true;
      }
      if (CControlUI* control = FindControl(client)) SendEvent(control, event);
      return true;
    }
    case WM_KEYDOWN: {
      HideTip();
      TEventUI event = MakeEvent(UIEVENT_KEYDOWN, m_ptLastMousePos, wParam, lParam);
      // An open overlay sees keys first and may consume them.
      if (m_pOverlay && m_pOverlay->OverlayEvent(event)) return true;
      UINT mods = CUiApp::Get().Modifiers();
      // Tab without Ctrl or Alt moves focus, backwards with Shift, and never reaches the focused
      // control.
      if (wParam == VK_TAB && !(mods & (MK_CONTROL | MK_ALT))) {
        SetNextTabControl((mods & MK_SHIFT) == 0);
        return true;
      }
      // Without a focused control the key is reported as unhandled.
      if (!m_pFocus) return false;
      SendEvent(m_pFocus, event);
      return true;
    }
    case WM_KEYUP: {
      if (!m_pFocus) return false;
      TEventUI event = MakeEvent(UIEVENT_KEYUP, m_ptLastMousePos, wParam, lParam);
      SendEvent(m_pFocus, event);
      return true;
    }
    case WM_CHAR: {
      if (!m_pFocus) return false;
      TEventUI event = MakeEvent(UIEVENT_CHAR, m_ptLastMousePos, wParam, lParam);
      SendEvent(m_pFocus, event);
      return true;
    }
    case WM_IME_COMPOSITION: {
      if (!m_pFocus) return false;
      TEventUI event = MakeEvent(UIEVENT_IME, m_ptLastMousePos, wParam, lParam);
      SendEvent(m_pFocus, event);
      return true;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// finding controls

CControlUI* CPaintManagerUI::FindControl(POINT pt) const { return m_pRoot ? m_pRoot->FindControlAt(pt) : nullptr; }

CControlUI* CPaintManagerUI::FindControl(const CDuiString& name) const { return FindSubControlByName(m_pRoot, name); }

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
  // A null parent starts the search at the root; with no root the result is null.
  CControlUI* start = pParent ? pParent : m_pRoot;
  return start ? start->FindControlAt(pt) : nullptr;
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, const CDuiString& name) const {
  CControlUI* found = nullptr;
  WalkTree(pParent ? pParent : m_pRoot, [&](CControlUI* c) {
    // The first match in depth-first order wins, the start control included.
    if (c->GetName() != name) return false;
    found = c;
    return true;
  });
  return found;
}

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex) const {
  std::vector<CControlUI*> all = FindSubControlsByClass(pParent, pstrClass);
  // The index counts matches in depth-first order; an out-of-range index gives null.
  if (iIndex < 0 || iIndex >= static_cast<int>(all.size())) return nullptr;
  return all[static_cast<std::size_t>(iIndex)];
}

std::vector<CControlUI*> CPaintManagerUI::FindSubControlsByClass(CControlUI* pParent, LPCTSTR pstrClass) const {
  std::vector<CControlUI*> out;
  if (!pstrClass) return out;
  WalkTree(pParent ? pParent : m_pRoot, [&](CControlUI* c) {
    // The class name must match exactly; a subclass with its own class name does not match its
    // base.
    if (std::wcscmp(c->GetClass(), pstrClass) == 0) out.push_back(c);
    return false;
  });
  return out;
}

// ---------------------------------------------------------------------------
// focus

void CPaintManagerUI::SetFocus(CControlUI* pControl) {
  if (pControl == m_pFocus) return;
  // A control of another manager, or one that is disabled, is ignored and focus stays where it
  // was.
  if (pControl && (pControl->GetManager() != this || !pControl->IsEnabled())) return;
  DepthGuard guard(&m_eventDepth);
  CControlUI* old = m_pFocus;
  // Focus is cleared before the kill-focus event, so handlers see no focused control.
  m_pFocus = nullptr;
  if (old) {
    TEventUI event = MakeEvent(UIEVENT_KILLFOCUS, m_ptLastMousePos, 0, 0);
    SendEvent(old, event);
    SendNotify(old, L"killfocus");
  }
  // If a kill-focus handler moved focus elsewhere, that choice is kept and pControl does not get
  // focus.
  if (pControl && !m_pFocus) {
    m_pFocus = pControl;
    TEventUI event = MakeEvent(UIEVENT_SETFOCUS, m_ptLastMousePos, 0, 0);
    SendEvent(pControl, event);
    SendNotify(pControl, L"setfocus");
  }
}

void CPaintManagerUI::SetFocusNeeded(CControlUI* pControl) {
  // The request is applied by Prepare on the next paint.
  m_pFocusNeeded = pControl;
  Invalidate();
}

bool CPaintManagerUI::SetNextTabControl(bool bForward) {
  std::vector<CControlUI*> order;
  WalkTree(m_pRoot, [&](CControlUI* c) {
    // The tab order is the depth-first order of visible, enabled, focusable controls that accept
    // the keyboard.
    if (c->WantsFocus() && c->IsVisible() && c->IsEnabled() && c->IsKeyboardEnabled()) order.push_back(c);
    return false;
  });
  if (order.empty()) return false;
  auto it = std::find(order.begin(), order.end(), m_pFocus);
  std::size_t next;
  if (it == order.end()) {
    // With no focus, or focus outside the list, forward starts at the first control and backward
    // at the last.
    next = bForward ? 0 : order.size() - 1;
  } else {
    std::size_t at = static_cast<std::size_t>(it - order.begin());
    // The order wraps around: with 3 controls, forward from index 2 gives 0, and backward from 0
    // gives (0 + 3 - 1) % 3 = 2.
    next = bForward ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
  }
  SetFocus(order[next]);
  return true;
}

// ---------------------------------------------------------------------------
// window attributes, fonts, defaults, images, groups, overlay, text input

void CPaintManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize = SIZE{cx, cy};
  // The window is resized only while no tree is attached and a window is set.
  if (!m_pRoot && m_hWndPaint) {
    ::SetWindowPos(m_hWndPaint, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CPaintManagerUI::AddFont(int id, const CDuiString& family, int size, bool bold, bool underline, bool italic,
                              bool isDefault) {
  TFontInfo info;
  info.sFontName = family;
  info.iSize = size;
  info.bBold = bold;
  info.bUnderline = underline;
  info.bItalic = italic;
  info.desc = MakeFont(family, size, bold, italic);
  auto it = m_mFonts.find(id);
  // Replacing an id frees the old description before the new one is stored.
  if (it != m_mFonts.end()) pango_font_description_free(it->second.desc);
  m_mFonts[id] = info;
  if (isDefault) {
    pango_font_description_free(m_defaultFont.desc);
    m_defaultFont = info;
    // The default font gets its own copy, so the destructor frees the map entry and the default
    // font once each.
    m_defaultFont.desc = pango_font_description_copy(info.desc);
  }
  ++m_fontGeneration;
  NeedUpdate();
  Invalidate();
}

const TFontInfo* CPaintManagerUI::GetFontInfo(int id) const {
  if (id >= 0) {
    auto it = m_mFonts.find(id);
    if (it != m_mFonts.end()) return &it->second;
  }
  // A negative or unknown id gives the default font; the result is never null.
  return &m_defaultFont;
}

void CPaintManagerUI::AddDefaultAttributeList(const CDuiString& controlClass, const std::string& attributes) {
  // The list replaces any earlier list for the same class.
  m_mDefaultAttrs[controlClass] = attributes;
}

std::string CPaintManagerUI::GetDefaultAttributeList(const CDuiString& controlClass) const {
  auto it = m_mDefaultAttrs.find(controlClass);
  return it == m_mDefaultAttrs.end() ? std::string() : it->second;
}

cairo_surface_t* CPaintManagerUI::GetImage(const CDuiString& name) {
  auto it = m_mImages.find(name);
  if (it != m_mImages.end()) return it->second;
  // A failed load is stored as null, so later calls return null without reading the file again.
  cairo_surface_t* image = LoadImageFile(name);  // a missing one is logged once, then remembered as missing
  m_mImages[name] = image;
  return image;
}

void CPaintManagerUI::AddOptionGroup(const CDuiString& group, CControlUI* pControl) {
  auto& members = m_mOptionGroups[group];
  // A control already in the group is not added again.
  if (std::find(members.begin(), members.end(), pControl) == members.end()) members.push_back(pControl);
}

const std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(const CDuiString& group) const {
  auto it = m_mOptionGroups.find(group);
  // The pointer refers into the map and holds only until the groups change.
  return it == m_mOptionGroups.end() ? nullptr : &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(const CDuiString& group, CControlUI* pControl) {
  auto it = m_mOptionGroups.find(group);
  if (it == m_mOptionGroups.end()) return;
  auto& members = it->second;
  members.erase(std::remove(members.begin(), members.end(), pControl), members.end());
  // A group left empty is removed from the map.
  if (members.empty()) m_mOptionGroups.erase(it);
}

void CPaintManagerUI::SetOverlay(IOverlayUI* pOverlay) {
  if (pOverlay == m_pOverlay) return;
  // Both the old and the new overlay areas are repainted.
  if (m_pOverlay) Invalidate(m_pOverlay->GetOverlayRect());
  m_pOverlay = pOverlay;
  if (m_pOverlay) Invalidate(m_pOverlay->GetOverlayRect());
}

void CPaintManagerUI::SetClipboardText(const CDuiString& text) { CUiApp::Get().Driver()->SetClipboardText(text.ToUtf8()); }

CDuiString CPaintManagerUI::GetClipboardText() const {
  return CDuiString::FromUtf8(CUiApp::Get().Driver()->GetClipboardText());
}

void CPaintManagerUI::StartTextInput(const RECT& caretClient) {
  POINT topLeft{caretClient.left, caretClient.top};
  ::ClientToScreen(m_hWndPaint, &topLeft);
  // The caret rectangle keeps its size; only its top-left corner is converted to screen
  // coordinates.
  RECT screen{topLeft.x, topLeft.y, topLeft.x + RectWidth(caretClient), topLeft.y + RectHeight(caretClient)};
  CUiApp::Get().Driver()->StartTextInput(m_hWndPaint, screen);
}

void CPaintManagerUI::StopTextInput() {
  // Without a driver, for example during teardown, nothing is done.
  if (CUiApp::Get().HasDriver()) CUiApp::Get().Driver()->StopTextInput();
}

const std::u16string& CPaintManagerUI::GetImeComposition(int* cursor) const {
  if (cursor) *cursor = CUiApp::Get().CompositionCursor();
  return CUiApp::Get().Composition();
}

// ---------------------------------------------------------------------------
// layout and painting

void CPaintManagerUI::Invalidate() {
  SIZE size = GetClientSize();
  // At least 1 by 1, so the invalid rectangle is never empty even for a window without size;
  // NeedsPaint still refuses such a window.
  m_rcInvalid = RECT{0, 0, std::max(size.cx, 1), std::max(size.cy, 1)};
}

// Areas accumulate as a union until a paint clears them.
void CPaintManagerUI::Invalidate(const RECT& rc) { m_rcInvalid = UnionRect(m_rcInvalid, rc); }

void CPaintManagerUI::NeedUpdate() { m_bUpdateNeeded = true; }

bool CPaintManagerUI::NeedsPaint() const {
  if (!m_hWndPaint) return false;
  uilib::WindowRecord* rec = CUiApp::Get().Rec(m_hWndPaint);
  // Hidden, minimized or unknown windows are never painted.
  if (!rec || !rec->visible || rec->minimized) return false;
  // A window without area has nothing to paint until it is sized; its
  // pending layout waits for that (asking again would spin the loop).
  const SIZE size = GetClientSize();
  if (size.cx <= 0 || size.cy <= 0) return false;
  // Paint is needed for a pending layout, the first layout, a focus request or any dirty area.
  return m_bUpdateNeeded || m_bFirstLayout || m_pFocusNeeded || !IsRectEmpty(m_rcInvalid);
}

bool CPaintManagerUI::EnsureSurface(SIZE size) {
  // A shown window paints straight into its own pixels when the backend
  // offers them; otherwise into a surface of this manager's.
  cairo_surface_t* target = nullptr;
  bool fresh = false;
  uilib::WindowRecord* rec = CUiApp::Get().Rec(m_hWndPaint);
  // Only a visible window with a native part is asked for its pixels; fresh reports that the
  // target holds new pixels.
  if (rec && rec->native && rec->visible) target = rec->native->PaintTarget(size, &fresh);
  if (target) {
    // The same target that holds no new pixels needs no relayout.
    if (target == m_surface && !fresh) return false;
    if (m_surface) cairo_surface_destroy(m_surface);
    // The manager takes its own reference, released when the surface is swapped or in the
    // destructor.
    m_surface = cairo_surface_reference(target);
    m_bSurfaceOfWindow = true;
  } else {
    // The manager's own surface is reused while its size is unchanged and the previous surface was
    // not the window's.
    if (m_surface && size == m_surfaceSize && !m_bSurfaceOfWindow) return false;
    if (m_surface) cairo_surface_destroy(m_surface);
    m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.cx, size.cy);
    m_bSurfaceOfWindow = false;
  }
  m_surfaceSize = size;
  // Any new surface forces a layout on this paint.
  m_bUpdateNeeded = true;
  return true;
}

void CPaintManagerUI::DoLayout() {
  SIZE size = GetClientSize();
  RECT client{0, 0, size.cx, size.cy};
  if (m_pRoot) {
    // When the root asks or the client rectangle changed, everything is laid out; otherwise only
    // visible controls that asked are placed again at their current positions.
    if (m_pRoot->IsUpdateNeeded() || m_pRoot->GetPos() != client) {
      m_pRoot->SetPos(client, false);
    } else {
      // only the parts that asked for it
      WalkTree(m_pRoot, [](CControlUI* c) {
        if (c->IsUpdateNeeded() && c->IsVisible()) c->SetPos(c->GetPos(), false);
        return false;
      });
    }
  }
  m_bUpdateNeeded = false;
  ++m_layoutCount;
  // After a layout the whole client area counts as dirty.
  m_rcInvalid = client;
}

bool CPaintManagerUI::Prepare() {
  SIZE size = GetClientSize();
  if (size.cx <= 0 || size.cy <= 0) {
    // A window without area drops its dirty area and does not paint.
    m_rcInvalid = RECT{};
    return false;
  }
  EnsureSurface(size);
  if (m_bUpdateNeeded || m_bFirstLayout) DoLayout();
  if (m_bFirstLayout) {
    m_bFirstLayout = false;
    if (m_pRoot) {
      // "windowinit" goes out after the first layout, so handlers see controls already positioned.
      SendNotify(m_pRoot, L"windowinit");
      std::vector<CPaintManagerUI*> alive = CUiApp::Get().ManagersOf(m_hWndPaint);
      // If a handler removed this manager from the window, Prepare stops and reports nothing to
      // paint.
      if (std::find(alive.begin(), alive.end(), this) == alive.end()) return false;
    }
    // A handler may have changed the tree, so the layout runs again when it was asked for.
    if (m_bUpdateNeeded) DoLayout();
  }
  if (m_pFocusNeeded) {
    CControlUI* control = m_pFocusNeeded;
    m_pFocusNeeded = nullptr;
    SetFocus(control);
    // A focus change may request a layout, which runs before painting.
    if (m_bUpdateNeeded) DoLayout();
  }
  return true;
}

void CPaintManagerUI::PaintArea(const RECT& area) {
  cairo_t* cr = cairo_create(m_surface);
  cairo_rectangle(cr, area.left, area.top, RectWidth(area), RectHeight(area));
  cairo_clip(cr);
  uilib::WindowRecord* rec = CUiApp::Get().Rec(m_hWndPaint);
  if (rec && rec->hasRegion) {
    // outside the window's rounded region stays transparent
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    const RECT& r = rec->regionRect;
    cairo_new_path(cr);
    CRenderEngine::RoundRectPath(cr, r, rec->regionRound.cx, rec->regionRound.cy);
    cairo_clip(cr);
  }
  // A white background lies under the tree, then the overlay above the tree, and the tip above
  // both.
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_paint(cr);
  if (m_pRoot) m_pRoot->DoPaint(cr, area);
  if (m_pOverlay) m_pOverlay->PaintOverlay(cr);
  if (!m_sTip.IsEmpty()) PaintTip(cr);
  cairo_destroy(cr);
  // The surface is flushed so its pixels are complete before they are presented or written out.
  cairo_surface_flush(m_surface);
}

void CPaintManagerUI::Paint() {
  if (!Prepare()) return;
  SIZE size = m_surfaceSize;
  RECT area;
  // The dirty area is clipped to the surface: {700, 0, 900, 50} on an 800 px wide surface gives
  // {700, 0, 800, 50}; no overlap means nothing is painted.
  if (!IntersectRect(&area, m_rcInvalid, RECT{0, 0, size.cx, size.cy})) {
    m_rcInvalid = RECT{};
    return;
  }
  m_rcInvalid = RECT{};
  PaintArea(area);
  ++m_paintCount;
  if (uilib::WindowRecord* rec = CUiApp::Get().Rec(m_hWndPaint)) {
    // Only the painted area is handed to the native window.
    if (rec->native) rec->native->Present(m_surface, area);
  }
}

bool CPaintManagerUI::Render() {
  if (!Prepare()) {
    UI_LOG("window " << m_hWndPaint << " has no size to render");
    return false;
  }
  m_rcInvalid = RECT{};
  // Render paints the whole surface whatever is dirty, and presents nothing to the window.
  PaintArea(RECT{0, 0, m_surfaceSize.cx, m_surfaceSize.cy});
  ++m_paintCount;
  return true;
}

bool CPaintManagerUI::RenderToPng(const std::string& path) {
  // The PNG always holds the full window, freshly painted by Render.
  if (!Render()) return false;
  cairo_status_t status = cairo_surface_write_to_png(m_surface, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    UI_LOG("cannot write " << path << ": " << cairo_status_to_string(status));
    return false;
  }
  return true;
}
