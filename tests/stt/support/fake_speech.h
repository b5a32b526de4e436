/*
 * Hands out objects that recognise nothing: the library makes contexts, a context makes states,
 * and all of them work on one shared SpeechScript. A test fills the script before a call and reads
 * it afterwards; being shared, it outlives the objects it counts. The fakes take its mutex for
 * each access, while constructors and destructors keep the counts of what is alive.
 */
#pragma once
// A scripted stand-in for whisper.cpp: result codes, segment texts and load
// failures on demand; every load, state and release recorded.
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "stt/engine.h"

namespace mavo::test {

struct SpeechScript {
  std::mutex m;
  std::vector<std::string> loads;  // paths
  std::deque<int> codes;           // next run results (0 when empty)
  std::vector<std::string> segments = {" hello there "};
  std::vector<stt::RecognitionParams> runs;
  bool fail_load = false, fail_state = false, throw_run = false;
  int contexts = 0, states = 0;  // alive now
  int states_made = 0, states_freed = 0, states_forgotten = 0;
};

class FakeState final : public stt::SpeechState {
 public:
  explicit FakeState(std::shared_ptr<SpeechScript> s) : m_s(std::move(s)) {
    std::lock_guard lock(m_s->m);
    ++m_s->states, ++m_s->states_made;
  }
  ~FakeState() override {
    std::lock_guard lock(m_s->m);
    --m_s->states;
    // A forgotten state is gone but not freed, so the two endings are counted apart.
    if (!m_forgotten) ++m_s->states_freed;
  }
  int run(const stt::RecognitionParams& params, const std::vector<float>&) override {
    std::lock_guard lock(m_s->m);
    // Thrown before the run is recorded or a code is used up.
    if (m_s->throw_run) throw std::runtime_error("scripted fault");
    m_s->runs.push_back(params);
    if (m_s->codes.empty()) return 0;
    int code = m_s->codes.front();
    m_s->codes.pop_front();
    return code;
  }
  std::vector<std::string> segments() override {
    std::lock_guard lock(m_s->m);
    return m_s->segments;
  }
  void forget() override {
    std::lock_guard lock(m_s->m);
    m_forgotten = true;
    ++m_s->states_forgotten;
  }

 private:
  std::shared_ptr<SpeechScript> m_s;
  bool m_forgotten = false;
};

class FakeContext final : public stt::SpeechContext {
 public:
  explicit FakeContext(std::shared_ptr<SpeechScript> s) : m_s(std::move(s)) {
    std::lock_guard lock(m_s->m);
    ++m_s->contexts;
  }
  ~FakeContext() override {
    std::lock_guard lock(m_s->m);
    --m_s->contexts;
  }
  Result<std::unique_ptr<stt::SpeechState>> new_state() override {
    {
      // The lock ends with this block because the FakeState constructor takes the same mutex,
      // which can't be locked twice by one thread.
      std::lock_guard lock(m_s->m);
      if (m_s->fail_state) return fail("Failed to create a new whisper context.");
    }
    return std::unique_ptr<stt::SpeechState>(std::make_unique<FakeState>(m_s));
  }

 private:
  std::shared_ptr<SpeechScript> m_s;
};

class FakeLibrary final : public stt::SpeechLibrary {
 public:
  explicit FakeLibrary(std::shared_ptr<SpeechScript> s) : m_s(std::move(s)) {}
  Result<std::shared_ptr<stt::SpeechContext>> load(const std::string& path) override {
    {
      std::lock_guard lock(m_s->m);
      // Recorded before the scripted failure, so failed attempts count as loads too.
      m_s->loads.push_back(path);
      if (m_s->fail_load) return fail("Failed to create a new whisper context.");
    }
    return std::shared_ptr<stt::SpeechContext>(std::make_shared<FakeContext>(m_s));
  }

 private:
  std::shared_ptr<SpeechScript> m_s;
};

}  // namespace mavo::test
