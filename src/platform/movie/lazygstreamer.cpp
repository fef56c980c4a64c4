// libgstreamer and libgstvideo, loaded with the first movie (see
// lazylibrary.h). The library's set-up (gst_init_check) is movie.cpp's, once,
// before its first pipeline; nothing is torn down at exit.
#include "lazylibrary.h"

#include <gst/gst.h>
#include <gst/video/videooverlay.h>

#include <cstdarg>

namespace
{
// Defines, under their real names and signatures, the GStreamer functions that movie.cpp calls, so
// that those calls land here and are handed to the library. Most bodies are one forward that names
// a library and a function. Functions that take an open list of arguments cannot be forwarded that
// way, so they look up plain or va_list counterparts and walk the list themselves. movie.cpp calls
// gst_init_check before it makes its first element, and that order must stay.
constexpr const char* kGst = KRO_SONAME_GSTREAMER;
constexpr const char* kGstVideo = KRO_SONAME_GSTVIDEO;
} // namespace

gboolean gst_init_check(int* argc, char** argv[], GError** error)
{
    KRO_LAZY_FORWARD(kGst, gst_init_check, argc, argv, error);
}

// The GST_BIN cast in movie.cpp expands to this call; the other get_type functions serve casts and
// checks in the same way.
GType gst_bin_get_type(void) { KRO_LAZY_FORWARD(kGst, gst_bin_get_type); }
GstElement* gst_bin_new(const gchar* name) { KRO_LAZY_FORWARD(kGst, gst_bin_new, name); }

// The library's own loop: each element added in turn, up to the null.
void gst_bin_add_many(GstBin* bin, GstElement* element_1, ...)
{
    // Looked up once, at the first call, under the thread-safe start of a local static. A failed
    // lookup is kept as well, so later calls also return without adding anything.
    static auto* const add = kroLazy::Resolve<decltype(gst_bin_add)>(kGst, "gst_bin_add");
    if (!add)
        return;
    va_list args;
    va_start(args, element_1);
    // The null must be the last argument, as nothing else ends the loop. With scale, caps,
    // convert, xsink, nullptr it adds four elements and stops; a null element_1 adds none.
    for (GstElement* element = element_1; element; element = va_arg(args, GstElement*))
        add(bin, element);
    va_end(args);
}

void gst_bus_set_sync_handler(GstBus* bus, GstBusSyncHandler func, gpointer user_data, GDestroyNotify notify)
{
    KRO_LAZY_FORWARD(kGst, gst_bus_set_sync_handler, bus, func, user_data, notify);
}

// The caps of one structure built from the list of fields, as the library
// builds them; null when a field's value cannot be read.
GstCaps* gst_caps_new_simple(const char* media_type, const char* fieldname, ...)
{
    // All three functions are looked up before anything is built, so a missing one cannot leave a
    // structure behind with no caps to own it.
    static auto* const empty = kroLazy::Resolve<decltype(gst_caps_new_empty)>(kGst, "gst_caps_new_empty");
    static auto* const structureFrom =
        kroLazy::Resolve<decltype(gst_structure_new_valist)>(kGst, "gst_structure_new_valist");
    static auto* const append =
        kroLazy::Resolve<decltype(gst_caps_append_structure)>(kGst, "gst_caps_append_structure");
    if (!empty || !structureFrom || !append)
        return nullptr;
    va_list args;
    va_start(args, fieldname);
    // Reads name, type and value until a null name. A fraction takes two values:
    // "pixel-aspect-ratio", its type, 1, 1 stands for 1/1.
    GstStructure* structure = structureFrom(media_type, fieldname, args);
    va_end(args);
    if (!structure)
        return nullptr;
    GstCaps* caps = empty();
    // The caps take ownership of the structure, so it is not freed here; the caller owns the
    // returned caps and must unref them.
    append(caps, structure);
    return caps;
}

gboolean gst_element_add_pad(GstElement* element, GstPad* pad)
{
    KRO_LAZY_FORWARD(kGst, gst_element_add_pad, element, pad);
}
const gchar* gst_element_factory_get_metadata(GstElementFactory* factory, const gchar* key)
{
    KRO_LAZY_FORWARD(kGst, gst_element_factory_get_metadata, factory, key);
}
// The result is null when no installed plug-in provides the element, which MakeVideoSink and
// FromFile check.
GstElement* gst_element_factory_make(const gchar* factoryname, const gchar* name)
{
    KRO_LAZY_FORWARD(kGst, gst_element_factory_make, factoryname, name);
}
// Hands out a reference of its own, which the caller must unref.
GstBus* gst_element_get_bus(GstElement* element) { KRO_LAZY_FORWARD(kGst, gst_element_get_bus, element); }
GstElementFactory* gst_element_get_factory(GstElement* element)
{
    KRO_LAZY_FORWARD(kGst, gst_element_get_factory, element);
}
// Waits at most timeout for a pending state change: Settled asks in slices of 20 ms, while SetSize
// passes 0 to look without waiting.
GstStateChangeReturn gst_element_get_state(GstElement* element, GstState* state, GstState* pending,
                                           GstClockTime timeout)
{
    KRO_LAZY_FORWARD(kGst, gst_element_get_state, element, state, pending, timeout);
}
GstPad* gst_element_get_static_pad(GstElement* element, const gchar* name)
{
    KRO_LAZY_FORWARD(kGst, gst_element_get_static_pad, element, name);
}

// The library's own loop: each element linked to the next, up to the null;
// stops at the first link that fails.
gboolean gst_element_link_many(GstElement* element_1, GstElement* element_2, ...)
{
    static auto* const link = kroLazy::Resolve<decltype(gst_element_link)>(kGst, "gst_element_link");
    if (!link)
        return FALSE;
    gboolean linked = TRUE;
    va_list args;
    va_start(args, element_2);
    // The pair slides along the list: for a, b, c, null it links a to b, then b to c, then reads
    // the null and stops. The old target must be saved in from before the next argument replaces
    // it.
    for (GstElement *from = element_1, *to = element_2; to; from = to, to = va_arg(args, GstElement*))
        if (!link(from, to))
        {
            linked = FALSE;
            // Leaves the loop rather than the function, because va_end must run on this path too.
            // Links made before the failure stay.
            break;
        }
    va_end(args);
    return linked;
}

gboolean gst_element_query_duration(GstElement* element, GstFormat format, gint64* duration)
{
    KRO_LAZY_FORWARD(kGst, gst_element_query_duration, element, format, duration);
}
gboolean gst_element_query_position(GstElement* element, GstFormat format, gint64* cur)
{
    KRO_LAZY_FORWARD(kGst, gst_element_query_position, element, format, cur);
}
gboolean gst_element_seek_simple(GstElement* element, GstFormat format, GstSeekFlags seek_flags, gint64 seek_pos)
{
    KRO_LAZY_FORWARD(kGst, gst_element_seek_simple, element, format, seek_flags, seek_pos);
}
gboolean gst_element_set_locked_state(GstElement* element, gboolean locked_state)
{
    KRO_LAZY_FORWARD(kGst, gst_element_set_locked_state, element, locked_state);
}
GstStateChangeReturn gst_element_set_state(GstElement* element, GstState state)
{
    KRO_LAZY_FORWARD(kGst, gst_element_set_state, element, state);
}

// The returned string belongs to the caller, who frees it with g_free.
gchar* gst_filename_to_uri(const gchar* filename, GError** error)
{
    KRO_LAZY_FORWARD(kGst, gst_filename_to_uri, filename, error);
}
GstPad* gst_ghost_pad_new(const gchar* name, GstPad* target)
{
    KRO_LAZY_FORWARD(kGst, gst_ghost_pad_new, name, target);
}
GType gst_fraction_get_type(void) { KRO_LAZY_FORWARD(kGst, gst_fraction_get_type); }
// The headers' gst_caps_unref and gst_message_unref come down to this function.
void gst_mini_object_unref(GstMiniObject* mini_object) { KRO_LAZY_FORWARD(kGst, gst_mini_object_unref, mini_object); }
gpointer gst_object_ref_sink(gpointer object) { KRO_LAZY_FORWARD(kGst, gst_object_ref_sink, object); }
void gst_object_unref(gpointer object) { KRO_LAZY_FORWARD(kGst, gst_object_unref, object); }

gchar* gst_uri_get_protocol(const gchar* uri) { KRO_LAZY_FORWARD(kGst, gst_uri_get_protocol, uri); }
GType gst_uri_handler_get_type(void) { KRO_LAZY_FORWARD(kGst, gst_uri_handler_get_type); }
gchar* gst_uri_handler_get_uri(GstURIHandler* handler) { KRO_LAZY_FORWARD(kGst, gst_uri_handler_get_uri, handler); }
GstURIType gst_uri_handler_get_uri_type(GstURIHandler* handler)
{
    KRO_LAZY_FORWARD(kGst, gst_uri_handler_get_uri_type, handler);
}

// OnBusMessage puts this question to each message first, and it is answered by the video library,
// not the core one.
gboolean gst_is_video_overlay_prepare_window_handle_message(GstMessage* msg)
{
    KRO_LAZY_FORWARD(kGstVideo, gst_is_video_overlay_prepare_window_handle_message, msg);
}
GType gst_video_overlay_get_type(void) { KRO_LAZY_FORWARD(kGstVideo, gst_video_overlay_get_type); }
void gst_video_overlay_set_window_handle(GstVideoOverlay* overlay, guintptr handle)
{
    KRO_LAZY_FORWARD(kGstVideo, gst_video_overlay_set_window_handle, overlay, handle);
}
