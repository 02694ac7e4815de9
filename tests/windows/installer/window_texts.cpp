// Prints what a person sees of the desktop's visible windows, for the wizard's test: a line
// "window<TAB>title" for each top-level window, then "<TAB>text" for each visible control
// ("[x] text" / "[ ] text" for a check box; without the keys' "&" marks). UTF-8, line breaks inside a text as spaces.
#include <windows.h>

#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  std::wstring flat = text;
  for (wchar_t& c : flat) {
    if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
  }
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, flat.data(), static_cast<int>(flat.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, flat.data(), static_cast<int>(flat.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring text_of(HWND window) {
  wchar_t text[4096] = {};
  // WM_GETTEXT reaches controls of other processes too.
  SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
  return text;
}

// A control's text as shown: "&" marks the next letter as the key, "&&" is one "&".
std::wstring shown(const std::wstring& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && ++i >= text.size()) break;
    out += text[i];
  }
  return out;
}

std::string out;

BOOL CALLBACK visit_control(HWND control, LPARAM) {
  if (!IsWindowVisible(control)) return TRUE;
  wchar_t name[32] = {};
  GetClassNameW(control, name, 32);
  const bool has_keys = lstrcmpiW(name, L"Button") == 0 || lstrcmpiW(name, L"Static") == 0;
  std::wstring line = has_keys ? shown(text_of(control)) : text_of(control);
  const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
  if (lstrcmpiW(name, L"Button") == 0 && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX)) {
    DWORD_PTR state = 0;
    SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &state);
    line = (state == BST_CHECKED ? L"[x] " : L"[ ] ") + line;
  }
  if (!line.empty()) out += "\t" + utf8(line) + "\n";
  return TRUE;
}

BOOL CALLBACK visit_window(HWND window, LPARAM) {
  if (!IsWindowVisible(window)) return TRUE;
  out += "window\t" + utf8(text_of(window)) + "\n";
  EnumChildWindows(window, visit_control, 0);
  return TRUE;
}

}  // namespace

int main() {
  EnumWindows(visit_window, 0);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  return 0;
}
