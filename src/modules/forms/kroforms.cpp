/*
 * Answers the kro.Forms commands by calling the matching VornForm operation on the form named in
 * argv[0]. Action and Value are generated from the operation's member pointer: both read the other
 * arguments by the operation's own parameter types, then Action answers 0 and Value the
 * operation's result. The only state kept here is the module record; the forms live elsewhere. The
 * table sends the commands to the main thread, apart from the fixed answers and shake, which
 * switches threads itself.
 */
#include "modules/forms/kroforms.h"
#include "textarg.h"

#include "commandcentre.h"
#include "commandtable.h"
#include "objecttable.h"
#include "vornform.h"

#include <wx/thread.h>

#include <type_traits>
#include <utility>

namespace kroForms
{
namespace
{
bool Initialise();
void Shutdown();
// The two declarations above exist for this initialiser, which needs the addresses before the
// functions are defined.
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// The arguments after the form name, read as the form operation's parameters.
template <class T> T Read(kroVariant value);
// Only these three types have a reader, so an operation with another parameter type, such as a
// double, does not build until one is added.
template <> int32_t Read<int32_t>(kroVariant value) { return kroVariantGetInt(value); }
template <> bool Read<bool>(kroVariant value) { return kroVariantGetBoolean(value); }
template <> wxString Read<wxString>(kroVariant value) { return TextArg(value); }

template <class R, class... P, size_t... I>
R Apply(VornForm& form, R (VornForm::*op)(P...), kroVariant* argv, std::index_sequence<I...>)
{
    return (form.*op)(Read<std::decay_t<P>>(argv[I + 1])...);
}

// Deduces the result and parameter types from the member pointer and numbers the parameters from
// 0. The pattern takes non-const members only, so making a VornForm operation const would stop its
// command from compiling.
template <class R, class... P> R Apply(VornForm& form, R (VornForm::*op)(P...), kroVariant* argv)
{
    return Apply(form, op, argv, std::index_sequence_for<P...>{});
}

// The operation's return type picks the overload. A long would be ambiguous between int32_t and
// bool, and a const char* would pick bool, so text getters have to return wxString.
kroVariant Answer(int32_t value) { return kroVariantNewInt(value); }
kroVariant Answer(bool value) { return kroVariantNewBoolean(value); }
kroVariant Answer(const wxString& value) { return TextValue(value); }

// Setters and actions answer 0 whatever happened.
template <auto op> kroVariant Action(kroVariant* argv)
{
    return WithFormNamed(argv[0],
                         [&](VornForm& form)
                         {
                             // The operation's result, if it has one, is dropped, so void
                             // operations and those that return a value can share this path.
                             Apply(form, op, argv);
                             return kroVariantNewInt(0);
                         });
}

// Getters answer the operation's value.
template <auto op> kroVariant Value(kroVariant* argv)
{
    return WithFormNamed(argv[0], [&](VornForm& form) { return Answer(Apply(form, op, argv)); });
}

// The template argument must name a member that is not overloaded, or the compiler cannot tell
// which one is meant.
kroVariant addMask(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::addMask>(argv); }
kroVariant callFunction(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::callFunction>(argv); }
kroVariant callFunction2(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // Goes through Value and so answers what the operation returns, while callFunction drops any
    // result and answers 0.
    return Value<&VornForm::callFunction2>(argv);
}
// Action does not touch the form again after the operation, so the answer does not depend on the
// form outliving close.
kroVariant close(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::close>(argv); }
// The table's 5 covers argv[0] to argv[4]. If a VornForm operation gains a parameter, its count in
// the table has to grow too, because Apply reads as many values as the signature asks for.
kroVariant constraints(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::constraints>(argv); }
kroVariant dndDisable(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::dndDisable>(argv); }
kroVariant dndEnable(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::dndEnable>(argv); }
// Whether argv[1] is read as a number, a boolean or a text follows from the parameter declared in
// VornForm; changing that type changes the conversion with no edit here.
kroVariant goToFrame(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::goToFrame>(argv); }
kroVariant goToLabel(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::goToLabel>(argv); }
kroVariant hide(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::hide>(argv); }
kroVariant hideCaption(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::hideCaption>(argv); }
kroVariant hideMask(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::hideMask>(argv); }
kroVariant hideStatusBar(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return Action<&VornForm::hideStatusBar>(argv);
}
kroVariant maximize(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::maximize>(argv); }
kroVariant minimize(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::minimize>(argv); }
kroVariant restore(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::restore>(argv); }
kroVariant setFocus(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::setFocus>(argv); }
kroVariant setStatusBarText(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return Action<&VornForm::setStatusBarText>(argv);
}

// Not run on the main thread as a whole: from the asynchronous thread only
// the moves go there, so the windows stay live between them.
kroVariant shake(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // On the main thread there is nothing to hand over, so the whole shake runs in place like the
    // other actions.
    if (wxIsMainThread())
        return Action<&VornForm::shake>(argv);
    // The name is resolved on the main thread and only the form's id comes back, not a pointer,
    // since the form may be gone once the main thread moves on. The value -1 stands for no such
    // form and is also the fallback given to CallOnMainThread.
    const int formId = CallOnMainThread<int>(
        [&]
        {
            VornForm* form = FormNamed(argv[0]);
            return form ? static_cast<int>(form->GetFormId()) : -1;
        },
        -1);
    // An id of 0 counts as valid; only the negative fallback skips the shake. The shaking is
    // driven from this thread, with argv[1] read here as an integer.
    if (formId >= 0)
        VornForm::ShakeFromWorker(formId, kroVariantGetInt(argv[1]));
    return kroVariantNewInt(0);
}

kroVariant show(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::show>(argv); }
kroVariant showFullScreen(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return Action<&VornForm::showFullScreen>(argv);
}
kroVariant showInScreen(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::showInScreen>(argv); }
kroVariant showMask(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::showMask>(argv); }
kroVariant showStatusBar(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return Action<&VornForm::showStatusBar>(argv);
}
kroVariant startDrag(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::startDrag>(argv); }
kroVariant stopDrag(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::stopDrag>(argv); }
// A get_ command goes through Value and a set_ command through Action, so a setter answers 0 and
// not the value now in force.
kroVariant get_alpha(const vorn4CallInfo_t*, int, kroVariant* argv) { return Value<&VornForm::get_alpha>(argv); }
kroVariant set_alpha(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::set_alpha>(argv); }
kroVariant get_height(const vorn4CallInfo_t*, int, kroVariant* argv) { return Value<&VornForm::get_height>(argv); }
kroVariant set_height(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::set_height>(argv); }
kroVariant get_name(const vorn4CallInfo_t*, int, kroVariant* argv) { return Value<&VornForm::get_name>(argv); }
// The three button settings can only be written: no get_ command reads them back.
kroVariant set_showMaxBtn(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return Action<&VornForm::set_showMaxBtn>(argv);
}
kroVariant set_showMinBtn(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return Action<&VornForm::set_showMinBtn>(argv);
}
kroVariant set_showSysBtn(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return Action<&VornForm::set_showSysBtn>(argv);
}
kroVariant get_title(const vorn4CallInfo_t*, int, kroVariant* argv) { return Value<&VornForm::get_title>(argv); }
kroVariant set_title(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::set_title>(argv); }
kroVariant get_visible(const vorn4CallInfo_t*, int, kroVariant* argv) { return Value<&VornForm::get_visible>(argv); }
kroVariant set_visible(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::set_visible>(argv); }
kroVariant get_width(const vorn4CallInfo_t*, int, kroVariant* argv) { return Value<&VornForm::get_width>(argv); }
kroVariant set_width(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::set_width>(argv); }
kroVariant get_windowState(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return Value<&VornForm::get_windowState>(argv);
}
kroVariant get_x(const vorn4CallInfo_t*, int, kroVariant* argv) { return Value<&VornForm::get_x>(argv); }
kroVariant set_x(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::set_x>(argv); }
kroVariant get_y(const vorn4CallInfo_t*, int, kroVariant* argv) { return Value<&VornForm::get_y>(argv); }
kroVariant set_y(const vorn4CallInfo_t*, int, kroVariant* argv) { return Action<&VornForm::set_y>(argv); }

// Every command but the fixed answers names its form first and runs on the main thread.
constexpr unsigned kOnForm = kMainThread | kIdFirst;

// The count in a row includes the form name. The neutral answer should have the type the command
// itself answers: a number for get_x, a boolean for get_visible, a text for get_title. The first
// three rows have no form operation behind them and take any arguments. The row of shake leaves
// out kMainThread, as its worker path depends on being called from another thread.
constexpr CommandEntry kCommands[] = {
    {"kro.Forms.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.Forms.showModal", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Forms.get_isCreated", FixedAnswer, kAnyArgs, kNeutralTrue},
    {"kro.Forms.addMask", addMask, 4, kNeutralZero, kOnForm},
    {"kro.Forms.callFunction", callFunction, 4, kNeutralZero, kOnForm},
    {"kro.Forms.callFunction2", callFunction2, 2, kNeutralText, kOnForm},
    {"kro.Forms.close", close, 1, kNeutralZero, kOnForm},
    {"kro.Forms.constraints", constraints, 5, kNeutralZero, kOnForm},
    {"kro.Forms.dndDisable", dndDisable, 1, kNeutralZero, kOnForm},
    {"kro.Forms.dndEnable", dndEnable, 1, kNeutralZero, kOnForm},
    {"kro.Forms.goToFrame", goToFrame, 2, kNeutralZero, kOnForm},
    {"kro.Forms.goToLabel", goToLabel, 2, kNeutralZero, kOnForm},
    {"kro.Forms.hide", hide, 1, kNeutralZero, kOnForm},
    {"kro.Forms.hideCaption", hideCaption, 2, kNeutralZero, kOnForm},
    {"kro.Forms.hideMask", hideMask, 1, kNeutralZero, kOnForm},
    {"kro.Forms.hideStatusBar", hideStatusBar, 1, kNeutralZero, kOnForm},
    {"kro.Forms.maximize", maximize, 1, kNeutralZero, kOnForm},
    {"kro.Forms.minimize", minimize, 1, kNeutralZero, kOnForm},
    {"kro.Forms.restore", restore, 1, kNeutralZero, kOnForm},
    {"kro.Forms.setFocus", setFocus, 1, kNeutralZero, kOnForm},
    {"kro.Forms.setStatusBarText", setStatusBarText, 2, kNeutralZero, kOnForm},
    {"kro.Forms.shake", shake, 2, kNeutralZero, kIdFirst},
    {"kro.Forms.show", show, 1, kNeutralZero, kOnForm},
    {"kro.Forms.showFullScreen", showFullScreen, 2, kNeutralZero, kOnForm},
    {"kro.Forms.showInScreen", showInScreen, 2, kNeutralZero, kOnForm},
    {"kro.Forms.showMask", showMask, 2, kNeutralZero, kOnForm},
    {"kro.Forms.showStatusBar", showStatusBar, 1, kNeutralZero, kOnForm},
    {"kro.Forms.startDrag", startDrag, 1, kNeutralZero, kOnForm},
    {"kro.Forms.stopDrag", stopDrag, 1, kNeutralZero, kOnForm},
    {"kro.Forms.get_alpha", get_alpha, 1, kNeutralZero, kOnForm},
    {"kro.Forms.set_alpha", set_alpha, 2, kNeutralZero, kOnForm},
    {"kro.Forms.get_height", get_height, 1, kNeutralZero, kOnForm},
    {"kro.Forms.set_height", set_height, 2, kNeutralZero, kOnForm},
    {"kro.Forms.get_name", get_name, 1, kNeutralText, kOnForm},
    {"kro.Forms.set_showMaxBtn", set_showMaxBtn, 2, kNeutralZero, kOnForm},
    {"kro.Forms.set_showMinBtn", set_showMinBtn, 2, kNeutralZero, kOnForm},
    {"kro.Forms.set_showSysBtn", set_showSysBtn, 2, kNeutralZero, kOnForm},
    {"kro.Forms.get_title", get_title, 1, kNeutralText, kOnForm},
    {"kro.Forms.set_title", set_title, 2, kNeutralZero, kOnForm},
    {"kro.Forms.get_visible", get_visible, 1, kNeutralFalse, kOnForm},
    {"kro.Forms.set_visible", set_visible, 2, kNeutralZero, kOnForm},
    {"kro.Forms.get_width", get_width, 1, kNeutralZero, kOnForm},
    {"kro.Forms.set_width", set_width, 2, kNeutralZero, kOnForm},
    {"kro.Forms.get_windowState", get_windowState, 1, kNeutralText, kOnForm},
    {"kro.Forms.get_x", get_x, 1, kNeutralZero, kOnForm},
    {"kro.Forms.set_x", set_x, 2, kNeutralZero, kOnForm},
    {"kro.Forms.get_y", get_y, 1, kNeutralZero, kOnForm},
    {"kro.Forms.set_y", set_y, 2, kNeutralZero, kOnForm},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

// There is no object table to clear, because this module keeps no objects of its own.
void Shutdown() { ModuleReset(g_module); }
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroForms
