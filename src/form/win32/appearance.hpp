// How the window looks on this system at a given DPI: the scale of the table's pixels, the frame
// the system adds, the font, the program's icon. The per-DPI calls exist from Windows 10 on and
// are looked up when first needed; older systems get the system DPI.
#pragma once

#include <windows.h>

namespace quorvel::form::win32 {

UINT dpiOf(HWND window);
// The frame's size for a window style at a DPI: what AdjustWindowRectEx adds to a client area.
SIZE frameSize(DWORD style, DWORD exStyle, UINT dpi);
int systemMetric(int index, UINT dpi);

// The system's message font at the DPI. When it has no Chinese (an English system's Segoe UI
// without the font links GDI may lack), a face the system has for Chinese at the same height,
// Microsoft YaHei UI first, so the captions are readable. The caller deletes it.
HFONT makeFont(UINT dpi);

// The program's icon, resource 1 of the program file, at a size in pixels.
HICON programIcon(int pixels);
inline constexpr int kIconResource = 1;

}  // namespace quorvel::form::win32
