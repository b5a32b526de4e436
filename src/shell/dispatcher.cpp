/*
 * Routes a page's command call to the body registered for it, after checking its arguments against
 * one static table. Registration goes through entry, which ties a body to its table row; invoke
 * then finds the row by name, lets read_args build the Args and runs the body, at once for Sync
 * commands or on a runtime task for Async ones. Bodies therefore see only arguments of the listed
 * types. The entry map has no lock, so registering must not overlap with calls.
 */
#include "shell/dispatcher.h"

#include <algorithm>

#include <stdexcept>

#include "shell/app.h"
#include "shell/guarded.h"

namespace mavo {
namespace {

using enum ArgType;

// Names the type alone and leaves the value out, because these words end up in error sentences and
// an argument may be a secret, such as the key of secret_set.
std::string type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::number_float: return "a floating point number";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return v.get<double>() < 0 ? "a negative integer" : "an integer";
    default: return "an unexpected value";
  }
}

// For the number 7 where text is due this gives "invalid type: an integer, expected a string".
std::string expected(const json& v, const char* what) { return "invalid type: " + type_name(v) + ", expected " + what; }

bool is_unsigned(const json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

// Empty string: the value fits the type; otherwise the reader's reason.
std::string check_value(const json& v, ArgType type) {
  switch (type) {
    case Text:
    case OptText: return v.is_string() ? "" : expected(v, "a string");
    case Bool:
    case OptBool: return v.is_boolean() ? "" : expected(v, "a boolean");
    case U64:
    case OptU64: return is_unsigned(v) ? "" : expected(v, "an unsigned 64-bit integer");
    case OptU32:
      if (!is_unsigned(v)) return expected(v, "an unsigned 32-bit integer");
      // The sign was ruled out above, so reading 64 bits cannot turn -1 into a huge number.
      // 4294967295 still passes; 4294967296 gets the range sentence rather than the type one.
      return v.get<std::uint64_t>() > 4294967295ULL ? "number out of range, expected an unsigned 32-bit integer" : "";
    case Number: return v.is_number() ? "" : expected(v, "a number");
    // An empty list passes. The first item that is not a string decides the error.
    case TextList:
      if (!v.is_array()) return expected(v, "a list of strings");
      for (const auto& item : v)
        if (!item.is_string()) return expected(item, "a string") + " in the list";
      return "";
    // Checks the types of the known fields only, not what the url or method says. The four named
    // fields are required; headers, body and timeoutMs may be missing or null, while auth may be
    // missing but not null.
    case HttpRequest: {
      if (!v.is_object()) return expected(v, "an HttpRequest object");
      for (const char* field : {"id", "provider", "url", "method"}) {
        if (!v.contains(field)) return std::string("missing field `") + field + "`";
        if (!v[field].is_string()) return std::string("field `") + field + "`: " + expected(v[field], "a string");
      }
      if (v.contains("headers") && !v["headers"].is_null()) {
        if (!v["headers"].is_object()) return "field `headers`: " + expected(v["headers"], "a map of strings");
        for (const auto& [name, value] : v["headers"].items())
          if (!value.is_string()) return "field `headers`: " + expected(value, "a string");
      }
      if (v.contains("body") && !v["body"].is_null() && !v["body"].is_string())
        return "field `body`: " + expected(v["body"], "a string");
      if (v.contains("auth") && !v["auth"].is_boolean()) return "field `auth`: " + expected(v["auth"], "a boolean");
      if (v.contains("timeoutMs") && !v["timeoutMs"].is_null() && !is_unsigned(v["timeoutMs"]))
        return "field `timeoutMs`: " + expected(v["timeoutMs"], "an unsigned 64-bit integer");
      return "";
    }
    // read_args resolves channel references itself and does not bring them here.
    case ChannelRef: return "";
  }
  // Reached only by a value outside the enum: the switch has no default, so a compiler can warn
  // when a new type lacks a case.
  return "unknown argument type";
}

// A new optional type must be added here too, or read_args will treat a missing value as an error.
bool optional_type(ArgType type) { return type == OptText || type == OptBool || type == OptU64 || type == OptU32; }

}  // namespace

// Built once on first use and then left unchanged, which other code relies on: entries keep
// pointers to these rows, and the map's keys view their names. The columns are name, run mode, raw
// body and arguments. Raw body rows list no arguments, since read_args returns before it would
// look at them.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      {"http_stream", RunMode::Async, false, {{"req", HttpRequest}, {"onEvent", ChannelRef}}},
      {"http_cancel", RunMode::Sync, false, {{"id", Text}}},
      {"secret_set", RunMode::Async, false, {{"provider", Text}, {"key", Text}, {"baseUrl", OptText}}},
      {"secret_status", RunMode::Async, false, {{"provider", Text}}},
      {"secret_delete", RunMode::Async, false, {{"provider", Text}}},
      {"ollama_start", RunMode::Async, false, {{"lookOnly", OptBool}}},
      {"launch_approved_app", RunMode::Sync, false, {{"path", Text}}},
      {"app_display_name", RunMode::Sync, false, {{"path", Text}}},
      {"open_panel", RunMode::Sync, false, {{"route", OptText}}},
      {"sync_tray", RunMode::Sync, false, {{"paused", Bool}, {"awarenessPaused", OptBool}}},
      {"set_click_through", RunMode::Sync, false, {{"enabled", Bool}}},
      {"companion_drawn", RunMode::Sync, false, {{"part", Text}}},
      {"stt_status", RunMode::Async, false, {{"model", Text}}},
      {"stt_unload", RunMode::Sync, false, {}},
      {"stt_transcribe", RunMode::Async, true, {}},
      {"stt_download", RunMode::Async, false, {{"model", Text}, {"onProgress", ChannelRef}}},
      {"stt_cloud_transcribe", RunMode::Async, true, {}},
      {"tts_voices", RunMode::Async, false, {}},
      {"tts_warmup", RunMode::Async, false, {{"voice", OptText}}},
      {"tts_synthesize",
       RunMode::Async,
       false,
       {{"text", Text}, {"voice", OptText}, {"rate", Number}, {"pitch", Number}, {"generation", U64}}},
      {"tts_cancel", RunMode::Sync, false, {{"generation", U64}}},
      {"web_fetch", RunMode::Async, false, {{"id", Text}, {"url", Text}}},
      {"web_fetch_cancel", RunMode::Sync, false, {{"id", Text}}},
      {"open_web", RunMode::Sync, false, {{"url", Text}}},
      {"awareness_set", RunMode::Sync, false, {{"enabled", Bool}, {"includeTitles", Bool}, {"excludedExes", TextList}}},
      {"capture_screen", RunMode::Async, false, {{"maxWidth", OptU32}, {"hideAll", OptBool}}},
      {"system_info", RunMode::Sync, false, {}},
      {"process_memory", RunMode::Sync, false, {}},
      {"fullscreen_busy", RunMode::Sync, false, {}},
      {"system_gl_renderer", RunMode::Async, false, {}},
      {"data_export", RunMode::Async, false, {{"path", Text}, {"onProgress", ChannelRef}}},
  };
  return table;
}

// The call is not const because a raw body is moved out of it, so read each call only once. With a
// null app, channel references are still checked but no Channel is made.
Result<Args> read_args(const CommandSpec& command, Call& call, App* app) {
  Args args;
  args.headers = call.headers;
  if (command.raw_body) {
    // has_raw tells an empty raw body from a call that sent JSON, as raw is empty in both cases.
    if (auto* raw = std::get_if<std::string>(&call.payload)) args.raw = std::move(*raw), args.has_raw = true;
    else args.values = std::get<json>(call.payload);
    return args;
  }
  const std::string name = command.name;
  for (const auto& arg : command.args) {
    const std::string key = arg.key;
    const json* payload = std::get_if<json>(&call.payload);
    if (!payload) return fail("command " + name + " expected a value for key " + key + " but the IPC call used a bytes payload", 400);
    // A payload that is not an object counts as having no keys, so a command with only optional
    // arguments still accepts it.
    const json* value = payload->is_object() && payload->contains(key) ? &(*payload)[key] : nullptr;
    // For tts_warmup, a missing voice and a null voice are both skipped, and has("voice") is then
    // false. A missing required key gets the sentence below, whereas a null one goes on to
    // check_value and fails as "invalid type: null".
    if (!value || (value->is_null() && optional_type(arg.type))) {
      if (optional_type(arg.type)) continue;
      return fail("command " + name + " missing required key " + key, 400);
    }
    if (arg.type == ChannelRef) {
      auto id = channel_id(*value);
      if (!id) return fail("invalid args `" + key + "` for command `" + name + "`: expected a channel reference", 400);
      // The channel takes its window from the call, not from the arguments, so a page cannot name
      // another window's channel.
      if (app) args.channels[key] = std::make_shared<mavo::Channel>(*app, call.window, *id);
      continue;
    }
    if (auto reason = check_value(*value, arg.type); !reason.empty())
      return fail("invalid args `" + key + "` for command `" + name + "`: " + reason, 400);
    // Only keys from the table are copied; extra ones the page sent are dropped without an error.
    args.values[key] = *value;
  }
  return args;
}

// Finds or creates the entry for a table row. The mode check matters because invoke picks the body
// by the row's mode: a body stored under the other mode would leave the one it calls empty.
Dispatcher::Entry& Dispatcher::entry(std::string_view name, RunMode mode) {
  for (const auto& command : command_table()) {
    if (command.name != name) continue;
    if (command.mode != mode) throw std::logic_error("wrong run mode for command: " + std::string(name));
    // Keyed by the table's own name, not the parameter: the map holds views, and the caller's
    // string may be gone after this call.
    auto& e = m_entries[command.name];
    e.command = &command;
    return e;
  }
  throw std::logic_error("no such command: " + std::string(name));
}

void Dispatcher::set_sync(std::string_view name, SyncBody body) { entry(name, RunMode::Sync).sync = std::move(body); }
void Dispatcher::set_async(std::string_view name, AsyncBody body) { entry(name, RunMode::Async).async = std::move(body); }

// Also true for a listed command that has no body yet, for which invoke returns false.
bool in_command_table(std::string_view name) {
  const auto& table = command_table();
  return std::any_of(table.begin(), table.end(), [name](const CommandSpec& c) { return name == c.name; });
}

// When this returns false, respond has not been called and the caller owes the page an answer.
// When it returns true, a Sync command has already answered, while an Async one may answer later
// from another thread.
bool Dispatcher::invoke(Call call, App& app, Respond respond) {
  auto it = m_entries.find(call.name);  // exact, case-sensitive bytes
  if (it == m_entries.end()) return false;
  const Entry& e = it->second;
  if (e.command->mode == RunMode::Sync) {
    // The arguments are read inside the guarded function, so reading them and running the body are
    // covered alike.
    respond(guarded(e.command->name, [&]() -> CallResult {
      auto args = read_args(*e.command, call, &app);
      if (!args) return args.error();
      CommandContext ctx{app, call.window};
      return e.sync(args.value(), ctx);
    }));
    return true;
  }
  // The task outlives this call, so it owns the call and copies of the body and respond. The
  // command pointer may be shared because the table is static; app is a reference and must outlive
  // the task. The lambda is mutable so that read_args can move the raw body out.
  app.runtime().spawn([&app, command = e.command, body = e.async, call = std::move(call), respond]() mutable {
    respond_guarded(command->name, respond, [&] {
      auto args = read_args(*command, call, &app);
      // Bad arguments are answered here and the body does not run; otherwise answering passes to
      // the body, through the same respond.
      if (!args) return respond(args.error());
      body(std::move(args.value()), CommandContext{app, call.window}, respond);
    });
  });
  return true;
}

}  // namespace mavo
