// Speech synthesis bench: for each English voice, the time from a sentence
// handed to the speech worker to its WAV (the page can only start once the
// whole clip is there), when the first audible sample falls in that clip, and
// the real-time factor (synthesis time over audio length). Medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "tts/tts_state.h"

using namespace mavo;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kSentences[] = {
    "Good morning, it's nice to see you again.",
    "I've added that to your tasks for tomorrow afternoon.",
    "The weather looks fine today, so a short walk could be lovely.",
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Clip {
  double synth_ms = 0;
  double audio_ms = 0;
  double lead_ms = 0;  // silence before the first audible sample
};

Clip speak(TtsState& state, const std::string& text, const std::string& voice) {
  std::promise<Result<std::string>> reply;
  auto got = reply.get_future();
  SynthesizeRequest r;
  r.text = text;
  r.voice = voice;
  r.generation = 1;
  r.reply = [&reply](Result<std::string> audio) { reply.set_value(std::move(audio)); };
  const auto posted = Clock::now();
  if (auto ok = state.post(std::move(r)); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().message.c_str());
    std::exit(1);
  }
  auto wav = got.get();
  Clip clip;
  clip.synth_ms = std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
  if (!wav) {
    std::fprintf(stderr, "%s\n", wav.error().message.c_str());
    std::exit(1);
  }
  const std::string& w = wav.value();
  auto u32 = [&w](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(w[at + i]);
    return v;
  };
  const double rate = u32(24);
  const std::size_t samples = (w.size() - 44) / 2;
  std::size_t first = samples;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto lo = static_cast<unsigned char>(w[44 + 2 * i]), hi = static_cast<unsigned char>(w[45 + 2 * i]);
    const auto v = static_cast<std::int16_t>(lo | (hi << 8));
    if (std::abs(v) >= 131) {  // 0.004 of full scale, the page's trim threshold
      first = i;
      break;
    }
  }
  clip.audio_ms = samples / rate * 1000;
  clip.lead_ms = first / rate * 1000;
  return clip;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  std::shared_ptr<platform::SpeechSynth> synth = platform::make_speech_synth();
  auto voices = synth->voices();
  if (!voices) return std::fprintf(stderr, "%s\n", voices.error().message.c_str()), 1;
  TtsState state(synth);
  std::printf("%d rounds of %zu sentences per voice (medians)\n", rounds, std::size(kSentences));
  std::printf("%-44s %12s %14s %10s\n", "voice", "to WAV (ms)", "first sound", "RTF");
  for (const auto& v : voices.value()) {
    if (!v.language.starts_with("en")) continue;
    speak(state, "Hi.", v.description);  // selects the voice once, as a warm-up would
    std::vector<double> synth_ms, first_ms, rtf;
    for (int r = 0; r < rounds; ++r)
      for (const char* s : kSentences) {
        const Clip c = speak(state, s, v.description);
        synth_ms.push_back(c.synth_ms);
        first_ms.push_back(c.synth_ms + c.lead_ms);
        rtf.push_back(c.synth_ms / c.audio_ms);
      }
    std::printf("%-44s %12.1f %11.1f ms %10.3f\n", v.description.c_str(), median(synth_ms), median(first_ms),
                median(rtf));
  }
  return 0;
}
