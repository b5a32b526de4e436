/*
 * Streams a complete model to disk in one pass: magic, hyperparameters, mel filters, vocabulary,
 * then encoder and decoder tensors, each as a header followed at once by its data. The weights
 * come from one generator whose state runs through the whole write, so the seed, the shape and the
 * order of the calls together fix the file's contents. Most tensors are plain noise, but the token
 * embedding and the decoder's last norm are built as a pair to steer what gets decoded.
 */
#pragma once
// Writes a whisper.cpp model file of base.en's shape filled with random
// weights: it loads and runs like the real one, and its text is noise. For
// tests and benchmarks, which have no published weights.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace mavo::tools {

struct RandomModelShape {
  std::int32_t n_vocab = 51864, n_audio_ctx = 1500, n_audio_state = 512, n_audio_head = 8, n_audio_layer = 6;
  std::int32_t n_text_ctx = 448, n_text_state = 512, n_text_head = 8, n_text_layer = 6, n_mels = 80;
};

class RandomModelWriter {
 public:
  // Setting the low bit keeps the xorshift state from being zero, where it would stay forever; as
  // a result seeds 2 and 3 give the same model.
  RandomModelWriter(const std::string& path, std::uint64_t seed) : m_out(path, std::ios::binary), m_state(seed | 1) {}

  // Call once per writer, since a second call would append another model to the same stream. A
  // path that failed to open also ends in false, as writes to a failed stream do nothing.
  bool write(const RandomModelShape& s = {}) {
    put(0x67676d6cu);  // "ggml"
    // These are read back by position, so the order matters.
    for (std::int32_t v : {s.n_vocab, s.n_audio_ctx, s.n_audio_state, s.n_audio_head, s.n_audio_layer, s.n_text_ctx,
                           s.n_text_state, s.n_text_head, s.n_text_layer, s.n_mels, std::int32_t{1}})  // f16 weights
      put(v);
    const std::int32_t n_fft = 201;
    put(s.n_mels), put(n_fft);
    // The offset keeps the filter weights in [0, 0.02), never negative.
    for (std::int32_t i = 0; i < s.n_mels * n_fft; ++i) put(static_cast<float>(next() * 0.01 + 0.01));
    // The ordinary tokens (a blank and the prompt's words among them, which
    // the library looks up); the loader names the special ones itself.
    const std::int32_t words = 50256;
    const char* known[] = {" ", "Hi", " Mavo", "."};
    put(words);
    for (std::int32_t i = 0; i < words; ++i) {
      const std::string word = i < 4 ? known[i] : " w" + std::to_string(i);
      put(static_cast<std::uint32_t>(word.size()));
      m_out.write(word.data(), static_cast<std::streamsize>(word.size()));
    }
    const int a = s.n_audio_state, t = s.n_text_state;
    f32("encoder.positional_embedding", {a, s.n_audio_ctx});
    f16("encoder.conv1.weight", {3, s.n_mels, a});
    f32("encoder.conv1.bias", {1, a});
    f16("encoder.conv2.weight", {3, a, a});
    f32("encoder.conv2.bias", {1, a});
    norm("encoder.ln_post.weight", "encoder.ln_post.bias", a);
    for (int i = 0; i < s.n_audio_layer; ++i) block("encoder.blocks." + std::to_string(i) + ".", a, false);
    f32("decoder.positional_embedding", {t, s.n_text_ctx});
    token_embedding(t, s.n_vocab);
    for (int i = 0; i < s.n_text_layer; ++i) block("decoder.blocks." + std::to_string(i) + ".", t, true);
    // Flushing first lets an error on the last buffered bytes show up in the returned state.
    m_out.flush();
    return static_cast<bool>(m_out);
  }

 private:
  template <class T>
  void put(T v) {
    // The argument's type sets how many bytes go out, in the host's byte order, hence the casts to
    // fixed-width types at the callers.
    m_out.write(reinterpret_cast<const char*>(&v), sizeof v);
  }

  // Uniform in [-1, 1).
  double next() {
    m_state ^= m_state << 13, m_state ^= m_state >> 7, m_state ^= m_state << 17;
    // The top 53 bits divided by 2^52 give [0, 2), which is then shifted down by one.
    return static_cast<double>(m_state >> 11) / 4503599627370496.0 - 1.0;
  }

  static std::uint16_t half(float f) {
    // Small normal values only: sign, rebased exponent, top mantissa bits.
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
    const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
    // Magnitudes below 2^-14 become a signed zero rather than a subnormal.
    if (exponent <= 0) return sign;
    // Extra mantissa bits are cut off, not rounded: 0.05 is 1.6 * 2^-5, so the exponent field is
    // 10 and the mantissa 614, about 0.049988. There is no overflow check, so inputs must stay
    // below 65536 in magnitude.
    return static_cast<std::uint16_t>(sign | (exponent << 10) | ((bits >> 13) & 0x3FF));
  }

  // Dimensions go fastest-varying first, so {n, vocab} means vocab rows of n values. The caller
  // must follow with exactly that many elements of the given type, 1 for half floats and 0 for
  // floats.
  void head(const std::string& name, const std::vector<int>& ne, std::int32_t type) {
    put(static_cast<std::int32_t>(ne.size())), put(static_cast<std::int32_t>(name.size())), put(type);
    for (int n : ne) put(static_cast<std::int32_t>(n));
    m_out.write(name.data(), static_cast<std::streamsize>(name.size()));
  }

  static std::size_t count(const std::vector<int>& ne) {
    std::size_t n = 1;
    for (int v : ne) n *= static_cast<std::size_t>(v);
    return n;
  }

  void f16(const std::string& name, const std::vector<int>& ne) {
    head(name, ne, 1);
    std::vector<std::uint16_t> data(count(ne));
    for (auto& v : data) v = half(static_cast<float>(next() * 0.05));
    m_out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * 2));
  }

  // A spread of 0 makes every value equal to base, yet still draws once per element and so moves
  // the generator on.
  void f32(const std::string& name, const std::vector<int>& ne, float base = 0.0f, double spread = 0.02) {
    head(name, ne, 0);
    std::vector<float> data(count(ne));
    for (auto& v : data) v = base + static_cast<float>(next() * spread);
    m_out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * 4));
  }

  // The decoder's last norm yields one fixed direction, and two rows of the
  // embedding lie along it: the decoder says one word and then ends, instead
  // of wandering through every temperature up to its length limit.
  void token_embedding(int n, int vocab) {
    std::vector<float> direction(static_cast<std::size_t>(n));
    for (auto& v : direction) v = next() < 0 ? -1.0f : 1.0f;
    head("decoder.token_embedding.weight", {n, vocab}, 1);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(n));
    for (int id = 0; id < vocab; ++id) {
      // With n = 512 the final state 4 * direction scores 4 * 0.05 * 512 = 102.4 against the end
      // row and about 92.2 against the word row, while random rows mostly land within a few units
      // of zero. The end wins wherever it is allowed, and the word comes next.
      const float along = id == kEndOfText ? 0.05f : id == kWord ? 0.045f : 0.0f;
      for (int k = 0; k < n; ++k) row[k] = half(along != 0.0f ? along * direction[k] : static_cast<float>(next() * 0.05));
      m_out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * 2));
    }
    // A zero weight wipes out the normalized input, leaving just the bias, whatever the audio or
    // earlier tokens were.
    f32("decoder.ln.weight", {n}, 0.0f, 0.0);
    head("decoder.ln.bias", {n}, 0);
    for (float v : direction) put(4.0f * v);
  }

  // Equal to the number of words written, so it is the first id after them.
  static constexpr int kEndOfText = 50256;
  static constexpr int kWord = 4;

  void norm(const std::string& weight, const std::string& bias, int n) {
    f32(weight, {n}, 1.0f, 0.0);
    f32(bias, {n});
  }

  void attention(const std::string& p, int n) {
    f16(p + "query.weight", {n, n});
    f32(p + "query.bias", {n});
    // The key projection has no bias tensor, unlike the other three.
    f16(p + "key.weight", {n, n});
    f16(p + "value.weight", {n, n});
    f32(p + "value.bias", {n});
    f16(p + "out.weight", {n, n});
    f32(p + "out.bias", {n});
  }

  void block(const std::string& p, int n, bool cross) {
    norm(p + "mlp_ln.weight", p + "mlp_ln.bias", n);
    f16(p + "mlp.0.weight", {n, 4 * n});
    f32(p + "mlp.0.bias", {4 * n});
    f16(p + "mlp.2.weight", {4 * n, n});
    f32(p + "mlp.2.bias", {n});
    norm(p + "attn_ln.weight", p + "attn_ln.bias", n);
    attention(p + "attn.", n);
    if (cross) {
      norm(p + "cross_attn_ln.weight", p + "cross_attn_ln.bias", n);
      attention(p + "cross_attn.", n);
    }
  }

  std::ofstream m_out;
  std::uint64_t m_state;
};

}  // namespace mavo::tools
