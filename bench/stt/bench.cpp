// Local recognition speed: stt_transcribe's body (the cached model) beside
// whisper.cpp's own command-line program built from the same source, on the
// same model file and thread count; then the real-time factor of 5 s and 20 s
// clips with the reduced audio context on and off.
// Usage: stt_bench MODEL_DIR WHISPER_CLI [rounds]
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "stt/cloud.h"
#include "stt/logging.h"
#include "stt/model_file.h"
#include "stt/recognition.h"

namespace {

using Clock = std::chrono::steady_clock;

// Speech-like sound: a few drifting tones under noise, in syllable bursts.
std::vector<float> clip(double seconds, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  std::vector<float> out(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    const double burst = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
    const double tone = std::sin(2 * M_PI * (180 + 40 * std::sin(t)) * t) + 0.5 * std::sin(2 * M_PI * 900 * t);
    out[i] = static_cast<float>(0.2 * burst * tone) + noise(gen);
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The command-line program's recognition time: its total minus its model load.
double cli_ms(const std::string& cli, const std::string& model, const std::string& wav, int threads) {
  const std::string command = cli + " -m " + model + " -f " + wav + " -t " + std::to_string(threads) +
                              " -l en -nt -bs 1 -bo 1 --prompt 'Hi Mavo.' -ng -nfa 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return -1;
  double total = -1, load = 0;
  std::array<char, 512> line{};
  while (fgets(line.data(), line.size(), pipe.get())) {
    const std::string s(line.data());
    auto value = [&s] { return std::atof(s.substr(s.find('=') + 1).c_str()); };
    if (s.find("total time") != std::string::npos) total = value();
    if (s.find("load time") != std::string::npos) load = value();
  }
  return total < 0 ? -1 : total - load;
}

// base.en's entry for the random-weight file in dir, with or without the
// reduced window: its size and digest are the file's own, as the desktop
// checks' stand-in model gets its digest, so that the check every model file
// passes before it is loaded passes.
mavo::SttConfig config_for(const std::string& dir, const std::string& model, bool reduced) {
  mavo::SttConfig config;
  config.models_dir = [dir]() -> mavo::Result<std::string> { return dir; };
  auto& entry = config.catalog[0];
  entry.reduced_audio_context = reduced;
  const auto digest = mavo::stt::file_sha256(model);
  std::error_code ec;
  const auto size = std::filesystem::file_size(model, ec);
  if (!digest || ec) {
    std::fprintf(stderr, "stt_bench: %s can't be read\n", model.c_str());
    std::exit(1);
  }
  entry.sha256 = digest.value();
  entry.size = size;
  return config;
}

double ours_ms(mavo::SttState& state, const std::vector<float>& samples) {
  const auto result = mavo::stt::transcribe(state, "base.en", samples);
  if (!result) {
    std::fprintf(stderr, "stt_transcribe: %s\n", result.error().message.c_str());
    std::exit(1);
  }
  return static_cast<double>(result.value()["ms"].get<std::uint64_t>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: stt_bench MODEL_DIR WHISPER_CLI [rounds]\n");
    return 2;
  }
  const std::string dir = argv[1], cli = argv[2];
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  mavo::silence_speech_logs();
  const std::string model = dir + "/ggml-base.en-q5_1.bin";
  const int threads = mavo::stt::recognition_threads(std::thread::hardware_concurrency());

  mavo::SttState full(mavo::stt::make_whisper_library(), config_for(dir, model, false));
  mavo::SttState reduced(mavo::stt::make_whisper_library(), config_for(dir, model, true));
  (void)ours_ms(full, clip(1, 1));  // loads the model, as the recognizer's warm-up does
  (void)ours_ms(reduced, clip(1, 1));

  std::printf("threads %d, %d rounds, medians\n", threads, rounds);
  std::printf("%-6s %14s %14s %8s %12s %12s\n", "clip", "ours ms", "cli ms", "ratio", "rtf full", "rtf reduced");
  for (double seconds : {5.0, 20.0}) {
    const auto samples = clip(seconds, 7);
    const std::string wav = dir + "/clip-" + std::to_string(static_cast<int>(seconds)) + ".wav";
    std::ofstream(wav, std::ios::binary) << mavo::stt::write_wav(samples);
    std::vector<double> ours, theirs, small_window;
    for (int i = 0; i < rounds; ++i) {
      ours.push_back(ours_ms(full, samples));
      small_window.push_back(ours_ms(reduced, samples));
      theirs.push_back(cli_ms(cli, model, wav, threads));
    }
    const double o = median(ours), c = median(theirs), r = median(small_window);
    std::printf("%4.0f s %14.0f %14.0f %8.2f %12.3f %12.3f\n", seconds, o, c, c > 0 ? o / c : 0.0, o / (seconds * 1000),
                r / (seconds * 1000));
  }
  return 0;
}
