/*
 * Puts whisper.cpp's C handles behind the engine's interfaces. Loading reads the weights into a
 * context, new_state makes the working memory for it, run decodes a clip there, and segments reads
 * the text the last run left. Each state shares ownership of its context, so the weights are freed
 * only after the last state using them.
 */
#include <whisper.h>

#include "stt/engine.h"

namespace mavo::stt {
namespace {

// Used for a failed state as well as a failed context.
const char* const kNoContext = "Failed to create a new whisper context.";

class WhisperContext {
 public:
  explicit WhisperContext(whisper_context* ctx) : m_ctx(ctx) {}
  ~WhisperContext() { whisper_free(m_ctx); }
  // A copy would free the same handle twice.
  WhisperContext(const WhisperContext&) = delete;
  WhisperContext& operator=(const WhisperContext&) = delete;
  whisper_context* get() const { return m_ctx; }

 private:
  whisper_context* m_ctx;
};

class WhisperState final : public SpeechState {
 public:
  WhisperState(std::shared_ptr<WhisperContext> ctx, whisper_state* state) : m_ctx(std::move(ctx)), m_state(state) {}
  ~WhisperState() override {
    // Null after forget, when whisper has already freed it. This body runs before m_ctx is
    // released, so the context still exists here.
    if (m_state) whisper_free_state(m_state);
  }

  // Returns whisper's code, 0 for success. Neither run nor segments may be called after forget,
  // since both hand m_state to whisper.
  int run(const RecognitionParams& params, const std::vector<float>& samples) override {
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.greedy.best_of = 1;
    p.n_threads = params.threads;
    p.language = "en";
    p.detect_language = false;
    p.translate = false;
    // The decoder takes this as text that came before, which leans it towards this spelling.
    p.initial_prompt = "Hi Mavo.";
    // The state is reused from clip to clip; this keeps one clip's text from steering the next.
    p.no_context = true;
    p.no_timestamps = true;
    p.single_segment = true;
    p.print_special = false;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    p.suppress_blank = true;
    p.audio_ctx = params.audio_ctx;
    return whisper_full_with_state(m_ctx->get(), m_state, p, samples.data(), static_cast<int>(samples.size()));
  }

  std::vector<std::string> segments() override {
    std::vector<std::string> out;
    const int n = whisper_full_n_segments_from_state(m_state);
    for (int i = 0; i < n; ++i) {
      const char* text = whisper_full_get_segment_text_from_state(m_state, i);
      // Building a std::string from a null pointer is undefined, so null becomes an empty piece.
      out.emplace_back(text ? text : "");
    }
    return out;
  }

  void forget() override { m_state = nullptr; }

 private:
  std::shared_ptr<WhisperContext> m_ctx;  // outlives the state
  whisper_state* m_state;
};

class WhisperModel final : public SpeechContext {
 public:
  explicit WhisperModel(std::shared_ptr<WhisperContext> ctx) : m_ctx(std::move(ctx)) {}
  Result<std::unique_ptr<SpeechState>> new_state() override {
    whisper_state* state = whisper_init_state(m_ctx->get());
    if (!state) return fail(kNoContext);
    return std::unique_ptr<SpeechState>(std::make_unique<WhisperState>(m_ctx, state));
  }

 private:
  std::shared_ptr<WhisperContext> m_ctx;
};

class WhisperLibrary final : public SpeechLibrary {
 public:
  Result<std::shared_ptr<SpeechContext>> load(const std::string& path) override {
    // c_str() would end at the NUL and whisper would open a shorter path.
    if (path.find('\0') != std::string::npos) return fail("The model path holds a NUL byte.");
    whisper_context_params params = whisper_context_default_params();
    // 1.9.1 turns both on by default; this build computes on the CPU only.
    params.use_gpu = false;
    params.flash_attn = false;
    // Without a built-in state, because new_state makes its own and a second would only take
    // memory.
    whisper_context* ctx = whisper_init_from_file_with_params_no_state(path.c_str(), params);
    if (!ctx) return fail(kNoContext);
    return std::shared_ptr<SpeechContext>(std::make_shared<WhisperModel>(std::make_shared<WhisperContext>(ctx)));
  }
};

}  // namespace

std::shared_ptr<SpeechLibrary> make_whisper_library() { return std::make_shared<WhisperLibrary>(); }

std::string recognition_error_text(int code) {
  switch (code) {
    case -1: return "Failed to calculate the spectrogram for some reason.";
    case 7: return "Failed to run the encoder.";
    case 8: return "Failed to run the decoder.";
    // Codes without a text of their own keep their number, so -6 ends in "Error code: -6".
    default: return "Generic whisper error. Varies depending on the function. Error code: " + std::to_string(code);
  }
}

}  // namespace mavo::stt
