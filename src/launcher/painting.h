#pragma once
// How the web processes will paint the pages, chosen by the launcher before
// it hands over to the host: the host's libraries start threads of their own
// as they load, so the environment the web processes inherit is set here,
// where none runs yet.
#include <cstddef>

namespace mavo::launcher {

// Whether a GL renderer's name (GL_RENDERER) is one of Mesa's software
// rasterizers: llvmpipe, softpipe or swrast, also behind another layer (zink
// on llvmpipe).
bool renderer_is_software(const char* name);

// text as it may be said and handed on: printable ASCII only, runs of spaces
// as one, no space at either end, at most 200 characters (and size - 1).
void printable_name(const char* text, char* out, std::size_t size);

// Single thread, before the host is started. Unless the environment already
// says how to paint (WEBKIT_SKIA_ENABLE_CPU_RENDERING), asks the GL renderer
// of probe (a program beside the host that prints it on its first line), or
// takes the one MAVO_GL_RENDERER names, and has the pages painted on the CPU
// where that renderer draws in software; where no GL context could be made,
// WebKit chooses. The renderer asked for is handed on in MAVO_GL_RENDERER, so
// that the host need not ask again, and the variables set here are named in
// MAVO_OWN_VARIABLES, so that the programs she starts get none of them. Says
// the choice in one line on standard error.
void choose_page_painting(const char* probe);

}  // namespace mavo::launcher
