/*
 * Connects the kro.Application commands, with their Library, Kiosk, Timer and Screensaver groups,
 * to the objects behind them. A create command puts an object in its table and answers an id;
 * later commands pass that id in argv[0], and With finds the object and runs the body on it.
 * Window commands go on from there to the program's main form. kCommands ties each name to its
 * function, argument count, neutral answer and thread, and Initialise and Shutdown fill and empty
 * the module record. The two dispatch functions at the end carry events the other way, to the
 * movies' Application objects.
 */
#include "modules/application/kroapplication.h"

#include "app.h"
#include "commandcentre.h"
#include "commandtable.h"
#include "modules/application/application.h"
#include "modules/application/kiosk.h"
#include "modules/application/library.h"
#include "modules/application/screensaver.h"
#include "modules/application/timer.h"
#include "objecttable.h"
#include "textarg.h"
#include "vornform.h"

#include <wx/thread.h>

#include <atomic>

namespace kroApplication
{
namespace
{
// Declared early because g_module stores both addresses, and their bodies in turn use g_module.
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// These tables live as long as the process; Shutdown empties them but lets their id counters run
// on.
ObjectTable<Application> g_mApplication;
ObjectTable<Library> g_mLibrary;
ObjectTable<Kiosk> g_mKiosk;               // never filled
ObjectTable<TimerManager> g_mTimerManager; // never filled
// Screensaver has no table, just this counter. It is atomic because the create command is not tied
// to the main thread.
std::atomic<int32_t> g_IdScreensaver{0};

#define KRO_ARGS const vorn4CallInfo_t*, int, kroVariant* argv
#define KRO_ARGS_INFO const vorn4CallInfo_t* info, int, kroVariant* argv

kroVariant Zero() { return kroVariantNewInt(0); }

// The getters that can miss answer the marker, which the movie sees as null.
kroVariant MarkedText(const wxString& text)
{
    // The test is on the text itself, so a variable whose value is exactly the marker is seen as
    // null too.
    return text == Application::kNotFound ? kroVariantNewNull() : TextValue(text);
}

// The id in argv[0] must belong to an Application object. The body gets that object and supplies
// the command's answer.
template <class Body> kroVariant WithApp(kroVariant* argv, Body body) { return With(g_mApplication, argv[0], body); }

// Runs an action of the Application object and answers 0.
template <class Body> kroVariant AppAction(kroVariant* argv, Body body)
{
    // The answer is 0 whatever the body achieved, so a movie cannot tell from it whether the
    // action had an effect.
    return WithApp(argv,
                   [&](Application& app)
                   {
                       body(app);
                       return Zero();
                   });
}

// A form being torn down counts as no form, which keeps commands from touching its window while it
// goes away.
VornForm* MainForm()
{
    VornForm* form = App::GetSingleton().m_mainForm;
    return form && !form->IsBeingTornDown() ? form : nullptr;
}

// Window commands act on the main form whichever form made the object; they
// run on the main thread (kMainThread).
template <class Body> kroVariant OnMainForm(kroVariant* argv, Body body)
{
    return WithApp(argv,
                   [&](Application&) -> kroVariant
                   {
                       VornForm* form = MainForm();
                       // NeutralResult rather than Zero, because the commands using this have
                       // different neutral answers in kCommands: text for get_title, true for
                       // get_isMinimized.
                       return form ? body(*form) : NeutralResult();
                   });
}

template <class Body> kroVariant MainFormAction(kroVariant* argv, Body body)
{
    // Adds the fixed answer 0 for bodies that return nothing. The Application object is still
    // looked up first, so a bad id does not reach the form.
    return OnMainForm(argv,
                      [&](VornForm& form)
                      {
                          body(form);
                          return Zero();
                      });
}

// ---------------------------------------------------------------- kro.Application

kroVariant create(const vorn4CallInfo_t* info, int, kroVariant*)
{
    // The form id stored here is what DispatchAppEventsToForm later compares, so the object hears
    // the events of the form that made it.
    return Created(g_mApplication, std::make_shared<Application>(info->formId, info->objectId));
}

// Raises the main form above other programs' windows; a hidden or iconised
// one stays as it is.
kroVariant bringToFront(KRO_ARGS)
{
    return MainFormAction(argv,
                          [](VornForm& form)
                          {
                              if (form.IsShown() && !form.IsIconized())
                                  Application::Activate(form);
                          });
}

kroVariant createForm(KRO_ARGS)
{
    return WithApp(argv,
                   [&](Application&)
                   {
                       // Three texts and four integers follow the id, which makes the 8 arguments
                       // of the table entry.
                       return kroVariantNewBoolean(App::GetSingleton().CreateForm(
                           TextArg(argv[1]).ToStdWstring(), TextArg(argv[2]).ToStdWstring(),
                           TextArg(argv[3]).ToStdWstring(), kroVariantGetInt(argv[4]), kroVariantGetInt(argv[5]),
                           kroVariantGetInt(argv[6]), kroVariantGetInt(argv[7])));
                   });
}

kroVariant delay(KRO_ARGS)
{
    // Sleeps on whichever thread runs the command. The table entry leaves out kMainThread, because
    // the sleep would otherwise hold up the windows.
    return AppAction(argv, [&](Application&) { Application::delay(kroVariantGetInt(argv[1])); });
}

kroVariant doEvents(KRO_ARGS)
{
    // Checks the id and answers 0; no events are pumped here.
    return AppAction(argv, [](Application&) {});
}

kroVariant enableExitHandler(KRO_ARGS)
{
    // Sets a flag in App that no command in this table clears again.
    return AppAction(argv, [](Application&) { App::GetSingleton().m_exitHandlerOn = true; });
}

kroVariant exit(KRO_ARGS)
{
    return AppAction(argv, [&](Application&) { App::GetSingleton().Exit(TextArg(argv[1]), TextArg(argv[2])); });
}

kroVariant exitWithCode(KRO_ARGS)
{
    // Runs on the calling thread, unlike exit, whose entry asks for the main thread.
    return AppAction(argv, [&](Application&) { App::GetSingleton().ExitWithCode(kroVariantGetInt(argv[1])); });
}

kroVariant getCMDParams(KRO_ARGS)
{
    // An index below 1 or past the last argument comes back as the marker, and so as null.
    return WithApp(argv, [&](Application& app) { return MarkedText(app.getCMDParams(kroVariantGetInt(argv[1]))); });
}

kroVariant getEnvVar(KRO_ARGS)
{
    return WithApp(argv, [&](Application& app) { return MarkedText(app.getEnvVar(TextArg(argv[1]))); });
}

kroVariant getFormNames(KRO_ARGS)
{
    return WithApp(argv, [](Application&) { return TextList(CommandCentre::GetSingleton().GetFormNames()); });
}

kroVariant getGlobalVar(KRO_ARGS)
{
    return WithApp(argv, [&](Application& app) { return MarkedText(app.getGlobalVar(TextArg(argv[1]))); });
}

kroVariant getSecureVar(KRO_ARGS)
{
    return WithApp(argv, [&](Application& app) { return MarkedText(app.getSecureVar(TextArg(argv[1]))); });
}

kroVariant maximize(KRO_ARGS)
{
    return MainFormAction(argv, [](VornForm& form) { form.maximize(); });
}

kroVariant minimize(KRO_ARGS)
{
    return MainFormAction(argv, [](VornForm& form) { form.minimize(); });
}

kroVariant minimizeToTray(KRO_ARGS)
{
    // Stores the choice without touching a window.
    return AppAction(argv, [&](Application&) { App::GetSingleton().m_minimiseToTray = kroVariantGetBoolean(argv[1]); });
}

kroVariant printVar(KRO_ARGS)
{
    // The id is looked up, and the other two arguments are ignored.
    return AppAction(argv, [](Application&) {});
}

kroVariant restore(KRO_ARGS)
{
    return MainFormAction(argv, [](VornForm& form) { form.restore(); });
}

kroVariant say(KRO_ARGS_INFO)
{
    // isAsync tells the speech object whether this call may return before the speaking ends.
    // Whether the speech started is not passed on to the movie.
    return AppAction(argv, [&](Application& app) { app.say(TextArg(argv[1]), info->isAsync != 0); });
}

kroVariant sendToBack(KRO_ARGS)
{
    return MainFormAction(argv, [](VornForm& form) { Application::SendBehind(form); });
}

kroVariant setEnvVar(KRO_ARGS)
{
    return AppAction(argv, [&](Application& app) { app.setEnvVar(TextArg(argv[1]), TextArg(argv[2])); });
}

// On the command thread only the moves go to the main thread, so the
// windows stay live during the shake.
kroVariant shake(KRO_ARGS)
{
    const int32_t count = kroVariantGetInt(argv[1]);
    return AppAction(argv,
                     [&](Application&)
                     {
                         // Already on the main thread, so the form can be used directly; without a
                         // main form nothing moves.
                         if (wxIsMainThread())
                         {
                             if (VornForm* form = MainForm())
                                 form->shake(count);
                             return;
                         }
                         // Brings back the form's id, not its pointer, because the form may be
                         // destroyed on the main thread between this call and the shake. -1 stands
                         // for no usable form.
                         const int formId = CallOnMainThread<int>(
                             []
                             {
                                 VornForm* form = MainForm();
                                 return form ? static_cast<int>(form->GetFormId()) : -1;
                             },
                             -1);
                         if (formId >= 0)
                             VornForm::ShakeFromWorker(formId, count);
                     });
}

kroVariant get_filename(KRO_ARGS)
{
    return WithApp(argv, [](Application& app) { return TextValue(app.get_filename()); });
}

kroVariant get_isMinimized(KRO_ARGS)
{
    // Without a main form the movie gets true, the neutral answer in the table entry.
    return OnMainForm(argv, [](VornForm& form) { return kroVariantNewBoolean(form.IsIconized()); });
}

kroVariant get_path(KRO_ARGS)
{
    return WithApp(argv, [](Application& app) { return TextValue(app.get_path()); });
}

kroVariant get_title(KRO_ARGS)
{
    return OnMainForm(argv, [](VornForm& form) { return TextValue(form.get_title()); });
}

kroVariant set_title(KRO_ARGS)
{
    return MainFormAction(argv, [&](VornForm& form) { form.set_title(TextArg(argv[1])); });
}

kroVariant set_windowStaysOnTop(KRO_ARGS)
{
    return MainFormAction(argv, [&](VornForm& form) { form.SetWindowStaysOnTop(kroVariantGetBoolean(argv[1])); });
}

// ---------------------------------------------------------------- kro.Application.Library

kroVariant libraryCreate(const vorn4CallInfo_t* info, int, kroVariant*)
{
    // The library keeps the caller's form and object ids, and its completion and error events are
    // sent through that same object.
    return Created(g_mLibrary, std::make_shared<Library>(info->formId, info->objectId));
}

// Asynchronous callers hear the outcome as an event.
template <class Op> kroVariant Extraction(const vorn4CallInfo_t* info, kroVariant* argv, Op op)
{
    return With(g_mLibrary, argv[0],
                [&](Library& library)
                {
                    // The operation runs once, and its outcome serves both the event and the
                    // answer.
                    const bool ok = op(library);
                    // A synchronous caller has the boolean at hand and gets no event. For an
                    // asynchronous one the event goes out before the command returns.
                    if (info->isAsync)
                        ok ? library.SendCompleteEvent(wxString()) : library.SendIOErrorEvent();
                    return kroVariantNewBoolean(ok);
                });
}

kroVariant extractAllToDir(KRO_ARGS_INFO)
{
    return Extraction(info, argv, [&](Library& library) { return library.extractAllToDir(TextArg(argv[1])); });
}

kroVariant extractAllToExecPath(KRO_ARGS_INFO)
{
    return Extraction(info, argv, [](Library& library) { return library.extractAllToExecPath(); });
}

kroVariant extractToExecPath(KRO_ARGS_INFO)
{
    // argv[1] and argv[2] are passed on in the movie's order, as extractToFile does too.
    return Extraction(info, argv,
                      [&](Library& library) { return library.extractToExecPath(TextArg(argv[1]), TextArg(argv[2])); });
}

kroVariant extractToFile(KRO_ARGS_INFO)
{
    return Extraction(info, argv,
                      [&](Library& library) { return library.extractToFile(TextArg(argv[1]), TextArg(argv[2])); });
}

kroVariant extractToVar(KRO_ARGS_INFO)
{
    return With(g_mLibrary, argv[0],
                [&](Library& library)
                {
                    // Not built on Extraction, since the outcome is a text and the complete event
                    // has to carry it.
                    const wxString text = library.extractToVar(TextArg(argv[1]));
                    // Empty text is what selects the error event here; the answer below is then
                    // empty text as well.
                    if (info->isAsync)
                        text.empty() ? library.SendIOErrorEvent() : library.SendCompleteEvent(text);
                    return TextValue(text);
                });
}

// ---------------------------------------------------------------- Kiosk, Timer, Screensaver

template <void (Kiosk::*op)()> kroVariant KioskCommand(KRO_ARGS)
{
    // The method is a template argument, so each switch becomes a plain function with the
    // signature fnCommand_t needs, and the lambda can use it without a capture. As g_mKiosk stays
    // empty, the body is not reached.
    return With(g_mKiosk, argv[0],
                [](Kiosk& kiosk)
                {
                    (kiosk.*op)();
                    return Zero();
                });
}

kroVariant TimerCommand(KRO_ARGS)
{
    // Serves start, stop and stopAll alike: with no TimerManager in the table the lookup finds
    // nothing, whatever the other arguments hold.
    return With(g_mTimerManager, argv[0], [](TimerManager&) { return Zero(); });
}

kroVariant screensaverCreate(const vorn4CallInfo_t*, int, kroVariant*)
{
    // The old value is the id, so the first call answers 0 and the next 1. Shutdown leaves the
    // counter alone.
    return kroVariantNewInt(g_IdScreensaver++);
}

kroVariant keyPressExits(KRO_ARGS)
{
    // The setting goes to the one Screensaver of the process. The id in argv[0] is not read, which
    // is why the entry has no kIdFirst.
    Screensaver::GetSingleton().keyPressExits(kroVariantGetBoolean(argv[1]));
    return Zero();
}

kroVariant mouseMoveExits(KRO_ARGS)
{
    Screensaver::GetSingleton().mouseMoveExits(kroVariantGetBoolean(argv[1]));
    return Zero();
}

#define KRO_APP "kro.Application."
// Makes a whole table row from a method name: KRO_KIOSK(enableWinKey) gives
// "kro.Application.Kiosk.enableWinKey" with a command that calls Kiosk::enableWinKey. A name that
// Kiosk lacks fails to compile.
#define KRO_KIOSK(op) {KRO_APP "Kiosk." #op, KioskCommand<&Kiosk::op>, 1, kNeutralZero, kIdFirst}

// For commands that take an object id and also touch windows, the environment or other main thread
// state.
constexpr unsigned kMainId = kMainThread | kIdFirst;

// Each row holds the name, the function, the argument count with the id included, the neutral
// answer and optional flags. setEnvVar has 3 for the id, the name and the value. A function that
// reads argv[n] needs a count of at least n + 1, and one that uses a form directly needs
// kMainThread. Rows with FixedAnswer have no function of their own here.
constexpr CommandEntry kCommands[] = {
    {KRO_APP "create", create, 0, kNeutralMinusOne},
    {KRO_APP "bringToFront", bringToFront, 1, kNeutralZero, kMainId},
    {KRO_APP "createForm", createForm, 8, kNeutralFalse, kMainId},
    {KRO_APP "delay", delay, 2, kNeutralZero, kIdFirst},
    {KRO_APP "doEvents", doEvents, 1, kNeutralZero, kIdFirst},
    {KRO_APP "enableExitHandler", enableExitHandler, 1, kNeutralZero, kIdFirst},
    {KRO_APP "exit", exit, 3, kNeutralZero, kMainId},
    {KRO_APP "exitWithCode", exitWithCode, 2, kNeutralZero, kIdFirst},
    {KRO_APP "getCMDParams", getCMDParams, 2, kNeutralText, kIdFirst},
    // setenv beside a getenv on another thread can crash: both stay on the main thread.
    {KRO_APP "getEnvVar", getEnvVar, 2, kNeutralText, kMainId},
    {KRO_APP "getFormNames", getFormNames, 1, kNeutralArray, kIdFirst},
    {KRO_APP "getGlobalVar", getGlobalVar, 2, kNeutralText, kIdFirst},
    {KRO_APP "getSecureVar", getSecureVar, 2, kNeutralText, kIdFirst},
    {KRO_APP "init", FixedAnswer, kAnyArgs, kNeutralZero},
    {KRO_APP "maximize", maximize, 1, kNeutralZero, kMainId},
    {KRO_APP "minimize", minimize, 1, kNeutralZero, kMainId},
    {KRO_APP "minimizeToTray", minimizeToTray, 2, kNeutralZero, kIdFirst},
    {KRO_APP "printVar", printVar, 3, kNeutralZero, kIdFirst},
    {KRO_APP "restore", restore, 1, kNeutralZero, kMainId},
    {KRO_APP "say", say, 2, kNeutralZero, kMainId},
    {KRO_APP "sendToBack", sendToBack, 1, kNeutralZero, kMainId},
    {KRO_APP "setEnvVar", setEnvVar, 3, kNeutralZero, kMainId},
    {KRO_APP "shake", shake, 2, kNeutralZero, kIdFirst},
    {KRO_APP "get_filename", get_filename, 1, kNeutralText, kIdFirst},
    {KRO_APP "get_isMinimized", get_isMinimized, 1, kNeutralTrue, kMainId},
    {KRO_APP "get_path", get_path, 1, kNeutralText, kIdFirst},
    {KRO_APP "get_title", get_title, 1, kNeutralText, kMainId},
    {KRO_APP "set_title", set_title, 2, kNeutralZero, kMainId},
    {KRO_APP "set_windowStaysOnTop", set_windowStaysOnTop, 2, kNeutralZero, kMainId},
    {KRO_APP "set_ieversion", FixedAnswer, 2, kNeutralFalse},

    {KRO_APP "Library.create", libraryCreate, 0, kNeutralMinusOne},
    {KRO_APP "Library.extractAllToDir", extractAllToDir, 2, kNeutralFalse, kIdFirst},
    {KRO_APP "Library.extractAllToExecPath", extractAllToExecPath, 1, kNeutralFalse, kIdFirst},
    {KRO_APP "Library.extractToExecPath", extractToExecPath, 3, kNeutralFalse, kIdFirst},
    {KRO_APP "Library.extractToFile", extractToFile, 3, kNeutralFalse, kIdFirst},
    {KRO_APP "Library.extractToVar", extractToVar, 2, kNeutralText, kIdFirst},

    {KRO_APP "Kiosk.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    KRO_KIOSK(disableAltEsc),
    KRO_KIOSK(disableAltF4),
    KRO_KIOSK(disableAltTab),
    KRO_KIOSK(disableAppKey),
    KRO_KIOSK(disableCtrlAltDel),
    KRO_KIOSK(disableCtrlEsc),
    KRO_KIOSK(disableRMouseButton),
    KRO_KIOSK(disableWindowsDesktop),
    KRO_KIOSK(disableWindowsStartButton),
    KRO_KIOSK(disableWindowsTaskbar),
    KRO_KIOSK(disableWinKey),
    KRO_KIOSK(enableAltEsc),
    KRO_KIOSK(enableAltF4),
    KRO_KIOSK(enableAltTab),
    KRO_KIOSK(enableAppKey),
    KRO_KIOSK(enableCtrlAltDel),
    KRO_KIOSK(enableCtrlEsc),
    KRO_KIOSK(enableRMouseButton),
    KRO_KIOSK(enableWindowsDesktop),
    KRO_KIOSK(enableWindowsStartButton),
    KRO_KIOSK(enableWindowsTaskbar),
    KRO_KIOSK(enableWinKey),
    KRO_KIOSK(installLoginScreen),
    KRO_KIOSK(uninstallLoginScreen),

    {KRO_APP "Timer.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {KRO_APP "Timer.start", TimerCommand, 4, kNeutralZero, kIdFirst},
    {KRO_APP "Timer.stop", TimerCommand, 2, kNeutralZero, kIdFirst},
    {KRO_APP "Timer.stopAll", TimerCommand, 1, kNeutralZero, kIdFirst},

    {KRO_APP "Screensaver.create", screensaverCreate, 0, kNeutralMinusOne},
    {KRO_APP "Screensaver.keyPressExits", keyPressExits, 2, kNeutralZero},
    {KRO_APP "Screensaver.mouseMoveExits", mouseMoveExits, 2, kNeutralZero},
};

bool Initialise()
{
    // Depends on an empty record: ModuleAddCommand appends, so running this twice without a
    // Shutdown between would enter each command twice.
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    // The commands leave the record before the objects behind them are dropped. This also clears
    // the record's two function pointers, which ModuleRecord later restores.
    ModuleReset(g_module);
    // Ids are never handed out twice in a process, not even after a restart.
    g_mTimerManager.ClearKeepingIds();
    g_mKiosk.ClearKeepingIds();
    // An id that a movie kept from before the shutdown finds nothing afterwards, rather than
    // somebody else's new object.
    g_mLibrary.ClearKeepingIds();
    // Each object ends its speech; no completion event comes after this.
    g_mApplication.ClearKeepingIds();
}
} // namespace

// Safe to call repeatedly: the two functions are put back when both are null and there are no
// commands, and a running module's record is returned untouched.
module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }

void DispatchAppEventsToForm(int formId, const wxString& name, const wxString& value)
{
    // One form may have made several Application objects, and each of them gets the event. A form
    // without any is passed over silently.
    for (const auto& app : g_mApplication.Select([&](const Application& a) { return a.GetFormId() == formId; }))
        app->SendEvent(name, value);
}

void DispatchAppEvents(const wxString& name, const wxString& value)
{
    // Reaches the objects of every form, so a movie that created two Application objects hears the
    // event on both.
    for (const auto& app : g_mApplication.All())
        app->SendEvent(name, value);
}
} // namespace kroApplication
