/*
 * Makes FTP sessions available as the "kro.FTP." commands. create puts a new CurlFTP into one
 * table, and every other command passes its first argument to With as the session's id, calls one
 * method on the session found and turns the result into a variant. kCommands joins the names to
 * the functions, and Initialise registers them once the transfer library is set up. Listings and
 * text queries share templates, so a failed one gives an empty array or text instead of a partial
 * result. Shutdown undoes the registration and then empties the table.
 */
#include "modules/ftp/kroftp.h"
#include "textarg.h"

#include "commandtable.h"
#include "krocurl.h"
#include "modules/ftp/curlftp.h"
#include "objecttable.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kroFTP
{
namespace
{
// Declared early because g_module takes both addresses in its initialiser, while the bodies need
// kCommands, which comes last.
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// Owns the sessions for all forms and objects alike. Shutdown empties it, so that sessions do not
// linger until static destructors run.
ObjectTable<CurlFTP> g_mFTP;

// A text as a command's value: like every text value, it ends at a NUL.
kroVariant Text(std::string_view text, std::string& scratch)
{
    // A string_view has no closing NUL, so its bytes go through scratch to get one: the four bytes
    // "ab\0c" become "ab". The caller lends scratch so that one buffer serves a whole listing;
    // each call overwrites what the last one left.
    const void* nul = memchr(text.data(), '\0', text.size());
    scratch.assign(text.data(), nul ? static_cast<size_t>(static_cast<const char*>(nul) - text.data()) : text.size());
    return kroVariantNewString(scratch.c_str());
}
} // namespace

// Folders never report a size.
kroVariant ListingValue(const ftpListing_s& listing, bool folders)
{
    // Each entry is an array in a fixed order: name, day, size, attributes, owner, group. Scripts
    // can tell the members apart only by position, so a new one belongs at the end. The function
    // stands outside the unnamed namespace, which lets other sources link to it.
    kroVariant list = kroVariantNewArray();
    std::string scratch;
    char size[24];
    for (const ftpEntry_s& e : listing.entries)
    {
        kroVariant entry = kroVariantNewArray();
        kroVariantArrayAdd(entry, Text(listing.Text(e.name), scratch));
        kroVariantArrayAdd(entry, Text(ftpListing_s::Day(e.mtime), scratch));
        // Sent as text, so a size above 32 bits arrives whole, unlike the answer of getFileSize.
        // The longest 64-bit number needs 20 characters and a NUL, which fits into 24.
        std::snprintf(size, sizeof size, "%ld", folders ? 0L : e.size);
        kroVariantArrayAdd(entry, kroVariantNewString(size));
        kroVariantArrayAdd(entry, Text(listing.Text(e.attributes), scratch));
        kroVariantArrayAdd(entry, Text(listing.Text(e.owner), scratch));
        kroVariantArrayAdd(entry, Text(listing.Text(e.group), scratch));
        kroVariantArrayAdd(list, entry);
    }
    return list;
}

namespace
{
using TextQuery = bool (CurlFTP::*)(const wxString&, wxString&);

// The empty text when the query fails.
template <TextQuery query> kroVariant TextAnswer(kroVariant* argv)
{
    // The query is a template argument, so each command gets its own copy with the method fixed at
    // compile time, and a method with another signature does not compile.
    return With(g_mFTP, argv[0],
                [&](CurlFTP& session)
                {
                    wxString out;
                    // Whatever the query wrote before it failed is dropped, so a script never sees
                    // half an answer.
                    return TextValue((session.*query)(TextArg(argv[1]), out) ? out : wxString());
                });
}

// Works as TextAnswer does, for the two methods that fill a listing. The folders flag goes
// straight on to ListingValue, where it turns sizes into 0.
template <bool (CurlFTP::*list)(ftpListing_s&)> kroVariant ListAnswer(kroVariant* argv, bool folders)
{
    return With(g_mFTP, argv[0],
                [&](CurlFTP& session)
                {
                    ftpListing_s listing;
                    // A listing that breaks off may already hold entries; clearing them makes
                    // failure an empty array.
                    if (!(session.*list)(listing))
                        listing.entries.clear();
                    return ListingValue(listing, folders);
                });
}

// The one command that reads the call info: the session takes over the ids of the form and object
// that called, not ones given as arguments. Its answer comes from Created, and the other commands
// expect that id first.
kroVariant create(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return Created(
        g_mFTP, std::make_shared<CurlFTP>(TextArg(argv[0]), kroVariantGetInt(argv[1]), info->formId, info->objectId));
}

// The lambda returns nothing, as in the other commands that only act, so their answer is left to
// With. Inside this namespace a plain abort() or close() means these functions and not the C
// library's; the calls on s are members and are not affected.
kroVariant abort(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [](CurlFTP& s) { s.abort(); });
}

kroVariant chDir(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [&](CurlFTP& s) { s.chDir(TextArg(argv[1])); });
}

// Only the session's own close is called. The entry in g_mFTP is left alone until Shutdown clears
// the table.
kroVariant close(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [](CurlFTP& s) { s.close(); });
}

kroVariant deleteDir(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [&](CurlFTP& s) { s.deleteDir(TextArg(argv[1])); });
}

kroVariant deleteFile(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [&](CurlFTP& s) { s.deleteFile(TextArg(argv[1])); });
}

kroVariant dirExists(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [&](CurlFTP& s) { return kroVariantNewBoolean(s.dirExists(TextArg(argv[1]))); });
}

kroVariant fileExists(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [&](CurlFTP& s) { return kroVariantNewBoolean(s.fileExists(TextArg(argv[1]))); });
}

kroVariant getDirAttribs(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return TextAnswer<&CurlFTP::getDirAttribs>(argv);
}

kroVariant getDirDateTime(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return TextAnswer<&CurlFTP::getDirDateTime>(argv);
}

kroVariant getFile(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [&](CurlFTP& s) { s.getFile(TextArg(argv[1]), TextArg(argv[2])); });
}

kroVariant getFileAttribs(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return TextAnswer<&CurlFTP::getFileAttribs>(argv);
}

kroVariant getFileDateTime(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return TextAnswer<&CurlFTP::getFileDateTime>(argv);
}

kroVariant getFileList(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return ListAnswer<&CurlFTP::getFileList>(argv, false);
}

kroVariant getFileSize(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0],
                [&](CurlFTP& s)
                {
                    // Reset on failure because the query may have written to it. A script
                    // therefore cannot tell an empty file from a failed query by this answer
                    // alone.
                    long size = 0;
                    if (!s.getFileSize(TextArg(argv[1]), size))
                        size = 0;
                    // Answers are 32-bit: larger sizes read as the largest.
                    return kroVariantNewInt(size > INT32_MAX   ? INT32_MAX
                                            : size < INT32_MIN ? INT32_MIN
                                                               : static_cast<int32_t>(size));
                });
}

// Passes true, so every size in the answer is "0", whatever the server listed.
kroVariant getFolderList(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return ListAnswer<&CurlFTP::getFolderList>(argv, true);
}

kroVariant login(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [&](CurlFTP& s) { s.login(TextArg(argv[1]), TextArg(argv[2])); });
}

kroVariant makeDir(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [&](CurlFTP& s) { s.makeDir(TextArg(argv[1])); });
}

kroVariant moveFile(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [&](CurlFTP& s) { s.moveFile(TextArg(argv[1]), TextArg(argv[2])); });
}

kroVariant renameFile(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [&](CurlFTP& s) { s.renameFile(TextArg(argv[1]), TextArg(argv[2])); });
}

kroVariant sendCommand(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return TextAnswer<&CurlFTP::sendCommand>(argv);
}

kroVariant sendFile(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [&](CurlFTP& s) { s.sendFile(TextArg(argv[1]), TextArg(argv[2])); });
}

// The fourth argument is the only number; the rest are texts, handed on in the order the script
// gave them.
kroVariant setProxy(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0],
                [&](CurlFTP& s) {
                    s.setProxy(TextArg(argv[1]), TextArg(argv[2]), kroVariantGetInt(argv[3]), TextArg(argv[4]),
                               TextArg(argv[5]));
                });
}

kroVariant set_account(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [&](CurlFTP& s) { s.set_account(TextArg(argv[1])); });
}

kroVariant get_bytesTransferred(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [](CurlFTP& s) { return kroVariantNewInt(s.get_bytesTransferred()); });
}

// The command says Dir where the session says Folder. set_currentDir goes to set_currentFolder,
// which is a separate method from the one chDir calls.
kroVariant get_currentDir(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [](CurlFTP& s) { return TextValue(s.get_currentFolder()); });
}

kroVariant set_currentDir(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [&](CurlFTP& s) { s.set_currentFolder(TextArg(argv[1])); });
}

kroVariant get_error(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [](CurlFTP& s) { return TextValue(s.get_error()); });
}

kroVariant get_isConnected(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [](CurlFTP& s) { return kroVariantNewBoolean(s.get_isConnected()); });
}

kroVariant get_lastReply(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [](CurlFTP& s) { return TextValue(s.get_lastReply()); });
}

kroVariant get_loggerData(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mFTP, argv[0], [](CurlFTP& s) { return TextValue(s.get_loggerData()); });
}

// The number is how many arguments a command takes, the id included. The functions ignore the
// count they are passed and index argv directly, so it must be one more than the highest index
// read: setProxy reads argv[5] and has 6. The neutral value has the type of the normal answer,
// such as kNeutralArray for the lists. create alone lacks kIdFirst, because its first argument is
// a text.
constexpr CommandEntry kCommands[] = {
    {"kro.FTP.create", create, 2, kNeutralMinusOne},
    {"kro.FTP.abort", abort, 1, kNeutralZero, kIdFirst},
    {"kro.FTP.chDir", chDir, 2, kNeutralZero, kIdFirst},
    {"kro.FTP.close", close, 1, kNeutralZero, kIdFirst},
    {"kro.FTP.deleteDir", deleteDir, 2, kNeutralZero, kIdFirst},
    {"kro.FTP.deleteFile", deleteFile, 2, kNeutralZero, kIdFirst},
    {"kro.FTP.dirExists", dirExists, 2, kNeutralFalse, kIdFirst},
    {"kro.FTP.fileExists", fileExists, 2, kNeutralFalse, kIdFirst},
    {"kro.FTP.getDirAttribs", getDirAttribs, 2, kNeutralText, kIdFirst},
    {"kro.FTP.getDirDateTime", getDirDateTime, 2, kNeutralText, kIdFirst},
    {"kro.FTP.getFile", getFile, 3, kNeutralZero, kIdFirst},
    {"kro.FTP.getFileAttribs", getFileAttribs, 2, kNeutralText, kIdFirst},
    {"kro.FTP.getFileDateTime", getFileDateTime, 2, kNeutralText, kIdFirst},
    {"kro.FTP.getFileList", getFileList, 1, kNeutralArray, kIdFirst},
    {"kro.FTP.getFileSize", getFileSize, 2, kNeutralZero, kIdFirst},
    {"kro.FTP.getFolderList", getFolderList, 1, kNeutralArray, kIdFirst},
    {"kro.FTP.login", login, 3, kNeutralZero, kIdFirst},
    {"kro.FTP.makeDir", makeDir, 2, kNeutralZero, kIdFirst},
    {"kro.FTP.moveFile", moveFile, 3, kNeutralZero, kIdFirst},
    {"kro.FTP.renameFile", renameFile, 3, kNeutralZero, kIdFirst},
    {"kro.FTP.sendCommand", sendCommand, 2, kNeutralText, kIdFirst},
    {"kro.FTP.sendFile", sendFile, 3, kNeutralZero, kIdFirst},
    {"kro.FTP.setProxy", setProxy, 6, kNeutralZero, kIdFirst},
    {"kro.FTP.set_account", set_account, 2, kNeutralZero, kIdFirst},
    {"kro.FTP.get_bytesTransferred", get_bytesTransferred, 1, kNeutralMinusOne, kIdFirst},
    {"kro.FTP.get_currentDir", get_currentDir, 1, kNeutralText, kIdFirst},
    {"kro.FTP.set_currentDir", set_currentDir, 2, kNeutralZero, kIdFirst},
    {"kro.FTP.get_error", get_error, 1, kNeutralText, kIdFirst},
    {"kro.FTP.get_isConnected", get_isConnected, 1, kNeutralFalse, kIdFirst},
    {"kro.FTP.get_lastReply", get_lastReply, 1, kNeutralText, kIdFirst},
    {"kro.FTP.get_loggerData", get_loggerData, 1, kNeutralText, kIdFirst},
};

bool Initialise()
{
    // Comes before the commands are added, so that none can be called while the library is not yet
    // set up.
    KRO::Curl::Initialise();
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    // The module record is reset first and the sessions go after it, the reverse of the order in
    // which they came to be.
    ModuleReset(g_module);
    // Each session closes as it goes (ABOR, QUIT, its transfer stopped).
    g_mFTP.Clear();
}
} // namespace

// Hands over the same g_module that Initialise fills and Shutdown resets, together with those two
// functions.
module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroFTP
