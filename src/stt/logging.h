#pragma once
namespace mavo {
// Installs, once per process, log callbacks that keep whisper.cpp and ggml quiet.
void silence_speech_logs();
}
