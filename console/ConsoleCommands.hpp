// The functions only the console has: help, clc, exit and quit.
#pragma once

namespace kalvex::console {

void registerConsoleCommands();

}  // namespace kalvex::console
