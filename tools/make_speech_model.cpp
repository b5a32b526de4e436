// make_speech_model OUT [SEED]: a random-weight whisper.cpp model of base.en's shape.
#include <cstdio>
#include <cstdlib>

#include "tools/random_whisper_model.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_speech_model OUT [SEED]\n");
    return 2;
  }
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  if (!mavo::tools::RandomModelWriter(argv[1], seed).write()) {
    std::fprintf(stderr, "make_speech_model: couldn't write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
