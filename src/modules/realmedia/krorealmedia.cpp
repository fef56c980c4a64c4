/*
 * Registers the kro.RealMedia command names with no player behind them. The rows share one
 * handler, FixedAnswer, and differ in the neutral value they name. Initialise adds the table to
 * the module record and Shutdown resets that record.
 */
#include "modules/realmedia/krorealmedia.h"

#include "commandtable.h"

namespace kroRealMedia
{
namespace
{
// Declared ahead because g_module needs their addresses before kCommands exists.
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// The player these commands drove does not exist here: every one answers
// its fixed value, whatever the arguments.
constexpr CommandEntry kCommands[] = {
    {"kro.RealMedia.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.RealMedia.close", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.fullscreen", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.hide", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.mute", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.normalSize", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.pause", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.play", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.show", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.stop", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.get_duration", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.get_height", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.set_height", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.get_isInstalled", FixedAnswer, kAnyArgs, kNeutralFalse},
    {"kro.RealMedia.get_position", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.set_position", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.get_visible", FixedAnswer, kAnyArgs, kNeutralFalse},
    {"kro.RealMedia.set_visible", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.get_width", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.set_width", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.get_x", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.set_x", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.get_y", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.RealMedia.set_y", FixedAnswer, kAnyArgs, kNeutralZero},
};

bool Initialise()
{
    // A script can notice the missing player in two ways: create names the same minus-one value as
    // a failed kro.QuickTime.create, and get_isInstalled names false. The rows accept any
    // arguments, so a script that goes on with that id still gets its fixed values.
    AddCommands<kCommands>(g_module);
    return true;
}

// There is no object table to clear, unlike in kroQuickTime, because create makes no objects.
void Shutdown() { ModuleReset(g_module); }
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroRealMedia
