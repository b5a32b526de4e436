#pragma once
// The system's speech synthesizer: its installed voices, and synthesizers that
// turn text into a complete WAV file. Errors carry the system's own text.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace mavo::platform {

struct InstalledVoice {
  std::string description;   // unique; begins with the display name
  std::string display_name;
  std::string language;      // a language tag
  std::string key;           // what the synthesizer needs to select it
};

// One synthesizer. Created, used and destroyed on one thread, the speech worker's.
class Synthesizer {
 public:
  virtual ~Synthesizer() = default;
  // The shortest pause the synthesizer appends after the text.
  virtual Result<void> use_minimum_silence() = 0;
  virtual Result<void> use_default_voice() = 0;
  virtual Result<void> use_voice(const InstalledVoice& voice) = 0;
  // 1.0 is the voice's normal speed, 0.5 half, 3.0 three times.
  virtual Result<void> set_rate(double rate) = 0;
  // 0.0 to 2.0; 1.0 is the voice's normal pitch.
  virtual Result<void> set_pitch(double pitch) = 0;
  // Plain text (never markup) to a whole RIFF/WAVE file of 16-bit PCM. `stop`
  // is asked now and then on this thread while it runs: true cuts the
  // synthesis short, and it fails.
  virtual Result<std::string> synthesize(const std::string& utf8_text, const std::function<bool()>& stop) = 0;
};

class SpeechSynth {
 public:
  virtual ~SpeechSynth() = default;
  // Speech worker thread only. The installed voices, in the system's order.
  virtual Result<std::vector<InstalledVoice>> voices() = 0;
  // Speech worker thread only.
  virtual Result<std::unique_ptr<Synthesizer>> create() = 0;
};

std::unique_ptr<SpeechSynth> make_speech_synth();

}  // namespace mavo::platform
