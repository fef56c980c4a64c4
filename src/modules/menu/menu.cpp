/*
 * Hands out menu item ids from one counter under one lock, so concurrent callers get different
 * ids.
 */
#include "modules/menu/menu.h"

#include <wx/defs.h>

#include <mutex>

namespace kroMenu
{
namespace
{
std::mutex g_idMutex;
}

int32_t Menu::m_Id = 4000;

int32_t Menu::GenerateId()
{
    std::lock_guard<std::mutex> lock(g_idMutex);
    // Id 4998 is followed by 6000.
    if (m_Id >= wxID_LOWEST && m_Id <= wxID_HIGHEST)
        m_Id = wxID_HIGHEST + 1;
    return m_Id++;
}
} // namespace kroMenu
