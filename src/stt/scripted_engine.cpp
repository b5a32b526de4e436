#include "stt/scripted_engine.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace mavo::stt {
namespace {

// Each clip with any sound takes the script's next line as its text (empty
// once the script is used up); silence (the warm-up) takes none. Every clip
// is logged as "<samples>\t<text>".
struct Script {
  std::mutex m;
  std::vector<std::string> lines;
  std::size_t next = 0;
  std::string log_path;
};

class ScriptedState final : public SpeechState {
 public:
  explicit ScriptedState(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
  int run(const RecognitionParams&, const std::vector<float>& samples) override {
    std::lock_guard lock(m_script->m);
    const bool silent = std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
    m_text = silent || m_script->next >= m_script->lines.size() ? "" : m_script->lines[m_script->next++];
    std::ofstream(m_script->log_path, std::ios::app) << samples.size() << '\t' << m_text << '\n';
    return 0;
  }
  std::vector<std::string> segments() override { return {m_text}; }
  void forget() override {}

 private:
  std::shared_ptr<Script> m_script;
  std::string m_text;
};

class ScriptedContext final : public SpeechContext {
 public:
  explicit ScriptedContext(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
  Result<std::unique_ptr<SpeechState>> new_state() override {
    return std::unique_ptr<SpeechState>(std::make_unique<ScriptedState>(m_script));
  }

 private:
  std::shared_ptr<Script> m_script;
};

class ScriptedLibrary final : public SpeechLibrary {
 public:
  explicit ScriptedLibrary(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
  Result<std::shared_ptr<SpeechContext>> load(const std::string&) override {
    return std::shared_ptr<SpeechContext>(std::make_shared<ScriptedContext>(m_script));
  }

 private:
  std::shared_ptr<Script> m_script;
};

}  // namespace

std::shared_ptr<SpeechLibrary> library_for_run(bool automation) {
  const char* path = std::getenv("MAVO_SPEECH_SCRIPT");
  if (!automation || !path || !*path) return make_whisper_library();
  auto script = std::make_shared<Script>();
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) script->lines.push_back(line);
  script->log_path = std::string(path) + ".log";
  return std::make_shared<ScriptedLibrary>(script);
}

}  // namespace mavo::stt
