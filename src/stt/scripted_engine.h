#pragma once
// A recognizer that answers from a script, for the desktop checks, which
// have no model weights: chosen only under --automation with
// MAVO_SPEECH_SCRIPT naming the script.
#include <memory>
#include <vector>

#include "stt/catalog.h"
#include "stt/engine.h"

namespace mavo::stt {
// The library the program runs with: whisper.cpp, or the scripted one as above.
std::shared_ptr<SpeechLibrary> library_for_run(bool automation);
// The catalog the program runs with. The desktop checks' stand-in model files
// are not the published ones: under --automation with a speech script,
// MAVO_SPEECH_DIGESTS ("base.en=<hex>;small.en=<hex>") names their digests.
std::vector<SpeechModelEntry> catalog_for_run(bool automation);
}  // namespace mavo::stt
