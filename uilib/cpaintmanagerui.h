// CPaintManagerUI: one per window. It holds the window's control tree, turns
// the window's mouse and keyboard messages into control events, sends
// notifications to the window, keeps focus, fonts, default attributes, images
// and option groups, shows tooltips, lays the tree out when something
// changed and paints it with cairo/pango, into the shown window's own pixels
// on a real display or else into an image surface of its own (which may be
// written to a PNG).
//
// The static part is process-wide: the resource path and skin archive, the
// backend choice, the message loop and the message box that any thread may
// ask for.
//
// Threads: ShowMessageBoxFromAnyThread may be called from any thread;
// everything else belongs to the UI thread.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uilib/cduistring.h"
#include "uilib/ctextlayout.h"
#include "uilib/imessagefilterui.h"
#include "uilib/inotifyui.h"
#include "uilib/ioverlayui.h"
#include "uilib/teventui.h"
#include "uilib/uidefs.h"

class CControlUI;

struct TFontInfo {
  CDuiString sFontName;
  int iSize = 14;  // pixels
  bool bBold = false;
  bool bUnderline = false;
  bool bItalic = false;
  PangoFontDescription* desc = nullptr;
};

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // ---- process-wide ----
  static void SetInstance(void* hInst);
  static void* GetInstance();
  // The program's directory with a trailing '/': POS_HOME when set, else the
  // directory of the running executable.
  static CDuiString GetInstancePath();
  static void SetResourcePath(const CDuiString& path);
  static CDuiString GetResourcePath();  // with a trailing '/'
  // Layouts and images are read from this zip under the resource path. The
  // archive is opened for each read (not kept open), whatever bCached says.
  static void SetResourceZip(const CDuiString& zipName, bool bCached = false);
  static CDuiString GetResourceZip();
  // Reads a skin file: from the archive when one is set, else from the
  // resource path; an absolute path is read as it is. False (logged) if absent.
  static bool LoadResourceFile(const CDuiString& name, std::string* bytes);
  // A PNG from the skin as a new ARGB32 surface (the caller destroys it); null if absent.
  static cairo_surface_t* LoadImageFile(const CDuiString& name);
  // "auto" (default: SDL2 when DISPLAY or WAYLAND_DISPLAY is set, else
  // headless; POS_UI_BACKEND=headless|sdl2 overrides), "sdl2", "headless".
  // Before the first window only.
  static bool SetBackend(const std::string& name);
  static std::string GetBackendName();
  // Runs until PostQuitMessage.
  static void MessageLoop();
  // Runs the pre-message filters of the message's window; true when one handled it.
  static bool TranslateMessage(const MSG* pMsg);
  // The paint manager of a window (the first one Init-ed with it), or null.
  static CPaintManagerUI* FromWindow(HWND hWnd);
  // The toolkit's modal message box, for any thread: on the UI thread it is
  // shown at once; from another thread the request is carried to the UI
  // thread, shown there modally, and this thread waits for the answer. With
  // no message loop running (or no display) it answers 0 at once, with a
  // log line. Same shape as the program's message-box handler.
  static int ShowMessageBoxFromAnyThread(const std::string& text, const std::string& caption, unsigned type);

  // ---- the window ----
  void Init(HWND hWnd, const CDuiString& name = CDuiString());
  HWND GetPaintWindow() const { return m_hWndPaint; }
  const CDuiString& GetName() const { return m_sName; }
  SIZE GetClientSize() const;
  POINT GetMousePos() const { return m_ptLastMousePos; }

  // ---- the tree ----
  bool AttachDialog(CControlUI* pControl);
  // Gives a subtree to this manager (and its parent); called by containers.
  bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
  CControlUI* GetRoot() const { return m_pRoot; }
  // Forgets every pointer into this subtree (focus, hot, capture, groups).
  void ReapObjects(CControlUI* pControl);
  // Deletes the control once no event of this manager is being handled.
  void AddDelayedCleanup(CControlUI* pControl);
  void RunDelayedCleanup();

  // ---- notifications and filters ----
  bool AddNotifier(INotifyUI* pNotifier);
  bool RemoveNotifier(INotifyUI* pNotifier);
  void SendNotify(TNotifyUI& msg);
  void SendNotify(CControlUI* pControl, const CDuiString& type, WPARAM wParam = 0, LPARAM lParam = 0);
  bool AddPreMessageFilter(IMessageFilterUI* pFilter);
  bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
  bool AddMessageFilter(IMessageFilterUI* pFilter);
  bool RemoveMessageFilter(IMessageFilterUI* pFilter);
  bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  // Mouse, keyboard, text input and size messages of the window; true when
  // the message was used up (lRes is then its result).
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

  // ---- finding controls ----
  CControlUI* FindControl(POINT pt) const;
  CControlUI* FindControl(const CDuiString& name) const;
  CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
  CControlUI* FindSubControlByName(CControlUI* pParent, const CDuiString& name) const;
  CControlUI* FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex = 0) const;
  std::vector<CControlUI*> FindSubControlsByClass(CControlUI* pParent, LPCTSTR pstrClass) const;

  // ---- focus and capture ----
  CControlUI* GetFocus() const { return m_pFocus; }
  void SetFocus(CControlUI* pControl);
  // Focus for this control once the window has been laid out.
  void SetFocusNeeded(CControlUI* pControl);
  // Moves the focus to the next (or previous) control that takes the keyboard.
  bool SetNextTabControl(bool bForward = true);
  CControlUI* GetCaptured() const { return m_pEventClick; }

  // ---- <Window> attributes ----
  SIZE GetInitSize() const { return m_szInitWindowSize; }
  void SetInitSize(int cx, int cy);
  const RECT& GetSizeBox() const { return m_rcSizeBox; }
  void SetSizeBox(const RECT& rc) { m_rcSizeBox = rc; }
  const RECT& GetCaptionRect() const { return m_rcCaption; }
  void SetCaptionRect(const RECT& rc) { m_rcCaption = rc; }
  SIZE GetRoundCorner() const { return m_szRoundCorner; }
  void SetRoundCorner(int cx, int cy) { m_szRoundCorner = SIZE{cx, cy}; }
  SIZE GetMinInfo() const { return m_szMinWindow; }
  void SetMinInfo(int cx, int cy) { m_szMinWindow = SIZE{cx, cy}; }
  SIZE GetMaxInfo() const { return m_szMaxWindow; }
  void SetMaxInfo(int cx, int cy) { m_szMaxWindow = SIZE{cx, cy}; }

  // ---- fonts, default attributes, images ----
  // Adds (or replaces) font `id`; the default font answers id -1 and unknown ids.
  void AddFont(int id, const CDuiString& family, int size, bool bold, bool underline, bool italic,
               bool isDefault = false);
  const TFontInfo* GetFontInfo(int id) const;
  PangoFontDescription* GetFont(int id) const { return GetFontInfo(id)->desc; }
  std::uint64_t GetFontGeneration() const { return m_fontGeneration; }
  PangoContext* GetPangoContext() const { return m_pango; }
  void AddDefaultAttributeList(const CDuiString& controlClass, const std::string& attributes);
  std::string GetDefaultAttributeList(const CDuiString& controlClass) const;
  // Cached per manager; null (logged once) when the image is missing.
  cairo_surface_t* GetImage(const CDuiString& name);

  // ---- option groups ----
  void AddOptionGroup(const CDuiString& group, CControlUI* pControl);
  const std::vector<CControlUI*>* GetOptionGroup(const CDuiString& group) const;
  void RemoveOptionGroup(const CDuiString& group, CControlUI* pControl);

  // ---- overlay (combo drop-down lists) ----
  void SetOverlay(IOverlayUI* pOverlay);
  IOverlayUI* GetOverlay() const { return m_pOverlay; }

  // ---- tooltip ----
  // The tooltip shown now (empty: none) and where, in client coordinates.
  // It appears after the mouse rested on a control with a hover tip for
  // kTipDelayMs, and goes on the next press, key, wheel or leave.
  const CDuiString& GetShownTip(RECT* where = nullptr) const;
  static constexpr int kTipDelayMs = 500;

  // ---- clipboard and text input ----
  void SetClipboardText(const CDuiString& text);
  CDuiString GetClipboardText() const;
  void StartTextInput(const RECT& caretClient);
  void StopTextInput();
  // The input method's text being composed (empty when none) and its cursor.
  const std::u16string& GetImeComposition(int* cursor) const;

  // ---- layout and painting ----
  void Invalidate();
  void Invalidate(const RECT& rc);
  void NeedUpdate();
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  // Something to lay out or paint, and the window is shown.
  bool NeedsPaint() const;
  // Lays out what changed, paints the invalid part and shows it.
  void Paint();
  // Lays out and paints the whole window, whether shown or not.
  bool Render();
  bool RenderToPng(const std::string& path);
  // The painted pixels: on a real display the shown window's own.
  cairo_surface_t* GetSurface() const { return m_surface; }
  std::uint64_t GetLayoutCount() const { return m_layoutCount; }
  std::uint64_t GetPaintCount() const { return m_paintCount; }

 private:
  void DoLayout();
  // Surface, layout, "windowinit" and pending focus; false when the window
  // has no size or went away meanwhile.
  bool Prepare();
  void PaintArea(const RECT& area);
  bool EnsureSurface(SIZE size);
  void SendEvent(CControlUI* pControl, TEventUI& event);
  TEventUI MakeEvent(int type, POINT pt, WPARAM wParam, LPARAM lParam) const;
  void SetHot(CControlUI* pControl, POINT pt);
  // The innermost shown control under `pt`, mouse transparency ignored (a
  // list cell's label is usually mouse="false").
  CControlUI* FindTipControl(CControlUI* pControl, POINT pt) const;
  void UpdateTip(POINT pt);
  void ShowTip();
  void HideTip();
  void PaintTip(cairo_t* cr);

  HWND m_hWndPaint = nullptr;
  CDuiString m_sName;
  CControlUI* m_pRoot = nullptr;
  CControlUI* m_pFocus = nullptr;
  CControlUI* m_pFocusNeeded = nullptr;
  CControlUI* m_pEventHover = nullptr;
  CControlUI* m_pEventClick = nullptr;
  IOverlayUI* m_pOverlay = nullptr;
  POINT m_ptLastMousePos;
  bool m_bMouseTracking = false;

  std::vector<INotifyUI*> m_aNotifiers;
  std::vector<IMessageFilterUI*> m_aPreMessageFilters;
  std::vector<IMessageFilterUI*> m_aMessageFilters;
  std::vector<CControlUI*> m_aDelayedCleanup;
  std::map<CDuiString, std::vector<CControlUI*>> m_mOptionGroups;
  std::map<CDuiString, std::string> m_mDefaultAttrs;
  std::map<int, TFontInfo> m_mFonts;
  TFontInfo m_defaultFont;
  std::uint64_t m_fontGeneration = 1;
  std::map<CDuiString, cairo_surface_t*> m_mImages;
  PangoContext* m_pango = nullptr;

  SIZE m_szInitWindowSize;
  RECT m_rcSizeBox;
  RECT m_rcCaption;
  SIZE m_szRoundCorner;
  SIZE m_szMinWindow;
  SIZE m_szMaxWindow;

  cairo_surface_t* m_surface = nullptr;
  SIZE m_surfaceSize;
  CControlUI* m_pTipControl = nullptr;
  CControlUI* m_pTipLeaf = nullptr;
  std::uint64_t m_tipCall = 0;
  CDuiString m_sTip;
  RECT m_rcTip{};
  POINT m_ptTip{};
  CTextLayout m_tipLayout;
  // m_surface is the window's own pixels (IUiWindowDriver::PaintTarget)
  bool m_bSurfaceOfWindow = false;
  RECT m_rcInvalid;
  bool m_bUpdateNeeded = false;
  bool m_bFirstLayout = true;
  int m_eventDepth = 0;
  std::uint64_t m_layoutCount = 0;
  std::uint64_t m_paintCount = 0;
};
