// The real dialogs and the desktop, behind the Shell seam.
#pragma once

#include <memory>

#include "form/form.hpp"

namespace quorvel::form::win32 {

std::unique_ptr<Shell> makeShell();

}  // namespace quorvel::form::win32
