#include "modules/ftp/kroftp.h"
#include "textarg.h"

#include "command.h"
#include "krocurl.h"
#include "modules/ftp/curlftp.h"

#include <map>
#include <memory>
#include <mutex>

namespace kroFTP
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

std::mutex g_mutex;
int g_id = 0;
std::map<int, std::shared_ptr<CurlFTP>> g_mFTP;

// The session named by the first argument, when the count is right.
std::shared_ptr<CurlFTP> Session(int argc, int expected, kroVariant* argv)
{
    if (argc != expected)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_mFTP.find(kroVariantGetInt(argv[0]));
    return it == g_mFTP.end() ? nullptr : it->second;
}

kroVariant NewText(const wxString& s) { return kroVariantNewString(s.utf8_str()); }

kroVariant Zero() { return kroVariantNewInt(0); }

kroVariant EntryList(const std::vector<ftpEntry_s>& entries, bool folders)
{
    kroVariant list = kroVariantNewArray();
    for (const ftpEntry_s& e : entries)
    {
        kroVariant item = kroVariantNewArray();
        for (const wxString* s : {&e.name, &e.date, folders ? nullptr : &e.size, &e.attributes, &e.owner, &e.group})
            kroVariantArrayAdd(item, NewText(s ? *s : wxString("0")));
        kroVariantArrayAdd(list, item);
    }
    return list;
}

kroVariant create(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    if (argc != 2)
        return kroVariantNewInt(-1);
    std::lock_guard<std::mutex> lock(g_mutex);
    int id = g_id++;
    g_mFTP[id] = std::make_shared<CurlFTP>(TextArg(argv[0]), kroVariantGetInt(argv[1]), info->formId, info->objectId);
    return kroVariantNewInt(id);
}

// Commands on one session that answer 0 whatever happens.
#define KRO_FTP_VOID(fn, n, call)                                                                                     \
    kroVariant fn(const vorn4CallInfo_t*, int argc, kroVariant* argv)                                                \
    {                                                                                                                  \
        if (auto s = Session(argc, n, argv))                                                                           \
            s->call;                                                                                                   \
        return Zero();                                                                                                 \
    }

KRO_FTP_VOID(abort, 1, abort())
KRO_FTP_VOID(chDir, 2, chDir(TextArg(argv[1])))
KRO_FTP_VOID(close, 1, close())
KRO_FTP_VOID(deleteDir, 2, deleteDir(TextArg(argv[1])))
KRO_FTP_VOID(deleteFile, 2, deleteFile(TextArg(argv[1])))
KRO_FTP_VOID(getFile, 3, getFile(TextArg(argv[1]), TextArg(argv[2])))
KRO_FTP_VOID(login, 3, login(TextArg(argv[1]), TextArg(argv[2])))
KRO_FTP_VOID(makeDir, 2, makeDir(TextArg(argv[1])))
KRO_FTP_VOID(moveFile, 3, moveFile(TextArg(argv[1]), TextArg(argv[2])))
KRO_FTP_VOID(renameFile, 3, renameFile(TextArg(argv[1]), TextArg(argv[2])))
KRO_FTP_VOID(sendFile, 3, sendFile(TextArg(argv[1]), TextArg(argv[2])))
KRO_FTP_VOID(setProxy, 6,
             setProxy(TextArg(argv[1]), TextArg(argv[2]), kroVariantGetInt(argv[3]), TextArg(argv[4]), TextArg(argv[5])))
KRO_FTP_VOID(set_account, 2, set_account(TextArg(argv[1])))
KRO_FTP_VOID(set_currentDir, 2, set_currentFolder(TextArg(argv[1])))
#undef KRO_FTP_VOID

// Text answers of one entry of the listing.
#define KRO_FTP_TEXT(fn, call)                                                                                        \
    kroVariant fn(const vorn4CallInfo_t*, int argc, kroVariant* argv)                                                \
    {                                                                                                                  \
        wxString out;                                                                                                  \
        if (auto s = Session(argc, 2, argv))                                                                           \
            if (!s->call(TextArg(argv[1]), out))                                                                          \
                out.clear();                                                                                           \
        return NewText(out);                                                                                           \
    }

KRO_FTP_TEXT(getDirAttribs, getDirAttribs)
KRO_FTP_TEXT(getDirDateTime, getDirDateTime)
KRO_FTP_TEXT(getFileAttribs, getFileAttribs)
KRO_FTP_TEXT(getFileDateTime, getFileDateTime)
#undef KRO_FTP_TEXT

kroVariant dirExists(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    auto s = Session(argc, 2, argv);
    return kroVariantNewBoolean(s && s->dirExists(TextArg(argv[1])));
}

kroVariant fileExists(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    auto s = Session(argc, 2, argv);
    return kroVariantNewBoolean(s && s->fileExists(TextArg(argv[1])));
}

kroVariant getFileList(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    std::vector<ftpEntry_s> entries;
    if (auto s = Session(argc, 1, argv))
        if (!s->getFileList(entries))
            entries.clear();
    return EntryList(entries, false);
}

kroVariant getFolderList(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    std::vector<ftpEntry_s> entries;
    if (auto s = Session(argc, 1, argv))
        if (!s->getFolderList(entries))
            entries.clear();
    return EntryList(entries, true);
}

kroVariant getFileSize(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    long size = 0;
    if (auto s = Session(argc, 2, argv))
        if (!s->getFileSize(TextArg(argv[1]), size))
            size = 0;
    // Answers are 32-bit: larger sizes read as the largest.
    return kroVariantNewInt(size > INT32_MAX ? INT32_MAX : (size < INT32_MIN ? INT32_MIN : static_cast<int32_t>(size)));
}

kroVariant sendCommand(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    wxString reply;
    if (auto s = Session(argc, 2, argv))
        if (!s->sendCommand(TextArg(argv[1]), reply))
            reply.clear();
    return NewText(reply);
}

kroVariant get_bytesTransferred(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    auto s = Session(argc, 1, argv);
    return kroVariantNewInt(s ? s->get_bytesTransferred() : -1);
}

kroVariant get_currentDir(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    auto s = Session(argc, 1, argv);
    return NewText(s ? s->get_currentFolder() : wxString());
}

kroVariant get_error(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    auto s = Session(argc, 1, argv);
    return NewText(s ? s->get_error() : wxString());
}

kroVariant get_isConnected(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    auto s = Session(argc, 1, argv);
    return kroVariantNewBoolean(s && s->get_isConnected());
}

kroVariant get_lastReply(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    auto s = Session(argc, 1, argv);
    return NewText(s ? s->get_lastReply() : wxString());
}

kroVariant get_loggerData(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    auto s = Session(argc, 1, argv);
    return NewText(s ? s->get_loggerData() : wxString());
}

bool Initialise()
{
    KRO::Curl::Initialise();
    const command_t commands[] = {
        {"kro.FTP.create", create, ProxyCallback},
        {"kro.FTP.abort", abort, ProxyCallback},
        {"kro.FTP.chDir", chDir, ProxyCallback},
        {"kro.FTP.close", close, ProxyCallback},
        {"kro.FTP.deleteDir", deleteDir, ProxyCallback},
        {"kro.FTP.deleteFile", deleteFile, ProxyCallback},
        {"kro.FTP.dirExists", dirExists, ProxyCallback},
        {"kro.FTP.fileExists", fileExists, ProxyCallback},
        {"kro.FTP.getDirAttribs", getDirAttribs, ProxyCallback},
        {"kro.FTP.getDirDateTime", getDirDateTime, ProxyCallback},
        {"kro.FTP.getFile", getFile, ProxyCallback},
        {"kro.FTP.getFileAttribs", getFileAttribs, ProxyCallback},
        {"kro.FTP.getFileDateTime", getFileDateTime, ProxyCallback},
        {"kro.FTP.getFileList", getFileList, ProxyCallback},
        {"kro.FTP.getFileSize", getFileSize, ProxyCallback},
        {"kro.FTP.getFolderList", getFolderList, ProxyCallback},
        {"kro.FTP.login", login, ProxyCallback},
        {"kro.FTP.makeDir", makeDir, ProxyCallback},
        {"kro.FTP.moveFile", moveFile, ProxyCallback},
        {"kro.FTP.renameFile", renameFile, ProxyCallback},
        {"kro.FTP.sendCommand", sendCommand, ProxyCallback},
        {"kro.FTP.sendFile", sendFile, ProxyCallback},
        {"kro.FTP.setProxy", setProxy, ProxyCallback},
        {"kro.FTP.set_account", set_account, ProxyCallback},
        {"kro.FTP.get_bytesTransferred", get_bytesTransferred, ProxyCallback},
        {"kro.FTP.get_currentDir", get_currentDir, ProxyCallback},
        {"kro.FTP.set_currentDir", set_currentDir, ProxyCallback},
        {"kro.FTP.get_error", get_error, ProxyCallback},
        {"kro.FTP.get_isConnected", get_isConnected, ProxyCallback},
        {"kro.FTP.get_lastReply", get_lastReply, ProxyCallback},
        {"kro.FTP.get_loggerData", get_loggerData, ProxyCallback},
    };
    for (const command_t& c : commands)
        ModuleAddCommand(g_module, c.strName, c.fnCommand, c.fnProxy);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    std::map<int, std::shared_ptr<CurlFTP>> sessions;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        sessions.swap(g_mFTP);
        g_id = 0;
    }
    // Each session closes as it goes (ABOR, QUIT, its transfer stopped).
    sessions.clear();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroFTP
