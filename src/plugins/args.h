/*
 * Typed readers look their key up through arg() and test the JSON value before converting it, so a
 * wrong argument comes back as an error the operation can answer with, not as an exception.
 */
#pragma once
// Reading the argument objects of plugin operations. Each reader fails with a
// 400 and a sentence naming the argument.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "shell/call.h"

namespace mavo {

// Null when args is no object or lacks key. An explicit JSON null still gives a pointer; it points
// into args and is valid only as long as that.
inline const json* arg(const json& args, const char* key) {
  return args.is_object() && args.contains(key) ? &args[key] : nullptr;
}

inline Result<std::string> text_arg(const json& args, const char* key) {
  const json* v = arg(args, key);
  if (!v || !v->is_string()) return fail(std::string("The call needs a text value for ") + key + ".", 400);
  return v->get<std::string>();
}

inline Result<std::uint64_t> id_arg(const json& args, const char* key) {
  const json* v = arg(args, key);
  // A non-negative integer may be stored as signed, so both kinds pass: 7 is taken, -1 and 7.0 are
  // refused, and the conversion below cannot wrap.
  if (!v || !(v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0)))
    return fail(std::string("The call needs a whole number for ") + key + ".", 400);
  return v->get<std::uint64_t>();
}

inline Result<bool> bool_arg(const json& args, const char* key) {
  const json* v = arg(args, key);
  if (!v || !v->is_boolean()) return fail(std::string("The call needs true or false for ") + key + ".", 400);
  return v->get<bool>();
}

inline Result<double> number_arg(const json& args, const char* key) {
  const json* v = arg(args, key);
  // Integers pass too: 3 is read as 3.0.
  if (!v || !v->is_number()) return fail(std::string("The call needs a number for ") + key + ".", 400);
  return v->get<double>();
}

// A channel argument, as the command dispatcher reads one.
inline Result<ChannelAddress> channel_arg(const json& args, const char* key) {
  const json* v = arg(args, key);
  auto id = v ? channel_id(*v) : std::nullopt;
  if (!id) return fail(std::string("The call needs a channel for ") + key + ".", 400);
  return *id;
}

}  // namespace mavo
