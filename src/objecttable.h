// The id-keyed objects of one kind that a module keeps: ids count from 0 and
// are never reused, lookups hand out shared ownership, so an object stays
// alive for a command that is still using it while the module shuts down.
#pragma once

#include "commandtable.h"
#include "module.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

class VornForm;

// Whether the form a call came from is still open.
bool CallingFormIsOpen(const vorn4CallInfo_t* info);

// The form a call came from, and the first open form whose name is the
// text of name (letter case counts); none when there is no such form.
// A form may only be used on the main thread (commands flagged kMainThread).
VornForm* CallingForm(const vorn4CallInfo_t* info);
VornForm* FormNamed(kroVariant name);

template <class T> class ObjectTable
{
public:
    using Pointer = std::shared_ptr<T>;

    // Stores the object under the next id and answers that id.
    int32_t Add(Pointer object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int32_t id = m_next++;
        m_objects[id] = std::move(object);
        return id;
    }

    // Stores the object under an id the caller chose (a process id, say).
    void Put(int32_t id, Pointer object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_objects[id] = std::move(object);
    }

    Pointer Find(int32_t id) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_objects.find(id);
        return it == m_objects.end() ? nullptr : it->second;
    }

    // The id as the movie sends it: any JSON value, read as an integer.
    Pointer Find(kroVariant id) const { return Find(kroVariantGetInt(id)); }

    // Also requires the calling form to be open.
    Pointer FindForOpenForm(const vorn4CallInfo_t* info, kroVariant id) const
    {
        Pointer object = Find(id);
        return object && CallingFormIsOpen(info) ? object : nullptr;
    }

    bool Remove(int32_t id)
    {
        Pointer gone;
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_objects.find(id);
        if (it == m_objects.end())
            return false;
        gone = std::move(it->second);
        m_objects.erase(it);
        return true;
    }

    // The objects that pred accepts, taken under the lock; callers use them outside it.
    template <class Pred> std::vector<Pointer> Select(Pred pred) const
    {
        std::vector<Pointer> out;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [id, object] : m_objects)
            if (pred(*object))
                out.push_back(object);
        return out;
    }

    std::vector<Pointer> All() const
    {
        return Select([](const T&) { return true; });
    }

    size_t Size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_objects.size();
    }

    // Module shutdown: ids start again from 0. The objects are released
    // outside the lock, so one that waits for its own work in its
    // destructor never holds up another thread's lookup.
    void Clear() { Release(true); }

    // The same for the kinds whose ids are never handed out twice in a
    // process: the count goes on after a restart of the module.
    void ClearKeepingIds() { Release(false); }

private:
    void Release(bool restartIds)
    {
        std::map<int32_t, Pointer> gone;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            gone.swap(m_objects);
            if (restartIds)
                m_next = 0;
        }
    }

    mutable std::mutex m_mutex;
    int32_t m_next = 0;
    std::map<int32_t, Pointer> m_objects;
};

namespace objecttable_detail
{
// A body that answers nothing leaves the command's neutral result as its
// answer: the commands that report only through events answer that (0) always.
template <class T, class Body> kroVariant Run(T* object, Body& body)
{
    if (!object)
        return NeutralResult();
    if constexpr (std::is_void_v<decltype(body(*object))>)
    {
        body(*object);
        return NeutralResult();
    }
    else
        return body(*object);
}
} // namespace objecttable_detail

// Runs body on the object that id names; the command's neutral result when
// none has it or when body answers nothing.
template <class T, class Body> kroVariant With(const ObjectTable<T>& table, kroVariant id, Body body)
{
    const std::shared_ptr<T> object = table.Find(id);
    return objecttable_detail::Run(object.get(), body);
}

// The same, for the kinds whose commands also need the calling form open.
template <class T, class Body>
kroVariant WithOpenForm(const ObjectTable<T>& table, const vorn4CallInfo_t* info, kroVariant id, Body body)
{
    const std::shared_ptr<T> object = table.FindForOpenForm(info, id);
    return objecttable_detail::Run(object.get(), body);
}

// A create command's answer: the new object's id.
template <class T> kroVariant Created(ObjectTable<T>& table, std::shared_ptr<T> object)
{
    return kroVariantNewInt(table.Add(std::move(object)));
}

// Runs body on the form the call came from; the command's neutral result when it has closed.
template <class Body> kroVariant WithCallingForm(const vorn4CallInfo_t* info, Body body)
{
    return objecttable_detail::Run(CallingForm(info), body);
}

// Runs body on the open form that name names; the command's neutral result when none has it.
template <class Body> kroVariant WithFormNamed(kroVariant name, Body body)
{
    return objecttable_detail::Run(FormNamed(name), body);
}
