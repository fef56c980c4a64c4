/*
 * Shows a plug-in instance in a wxWidgets window, turning wx input into NPCocoaEvent records and
 * painting through cairo. FlashViewOSX is the instance and creates the CocoaFlashView window;
 * start joins the two, and before it no input or paint reaches the plug-in. Painting takes one of
 * two routes: the draw function of a layer fetched in start, or a draw event that carries the
 * cairo context. Two host functions at the end show the plug-in's context menu and convert points
 * between plug-in, window and screen spaces.
 */
#include "flashhost/flashviewosx.h"

#include "modules/application/kroapplication.h"
#include "platform/displaymodes/displaymodes.h"
#include "sdk.h"

#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/menu.h>
#include <wx/toplevel.h>

#include <cairo.h>

#include <memory>
#include <optional>

namespace
{
// Modifier bits as the plug-in knows them.
const uint32_t kShift = 1u << 17, kControl = 1u << 18, kOption = 1u << 19, kCommand = 1u << 20;

// Shift with Control gives bits 17 and 18, 0x60000. RawControlDown asks for the physical Control
// key, which wx's ControlDown does not on every platform.
uint32_t Modifiers(const wxKeyboardState& state)
{
    uint32_t flags = 0;
    if (state.ShiftDown())
        flags |= kShift;
    if (state.RawControlDown())
        flags |= kControl;
    if (state.AltDown())
        flags |= kOption;
    if (state.MetaDown())
        flags |= kCommand;
    return flags;
}

// The drag cursor is accepted whatever the setting; the refusal comes in OnDrop, whose false keeps
// wx from going on to OnDropFiles.
class ViewDropTarget : public wxFileDropTarget
{
public:
    explicit ViewDropTarget(CocoaFlashView* view) : m_view(view) {}
    wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult def) override { return def; }
    bool OnDrop(wxCoord, wxCoord) override { return m_view->isDndEnabled(); }
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override
    {
        return m_view->performDragOperation(std::vector<wxString>(files.begin(), files.end()));
    }

private:
    CocoaFlashView* m_view;
};
} // namespace

// wxWANTS_CHARS brings keys such as Tab and Enter to the view instead of leaving them to dialog
// navigation. The full repaint on resize is needed because the movie is drawn to the size of the
// whole view.
CocoaFlashView::CocoaFlashView(wxWindow* parent, const wxRect& frame)
    : wxWindow(parent, wxID_ANY, frame.GetPosition(), frame.GetSize(), wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE)
{
    // wx then erases no background before a paint; OnPaint fills it itself, which avoids flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetDropTarget(new ViewDropTarget(this));
    Bind(wxEVT_PAINT, &CocoaFlashView::OnPaint, this);
    Bind(wxEVT_SIZE, &CocoaFlashView::OnSize, this);
    // wx sends a double click event in place of the second press, so without the DCLICK types that
    // press would be lost.
    for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,
                      wxEVT_RIGHT_DCLICK})
        Bind(type, &CocoaFlashView::OnMouseButton, this);
    // Other buttons are the form's, whatever the modes.
    for (auto type : {wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK})
        Bind(type, [this](wxMouseEvent& event) { ForwardToForm(event); });
    Bind(wxEVT_MOTION, &CocoaFlashView::OnMouseMotion, this);
    Bind(wxEVT_ENTER_WINDOW, &CocoaFlashView::OnMouseCrossing, this);
    Bind(wxEVT_LEAVE_WINDOW, &CocoaFlashView::OnMouseCrossing, this);
    Bind(wxEVT_KEY_DOWN, &CocoaFlashView::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &CocoaFlashView::OnKeyUp, this);
    Bind(wxEVT_CHAR, &CocoaFlashView::OnChar, this);
}

CocoaFlashView::~CocoaFlashView() { stop(); }

// The instance must already have been created by New: without pdata it gives no layer and takes no
// window. Its drawing flags are read here, so they must be settled by then.
void CocoaFlashView::start(FlashInstance* inst)
{
    instance = inst;
    // A transparent movie shows what lies behind; an opaque one gets black.
    SetBackgroundColour(instance->m_transparent ? wxTransparentColour : *wxBLACK);
    m_observed = wxGetTopLevelParent(this);
    if (m_observed)
        m_observed->Bind(wxEVT_ACTIVATE, &CocoaFlashView::OnWindowActivate, this);
    if (instance->m_drawCoreAnimation)
    {
        // Stays null if the plug-in gives no layer. InCoreAnimation is then false, and OnPaint
        // falls back to the draw event.
        void* layer = nullptr;
        if (instance->GetCoreAnimationLayer(&layer))
            flashLayer = static_cast<NPLayer*>(layer);
        const wxSize size = GetClientSize();
        NPWindow w{};
        w.x = GetPosition().x;
        w.y = GetPosition().y;
        w.width = static_cast<uint32_t>(std::max(0, size.x));
        w.height = static_cast<uint32_t>(std::max(0, size.y));
        // The order is top, left, bottom, right, so height comes before width: a view of 800 by
        // 600 gives {0, 0, 600, 800}.
        w.clipRect = {0, 0, static_cast<uint16_t>(w.height), static_cast<uint16_t>(w.width)};
        w.type = NPWindowTypeWindow;
        instance->SetWindow(&w);
        if (flashLayer)
        {
            flashLayer->width = size.x;
            flashLayer->height = size.y;
        }
    }
    SetFocus();
}

// The top-level window can outlive this view and must not keep a handler that points to it. A
// second call finds m_observed null and does nothing, so both owner and destructor may call it.
void CocoaFlashView::stop()
{
    if (m_observed)
    {
        m_observed->Unbind(wxEVT_ACTIVATE, &CocoaFlashView::OnWindowActivate, this);
        m_observed = nullptr;
    }
}

// True only with both an instance and a layer, so callers may then use the two without checks of
// their own.
bool CocoaFlashView::InCoreAnimation() const { return instance && instance->m_drawCoreAnimation && flashLayer; }

void CocoaFlashView::doRedrawRect(float left, float top, float right, float bottom)
{
    // A layer draws itself.
    if (!instance || InCoreAnimation())
        return;
    // The plug-in gives edges, wx wants a position and a size: 10, 20, 110, 70 becomes 100 by 50
    // at (10, 20). The area is only marked here; OnPaint draws it later.
    RefreshRect(wxRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                       static_cast<int>(bottom - top)),
                false);
}

void CocoaFlashView::OnSize(wxSizeEvent& event)
{
    // Skipped first so that wx's own size handling still runs, whichever way this handler returns.
    event.Skip();
    if (!InCoreAnimation())
        return;
    const wxSize size = GetClientSize();
    flashLayer->width = size.x;
    flashLayer->height = size.y;
    NPWindow w{};
    w.width = static_cast<uint32_t>(std::max(0, size.x));
    w.height = static_cast<uint32_t>(std::max(0, size.y));
    w.clipRect = {0, 0, static_cast<uint16_t>(w.height), static_cast<uint16_t>(w.width)};
    w.type = NPWindowTypeWindow;
    instance->SetWindow(&w);
    Refresh(false);
}

void CocoaFlashView::OnPaint(wxPaintEvent&)
{
    // Made before any return: wx requires a paint handler to create its wxPaintDC even when there
    // is nothing to draw.
    wxPaintDC dc(this);
    if (!instance)
        return;
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    auto* cr = gc ? static_cast<cairo_t*>(gc->GetNativeContext()) : nullptr;
    if (!cr)
        return;
    const wxSize size = GetClientSize();
    if (!instance->m_transparent)
    {
        // Save and restore keep the black source colour out of the state in which the plug-in
        // receives the context.
        cairo_save(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, 0, 0, size.x, size.y);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    if (InCoreAnimation())
    {
        if (flashLayer->draw)
            flashLayer->draw(flashLayer, reinterpret_cast<_cairo*>(cr), size.x, size.y);
        return;
    }
    if (!instance->m_drawCoreGraphics)
        return;
    // Where the view sits in its window, measured from the frame's top left
    // (decorations and a menu bar lie above it), in the same window space as
    // the point conversions.
    wxWindow* top = wxGetTopLevelParent(this);
    const wxPoint at = ClientToScreen(wxPoint(0, 0));
    // With the frame at (100, 50) on screen and the view's corner at (104, 90), the origin is (4,
    // 40).
    const wxPoint origin = top ? at - top->GetScreenRect().GetPosition() : wxPoint(0, 0);
    NPWindow w{};
    w.x = origin.x;
    w.y = origin.y;
    w.width = static_cast<uint32_t>(std::max(0, size.x));
    w.height = static_cast<uint32_t>(std::max(0, size.y));
    // Clamped at 0 because the clip fields are unsigned 16-bit: a negative origin would wrap to a
    // large value.
    w.clipRect.top = static_cast<uint16_t>(std::max(0, origin.y));
    w.clipRect.left = static_cast<uint16_t>(std::max(0, origin.x));
    w.clipRect.bottom = static_cast<uint16_t>(w.clipRect.top + w.height);
    w.clipRect.right = static_cast<uint16_t>(w.clipRect.left + w.width);
    w.type = NPWindowTypeWindow;
    // Sent before each draw event, since the view may have moved within its window without a size
    // event.
    instance->SetWindow(&w);
    NPCocoaEvent draw{};
    draw.type = NPCocoaEventDrawRect;
    // Good only during SendEvent: the graphics context behind it ends with this handler.
    draw.data.draw.context = reinterpret_cast<_cairo*>(cr);
    draw.data.draw.width = size.x;
    draw.data.draw.height = size.y;
    instance->SendEvent(&draw);
}

void CocoaFlashView::getPluginMouseXY(const wxMouseEvent& event, double& x, double& y)
{
    x = event.GetX();
    y = event.GetY();
}

// Callers have checked instance. The position goes out in the view's own coordinates, from its top
// left.
void CocoaFlashView::SendMouse(int type, const wxMouseEvent& event, int button, int clicks)
{
    NPCocoaEvent e{};
    e.type = type;
    e.data.mouse.modifierFlags = Modifiers(event);
    getPluginMouseXY(event, e.data.mouse.pluginX, e.data.mouse.pluginY);
    e.data.mouse.buttonNumber = button;
    e.data.mouse.clickCount = clicks;
    if (event.GetWheelRotation() != 0)
        e.data.mouse.deltaY = event.GetWheelRotation() / static_cast<double>(std::max(1, event.GetWheelDelta()));
    // Keeps right-button presses and releases only, as the context menu opens at the spot of the
    // last one and a move would overwrite it. It is stored before the event is sent, because the
    // plug-in may ask for the menu while handling it.
    if (type != NPCocoaEventMouseMoved && type != NPCocoaEventMouseEntered && type != NPCocoaEventMouseExited &&
        type != NPCocoaEventMouseDragged && button == 1)
        m_lastEvent = e;
    instance->SendEvent(&e);
}

void CocoaFlashView::ForwardToForm(const wxMouseEvent& event)
{
    wxWindow* parent = GetParent();
    if (!parent)
        return;
    wxMouseEvent forwarded(event);
    // The second press of a double click is a press for the form too.
    if (event.ButtonDClick())
        forwarded.SetEventType(event.LeftDClick()     ? wxEVT_LEFT_DOWN
                               : event.MiddleDClick() ? wxEVT_MIDDLE_DOWN
                                                      : wxEVT_RIGHT_DOWN);
    // The parent's handlers then see the parent as the source, as if it had been clicked itself.
    forwarded.SetEventObject(parent);
    forwarded.SetId(parent->GetId());
    // Goes through screen coordinates: with the view at (10, 20) in the parent, a click at (5, 5)
    // arrives as (15, 25).
    const wxPoint p = parent->ScreenToClient(ClientToScreen(event.GetPosition()));
    forwarded.m_x = p.x;
    forwarded.m_y = p.y;
    parent->GetEventHandler()->ProcessEvent(forwarded);
}

// Mode 0 sends the button to the plug-in, mode 2 hands it to the form, and any other mode drops
// it. Left and right have a mode each.
void CocoaFlashView::OnMouseButton(wxMouseEvent& event)
{
    const bool right = event.RightDown() || event.RightUp() || event.RightDClick();
    const int mode = right ? rightMouseMode : leftMouseMode;
    // A double click comes from wx as down, up, dclick, up. The plug-in sees down, up, down, up
    // with the counts 1, 1, 2, 2.
    const bool down = event.ButtonDown() || event.ButtonDClick();
    // A release and a drag carry the count of the press they end.
    if (down)
        m_clickCount = event.ButtonDClick() ? 2 : 1;
    if (mode == 2)
    {
        // The form's own handling: it drags the window by its background.
        ForwardToForm(event);
        return;
    }
    if (mode != 0 || !instance)
        return;
    SendMouse(down ? NPCocoaEventMouseDown : NPCocoaEventMouseUp, event, right ? 1 : 0, m_clickCount);
    if (down)
        SetFocus();
}

// The mouse modes are not asked here: moves and left drags reach the plug-in even where presses go
// to the form.
void CocoaFlashView::OnMouseMotion(wxMouseEvent& event)
{
    if (!instance)
        return;
    if (event.LeftIsDown())
        SendMouse(NPCocoaEventMouseDragged, event, 0, m_clickCount);
    else if (event.RightIsDown() || event.MiddleIsDown())
        event.Skip(); // not handled by the view
    else
        SendMouse(NPCocoaEventMouseMoved, event, 0, 0);
}

void CocoaFlashView::OnMouseCrossing(wxMouseEvent& event)
{
    event.Skip();
    if (!instance)
        return;
    SendMouse(event.Entering() ? NPCocoaEventMouseEntered : NPCocoaEventMouseExited, event, 0, 0);
}

namespace
{
// The record points into this object's own string. Keep the object alive until the event is sent,
// and do not copy it: a copied record would still point to the first object's text.
struct KeyText
{
    std::string utf8;
    NPNSString record{nullptr, 0};
    explicit KeyText(const wxString& text) : utf8(text.utf8_string())
    {
        record.utf8 = utf8.data();
        record.length = static_cast<uint32_t>(utf8.size());
    }
};

// wx reports a letter key in upper case with or without Shift. The A key therefore gives "a", "A"
// with Shift, and "a" again when modifiers are ignored. Keys without a character, such as the
// arrows, give empty text.
wxString KeyCharacters(const wxKeyEvent& event, bool ignoringModifiers)
{
    wxChar c = event.GetUnicodeKey();
    if (c == WXK_NONE)
        return wxString();
    if (ignoringModifiers || !event.ShiftDown())
        return wxString(wxUniChar(c)).Lower();
    return wxString(wxUniChar(c));
}
// Keys that only change the modifiers: the plug-in learns of them through
// the flags of other events, never as key events of their own.
bool IsModifierKey(int code)
{
    switch (code)
    {
    case WXK_SHIFT:
    case WXK_CONTROL:
    case WXK_ALT:
    case WXK_WINDOWS_LEFT:
    case WXK_WINDOWS_RIGHT:
    case WXK_CAPITAL: return true;
    default: return false;
    }
}

// The event holds pointers to the records in chars and plain, so the caller must keep both until
// it has been sent. The key code is wx's own, cut to 16 bits.
NPCocoaEvent KeyEvent(int type, const wxKeyEvent& event, KeyText& chars, KeyText& plain)
{
    NPCocoaEvent e{};
    e.type = type;
    e.data.key.modifierFlags = Modifiers(event);
    e.data.key.characters = &chars.record;
    e.data.key.charactersIgnoringModifiers = &plain.record;
    e.data.key.keyCode = static_cast<uint16_t>(event.GetKeyCode());
    return e;
}
} // namespace

void CocoaFlashView::OnKeyDown(wxKeyEvent& event)
{
    if (!instance || IsModifierKey(event.GetKeyCode()))
    {
        event.Skip();
        return;
    }
    KeyText chars(KeyCharacters(event, false)), plain(KeyCharacters(event, true));
    NPCocoaEvent e = KeyEvent(NPCocoaEventKeyDown, event, chars, plain);
    // A second press with no release between counts as a repeat: A, A gives false, true. OnKeyUp
    // sets the memory to -1, so A, release, A gives false twice.
    e.data.key.isARepeat = m_lastKeyDown == event.GetKeyCode();
    m_lastKeyDown = event.GetKeyCode();
    // A key the plug-in answers nonzero goes on to text input (the char event).
    if (instance->SendEvent2(&e) != 0)
        event.Skip();
}

void CocoaFlashView::OnKeyUp(wxKeyEvent& event)
{
    if (!instance || IsModifierKey(event.GetKeyCode()))
    {
        event.Skip();
        return;
    }
    // The release of another key ends the repeat run as well, since only the last key pressed is
    // remembered.
    m_lastKeyDown = -1;
    KeyText chars(KeyCharacters(event, false)), plain(KeyCharacters(event, true));
    NPCocoaEvent e = KeyEvent(NPCocoaEventKeyUp, event, chars, plain);
    instance->SendEvent(&e);
}

// Runs only for keys that OnKeyDown skipped, because wx makes no char event for a handled key
// press. Codes below 0x20, such as Enter (13) and Backspace (8), are not text and reach the
// plug-in as key events alone.
void CocoaFlashView::OnChar(wxKeyEvent& event)
{
    const wxChar c = event.GetUnicodeKey();
    if (!instance || c == WXK_NONE || c < 0x20)
    {
        event.Skip();
        return;
    }
    KeyText text{wxString(wxUniChar(c))};
    NPCocoaEvent e{};
    e.type = NPCocoaEventTextInput;
    e.data.text.text = &text.record;
    instance->SendEvent(&e);
}

// Takes the focus back when the window becomes active, so that keys reach the movie again without
// a click.
void CocoaFlashView::OnWindowActivate(wxActivateEvent& event)
{
    event.Skip();
    if (event.GetActive())
        SetFocus();
}

// Sends all dropped paths to the form as one event. The form is found by formId, so
// SetFormIdToCocoaView must have been called before a drop.
bool CocoaFlashView::performDragOperation(const std::vector<wxString>& paths)
{
    if (paths.empty())
        return false;
    kroVariant list = kroVariantNewArray();
    for (const wxString& p : paths)
        kroVariantArrayAdd(list, kroVariantNewString(p.utf8_str()));
    // Copied into a wxString before the list is freed.
    wxString json = wxString::FromUTF8(kroVariantStringify(list));
    kroVariantFree(list);
    kroApplication::DispatchAppEventsToForm(formId, "onDragDrop", json);
    return true;
}

// ---------------------------------------------------------------- FlashViewOSX

FlashViewOSX::FlashViewOSX(NPPluginFuncs& pluginFuncs, wxWindow* parent, int leftMouseMode, int rightMouseMode)
    : FlashView(pluginFuncs)
{
    // The view covers the parent's client area as it is now; nothing in this class follows later
    // size changes of the parent.
    const wxSize size = parent->GetClientSize();
    m_view = new CocoaFlashView(parent, wxRect(0, 0, size.x, size.y));
    m_view->setLeftMouseMode(leftMouseMode);
    m_view->setRightMouseMode(rightMouseMode);
}

FlashViewOSX::~FlashViewOSX()
{
    if (m_view)
    {
        // Detaches from the top-level window first. A wx window is then ended with Destroy, not
        // with a plain delete.
        m_view->stop();
        m_view->Destroy();
        m_view = nullptr;
    }
}

void FlashViewOSX::RedrawRect(int left, int top, int right, int bottom)
{
    m_view->doRedrawRect(static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                         static_cast<float>(bottom));
}

// Only marks the view. The drawing happens later in OnPaint, so this may be called from inside a
// plug-in call.
void FlashViewOSX::RedrawWindow() { m_view->Refresh(false); }
void FlashViewOSX::Start() { m_view->start(this); }
void FlashViewOSX::Stop() { m_view->stop(); }
void FlashViewOSX::EnableDnd(bool enable) { m_view->setDndEnabled(enable); }
void FlashViewOSX::SetFormIdToCocoaView(int formId) { m_view->setFormId(formId); }

// ---------------------------------------------------------------- context menu, points

NPError NS_NPAPI_ShowCocoaContextMenu(NPMenu* menu, void* viewHandle)
{
    auto* view = static_cast<CocoaFlashView*>(viewHandle);
    if (!menu || !view)
        return NPERR_GENERIC_ERROR;
    const NPCocoaEvent* last = view->lastEvent();
    double x = 0, y = 0;
    // Any other event type leaves the position at (0, 0), the view's top left corner.
    if (last->type >= NPCocoaEventMouseDown && last->type <= NPCocoaEventMouseDragged)
    {
        x = last->data.mouse.pluginX;
        y = last->data.mouse.pluginY;
        if (x < 0 || y < 0)
            return NPERR_GENERIC_ERROR;
    }
    wxMenu popup;
    for (uint32_t i = 0; i < menu->count; ++i)
    {
        // The plug-in's labels are plain text: no mnemonics, no accelerators.
        wxString label = wxString::FromUTF8(menu->labels[i] ? menu->labels[i] : "");
        label.Replace("&", "&&");
        label.Replace("\t", " ");
        if (label.empty())
            label = " "; // an empty label would name a stock item
        // The id carries the index: the third item (i = 2) gets wxID_HIGHEST + 3, and the handler
        // below subtracts wxID_HIGHEST + 1 to get 2 back.
        popup.Append(static_cast<int>(wxID_HIGHEST + 1 + i), label);
    }
    // Stays -1 when the menu is closed without a choice; the plug-in's callback is told so too.
    int chosen = -1;
    popup.Bind(wxEVT_MENU, [&](wxCommandEvent& e) { chosen = e.GetId() - wxID_HIGHEST - 1; });
    // Returns only once the menu has been dismissed, and events go on being handled meanwhile.
    view->PopupMenu(&popup, static_cast<int>(x), static_cast<int>(y));
    if (menu->chosen)
        menu->chosen(menu->user, chosen);
    return NPERR_NO_ERROR;
}

namespace
{
// Both screen spaces count from the main display, as the window system's
// first screen: space 4 up from its bottom left corner, space 5 down from
// its top left. The points between are X's root coordinates.
wxRect MainDisplay() { return platform::displaymodes::KeptMainArea().value_or(wxRect()); }

// Turns a point of the given space into root coordinates, in place. Without a view only the two
// screen spaces work; an unknown space gives false.
bool ToScreen(CocoaFlashView* view, double& x, double& y, NPCoordinateSpace space)
{
    wxWindow* top = view ? wxGetTopLevelParent(view) : nullptr;
    switch (space)
    {
    case NPCoordinateSpacePlugin:
    {
        if (!view)
            return false;
        wxPoint p = view->ClientToScreen(wxPoint(0, 0));
        x += p.x;
        y += p.y;
        return true;
    }
    case NPCoordinateSpaceWindow:
    case NPCoordinateSpaceFlippedWindow:
    {
        if (!top)
            return false;
        wxRect r = top->GetScreenRect();
        // This space counts up from the frame's bottom, so y is turned over before the frame's
        // position is added: in a frame 600 high at y = 50, 100 becomes 500 and then 550.
        if (space == NPCoordinateSpaceWindow)
            y = r.height - y;
        x += r.x;
        y += r.y;
        return true;
    }
    case NPCoordinateSpaceScreen:
    {
        // For a main display of 1920 by 1080 at (0, 0), y = 80 becomes 1000. If no main area is
        // known the rectangle is all zeros, and y merely changes its sign.
        const wxRect main = MainDisplay();
        x += main.x;
        y = main.y + main.height - y;
        return true;
    }
    case NPCoordinateSpaceFlippedScreen:
    {
        const wxRect main = MainDisplay();
        x += main.x;
        y += main.y;
        return true;
    }
    default: return false;
    }
}

// The inverse of ToScreen, with the steps in reverse: the frame's position comes off first, then y
// is turned over. For the same frame, 550 becomes 500 and then 100.
bool FromScreen(CocoaFlashView* view, double& x, double& y, NPCoordinateSpace space)
{
    wxWindow* top = view ? wxGetTopLevelParent(view) : nullptr;
    switch (space)
    {
    case NPCoordinateSpacePlugin:
    {
        if (!view)
            return false;
        wxPoint p = view->ClientToScreen(wxPoint(0, 0));
        x -= p.x;
        y -= p.y;
        return true;
    }
    case NPCoordinateSpaceWindow:
    case NPCoordinateSpaceFlippedWindow:
    {
        if (!top)
            return false;
        wxRect r = top->GetScreenRect();
        x -= r.x;
        y -= r.y;
        if (space == NPCoordinateSpaceWindow)
            y = r.height - y;
        return true;
    }
    case NPCoordinateSpaceScreen:
    {
        const wxRect main = MainDisplay();
        x -= main.x;
        y = main.y + main.height - y;
        return true;
    }
    case NPCoordinateSpaceFlippedScreen:
    {
        const wxRect main = MainDisplay();
        x -= main.x;
        y -= main.y;
        return true;
    }
    default: return false;
    }
}
} // namespace

// Either destination may be null, but not both. On failure neither is written.
NPBool NS_NPAPI_ConvertPointCocoa(void* viewHandle, double x, double y, NPCoordinateSpace sourceSpace, double* destX,
                                  double* destY, NPCoordinateSpace destSpace)
{
    auto* view = static_cast<CocoaFlashView*>(viewHandle);
    if (!destX && !destY)
        return false;
    // Equal spaces need no view and no conversion; even a space unknown to ToScreen passes here.
    if (sourceSpace == destSpace)
    {
        if (destX)
            *destX = x;
        if (destY)
            *destY = y;
        return true;
    }
    // Goes by way of root coordinates, so each space needs just one conversion each way. With the
    // view at (104, 90) and a frame 600 high at (100, 50), plug-in point (10, 10) becomes (114,
    // 100), then (14, 50) in the flipped window space or (14, 550) in the unflipped one.
    if (!ToScreen(view, x, y, sourceSpace) || !FromScreen(view, x, y, destSpace))
        return false;
    if (destX)
        *destX = x;
    if (destY)
        *destY = y;
    return true;
}
