#include "modules/forms/kroforms.h"
#include "textarg.h"

#include "command.h"
#include "commandcentre.h"
#include "vornform.h"

#include <wx/thread.h>

namespace kroForms
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

kroVariant NewText(const wxString& text) { return kroVariantNewString(text.utf8_str()); }

// Runs fn on the main thread on the open form named by the first argument;
// neutral on a wrong count, or when no open form has that name by then.
template <class T, class F> T OnForm(int argc, kroVariant* argv, int count, T neutral, F fn)
{
    if (argc != count)
        return neutral;
    const wxString name = TextArg(argv[0]);
    return CallOnMainThread<T>(
        [&]() -> T
        {
            VornForm* form = CommandCentre::GetSingleton().FindForm(name);
            return form ? fn(form) : neutral;
        },
        neutral);
}

// Setters and actions answer 0 whatever happened.
template <class F> kroVariant Act(int argc, kroVariant* argv, int count, F fn)
{
    OnForm(argc, argv, count, false,
           [&](VornForm* form)
           {
               fn(form);
               return true;
           });
    return kroVariantNewInt(0);
}

template <class F> kroVariant GetInt(int argc, kroVariant* argv, F fn)
{
    return kroVariantNewInt(OnForm<int32_t>(argc, argv, 1, 0, fn));
}

template <class F> kroVariant GetText(int argc, kroVariant* argv, F fn)
{
    return NewText(OnForm<wxString>(argc, argv, 1, wxString(), fn));
}

#define KRO_ARGS const vorn4CallInfo_t*, int argc, kroVariant* argv
#define KRO_ACTION(cmd, count, ...)                                                                   \
    kroVariant cmd(KRO_ARGS) { return Act(argc, argv, count, [&](VornForm* f) { __VA_ARGS__; }); }

// Fixed answers: the arguments do not matter.
kroVariant create(const vorn4CallInfo_t*, int, kroVariant*) { return kroVariantNewInt(-1); }
kroVariant showModal(const vorn4CallInfo_t*, int, kroVariant*) { return kroVariantNewInt(0); }
kroVariant get_isCreated(const vorn4CallInfo_t*, int, kroVariant*) { return kroVariantNewBoolean(1); }

KRO_ACTION(addMask, 4, f->addMask(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2]), TextArg(argv[3])))
KRO_ACTION(callFunction, 4, f->callFunction(TextArg(argv[1]), TextArg(argv[2]), TextArg(argv[3])))

kroVariant callFunction2(KRO_ARGS)
{
    return NewText(OnForm<wxString>(argc, argv, 2, wxString(),
                                    [&](VornForm* f) { return f->callFunction2(TextArg(argv[1])); }));
}

KRO_ACTION(close, 1, f->close())
KRO_ACTION(constraints, 5,
           f->constraints(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2]), kroVariantGetInt(argv[3]),
                          kroVariantGetInt(argv[4])))
KRO_ACTION(dndDisable, 1, f->dndDisable())
KRO_ACTION(dndEnable, 1, f->dndEnable())
KRO_ACTION(goToFrame, 2, f->goToFrame(kroVariantGetInt(argv[1])))
KRO_ACTION(goToLabel, 2, f->goToLabel(TextArg(argv[1])))
KRO_ACTION(hide, 1, f->hide())
KRO_ACTION(hideCaption, 2, f->hideCaption(kroVariantGetBoolean(argv[1])))
KRO_ACTION(hideMask, 1, f->hideMask())
KRO_ACTION(hideStatusBar, 1, f->hideStatusBar())
KRO_ACTION(maximize, 1, f->maximize())
KRO_ACTION(minimize, 1, f->minimize())
KRO_ACTION(restore, 1, f->restore())
KRO_ACTION(setFocus, 1, f->setFocus())
KRO_ACTION(setStatusBarText, 2, f->setStatusBarText(TextArg(argv[1])))

// From the asynchronous thread only the moves go to the main thread, so the
// windows stay live while it waits.
kroVariant shake(KRO_ARGS)
{
    if (argc != 2)
        return kroVariantNewInt(0);
    const int32_t count = kroVariantGetInt(argv[1]);
    if (wxIsMainThread())
        return Act(argc, argv, 2, [&](VornForm* f) { f->shake(count); });
    const int formId =
        OnForm<int>(argc, argv, 2, -1, [](VornForm* f) { return static_cast<int>(f->GetFormId()); });
    if (formId >= 0)
        VornForm::ShakeFromWorker(formId, count);
    return kroVariantNewInt(0);
}

KRO_ACTION(show, 1, f->show())
KRO_ACTION(showFullScreen, 2, f->showFullScreen(kroVariantGetBoolean(argv[1])))
KRO_ACTION(showInScreen, 2, f->showInScreen(kroVariantGetInt(argv[1])))
KRO_ACTION(showMask, 2, f->showMask(TextArg(argv[1])))
KRO_ACTION(showStatusBar, 1, f->showStatusBar())
KRO_ACTION(startDrag, 1, f->startDrag())
KRO_ACTION(stopDrag, 1, f->stopDrag())

kroVariant get_alpha(KRO_ARGS) { return GetInt(argc, argv, [](VornForm* f) { return f->get_alpha(); }); }
KRO_ACTION(set_alpha, 2, f->set_alpha(kroVariantGetInt(argv[1])))
kroVariant get_height(KRO_ARGS) { return GetInt(argc, argv, [](VornForm* f) { return f->get_height(); }); }
KRO_ACTION(set_height, 2, f->set_height(kroVariantGetInt(argv[1])))
kroVariant get_name(KRO_ARGS) { return GetText(argc, argv, [](VornForm* f) { return f->get_name(); }); }
KRO_ACTION(set_showMaxBtn, 2, f->set_showMaxBtn(kroVariantGetBoolean(argv[1])))
KRO_ACTION(set_showMinBtn, 2, f->set_showMinBtn(kroVariantGetBoolean(argv[1])))
KRO_ACTION(set_showSysBtn, 2, f->set_showSysBtn(kroVariantGetBoolean(argv[1])))
kroVariant get_title(KRO_ARGS) { return GetText(argc, argv, [](VornForm* f) { return f->get_title(); }); }
KRO_ACTION(set_title, 2, f->set_title(TextArg(argv[1])))

kroVariant get_visible(KRO_ARGS)
{
    return kroVariantNewBoolean(OnForm(argc, argv, 1, false, [](VornForm* f) { return f->get_visible(); }));
}

KRO_ACTION(set_visible, 2, f->set_visible(kroVariantGetBoolean(argv[1])))
kroVariant get_width(KRO_ARGS) { return GetInt(argc, argv, [](VornForm* f) { return f->get_width(); }); }
KRO_ACTION(set_width, 2, f->set_width(kroVariantGetInt(argv[1])))
kroVariant get_windowState(KRO_ARGS)
{
    return GetText(argc, argv, [](VornForm* f) { return f->get_windowState(); });
}
kroVariant get_x(KRO_ARGS) { return GetInt(argc, argv, [](VornForm* f) { return f->get_x(); }); }
KRO_ACTION(set_x, 2, f->set_x(kroVariantGetInt(argv[1])))
kroVariant get_y(KRO_ARGS) { return GetInt(argc, argv, [](VornForm* f) { return f->get_y(); }); }
KRO_ACTION(set_y, 2, f->set_y(kroVariantGetInt(argv[1])))

#undef KRO_ACTION
#undef KRO_ARGS

bool Initialise()
{
    static const command_t table[] = {
        {"kro.Forms.create", create, ProxyCallback},
        {"kro.Forms.showModal", showModal, ProxyCallback},
        {"kro.Forms.get_isCreated", get_isCreated, ProxyCallback},
        {"kro.Forms.addMask", addMask, ProxyCallback},
        {"kro.Forms.callFunction", callFunction, ProxyCallback},
        {"kro.Forms.callFunction2", callFunction2, ProxyCallback},
        {"kro.Forms.close", close, ProxyCallback},
        {"kro.Forms.constraints", constraints, ProxyCallback},
        {"kro.Forms.dndDisable", dndDisable, ProxyCallback},
        {"kro.Forms.dndEnable", dndEnable, ProxyCallback},
        {"kro.Forms.goToFrame", goToFrame, ProxyCallback},
        {"kro.Forms.goToLabel", goToLabel, ProxyCallback},
        {"kro.Forms.hide", hide, ProxyCallback},
        {"kro.Forms.hideCaption", hideCaption, ProxyCallback},
        {"kro.Forms.hideMask", hideMask, ProxyCallback},
        {"kro.Forms.hideStatusBar", hideStatusBar, ProxyCallback},
        {"kro.Forms.maximize", maximize, ProxyCallback},
        {"kro.Forms.minimize", minimize, ProxyCallback},
        {"kro.Forms.restore", restore, ProxyCallback},
        {"kro.Forms.setFocus", setFocus, ProxyCallback},
        {"kro.Forms.setStatusBarText", setStatusBarText, ProxyCallback},
        {"kro.Forms.shake", shake, ProxyCallback},
        {"kro.Forms.show", show, ProxyCallback},
        {"kro.Forms.showFullScreen", showFullScreen, ProxyCallback},
        {"kro.Forms.showInScreen", showInScreen, ProxyCallback},
        {"kro.Forms.showMask", showMask, ProxyCallback},
        {"kro.Forms.showStatusBar", showStatusBar, ProxyCallback},
        {"kro.Forms.startDrag", startDrag, ProxyCallback},
        {"kro.Forms.stopDrag", stopDrag, ProxyCallback},
        {"kro.Forms.get_alpha", get_alpha, ProxyCallback},
        {"kro.Forms.set_alpha", set_alpha, ProxyCallback},
        {"kro.Forms.get_height", get_height, ProxyCallback},
        {"kro.Forms.set_height", set_height, ProxyCallback},
        {"kro.Forms.get_name", get_name, ProxyCallback},
        {"kro.Forms.set_showMaxBtn", set_showMaxBtn, ProxyCallback},
        {"kro.Forms.set_showMinBtn", set_showMinBtn, ProxyCallback},
        {"kro.Forms.set_showSysBtn", set_showSysBtn, ProxyCallback},
        {"kro.Forms.get_title", get_title, ProxyCallback},
        {"kro.Forms.set_title", set_title, ProxyCallback},
        {"kro.Forms.get_visible", get_visible, ProxyCallback},
        {"kro.Forms.set_visible", set_visible, ProxyCallback},
        {"kro.Forms.get_width", get_width, ProxyCallback},
        {"kro.Forms.set_width", set_width, ProxyCallback},
        {"kro.Forms.get_windowState", get_windowState, ProxyCallback},
        {"kro.Forms.get_x", get_x, ProxyCallback},
        {"kro.Forms.set_x", set_x, ProxyCallback},
        {"kro.Forms.get_y", get_y, ProxyCallback},
        {"kro.Forms.set_y", set_y, ProxyCallback},
    };
    for (const command_t& c : table)
        ModuleAddCommand(g_module, c.strName, c.fnCommand, c.fnProxy);
    return true;
}

void Shutdown() { ModuleReset(g_module); }
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroForms
