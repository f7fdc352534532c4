// Shared pieces of the toolkit tests: a fixture with a temporary program
// directory, logging and a headless test driver; a test window that builds
// a layout and records its messages and notifications; skin zips written
// with libzip; PNG helpers.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/sandbox.h"
#include "support/workerwait.h"
#include "uilib/cuitestdriver.h"
#include "uilib/uilib.h"

namespace uitest {

// One notification as the window saw it.
struct Note {
  std::string type;
  std::string sender;
  const CControlUI* control = nullptr;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool senderSelected = false;  // an option's state when the notification arrived
};

// A window that builds `layout` (a skin file name or XML text) in WM_CREATE.
class TestWnd : public CWindowWnd, public INotifyUI, public IMessageFilterUI {
 public:
  explicit TestWnd(std::string layout, IDialogBuilderCallback* callback = nullptr)
      : m_layout(std::move(layout)), m_callback(callback) {}

  LPCTSTR GetWindowClassName() const override { return L"UITestFrame"; }

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    messages.push_back(uMsg);
    if (uMsg == WM_SIZE) sizes.push_back(wParam);
    if (uMsg == WM_SYSCOMMAND) sysCommands.push_back(wParam & 0xFFF0);
    if (uMsg == WM_CREATE) {
      pm.Init(m_hWnd);
      pm.AddPreMessageFilter(this);
      CDialogBuilder builder;
      root = builder.Create(CDuiString::FromUtf8(m_layout), m_callback, &pm);
      pm.AttachDialog(root);
      pm.AddNotifier(this);
      return 0;
    }
    if (procHook) {
      if (std::optional<LRESULT> result = procHook(uMsg, wParam, lParam)) return *result;
    }
    LRESULT lRes = 0;
    if (pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }

  void Notify(TNotifyUI& msg) override {
    Note note;
    note.type = msg.sType.ToUtf8();
    note.sender = msg.pSender ? msg.pSender->GetName().ToUtf8() : "";
    note.control = msg.pSender;
    note.wParam = msg.wParam;
    note.lParam = msg.lParam;
    if (msg.pSender) {
      if (auto* option = static_cast<COptionUI*>(msg.pSender->GetInterface(L"Option"))) {
        note.senderSelected = option->IsSelected();
      }
    }
    notes.push_back(note);
    if (onNotify) onNotify(msg);
  }

  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override {
    filtered.push_back(uMsg);
    if (filterHook) return filterHook(uMsg, wParam, lParam, bHandled);
    return 0;
  }

  void OnFinalMessage(HWND) override {
    ++finalCalls;
    if (deleteOnFinal) delete this;
  }

  // The notifications of one type, in order, as "sender" strings.
  std::vector<std::string> Senders(const std::string& type) const {
    std::vector<std::string> out;
    for (const Note& n : notes) {
      if (n.type == type) out.push_back(n.sender);
    }
    return out;
  }

  // The notifications whose type is one of `types`, in order.
  std::vector<Note> NotesOf(std::initializer_list<const char*> types) const {
    std::vector<Note> out;
    for (const Note& n : notes) {
      for (const char* t : types) {
        if (n.type == t) out.push_back(n);
      }
    }
    return out;
  }

  CControlUI* Find(const char* name) { return pm.FindControl(CDuiString::FromUtf8(name)); }

  CPaintManagerUI pm;
  CControlUI* root = nullptr;
  std::vector<UINT> messages;
  std::vector<WPARAM> sizes;
  std::vector<WPARAM> sysCommands;
  std::vector<UINT> filtered;
  std::vector<Note> notes;
  int finalCalls = 0;
  bool deleteOnFinal = false;
  std::function<std::optional<LRESULT>(UINT, WPARAM, LPARAM)> procHook;
  std::function<LRESULT(UINT, WPARAM, LPARAM, bool&)> filterHook;
  std::function<void(TNotifyUI&)> onNotify;

 private:
  std::string m_layout;
  IDialogBuilderCallback* m_callback;
};

// Temporary program directory, logging into it, and a headless driver.
class UiTest : public pos::test::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    driver = std::make_unique<CUiTestDriver>("headless");
  }
  void TearDown() override {
    pos::test::ExpectWorkersEnded();
    driver.reset();
    ProgramDirTest::TearDown();
  }

  // Creates a shown window of the given size that builds `layout`, runs the
  // loop until it is laid out and painted, and forgets the notifications so
  // far ("windowinit").
  HWND Open(TestWnd& wnd, int width, int height, HWND owner = nullptr) {
    HWND hwnd = wnd.Create(owner, L"测试窗口", UI_WNDSTYLE_DIALOG, 0, 0, 0, width, height);
    driver->PumpUntilIdle();
    wnd.notes.clear();
    return hwnd;
  }

  std::string LogText() const { return pos::test::ReadFile(Path("log/pos.log")); }

  std::unique_ptr<CUiTestDriver> driver;
};

// Writes a zip with the given entries (name → bytes).
inline bool WriteZip(const std::string& path, const std::map<std::string, std::string>& files) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  for (const auto& [name, bytes] : files) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      if (source) zip_source_free(source);
      zip_discard(archive);
      return false;
    }
  }
  return zip_close(archive) == 0;
}

// A w x h PNG filled with one colour (0xAARRGGBB), as bytes.
inline std::string SolidPng(int w, int h, DWORD color) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, ColorR(color) / 255.0, ColorG(color) / 255.0, ColorB(color) / 255.0, ColorA(color) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string bytes;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

// The colour (0xAARRGGBB, alpha un-premultiplied away for opaque pixels) of
// one pixel of an ARGB32 surface.
inline DWORD PixelAt(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
}

// How many pixels of `rc` differ from `color`.
inline int CountPixelsNot(cairo_surface_t* surface, const RECT& rc, DWORD color) {
  int n = 0;
  for (int y = rc.top; y < rc.bottom; ++y) {
    for (int x = rc.left; x < rc.right; ++x) {
      if (PixelAt(surface, x, y) != color) ++n;
    }
  }
  return n;
}

inline std::string Rect(const RECT& rc) {
  return std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) + "," +
         std::to_string(rc.bottom);
}

}  // namespace uitest
