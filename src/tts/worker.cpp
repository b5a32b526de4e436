/*
 * Runs speech synthesis on a single thread fed by a bounded queue. TtsState::post starts that
 * thread on first use and pushes requests; speech_worker_main pops them one at a time and lets
 * Worker answer each through its reply. Cancel marks are atomics shared between the callers and
 * the queued requests, so a stop reaches a synthesis already under way. Closing the queue ends the
 * loop, and whichever side closes it answers the requests left inside.
 */
#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "core/log.h"
#include "platform/wording.h"
#include "tts/tts_state.h"

namespace mavo {
namespace {

constexpr double kMinRate = 0.5, kMaxRate = 3.0;
constexpr double kMinPitch = 0.0, kMaxPitch = 2.0;

std::string speech_error(const Error& e) { return platform::wording::kSpeechError + e.message; }

// What lives on the worker thread only.
class Worker {
 public:
  explicit Worker(std::shared_ptr<platform::SpeechSynth> synth) : m_synth(std::move(synth)) {}

  void handle(VoicesRequest& r) {
    auto voices = m_synth->voices();
    if (!voices) return r.reply(fail(speech_error(voices.error())));
    std::vector<VoiceInfo> out;
    out.reserve(voices->size());
    // The description serves as the id, which select_voice later compares with the same field.
    for (const auto& v : voices.value()) out.push_back({v.description, v.display_name, v.language});
    r.reply(std::move(out));
  }

  void handle(SynthesizeRequest& r) {
    // A request without a mark is never stale. The mark is loaded afresh at each call, so a cancel
    // made during synthesis is noticed.
    const auto stale = [&r] { return r.cancelled && r.generation < r.cancelled->load(); };
    // Checked before a synthesizer is made, so cancelled requests leave the queue at almost no
    // cost.
    if (stale()) return r.reply(fail(kSpeechCancelled));
    if (!m_synthesizer) {
      auto made = m_synth->create();
      if (!made) return r.reply(fail(speech_error(made.error())));
      m_synthesizer = std::move(made.value());
      (void)m_synthesizer->use_minimum_silence();
      // A new synthesizer has had no voice selected, so the remembered one no longer applies.
      m_applied.reset();
    }
    // A stop cuts a long synthesis short rather than letting the queue wait on it.
    auto audio = speak(r, stale);
    // Comes before the error check: a stopped synthesis is reported as cancelled whatever it
    // returned, and the synthesizer is kept.
    if (stale()) return r.reply(fail(kSpeechCancelled));
    if (!audio) {
      // A fresh synthesizer for the next request, in case this one is broken.
      m_synthesizer.reset();
      m_applied.reset();
      return r.reply(fail(speech_error(audio.error())));
    }
    r.reply(std::move(audio.value()));
  }

 private:
  // Rate and pitch are set for each request, since the synthesizer is reused and the previous
  // request may have had others. Out-of-range values are clamped, so a rate of 5 becomes 3. The
  // first step that fails ends the attempt.
  Result<std::string> speak(const SynthesizeRequest& r, const std::function<bool()>& stop) {
    if (auto ok = select_voice(r.voice); !ok) return ok.error();
    if (auto ok = m_synthesizer->set_rate(std::clamp(r.rate, kMinRate, kMaxRate)); !ok) return ok.error();
    if (auto ok = m_synthesizer->set_pitch(std::clamp(r.pitch, kMinPitch, kMaxPitch)); !ok) return ok.error();
    return m_synthesizer->synthesize(r.text, stop);
  }

  Result<void> select_voice(const std::optional<std::string>& wanted) {
    if (!wanted) {
      // Nothing applied means the default voice is already in use.
      if (!m_applied) return {};
      if (auto ok = m_synthesizer->use_default_voice(); !ok) return ok;
      m_applied.reset();
      return {};
    }
    if (m_applied && *m_applied == *wanted) return {};
    const platform::InstalledVoice* chosen = nullptr;
    // Must stay alive until use_voice below, because chosen points into this list.
    auto voices = m_synth->voices();
    if (voices) {
      for (const auto& v : voices.value())
        if (v.description == *wanted) {
          chosen = &v;
          break;
        }
      // Without an exact description, falls back to the first voice whose display name begins the
      // wanted text: "Anna (German)" finds "Anna". Empty names are left out because they would
      // match everything.
      if (!chosen)
        for (const auto& v : voices.value())
          if (!v.display_name.empty() && wanted->starts_with(v.display_name)) {
            chosen = &v;
            break;
          }
    }
    auto ok = chosen ? m_synthesizer->use_voice(*chosen) : m_synthesizer->use_default_voice();
    if (!ok) return ok;
    // Remembers the wanted text even when the default voice stood in for it, so repeated requests
    // for a voice that wasn't found don't search the list each time.
    m_applied = *wanted;
    return {};
  }

  std::shared_ptr<platform::SpeechSynth> m_synth;
  std::unique_ptr<platform::Synthesizer> m_synthesizer;
  std::optional<std::string> m_applied;  // the voice text last selected; none = default voice
};

template <class R>
void answer_stopped(R& request) {
  if (request.reply) request.reply(fail(kSpeechStopped));
}

void answer_stopped(SpeechRequest& request) {
  std::visit([](auto& r) { answer_stopped(r); }, request);
}

// Gives the weight used by both push and pop; they must agree for m_text to return to 0 when the
// queue empties.
std::size_t text_of(const SpeechRequest& request) {
  const auto* synthesis = std::get_if<SynthesizeRequest>(&request);
  return synthesis ? code_points(synthesis->text) : 0;
}

}  // namespace

SpeechQueue::Push SpeechQueue::push(SpeechRequest request) {
  // Counted before locking, so a long text doesn't hold up other threads.
  const std::size_t text = text_of(request);
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return Push::closed;
    if (m_items.size() >= m_capacity) return Push::full;
    // With 5000 code points waiting, a text of 4000 is refused, as 9000 exceeds 8000; in an empty
    // queue even 9000 is taken, or it could never be spoken.
    if (!m_items.empty() && m_text + text > m_text_capacity) return Push::full;
    m_items.push_back(std::move(request));
    m_text += text;
  }
  m_cv.notify_one();
  return Push::taken;
}

std::optional<SpeechRequest> SpeechQueue::pop() {
  std::unique_lock lock(m_mutex);
  // The condition is tested before sleeping and after each wake-up, so a push made before the wait
  // is not missed.
  m_cv.wait(lock, [this] { return m_closed || !m_items.empty(); });
  if (m_items.empty()) return std::nullopt;
  SpeechRequest r = std::move(m_items.front());
  m_items.pop_front();
  m_text -= text_of(r);
  return r;
}

// Hands the requests out so that their replies run without this lock. A second close returns
// nothing.
std::deque<SpeechRequest> SpeechQueue::close() {
  std::deque<SpeechRequest> rest;
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    rest.swap(m_items);
    m_text = 0;
  }
  m_cv.notify_all();
  return rest;
}

std::size_t SpeechQueue::size() {
  std::lock_guard lock(m_mutex);
  return m_items.size();
}

std::size_t SpeechQueue::text_size() {
  std::lock_guard lock(m_mutex);
  return m_text;
}

void speech_worker_main(std::shared_ptr<SpeechQueue> queue, std::shared_ptr<platform::SpeechSynth> synth) {
  pthread_setname_np(pthread_self(), "mavo-tts");
  // Lives on this thread's stack, so the synthesizer is made, used and destroyed on this thread.
  Worker worker(std::move(synth));
  while (auto request = queue->pop()) {
    try {
      std::visit([&worker](auto& r) { worker.handle(r); }, *request);
    } catch (const std::exception& e) {
      log_error("speech worker", e.what());
      answer_stopped(*request);
      break;
    } catch (...) {
      log_error("speech worker", "unknown exception");
      answer_stopped(*request);
      break;
    }
  }
  // Needed after an exception, when requests may still wait and later posts must be refused. If
  // the queue was already closed, nothing is left to answer.
  for (auto& rest : queue->close()) answer_stopped(rest);
}

TtsState::TtsState(std::shared_ptr<platform::SpeechSynth> synth, ThreadStarter starter)
    : m_synth(std::move(synth)), m_starter(std::move(starter)) {
  if (!m_starter) m_starter = [](std::function<void()> body) { return std::thread(std::move(body)); };
}

TtsState::~TtsState() {
  std::lock_guard lock(m_mutex);
  // Closing must precede the join, or the worker would wait in pop forever; the request in hand is
  // still finished. The replies run with m_mutex held, so they must not call post or the waiting
  // counts.
  if (m_queue)
    for (auto& rest : m_queue->close()) answer_stopped(rest);
  if (m_thread.joinable()) m_thread.join();
}

std::shared_ptr<CancelMark> TtsState::cancelled(const std::string& window) {
  // A mutex apart from m_mutex, so cancelling never waits for a post that is starting the thread.
  std::lock_guard lock(m_marks_mutex);
  auto& mark = m_marks[window];
  if (!mark) mark = std::make_shared<CancelMark>(0);
  return mark;
}

void TtsState::cancel(const std::string& window, std::uint64_t generation) {
  auto mark = cancelled(window);
  std::uint64_t seen = mark->load();
  // A failed exchange reloads seen, and the loop ends once the mark is high enough. If 7 and 9
  // race over a mark of 5, it ends at 9 in either order.
  while (seen < generation && !mark->compare_exchange_weak(seen, generation)) {
  }
}

Result<void> TtsState::post(SpeechRequest request) {
  std::lock_guard lock(m_mutex);
  if (!m_queue) {
    auto queue = std::make_shared<SpeechQueue>();
    try {
      // Captures the queue and the synthesizer, not this, so the thread shares ownership of what
      // it uses.
      m_thread = m_starter([queue, synth = m_synth] { speech_worker_main(queue, synth); });
    } catch (const std::system_error& e) {
      log_error("speech worker start", e.what());
      return fail(e.code().message());
    }
    // Stored only once the thread runs, so after a failed start the next post tries again. The
    // queue is never replaced afterwards: once its worker has ended, posts get kSpeechStopped.
    m_queue = std::move(queue);
  }
  switch (m_queue->push(std::move(request))) {
    case SpeechQueue::Push::taken: return {};
    case SpeechQueue::Push::full: return fail(kSpeechBusy, 503);
    case SpeechQueue::Push::closed: break;
  }
  return fail(kSpeechStopped);
}

std::size_t TtsState::waiting() {
  std::lock_guard lock(m_mutex);
  return m_queue ? m_queue->size() : 0;
}

std::size_t TtsState::waiting_text() {
  std::lock_guard lock(m_mutex);
  return m_queue ? m_queue->text_size() : 0;
}

}  // namespace mavo
