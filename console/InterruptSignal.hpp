// Ctrl-C at the console: SIGINT asks running code to stop instead of ending the process.
#pragma once

namespace kalvex::console {

// Installs the handler.
void catchInterrupts();

}  // namespace kalvex::console
