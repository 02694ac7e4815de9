// The notification-area icon (Shell_NotifyIconW) and its menu.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "message_window.h"
#include "shell/shell.h"
#include "win_handle.h"

namespace norvo::win {

inline constexpr wchar_t tray_window_class_name[] = L"NorvoTray";
// The icon's messages to its window.
inline constexpr UINT tray_callback_message = WM_APP + 2;

// One icon in the notification area, removed when the owner goes.
class NotifyIcon {
 public:
  NotifyIcon(HWND owner, UINT id) : owner_(owner), id_(id) {}
  ~NotifyIcon();
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  // Adds the icon (or, when the shell still has it, updates it) and asks for the
  // version-4 behaviour: anchor point in wParam, WM_CONTEXTMENU for the menu.
  [[nodiscard]] bool add(HICON icon, std::wstring_view tooltip);
  [[nodiscard]] bool modify(HICON icon, std::wstring_view tooltip);
  // False when there was none, or the shell would not remove it.
  [[nodiscard]] bool remove();
  bool added() const { return added_; }
  bool version_4() const { return version_4_; }

 private:
  NOTIFYICONDATAW data(HICON icon, std::wstring_view tooltip) const;

  HWND owner_;
  UINT id_;
  bool added_ = false;
  bool version_4_ = false;
};

class Win32Tray final : public shell::Tray {
 public:
  // `app` reaches the handlers; it outlives the tray (the application closes its trays).
  static Result<std::shared_ptr<Win32Tray>> create(shell::TrayDescription description, shell::App& app);
  ~Win32Tray() override;

  Status set_checked(std::string_view item_id, bool checked) override;
  // The unread count on the icon and in its tooltip (0: none). Main thread.
  void show_unread(int count);
  // Removes the icon and destroys the menu and the window. Main thread.
  void close();

  HWND window() const { return window_.get(); }
  HMENU menu() const { return menu_.get(); }
  bool icon_shown() const { return icon_ && icon_->added(); }
  bool shown() const override { return icon_shown(); }
  bool version_4() const { return icon_ && icon_->version_4(); }
  // What the icon shows now.
  HICON shown_icon() const { return badge_ ? badge_.get() : image_.get(); }
  const std::wstring& tooltip() const { return tooltip_; }

 private:
  Win32Tray(shell::TrayDescription description, shell::App& app)
      : description_(std::move(description)), app_(app) {}
  Status build();
  friend class MessageWindow<Win32Tray>;
  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void on_icon_event(WPARAM wparam, LPARAM lparam);
  void show_menu(POINT at);

  shell::TrayDescription description_;
  shell::App& app_;
  std::wstring base_tooltip_;  // the description's
  std::wstring tooltip_;       // shown: with the unread count
  UINT taskbar_created_ = 0;
  UniqueIcon image_;
  UniqueIcon badge_;  // the image with the unread count, while there is one
  UniqueMenu menu_;
  std::vector<std::string> command_ids_;  // menu command i + 1 is the entry with this id
  UniqueWindow window_;
  std::unique_ptr<NotifyIcon> icon_;  // removed before the window goes
};

}  // namespace norvo::win
