// What the commands of the modules that place views on forms share: the
// lookup of an object whose view may have gone with its form, the view's
// rectangle from the movie's four texts, and the frame's getters and setters
// as commands.
#pragma once

#include "commandtable.h"
#include "objecttable.h"

#include <wx/gdicmn.h>

#include <cstdint>
#include <type_traits>

class wxWindow;

// The view's rectangle in the form's client area from the movie's four
// texts (any JSON value reads as its text); false when they describe none.
bool ViewRect(wxWindow& form, kroVariant x, kroVariant y, kroVariant width, kroVariant height, wxRect& rect);

// Runs body on the object that id names; the command's neutral result when
// there is none, when its view went with its form (for the kinds that tell),
// or when body answers nothing.
template <class T, class Body> kroVariant WithLiveView(const ObjectTable<T>& table, kroVariant id, Body body)
{
    return With(table, id,
                [&](T& object)
                {
                    if constexpr (requires { object.viewDied(); })
                        if (object.viewDied())
                            return NeutralResult();
                    if constexpr (std::is_void_v<decltype(body(object))>)
                    {
                        body(object);
                        return NeutralResult();
                    }
                    else
                        return body(object);
                });
}

// A getter of an integer: the id, then nothing.
template <class T, const ObjectTable<T>& table, int32_t (T::*get)()>
kroVariant IntGetter(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return WithLiveView(table, argv[0], [](T& object) { return kroVariantNewInt((object.*get)()); });
}

// A setter of an integer: the id, then the value.
template <class T, const ObjectTable<T>& table, void (T::*set)(int)>
kroVariant IntSetter(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return WithLiveView(table, argv[0], [&](T& object) { (object.*set)(kroVariantGetInt(argv[1])); });
}

// Views and movies belong to the main thread.
inline constexpr unsigned kOnView = kIdFirst | kMainThread;
