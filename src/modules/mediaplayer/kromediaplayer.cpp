/*
 * Gives the kro.MediaPlayer command names an answer without a player behind them. Each row of the
 * table pairs a name with FixedAnswer and the value to answer. Initialise adds the table to
 * g_module, Shutdown resets that record, and GetModule passes the record and both hooks to
 * ModuleRecord for the module list. The record is the one piece of changing state here.
 */
#include "modules/mediaplayer/kromediaplayer.h"

#include "commandtable.h"

namespace kroMediaPlayer
{
namespace
{
// Declared ahead because g_module's initialiser names both functions while their bodies use
// g_module; one side of that circle has to come first.
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// The player these commands drove does not exist here: every one answers
// its fixed value, whatever the arguments.
constexpr CommandEntry kCommands[] = {
    {"kro.MediaPlayer.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.MediaPlayer.close", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.fastForward", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.fastReverse", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.featureAvailable", FixedAnswer, kAnyArgs, kNeutralFalse},
    {"kro.MediaPlayer.hide", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.mute", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.pause", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.play", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.show", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.stop", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.get_balance", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.set_balance", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.get_canScan", FixedAnswer, kAnyArgs, kNeutralFalse},
    {"kro.MediaPlayer.get_canSeek", FixedAnswer, kAnyArgs, kNeutralFalse},
    {"kro.MediaPlayer.get_currentMarker", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.set_currentMarker", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.get_duration", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.get_height", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.set_height", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.get_isInstalled", FixedAnswer, kAnyArgs, kNeutralFalse},
    {"kro.MediaPlayer.get_markerCount", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.get_mediaHeight", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.get_mediaName", FixedAnswer, kAnyArgs, kNeutralText},
    {"kro.MediaPlayer.get_mediaWidth", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.get_position", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.set_position", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.get_source", FixedAnswer, kAnyArgs, kNeutralText},
    {"kro.MediaPlayer.set_source", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.get_visible", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.set_visible", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.get_volume", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.set_volume", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.get_width", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.set_width", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.get_x", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.set_x", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.get_y", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.MediaPlayer.set_y", FixedAnswer, kAnyArgs, kNeutralZero},
};

// Nothing here can report a failure, so the result is true in every case.
bool Initialise()
{
    // The table is a template argument, so it has to stay a constant with static storage: a
    // command is added by adding a row, not at run time.
    AddCommands<kCommands>(g_module);
    return true;
}

// No player objects are kept, so there is no object table to clear here, unlike in the menu and
// network modules.
void Shutdown() { ModuleReset(g_module); }
} // namespace

// Stands outside the unnamed namespace because BuiltinModules calls it from another file;
// everything else here stays local.
module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroMediaPlayer
