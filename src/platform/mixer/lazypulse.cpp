// libpulse, loaded with the first master-volume call (see lazylibrary.h). The
// library has no process-wide set-up: each call makes its own connection, and
// without the library pa_mainloop_new answers null, which mixer.cpp takes as
// no server.
#include "lazylibrary.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/volume.h>

namespace
{
// Every forward below names this one library, because the loops, contexts and operations that one
// function makes are handed to the others.
constexpr const char* kPulse = KRO_SONAME_PULSE;
} // namespace

pa_mainloop* pa_mainloop_new(void) { KRO_LAZY_FORWARD(kPulse, pa_mainloop_new); }
void pa_mainloop_free(pa_mainloop* m) { KRO_LAZY_FORWARD(kPulse, pa_mainloop_free, m); }
pa_mainloop_api* pa_mainloop_get_api(pa_mainloop* m) { KRO_LAZY_FORWARD(kPulse, pa_mainloop_get_api, m); }
// The timeout counts microseconds, and a negative one waits without end. One turn of the loop is
// prepare, poll, dispatch, in that order.
int pa_mainloop_prepare(pa_mainloop* m, int timeout) { KRO_LAZY_FORWARD(kPulse, pa_mainloop_prepare, m, timeout); }
int pa_mainloop_poll(pa_mainloop* m) { KRO_LAZY_FORWARD(kPulse, pa_mainloop_poll, m); }
int pa_mainloop_dispatch(pa_mainloop* m) { KRO_LAZY_FORWARD(kPulse, pa_mainloop_dispatch, m); }

pa_context* pa_context_new(pa_mainloop_api* mainloop, const char* name)
{
    KRO_LAZY_FORWARD(kPulse, pa_context_new, mainloop, name);
}
int pa_context_connect(pa_context* c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api)
{
    KRO_LAZY_FORWARD(kPulse, pa_context_connect, c, server, flags, api);
}
void pa_context_disconnect(pa_context* c) { KRO_LAZY_FORWARD(kPulse, pa_context_disconnect, c); }
void pa_context_unref(pa_context* c) { KRO_LAZY_FORWARD(kPulse, pa_context_unref, c); }
pa_context_state_t pa_context_get_state(const pa_context* c) { KRO_LAZY_FORWARD(kPulse, pa_context_get_state, c); }

// The answer comes through cb while the loop dispatches, so userdata must live until the operation
// has finished or been cancelled. The caller owns the returned operation and must unref it.
pa_operation* pa_context_get_sink_info_by_name(pa_context* c, const char* name, pa_sink_info_cb_t cb, void* userdata)
{
    KRO_LAZY_FORWARD(kPulse, pa_context_get_sink_info_by_name, c, name, cb, userdata);
}
pa_operation* pa_context_set_sink_volume_by_index(pa_context* c, uint32_t idx, const pa_cvolume* volume,
                                                  pa_context_success_cb_t cb, void* userdata)
{
    KRO_LAZY_FORWARD(kPulse, pa_context_set_sink_volume_by_index, c, idx, volume, cb, userdata);
}
pa_operation* pa_context_set_sink_mute_by_index(pa_context* c, uint32_t idx, int mute, pa_context_success_cb_t cb,
                                                void* userdata)
{
    KRO_LAZY_FORWARD(kPulse, pa_context_set_sink_mute_by_index, c, idx, mute, cb, userdata);
}

pa_operation_state_t pa_operation_get_state(const pa_operation* o)
{
    KRO_LAZY_FORWARD(kPulse, pa_operation_get_state, o);
}
// Cancelling stops the callback but keeps the caller's reference, so an unref must still follow.
void pa_operation_cancel(pa_operation* o) { KRO_LAZY_FORWARD(kPulse, pa_operation_cancel, o); }
void pa_operation_unref(pa_operation* o) { KRO_LAZY_FORWARD(kPulse, pa_operation_unref, o); }

pa_volume_t pa_cvolume_max(const pa_cvolume* a) { KRO_LAZY_FORWARD(kPulse, pa_cvolume_max, a); }
// Rewrites v in place, keeping the ratio between its channels.
pa_cvolume* pa_cvolume_scale(pa_cvolume* v, pa_volume_t max) { KRO_LAZY_FORWARD(kPulse, pa_cvolume_scale, v, max); }
