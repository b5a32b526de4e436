#pragma once
// The host side of speech output: one worker thread, started by the first
// request, that alone uses the synthesizer; and the cancel marks.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/result.h"
#include "platform/speech_synth.h"

namespace mavo {

inline constexpr const char* kSpeechStopped = "The speech engine stopped.";
inline constexpr const char* kSpeechCancelled = "cancelled";
inline constexpr const char* kSpeechBusy = "Too much speech is waiting to be made; try again in a moment.";
// Requests waiting behind the one being made. Each answer holds a whole WAV
// until the page reads it, so an unbounded queue is unbounded memory: the
// queue is bounded by count, and by the text waiting (code points), which is
// what a WAV's size follows (some 5 KB a character in the longest-spoken
// scripts).
inline constexpr std::size_t kMaxWaitingSpeech = 8;
inline constexpr std::size_t kMaxWaitingSpeechText = 8000;

// Code points of well-formed UTF-8: every byte that does not continue a
// character starts one.
inline std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

struct VoiceInfo {
  std::string id;
  std::string name;
  std::string language;
};

// The highest cancelled generation of one page; only ever raised.
using CancelMark = std::atomic<std::uint64_t>;

struct VoicesRequest {
  std::function<void(Result<std::vector<VoiceInfo>>)> reply;
};

struct SynthesizeRequest {
  std::string text;
  std::optional<std::string> voice;  // a VoiceInfo id
  double rate = 1;
  double pitch = 1;
  std::uint64_t generation = 0;
  std::shared_ptr<CancelMark> cancelled;  // the calling page's mark
  std::function<void(Result<std::string>)> reply;
};

using SpeechRequest = std::variant<VoicesRequest, SynthesizeRequest>;

// Many senders, the worker the only receiver; closed when the worker ends.
class SpeechQueue {
 public:
  enum class Push { taken, full, closed };
  explicit SpeechQueue(std::size_t capacity = kMaxWaitingSpeech, std::size_t text_capacity = kMaxWaitingSpeechText)
      : m_capacity(capacity), m_text_capacity(text_capacity) {}
  // Any thread. Unless taken, the request was not queued. A request whose
  // text alone is over the text bound is still taken into an empty queue.
  Push push(SpeechRequest request);
  // Worker thread. Nothing once closed and empty.
  std::optional<SpeechRequest> pop();
  // Stops taking requests; those still queued are handed back for an answer.
  std::deque<SpeechRequest> close();
  // Any thread: requests taken and not yet popped, and the code points of their texts.
  std::size_t size();
  std::size_t text_size();

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<SpeechRequest> m_items;
  std::size_t m_capacity, m_text_capacity;
  std::size_t m_text = 0;
  bool m_closed = false;
};

// Starts the worker thread; tests swap it to see a failed start.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

class TtsState {
 public:
  explicit TtsState(std::shared_ptr<platform::SpeechSynth> synth, ThreadStarter starter = {});
  ~TtsState();
  TtsState(const TtsState&) = delete;
  TtsState& operator=(const TtsState&) = delete;

  // Any thread. The page's cancel mark, made at 0 on first use. Each page
  // numbers its own generations, so each has a mark of its own.
  std::shared_ptr<CancelMark> cancelled(const std::string& window);
  // Any thread: raises the page's mark to at least `generation`, never lowers it.
  void cancel(const std::string& window, std::uint64_t generation);

  // Any thread. Queues the request, starting the worker first when none runs.
  // On failure the request was not queued and its reply is not called.
  Result<void> post(SpeechRequest request);
  // Any thread: requests queued behind the one being made, and the code
  // points of the text they hold.
  std::size_t waiting();
  std::size_t waiting_text();

 private:
  std::shared_ptr<platform::SpeechSynth> m_synth;
  ThreadStarter m_starter;
  std::mutex m_mutex;  // the request sender
  std::shared_ptr<SpeechQueue> m_queue;
  std::thread m_thread;
  std::mutex m_marks_mutex;
  std::map<std::string, std::shared_ptr<CancelMark>> m_marks;
};

// The worker's loop: takes requests in order until the queue closes. An
// exception escaping a request ends it; everything unanswered then hears
// kSpeechStopped.
void speech_worker_main(std::shared_ptr<SpeechQueue> queue, std::shared_ptr<platform::SpeechSynth> synth);

}  // namespace mavo
