/*
 * Records from, plays into and measures sound on a PulseAudio server. The recording and playing
 * calls pass no server name, so libpulse takes the one PULSE_SERVER names. They use the blocking
 * simple API with one shared sample format, while the latency query drives its own main loop
 * because it needs the asynchronous API. Recorded samples go as plain vectors to the level and
 * frequency measurements, and failures come back as a return value plus an optional error text.
 */
#include "pulse.h"

#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
// One frame is one int16_t, so the sample vectors go to the library as raw bytes, sized by
// sizeof(int16_t).
const pa_sample_spec kSpec = {PA_SAMPLE_S16LE, kPulseRate, 1};

// An unset variable and an empty one look the same to callers, so both count as missing.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

void SetError(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
}

// unique_ptr does not call its deleter on null, so a failed pa_simple_new needs no special case.
struct SimpleCloser
{
    void operator()(pa_simple* s) const { pa_simple_free(s); }
};
} // namespace

std::string PulseMissing()
{
    if (Env("PULSE_SERVER").empty())
        return "PULSE_SERVER is not set (scripts/test starts the PulseAudio test server)";
    if (Env("KRO_PULSE_MONITOR").empty() || Env("KRO_PULSE_SOURCE").empty())
        return "KRO_PULSE_MONITOR or KRO_PULSE_SOURCE is not set";
    return "";
}

std::vector<int16_t> RecordSource(const std::string& source, int ms, std::string* error)
{
    // A negative ms would turn into a huge size_t, hence the clamp to 0. 800 ms gives 800 * 44100
    // / 1000 = 35280 samples.
    std::vector<int16_t> samples(static_cast<size_t>(std::max(ms, 0)) * kPulseRate / 1000);
    // Small fragments: the first samples come at once, not after a default-sized buffer filled.
    pa_buffer_attr attr{};
    // The value -1 leaves the maximum buffer length to the server.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20 * 1000, &kSpec));
    int err = 0;
    std::unique_ptr<pa_simple, SimpleCloser> s(pa_simple_new(nullptr, "kro tests", PA_STREAM_RECORD,
                                                             source.c_str(), "record", &kSpec, nullptr,
                                                             &attr, &err));
    if (!s)
    {
        SetError(error, "recording " + source + ": " + pa_strerror(err));
        return {};
    }
    // The read blocks until the whole vector is filled. With ms of 0 or less there is nothing to
    // read, and the result is empty without an error.
    if (!samples.empty() && pa_simple_read(s.get(), samples.data(), samples.size() * sizeof(int16_t), &err) < 0)
    {
        SetError(error, "reading " + source + ": " + pa_strerror(err));
        return {};
    }
    return samples;
}

double SourceLatency(const std::string& source)
{
    // Stays -1 unless the source info callback below overwrites it.
    double latency = -1;
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "kro tests");
    // Runs the loop until done() holds. Each pass blocks for an event, and a negative result means
    // the loop failed or quit.
    const auto until = [loop](auto done)
    {
        while (!done())
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0)
                return false;
        return true;
    };
    // The wait also ends when the connection fails, so the state must be checked for READY once
    // more afterwards.
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
        until([context] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ||
                                 pa_context_get_state(context) == PA_CONTEXT_READY; }) &&
        pa_context_get_state(context) == PA_CONTEXT_READY)
    {
        const auto got = [](pa_context*, const pa_source_info* info, int eol, void* to)
        {
            // The callback also runs once to close the list, with eol set and no info. Latency
            // comes in microseconds: 250000 becomes 0.25 s.
            if (info && eol == 0)
                *static_cast<double*>(to) = info->latency / 1e6;
        };
        if (pa_operation* op = pa_context_get_source_info_by_name(context, source.c_str(), got, &latency))
        {
            until([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
            pa_operation_unref(op);
        }
    }
    // The context works through the loop's API, so it must go before the loop is freed.
    if (context)
    {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return latency;
}

double Rms(const std::vector<int16_t>& samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (int16_t v : samples)
        sum += static_cast<double>(v) * v;
    // Dividing by 32768 maps full scale to 1: samples that are all 16384 give 0.5.
    return std::sqrt(sum / samples.size()) / 32768.0;
}

double ToneHz(const std::vector<int16_t>& samples)
{
    long first = -1, last = -1, crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
    {
        // Zero counts as positive, so digital silence has no crossings.
        if ((samples[i - 1] < 0) != (samples[i] < 0))
        {
            if (first < 0)
                first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++crossings;
        }
    }
    // Three crossings enclose one full period. If they span 44 samples, the result is 2 / 2.0 *
    // 44100 / 44, about 1002 Hz.
    if (crossings < 3)
        return 0;
    // Two crossings a period.
    return (crossings - 1) / 2.0 * kPulseRate / static_cast<double>(last - first);
}

double RecordMonitorRms(int ms, std::string* error)
{
    const std::string monitor = Env("KRO_PULSE_MONITOR");
    if (monitor.empty())
    {
        SetError(error, "KRO_PULSE_MONITOR is not set");
        return -1;
    }
    std::vector<int16_t> samples = RecordSource(monitor, ms, error);
    // An empty result is a failure only if samples were asked for; otherwise Rms answers 0.
    if (samples.empty() && ms > 0)
        return -1;
    return Rms(samples);
}

bool PlayTone(double hz, double amplitude, int ms, std::string* error)
{
    std::vector<int16_t> tone(static_cast<size_t>(std::max(ms, 0)) * kPulseRate / 1000);
    // An amplitude of 1 peaks at 32767, the largest int16_t, so callers must not go above 1.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hz * i / kPulseRate)));
    int err = 0;
    std::unique_ptr<pa_simple, SimpleCloser> s(pa_simple_new(nullptr, "kro tests", PA_STREAM_PLAYBACK, nullptr,
                                                             "tone", &kSpec, nullptr, nullptr, &err));
    if (!s)
    {
        SetError(error, std::string("playing: ") + pa_strerror(err));
        return false;
    }
    // Writing only queues the sound. Without the drain, closing the stream could cut off its end.
    if (pa_simple_write(s.get(), tone.data(), tone.size() * sizeof(int16_t), &err) < 0 ||
        pa_simple_drain(s.get(), &err) < 0)
    {
        SetError(error, std::string("playing: ") + pa_strerror(err));
        return false;
    }
    return true;
}
