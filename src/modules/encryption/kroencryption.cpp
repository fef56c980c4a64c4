/*
 * Registers five script commands that encrypt and decrypt text and files, and routes them to Enc
 * objects kept in one table. The create command adds an object tied to the calling form and
 * object; the other commands take that object's id as first argument, look it up through
 * WithOpenForm and call one Enc method fixed at compile time. Text commands answer with the
 * resulting string, file commands with a boolean. Shutdown resets the module record and empties
 * the table.
 */
#include "modules/encryption/kroencryption.h"
#include "textarg.h"

#include "commandtable.h"
#include "modules/encryption/enc.h"
#include "objecttable.h"

namespace kroEncryption
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

ObjectTable<Enc> g_mEnc;

// JSON null stands for an empty result.
kroVariant TextResult(const wxString& text) { return text.empty() ? kroVariantNewNull() : TextValue(text); }

kroVariant create(const vorn4CallInfo_t* info, int, kroVariant*)
{
    return Created(g_mEnc, std::make_shared<Enc>(info->formId, info->objectId));
}

using TextOperation = wxString (Enc::*)(const wxString&, const wxString&);
using FileOperation = bool (Enc::*)(const wxString&, const wxString&, const wxString&);

// The operation is a template argument, so each command has its own instance; argv[1] and argv[2]
// reach op in that order.
template <TextOperation op> kroVariant TextCommand(const vorn4CallInfo_t* info, kroVariant* argv)
{
    return WithOpenForm(g_mEnc, info, argv[0],
                        [&](Enc& enc) { return TextResult((enc.*op)(TextArg(argv[1]), TextArg(argv[2]))); });
}

// Asynchronous callers hear the outcome as an event.
template <FileOperation op> kroVariant FileCommand(const vorn4CallInfo_t* info, kroVariant* argv)
{
    return WithOpenForm(g_mEnc, info, argv[0],
                        [&](Enc& enc)
                        {
                            const bool ok = (enc.*op)(TextArg(argv[1]), TextArg(argv[2]), TextArg(argv[3]));
                            // The boolean is returned either way, so a synchronous caller needs no
                            // event.
                            if (info->isAsync)
                                ok ? enc.SendCompleteEvent() : enc.SendIOErrorEvent();
                            return kroVariantNewBoolean(ok);
                        });
}

kroVariant encryptString(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return TextCommand<&Enc::encryptString>(info, argv);
}

kroVariant decryptString(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return TextCommand<&Enc::decryptString>(info, argv);
}

kroVariant encryptFile(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return FileCommand<&Enc::encryptFile>(info, argv);
}

kroVariant decryptFile(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return FileCommand<&Enc::decryptFile>(info, argv);
}

// The number counts the arguments a command reads, id included: encryptString uses argv[0] to
// argv[2], hence 3, and encryptFile goes up to argv[3], hence 4.
constexpr CommandEntry kCommands[] = {
    {"kro.Encryption.create", create, 0, kNeutralMinusOne},
    {"kro.Encryption.encryptString", encryptString, 3, kNeutralNull, kIdFirst},
    {"kro.Encryption.decryptString", decryptString, 3, kNeutralNull, kIdFirst},
    {"kro.Encryption.encryptFile", encryptFile, 4, kNeutralFalse, kIdFirst},
    {"kro.Encryption.decryptFile", decryptFile, 4, kNeutralFalse, kIdFirst},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    g_mEnc.Clear();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroEncryption
