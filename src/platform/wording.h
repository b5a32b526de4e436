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
// A keyring call answered without the keyring, which let an earlier call time
// out, each telling what could not be done: a key read, a status read, a
// save and a removal.
inline constexpr const char* kKeyStoreNotAnswering =
    "The system keyring isn't answering, so Mavo couldn't use the saved key. Try again in a moment.";
inline constexpr const char* kKeyStoreNotAnsweringStatus =
    "The system keyring isn't answering, so Mavo can't tell whether a key is saved. Try again in a moment.";
inline constexpr const char* kKeyStoreNotAnsweringNotSaved =
    "The system keyring isn't answering, so the key was not saved. Try again in a moment.";
inline constexpr const char* kKeyStoreNotAnsweringNotRemoved =
    "The system keyring isn't answering, so the saved key was not removed. Try again in a moment.";

}  // namespace mavo::platform::wording
