#pragma once
// A recognizer that answers from a script, for the desktop checks, which
// have no model weights: chosen only under --automation with
// MAVO_SPEECH_SCRIPT naming the script.
#include <memory>

#include "stt/engine.h"

namespace mavo::stt {
// The library the program runs with: whisper.cpp, or the scripted one as above.
std::shared_ptr<SpeechLibrary> library_for_run(bool automation);
}  // namespace mavo::stt
