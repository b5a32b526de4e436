#pragma once
// How the host's sentences name this system's pieces, so that another
// platform changes its words here only. The front end keeps its own table in
// core/platform-texts.ts.

namespace mavo::platform::wording {

// Starts a speech worker failure; the synthesizer's own text follows.
inline constexpr const char* kSpeechError = "espeak-ng speech: ";
// Starts a failure of the store that keeps the API keys; its own text follows.
inline constexpr const char* kKeyStoreError = "System keyring error: ";
// A keyring call refused because earlier ones still wait on the keyring.
inline constexpr const char* kKeyStoreBusy = "The system keyring is still busy with earlier requests; try again in a moment.";

}  // namespace mavo::platform::wording
