/*
 * Connects the kro.Dialogs commands to objects kept in four tables, one for each class. The create
 * handlers add an object under the caller's form and object ids; handlers that act on an object
 * find it with With by the id in argv[0], run one method and turn its result into a variant.
 * Dialogs run to their end inside the handler, and an async call then also gets a select or cancel
 * event. Initialise adds the command table to g_module, and Shutdown resets that record and
 * empties the object tables.
 */
#include "modules/dialogs/krodialogs.h"

#include "commandtable.h"
#include "modules/dialogs/browsefile.h"
#include "modules/dialogs/browsefiletosave.h"
#include "modules/dialogs/browsefolder.h"
#include "modules/dialogs/dialogs.h"
#include "objecttable.h"
#include "textarg.h"

namespace kroDialogs
{
namespace
{
// Declared ahead because g_module's initialiser needs both addresses, while their bodies in turn
// use g_module.
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

ObjectTable<Dialogs> g_mDialogs;
ObjectTable<BrowseFile> g_mBrowseFile;
ObjectTable<BrowseFileToSave> g_mBrowseFileToSave;
ObjectTable<BrowseFolder> g_mBrowseFolder;

template <class T> kroVariant Create(ObjectTable<T>& table, const vorn4CallInfo_t* info)
{
    return Created(table, std::make_shared<T>(info->formId, info->objectId));
}

kroVariant create(const vorn4CallInfo_t* info, int, kroVariant*) { return Create(g_mDialogs, info); }

kroVariant inputBox(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return With(g_mDialogs, argv[0],
                [&](Dialogs& d)
                {
                    // inputBox() returns an empty string both for a cancel and for an empty text
                    // confirmed with OK, so both lead to onCancel below.
                    const wxString text = d.inputBox(TextArg(argv[1]), TextArg(argv[2]));
                    if (info->isAsync)
                        text.empty() ? d.SendCancelEvent() : d.SendSelectEvent(); // the text stays here
                    return TextValue(text);
                });
}

kroVariant prompt(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mDialogs, argv[0],
                [&](Dialogs& d)
                {
                    d.prompt(TextArg(argv[1]));
                    return kroVariantNewInt(0);
                });
}

// The common end of promptAdv and promptModal. A refused kind or button set also arrives here as
// false, so an async call then gets onCancel although no box was shown.
kroVariant Answered(const vorn4CallInfo_t* info, const Dialogs& d, bool yes)
{
    if (info->isAsync)
        yes ? d.SendSelectEvent() : d.SendCancelEvent();
    return kroVariantNewBoolean(yes);
}

kroVariant promptAdv(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return With(g_mDialogs, argv[0],
                [&](Dialogs& d) { return Answered(info, d, d.promptAdv(TextArg(argv[1]), TextArg(argv[2]))); });
}

kroVariant promptModal(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return With(g_mDialogs, argv[0],
                [&](Dialogs& d)
                { return Answered(info, d, d.promptModal(TextArg(argv[1]), TextArg(argv[2]), TextArg(argv[3]))); });
}

kroVariant browseFileCreate(const vorn4CallInfo_t* info, int, kroVariant*) { return Create(g_mBrowseFile, info); }

kroVariant browseFileShow(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return With(g_mBrowseFile, argv[0],
                [&](BrowseFile& b)
                {
                    // The flag that show() sets, not the number of paths, decides the form of the
                    // answer. One path with multiple set still goes out as a list of one, and a
                    // cancel with it set returns an empty list instead of an empty text.
                    bool multiple = false;
                    const std::vector<wxString> paths = b.show(&multiple);
                    if (info->isAsync)
                    {
                        if (paths.empty())
                            b.SendCancelEvent();
                        else if (multiple)
                            b.SendSelectMultipleEvent(paths);
                        else
                            b.SendSelectEvent(paths[0]);
                    }
                    if (multiple)
                        return TextList(paths);
                    return TextValue(paths.empty() ? wxString() : paths[0]);
                });
}

// A setting of a BrowseFile or BrowseFolder: the value after the id.
template <class T, void (T::*set)(const wxString&)> kroVariant Setting(ObjectTable<T>& table, kroVariant* argv)
{
    // The setter is a template argument, so this one body serves both classes; the answer is 0
    // whatever the setter did with the text.
    return With(table, argv[0],
                [&](T& object)
                {
                    (object.*set)(TextArg(argv[1]));
                    return kroVariantNewInt(0);
                });
}

// Each setter gets its own plain function with the handler signature, which the constexpr command
// table can store; FileSetting<&BrowseFile::setTitle> is one such function.
template <void (BrowseFile::*set)(const wxString&)> kroVariant FileSetting(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return Setting<BrowseFile, set>(g_mBrowseFile, argv);
}

template <void (BrowseFolder::*set)(const wxString&)>
kroVariant FolderSetting(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return Setting<BrowseFolder, set>(g_mBrowseFolder, argv);
}

// Written out by itself because its argument is read as a boolean, whereas Setting passes on a
// text.
kroVariant allowMultiple(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mBrowseFile, argv[0],
                [&](BrowseFile& b)
                {
                    b.setAllowMulitple(kroVariantGetBoolean(argv[1]));
                    return kroVariantNewInt(0);
                });
}

kroVariant browseFileToSaveCreate(const vorn4CallInfo_t* info, int, kroVariant*)
{
    return Create(g_mBrowseFileToSave, info);
}

kroVariant browseFileToSaveShow(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return With(g_mBrowseFileToSave, argv[0],
                [&](BrowseFileToSave& b)
                {
                    const wxString path = b.show();
                    if (info->isAsync)
                        path.empty() ? b.SendCancelEvent() : b.SendSelectEvent(path);
                    return TextValue(path);
                });
}

kroVariant browseFolderCreate(const vorn4CallInfo_t* info, int, kroVariant*) { return Create(g_mBrowseFolder, info); }

kroVariant browseFolderShow(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return With(g_mBrowseFolder, argv[0],
                [&](BrowseFolder& b)
                {
                    wxString path = b.show();
                    // Done before the event so that event and return value agree: "/home/a"
                    // becomes "/home/a/", while "/" stays as it is. An empty path must not get a
                    // slash, since the code below takes empty as cancelled.
                    if (!path.empty() && !path.EndsWith("/"))
                        path += "/";
                    if (info->isAsync)
                        path.empty() ? b.SendCancelEvent() : b.SendSelectEvent(path);
                    return TextValue(path);
                });
}

// The argument count includes the id and has to cover the highest argv index the handler reads:
// inputBox reads argv[2], hence 3. Rows that open a dialog carry kMainThread; the settings do not,
// which is why BrowseFolder locks its strings. filterList and filterText both end in setFilter,
// and the FixedAnswer rows touch no object.
constexpr CommandEntry kCommands[] = {
    {"kro.Dialogs.create", create, 0, kNeutralMinusOne},
    {"kro.Dialogs.inputBox", inputBox, 3, kNeutralText, kIdFirst | kMainThread},
    {"kro.Dialogs.prompt", prompt, 2, kNeutralZero, kIdFirst | kMainThread},
    {"kro.Dialogs.promptAdv", promptAdv, 3, kNeutralFalse, kIdFirst | kMainThread},
    {"kro.Dialogs.promptModal", promptModal, 4, kNeutralFalse, kIdFirst | kMainThread},
    {"kro.Dialogs.BrowseFile.create", browseFileCreate, 0, kNeutralMinusOne},
    {"kro.Dialogs.BrowseFile.show", browseFileShow, 1, kNeutralText, kIdFirst | kMainThread},
    {"kro.Dialogs.BrowseFile.allowMultiple", allowMultiple, 2, kNeutralZero, kIdFirst},
    {"kro.Dialogs.BrowseFile.buttonText", FileSetting<&BrowseFile::setButtonText>, 2, kNeutralZero, kIdFirst},
    {"kro.Dialogs.BrowseFile.creatorCode", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Dialogs.BrowseFile.defaultDirectory", FileSetting<&BrowseFile::setDefaultDirectory>, 2, kNeutralZero,
     kIdFirst},
    {"kro.Dialogs.BrowseFile.defaultExtension", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Dialogs.BrowseFile.defaultFilename", FileSetting<&BrowseFile::setDefaultFilename>, 2, kNeutralZero,
     kIdFirst},
    {"kro.Dialogs.BrowseFile.dialogText", FileSetting<&BrowseFile::setDialogText>, 2, kNeutralZero, kIdFirst},
    {"kro.Dialogs.BrowseFile.filterList", FileSetting<&BrowseFile::setFilter>, 2, kNeutralZero, kIdFirst},
    {"kro.Dialogs.BrowseFile.filterText", FileSetting<&BrowseFile::setFilter>, 2, kNeutralZero, kIdFirst},
    {"kro.Dialogs.BrowseFile.title", FileSetting<&BrowseFile::setTitle>, 2, kNeutralZero, kIdFirst},
    {"kro.Dialogs.BrowseFileToSave.create", browseFileToSaveCreate, 0, kNeutralMinusOne},
    {"kro.Dialogs.BrowseFileToSave.show", browseFileToSaveShow, 1, kNeutralText, kIdFirst | kMainThread},
    {"kro.Dialogs.BrowseFolder.create", browseFolderCreate, 0, kNeutralMinusOne},
    {"kro.Dialogs.BrowseFolder.show", browseFolderShow, 1, kNeutralText, kIdFirst | kMainThread},
    {"kro.Dialogs.BrowseFolder.defaultDirectory", FolderSetting<&BrowseFolder::setDefaultDirectory>, 2, kNeutralZero,
     kIdFirst},
    {"kro.Dialogs.BrowseFolder.title", FolderSetting<&BrowseFolder::setTitle>, 2, kNeutralZero, kIdFirst},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

// Objects outlive the call that created them by staying in these tables, so they are dropped here.
// The record is reset first, while the objects its handlers work on still exist.
void Shutdown()
{
    ModuleReset(g_module);
    g_mDialogs.Clear();
    g_mBrowseFile.Clear();
    g_mBrowseFileToSave.Clear();
    g_mBrowseFolder.Clear();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroDialogs
