/*
 * Reads the default PulseAudio sink's index and volume, and sets its volume and mute switch, with
 * blocking calls. Each public function builds a Session on its stack, which connects, looks up the
 * sink, sends any change to it by index and disconnects on return. The session turns its own main
 * loop in Until, so callbacks run on the calling thread, inside the wait. No server, no sink and a
 * timeout look alike to the caller.
 */
#include "platform/mixer/mixer.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

#include <chrono>
#include <cmath>

namespace platform::mixer
{
namespace
{
using Clock = std::chrono::steady_clock;
// One budget for a whole session: connecting and the later operations draw on the same two
// seconds.
constexpr auto kPatience = std::chrono::seconds(2);

// Copied out of the library's sink info, which is valid only during its callback.
struct Sink
{
    uint32_t index = 0;
    pa_cvolume volume{};
};

// One connection with its own main loop, run only while a call waits.
class Session
{
public:
    Session() : m_loop(pa_mainloop_new()), m_deadline(Clock::now() + kPatience)
    {
        if (m_loop)
            m_context = pa_context_new(pa_mainloop_get_api(m_loop), "projector");
        if (!m_context ||
            pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        // The wait also ends when the connection fails, so the state is read once more to tell
        // ready from failed.
        m_ready = Until(
                      [this]
                      {
                          const pa_context_state_t state = pa_context_get_state(m_context);
                          return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                      }) &&
                  pa_context_get_state(m_context) == PA_CONTEXT_READY;
    }

    ~Session()
    {
        // The context works through the loop's api, so it must go before the loop.
        if (m_context)
        {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_mainloop_free(m_loop);
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Ready() const { return m_ready; }
    pa_context* Context() const { return m_context; }

    // Runs the loop until the operation has finished; false when it failed
    // to start, the connection broke or the time ran out.
    bool Finish(pa_operation* operation)
    {
        if (!operation)
            return false;
        const bool done = Until(
            [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        // The callback's user pointer leads to a local of the calling method, so it must not run
        // after this wait gives up.
        if (!done)
            pa_operation_cancel(operation);
        const bool finished = done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa_operation_unref(operation);
        return finished;
    }

    std::optional<Sink> DefaultSink()
    {
        struct Answer
        {
            bool found = false;
            Sink sink;
        } answer;
        auto got = [](pa_context*, const pa_sink_info* info, int eol, void* user)
        {
            auto* a = static_cast<Answer*>(user);
            if (eol == 0 && info && !a->found)
            {
                a->found = true;
                a->sink.index = info->index;
                a->sink.volume = info->volume;
            }
        };
        if (!m_ready ||
            !Finish(pa_context_get_sink_info_by_name(m_context, "@DEFAULT_SINK@", got, &answer)) ||
            !answer.found)
            return std::nullopt;
        return answer.sink;
    }

    // Waits for an operation that reports success or failure.
    template <class Start> bool Succeeds(Start start)
    {
        int success = 0;
        auto done = [](pa_context*, int ok, void* user) { *static_cast<int*>(user) = ok; };
        return Finish(start(done, &success)) && success;
    }

private:
    template <class Pred> bool Until(Pred pred)
    {
        while (!pred())
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - Clock::now());
            // A remainder of zero or less must stop here, as a negative timeout would make the
            // poll wait forever. The full two seconds are 2,000,000 microseconds, which fits an
            // int.
            if (left.count() <= 0 ||
                pa_mainloop_prepare(m_loop, static_cast<int>(left.count())) < 0 ||
                pa_mainloop_poll(m_loop) < 0 || pa_mainloop_dispatch(m_loop) < 0)
                return false;
            // The same dispatch may have both completed the wait and lost the connection, so the
            // predicate decides once more.
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
                return pred();
        }
        return true;
    }

    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    Clock::time_point m_deadline;
    bool m_ready = false;
};
} // namespace

uint32_t DefaultOutput()
{
    Session session;
    const std::optional<Sink> sink = session.DefaultSink();
    // Shifted by one so that 0 can mean no sink: sink 0 answers 1.
    return sink ? sink->index + 1 : 0;
}

std::optional<double> Level()
{
    Session session;
    const std::optional<Sink> sink = session.DefaultSink();
    if (!sink)
        return std::nullopt;
    // The loudest channel counts: 32768 and 65536 give 65536 / 65536 = 1.0. An amplified sink
    // gives more than 1.
    return static_cast<double>(pa_cvolume_max(&sink->volume)) / PA_VOLUME_NORM;
}

bool SetLevel(double level)
{
    // Written this way round to refuse NaN as well as negative levels.
    if (!(level >= 0))
        return false;
    Session session;
    std::optional<Sink> sink = session.DefaultSink();
    if (!sink)
        return false;
    // Capped while still a double, since casting a value beyond pa_volume_t's range is undefined.
    // Level 0.5 gives 32768, and channels at 65536 and 32768 then scale to 32768 and 16384.
    const double raw =
        std::min(std::round(level * PA_VOLUME_NORM), static_cast<double>(PA_VOLUME_MAX));
    pa_cvolume_scale(&sink->volume, static_cast<pa_volume_t>(raw));
    pa_context* context = session.Context();
    const uint32_t index = sink->index;
    const pa_cvolume* volume = &sink->volume;
    // Unmutes only once the new volume is set, so a muted sink is not heard at its old level. If
    // unmuting fails, the answer is false although the volume has changed.
    return session.Succeeds(
               [&](pa_context_success_cb_t cb, void* user)
               { return pa_context_set_sink_volume_by_index(context, index, volume, cb, user); }) &&
           session.Succeeds(
               [&](pa_context_success_cb_t cb, void* user)
               { return pa_context_set_sink_mute_by_index(context, index, 0, cb, user); });
}

bool SetMuted(bool muted)
{
    Session session;
    const std::optional<Sink> sink = session.DefaultSink();
    if (!sink)
        return false;
    pa_context* context = session.Context();
    return session.Succeeds(
        [&](pa_context_success_cb_t cb, void* user)
        { return pa_context_set_sink_mute_by_index(context, sink->index, muted, cb, user); });
}
} // namespace platform::mixer
