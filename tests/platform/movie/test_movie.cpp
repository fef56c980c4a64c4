// Which elements a movie refuses as they are added: sources of anything but
// a local file.
#include "platform/movie/movie.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

namespace
{
// A row drives one element: the factory that makes it, an optional property set as a string, and
// the answer expected from ReachesNetwork.
struct Case
{
    const char* factory;
    const char* property; // null: none set
    const char* value;
    bool refused;
};

TEST(MovieElements, OnlySourcesOfLocalFilesAreAccepted)
{
    // Elements can only be made once GStreamer is initialised, so a failure here ends the test at
    // once.
    ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
    const Case cases[] = {
        {"filesrc", "location", "/tmp/movie.mp4", false},
        {"giosrc", "location", "file:///tmp/movie.mp4", false},
        {"giosrc", "location", "http://127.0.0.1:9/movie.mp4", true},
        {"souphttpsrc", "location", "http://127.0.0.1:9/movie.mp4", true},
        {"souphttpsrc", nullptr, nullptr, true},
        {"rtspsrc", "location", "rtsp://127.0.0.1:9/movie", true},
        {"udpsrc", nullptr, nullptr, true},
        {"tcpclientsrc", nullptr, nullptr, true},
        {"fakesrc", nullptr, nullptr, false},
        {"queue", nullptr, nullptr, false},
        {"qtdemux", nullptr, nullptr, false},
    };
    for (const Case& c : cases)
    {
        GstElement* element = gst_element_factory_make(c.factory, nullptr);
        if (!element)
        {
            // A missing plugin fails its own row, and the remaining rows still run.
            ADD_FAILURE() << c.factory << " is not installed";
            continue;
        }
        // gst_element_factory_make hands back a floating reference. Sinking it makes the test an
        // owner, balanced by the unref below.
        gst_object_ref_sink(element);
        if (c.property)
            g_object_set(element, c.property, c.value, nullptr);
        // A null value is shown as empty text.
        EXPECT_EQ(platform::Movie::ReachesNetwork(element), c.refused) << c.factory << " " << (c.value ? c.value : "");
        gst_object_unref(element);
    }
}
} // namespace
