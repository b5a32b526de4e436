/*
 * Answers recognitions from the lines of a text file when automation is on and a script is named,
 * and otherwise hands out the whisper library and the default catalog. The script is read once
 * into a shared object that passes from the library to its contexts and their states, so the place
 * in it survives model switches and reloads. The catalog's digests can be replaced as well, which
 * lets other files pass the usual model check.
 */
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
    // Held until the log line is written, so the log keeps the order in which script lines were
    // taken.
    std::lock_guard lock(m_script->m);
    // Also true for a clip without samples.
    const bool silent = std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
    // The position moves on only when a line is really taken.
    m_text = silent || m_script->next >= m_script->lines.size() ? "" : m_script->lines[m_script->next++];
    // Opened and closed for each clip, so the line is in the file before run returns.
    std::ofstream(m_script->log_path, std::ios::app) << samples.size() << '\t' << m_text << '\n';
    return 0;
  }
  std::vector<std::string> segments() override { return {m_text}; }
  // There is no library handle to drop, and run doesn't report a freed state.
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

std::vector<SpeechModelEntry> catalog_for_run(bool automation) {
  std::vector<SpeechModelEntry> catalog = default_catalog();
  const char* script = std::getenv("MAVO_SPEECH_SCRIPT");
  const char* digests = std::getenv("MAVO_SPEECH_DIGESTS");
  if (!automation || !script || !*script || !digests) return catalog;
  std::string list = digests;
  for (std::size_t start = 0; start < list.size();) {
    // The last item has no ';', so its end becomes the list's size and start then lands past it,
    // ending the loop. "a=1;b=2" gives ends 3 and 7.
    const std::size_t end = std::min(list.find(';', start), list.size());
    const std::string item = list.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = item.find('=');
    // Skips items without '=', such as the empty one between two semicolons; a name the catalog
    // lacks changes nothing.
    if (eq == std::string::npos) continue;
    for (auto& entry : catalog)
      if (entry.name == item.substr(0, eq)) entry.sha256 = item.substr(eq + 1);
  }
  return catalog;
}

std::shared_ptr<SpeechLibrary> library_for_run(bool automation) {
  const char* path = std::getenv("MAVO_SPEECH_SCRIPT");
  if (!automation || !path || !*path) return make_whisper_library();
  auto script = std::make_shared<Script>();
  std::ifstream in(path);
  // Blank lines are kept and answer a clip with empty text.
  for (std::string line; std::getline(in, line);) script->lines.push_back(line);
  script->log_path = std::string(path) + ".log";
  return std::make_shared<ScriptedLibrary>(script);
}

}  // namespace mavo::stt
