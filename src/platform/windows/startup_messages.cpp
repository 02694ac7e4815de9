#include "startup_messages.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "core/text/utf.h"
#include "norvo/identity.h"
#include "runtime_download.h"
#include "text.h"
#include "webview2/installed_runtime.h"
#include "webview2/loader.h"

namespace norvo::win {
namespace {

bool mentions(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

}  // namespace

bool standard_error_usable() {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

StartupNotice startup_notice(std::string_view line, const Error& cause) {
  const std::string product(identity::product_name);
  const std::string runtime = "Microsoft Edge WebView2";
  const std::string again = "Затем запустите " + product + " снова.\n\nОткрыть страницу загрузки?";
  if (cause.message == webview2::missing_runtime_message) {
    return {"Для работы " + product + " нужна среда выполнения " + runtime + " версии " +
                webview2::version_text(webview2::minimum_version) +
                " или новее, а она не установлена или устарела.\n\nУстановите её со страницы загрузки Microsoft. " +
                again,
            true};
  }
  if (mentions(cause.message, "WebView2") || mentions(cause.message, "web engine")) {
    return {"Среда выполнения " + runtime + " не запустилась (" + text::to_valid_utf8(cause.message) +
                ").\n\nПереустановите её со страницы загрузки Microsoft. " + again,
            true};
  }
  if (mentions(line, "running instance")) {
    return {product + " уже запущен, но не отвечает.\n\nПодождите немного или завершите " + product +
                " в диспетчере задач, затем запустите его снова.",
            false};
  }
  return {"Не удалось запустить " + product + ": " + text::to_valid_utf8(line) + "\n\nЗапустите " + product +
              " снова. Если ошибка повторится, переустановите программу.",
          false};
}

void show_startup_failure(std::string_view line, const Error& cause) {
  if (standard_error_usable()) return;
  const StartupNotice notice = startup_notice(line, cause);
  const std::wstring text = to_wide(notice.text).value_or(L"?");
  const std::wstring title = to_wide(identity::product_name).value_or(L"");
  const UINT buttons = notice.offers_download ? MB_YESNO : MB_OK;
  const int chosen = MessageBoxW(nullptr, text.c_str(), title.c_str(),
                                 buttons | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
  if (chosen == IDYES) {
    const std::wstring address = to_wide(runtime_download_address).value_or(L"");
    ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
}

}  // namespace norvo::win
