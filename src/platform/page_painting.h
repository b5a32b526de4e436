#pragma once
// How the web processes paint the pages.

namespace mavo::platform {

// Main thread, first thing, before any other thread exists (it may set the
// environment the web processes inherit). Where the machine has no graphics
// device, the GL the web processes draw with is the software rasterizer, and
// WebKit's painting of the pages through it (glyph atlases and layer tiles as
// GL textures) costs memory and time a plain CPU painting does not: the pages
// are then painted on the CPU. A choice already made in the environment is kept.
void choose_page_painting();

}  // namespace mavo::platform
