#pragma once
// A web process that ends before it told WebKit its process id is turned into
// an ordinary crash of that process, instead of WebKit's end of the program.

namespace mavo::platform::gtk {

// Main thread, first thing in main, before WebKit starts a process: from now on
// WebKit's read of a new process's id meets an answer even when the process
// was gone before it gave one.
void outlive_web_processes_that_end_at_once();

}  // namespace mavo::platform::gtk
