// A pop-up's window: a small top-level window owned by the main window, with the program's
// icons, titled with its page's title (the program's name until the page has one), holding
// the pop-up's web view. It closes when its page asks, when its page cannot be loaded, when
// the engine ends, and with the main window.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "message_window.h"
#include "web_engine.h"

namespace norvo::win {

inline constexpr wchar_t popup_class_name[] = L"NorvoPopup";

// The page area of a pop-up whose page names no size, in logical pixels.
inline constexpr UINT32 popup_default_width = 520;
inline constexpr UINT32 popup_default_height = 640;

// Where a pop-up of outer size `outer` goes: centred on `owner`, inside `work_area` and no
// larger than it.
RECT place_popup(SIZE outer, const RECT& owner, const RECT& work_area);

class PopupWindow final : public PopupHost {
 public:
  // `inherited`: the main window's navigation policy and pop-up maker, which its own
  // navigations and pop-ups go through. Null when the window cannot be made.
  static std::shared_ptr<PopupWindow> create(HWND owner, const std::string& title, const PopupRequest& request,
                                             WebEngineEvents inherited);
  ~PopupWindow() override;
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  HWND hwnd() const override { return hwnd_; }
  WebEngineEvents events() override;
  void attach(std::unique_ptr<WebEngine> engine) override;
  void abandon() override { close(); }

  // The web view, then the window, at once. Not from inside the engine's own callbacks.
  void close();
  bool is_open() const { return hwnd_ != nullptr; }

 private:
  explicit PopupWindow(WebEngineEvents inherited) : inherited_(std::move(inherited)) {}
  friend class MessageWindow<PopupWindow>;
  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Asked from the engine's callbacks: the window goes once they have returned.
  void close_later();
  void fit_engine();

  WebEngineEvents inherited_;
  std::unique_ptr<WebEngine> engine_;  // destroyed before the window it lives in
  HWND hwnd_ = nullptr;
};

}  // namespace norvo::win
