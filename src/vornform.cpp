/*
 * Carries a form's window from construction to deletion. Construction registers the form and binds
 * its handlers; Init then applies the record's fade, mask, size and title and feeds the movie to
 * the plug-in instance. Window happenings become named events with JSON payloads, addressed to the
 * movie by form id. A close request ends in a message to the movie, a fade-out or Destroy. Once
 * BeginTeardown sets m_tearingDown, the event handlers send nothing more; Destroy may still wait
 * for a running plug-in call, and DoClose releases what is left.
 */
#include "vornform.h"

#include "app.h"
#include "bmpimage.h"
#include "builder_package/packageform.h"
#include "cocoahelper.h"
#include "flashhost/flashviewosx.h"
#include "builder_package/package.h"
#include "commandcentre.h"
#include "formlayout.h"
#include "loader8.h"
#include "modules/application/kroapplication.h"
#include "modules/input/joystick.h"
#include "modules/menu/kromenu.h"
#include "platform/displaymodes/displaymodes.h"
#include "sdk.h"

#include <wx/display.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/weakref.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace
{
// Temporary movie files of open forms; whatever is left goes at exit.
struct TempMovies
{
    std::mutex mutex;
    std::set<wxString> paths;
    void Add(const wxString& p)
    {
        std::lock_guard<std::mutex> lock(mutex);
        paths.insert(p);
    }
    // The name and the file go under one lock, so a RemoveAll on another thread cannot work on the
    // same file in between.
    void Remove(const wxString& p)
    {
        std::lock_guard<std::mutex> lock(mutex);
        paths.erase(p);
        wxRemoveFile(p);
    }
    void RemoveAll()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const wxString& p : paths)
            wxRemoveFile(p);
        // Emptied so that the destructor's later call finds nothing to delete a second time.
        paths.clear();
    }
    // Runs with the other static objects at exit. VornApp::OnExit can leave through _exit, which
    // skips it; DeleteTempMovies does the same work on request.
    ~TempMovies() { RemoveAll(); }
};
TempMovies& Temps()
{
    static TempMovies temps;
    return temps;
}

// Takes over the value: the text is copied out first, then the value is freed, so a caller must
// not touch it afterwards.
wxString Json(kroVariant value)
{
    wxString text = wxString::FromUTF8(kroVariantStringify(value));
    kroVariantFree(value);
    return text;
}

wxString EmptyObject() { return Json(kroVariantNewObject()); }

wxString FocusPayload(bool focus)
{
    kroVariant o = kroVariantNewObject();
    kroVariantObjectAdd(o, "focus", kroVariantNewBoolean(focus));
    return Json(o);
}

// Keeps a fade's target reachable: 300 becomes 255. Unclamped, the fade would count on to 256,
// which SetAlpha masks to 0, and the form would vanish.
int ClampAlpha(int a) { return std::clamp(a, 0, 255); }
} // namespace

// ---------------------------------------------------------------- menu handler

MenuEventHandler::MenuEventHandler(int formId) : m_formId(formId)
{
    Bind(wxEVT_MENU, &MenuEventHandler::OnMenu, this);
}

void MenuEventHandler::OnMenu(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == 5006 || id == 5014 || (id >= 5250 && id <= 5252))
    {
        event.Skip(); // the form's own handling
        return;
    }
    // The form is looked up by id at each selection, not kept as a pointer: BeginTeardown takes it
    // out of the registry, and a late selection is then dropped. Without Skip the event ends here.
    if (VornForm* form = CommandCentre::GetSingleton().FormById(m_formId))
        form->OnMenuItemSelected(id);
}

// ---------------------------------------------------------------- construction

VornForm::VornForm(const createParams_t& params, CPackage* package, CPackageForm* form, wxWindow* parent,
                   wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size, long style,
                   const wxString& name)
    : KeptDefaultAttributes<wxFrame>(parent, id, title, pos, size, style, name), m_pForm(form), m_params(params),
      m_pPackage(package), m_fadeInTimer(this, kFadeInTimerId), m_fadeOutTimer(this, kFadeOutTimerId)
{
    // The window id is also the registry key and the address of events. Id 0 stands for the
    // application: that form also sends the onApp events, and its DoClose removes the tray icon.
    m_formId = static_cast<unsigned>(id);
    if (form)
        m_formName = wxString(form->m_name.c_str());
    m_pMenuHandler = new MenuEventHandler(static_cast<int>(m_formId));
    // Remembered so that teardown unregisters only a form that was registered; otherwise it could
    // remove another form held under the same id.
    m_registered = CommandCentre::GetSingleton().AddForm(m_formId, this);
    // A pushed handler sees events before the frame does. It must be popped again before the
    // window is deleted, which DoClose does.
    PushEventHandler(m_pMenuHandler);

    Bind(wxEVT_CLOSE_WINDOW, &VornForm::OnCloseWindow, this);
    Bind(wxEVT_MOVE, &VornForm::OnMove, this);
    Bind(wxEVT_SIZE, &VornForm::OnSizeEvent, this);
    Bind(wxEVT_MAXIMIZE, &VornForm::OnMaximize, this);
    Bind(wxEVT_ICONIZE, &VornForm::OnIconize, this);
    // GTK frames get activation, never focus events of their own.
    Bind(wxEVT_ACTIVATE, &VornForm::OnActivate, this);
    Bind(wxEVT_DROP_FILES, &VornForm::OnDropFiles, this);
    for (auto type : {wxEVT_LEFT_DOWN, wxEVT_MIDDLE_DOWN, wxEVT_RIGHT_DOWN})
        Bind(type, &VornForm::OnMouseDown, this);
    for (auto type : {wxEVT_LEFT_UP, wxEVT_MIDDLE_UP, wxEVT_RIGHT_UP})
        Bind(type, &VornForm::OnMouseUp, this);
    // wxWidgets asserts when a window loses the mouse capture without handling this event, so an
    // empty handler is needed.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
    Bind(wxEVT_JOY_MOVE, [this](wxJoystickEvent& e) { kroJoystick::OnEvent(nullptr, e.GetJoystick(), this, false); });
    Bind(wxEVT_JOY_BUTTON_DOWN,
         [this](wxJoystickEvent& e) { kroJoystick::OnEvent(nullptr, e.GetJoystick(), this, true); });
    // Both timers report to this form; only the ids lead a tick to the right fade.
    Bind(wxEVT_TIMER, &VornForm::OnFadeIn, this, kFadeInTimerId);
    Bind(wxEVT_TIMER, &VornForm::OnFadeOut, this, kFadeOutTimerId);
}

VornForm::~VornForm()
{
    // Serves a form deleted without its own Destroy, such as one that goes with its parent window.
    // After a Destroy, the BeginTeardown inside returns at once and only the releases remain.
    if (GetHandle()) // test forms without a window have nothing to end
        DoClose();
}

// Order matters here: the instance learns its form id before New, and alpha and mask are set
// before Show, so the window does not first appear opaque or unshaped.
void VornForm::Init()
{
    if (!m_pForm)
        return;
    if (m_pFlash)
        m_pFlash->SetFormId(static_cast<int>(m_formId));
    auto* view = dynamic_cast<FlashViewOSX*>(m_pFlash);
    if (view)
        view->SetFormIdToCocoaView(static_cast<int>(m_formId));

    // The form starts invisible and gains one alpha step per tick: with an interval of 10 ms and a
    // target of 200 the fade takes about two seconds. An interval below 1 is raised to 1 ms.
    if (m_pForm->m_kind == 1)
    {
        m_currentAlpha = 0;
        SetAlpha(0);
        m_fadeInTimer.Start(std::max(1, m_pForm->m_fadeInterval));
    }
    if (m_pForm->m_kind == 2)
    {
        uint8_t* data = nullptr;
        int32_t length = 0;
        // A mask that cannot be unpacked or decoded leaves the form unshaped; Init goes on.
        if (m_pForm->UnpackMaskToRam(data, length))
        {
            wxImage image;
            if (LoadBmp(data, static_cast<size_t>(length), image))
            {
                m_mask = MaskRegion(image);
                // The X window itself: the toolkit's own deferred shape
                // leaves the frame at its minimal size.
                ShapeWindow(this, m_mask);
            }
            // After a successful unpack the buffer belongs to this code and is released whether or
            // not LoadBmp accepted it.
            delete[] data;
        }
    }
    if (m_pFlash)
    {
        m_pFlash->New(GetHandle(), m_params);
        if (view)
            view->Start();
        LoadFormSwf();
    }
    SetTitle(wxString(m_pForm->m_title.c_str()));
    const int outputMode = App::GetSingleton().m_package ? App::GetSingleton().m_package->m_outputMode : 0;
    const int unit = m_pForm->m_sizeUnit;
    if (outputMode == 0 && (unit == 0 || unit == 1))
    {
        // Pixels give the client size, a share of the display the outer one.
        // The toolkit knows the window manager's frame only once the window
        // shows, so it is asked for here; a borderless form loses its frame.
        const wxRect display = platform::displaymodes::KeptMainArea().value_or(wxRect());
        // Asking may wait up to kFrameAnswerMs for the window manager, so it is done only where
        // the figure is used: to turn an outer share into a client size, or to centre.
        const bool framed = m_pForm->m_border != 5 && (unit == 1 || m_pForm->m_centre);
        const wxSize frame = framed ? AskFrameSize().Total() : wxSize();
        // For unit 1, an outer size of 960x540 with a frame totalling 10x30 gives a client size of
        // 950x510.
        const wxSize client = unit == 0 ? wxSize(m_pForm->m_width, m_pForm->m_height)
                                        : FormSize(*m_pForm, display.GetSize()) - frame;
        SetFormClientSize(client);
        if (m_pForm->m_centre)
        {
            const wxSize outer = client + frame;
            // Centred by the outer size: on a display 1920 wide starting at x 0, an outer width of
            // 810 gives 960 - 405 = 555. Adding display.x and display.y keeps this right for a
            // display away from the origin.
            Move(display.x + display.width / 2 - outer.x / 2, display.y + display.height / 2 - outer.y / 2);
        }
    }
    if (m_pForm->m_state == 2)
        Maximize(true);
    if (m_pForm->m_visible)
        Show(true);
}

void VornForm::LoadFormSwf()
{
    if (!m_pForm || !m_pFlash)
        return;
    // A movie stored scrambled only is unscrambled a chunk at a time on its way
    // to the plug-in or the file; a protected one is unpacked whole first.
    std::unique_ptr<uint8_t[]> movie;
    int32_t length = m_pForm->m_swfLength;
    if (!m_pForm->CanReadSWFInParts())
    {
        uint8_t* data = nullptr;
        if (!m_pForm->UnpackSWFToRam(data, length))
            return;
        movie.reset(data);
    }
    // The reader borrows the bytes that movie owns, and those are freed when this function
    // returns, so it must not be kept beyond that.
    const FlashStream::Reader read = [this, bytes = movie.get()](int32_t offset, int32_t count, uint8_t* to) {
        if (bytes)
            std::memcpy(to, bytes + offset, static_cast<size_t>(count));
        else
            m_pForm->ReadSWFPart(offset, count, to);
    };
    // A movie of version 8 is written to a temporary file and the plug-in gets the loader movie
    // instead; one of version 9 is streamed to it directly.
    if (m_pForm->GetSWFVersion() < 9)
    {
        m_isAs3Movie = false;
        // On a reload the earlier copy goes first, because its path is about to be overwritten.
        if (!m_swfTempPath.empty())
            Temps().Remove(m_swfTempPath);
        // mkstemp: a new file only we can read; it may hold a protected movie.
        wxFile file;
        m_swfTempPath = wxFileName::CreateTempFileName(wxFileName::GetTempDir() + "/KRS", &file);
        if (!m_swfTempPath.empty())
        {
            // Listed before the first byte is written, so even a half-written file is found by the
            // clean-up.
            Temps().Add(m_swfTempPath);
            // Pieces of at most 1 MiB bound the memory used: 2500000 bytes go as 1048576, 1048576
            // and 402848. A length of 0 gives an empty buffer and the loop does not run.
            std::vector<uint8_t> piece(static_cast<size_t>(std::min<int32_t>(length, 1 << 20)));
            for (int32_t at = 0; at < length;)
            {
                const int32_t n = std::min<int32_t>(length - at, static_cast<int32_t>(piece.size()));
                read(at, n, piece.data());
                file.Write(piece.data(), static_cast<size_t>(n));
                at += n;
            }
            // Closed before the loader movie starts, so the copy is complete by then.
            file.Close();
        }
        m_pFlash->LoadSwfFromRam(reinterpret_cast<const char*>(kLoader8), static_cast<unsigned>(kLoader8Size));
    }
    else
    {
        m_isAs3Movie = true;
        m_pFlash->LoadSwf(static_cast<unsigned>(length), read);
    }
}

void VornForm::DeleteTempMovies() { Temps().RemoveAll(); }

// ---------------------------------------------------------------- events to the movie

void VornForm::SendToForm(const wxString& name, const wxString& json)
{
    kroApplication::DispatchAppEventsToForm(static_cast<int>(m_formId), name, json);
}

wxString VornForm::SizePayload()
{
    const wxSize client = GetClientSize(), outer = GetSize();
    kroVariant o = kroVariantNewObject();
    kroVariantObjectAdd(o, "clientWidth", kroVariantNewInt(client.x));
    kroVariantObjectAdd(o, "clientHeight", kroVariantNewInt(client.y));
    kroVariantObjectAdd(o, "width", kroVariantNewInt(outer.x));
    kroVariantObjectAdd(o, "height", kroVariantNewInt(outer.y));
    return Json(o);
}

void VornForm::SendMinimiseEvent()
{
    // The application-wide event goes out before the form's own; the restore, focus and maximise
    // events keep the same order.
    if (m_formId == 0)
        kroApplication::DispatchAppEvents("onAppMinimize", EmptyObject());
    SendToForm("onFormMinimize", SizePayload());
}

void VornForm::SendRestoreEvent()
{
    if (m_formId == 0)
        kroApplication::DispatchAppEvents("onAppRestore", EmptyObject());
    SendToForm("onFormRestore", SizePayload());
}

void VornForm::DoSetFocus()
{
    if (m_tearingDown)
        return;
    if (m_formId == 0)
        kroApplication::DispatchAppEvents("onAppChangeFocus", FocusPayload(true));
    SendToForm("onFormChangeFocus", FocusPayload(true));
}

void VornForm::DoKillFocus()
{
    if (m_tearingDown)
        return;
    if (m_formId == 0)
        kroApplication::DispatchAppEvents("onAppChangeFocus", FocusPayload(false));
    SendToForm("onFormChangeFocus", FocusPayload(false));
}

void VornForm::OnMove(wxMoveEvent& event)
{
    event.Skip();
    if (m_tearingDown)
        return;
    // FramePosition answers with the target while a requested move is pending, so the movie is not
    // told a position the window is just leaving.
    const wxPoint pos = FramePosition();
    const wxSize outer = GetSize();
    // Moves come many times a second while a user drags: the kept answer.
    const wxRect display = platform::displaymodes::KeptMainArea().value_or(wxRect());
    kroVariant o = kroVariantNewObject();
    kroVariantObjectAdd(o, "x", kroVariantNewInt(pos.x));
    kroVariantObjectAdd(o, "y", kroVariantNewInt(pos.y));
    SendToForm("onFormReposition", Json(o));
    // Edges count only on an exact match: with a display from 0 to 1920 and a form 800 wide, the
    // right edge is hit at x 1120, not at 1121. A form in a corner sends two hits.
    if (pos.x == display.x)
        SendToForm("onLeftHit", EmptyObject());
    if (pos.y == display.y)
        SendToForm("onTopHit", EmptyObject());
    if (pos.x + outer.x == display.x + display.width)
        SendToForm("onRightHit", EmptyObject());
    if (pos.y + outer.y == display.y + display.height)
        SendToForm("onBottomHit", EmptyObject());
}

void VornForm::OnSizeEvent(wxSizeEvent& event)
{
    event.Skip();
    if (m_tearingDown)
        return;
    // The toolkit sends size events that change nothing (a menu bar's items
    // changed, a window re-laid out): the movie hears only of new sizes.
    const wxSize client = GetClientSize(), outer = GetSize();
    // Both sizes are compared because a menu or status bar can change the client area while the
    // outer size stays the same.
    if (client != m_sentClientSize || outer != m_sentOuterSize)
    {
        m_sentClientSize = client;
        m_sentOuterSize = outer;
        SendToForm("onFormResize", SizePayload());
    }
    // The end of a maximised state is worked out from size events: maximised before and not now
    // means restored. Clearing m_maximizeReported lets the next maximise be told again.
    if (IsMaximized())
        m_wasMaximized = true;
    else if (m_wasMaximized)
    {
        m_wasMaximized = false;
        m_maximizeReported = false;
        SendRestoreEvent();
    }
}

void VornForm::OnMaximize(wxMaximizeEvent& event)
{
    event.Skip();
    if (m_tearingDown || m_maximizeReported)
        return;
    // Stays set until OnSizeEvent sees the form leave the maximised state, so repeated maximise
    // events reach the movie once.
    m_maximizeReported = true;
    if (m_formId == 0)
        kroApplication::DispatchAppEvents("onAppMaximize", EmptyObject());
    SendToForm("onFormMaximize", SizePayload());
}

void VornForm::OnIconize(wxIconizeEvent& event)
{
    event.Skip();
    if (m_tearingDown)
        return;
    if (event.IsIconized())
        SendMinimiseEvent();
    else
        SendRestoreEvent();
}

void VornForm::OnActivate(wxActivateEvent& event)
{
    event.Skip();
    if (event.GetActive())
        DoSetFocus();
    else
        DoKillFocus();
}

void VornForm::OnDropFiles(wxDropFilesEvent& event)
{
    if (m_tearingDown)
        return;
    kroVariant list = kroVariantNewArray();
    for (int i = 0; i < event.GetNumberOfFiles(); ++i)
        kroVariantArrayAdd(list, kroVariantNewString(event.GetFiles()[i].utf8_str()));
    SendToForm("onDragDrop", Json(list));
}

void VornForm::OnMouseDown(wxMouseEvent& event)
{
    event.Skip();
    if (m_tearingDown || !m_pForm)
        return;
    // Only left, middle and right presses are bound to this handler, so the last case can only be
    // the right button.
    const int mode = event.LeftDown()     ? m_pForm->m_leftMouseMode
                     : event.MiddleDown() ? m_pForm->m_middleMouseMode
                                          : m_pForm->m_rightMouseMode;
    if (mode == 2)
    {
        CocoaHelper::GetSingleton().SetWindowCanDrag(this, true);
        CocoaHelper::GetSingleton().BeginWindowDrag(this);
    }
}

void VornForm::OnMouseUp(wxMouseEvent& event)
{
    event.Skip();
    // Releasing a capture the window does not hold is an error in wxWidgets, hence the test.
    if (HasCapture())
        ReleaseMouse();
}

void VornForm::OnMenuItemSelected(int itemId)
{
    if (m_tearingDown)
        return;
    // GetMenu makes the bar when there is none, so the search has something to run on; an id not
    // in the bar is dropped.
    wxMenuItem* item = GetMenu()->FindItem(itemId);
    if (!item)
        return;
    kroVariant o = kroVariantNewObject();
    kroVariantObjectAdd(o, "name", kroVariantNewString(item->GetItemLabel().utf8_str()));
    kroMenu::DispatchMainMenuEventsToForm(static_cast<int>(m_formId), "onMenuClick", Json(o));
}

// ---------------------------------------------------------------- fades and closing

void VornForm::SetAlpha(int alpha)
{
    GtkWidget* widget = GetHandle();
    if (!widget)
        return;
    // The GDK window exists only after realisation, and Init sets the alpha before the form is
    // shown.
    if (!gtk_widget_get_realized(widget))
        gtk_widget_realize(widget);
    // Only the low eight bits count: 255 gives 1.0, 51 gives 0.2, and 256 would wrap to 0, so
    // callers pass values already in range.
    if (GdkWindow* window = gtk_widget_get_window(widget))
        gdk_window_set_opacity(window, (alpha & 0xff) / 255.0);
}

void VornForm::OnFadeIn(wxTimerEvent&)
{
    if (m_tearingDown || !m_pForm)
        return;
    const int target = ClampAlpha(m_pForm->m_alpha);
    // Only ever steps up. If set_alpha has already put the value at or above the target, it is
    // left there and the timer stops.
    if (m_currentAlpha < target)
        ++m_currentAlpha;
    SetAlpha(m_currentAlpha);
    if (m_currentAlpha >= target)
        m_fadeInTimer.Stop();
}

void VornForm::OnFadeOut(wxTimerEvent&)
{
    if (m_tearingDown)
        return;
    m_currentAlpha = std::max(0, m_currentAlpha - 1);
    SetAlpha(m_currentAlpha);
    if (m_currentAlpha == 0)
    {
        // Stopped first so that no further tick closes again. Close then comes back to
        // OnCloseWindow, where m_fadingOut with alpha 0 leads to Destroy.
        m_fadeOutTimer.Stop();
        Close(false);
    }
}

void VornForm::OnCloseWindow(wxCloseEvent& event)
{
    if (m_tearingDown)
        return;
    // With the exit handler on, the movie decides: the form with id 0 stays visible and is asked
    // through onAppExit, another form is hidden and told. Neither is destroyed here.
    if (App::GetSingleton().m_exitHandlerOn)
    {
        if (m_formId == 0)
            SendToForm("onAppExit", EmptyObject());
        else
        {
            Hide();
            SendToForm("onFormClose", EmptyObject());
        }
        // Veto may be called only on an event that allows it; a forced close does not.
        if (event.CanVeto())
            event.Veto();
        return;
    }
    if (m_fadingOut)
    {
        if (m_currentAlpha > 0)
            return; // neither vetoed nor carried out
        Destroy();
        return;
    }
    // A fade-in still running would raise the alpha while the fade-out lowers it.
    m_fadeInTimer.Stop();
    if (m_pForm && m_pForm->m_fadeOut != 0)
    {
        m_fadingOut = true;
        m_fadeOutTimer.Start(std::max(1, m_pForm->m_fadeInterval));
        if (event.CanVeto())
            event.Veto();
        return;
    }
    Destroy();
}

void VornForm::BeginTeardown()
{
    if (m_tearingDown)
        return;
    // Set before the other steps, so an event they cause finds the handlers already silent.
    // Destroy, Withdraw and DoClose all come through here, and only the first call does the work.
    m_tearingDown = true;
    m_fadeInTimer.Stop();
    m_fadeOutTimer.Stop();
    // A late exit request (possibly from the command thread) must not reach it.
    App& app = App::GetSingleton();
    if (app.m_mainForm == this)
        app.m_mainForm = nullptr;
    // Out of the registry first: no event is delivered to this form any more.
    if (m_registered)
    {
        CommandCentre::GetSingleton().RemoveForm(m_formId);
        m_registered = false;
    }
    if (auto* view = dynamic_cast<FlashViewOSX*>(m_pFlash))
        view->Stop();
}

bool VornForm::InCall() const
{
    if (m_pFlash && m_pFlash->InCall())
        return true;
    // Child forms are found by their parent in the toolkit's list of top-level windows; the
    // recursion also reaches the children of children, whose windows go along too.
    for (const wxWindow* window : wxTopLevelWindows)
        if (const auto* form = dynamic_cast<const VornForm*>(window); form && form->GetParent() == this && form->InCall())
            return true;
    return false;
}

bool VornForm::Destroy()
{
    BeginTeardown();
    if (InCall())
    {
        Withdraw();
        // However often Destroy is called during a plug-in call, one retry is queued at a time.
        if (!m_destroyWaits)
        {
            m_destroyWaits = true;
            // The weak reference turns null if the form is deleted before the call returns, for
            // example with its parent, and the retry then does nothing.
            InstanceGuard::AfterCalls(
                [form = wxWeakRef<VornForm>(this)]
                {
                    if (!form)
                        return;
                    // Cleared before the retry, so that Destroy can queue another wait if a call
                    // is running again.
                    form->m_destroyWaits = false;
                    form->Destroy();
                });
        }
        return true;
    }
    // The window goes at the next idle time, which may come inside a call a
    // plug-in starts meanwhile (its movie's timer opening a dialog): end the
    // instances now, so no call can start and the deletion touches none.
    EndInstances();
    return wxFrame::Destroy();
}

void VornForm::Withdraw()
{
    // Comes before Hide, so a loss of activation caused by hiding is no longer reported to the
    // movie.
    BeginTeardown();
    Hide();
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* form = dynamic_cast<VornForm*>(window); form && form->GetParent() == this)
            form->Withdraw();
}

void VornForm::EndInstances()
{
    // Ends the instance but keeps the object and the pointer. DoClose calls Destroy on it again
    // before deleting it, so that call must bear repeating.
    if (m_pFlash)
        m_pFlash->Destroy();
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* form = dynamic_cast<VornForm*>(window); form && form->GetParent() == this)
            form->EndInstances();
}

void VornForm::DoClose()
{
    BeginTeardown();
    if (m_pMenuHandler)
    {
        // The argument makes the pop delete the handler as well, so the pointer is only cleared
        // afterwards.
        PopEventHandler(true);
        m_pMenuHandler = nullptr;
    }
    if (m_pFlash)
    {
        m_pFlash->Destroy();
        delete m_pFlash;
        m_pFlash = nullptr;
    }
    // Removed only after the instance has gone, since the movie may still be using the file until
    // then.
    if (!m_swfTempPath.empty())
    {
        Temps().Remove(m_swfTempPath);
        m_swfTempPath.clear();
    }
    if (m_formId == 0)
        App::GetSingleton().KillTrayIcon();
}
