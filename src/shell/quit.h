#pragma once
#include "shell/app.h"

namespace mavo {
// Main thread. Tells every page Mavo is quitting, stops the workers in order,
// then the task runtime, and ends the process with code 0.
void quit(App& app);
}  // namespace mavo
