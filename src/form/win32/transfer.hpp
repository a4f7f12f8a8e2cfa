// Paths leaving the program (a copy to the clipboard, a drag out of the list) and coming in (files
// dropped from the desktop), in the forms other programs read: the paths as text, one a line, and
// as the file list Explorer pastes and drops (CF_HDROP), offered as a copy.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "form/rows.hpp"

struct IDataObject;

namespace quorvel::form::win32 {

// A block of movable global memory, the clipboard's currency: freed unless handed over.
class Global {
 public:
  Global() = default;
  explicit Global(HGLOBAL handle) : handle_(handle) {}
  ~Global();
  Global(Global&& other) noexcept : handle_(other.release()) {}
  Global& operator=(Global&& other) noexcept;
  Global(const Global&) = delete;
  Global& operator=(const Global&) = delete;

  HGLOBAL get() const { return handle_; }
  HGLOBAL release();
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HGLOBAL handle_ = nullptr;
};

struct ClipboardPaths {
  Global text;    // CF_UNICODETEXT: the paths, CR LF between them
  Global files;   // CF_HDROP: a DROPFILES block of the paths
  Global effect;  // the preferred drop effect: a copy, never a move
};

// Builds what the rows' texts are offered as; nullopt when stopped meanwhile or out of memory.
// Runs on any thread.
std::optional<ClipboardPaths> clipboardPaths(const RowBatch& paths, std::stop_token stop = {});

// Replaces the clipboard's content; false when another program holds the clipboard.
bool putOnClipboard(HWND owner, ClipboardPaths paths);
// The same from a thread without a window: one of its own owns the clipboard meanwhile. What it
// put there stays after that window has gone.
bool putOnClipboardFromThisThread(ClipboardPaths paths);

// The same formats as a data object for a drag; nullptr when it cannot be made.
IDataObject* dataObject(ClipboardPaths paths);

// The paths a drop names, as the program's bytes, in order.
std::vector<std::string> droppedPaths(HDROP drop);

}  // namespace quorvel::form::win32
