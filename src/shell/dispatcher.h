#pragma once
// The one routine every host command of the pages arrives at: it knows each
// command's name, argument table and whether it runs on the main thread or as
// a task, and answers with JSON, raw bytes or an error sentence.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/call.h"

namespace mavo {

enum class ArgType { Text, OptText, Bool, OptBool, U64, OptU64, OptU32, Number, TextList, HttpRequest, ChannelRef };
enum class RunMode { Sync, Async };

struct ArgSpec {
  const char* key;
  ArgType type;
};

struct CommandSpec {
  const char* name;
  RunMode mode;
  bool raw_body;  // the argument is the request body itself
  std::vector<ArgSpec> args;
};

// Every command the pages may call, in the order of the dispatcher's table.
const std::vector<CommandSpec>& command_table();
// Whether name is one of them (exact, case-sensitive bytes).
bool in_command_table(std::string_view name);

// Reads the arguments of `command` from the call, in table order; the first
// failure is the shell's argument error (never echoing the offending value).
Result<Args> read_args(const CommandSpec& command, Call& call, App* app);

class Dispatcher {
 public:
  using SyncBody = std::function<CallResult(const Args&, CommandContext&)>;
  // Runs on a task of the runtime; answers through respond, from any thread.
  using AsyncBody = std::function<void(Args, CommandContext, Respond)>;

  // Throws std::logic_error for an unknown name or the wrong mode.
  void set_sync(std::string_view name, SyncBody body);
  void set_async(std::string_view name, AsyncBody body);

  // False when the name is not a command with a body: the caller answers
  // "Command X not found".
  bool invoke(Call call, App& app, Respond respond);

 private:
  struct Entry {
    const CommandSpec* command;
    SyncBody sync;
    AsyncBody async;
  };
  Entry& entry(std::string_view name, RunMode mode);
  std::unordered_map<std::string_view, Entry> m_entries;
};

}  // namespace mavo
