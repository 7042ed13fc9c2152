// The script layout reader's part of the host's start-up.
#pragma once

namespace kalvex {

class Runtime;

// Registers the script layout reader.
void registerScriptLayout(Runtime& rt);

}  // namespace kalvex
