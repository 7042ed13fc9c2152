// The functions only the console has: help, which, clc, exit and quit.
#pragma once

namespace kalvex::console {

void registerConsoleCommands();

}  // namespace kalvex::console
