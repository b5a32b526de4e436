// The speech commands as the pages reach them, on a fake synthesizer held at
// a gate where the order of work matters, and once on the real one.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "tests/support/answer.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_services.h"
#include "tts/commands.h"
#include "tts/tts_state.h"

namespace mavo {
namespace {

using platform::InstalledVoice;

using test::Answer;

// Gives the refusal's message, or "(ok)" for a success, so a check that expects a refusal and
// meets a success fails with a readable text instead of reading an error that isn't there.
std::string error_of(const CallResult& r) { return r ? std::string("(ok)") : r.error().message; }
// The payload may be unset even on success, so it is tested before it is read. Without one the
// text carries the error, and a failed comparison then prints why the speech was refused.
std::string bytes_of(const CallResult& r) { return r && r.value().bytes ? *r.value().bytes : "(no bytes: " + error_of(r) + ")"; }

class TtsCommands : public ::testing::Test {
 protected:
  // Run by each test's body rather than by SetUp, because the tests differ in the synthesizer and
  // the thread starter they hand over. The state is managed by the app and kept here as well, so
  // that a test can watch its queue while commands run.
  void start(std::shared_ptr<platform::SpeechSynth> synth, ThreadStarter starter = {}) {
    state = std::make_shared<TtsState>(std::move(synth), std::move(starter));
    app.states().manage(state);
    register_tts_commands(app, platform::fake::FakeServices().services());
  }
  void SetUp() override {
    // The first field is the id that tts_voices hands out, and it begins with the second, the
    // display name. The last field is the key the fake records when it speaks, such as "gb", which
    // VoiceSelection checks.
    fake->installed = {{"English (America) - en-us", "English (America)", "en-us", "us"},
                       {"English (Great Britain) - en-gb", "English (Great Britain)", "en-gb", "gb"}};
  }

  // Starts a command without waiting, so several can be outstanding while the gate is shut. The
  // true return of invoke says nothing of the outcome: refusals also arrive through the answer.
  std::shared_ptr<Answer> send(const std::string& window, const std::string& name, json args) {
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(app.dispatcher().invoke(Call{name, std::move(args), {}, window}, app, answer->respond()));
    return answer;
  }
  // Blocks until the answer comes. With the gate shut, use it just for what is answered without
  // the worker, such as tts_cancel or a request refused for a full queue; anything else would wait
  // on speech that is held.
  CallResult call(const std::string& window, const std::string& name, json args = json::object()) {
    return send(window, name, std::move(args))->wait();
  }
  // A null voice asks for the default one. The generation has no default, because a request below
  // its window's cancelled mark is refused.
  static json speak(const std::string& text, std::uint64_t generation, json voice = nullptr, double rate = 1,
                    double pitch = 1) {
    return {{"text", text}, {"voice", voice}, {"rate", rate}, {"pitch", pitch}, {"generation", generation}};
  }

  // The order matters: the app is built from the desktop and the config, and members are
  // constructed from top to bottom and destroyed in reverse.
  platform::fake::FakeDesktop desktop;
  AppConfig config;
  App app{desktop, config};
  // Shared with the state once start() has run, so a test can still script errors, work the gate
  // and read what was spoken.
  std::shared_ptr<platform::fake::FakeSpeechSynth> fake = std::make_shared<platform::fake::FakeSpeechSynth>();
  // Null until start() has run.
  std::shared_ptr<TtsState> state;
};

std::string repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// The limit is 4000 code points. In UTF-8 "é" takes 2 bytes and the emoji 4, so 4000 of them make
// 8000 and 16000 bytes and must still pass. The emoji also takes two UTF-16 units, which rules out
// counting those.
TEST_F(TtsCommands, TextLimitCountsCodePointsNotBytes) {
  start(fake);
  struct Case {
    std::string piece;
    int count;
    bool accepted;
  } cases[] = {{"a", 4000, true}, {"a", 4001, false}, {"é", 4000, true},
               {"é", 4001, false}, {"😀", 4000, true}, {"😀", 4001, false}};
  for (const auto& c : cases) {
    auto r = call("companion", "tts_synthesize", speak(repeat(c.piece, c.count), 1));
    if (c.accepted)
      EXPECT_EQ(bytes_of(r), "RIFF-" + repeat(c.piece, c.count)) << c.piece << " x" << c.count;
    else {
      EXPECT_EQ(error_of(r), "That's too much text to speak at once.") << c.piece << " x" << c.count;
      EXPECT_EQ(r.error().status, 400) << c.piece << " x" << c.count;
    }
  }
  EXPECT_EQ(fake->spoken().size(), 3u);  // refused texts never reach the worker
}

TEST_F(TtsCommands, CancelledGenerationsAreRefusedPerWindow) {
  start(fake);
  fake->close_gate();
  auto running = send("companion", "tts_synthesize", speak("running", 1));
  // The first request must already be inside the synthesizer. Were it still queued, the cancel
  // would refuse it there and cut() would stay at 0.
  ASSERT_TRUE(fake->wait_held());
  std::vector<std::shared_ptr<Answer>> queued;
  for (std::uint64_t g = 1; g <= 7; ++g) queued.push_back(send("companion", "tts_synthesize", speak("g" + std::to_string(g), g)));
  auto preview = send("panel", "tts_synthesize", speak("preview", 1));
  // A cancel names the lowest generation still wanted: 1 to 6 are refused and 7 is spoken. It is
  // answered with the gate shut, so it doesn't wait its turn behind the held speech.
  EXPECT_TRUE(call("companion", "tts_cancel", {{"generation", 7}}));
  EXPECT_EQ(error_of(running->wait()), "cancelled");  // cut short where it stood, the gate still shut
  EXPECT_EQ(fake->cut(), 1);
  fake->open_gate();

  for (std::uint64_t g = 1; g <= 6; ++g) EXPECT_EQ(error_of(queued[g - 1]->wait()), "cancelled") << g;
  EXPECT_EQ(bytes_of(queued[6]->wait()), "RIFF-g7");
  // The other page numbers its own generations: the companion's stop is not its stop.
  EXPECT_EQ(bytes_of(preview->wait()), "RIFF-preview");

  // Never lowered.
  EXPECT_TRUE(call("companion", "tts_cancel", {{"generation", 3}}));
  // The mark stays at 7 after the cancel for 3. Had it dropped to 3, generation 6 would have been
  // spoken.
  EXPECT_EQ(error_of(call("companion", "tts_synthesize", speak("late", 6))), "cancelled");
  // A warm-up takes the raised mark and is spoken.
  auto warm = call("companion", "tts_warmup", {{"voice", nullptr}});
  ASSERT_TRUE(warm) << error_of(warm);
  // A warm-up answers with a number in the JSON value, not with sound, although it does make the
  // synthesizer speak a short text.
  EXPECT_TRUE(warm.value().value.is_number_unsigned());
  EXPECT_EQ(fake->spoken().back().text, "Hi.");
}

// Every answer holds a whole WAV until its page reads it: the queue has a bound.
TEST_F(TtsCommands, RequestsBeyondTheQueueAreRefusedAtOnce) {
  start(fake);
  fake->close_gate();
  auto running = send("companion", "tts_synthesize", speak("running", 1));
  ASSERT_TRUE(fake->wait_held());
  std::vector<std::shared_ptr<Answer>> queued;
  // Even requests come from one window and odd ones from the other, so the bound is shown to cover
  // both together and not each alone.
  for (std::size_t i = 0; i < kMaxWaitingSpeech; ++i)
    queued.push_back(send(i % 2 ? "panel" : "companion", "tts_synthesize", speak("q" + std::to_string(i), 1)));
  // The commands run on the runtime's threads: wait until every one is queued.
  for (int polls = 0; state->waiting() < kMaxWaitingSpeech && polls < 4000; ++polls)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The polling gives up after 4000 rounds of 5 ms, about 20 seconds, and this stops the test if
  // the queue never filled. The held request is not counted: the queue reaches its full bound
  // beside it.
  ASSERT_EQ(state->waiting(), kMaxWaitingSpeech);
  // All three commands take a place in the same queue, so all three are refused when it is full.
  // They share one set of arguments, and the refusal doesn't depend on what these say.
  for (const char* name : {"tts_synthesize", "tts_warmup", "tts_voices"}) {
    auto beyond = call("panel", name, speak("beyond", 1));  // answered while the gate is still shut
    ASSERT_FALSE(beyond.ok()) << name;
    EXPECT_EQ(beyond.error().message, kSpeechBusy) << name;
    EXPECT_EQ(beyond.error().status, 503) << name;
  }
  fake->open_gate();
  EXPECT_EQ(bytes_of(running->wait()), "RIFF-running");
  for (std::size_t i = 0; i < queued.size(); ++i) EXPECT_EQ(bytes_of(queued[i]->wait()), "RIFF-q" + std::to_string(i));
  EXPECT_EQ(bytes_of(call("companion", "tts_synthesize", speak("after", 1))), "RIFF-after");  // room again
}

// A WAV's size follows its text: long texts waiting are bounded by their
// length too, however few they are.
TEST_F(TtsCommands, TextWaitingIsBoundedByItsLengthToo) {
  start(fake);
  fake->close_gate();
  // Each character is 3 bytes in UTF-8, so this is 12000 bytes but counts as 4000 towards both the
  // limit of one request and the waiting total.
  const std::string longest = repeat("\xE6\x97\xA5", 4000);  // 4000 CJK characters, the most one request holds
  auto running = send("companion", "tts_synthesize", speak(longest, 1));
  ASSERT_TRUE(fake->wait_held());
  std::vector<std::shared_ptr<Answer>> queued;
  // Fills the bound exactly, which needs it to be a multiple of 4000. The held request is extra,
  // since its text no longer counts as waiting.
  for (std::size_t i = 0; i < kMaxWaitingSpeechText / 4000; ++i)
    queued.push_back(send("companion", "tts_synthesize", speak(longest, 1)));
  for (int polls = 0; state->waiting_text() < kMaxWaitingSpeechText && polls < 4000; ++polls)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(state->waiting_text(), kMaxWaitingSpeechText);
  // Places are still free in the queue, so the refusal below can come only from the length of the
  // waiting text.
  ASSERT_LT(state->waiting(), kMaxWaitingSpeech);
  auto beyond = call("panel", "tts_synthesize", speak("one more", 1));
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error().message, kSpeechBusy);
  EXPECT_EQ(beyond.error().status, 503);
  // Sent without waiting, because the list comes from the worker, which is held until the gate
  // opens.
  auto voices = send("panel", "tts_voices", json::object());  // holds no text: still taken
  fake->open_gate();
  EXPECT_EQ(bytes_of(running->wait()), "RIFF-" + longest);
  for (auto& q : queued) EXPECT_EQ(bytes_of(q->wait()), "RIFF-" + longest);
  EXPECT_TRUE(voices->wait().ok());
  EXPECT_EQ(state->waiting_text(), 0u);
  EXPECT_EQ(bytes_of(call("companion", "tts_synthesize", speak(longest, 1))), "RIFF-" + longest);  // room again
}

// Values out of range are moved to the nearest end and not refused: the rate lies within 0.5 to 3
// and the pitch within 0 to 2. A rate of 5 becomes 3, a pitch of -1 becomes 0, and the last row
// passes unchanged.
TEST_F(TtsCommands, RateAndPitchAreClamped) {
  start(fake);
  struct Case {
    double rate, pitch, want_rate, want_pitch;
  } cases[] = {{5, 1, 3.0, 1}, {0.2, 1, 0.5, 1}, {1, -1, 1, 0.0}, {1, 2.5, 1, 2.0}, {1.3, 0.7, 1.3, 0.7}};
  for (const auto& c : cases) {
    ASSERT_TRUE(call("companion", "tts_synthesize", speak("x", 1, nullptr, c.rate, c.pitch)));
    // The call has been answered by now, so the last recorded speech is the one from this row.
    auto last = fake->spoken().back();
    EXPECT_DOUBLE_EQ(last.rate, c.want_rate) << c.rate;
    EXPECT_DOUBLE_EQ(last.pitch, c.want_pitch) << c.pitch;
  }
}

TEST_F(TtsCommands, VoiceSelection) {
  start(fake);
  // The steps build on one another, as each starts with the voice the step before left. The
  // default speaks for both "Klingon" and the null after it, yet the second still counts as a
  // selection: what is compared is the voice asked for, not the one found.
  struct Step {
    json voice;
    std::string key;  // the voice that spoke, "" the default
    bool reselected;
  } steps[] = {
      {"English (Great Britain) - en-gb", "gb", true},
      {"English (Great Britain) - en-gb", "gb", false},  // same text: no new selection
      {"English (America) - from an older list", "us", true},  // begins with a display name
      {"Klingon - tlh", "", true},  // nothing matches: the default voice, no error
      {nullptr, "", true},          // none after a voice: back to the default
      {nullptr, "", false},
  };
  // Taken before the first step and renewed after each one, so the comparison covers a single
  // request.
  int selections = fake->selections();
  for (const auto& s : steps) {
    auto r = call("companion", "tts_synthesize", speak("x", 1, s.voice));
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_EQ(fake->spoken().back().voice, s.key) << s.voice;
    EXPECT_EQ(fake->selections() > selections, s.reselected) << s.voice;
    selections = fake->selections();
  }
}

TEST_F(TtsCommands, VoiceListInOrderEmptyOrFailed) {
  start(fake);
  auto r = call("companion", "tts_voices");
  ASSERT_TRUE(r) << error_of(r);
  // Compared as parsed JSON, so the order of keys within a voice is free while the order of the
  // voices is not. The voice's key, such as "us", is not part of the answer.
  EXPECT_EQ(r.value().value, json::parse(
            R"j([{"id":"English (America) - en-us","name":"English (America)","language":"en-us"},)j"
            R"j({"id":"English (Great Britain) - en-gb","name":"English (Great Britain)","language":"en-gb"}])j"));
  // The next call must see the change, so the list is asked for afresh each time and not
  // remembered from the first answer.
  fake->installed.clear();
  EXPECT_EQ(call("companion", "tts_voices").value().value.dump(), "[]");
  fake->voices_error = "no voice data";
  EXPECT_EQ(error_of(call("companion", "tts_voices")), "espeak-ng speech: no voice data");
}

// One failure costs one request. The first fails while creating the synthesizer and the second
// while speaking, and the third succeeds on the same state without a restart. call() waits for
// each answer, so the scripted errors change while no request is under way.
TEST_F(TtsCommands, FailedSynthesisStartsAFreshSynthesizer) {
  start(fake);
  fake->create_error = "no audio engine";
  EXPECT_EQ(error_of(call("companion", "tts_synthesize", speak("x", 1))), "espeak-ng speech: no audio engine");
  fake->create_error.clear();
  fake->synthesize_error = "busy";
  EXPECT_EQ(error_of(call("companion", "tts_synthesize", speak("x", 1))), "espeak-ng speech: busy");
  fake->synthesize_error.clear();
  EXPECT_EQ(bytes_of(call("companion", "tts_synthesize", speak("x", 1))), "RIFF-x");
  // A create that fails leaves nothing to count. The second request made one synthesizer, and the
  // third made another in place of the one that had failed.
  EXPECT_EQ(fake->created, 2);
}

// Unlike an error the synthesizer reports, a crash is final: the request that meets it and the
// ones after it get the same message at once, instead of waiting for a worker that is gone.
TEST_F(TtsCommands, DeadWorkerStopsEverySpeechCommand) {
  start(fake);
  fake->crash = true;
  EXPECT_EQ(error_of(call("companion", "tts_synthesize", speak("x", 1))), "The speech engine stopped.");
  EXPECT_EQ(error_of(call("companion", "tts_synthesize", speak("x", 2))), "The speech engine stopped.");
  EXPECT_EQ(error_of(call("panel", "tts_voices")), "The speech engine stopped.");
  EXPECT_EQ(error_of(call("companion", "tts_warmup", {{"voice", nullptr}})), "The speech engine stopped.");
  // Cancelling raises the window's mark and needs no worker, so it still succeeds.
  EXPECT_TRUE(call("companion", "tts_cancel", {{"generation", 9}}));
}

TEST_F(TtsCommands, AFailedStartIsTriedAgain) {
  int attempts = 0;
  // Throws on the first attempt, as std::thread does when the system has no thread to give, and
  // starts a real thread on the second. The exception must come back as the command's error, and
  // the next command must call the starter again.
  start(fake, [&attempts](std::function<void()> body) {
    if (++attempts == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  });
  // The wording belongs to the standard library and differs between platforms, so it is taken from
  // there and not written out.
  EXPECT_EQ(error_of(call("companion", "tts_voices")), std::make_error_code(std::errc::resource_unavailable_try_again).message());
  EXPECT_TRUE(call("companion", "tts_voices"));
  EXPECT_EQ(attempts, 2);
}

TEST(RealSpeech, AStopCutsASynthesisShortAndTheNextIsWhole) {
  auto synth = platform::make_speech_synth();
  auto made = synth->create();
  ASSERT_TRUE(made.ok()) << made.error().message;
  int asked = 0;
  // The text is 41 characters 300 times over, 12300 in all, long enough for the stop question to
  // be put at least three times. It says yes on the third only, so a fourth asking would get a no
  // and show in the count.
  auto cut = made.value()->synthesize(repeat("This sentence goes on for quite a while. ", 300), [&asked] { return ++asked == 3; });
  EXPECT_FALSE(cut.ok());
  EXPECT_EQ(asked, 3);  // never asked again once it was told to stop
  // Spoken by the synthesizer that was just cut short, which must remain usable.
  auto whole = made.value()->synthesize("Hello there.", [] { return false; });
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  // 44 bytes of header and at least 8000 of sound, which is 4000 samples of 16 bits.
  EXPECT_GT(whole.value().size(), 44u + 8000u);
}

// Reads four bytes, lowest first, as WAV stores its numbers: 44 AC 00 00 gives 0xAC44, or 44100.
// The cast to unsigned char keeps bytes from 0x80 up from spreading their sign over the rest. The
// caller makes sure that at + 3 lies inside the string.
std::uint32_t u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
std::uint16_t u16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

TEST_F(TtsCommands, RealVoicesSpeakAValidAudibleWav) {
  start(platform::make_speech_synth());
  auto voices = call("companion", "tts_voices");
  ASSERT_TRUE(voices) << error_of(voices);
  std::string english;
  for (const auto& v : voices.value().value) {
    const auto id = v["id"].get<std::string>(), name = v["name"].get<std::string>();
    // Looking backwards from position 0 can match only at the start, so this checks that the id
    // begins with the name. Choosing a voice by its display name depends on that.
    EXPECT_EQ(id.rfind(name, 0), 0u) << id;
    if (english.empty() && v["language"].get<std::string>().starts_with("en")) english = id;
  }
  // The machine needs at least one English voice, or the test ends here.
  ASSERT_FALSE(english.empty());

  auto r = call("companion", "tts_synthesize", speak("Hello, I am speaking now.", 1, english, 1.2, 1.1));
  const std::string wav = bytes_of(r);
  // Must come before the reads at fixed offsets, which need a full header. On a refusal the string
  // holds the error text, and that is what gets printed.
  ASSERT_GT(wav.size(), 44u) << wav;
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u16(wav, 20), 1);   // PCM
  EXPECT_EQ(u16(wav, 34), 16);  // bits
  const std::uint32_t rate = u32(wav, 24);
  EXPECT_GT(rate, 8000u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  const std::uint32_t data = u32(wav, 40);
  EXPECT_EQ(data, wav.size() - 44);
  // Two bytes make a sample, so for one channel at a rate of 22050 this asks for more than 11025
  // samples.
  EXPECT_GT(data / 2, rate / 2);  // more than half a second of speech
  int loud = 0;
  // Counts samples whose size exceeds 1000 out of 32767, on either side of zero: 0xFC00 reads as
  // -1024 and counts. A well-formed file of silence would pass the checks above and fail here. The
  // bound on at + 1 leaves out an odd last byte.
  for (std::size_t at = 44; at + 1 < wav.size(); at += 2)
    loud += std::abs(static_cast<std::int16_t>(u16(wav, at))) > 1000;
  EXPECT_GT(loud, 1000);
}

}  // namespace
}  // namespace mavo
