#pragma once
// Plugin operations ("plugin:<plugin>|<operation>") that the pages call through
// the bridge after the grant check.
#include <functional>
#include <string>
#include <unordered_map>

#include "shell/call.h"

namespace mavo {

class PluginRegistry {
 public:
  // Main thread: short operations. Async: on a task of the runtime.
  using SyncOp = std::function<CallResult(const json& args, CommandContext& ctx)>;
  using AsyncOp = std::function<void(json args, CommandContext ctx, Respond respond)>;

  void add(const std::string& plugin, const std::string& op, SyncOp fn) { m_ops[plugin + "|" + op] = {std::move(fn), {}}; }
  void add_async(const std::string& plugin, const std::string& op, AsyncOp fn) {
    m_ops[plugin + "|" + op] = {{}, std::move(fn)};
  }
  // False when no plugin offers the operation.
  bool invoke(const std::string& plugin, const std::string& op, json args, App& app, const std::string& window,
              Respond respond) const;

 private:
  struct Op {
    SyncOp sync;
    AsyncOp async;
  };
  std::unordered_map<std::string, Op> m_ops;
};

}  // namespace mavo
