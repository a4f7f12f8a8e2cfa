#include "form/win32/win_shell.hpp"

#include <windows.h>

#include <shlobj.h>
#include <shobjidl.h>

#include "form/win32/win_text.hpp"
#include "os/os.hpp"

namespace quorvel::form::win32 {
namespace {

// Releases a COM interface when it goes.
template <typename Interface>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (p_ != nullptr) p_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Interface* operator->() const { return p_; }
  Interface* get() const { return p_; }
  void** out() { return reinterpret_cast<void**>(&p_); }

 private:
  Interface* p_ = nullptr;
};

// Dialogs are modal for the whole program: owned by the window in front, or, with none, above
// every window of the thread.
HWND owner() {
  return GetActiveWindow();
}

UINT modality(HWND owner) {
  return owner != nullptr ? MB_APPLMODAL : MB_TASKMODAL;
}

class Win32Shell final : public Shell {
 public:
  void message(std::string_view text, std::string_view title) override {
    HWND o = owner();
    MessageBoxW(o, widen(text).c_str(), widen(title).c_str(),
                MB_OK | MB_SETFOREGROUND | modality(o));
  }

  // Esc and the close box answer Cancel.
  Answer confirm(std::string_view text, std::string_view title) override {
    HWND o = owner();
    const int answer = MessageBoxW(o, widen(text).c_str(), widen(title).c_str(),
                                   MB_OKCANCEL | MB_DEFBUTTON1 | MB_SETFOREGROUND | modality(o));
    return answer == IDOK ? Answer::Ok : Answer::Cancel;
  }

  // The system's folder dialog: its folder field can be typed into. It opens at the desktop,
  // with nothing chosen in advance.
  std::optional<std::string> chooseFolder(std::string_view title) override {
    Com<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, dialog.out()))) {
      return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                       FOS_NOCHANGEDIR);
    dialog->SetTitle(widen(title).c_str());
    Com<IShellItem> desktop;
    if (SUCCEEDED(SHGetKnownFolderItem(FOLDERID_Desktop, KF_FLAG_DEFAULT, nullptr, IID_IShellItem,
                                       desktop.out()))) {
      dialog->SetFolder(desktop.get());
    }
    if (FAILED(dialog->Show(owner()))) return std::nullopt;  // cancelled, also by the session
    Com<IShellItem> chosen;
    if (FAILED(dialog->GetResult(reinterpret_cast<IShellItem**>(chosen.out())))) {
      return std::nullopt;
    }
    PWSTR path = nullptr;
    if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
    std::string bytes = narrow(path);
    CoTaskMemFree(path);
    return bytes;
  }

  void open(std::string_view path) override { os::openWithDesktop(path); }
};

}  // namespace

std::unique_ptr<Shell> makeShell() {
  return std::make_unique<Win32Shell>();
}

}  // namespace quorvel::form::win32
