/*
 * Starts the program from its packed data, makes its windows and ends it again. Initialise loads
 * the package, starts the plug-in host and, in a full start, the command centre with the
 * extensions; InitialiseFromPackage then asks for the password, shows the splash and makes the
 * package's forms. A form asked for by name at run time gets a record of its own and goes through
 * the same CreateForm. Ending works by a close event queued to the main form, so the exit methods
 * return before the window closes. The package must be loaded before any form is made.
 */
#include "app.h"

#include "bmpimage.h"
#include "builder_package/package.h"
#include "builder_package/packagebinary.h"
#include "builder_package/packageform.h"
#include "cocoahelper.h"
#include "commandcentre.h"
#include "curlproxy.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashinstance.h"
#include "formlayout.h"
#include "krocurl.h"
#include "krosplash.h"
#include "modules/image/swfheader.h"
#include "modules/modules.h"
#include "platform/displaymodes/displaymodes.h"
#include "usermodule.h"
#include "vornformosx.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <chrono>

namespace
{
const char kPluginName[] = "Flash Player.plugin";
const char kSystemPlugin[] = "/Library/Internet Plug-Ins/Flash Player.plugin";

// The main display's rectangle, on which forms are sized and placed.
wxRect MainDisplay()
{
    return platform::displaymodes::MainArea().value_or(wxRect());
}

// Centred and percent places are on the main display, wherever it lies.
wxPoint PositionOn(const CPackageForm& record, const wxRect& display)
{
    // Only a centred place or one in position unit 1 is moved by the display's corner: with the
    // display at 1920,0 a computed 400,300 becomes 2320,300.
    const wxPoint pos = FormPosition(record, display.GetSize());
    return record.m_centre || record.m_positionUnit == 1 ? pos + display.GetPosition() : pos;
}

AppDialogs RealDialogs()
{
    AppDialogs d;
    // The optional keeps a cancelled dialog apart from an empty entry. No parent is given, as the
    // password is asked before the package's forms exist.
    d.password = [](const wxString& message, const wxString& caption) -> std::optional<wxString>
    {
        wxPasswordEntryDialog dialog(nullptr, message, caption, wxEmptyString,
                                     wxOK | wxCANCEL | wxCENTRE);
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        return dialog.GetValue();
    };
    d.yesNo = [](const wxString& message, const wxString& caption)
    { return wxMessageBox(message, caption, wxYES_NO, wxTheApp->GetTopWindow()) == wxYES; };
    d.warning = [](const wxString& message, const wxString& caption)
    { wxMessageBox(message, caption, wxOK | wxICON_WARNING | wxCENTRE); };
    return d;
}

// Runs the GUI's pending events for ms milliseconds, so that a window shown
// before the loop starts is drawn while the main thread waits.
void WaitDrawing(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        // With true, a nested call returns quietly instead of raising wx's recursion assertion.
        // Event handlers run from here in the middle of start-up, before the package's forms are
        // made.
        if (wxTheApp)
            wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
}
} // namespace

App& App::GetSingleton()
{
    static App app;
    return app;
}

wxString App::GetAppName() const
{
    return wxTheApp ? wxTheApp->GetAppDisplayName() : wxString("projector");
}

bool App::LoadPackage()
{
    // The new package replaces m_package only after a complete load; a failed one leaves the old
    // pointer.
    auto package = std::make_shared<CPackage>();
    const wxString path = CocoaHelper::GetSingleton().GetResourceDir() + "/kro.dat";
    if (!package->Load(0, path.ToStdWstring()))
        return false;
    m_package = package;
    return true;
}

bool App::Initialise(bool full)
{
    // Dialogs set before this call are kept. Only password is tested, so a replacement set needs
    // all three functions: calling an empty std::function throws.
    if (!m_dialogs.password)
        m_dialogs = RealDialogs();
    if (!LoadPackage())
        return false;
    if (m_package->m_disableSystemProxy)
        DisableProxy();

    CocoaHelper& cocoa = CocoaHelper::GetSingleton();
    const wxString bundled = cocoa.GetResourceDir() + "/" + kPluginName;
    const wxString plugin = wxFileName::DirExists(bundled) ? bundled : wxString(kSystemPlugin);
    cocoa.SetPluginPath(plugin);
    if (!FlashHost::GetSingleton().Initialise(plugin))
        return false;
    // After the plug-in's own start, so that is not redirected.
    cocoa.InitHooking();
    if (!full)
        return true;

    std::vector<userModule_t*> extensions;
    for (CPackageBinary* binary : m_package->m_binaries)
    {
        uint8_t* data = nullptr;
        int32_t size = 0;
        if (!binary->UnPackDataAndDecrypt(data, size))
        {
            // The records collected so far are known only to this list, so they are freed here,
            // buffer first, before start-up gives up.
            for (userModule_t* ext : extensions)
            {
                delete[] ext->data;
                delete ext;
            }
            return false;
        }
        // An extension's record goes on holding its buffer, so only the bytes of other binaries
        // are freed here.
        if (IsExtensionImage(data, static_cast<size_t>(size)))
            extensions.push_back(NewUserModule(data, size));
        else
            delete[] data;
    }
    if (!CommandCentre::GetSingleton().Initialise(BuiltinModules(), extensions))
        return false;
    return InitialiseFromPackage();
}

// A splash that is switched off, cannot be unpacked or cannot be decoded is left out, and start-up
// goes on.
void App::ShowSplash()
{
    if (!m_package->m_showSplash)
        return;
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (!m_package->UnpackSplashToRam(bytes, length))
        return;
    wxImage image;
    const bool loaded = LoadBmp(bytes, static_cast<size_t>(length), image);
    delete[] bytes;
    if (!loaded)
        return;
    // A time of 0 (or a negative one, which would never end) means 2000 ms.
    const int ms = m_package->m_splashTimeout > 0 ? m_package->m_splashTimeout : 2000;
    new kroSplash(wxBitmap(image, wxDisplayDepth()), wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, ms,
                  nullptr, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER | wxSTAY_ON_TOP);
    WaitDrawing(ms);
}

bool App::InitialiseFromPackage()
{
    if (m_package->m_askPassword)
    {
        // A cancelled dialog is compared as empty text. There is one attempt, and a mismatch ends
        // start-up before the splash.
        std::optional<wxString> answer =
            m_dialogs.password("Please enter password to continue!", GetAppName());
        const wxString typed = answer ? *answer : wxString();
        if (typed.ToStdWstring() != m_package->m_password)
        {
            m_dialogs.warning("Password is incorrect!", GetAppName());
            return false;
        }
    }
    ShowSplash();
    // Forms are made in the package's order, so its first record becomes the main form. The first
    // failure stops start-up.
    for (CPackageForm* record : m_package->m_forms)
        if (!CreateForm(record))
            return false;
    // Without any window nothing would ever end the loop.
    if (m_package->m_outputMode == 1 && wxTheApp)
        wxTheApp->CallAfter([] { wxTheApp->ExitMainLoop(); });
    return true;
}

void App::Shutdown()
{
    // The command centre stops before the plug-in host, the reverse of the order in which
    // Initialise starts them.
    CommandCentre::GetSingleton().Shutdown();
    FlashHost::GetSingleton().Shutdown();
    KRO::Curl::Shutdown();
}

void App::PostCloseToMainForm()
{
    // The main form is read where it is destroyed, so a request from the
    // command thread cannot race its destruction.
    if (!wxThread::IsMain())
    {
        if (wxTheApp)
            wxTheApp->CallAfter([this] { PostCloseToMainForm(); });
        return;
    }
    VornForm* form = m_mainForm;
    if (!form)
        return;
    // wxQueueEvent takes ownership of the event, so it is allocated here and not deleted.
    auto* close = new wxCloseEvent(wxEVT_CLOSE_WINDOW, form->GetId());
    close->SetEventObject(form);
    close->SetLoggingOff(true);
    // wx refuses a Veto call on an event that cannot be vetoed, so this comes before Veto.
    close->SetCanVeto(true);
    close->Veto(false);
    wxQueueEvent(form->GetEventHandler(), close);
}

// An empty caption skips the question. Answering no leaves m_exitHandlerOn and the main form
// untouched.
void App::Exit(const wxString& caption, const wxString& message)
{
    if (!caption.empty() && !m_dialogs.yesNo(message, caption))
        return;
    m_exitHandlerOn = false;
    // Mode 1 has no main form to close; its loop is ended by the call that InitialiseFromPackage
    // queues.
    if (m_package && m_package->m_outputMode == 1)
        return;
    PostCloseToMainForm();
}

void App::ExitWithCode(int code)
{
    // The code is stored before the flag, so a thread that sees m_exitCodeGiven set finds the code
    // in place.
    m_exitCode = code;
    m_exitCodeGiven = true;
    m_exitHandlerOn = false;
    PostCloseToMainForm();
}

wxSize App::GetSizeFromPackageForm(CPackageForm* record) const
{
    return FormSize(*record, MainDisplay().GetSize());
}

wxPoint App::GetPosFromPackageForm(CPackageForm* record) const
{
    return PositionOn(*record, MainDisplay());
}

bool App::CreateForm(CPackageForm* record)
{
    createParams_t params;
    params.menu = params.play = params.loop = true;
    params.bgcolor = FormBackground(record->m_colour);
    params.wmode = FormWindowMode(*record);
    params.scale = FormScale(*record);
    params.quality = 32;

    const int32_t mode = m_package->m_outputMode;
    if (mode == 1)
    {
        KroMessageBox("screensaver not implemented yet...", "Message");
        m_mainForm = nullptr;
        if (wxTheApp)
            wxTheApp->SetTopWindow(nullptr);
        ++m_nextFormId;
        return true;
    }
    if (mode != 0 && mode != 2)
        return false;

    // The counter, not m_mainForm, tells which form is first. It advances only on success, so a
    // refused form uses up no number.
    const bool first = m_nextFormId == 0;
    bool borderless = false;
    const long style = FormStyle(*record, first, mode, borderless);
    // Asked once: each answer is a round trip to the X server.
    const wxRect display = MainDisplay();
    // Mode 2 covers the whole main display and ignores the record's own place and size.
    wxPoint pos = mode == 2 ? display.GetPosition() : PositionOn(*record, display);
    wxSize size = mode == 2 ? display.GetSize() : FormSize(*record, display.GetSize());
    wxWindow* parent = first ? nullptr : m_mainForm;

    // The form gets plain pointers to the package and the record, so both must outlive it. Forms
    // after the first are given the main form as their parent.
    auto* form = new VornFormOSX(params, m_package.get(), record, parent, m_nextFormId, wxEmptyString, pos,
                                 size, style, "VornFormOSX");
    CocoaHelper& cocoa = CocoaHelper::GetSingleton();
    cocoa.ConstrainWindowToScreen(form);
    if (first)
    {
        m_mainForm = form;
        if (wxTheApp)
            wxTheApp->SetTopWindow(form);
    }
    if (record->m_state == 1)
        form->Iconize(true);
    if (borderless)
    {
        // The frame goes and the client area keeps its size, which is then
        // the window's whole size, as the record gives it.
        const wxSize client = form->GetClientSize();
        cocoa.MakeWindowBorderless(form);
        // The client size was read while the frame was still there. A client area of 640 by 480
        // inside a taller framed window thus becomes a borderless window of 640 by 480.
        form->SetFormClientSize(client);
        cocoa.ConstrainWindowToScreen(form);
        // A hidden form stays hidden until a command shows it.
        if (record->m_visible)
            form->SetFocusOnFlash();
    }
    ++m_nextFormId;
    return true;
}

// The tests and the packing of the movie come before the window is made, so a refusal leaves no
// form behind.
bool App::CreateForm(const std::wstring& name, const std::wstring& style, const std::wstring& swfPath,
                     int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (CommandCentre::GetSingleton().FindForm(wxString(name)))
        return false;
    int32_t kind = 0, border = 0;
    if (!RuntimeFormStyle(wxString(style), kind, border))
        return false;
    const wxString path(swfPath);
    if (!wxFileName::FileExists(path) || !IsSwfFileName(path))
        return false;
    // The parse serves as a check that the file can be read as a SWF; the values in header are not
    // used afterwards.
    swfHeader_t header{};
    if (!SwfHeader::GetSingleton()->Parse(path, header))
        return false;

    auto record = std::make_shared<CPackageForm>();
    record->m_name = name;
    record->m_centre = false;
    record->m_x = x;
    record->m_y = y;
    record->m_sizeUnit = 0;
    record->m_width = width;
    record->m_height = height;
    record->m_kind = kind;
    record->m_border = border;
    record->m_hideCaption = false;
    record->m_maximizeBox = record->m_minimizeBox = record->m_closeBox = true;
    record->m_state = 0;
    record->m_scaleContent = true;
    record->m_keepAspect = false;
    record->m_visible = true;
    record->m_onTop = false;
    record->m_alpha = 255;
    record->m_fadeInterval = 0;
    record->m_fadeOut = 0;
    if (!record->PackSWF(swfPath))
        return false;
    // The output mode applies here too, so in mode 2 the given place and size have no effect.
    if (!CreateForm(record.get()))
        return false;
    // The form reads its record for its whole life.
    m_runtimeForms.push_back(record);
    return true;
}
