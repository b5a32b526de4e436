// The gateway tests' scripted peer, shared rather than copied.
#include "tests/net/support/peer.cpp"  // NOLINT(bugprone-suspicious-include)
