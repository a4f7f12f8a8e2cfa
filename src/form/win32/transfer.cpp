/*
 * Builds the three blocks that row texts are offered as, then hands them to the clipboard or to a
 * shell data object, with Global freeing any block that no receiver took. clipboardPaths comes
 * first, and its result is moved into one of putOnClipboard, putOnClipboardFromThisThread or
 * dataObject. droppedPaths reads an incoming drop back into the program's bytes.
 */
#include "form/win32/transfer.hpp"

#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <utility>

#include "form/win32/win_text.hpp"

namespace quorvel::form::win32 {

Global::~Global() {
  if (handle_ != nullptr) GlobalFree(handle_);
}

Global& Global::operator=(Global&& other) noexcept {
  if (this != &other) {
    // The block held so far is freed before taking the other's; a self-move leaves everything as
    // it was.
    if (handle_ != nullptr) GlobalFree(handle_);
    handle_ = other.release();
  }
  return *this;
}

HGLOBAL Global::release() {
  return std::exchange(handle_, nullptr);
}

namespace {

// Moveable memory of the given size, filled by fill(pointer).
template <typename Fill>
Global makeGlobal(std::size_t bytes, Fill fill) {
  Global block(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!block) return block;
  void* data = GlobalLock(block.get());
  // The allocated block is freed as block goes out of scope, so a failed lock yields an empty
  // Global.
  if (data == nullptr) return Global();
  fill(static_cast<char*>(data));
  GlobalUnlock(block.get());
  return block;
}

UINT preferredEffectFormat() {
  // Registered once, on the first call; later calls reuse the number.
  static const UINT format = RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT);
  return format;
}

}  // namespace

std::optional<ClipboardPaths> clipboardPaths(const RowBatch& paths, std::stop_token stop) {
  // Every path once, NUL after each: the file list as it stands, and the text with line breaks
  // for the NULs.
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) bytes += paths.text(i).size() + 1;
  std::wstring all;
  all.reserve(bytes);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The stop is checked only every 4096 paths, to keep the check cheap in a large list.
    if ((i & 0xFFF) == 0 && stop.stop_requested()) return std::nullopt;
    all += widen(paths.text(i));
    all.push_back(L'\0');
  }
  if (stop.stop_requested()) return std::nullopt;

  ClipboardPaths out;
  // DROPFILES, the paths, and one more NUL that ends the list.
  out.files = makeGlobal(sizeof(DROPFILES) + (all.size() + 1) * sizeof(wchar_t), [&](char* data) {
    DROPFILES head{};
    head.pFiles = sizeof(DROPFILES);
    head.fWide = TRUE;
    std::memcpy(data, &head, sizeof head);
    std::memcpy(data + sizeof head, all.data(), all.size() * sizeof(wchar_t));
    std::memset(data + sizeof head + all.size() * sizeof(wchar_t), 0, sizeof(wchar_t));
  });
  const std::size_t breaks = paths.size() == 0 ? 0 : paths.size() - 1;
  // For "a\0bc\0" there is one break: "a\r\nbc" plus its NUL takes six of the seven characters
  // allocated, since the last NUL becomes nothing. With no paths, the text is a lone NUL.
  out.text = makeGlobal((all.size() + breaks + 1) * sizeof(wchar_t), [&](char* data) {
    auto* text = reinterpret_cast<wchar_t*>(data);
    std::size_t at = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] != L'\0') {
        text[at++] = all[i];
      } else if (i + 1 < all.size()) {
        text[at++] = L'\r';
        text[at++] = L'\n';
      }
    }
    text[at] = L'\0';
  });
  out.effect = makeGlobal(sizeof(DWORD), [](char* data) {
    const DWORD copy = DROPEFFECT_COPY;
    std::memcpy(data, &copy, sizeof copy);
  });
  // Any block already made is freed with out.
  if (!out.files || !out.text || !out.effect) return std::nullopt;
  return out;
}

bool putOnClipboard(HWND owner, ClipboardPaths paths) {
  // Another program may hold the clipboard for a moment.
  bool open = false;
  // Up to ten tries, 10 ms apart, about a tenth of a second in all.
  for (int attempt = 0; attempt < 10 && !open; ++attempt) {
    open = OpenClipboard(owner) != FALSE;
    if (!open) Sleep(10);
  }
  if (!open) return false;
  EmptyClipboard();
  // The clipboard owns each block it takes.
  if (SetClipboardData(CF_UNICODETEXT, paths.text.get()) != nullptr) paths.text.release();
  if (SetClipboardData(CF_HDROP, paths.files.get()) != nullptr) paths.files.release();
  if (SetClipboardData(preferredEffectFormat(), paths.effect.get()) != nullptr) {
    paths.effect.release();
  }
  CloseClipboard();
  return true;
}

bool putOnClipboardFromThisThread(ClipboardPaths paths) {
  // A message-only window, never shown, serves only as the clipboard's owner.
  HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (owner == nullptr) return false;
  const bool put = putOnClipboard(owner, std::move(paths));
  DestroyWindow(owner);
  return put;
}

IDataObject* dataObject(ClipboardPaths paths) {
  IDataObject* data = nullptr;
  if (FAILED(SHCreateDataObject(nullptr, 0, nullptr, nullptr, IID_IDataObject,
                                reinterpret_cast<void**>(&data)))) {
    return nullptr;
  }
  const auto offer = [data](UINT format, Global& block) {
    FORMATETC format_{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1,
                      TYMED_HGLOBAL};
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block.get();
    // The data object owns the block once it took it.
    if (SUCCEEDED(data->SetData(&format_, &medium, TRUE))) block.release();
  };
  offer(CF_HDROP, paths.files);
  offer(CF_UNICODETEXT, paths.text);
  offer(preferredEffectFormat(), paths.effect);
  return data;
}

std::vector<std::string> droppedPaths(HDROP drop) {
  std::vector<std::string> paths;
  // 0xFFFFFFFF asks for the number of files rather than a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    // The length returned excludes the NUL, so the resize drops it.
    path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
    paths.push_back(narrow(path));
  }
  return paths;
}

}  // namespace quorvel::form::win32
