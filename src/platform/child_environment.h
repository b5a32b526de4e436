#pragma once
// What the programs Mavo starts (the model server, the user's approved apps,
// the handler of a link) inherit of her environment: the one she was started
// with, less the variables set for her own run (how her pages are painted),
// which would make the user's browser paint as she does.
#include <string>
#include <vector>

namespace mavo::platform {

// Where the launcher names the variables it set for her run, separated by
// spaces; the web processes read them, her children never get them.
inline constexpr char kOwnVariables[] = "MAVO_OWN_VARIABLES";

// Pure. The entries of env ("NAME=value", null-terminated) a child gets:
// all but the variables kOwnVariables names, itself, and the start-up
// notice of her own start (DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN), which
// the toolkit takes up and is no child's.
std::vector<std::string> environment_for_children(char* const* env);

// Any thread. environment_for_children of the environment as it was at the
// first call, which start-up makes before anything sets a variable.
const std::vector<std::string>& child_environment();

// For an exec call: pointers into child_environment(), null-terminated.
std::vector<char*> child_environment_block();

}  // namespace mavo::platform
