#include "form/win32/appearance.hpp"

#include <array>
#include <string>
#include <vector>

namespace quorvel::form::win32 {
namespace {

// A function of user32 that older systems lack: nullptr there.
template <typename Function>
Function* user32(const char* name) {
  HMODULE user = GetModuleHandleW(L"user32.dll");
  FARPROC found = user == nullptr ? nullptr : GetProcAddress(user, name);
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(found));
}

UINT systemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

LOGFONTW messageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  static auto* forDpi =
      user32<BOOL WINAPI(UINT, UINT, PVOID, UINT, UINT)>("SystemParametersInfoForDpi");
  if (forDpi != nullptr && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    return metrics.lfMessageFont;
  }
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW font = metrics.lfMessageFont;
  font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(systemDpi()));
  return font;
}

// Whether the font draws these characters itself.
bool draws(const LOGFONTW& face, const wchar_t* sample) {
  HFONT font = CreateFontIndirectW(&face);
  if (font == nullptr) return false;
  HDC dc = GetDC(nullptr);
  HGDIOBJ before = SelectObject(dc, font);
  const int length = lstrlenW(sample);
  std::vector<WORD> glyphs(static_cast<std::size_t>(length));
  const DWORD found =
      GetGlyphIndicesW(dc, sample, length, glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  bool all = found == static_cast<DWORD>(length);
  for (const WORD g : glyphs) all = all && g != 0xFFFF;
  SelectObject(dc, before);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return all;
}

int CALLBACK collectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM faces) {
  // Faces for vertical text start with '@'.
  if (font->lfFaceName[0] != L'@') {
    reinterpret_cast<std::vector<std::wstring>*>(faces)->push_back(font->lfFaceName);
  }
  return 1;
}

// The faces the system has for simplified Chinese, the preferred ones first.
std::vector<std::wstring> chineseFaces() {
  std::vector<std::wstring> faces;
  LOGFONTW query{};
  query.lfCharSet = GB2312_CHARSET;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &query, collectFace, reinterpret_cast<LPARAM>(&faces), 0);
  ReleaseDC(nullptr, dc);
  std::vector<std::wstring> ordered;
  for (const wchar_t* preferred : {L"Microsoft YaHei UI", L"Microsoft YaHei", L"SimSun"}) {
    for (const std::wstring& face : faces) {
      if (lstrcmpiW(face.c_str(), preferred) == 0) {
        ordered.push_back(face);
        break;
      }
    }
  }
  ordered.insert(ordered.end(), faces.begin(), faces.end());
  return ordered;
}

}  // namespace

UINT dpiOf(HWND window) {
  static auto* forWindow = user32<UINT WINAPI(HWND)>("GetDpiForWindow");
  const UINT dpi = forWindow != nullptr ? forWindow(window) : 0;
  return dpi != 0 ? dpi : systemDpi();
}

SIZE frameSize(DWORD style, DWORD exStyle, UINT dpi) {
  RECT r{0, 0, 0, 0};
  static auto* forDpi =
      user32<BOOL WINAPI(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  if (forDpi == nullptr || !forDpi(&r, style, FALSE, exStyle, dpi)) {
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
  }
  return SIZE{r.right - r.left, r.bottom - r.top};
}

int systemMetric(int index, UINT dpi) {
  static auto* forDpi = user32<int WINAPI(int, UINT)>("GetSystemMetricsForDpi");
  return forDpi != nullptr ? forDpi(index, dpi) : GetSystemMetrics(index);
}

HFONT makeFont(UINT dpi) {
  // What the window's captions hold: Chinese, Latin letters, digits.
  constexpr const wchar_t* kSample = L"\u641c\u7d22\u8def\u5f84\u4fdd\u5b58 Quorvel 2023.jpg";
  LOGFONTW font = messageFont(dpi);
  if (!draws(font, kSample)) {
    for (const std::wstring& face : chineseFaces()) {
      LOGFONTW candidate = font;
      lstrcpynW(candidate.lfFaceName, face.c_str(), LF_FACESIZE);
      candidate.lfCharSet = DEFAULT_CHARSET;
      if (draws(candidate, kSample)) {
        font = candidate;
        break;
      }
    }
  }
  return CreateFontIndirectW(&font);
}

HICON programIcon(int pixels) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource),
                                       IMAGE_ICON, pixels, pixels, LR_DEFAULTCOLOR));
}

}  // namespace quorvel::form::win32
