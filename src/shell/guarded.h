#pragma once
// The command boundary: an exception that escapes a command's body is logged
// under the command's name and answered as the internal error, so no call
// goes unanswered and no detail reaches the page.
#include <exception>
#include <string_view>
#include <utility>

#include "core/log.h"
#include "shell/call.h"

namespace mavo {

// Any thread. The body's answer, or the internal error when it threw.
template <class Body>
CallResult guarded(std::string_view name, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    log_error(name, e.what());
    return fail(kInternalError);
  }
}

// Any thread. Runs a body that answers through respond itself; respond gets
// the internal error when it threw.
template <class Body>
void respond_guarded(std::string_view name, const Respond& respond, Body&& body) {
  try {
    std::forward<Body>(body)();
  } catch (const std::exception& e) {
    log_error(name, e.what());
    respond(fail(kInternalError));
  }
}

}  // namespace mavo
