#include "modules/filesystem/krofilesystem.h"
#include "textarg.h"

#include "command.h"
#include "modules/filesystem/binaryfile.h"
#include "modules/filesystem/filesystem.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kroFileSystem
{
bool Initialise();
void Shutdown();

module_t g_module = {Initialise, Shutdown, nullptr, 0};
int32_t g_fsId = 0;
int32_t g_bfId = 0;
std::map<int32_t, std::shared_ptr<FileSystem>> g_mFileSystem;
std::map<int32_t, std::shared_ptr<BinaryFile>> g_mBinaryFile;

namespace
{
// Guards both maps and both counters.
std::mutex g_mutex;

using Neutral = kroVariant (*)();
kroVariant False() { return kroVariantNewBoolean(false); }
kroVariant NoText() { return kroVariantNewString(""); }
kroVariant NoList() { return kroVariantNewArray(); }
kroVariant NoId() { return kroVariantNewInt(-1); }
kroVariant NoFileSize() { return kroVariantNewString("18446744073709551615"); }
kroVariant NoFolderSize() { return kroVariantNewString("0"); }

kroVariant Bool(bool value) { return kroVariantNewBoolean(value); }
kroVariant String(const wxString& text) { return kroVariantNewString(text.utf8_str()); }
kroVariant Size(uint64_t size) { return String(wxString::Format("%llu", static_cast<unsigned long long>(size))); }

kroVariant List(const std::vector<wxString>& items)
{
    kroVariant array = kroVariantNewArray();
    for (const wxString& item : items)
        kroVariantArrayAdd(array, String(item));
    return array;
}

template <class T> std::shared_ptr<T> Find(const std::map<int32_t, std::shared_ptr<T>>& map, kroVariant id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = map.find(kroVariantGetInt(id));
    return it == map.end() ? nullptr : it->second;
}

template <class T> kroVariant Create(std::map<int32_t, std::shared_ptr<T>>& map, int32_t& counter,
                                     std::shared_ptr<T> object)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const int32_t id = counter++;
    map[id] = std::move(object);
    return kroVariantNewInt(id);
}

// Checks the count (the id included), finds the object and runs body on it;
// the neutral result otherwise. Nothing thrown leaves a handler.
template <class T, class Body>
kroVariant On(const std::map<int32_t, std::shared_ptr<T>>& map, int argc, kroVariant* argv, int count,
              Neutral neutral, Body body)
{
    if (argc != count)
        return neutral();
    try
    {
        std::shared_ptr<T> object = Find(map, argv[0]);
        return object ? body(*object) : neutral();
    }
    catch (...)
    {
        return neutral();
    }
}

template <class Body> kroVariant OnFs(int argc, kroVariant* argv, int count, Neutral neutral, Body body)
{
    return On(g_mFileSystem, argc, argv, count, neutral, body);
}

template <class Body> kroVariant OnBf(int argc, kroVariant* argv, int count, Neutral neutral, Body body)
{
    return On(g_mBinaryFile, argc, argv, count, neutral, body);
}

// Completion events, for asynchronous calls only.
kroVariant Reported(const vorn4CallInfo_t* info, FileSystem& fs, bool ok)
{
    if (info->isAsync)
        ok ? fs.SendCompleteEvent() : fs.SendIOErrorEvent();
    return Bool(ok);
}

kroVariant Listed(const vorn4CallInfo_t* info, FileSystem& fs, const std::vector<wxString>& items)
{
    if (info->isAsync)
        items.empty() ? fs.SendIOErrorEvent() : fs.SendResultEventWithArray(items);
    return List(items);
}
} // namespace

kroVariant create(const vorn4CallInfo_t* info, int argc, kroVariant*)
{
    if (argc != 0)
        return NoId();
    return Create(g_mFileSystem, g_fsId, std::make_shared<FileSystem>(info->formId, info->objectId));
}

kroVariant fileExists(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, False, [&](FileSystem& fs) { return Bool(fs.fileExists(TextArg(argv[1]))); });
}

kroVariant folderExists(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, False, [&](FileSystem& fs) { return Bool(fs.folderExists(TextArg(argv[1]))); });
}

kroVariant makeFolder(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, False, [&](FileSystem& fs) { return Bool(fs.makeFolder(TextArg(argv[1]))); });
}

kroVariant setCurrentDir(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, False, [&](FileSystem& fs) { return Bool(fs.setCurrentDir(TextArg(argv[1]))); });
}

kroVariant getCurrentDir(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 1, NoText, [&](FileSystem& fs) { return String(fs.getCurrentDir()); });
}

kroVariant deleteFile(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, False,
                [&](FileSystem& fs) { return Reported(info, fs, fs.deleteFile(TextArg(argv[1]))); });
}

kroVariant copyFile(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 3, False,
                [&](FileSystem& fs) { return Reported(info, fs, fs.copyFile(TextArg(argv[1]), TextArg(argv[2]))); });
}

kroVariant copyFolder(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 3, False,
                [&](FileSystem& fs) { return Reported(info, fs, fs.copyFolder(TextArg(argv[1]), TextArg(argv[2]))); });
}

kroVariant deleteFolder(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 3, False,
                [&](FileSystem& fs)
                {
                    bool cancelled = false;
                    const bool ok = fs.deleteFolder(TextArg(argv[1]), TextArg(argv[2]), cancelled);
                    if (cancelled)
                    {
                        if (info->isAsync)
                            fs.SendCancelEvent();
                        return Bool(ok);
                    }
                    return Reported(info, fs, ok);
                });
}

kroVariant loadFile(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, NoText, [&](FileSystem& fs) { return String(fs.loadFile(TextArg(argv[1]))); });
}

kroVariant saveFile(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 3, False,
                [&](FileSystem& fs) { return Bool(fs.saveFile(TextArg(argv[1]), TextArg(argv[2]))); });
}

kroVariant appendFile(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 3, False,
                [&](FileSystem& fs) { return Reported(info, fs, fs.appendFile(TextArg(argv[1]), TextArg(argv[2]))); });
}

kroVariant loadFileHEX(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, NoText, [&](FileSystem& fs) { return String(fs.loadFileHEX(TextArg(argv[1]))); });
}

kroVariant saveFileHEX(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 3, False,
                [&](FileSystem& fs) { return Bool(fs.saveFileHEX(TextArg(argv[1]), TextArg(argv[2]))); });
}

kroVariant getFileSize(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, NoFileSize, [&](FileSystem& fs) { return Size(fs.getFileSize(TextArg(argv[1]))); });
}

kroVariant getFolderSize(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, NoFolderSize, [&](FileSystem& fs) { return Size(fs.getFolderSize(TextArg(argv[1]))); });
}

kroVariant getFolderList(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, NoList,
                [&](FileSystem& fs) { return Listed(info, fs, fs.getFolderList(TextArg(argv[1]))); });
}

kroVariant getFileList(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 3, NoList,
                [&](FileSystem& fs) { return Listed(info, fs, fs.getFileList(TextArg(argv[1]), TextArg(argv[2]))); });
}

kroVariant findFile(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, NoText,
                [&](FileSystem& fs)
                {
                    const wxString found = fs.findFile(TextArg(argv[1]));
                    if (info->isAsync)
                        found.empty() ? fs.SendIOErrorEvent() : fs.SendResultEventWithString(found);
                    return String(found);
                });
}

kroVariant getFileDate(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, NoText, [&](FileSystem& fs) { return String(fs.getFileDate(TextArg(argv[1]))); });
}

kroVariant getFileTime(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, NoText, [&](FileSystem& fs) { return String(fs.getFileTime(TextArg(argv[1]))); });
}

kroVariant getFileType(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, NoText, [&](FileSystem& fs) { return String(fs.getFileType(TextArg(argv[1]))); });
}

kroVariant getFileCreator(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, NoText, [&](FileSystem& fs) { return String(fs.getFileCreator(TextArg(argv[1]))); });
}

kroVariant getAssociation(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, NoText, [&](FileSystem& fs) { return String(fs.getAssociation(TextArg(argv[1]))); });
}

kroVariant getShortPathName(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, NoText, [&](FileSystem& fs) { return String(fs.getShortPathName(TextArg(argv[1]))); });
}

kroVariant getLongPathName(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, NoText, [&](FileSystem& fs) { return String(fs.getLongPathName(TextArg(argv[1]))); });
}

kroVariant getFileAttribs(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 2, NoList,
                [&](FileSystem& fs)
                {
                    kroVariant flags = kroVariantNewArray();
                    for (const wxString& attribute : fs.getFileAttribs(TextArg(argv[1])))
                        kroVariantArrayAdd(flags, Bool(attribute.Lower() != "false"));
                    return flags;
                });
}

kroVariant setFileAttribs(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 3, False,
                [&](FileSystem& fs) { return Bool(fs.setFileAttribs(TextArg(argv[1]), TextArg(argv[2]))); });
}

kroVariant createShortcut(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnFs(argc, argv, 7, False,
                [&](FileSystem& fs)
                {
                    return Bool(fs.createShortcut(TextArg(argv[1]), TextArg(argv[2]), TextArg(argv[3]), TextArg(argv[4]),
                                                  kroVariantGetInt(argv[5]), TextArg(argv[6])));
                });
}

kroVariant binaryFileCreate(const vorn4CallInfo_t*, int argc, kroVariant*)
{
    if (argc != 0)
        return NoId();
    return Create(g_mBinaryFile, g_bfId, std::make_shared<BinaryFile>());
}

kroVariant binaryFileSetData(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnBf(argc, argv, 2, False, [&](BinaryFile& bf) { return Bool(bf.setData(TextArg(argv[1]))); });
}

kroVariant binaryFileSetDataBA(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnBf(argc, argv, 2, False, [&](BinaryFile& bf) { return Bool(bf.setDataBA(argv[1])); });
}

kroVariant binaryFileWriteData(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnBf(argc, argv, 2, False, [&](BinaryFile& bf) { return Bool(bf.writeData(TextArg(argv[1]))); });
}

kroVariant binaryFileAppendData(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnBf(argc, argv, 2, False, [&](BinaryFile& bf) { return Bool(bf.appendData(TextArg(argv[1]))); });
}

kroVariant binaryFileWriteDataBA(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnBf(argc, argv, 2, False, [&](BinaryFile& bf) { return Bool(bf.writeDataBA(TextArg(argv[1]))); });
}

kroVariant binaryFileAppendDataBA(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnBf(argc, argv, 2, False, [&](BinaryFile& bf) { return Bool(bf.appendDataBA(TextArg(argv[1]))); });
}

bool Initialise()
{
    static const command_t commands[] = {
        {"kro.FileSystem.create", create, ProxyCallback},
        {"kro.FileSystem.fileExists", fileExists, ProxyCallback},
        {"kro.FileSystem.folderExists", folderExists, ProxyCallback},
        {"kro.FileSystem.makeFolder", makeFolder, ProxyCallback},
        {"kro.FileSystem.setCurrentDir", setCurrentDir, ProxyCallback},
        {"kro.FileSystem.getCurrentDir", getCurrentDir, ProxyCallback},
        {"kro.FileSystem.deleteFile", deleteFile, ProxyCallback},
        {"kro.FileSystem.copyFile", copyFile, ProxyCallback},
        {"kro.FileSystem.copyFolder", copyFolder, ProxyCallback},
        {"kro.FileSystem.deleteFolder", deleteFolder, ProxyCallback},
        {"kro.FileSystem.loadFile", loadFile, ProxyCallback},
        {"kro.FileSystem.saveFile", saveFile, ProxyCallback},
        {"kro.FileSystem.appendFile", appendFile, ProxyCallback},
        {"kro.FileSystem.loadFileHEX", loadFileHEX, ProxyCallback},
        {"kro.FileSystem.saveFileHEX", saveFileHEX, ProxyCallback},
        {"kro.FileSystem.getFileSize", getFileSize, ProxyCallback},
        {"kro.FileSystem.getFolderSize", getFolderSize, ProxyCallback},
        {"kro.FileSystem.getFolderList", getFolderList, ProxyCallback},
        {"kro.FileSystem.getFileList", getFileList, ProxyCallback},
        {"kro.FileSystem.findFile", findFile, ProxyCallback},
        {"kro.FileSystem.getFileDate", getFileDate, ProxyCallback},
        {"kro.FileSystem.getFileTime", getFileTime, ProxyCallback},
        {"kro.FileSystem.getFileType", getFileType, ProxyCallback},
        {"kro.FileSystem.getFileCreator", getFileCreator, ProxyCallback},
        {"kro.FileSystem.getAssociation", getAssociation, ProxyCallback},
        {"kro.FileSystem.getShortPathName", getShortPathName, ProxyCallback},
        {"kro.FileSystem.getLongPathName", getLongPathName, ProxyCallback},
        {"kro.FileSystem.getFileAttribs", getFileAttribs, ProxyCallback},
        {"kro.FileSystem.setFileAttribs", setFileAttribs, ProxyCallback},
        {"kro.FileSystem.createShortcut", createShortcut, ProxyCallback},
        {"kro.FileSystem.BinaryFile.create", binaryFileCreate, ProxyCallback},
        {"kro.FileSystem.BinaryFile.setData", binaryFileSetData, ProxyCallback},
        {"kro.FileSystem.BinaryFile.setDataBA", binaryFileSetDataBA, ProxyCallback},
        {"kro.FileSystem.BinaryFile.writeData", binaryFileWriteData, ProxyCallback},
        {"kro.FileSystem.BinaryFile.appendData", binaryFileAppendData, ProxyCallback},
        {"kro.FileSystem.BinaryFile.writeDataBA", binaryFileWriteDataBA, ProxyCallback},
        {"kro.FileSystem.BinaryFile.appendDataBA", binaryFileAppendDataBA, ProxyCallback},
    };
    for (const command_t& c : commands)
        ModuleAddCommand(g_module, c.strName, c.fnCommand, c.fnProxy);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_mFileSystem.clear();
    g_mBinaryFile.clear();
}

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }

bool CallFileSystemSetDataBADirect(int id, const wxString& list)
{
    std::shared_ptr<BinaryFile> buffer;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_mBinaryFile.find(id);
        if (it == g_mBinaryFile.end())
            return false;
        buffer = it->second;
    }
    return buffer->setDataBA2(list);
}
} // namespace kroFileSystem
