#pragma once
#include "platform/services.h"
#include "shell/app.h"

namespace mavo {
// tts_voices, tts_warmup, tts_synthesize and tts_cancel. Needs TtsState managed.
void register_tts_commands(App& app, const platform::Services& services);
}  // namespace mavo
