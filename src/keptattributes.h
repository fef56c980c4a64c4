// A top-level window that keeps its default colours and font. GTK answers
// them with a style lookup each time they are asked for, and every paint of
// the window's client area asks three times (for the erase under its
// children), whatever part of it is painted: a scroll of a view on it paid
// that on each step. Asked anew once the theme's colours change.
#pragma once

#include <wx/event.h>
#include <wx/window.h>

#include <utility>

template <class TopLevel>
class KeptDefaultAttributes : public TopLevel
{
public:
    template <class... Args>
    explicit KeptDefaultAttributes(Args&&... args) : TopLevel(std::forward<Args>(args)...)
    {
        this->Bind(wxEVT_SYS_COLOUR_CHANGED,
                   [this](wxSysColourChangedEvent& event)
                   {
                       m_kept = false;
                       event.Skip();
                   });
    }

    wxVisualAttributes GetDefaultAttributes() const override
    {
        if (!m_kept)
        {
            m_attributes = TopLevel::GetDefaultAttributes();
            m_kept = true;
        }
        return m_attributes;
    }

private:
    mutable wxVisualAttributes m_attributes;
    mutable bool m_kept = false;
};
