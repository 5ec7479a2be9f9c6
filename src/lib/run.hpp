#pragma once

namespace brisel {

// Assembles the application on the window shell and runs its event loop; never returns.
[[noreturn]] void run();

}  // namespace brisel
