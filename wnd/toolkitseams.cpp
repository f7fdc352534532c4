// The toolkit behind the window-message and message-box seams.
#include "wnd/toolkitseams.h"

#include "platform/messagebox.h"
#include "platform/windowmessage.h"
#include "uilib/uilib.h"

namespace toolkitseams {

void InstallWindowMessagePoster() {
  pos::platform::SetWindowMessagePoster(
      [](pos::platform::WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
        return ::PostMessage(static_cast<HWND>(window), message, wParam, lParam);
      });
}

void InstallMessageBox() {
  pos::platform::SetMessageBoxHandler([](const std::string& text, const std::string& caption, unsigned type) {
    if (CPaintManagerUI::GetBackendName() == "headless") {
      // Nobody could see a box: the default writes it to the log instead.
      pos::platform::SetMessageBoxHandler(nullptr);
      return pos::platform::ShowMessageBox(text, caption, type);
    }
    const int answer = CPaintManagerUI::ShowMessageBoxFromAnyThread(text, caption, type);
    return answer != 0 ? answer : pos::platform::kIdOk;
  });
}

void RestoreDefaultSeams() {
  pos::platform::SetWindowMessagePoster(nullptr);
  pos::platform::SetMessageBoxHandler(nullptr);
}

}  // namespace toolkitseams
