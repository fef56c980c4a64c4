/*
 * Builds the requests for message boxes and the text prompt, runs them through RunDialog and
 * reduces the pressed button to a bool or a text. It also wraps event data for the dialog objects
 * as stringified variants. Showing a box sends no event by itself: the caller does that once it
 * has the answer.
 */
#include "modules/dialogs/dialogs.h"

#include "modules/dialogs/dialogrunner.h"

#include <optional>

namespace
{
using kroDialogs::DialogAnswer;
using kroDialogs::DialogRequest;

// The movie sees these values as the boxes' styles.
static_assert(wxOK == 0x4 && wxCANCEL == 0x10 && wxYES_NO == 0xA && wxCENTRE == 0x1);
static_assert(wxICON_EXCLAMATION == 0x100 && wxICON_INFORMATION == 0x800 && wxICON_QUESTION == 0x400 &&
              wxICON_ERROR == 0x200);

// Nothing, rather than a style of 0, marks an unknown name, so callers can refuse before a box
// appears. The comparison is case-sensitive: "Alert" is unknown.
std::optional<long> Icon(const wxString& kind)
{
    if (kind == "alert")
        return wxICON_EXCLAMATION;
    if (kind == "info")
        return wxICON_INFORMATION;
    if (kind == "confirm")
        return wxICON_QUESTION;
    if (kind == "error")
        return wxICON_ERROR;
    return std::nullopt;
}

DialogAnswer Box(const wxString& message, long style, const wxString& yes = "", const wxString& no = "")
{
    DialogRequest r;
    r.kind = DialogRequest::Kind::Message;
    r.message = message;
    r.style = style;
    r.yesLabel = yes;
    r.noLabel = no;
    return kroDialogs::RunDialog(r);
}
} // namespace

void SendDialogEvent(const EventDispatcher& to, const char* name)
{
    kroVariant empty = kroVariantNewObject();
    to.SendEvent(name, wxString::FromUTF8(kroVariantStringify(empty)));
    kroVariantFree(empty);
}

void SendDialogEvent(const EventDispatcher& to, const char* name, kroVariant result)
{
    kroVariant payload = kroVariantNewObject();
    // From here result belongs to payload and goes with it in the one kroVariantFree below, so
    // neither this function nor its caller may free it again.
    kroVariantObjectAdd(payload, "result", result);
    to.SendEvent(name, wxString::FromUTF8(kroVariantStringify(payload)));
    kroVariantFree(payload);
}

void Dialogs::prompt(const wxString& message) { Box(message, wxOK); }

wxString Dialogs::inputBox(const wxString& caption, const wxString& value)
{
    DialogRequest r;
    r.kind = DialogRequest::Kind::Text;
    r.caption = caption;
    r.message = "Please enter text...";
    r.value = value;
    r.style = wxOK | wxCANCEL | wxCENTRE;
    const DialogAnswer answer = kroDialogs::RunDialog(r);
    return answer.button == wxID_OK ? answer.text : wxString();
}

bool Dialogs::promptAdv(const wxString& message, const wxString& kind)
{
    const std::optional<long> icon = Icon(kind);
    if (!icon)
        return false;
    // For "confirm" the style is 0x4 | 0x10 | 0x400 = 0x414.
    return Box(message, wxOK | wxCANCEL | *icon).button == wxID_OK;
}

bool Dialogs::promptModal(const wxString& message, const wxString& buttons, const wxString& kind)
{
    const std::optional<long> icon = Icon(kind);
    if (!icon)
        return false;
    int button;
    if (buttons == "yesno")
        button = Box(message, wxYES_NO | *icon).button;
    else if (buttons == "okcancel")
        button = Box(message, wxOK | wxCANCEL | *icon).button;
    else if (buttons == "abortignore")
        button = Box(message, wxYES_NO | *icon, "Abort", "Ignore").button;
    else
        return false;
    // Abort sits on the Yes button and Ignore on No, so "abortignore" answers true for Abort and
    // false for Ignore.
    return button == wxID_OK || button == wxID_YES;
}

void Dialogs::SendSelectEvent() const { SendDialogEvent(*this, "onSelect"); }

void Dialogs::SendCancelEvent() const { SendDialogEvent(*this, "onCancel"); }
