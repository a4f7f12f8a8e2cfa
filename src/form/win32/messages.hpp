// The backend's private window messages and timer numbers.
#pragma once

#include <windows.h>

namespace quorvel::form::win32 {

inline constexpr UINT kDrainWake = WM_APP + 1;    // the channel turned non-empty
inline constexpr UINT kChosen = WM_APP + 2;       // a menu item's Chosen, after its popup
inline constexpr UINT kGatherSlice = WM_APP + 3;  // the list's copy goes on gathering rows

inline constexpr UINT_PTR kDrainTimer = 1;
inline constexpr UINT_PTR kFirstTimerId = 0x10000;  // + the timer control's id

}  // namespace quorvel::form::win32
