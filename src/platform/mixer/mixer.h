// The master volume of the default sound output: the default sink of the
// PulseAudio server (PipeWire serves the same protocol). Every call makes
// a short connection of its own, so any thread may call; a server that is
// not running is never started for us, and a call gives up after two
// seconds when the server does not answer.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::mixer
{
// The default sink's index plus one; 0 when there is no server or no sink.
uint32_t DefaultOutput();
// The default sink's level, its loudest channel: 1.0 is 100 %, and a sink
// may be louder. None without a server or a sink.
std::optional<double> Level();
// Sets the loudest channel to level (1.0 is 100 %), keeping the balance
// between channels, and unmutes. False when nothing was changed.
bool SetLevel(double level);
// Mutes or unmutes the default sink; its level stays.
bool SetMuted(bool muted);
} // namespace platform::mixer
