// A slow link to the X server for the toolkit of a test process: a relay on
// a display number of its own that holds each request back a while before
// passing it on (answers and events come back at once), so that a command
// that answers before the server has carried out its request is caught
// every time by a client with a direct connection.
#pragma once

#include <chrono>

namespace slowlink
{
// Starts the relay for the display DISPLAY names and points DISPLAY at it;
// the server's own name goes to KRO_TEST_SERVER_DISPLAY. Call before the
// toolkit opens its connection. False when it could not start.
bool Route();
// How long each request is held back from now on (none at first).
void SetDelay(std::chrono::milliseconds delay);
} // namespace slowlink
