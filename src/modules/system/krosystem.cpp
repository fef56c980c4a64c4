/*
 * Connects the kro.System and kro.System.Paths commands to Sys and SysPaths objects, and gives
 * fixed answers to the commands that have no work to do here, among them the Registry, DirectX and
 * VBScript groups. A script calls create, receives an id and passes it as argv[0] from then on;
 * OnSys or With finds the object and runs the handler's lambda on it. Handlers of the same shape
 * come from templates that take the method as an argument. kCommands ties names, handlers,
 * argument counts and neutral results together, so a handler and its row have to change together.
 */
#include "modules/system/krosystem.h"

#include "commandtable.h"
#include "modules/system/sys.h"
#include "modules/system/syspaths.h"
#include "objecttable.h"
#include "textarg.h"

namespace kroSystem
{
namespace
{
// Declared ahead because g_module takes their addresses, while Initialise can only be defined
// after kCommands.
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// Sys and SysPaths objects are kept in separate tables, so an id is good only for the command
// group whose create made it: one from kro.System.create is never looked up among the paths.
ObjectTable<Sys> g_mSys;
ObjectTable<SysPaths> g_mSysPaths;

// Uses With rather than the WithLiveView of the QuickTime commands, since a Sys is not tied to a
// view that could disappear with its form.
template <class Body> kroVariant OnSys(kroVariant* argv, Body body)
{
    return With(g_mSys, argv[0], body);
}

// The order of the values is their meaning for the script, which reads them by position: {800,
// 600, 32} becomes an array with 800 first and 32 last.
kroVariant IntArray(std::initializer_list<int32_t> values)
{
    kroVariant array = kroVariantNewArray();
    for (int32_t v : values)
        kroVariantArrayAdd(array, kroVariantNewInt(v));
    return array;
}

// ---- kro.System: the machine, its system and starting programs

kroVariant create(const vorn4CallInfo_t*, int, kroVariant*)
{
    // There is nothing to open, so this handler has no failure path, and it ignores its arguments,
    // which is why its row can accept any number of them. Each call makes a new Sys.
    return Created(g_mSys, std::make_shared<Sys>());
}

// Makes one handler for each text property. The method is part of the type, so the lambda captures
// nothing and TextGetter<&Sys::get_language> is a plain function with the signature the table
// wants. It fits methods without parameters that return wxString; others need a handler of their
// own.
template <wxString (Sys::*get)()>
kroVariant TextGetter(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnSys(argv, [](Sys& sys) { return TextValue((sys.*get)()); });
}

// The same for int32_t properties. It takes the method alone, where the IntGetter used for
// QuickTime also takes the class and the table, because OnSys already fixes both.
template <int32_t (Sys::*get)()> kroVariant IntGetter(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnSys(argv, [](Sys& sys) { return kroVariantNewInt((sys.*get)()); });
}

kroVariant get_isAdmin(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // Written out by hand because it is the one handler here that answers a boolean.
    return OnSys(argv, [](Sys& sys) { return kroVariantNewBoolean(sys.get_isAdmin()); });
}

kroVariant exec(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnSys(argv,
                 [&](Sys& sys)
                 {
                     // The script gets 0 whatever comes of the call, so it cannot learn from the
                     // answer whether the program started.
                     sys.exec(TextArg(argv[1]));
                     return kroVariantNewInt(0);
                 });
}

kroVariant execStdOut(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // Unlike exec, this passes the result of the call on, as text.
    return OnSys(argv, [&](Sys& sys) { return TextValue(sys.execStdOut(TextArg(argv[1]))); });
}

// ---- displays, volumes, master volume

kroVariant getResolution(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnSys(argv,
                 [](Sys& sys)
                 {
                     // Starts with all fields zero. The answer has three numbers, width, height
                     // and bits per pixel, without the refresh rate that getDisplayModes adds as a
                     // fourth. If Sys reports failure the script gets the neutral result, which
                     // the table declares as an array, so it can treat both answers alike.
                     displayMode_s mode{};
                     return sys.getResolution(mode)
                                ? IntArray({mode.width, mode.height, mode.bitsPerPixel})
                                : NeutralResult();
                 });
}

kroVariant getDisplayModes(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnSys(argv,
                 [](Sys& sys)
                 {
                     // An array of arrays, one inner array for each mode in the order Sys lists
                     // them: two modes could give [[1920, 1080, 32, 60], [1280, 720, 32, 60]].
                     // Without any modes the result is an empty array.
                     kroVariant modes = kroVariantNewArray();
                     for (const displayMode_s& m : sys.getDisplayModes())
                         kroVariantArrayAdd(
                             modes, IntArray({m.width, m.height, m.bitsPerPixel, m.refreshRate}));
                     return modes;
                 });
}

kroVariant setResolution(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnSys(argv,
                 [&](Sys& sys)
                 {
                     // argv[1] to argv[4] go on in the order the script gave them; with the id
                     // that makes the 5 arguments in the table. The answer is the text Sys
                     // returns, not a number or a boolean.
                     return TextValue(
                         sys.setResolution(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2]),
                                           kroVariantGetInt(argv[3]), kroVariantGetInt(argv[4])));
                 });
}

kroVariant getVolumeName(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // The number is passed on as it came; which values name a volume is decided in
    // Sys::getVolumeName.
    return OnSys(argv,
                 [&](Sys& sys) { return TextValue(sys.getVolumeName(kroVariantGetInt(argv[1]))); });
}

// Serves getFreeSpace and getTotalSpace, which take one text argument and so do not fit IntGetter.
// The answer is an int32_t, so 2147483647 is the largest amount it can express, in whatever unit
// Sys counts.
template <int32_t (Sys::*get)(const wxString&)>
kroVariant SpaceGetter(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnSys(argv, [&](Sys& sys) { return kroVariantNewInt((sys.*get)(TextArg(argv[1]))); });
}

kroVariant setMasterVolume(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnSys(argv,
                 [&](Sys& sys)
                 {
                     // The level is handed over without a range check at this point, and the
                     // script gets 0 in any case; getMasterVolume is the way to see what took
                     // effect.
                     sys.setMasterVolume(kroVariantGetInt(argv[1]));
                     return kroVariantNewInt(0);
                 });
}

// ---- the other platforms' operations: a fixed answer

kroVariant getHDSerial(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // Has its own handler because FixedAnswer gives a row's neutral result, while this command
    // answers "0" for an id that is found. The object itself is not used; going through OnSys
    // keeps the id lookup.
    return OnSys(argv, [](Sys&) { return TextValue("0"); });
}

// ---- kro.System.Paths

kroVariant paths_create(const vorn4CallInfo_t*, int, kroVariant*)
{
    // Makes an object of its own with its own id; no kro.System object has to exist first.
    return Created(g_mSysPaths, std::make_shared<SysPaths>());
}

// A folder that was found ends with "/".
template <wxString (SysPaths::*get)()>
kroVariant PathGetter(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mSysPaths, argv[0],
                [](SysPaths& paths)
                {
                    wxString folder = (paths.*get)();
                    // "/home/user/Desktop" becomes "/home/user/Desktop/", while "/tmp/" stays as
                    // it is. An empty result is left empty: with a slash added, a folder that was
                    // not found would read as the root folder.
                    if (!folder.empty() && !folder.EndsWith("/"))
                        folder += "/";
                    return TextValue(folder);
                });
}

constexpr Neutral kText = kNeutralText;

// The count includes the id: exec has 2, the id and the command text, and setResolution has 5.
// Handlers index argv without checking, so a count must cover the highest index they read. For
// rows with a real handler the neutral value has the kind of that handler's answer, such as an
// array for getDisplayModes, so a script meets one kind of value. The create rows lack kIdFirst
// because no id exists yet. FixedAnswer rows with a count and kIdFirst still expect an id in
// front; those with kAnyArgs take anything.
constexpr CommandEntry kCommands[] = {
    {"kro.System.create", create, kAnyArgs, kNeutralMinusOne},
    {"kro.System.closeCDTray", FixedAnswer, 2, kNeutralZero, kIdFirst},
    {"kro.System.exec", exec, 2, kNeutralZero, kIdFirst},
    {"kro.System.execStdOut", execStdOut, 2, kText, kIdFirst},
    {"kro.System.getDisplayModes", getDisplayModes, 1, kNeutralArray, kIdFirst},
    {"kro.System.getFreeSpace", SpaceGetter<&Sys::getFreeSpace>, 2, kNeutralMinusOne, kIdFirst},
    {"kro.System.getHDSerial", getHDSerial, 2, kText, kIdFirst},
    {"kro.System.getMasterVolume", IntGetter<&Sys::getMasterVolume>, 1, kNeutralMinusOne, kIdFirst},
    {"kro.System.getNumberOfVolumes", IntGetter<&Sys::getNumberOfVolumes>, 1, kNeutralMinusOne,
     kIdFirst},
    {"kro.System.getResolution", getResolution, 1, kNeutralArray, kIdFirst},
    {"kro.System.getTotalSpace", SpaceGetter<&Sys::getTotalSpace>, 2, kNeutralMinusOne, kIdFirst},
    {"kro.System.getVolumeName", getVolumeName, 2, kText, kIdFirst},
    {"kro.System.getWaveBalance", FixedAnswer, 1, kNeutralMinusOne, kIdFirst},
    {"kro.System.getWaveVolume", FixedAnswer, 1, kNeutralMinusOne, kIdFirst},
    {"kro.System.getWindowList", FixedAnswer, 1, kNeutralArray, kIdFirst},
    {"kro.System.hibernate", FixedAnswer, 3, kNeutralZero, kIdFirst},
    {"kro.System.hideTaskBar", FixedAnswer, 1, kNeutralZero, kIdFirst},
    {"kro.System.logOff", FixedAnswer, 3, kNeutralZero, kIdFirst},
    {"kro.System.openCDTray", FixedAnswer, 2, kNeutralZero, kIdFirst},
    {"kro.System.postMessage", FixedAnswer, 5, kNeutralZero, kIdFirst},
    {"kro.System.powerOff", FixedAnswer, 3, kNeutralZero, kIdFirst},
    {"kro.System.restart", FixedAnswer, 3, kNeutralZero, kIdFirst},
    {"kro.System.sendMessage", FixedAnswer, 5, kNeutralZero, kIdFirst},
    {"kro.System.setMasterVolume", setMasterVolume, 2, kNeutralZero, kIdFirst},
    {"kro.System.setResolution", setResolution, 5, kText, kIdFirst},
    {"kro.System.setWallpaper", FixedAnswer, 2, kNeutralZero, kIdFirst},
    {"kro.System.setWallpaperAlt", FixedAnswer, 2, kNeutralZero, kIdFirst},
    {"kro.System.setWaveBalance", FixedAnswer, 2, kNeutralZero, kIdFirst},
    {"kro.System.setWaveVolume", FixedAnswer, 2, kNeutralZero, kIdFirst},
    {"kro.System.setWaveVolumeAdv", FixedAnswer, 3, kNeutralZero, kIdFirst},
    {"kro.System.setWindowFocus", FixedAnswer, 2, kNeutralZero, kIdFirst},
    {"kro.System.showTaskBar", FixedAnswer, 1, kNeutralZero, kIdFirst},
    {"kro.System.shutDown", FixedAnswer, 3, kNeutralZero, kIdFirst},
    {"kro.System.suspend", FixedAnswer, 3, kNeutralZero, kIdFirst},
    {"kro.System.taskBarBlink", FixedAnswer, 1, kNeutralZero, kIdFirst},
    {"kro.System.get_CDDrive", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.get_computerCompany", TextGetter<&Sys::get_computerCompany>, 1, kText, kIdFirst},
    {"kro.System.get_computerName", TextGetter<&Sys::get_computerName>, 1, kText, kIdFirst},
    {"kro.System.get_computerOwner", TextGetter<&Sys::get_computerOwner>, 1, kText, kIdFirst},
    {"kro.System.get_CPUSpeed", IntGetter<&Sys::get_CPUSpeed>, 1, kNeutralMinusOne, kIdFirst},
    {"kro.System.get_isAdmin", get_isAdmin, 1, kNeutralFalse, kIdFirst},
    {"kro.System.get_language", TextGetter<&Sys::get_language>, 1, kText, kIdFirst},
    {"kro.System.get_linVerString", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.get_localTime", TextGetter<&Sys::get_localTime>, 1, kText, kIdFirst},
    {"kro.System.get_macVerString", TextGetter<&Sys::get_macVerString>, 1, kText, kIdFirst},
    {"kro.System.get_RAMSize", IntGetter<&Sys::get_RAMSize>, 1, kNeutralMinusOne, kIdFirst},
    {"kro.System.get_screenHeight", IntGetter<&Sys::get_screenHeight>, 1, kNeutralMinusOne,
     kIdFirst},
    {"kro.System.get_screenWidth", IntGetter<&Sys::get_screenWidth>, 1, kNeutralMinusOne, kIdFirst},
    {"kro.System.get_servicePack", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.get_winVerString", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.get_winVerStringDetail", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.get_linVerStringDetail", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.get_macVerStringDetail", TextGetter<&Sys::get_macVerStringDetail>, 1, kText,
     kIdFirst},
    {"kro.System.get_verString", TextGetter<&Sys::get_verString>, 1, kText, kIdFirst},
    {"kro.System.get_verStringDetail", TextGetter<&Sys::get_verStringDetail>, 1, kText, kIdFirst},

    {"kro.System.Paths.create", paths_create, kAnyArgs, kNeutralMinusOne},
    {"kro.System.Paths.get_allUsersAppData", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_allUsersPrograms", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_allUsersStartMenu", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_allUsersStartup", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_appData", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_commonAdminTools", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_commonAppData", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_commonPrograms", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_commonStartMenu", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_commonStartup", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_cookies", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_desktop", PathGetter<&SysPaths::desktop>, 1, kText, kIdFirst},
    {"kro.System.Paths.get_favorites", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_fonts", PathGetter<&SysPaths::fonts>, 1, kText, kIdFirst},
    {"kro.System.Paths.get_history", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_network", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_personal", PathGetter<&SysPaths::personal>, 1, kText, kIdFirst},
    {"kro.System.Paths.get_preferences", PathGetter<&SysPaths::preferences>, 1, kText, kIdFirst},
    {"kro.System.Paths.get_programFiles", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_programs", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_recent", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_startMenu", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_startup", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_system", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_temp", PathGetter<&SysPaths::temp>, 1, kText, kIdFirst},
    {"kro.System.Paths.get_windows", FixedAnswer, 1, kText, kIdFirst},
    {"kro.System.Paths.get_sandbox", PathGetter<&SysPaths::sandbox>, 1, kText, kIdFirst},

    {"kro.System.Registry.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.System.Registry.createKey", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.System.Registry.deleteKey", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.System.Registry.deleteValue", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.System.Registry.getKeyNames", FixedAnswer, kAnyArgs, kNeutralArray},
    {"kro.System.Registry.getValueNames", FixedAnswer, kAnyArgs, kNeutralArray},
    {"kro.System.Registry.hasSubKeys", FixedAnswer, kAnyArgs, kNeutralFalse},
    {"kro.System.Registry.keyExists", FixedAnswer, kAnyArgs, kNeutralFalse},
    {"kro.System.Registry.load", FixedAnswer, kAnyArgs, kText},
    {"kro.System.Registry.loadBoolean", FixedAnswer, kAnyArgs, kText},
    {"kro.System.Registry.loadInteger", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.System.Registry.loadMultiSz", FixedAnswer, kAnyArgs, kText},
    {"kro.System.Registry.loadString", FixedAnswer, kAnyArgs, kText},
    {"kro.System.Registry.save", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.System.Registry.saveBoolean", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.System.Registry.saveInteger", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.System.Registry.saveMultiSz", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.System.Registry.saveString", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.System.DirectX.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.System.DirectX.disable", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.System.DirectX.enable", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.System.VBScript.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.System.VBScript.execute", FixedAnswer, kAnyArgs, kText},
    {"kro.System.VBScript.lastError", FixedAnswer, kAnyArgs, kText},
};

bool Initialise()
{
    // The table is a template argument, so it has to remain a constant with static storage. No Sys
    // or SysPaths is made here; they come with the create commands.
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    // Both tables must be cleared, since the two create commands fill them separately. The ids
    // already given out stay used: if 3 was the last one, a later create does not return 3 again,
    // so an id that a script kept cannot reach a different object.
    g_mSys.ClearKeepingIds();
    g_mSysPaths.ClearKeepingIds();
}
} // namespace

// The one function here that can be called from outside; the record and the two functions it
// passes along are private to the unnamed namespace.
module_t* GetModule()
{
    return ModuleRecord(g_module, Initialise, Shutdown);
}
} // namespace kroSystem
