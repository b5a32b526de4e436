// The scripted HTTP peer of the gateway tests, built into this area's program too.
#include "tests/net/support/peer.cpp"
