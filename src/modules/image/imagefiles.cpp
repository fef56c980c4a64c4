#include "modules/image/imagefiles.h"

#include <wx/filename.h>

namespace kroImage
{
wxString PathWithExtension(const wxString& path, const wxString& ext)
{
    wxFileName name(path);
    name.SetExt(ext);
    return name.GetFullPath();
}
} // namespace kroImage
