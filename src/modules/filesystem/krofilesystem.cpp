/*
 * Turns the kro.FileSystem and BinaryFile script commands into calls on objects kept in two
 * tables. A command takes the object's id from argv[0], converts the other arguments, calls one
 * member function and turns its result into the reply; for some commands an asynchronous caller
 * also hears that result as an event. Commands whose parameters are all texts are generated from a
 * member function pointer, the others are written out by hand. Initialise adds the command table
 * to the module; Shutdown resets the module and empties both object tables.
 */
#include "modules/filesystem/krofilesystem.h"
#include "textarg.h"

#include "commandtable.h"
#include "modules/filesystem/binaryfile.h"
#include "modules/filesystem/filesystem.h"
#include "objecttable.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kroFileSystem
{
bool Initialise();
void Shutdown();

module_t g_module = {Initialise, Shutdown, nullptr, 0};
// Each kind has its own table, so an id only means something to commands of its own kind.
ObjectTable<FileSystem> g_mFileSystem;
ObjectTable<BinaryFile> g_mBinaryFile;

namespace
{
// The replies by result type; sizes are decimal texts.
kroVariant Reply(bool value) { return kroVariantNewBoolean(value); }
kroVariant Reply(const wxString& text) { return TextValue(text); }
kroVariant Reply(const std::vector<wxString>& items) { return TextList(items); }
// All 64 bits survive as text: 1536 becomes "1536", and the largest value gives the twenty digits
// 18446744073709551615. The cast makes the argument match %llu where uint64_t is another type of
// the same width.
kroVariant Reply(uint64_t size) { return TextValue(wxString::Format("%llu", static_cast<unsigned long long>(size))); }

// What an asynchronous caller hears of a result.
void Report(FileSystem& fs, bool ok) { ok ? fs.SendCompleteEvent() : fs.SendIOErrorEvent(); }
// An empty list is heard as an I/O error, although the reply to the same call is still the empty
// list.
void Report(FileSystem& fs, const std::vector<wxString>& items)
{
    items.empty() ? fs.SendIOErrorEvent() : fs.SendResultEventWithArray(items);
}
// Texts follow the rule for lists. The member's return type picks the overload and so decides
// which events a command can send.
void Report(FileSystem& fs, const wxString& found)
{
    found.empty() ? fs.SendIOErrorEvent() : fs.SendResultEventWithString(found);
}

// op on the texts that follow the id, as many as it takes.
template <class T, class R, class... A, size_t... n>
R ApplyTexts(T& object, R (T::*op)(A...), kroVariant* argv, std::index_sequence<n...>)
{
    // argv[0] holds the id, so parameter n comes from argv[n + 1]: copyFile has two parameters, n
    // runs over 0 and 1, and argv[1] and argv[2] are read. Nothing here checks how long argv is,
    // so the count in kCommands must cover them.
    return (object.*op)(TextArg(argv[n + 1])...);
}

// Deduces the parameter list from op and makes one index per parameter; getCurrentDir has none, so
// no text is read for it. The pattern matches non-const members only, and each parameter must
// accept what TextArg gives.
template <class T, class R, class... A> R ApplyTexts(T& object, R (T::*op)(A...), kroVariant* argv)
{
    return ApplyTexts(object, op, argv, std::index_sequence_for<A...>{});
}

enum Events : bool
{
    kSilent = false,
    kReports = true, // asynchronous calls also hear the result as an event
};

// A FileSystem command that answers what op gives for its texts.
template <auto op, Events events = kSilent>
kroVariant OnTexts(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return With(g_mFileSystem, argv[0],
                [&](FileSystem& fs)
                {
                    const auto result = ApplyTexts(fs, op, argv);
                    if constexpr (events == kReports)
                    {
                        // Compiled only for kReports, so a silent command needs no Report overload
                        // for its result type. A synchronous caller gets the reply alone.
                        if (info->isAsync)
                            Report(fs, result);
                    }
                    return Reply(result);
                });
}

// A BinaryFile command that answers what op gives for its path or text.
template <auto op> kroVariant OnBufferText(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mBinaryFile, argv[0],
                [&](BinaryFile& bf) { return Reply(ApplyTexts(bf, op, argv)); });
}
} // namespace

kroVariant create(const vorn4CallInfo_t* info, int, kroVariant*)
{
    return Created(g_mFileSystem, std::make_shared<FileSystem>(info->formId, info->objectId));
}

// These are constants and not functions, so that the constexpr table below can hold the
// instantiated templates. The member's return type picks the reply: a boolean here, a text for
// getCurrentDir.
constexpr fnCommand_t fileExists = OnTexts<&FileSystem::fileExists>;
constexpr fnCommand_t folderExists = OnTexts<&FileSystem::folderExists>;
constexpr fnCommand_t makeFolder = OnTexts<&FileSystem::makeFolder>;
constexpr fnCommand_t setCurrentDir = OnTexts<&FileSystem::setCurrentDir>;
constexpr fnCommand_t getCurrentDir = OnTexts<&FileSystem::getCurrentDir>;
constexpr fnCommand_t deleteFile = OnTexts<&FileSystem::deleteFile, kReports>;
constexpr fnCommand_t copyFile = OnTexts<&FileSystem::copyFile, kReports>;
constexpr fnCommand_t copyFolder = OnTexts<&FileSystem::copyFolder, kReports>;

// A folder the user chose to keep is a cancel, not a failure.
kroVariant deleteFolder(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return With(g_mFileSystem, argv[0],
                [&](FileSystem& fs)
                {
                    // The member's third parameter is a reference that ApplyTexts cannot fill,
                    // hence the body written out here. It starts false, so without a No from the
                    // user the event follows the result.
                    bool cancelled = false;
                    const bool ok = fs.deleteFolder(TextArg(argv[1]), TextArg(argv[2]), cancelled);
                    if (info->isAsync)
                        cancelled ? fs.SendCancelEvent() : Report(fs, ok);
                    // After a cancel the reply is still what the member returned; only the event
                    // tells a refusal from a failure.
                    return Reply(ok);
                });
}

// Texts of any size: UTF-8 bytes from the argument to the file, and from the
// file to the reply's JSON text.
kroVariant loadFile(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFileSystem, argv[0],
                [&](FileSystem& fs)
                {
                    // The JSON string is handed over as it is, so no wide copy of the file's text
                    // is built here.
                    return kroVariantNewStringJson(fs.loadFileJson(TextArg(argv[1])));
                });
}

kroVariant saveFile(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFileSystem, argv[0],
                [&](FileSystem& fs)
                {
                    // Storage lent to Utf8Arg: the view that saveFileUtf8 gets may point into this
                    // string, so it has to outlive that call.
                    std::string other;
                    return Reply(fs.saveFileUtf8(TextArg(argv[1]), Utf8Arg(argv[2], other)));
                });
}
constexpr fnCommand_t appendFile = OnTexts<&FileSystem::appendFile, kReports>;
constexpr fnCommand_t loadFileHEX = OnTexts<&FileSystem::loadFileHEX>;
constexpr fnCommand_t saveFileHEX = OnTexts<&FileSystem::saveFileHEX>;
// Both sizes are answered as decimal texts; their neutral values in the table are texts too, so a
// caller meets one type either way.
constexpr fnCommand_t getFileSize = OnTexts<&FileSystem::getFileSize>;
constexpr fnCommand_t getFolderSize = OnTexts<&FileSystem::getFolderSize>;
constexpr fnCommand_t getFolderList = OnTexts<&FileSystem::getFolderList, kReports>;
constexpr fnCommand_t getFileList = OnTexts<&FileSystem::getFileList, kReports>;
constexpr fnCommand_t findFile = OnTexts<&FileSystem::findFile, kReports>;
constexpr fnCommand_t getFileDate = OnTexts<&FileSystem::getFileDate>;
constexpr fnCommand_t getFileTime = OnTexts<&FileSystem::getFileTime>;
constexpr fnCommand_t getFileType = OnTexts<&FileSystem::getFileType>;
constexpr fnCommand_t getFileCreator = OnTexts<&FileSystem::getFileCreator>;
constexpr fnCommand_t getAssociation = OnTexts<&FileSystem::getAssociation>;
constexpr fnCommand_t getShortPathName = OnTexts<&FileSystem::getShortPathName>;
constexpr fnCommand_t getLongPathName = OnTexts<&FileSystem::getLongPathName>;

// Each attribute text becomes a flag.
kroVariant getFileAttribs(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFileSystem, argv[0],
                [&](FileSystem& fs)
                {
                    // Only the word false, in any letter case, gives a false flag: "False" gives
                    // false, while "0" or an empty text gives true. Without attributes the array
                    // stays empty.
                    kroVariant flags = kroVariantNewArray();
                    for (const wxString& attribute : fs.getFileAttribs(TextArg(argv[1])))
                        kroVariantArrayAdd(flags, Reply(attribute.Lower() != "false"));
                    return flags;
                });
}

constexpr fnCommand_t setFileAttribs = OnTexts<&FileSystem::setFileAttribs>;

kroVariant createShortcut(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFileSystem, argv[0],
                [&](FileSystem& fs)
                {
                    // The fifth argument after the id is an integer, which ApplyTexts cannot read,
                    // so all six are converted one by one; with the id they make the 7 in the
                    // table.
                    return Reply(fs.createShortcut(TextArg(argv[1]), TextArg(argv[2]),
                                                   TextArg(argv[3]), TextArg(argv[4]),
                                                   kroVariantGetInt(argv[5]), TextArg(argv[6])));
                });
}

kroVariant binaryFileCreate(const vorn4CallInfo_t*, int, kroVariant*)
{
    return Created(g_mBinaryFile, std::make_shared<BinaryFile>());
}

constexpr fnCommand_t binaryFileSetData = OnBufferText<&BinaryFile::setData>;

kroVariant binaryFileSetDataBA(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // The variant is passed on unread, because setDataBA takes the script's own value and not a
    // text.
    return With(g_mBinaryFile, argv[0],
                [&](BinaryFile& bf) { return Reply(bf.setDataBA(argv[1])); });
}

constexpr fnCommand_t binaryFileWriteData = OnBufferText<&BinaryFile::writeData>;
constexpr fnCommand_t binaryFileAppendData = OnBufferText<&BinaryFile::appendData>;
constexpr fnCommand_t binaryFileWriteDataBA = OnBufferText<&BinaryFile::writeDataBA>;
constexpr fnCommand_t binaryFileAppendDataBA = OnBufferText<&BinaryFile::appendDataBA>;

namespace
{
// deleteFolder may ask the user; the command centre runs it on the main thread.
constexpr CommandEntry kCommands[] = {
    {"kro.FileSystem.create", create, 0, kNeutralMinusOne},
    {"kro.FileSystem.fileExists", fileExists, 2, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.folderExists", folderExists, 2, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.makeFolder", makeFolder, 2, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.setCurrentDir", setCurrentDir, 2, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.getCurrentDir", getCurrentDir, 1, kNeutralText, kIdFirst},
    {"kro.FileSystem.deleteFile", deleteFile, 2, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.copyFile", copyFile, 3, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.copyFolder", copyFolder, 3, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.deleteFolder", deleteFolder, 3, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.loadFile", loadFile, 2, kNeutralText, kIdFirst},
    {"kro.FileSystem.saveFile", saveFile, 3, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.appendFile", appendFile, 3, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.loadFileHEX", loadFileHEX, 2, kNeutralText, kIdFirst},
    {"kro.FileSystem.saveFileHEX", saveFileHEX, 3, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.getFileSize", getFileSize, 2, NeutralText("18446744073709551615"), kIdFirst},
    {"kro.FileSystem.getFolderSize", getFolderSize, 2, NeutralText("0"), kIdFirst},
    {"kro.FileSystem.getFolderList", getFolderList, 2, kNeutralArray, kIdFirst},
    {"kro.FileSystem.getFileList", getFileList, 3, kNeutralArray, kIdFirst},
    {"kro.FileSystem.findFile", findFile, 2, kNeutralText, kIdFirst},
    {"kro.FileSystem.getFileDate", getFileDate, 2, kNeutralText, kIdFirst},
    {"kro.FileSystem.getFileTime", getFileTime, 2, kNeutralText, kIdFirst},
    {"kro.FileSystem.getFileType", getFileType, 2, kNeutralText, kIdFirst},
    {"kro.FileSystem.getFileCreator", getFileCreator, 2, kNeutralText, kIdFirst},
    {"kro.FileSystem.getAssociation", getAssociation, 2, kNeutralText, kIdFirst},
    {"kro.FileSystem.getShortPathName", getShortPathName, 2, kNeutralText, kIdFirst},
    {"kro.FileSystem.getLongPathName", getLongPathName, 2, kNeutralText, kIdFirst},
    {"kro.FileSystem.getFileAttribs", getFileAttribs, 2, kNeutralArray, kIdFirst},
    {"kro.FileSystem.setFileAttribs", setFileAttribs, 3, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.createShortcut", createShortcut, 7, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.BinaryFile.create", binaryFileCreate, 0, kNeutralMinusOne},
    {"kro.FileSystem.BinaryFile.setData", binaryFileSetData, 2, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.BinaryFile.setDataBA", binaryFileSetDataBA, 2, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.BinaryFile.writeData", binaryFileWriteData, 2, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.BinaryFile.appendData", binaryFileAppendData, 2, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.BinaryFile.writeDataBA", binaryFileWriteDataBA, 2, kNeutralFalse, kIdFirst},
    {"kro.FileSystem.BinaryFile.appendDataBA", binaryFileAppendDataBA, 2, kNeutralFalse, kIdFirst},
};
} // namespace

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

// The ids of both kinds are never handed out twice in a process.
void Shutdown()
{
    // The module is reset before the objects are dropped. As ids are not reused, one that a script
    // still holds from before finds nothing instead of a newer object.
    ModuleReset(g_module);
    g_mFileSystem.ClearKeepingIds();
    g_mBinaryFile.ClearKeepingIds();
}

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }

bool CallFileSystemSetDataBADirect(int id, const wxString& list)
{
    // The shared pointer keeps the buffer alive while it is filled, even if its table entry goes
    // meanwhile. An unknown id answers false and the list is not looked at.
    const std::shared_ptr<BinaryFile> buffer = g_mBinaryFile.Find(id);
    return buffer && buffer->setDataBA2(list);
}
} // namespace kroFileSystem
