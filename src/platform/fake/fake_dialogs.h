#pragma once
// Scripted dialogs: each answers with the next queued answer (cancelled when
// none is queued) and records what it was asked.
#include <deque>
#include <vector>

#include "platform/dialogs.h"

namespace mavo::platform::fake {

class FakeDialogs final : public Dialogs {
 public:
  void open_file(const OpenDialog& dialog, DialogDone done) override {
    opened.push_back(dialog);
    done(next());
  }
  void save_file(const SaveDialog& dialog, DialogDone done) override {
    saved.push_back(dialog);
    done(next());
  }

  std::deque<std::optional<std::string>> answers;
  std::vector<OpenDialog> opened;
  std::vector<SaveDialog> saved;

 private:
  std::optional<std::string> next() {
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace mavo::platform::fake
