// The tests' PulseAudio server (scripts/services.d/10-pulseaudio.sh): what
// reached its null sink is read back from the sink's monitor.
//
// Tests that record the monitor should hold the CTest resource lock
// "pulse_sink", so that another test's sound does not count as theirs:
//   set_property(TEST name APPEND PROPERTY RESOURCE_LOCK pulse_sink)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kPulseRate = 44100; // recordings and tones: mono, 16-bit, this rate

// Empty when the test server is there, else why not (for GTEST_SKIP).
std::string PulseMissing();

// Mono samples of `source` over ms milliseconds; empty when recording failed
// (the reason in *error). The monitor of the idle sink can take up to 2 s
// more to hand over its first samples (nothing played is lost meanwhile);
// the sine source hands over up to 2 s at once.
std::vector<int16_t> RecordSource(const std::string& source, int ms, std::string* error = nullptr);

// The latency the server reports for `source` now, in seconds (what it holds
// that it has not handed over yet); -1 when it cannot tell.
double SourceLatency(const std::string& source = "@DEFAULT_SOURCE@");

// RMS in [0,1] of samples (0 for none).
double Rms(const std::vector<int16_t>& samples);
// Frequency of a tone in samples from its zero crossings, over the span
// between the first and the last crossing (silence around it does not count);
// 0 when there is no tone.
double ToneHz(const std::vector<int16_t>& samples);

// RMS in [0,1] of the sink's monitor (KRO_PULSE_MONITOR) over ms
// milliseconds, recorded while something else plays; -1 when recording failed.
double RecordMonitorRms(int ms, std::string* error = nullptr);

// Plays a sine tone into the default sink and waits until it has played;
// false when playing failed (the reason in *error).
bool PlayTone(double hz, double amplitude, int ms, std::string* error = nullptr);
