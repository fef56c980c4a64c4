#include "modules/video/krovideo.h"

#include "commandtable.h"
#include "modules/quicktime/quicktimecocoa.h"
#include "modules/viewcommands.h"
#include "objecttable.h"
#include "textarg.h"
#include "vornform.h"

namespace kroVideo
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

ObjectTable<QuickTimeCocoa> g_mVideo;

template <class Body> kroVariant OnView(kroVariant* argv, Body body)
{
    return WithLiveView(g_mVideo, argv[0], body);
}

// The object is kept (and its id answered) even when the file is no movie:
// it then has no view, and every command on it does nothing.
kroVariant create(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return WithCallingForm(info,
                           [&](VornForm& form)
                           {
                               wxRect rect;
                               if (!ViewRect(form, argv[0], argv[1], argv[2], argv[3], rect))
                                   return NeutralResult();
                               auto video = std::make_shared<QuickTimeCocoa>();
                               const int32_t id = g_mVideo.Add(video);
                               video->open(&form, rect.x, rect.y, rect.width, rect.height, TextArg(argv[4]));
                               return kroVariantNewInt(id);
                           });
}

kroVariant open(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [&](QuickTimeCocoa& video) { video.load(TextArg(argv[1])); });
}

kroVariant close(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](QuickTimeCocoa& video) { video.close(); });
}

kroVariant play(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](QuickTimeCocoa& video) { video.play(); });
}

kroVariant pause(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](QuickTimeCocoa& video) { video.pause(); });
}

kroVariant stop(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](QuickTimeCocoa& video) { video.stop(); });
}

kroVariant get_volume(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](QuickTimeCocoa& video) { return kroVariantNewDouble(video.get_volume()); });
}

kroVariant set_volume(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv,
                  [&](QuickTimeCocoa& video) { video.set_volume(static_cast<float>(kroVariantGetDouble(argv[1]))); });
}

// The integer time value, through single precision.
kroVariant get_duration(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](QuickTimeCocoa& video)
                  { return kroVariantNewDouble(static_cast<float>(video.get_duration())); });
}

template <int32_t (QuickTimeCocoa::*get)()> constexpr auto Get = IntGetter<QuickTimeCocoa, g_mVideo, get>;
template <void (QuickTimeCocoa::*set)(int)> constexpr auto Set = IntSetter<QuickTimeCocoa, g_mVideo, set>;

constexpr CommandEntry kCommands[] = {
    {"kro.Video.create", create, 5, kNeutralMinusOne, kMainThread},
    {"kro.Video.open", open, 2, kNeutralZero, kOnView},
    {"kro.Video.close", close, 1, kNeutralZero, kOnView},
    {"kro.Video.play", play, 1, kNeutralZero, kOnView},
    {"kro.Video.pause", pause, 1, kNeutralZero, kOnView},
    {"kro.Video.stop", stop, 1, kNeutralZero, kOnView},
    {"kro.Video.get_volume", get_volume, 1, kNeutralZeroDouble, kOnView},
    {"kro.Video.set_volume", set_volume, 2, kNeutralZero, kOnView},
    {"kro.Video.get_duration", get_duration, 1, kNeutralZeroDouble, kOnView},
    {"kro.Video.get_x", Get<&QuickTimeCocoa::get_x>, 1, kNeutralZero, kOnView},
    {"kro.Video.get_y", Get<&QuickTimeCocoa::get_y>, 1, kNeutralZero, kOnView},
    {"kro.Video.get_width", Get<&QuickTimeCocoa::get_width>, 1, kNeutralZero, kOnView},
    {"kro.Video.get_height", Get<&QuickTimeCocoa::get_height>, 1, kNeutralZero, kOnView},
    {"kro.Video.set_x", Set<&QuickTimeCocoa::set_x>, 2, kNeutralZero, kOnView},
    {"kro.Video.set_y", Set<&QuickTimeCocoa::set_y>, 2, kNeutralZero, kOnView},
    {"kro.Video.set_width", Set<&QuickTimeCocoa::set_width>, 2, kNeutralZero, kOnView},
    {"kro.Video.set_height", Set<&QuickTimeCocoa::set_height>, 2, kNeutralZero, kOnView},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    g_mVideo.ClearKeepingIds(); // ids are never handed out twice
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroVideo
