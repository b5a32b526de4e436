// Speech on espeak-ng. The library keeps one global engine, so every
// synthesizer made here shares it; only the speech worker thread calls in.
#include "platform/speech_synth.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "core/wav.h"

namespace mavo::platform {
namespace {

// espeak-ng's own speed and pitch at a rate and pitch of 1.0.
constexpr double kNormalWordsPerMinute = 175;
constexpr int kMinWordsPerMinute = 80;
constexpr int kMaxWordsPerMinute = 450;
constexpr double kNormalPitch = 50;

std::string status_text(espeak_ng_STATUS status) {
  char buffer[512] = {};
  espeak_ng_GetStatusCodeMessage(status, buffer, sizeof buffer);
  return buffer[0] ? std::string(buffer) : "espeak-ng error " + std::to_string(static_cast<int>(status));
}

Result<void> check(espeak_ng_STATUS status) {
  if (status == ENS_OK) return {};
  return fail(status_text(status));
}

// Initialised once for the process; the sample rate is fixed from then on.
Result<int> engine_rate() {
  static std::mutex mutex;
  static int rate = 0;
  std::lock_guard lock(mutex);
  if (rate > 0) return rate;
  espeak_ng_InitializePath(nullptr);
  espeak_ng_ERROR_CONTEXT context = nullptr;
  espeak_ng_STATUS status = espeak_ng_Initialize(&context);
  if (status != ENS_OK) {
    espeak_ng_ClearErrorContext(&context);
    return fail(status_text(status));
  }
  if (auto ok = check(espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr)); !ok) return ok.error();
  rate = espeak_ng_GetSampleRate();
  if (rate <= 0) return fail("espeak-ng reported no sample rate");
  return rate;
}

// One synthesis's samples, and whether it may go on.
struct Collected {
  std::vector<std::int16_t> samples;
  const std::function<bool()>* stop = nullptr;
  bool stopped = false;
};

int collect(short* samples, int count, espeak_EVENT* events) {
  auto* out = events ? static_cast<Collected*>(events->user_data) : nullptr;
  if (!out) return 0;
  if (samples && count > 0) out->samples.insert(out->samples.end(), samples, samples + count);
  // espeak-ng asks after every buffer: 1 ends the synthesis there.
  if (out->stop && *out->stop && (*out->stop)()) {
    out->stopped = true;
    return 1;
  }
  return 0;
}

class EspeakSynthesizer final : public Synthesizer {
 public:
  explicit EspeakSynthesizer(int rate) : m_rate(rate) {}

  Result<void> use_minimum_silence() override { return {}; }  // espeak-ng adds only a short pause of its own
  Result<void> use_default_voice() override { return check(espeak_ng_SetVoiceByName("en")); }
  Result<void> use_voice(const InstalledVoice& voice) override {
    return check(espeak_ng_SetVoiceByName(voice.key.c_str()));
  }
  Result<void> set_rate(double rate) override {
    const int wpm = std::clamp(static_cast<int>(std::lround(kNormalWordsPerMinute * rate)), kMinWordsPerMinute,
                               kMaxWordsPerMinute);
    return check(espeak_ng_SetParameter(espeakRATE, wpm, 0));
  }
  Result<void> set_pitch(double pitch) override {
    const int value = std::clamp(static_cast<int>(std::lround(kNormalPitch * pitch)), 0, 100);
    return check(espeak_ng_SetParameter(espeakPITCH, value, 0));
  }
  Result<std::string> synthesize(const std::string& text, const std::function<bool()>& stop) override {
    Collected out;
    out.stop = &stop;
    espeak_SetSynthCallback(collect);
    const espeak_ng_STATUS status = espeak_ng_Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                                         espeakCHARS_UTF8, nullptr, &out);
    if (out.stopped) return fail("The synthesis was stopped.");
    if (status != ENS_OK) return fail(status_text(status));
    return pcm16_wav(out.samples, m_rate);
  }

 private:
  int m_rate;
};

class EspeakSpeech final : public SpeechSynth {
 public:
  Result<std::vector<InstalledVoice>> voices() override {
    if (auto rate = engine_rate(); !rate) return rate.error();
    std::vector<InstalledVoice> out;
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (; list && *list; ++list) {
      const espeak_VOICE& v = **list;
      if (!v.name || !v.identifier || !v.languages) continue;
      // languages: a priority byte, then the tag, for each language the voice speaks.
      std::string language = v.languages[0] ? std::string(v.languages + 1) : std::string();
      std::string name = v.name;
      std::replace(name.begin(), name.end(), '_', ' ');
      out.push_back({name + " - " + language, name, language, v.identifier});
    }
    return out;
  }

  Result<std::unique_ptr<Synthesizer>> create() override {
    auto rate = engine_rate();
    if (!rate) return rate.error();
    return std::unique_ptr<Synthesizer>(std::make_unique<EspeakSynthesizer>(rate.value()));
  }
};

}  // namespace

std::unique_ptr<SpeechSynth> make_speech_synth() { return std::make_unique<EspeakSpeech>(); }

}  // namespace mavo::platform
