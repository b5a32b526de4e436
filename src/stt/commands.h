#pragma once
#include "platform/services.h"
#include "shell/app.h"

namespace mavo {
// stt_transcribe, stt_status, stt_unload, stt_download and stt_cloud_transcribe.
void register_stt_commands(App& app, const platform::Services& services);
}  // namespace mavo
