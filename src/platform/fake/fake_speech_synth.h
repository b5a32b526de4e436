#pragma once
// A speech synthesizer in memory: scripted voices and failures, every call
// recorded, and a gate that holds a synthesis until the test opens it or the
// synthesis is told to stop.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "platform/speech_synth.h"

namespace mavo::platform::fake {

class FakeSpeechSynth final : public SpeechSynth {
 public:
  struct Spoken {
    std::string text;
    std::string voice;  // the selected voice's key, "" for the default voice
    double rate = 0;
    double pitch = 0;
  };

  // Any thread.
  std::vector<InstalledVoice> installed;
  std::string voices_error;       // voices() fails with it
  std::string create_error;       // create() fails with it
  std::string synthesize_error;   // synthesize() fails with it
  bool crash = false;             // the next synthesis throws out of the worker

  Result<std::vector<InstalledVoice>> voices() override {
    std::lock_guard lock(m_mutex);
    ++voice_lists;
    if (!voices_error.empty()) return fail(voices_error);
    return installed;
  }

  Result<std::unique_ptr<Synthesizer>> create() override {
    std::lock_guard lock(m_mutex);
    if (!create_error.empty()) return fail(create_error);
    ++created;
    return std::unique_ptr<Synthesizer>(std::make_unique<Synth>(*this));
  }

  // Holds every synthesis until open() (or until the gate is opened again).
  void close_gate() {
    std::lock_guard lock(m_mutex);
    m_gate_open = false;
  }
  void open_gate() {
    std::lock_guard lock(m_mutex);
    m_gate_open = true;
    m_cv.notify_all();
  }
  // Waits until a synthesis is held at the gate.
  bool wait_held(int ms = 5000) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_held > 0; });
  }

  std::vector<Spoken> spoken() {
    std::lock_guard lock(m_mutex);
    return m_spoken;
  }
  int selections() {
    std::lock_guard lock(m_mutex);
    return m_selections;
  }
  // Syntheses cut short at the gate.
  int cut() {
    std::lock_guard lock(m_mutex);
    return m_cut;
  }
  int created = 0;
  int voice_lists = 0;

 private:
  class Synth final : public Synthesizer {
   public:
    explicit Synth(FakeSpeechSynth& owner) : m_owner(owner) {}
    Result<void> use_minimum_silence() override { return {}; }
    Result<void> use_default_voice() override { return select(""); }
    Result<void> use_voice(const InstalledVoice& voice) override { return select(voice.key); }
    Result<void> set_rate(double rate) override { return m_rate = rate, Result<void>(); }
    Result<void> set_pitch(double pitch) override { return m_pitch = pitch, Result<void>(); }
    Result<std::string> synthesize(const std::string& text, const std::function<bool()>& stop) override {
      std::unique_lock lock(m_owner.m_mutex);
      ++m_owner.m_held;
      m_owner.m_cv.notify_all();
      // Held at the gate, asking `stop` now and then as a real synthesis does.
      while (!m_owner.m_gate_open) {
        if (stop && stop()) {
          --m_owner.m_held;
          ++m_owner.m_cut;
          return fail("The synthesis was stopped.");
        }
        m_owner.m_cv.wait_for(lock, std::chrono::milliseconds(5));
      }
      --m_owner.m_held;
      if (m_owner.crash) {
        m_owner.crash = false;
        throw std::runtime_error("synthesizer fell over");
      }
      if (!m_owner.synthesize_error.empty()) return fail(m_owner.synthesize_error);
      m_owner.m_spoken.push_back({text, m_voice, m_rate, m_pitch});
      return "RIFF-" + text;
    }

   private:
    Result<void> select(const std::string& key) {
      std::lock_guard lock(m_owner.m_mutex);
      ++m_owner.m_selections;
      m_voice = key;
      return {};
    }
    FakeSpeechSynth& m_owner;
    std::string m_voice;
    double m_rate = 1;
    double m_pitch = 1;
  };

  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_gate_open = true;
  int m_held = 0;
  int m_selections = 0;
  int m_cut = 0;
  std::vector<Spoken> m_spoken;
};

}  // namespace mavo::platform::fake
