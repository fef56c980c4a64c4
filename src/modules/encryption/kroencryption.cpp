#include "modules/encryption/kroencryption.h"
#include "textarg.h"

#include "command.h"
#include "commandcentre.h"
#include "modules/encryption/enc.h"

#include <map>
#include <memory>
#include <mutex>

namespace kroEncryption
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

std::mutex g_mutex; // guards g_Id and g_mEnc
int32_t g_Id = 0;
std::map<int32_t, std::shared_ptr<Enc>> g_mEnc;

// The Enc named by the first argument, provided the calling form is open.
std::shared_ptr<Enc> Find(const vorn4CallInfo_t* info, kroVariant id)
{
    std::shared_ptr<Enc> enc;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_mEnc.find(kroVariantGetInt(id));
        if (it != g_mEnc.end())
            enc = it->second;
    }
    if (!enc || !CommandCentre::GetSingleton().FormById(info->formId))
        return nullptr;
    return enc;
}

// JSON null stands for an empty result.
kroVariant TextResult(const wxString& text)
{
    return text.empty() ? kroVariantNewNull() : kroVariantNewString(text.utf8_str());
}

kroVariant create(const vorn4CallInfo_t* info, int argc, kroVariant*)
{
    if (argc != 0)
        return kroVariantNewInt(-1);
    std::lock_guard<std::mutex> lock(g_mutex);
    const int32_t id = g_Id++;
    g_mEnc[id] = std::make_shared<Enc>(info->formId, info->objectId);
    return kroVariantNewInt(id);
}

kroVariant encryptString(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    if (argc != 3)
        return kroVariantNewNull();
    auto enc = Find(info, argv[0]);
    if (!enc)
        return kroVariantNewNull();
    return TextResult(enc->encryptString(TextArg(argv[1]), TextArg(argv[2])));
}

kroVariant decryptString(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    if (argc != 3)
        return kroVariantNewNull();
    auto enc = Find(info, argv[0]);
    if (!enc)
        return kroVariantNewNull();
    return TextResult(enc->decryptString(TextArg(argv[1]), TextArg(argv[2])));
}

using FileOperation = bool (Enc::*)(const wxString&, const wxString&, const wxString&);

kroVariant RunFileOperation(FileOperation op, const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    if (argc != 4)
        return kroVariantNewBoolean(false);
    auto enc = Find(info, argv[0]);
    if (!enc)
        return kroVariantNewBoolean(false);
    const bool ok = ((*enc).*op)(TextArg(argv[1]), TextArg(argv[2]), TextArg(argv[3]));
    if (info->isAsync)
    {
        if (ok)
            enc->SendCompleteEvent();
        else
            enc->SendIOErrorEvent();
    }
    return kroVariantNewBoolean(ok);
}

kroVariant encryptFile(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    return RunFileOperation(&Enc::encryptFile, info, argc, argv);
}

kroVariant decryptFile(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    return RunFileOperation(&Enc::decryptFile, info, argc, argv);
}

bool Initialise()
{
    ModuleAddCommand(g_module, "kro.Encryption.create", create, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Encryption.encryptString", encryptString, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Encryption.decryptString", decryptString, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Encryption.encryptFile", encryptFile, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Encryption.decryptFile", decryptFile, ProxyCallback);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_mEnc.clear();
    g_Id = 0;
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroEncryption
