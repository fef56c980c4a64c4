/*
 * Shows a file-open panel with stored settings and turns the movie's filter text into the types
 * the panel accepts. Setters may run on any thread and share one mutex with the panel's start,
 * which copies the settings into a request. The filter is split into patterns and then bare
 * extensions, which feed both the toolkit wildcard and the request's type list. TypeMatcher tests
 * single file names against such a list. The send functions report a choice or a cancel as events
 * and are separate from showing the panel.
 */
#include "modules/dialogs/browsefile.h"

#include "modules/dialogs/dialogrunner.h"
#include "modules/dialogs/dialogs.h"
#include "textarg.h"

#include <wx/filedlg.h>

#include <glib.h>

namespace
{
// Pieces between the separators; an empty piece after a final separator does not count.
std::vector<wxString> Split(const wxString& text, wxUniChar separator)
{
    // Empty pieces in the middle are kept: "a||b|" gives "a", "" and "b". Filter pairs rely on
    // this, since dropping an empty label would shift the patterns after it.
    std::vector<wxString> pieces;
    if (text.empty())
        return pieces;
    wxString piece;
    for (wxUniChar c : text)
    {
        if (c == separator)
        {
            pieces.push_back(piece);
            piece.clear();
        }
        else
            piece += c;
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

// Removes one character at most, so "**" becomes "*".
void DropLeading(wxString& text, wxUniChar c)
{
    if (!text.empty() && text[0] == c)
        text.erase(0, 1);
}

// GLib's full case folding; text that is not UTF-8 is mended first.
std::string Folded(const char* utf8)
{
    // g_utf8_casefold needs valid UTF-8. Both GLib strings are newly allocated and are freed once
    // the result is copied.
    gchar* valid = g_utf8_make_valid(utf8, -1);
    gchar* folded = g_utf8_casefold(valid, -1);
    std::string out(folded);
    g_free(folded);
    g_free(valid);
    return out;
}
} // namespace

std::optional<std::vector<wxString>> Vorn_GetTypesFromExtension(const wxString& pattern,
                                                                 std::vector<wxString>& lower)
{
    lower.clear();
    std::vector<wxString> types;
    for (wxString piece : Split(pattern, ';'))
    {
        // "*.jpg" goes to ".jpg" and then "jpg". "*.*" goes to ".*", "*" and then nothing, which
        // means every file. The order matters: the dot can only be dropped once the star before it
        // is gone.
        DropLeading(piece, '*');
        DropLeading(piece, '.');
        DropLeading(piece, '*');
        // One piece that allows everything makes the other types pointless, so those already
        // collected are thrown away. An empty piece, as in "*.jpg;;*.png", has the same effect.
        if (piece.empty())
        {
            lower.clear();
            return std::nullopt;
        }
        types.push_back(piece);
        lower.push_back(piece.Lower());
    }
    if (types.empty())
        return std::nullopt;
    return types;
}

std::optional<std::vector<wxString>> Vorn_GetTypesFromFilter(const wxString& filter)
{
    const std::vector<wxString> pieces = Split(filter, '|');
    std::vector<wxString> patterns;
    // A filter without a separator is taken as a bare pattern, such as "*.jpg;*.png".
    if (pieces.size() == 1)
        patterns.push_back(pieces[0]);
    else
        for (size_t pair = 0; pair < pieces.size() / 2; ++pair)
            patterns.push_back(pieces[2 * pair + 1]); // the label goes unused
    std::vector<wxString> types;
    for (const wxString& pattern : patterns)
    {
        std::vector<wxString> lower;
        const auto more = Vorn_GetTypesFromExtension(pattern, lower);
        // A single pattern for every file opens the whole filter, whatever the other pairs say.
        if (!more)
            return std::nullopt;
        types.insert(types.end(), more->begin(), more->end());
    }
    if (types.empty())
        return std::nullopt;
    return types;
}

wxString WildcardOfTypes(const std::optional<std::vector<wxString>>& types)
{
    if (!types)
        return "*";
    wxString label, patterns;
    for (const wxString& type : *types)
    {
        if (!patterns.empty())
        {
            label << ' ';
            patterns << ';';
        }
        // For jpg and png the result is "*.jpg *.png|*.jpg;*.png": spaces in the label, semicolons
        // in the patterns.
        label << "*." << type;
        patterns << "*." << type;
    }
    return label + "|" + patterns;
}

TypeMatcher::TypeMatcher(const std::vector<wxString>& types)
{
    // Folding once here leaves only the name to fold at each test.
    for (const wxString& type : types)
        m_suffixes.push_back(Folded(("." + type).utf8_str()));
}

// The dot folds to itself alone, so a folded suffix that starts with it is
// the folded form of a whole extension.
bool TypeMatcher::operator()(const char* name) const
{
    if (m_suffixes.empty())
        return true;
    if (!name)
        return false;
    const std::string folded = Folded(name);
    // "PHOTO.JPG" folds to "photo.jpg", whose last four bytes equal ".jpg". The size test comes
    // first because the subtraction is unsigned and would wrap for a name shorter than the suffix.
    for (const std::string& suffix : m_suffixes)
        if (folded.size() >= suffix.size() &&
            folded.compare(folded.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

void BrowseFile::setAllowMulitple(bool allow)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_allowMultiple = allow;
}

// The pointer to member lets the text setters share one locked assignment.
void BrowseFile::Set(wxString BrowseFile::*setting, const wxString& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    this->*setting = value;
}

void BrowseFile::setButtonText(const wxString& text) { Set(&BrowseFile::m_buttonText, text); }
void BrowseFile::setDefaultDirectory(const wxString& path) { Set(&BrowseFile::m_defaultDirectory, path); }
void BrowseFile::setDefaultFilename(const wxString& name) { Set(&BrowseFile::m_defaultFilename, name); }
void BrowseFile::setDialogText(const wxString& text) { Set(&BrowseFile::m_dialogText, text); }
void BrowseFile::setFilter(const wxString& filter) { Set(&BrowseFile::m_filter, filter); }
void BrowseFile::setTitle(const wxString& title) { Set(&BrowseFile::m_title, title); }

std::vector<wxString> BrowseFile::show(bool* multiple)
{
    std::vector<wxString> paths;
    bool several = false;
    // A local flag takes the answer because the caller may pass no pointer.
    showCocoaNative(paths, several);
    if (multiple)
        *multiple = several;
    return paths;
}

void BrowseFile::showCocoaNative(std::vector<wxString>& paths, bool& multiple)
{
    kroDialogs::DialogRequest r;
    wxString filter;
    {
        // The lock covers only the copying. Held during the dialog, it would make a setter on
        // another thread wait until the user closes the panel.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set before the panel runs, so the caller gets it after a cancel too.
        multiple = m_allowMultiple;
        // As a Mac open panel, GTK's only takes files that exist.
        r.style = wxFD_OPEN | wxFD_FILE_MUST_EXIST | (multiple ? wxFD_MULTIPLE : 0);
        r.caption = m_title;
        r.directory = m_defaultDirectory;
        r.filename = m_defaultFilename;
        r.dialogText = m_dialogText;
        r.buttonText = m_buttonText;
        filter = m_filter;
    }
    r.kind = kroDialogs::DialogRequest::Kind::Open;
    const auto types = Vorn_GetTypesFromFilter(filter);
    r.wildcard = WildcardOfTypes(types);
    // Without types the request's list is left untouched and the wildcard is "*".
    if (types)
        r.types = *types;
    const kroDialogs::DialogAnswer answer = kroDialogs::RunDialog(r);
    // Cleared first, so any button but OK leaves the list empty, whatever it held before.
    paths.clear();
    if (answer.button == wxID_OK)
        paths = answer.paths;
}

void BrowseFile::SendSelectEvent(const wxString& path) const
{
    // Carries one path as text, while onSelectMultiple carries a list even for a single path.
    SendDialogEvent(*this, "onSelect", TextValue(path));
}

void BrowseFile::SendSelectMultipleEvent(const std::vector<wxString>& paths) const
{
    SendDialogEvent(*this, "onSelectMultiple", TextList(paths));
}

void BrowseFile::SendCancelEvent() const { SendDialogEvent(*this, "onCancel"); }
