#include "commandcentre.h"

#include "command.h"
#include "flashhost/flashinstance.h"
#include "modules/filesystem/krofilesystem.h"
#include "usermodule.h"
#include "vornform.h"

#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <thread>

wxDEFINE_EVENT(wxAsyncCommandEvent, wxCommandEvent);
wxDEFINE_EVENT(wxSendFlashEvent, wxCommandEvent);

namespace
{
const char kDefaultReply[] = "<string></string>";

std::deque<AsyncQueueItem> g_asyncQueue;
std::mutex g_asyncMutex;

MessageBoxHandler g_messageBoxHandler;

// Replies can be megabytes: built once as bytes (Base64 is ASCII), converted once.
wxString ReplyWith(const std::string& json)
{
    std::string reply = "<string>" + Base64::encode(json) + "</string>";
    return wxString::FromUTF8Unchecked(reply.data(), reply.size());
}

// Splits at every comma; empty pieces after the last non-empty one are
// dropped; at most four tokens, missing ones empty.
std::vector<wxString> FourTokens(const wxString& inner)
{
    std::vector<wxString> tokens;
    size_t start = 0;
    while (true)
    {
        size_t comma = inner.find(',', start);
        tokens.push_back(inner.Mid(start, comma == wxString::npos ? wxString::npos : comma - start));
        if (comma == wxString::npos)
            break;
        start = comma + 1;
    }
    while (!tokens.empty() && tokens.back().empty())
        tokens.pop_back();
    tokens.resize(4);
    return tokens;
}

// Base-10 with leading blanks and a sign; stops at the first non-digit.
// No digits reads 0; a value outside 32 bits reads -1, which addresses nothing.
int ReadId(const wxString& token)
{
    std::string s = token.utf8_string();
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno == ERANGE || v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        return -1;
    return static_cast<int>(v);
}

// Text after the first `open` up to the first `close` after it (or the end).
wxString Between(const wxString& script, const wxString& open, const wxString& close)
{
    size_t start = script.find(open);
    if (start == wxString::npos)
        return wxString();
    start += open.length();
    size_t end = script.find(close, start);
    return end == wxString::npos ? script.Mid(start) : script.Mid(start, end - start);
}

bool IsMainThreadRequest(const wxString& json)
{
    return json.Contains("kro.Dialogs") || json.Contains("kro.Application.say") ||
           json.Contains("kro.FileSystem.deleteFolder");
}
} // namespace

class AsyncThread : public wxThread
{
public:
    AsyncThread() : wxThread(wxTHREAD_JOINABLE) {}
    std::atomic<bool> m_stop{false};

protected:
    ExitCode Entry() override
    {
        while (!m_stop && !TestDestroy())
        {
            if (ItemsPendingInAsyncQueue())
            {
                AsyncQueueItem item = RemoveFromAsyncQueue();
                CommandCentre::GetSingleton().DispatchCommand(true, item.formId, item.objectId, item.json);
            }
            wxMilliSleep(10);
        }
        return 0;
    }
};

void AddToAsyncQueue(const AsyncQueueItem& item)
{
    std::lock_guard<std::mutex> lock(g_asyncMutex);
    g_asyncQueue.push_back(item);
}

AsyncQueueItem RemoveFromAsyncQueue()
{
    std::lock_guard<std::mutex> lock(g_asyncMutex);
    AsyncQueueItem item = g_asyncQueue.front();
    g_asyncQueue.pop_front();
    return item;
}

bool ItemsPendingInAsyncQueue()
{
    std::lock_guard<std::mutex> lock(g_asyncMutex);
    return !g_asyncQueue.empty();
}

CommandCentre& CommandCentre::GetSingleton()
{
    static CommandCentre* centre = new CommandCentre; // lives to the end of the process
    return *centre;
}

CommandCentre::CommandCentre()
{
    Bind(wxAsyncCommandEvent, &CommandCentre::OnAsyncCommand, this);
    Bind(wxSendFlashEvent, &CommandCentre::OnSendFlashEvent, this);
}

CommandCentre::~CommandCentre() = default;

wxString CommandCentre::OnCommand(void* instance, const wxString& script)
{
    try
    {
        VornForm* form = nullptr;
        if (instance)
            form = FormById(static_cast<FlashInstance*>(instance)->GetFormId());

        if (form && form->m_isAs3Movie && script.Contains("QelOnCommand2"))
            return ByteArrayShortcut(script);

        if (!script.Contains("QelOnCommand("))
            return kDefaultReply;

        std::vector<wxString> tokens = FourTokens(Between(script, "QelOnCommand(", "\")) ;"));
        const wxString& async = tokens[0];
        int formId = ReadId(tokens[1]);
        int objectId = ReadId(tokens[2]);
        std::string base64 = tokens[3].empty() ? std::string() : tokens[3].Mid(1).utf8_string();
        wxString json = wxString::FromUTF8(Base64::decode(base64));

        if (json.Contains("kro.init"))
            return Handshake(form);

        if (async == "true")
        {
            auto* event = new wxCommandEvent(wxAsyncCommandEvent, formId);
            event->SetInt(objectId);
            event->SetString(json);
            wxQueueEvent(this, event);
            return kDefaultReply;
        }
        return DispatchCommand(false, formId, objectId, json);
    }
    catch (...)
    {
        return kDefaultReply;
    }
}

wxString CommandCentre::Handshake(VornForm* form)
{
    if (!form)
        return kDefaultReply;
    if (form->m_isAs3Movie)
        return ReplyWith(std::to_string(form->GetFormId()));
    kroVariant reply = kroVariantNewObject();
    kroVariantObjectAdd(reply, "formId", kroVariantNewInt(static_cast<int32_t>(form->GetFormId())));
    kroVariantObjectAdd(reply, "swfName", kroVariantNewString(form->m_swfTempPath.utf8_str()));
    wxString answer = ReplyWith(kroVariantStringify(reply));
    kroVariantFree(reply);
    return answer;
}

wxString CommandCentre::ByteArrayShortcut(const wxString& script)
{
    std::vector<wxString> tokens = FourTokens(Between(script, "QelOnCommand2(", ")) ; }"));
    int id = ReadId(tokens[1]);
    if (!script.Contains("kro.FileSystem.BinaryFile.setDataBA"))
        return kDefaultReply;
    const wxString marker = "setDataBA\",[";
    size_t open = script.find(marker);
    if (open == wxString::npos)
        return kDefaultReply;
    open += marker.length();
    size_t close = script.find(']', open);
    if (close == wxString::npos)
        return kDefaultReply;
    bool ok = kroFileSystem::CallFileSystemSetDataBADirect(id, script.Mid(open, close - open));
    return ReplyWith(ok ? "true" : "false");
}

wxString CommandCentre::DispatchCommand(bool isAsync, int formId, int objectId, const wxString& json)
{
    kroVariant call = kroVariantDeStringify(json.utf8_str());
    if (!kroVariantIsArray(call))
    {
        // Not a call at all: nothing to dispatch.
        kroVariantFree(call);
        return kDefaultReply;
    }
    const int count = kroVariantArrayLength(call);
    if (count == 0)
    {
        kroVariantFree(call);
        return wxString();
    }
    const char* rawName = kroVariantGetString(kroVariantArrayGetElement(call, 0));
    wxString name = rawName ? wxString::FromUTF8(rawName) : wxString();

    auto it = m_commands.find(name);
    if (it == m_commands.end())
    {
        kroVariantFree(call);
        KroMessageBox(wxString::Format("Error: Couldn't resolve command '%s()'!\n", name), "Message");
        return kDefaultReply;
    }

    const bool wasLogging = wxLog::EnableLogging(false);
    vorn4CallInfo_t info{};
    info.formId = formId;
    info.objectId = objectId;
    info.isAsync = isAsync ? 1 : 0;
    std::vector<kroVariant> args;
    for (int i = 1; i < count; ++i)
        args.push_back(kroVariantArrayGetElement(call, i));
    const command_t& command = it->second;
    const char* text =
        command.fnProxy(command.fnCommand, &info, count - 1, args.empty() ? nullptr : args.data());
    // An extension's proxy may answer no text; that reads as no result.
    wxString reply = text ? ReplyWith(text) : wxString(kDefaultReply);
    wxLog::EnableLogging(wasLogging);
    kroVariantFree(call);
    return reply;
}

bool CommandCentre::Initialise(const std::vector<module_t*>& modules)
{
    m_shuttingDown = false;
    m_modules = modules;
    for (module_t* module : m_modules)
    {
        if (!module->Initialise || !module->Initialise())
            return false;
        for (int i = 0; i < module->numCommands; ++i)
            AddCommand(module->pCommands[i]);
    }
    return true;
}

bool CommandCentre::Initialise(const std::vector<module_t*>& modules,
                               const std::vector<userModule_t*>& extensions)
{
    if (!Initialise(modules))
    {
        // Kept so that shutdown frees them and their files.
        m_userModules.insert(m_userModules.end(), extensions.begin(), extensions.end());
        return false;
    }
    LoadExtensions(extensions);
    StartAsyncThread();
    return true;
}

void CommandCentre::LoadExtensions(const std::vector<userModule_t*>& extensions)
{
    for (userModule_t* ext : extensions)
    {
        m_userModules.push_back(ext);
        if (!LoadUserModule(*ext))
            continue; // silently adds nothing
        const ExtensionHostTable host{ExtStringFromUTF8, ExtStringToUTF8, ExtStringFree};
        ext->Initialise(&host);
        const int count = ext->GetNumCommands();
        for (int i = 0; i < count; ++i)
        {
            const char* name = ext->GetCommandName(i);
            const command_t* command = ext->GetCommand(i);
            if (!name || !command)
                continue;
            // The name that counts is the one the extension reports for the index.
            m_commands[wxString::FromUTF8(name)] = *command;
        }
    }
}

void CommandCentre::AddCommand(const command_t& command)
{
    m_commands[wxString::FromUTF8(command.strName)] = command;
}

void CommandCentre::StartAsyncThread()
{
    if (m_pAsyncThread)
        return;
    m_pAsyncThread = new AsyncThread;
    if (m_pAsyncThread->Create() != wxTHREAD_NO_ERROR || m_pAsyncThread->Run() != wxTHREAD_NO_ERROR)
    {
        delete m_pAsyncThread;
        m_pAsyncThread = nullptr;
    }
}

void CommandCentre::StopAsyncThread()
{
    if (!m_pAsyncThread)
        return;
    m_pAsyncThread->m_stop = true;
    // Give a running command 250 ms; the thread usually ends well before.
    for (int waited = 0; waited < 250 && m_pAsyncThread->IsRunning(); waited += 5)
        wxMilliSleep(5);
    // A joinable thread must be joined even when cancelled, before its object goes.
    if (m_pAsyncThread->IsRunning())
        m_pAsyncThread->Kill();
    m_pAsyncThread->Wait();
    delete m_pAsyncThread;
    m_pAsyncThread = nullptr;
}

void CommandCentre::Shutdown()
{
    m_shuttingDown = true;
    StopAsyncThread();
    for (module_t* module : m_modules)
    {
        if (auto shutdown = module->Shutdown)
            shutdown();
    }
    for (userModule_t* ext : m_userModules)
    {
        UnloadUserModule(*ext);
        delete ext;
    }
    m_userModules.clear();
    {
        std::lock_guard<std::mutex> lock(g_asyncMutex);
        g_asyncQueue.clear();
    }
    m_commands.clear();
    {
        std::lock_guard<std::recursive_mutex> lock(m_formsMutex);
        m_forms.clear();
    }
    m_modules.clear();
}

void CommandCentre::PostEvent(int formId, int objectId, const wxString& name, const wxString& value)
{
    if (m_recorder)
    {
        m_recorder(formId, objectId, name, value);
        return;
    }
    auto* event = new wxCommandEvent(wxSendFlashEvent, 0);
    // wxString copies share no buffers across threads (UTF-8 storage is deep-copied here).
    event->SetClientData(new FlashEventItem{formId, objectId, wxString(name.wc_str()), wxString(value.wc_str())});
    wxQueueEvent(this, event);
}

void CommandCentre::OnAsyncCommand(wxCommandEvent& event)
{
    const int formId = event.GetId();
    const int objectId = event.GetInt();
    const wxString json = event.GetString();
    if (IsMainThreadRequest(json))
        DispatchCommand(true, formId, objectId, json);
    else
        AddToAsyncQueue(AsyncQueueItem{formId, objectId, json});
}

void CommandCentre::OnSendFlashEvent(wxCommandEvent& event)
{
    auto* item = static_cast<FlashEventItem*>(event.GetClientData());
    if (!item)
        return;
    FlashEventItem copy = *item;
    delete item;
    event.SetClientData(nullptr);

    VornForm* form = FormById(copy.formId);
    if (!form || !form->GetFlashInstance())
        return;
    wxString request = "<invoke name=\"QelOnAsyncEvent\" returntype=\"xml\"><arguments><string>" +
                       copy.name + "</string><string>" + wxString::Format("%d", copy.objectId) +
                       "</string><string>" +
                       wxString::FromUTF8(Base64::encode(copy.value.utf8_string())) +
                       "</string></arguments></invoke>";
    form->GetFlashInstance()->CallFunction(request);
}

bool CommandCentre::AddForm(unsigned formId, VornForm* form)
{
    std::lock_guard<std::recursive_mutex> lock(m_formsMutex);
    return m_forms.emplace(static_cast<int>(formId), form).second;
}

void CommandCentre::RemoveForm(unsigned formId)
{
    std::lock_guard<std::recursive_mutex> lock(m_formsMutex);
    m_forms.erase(static_cast<int>(formId));
}

VornForm* CommandCentre::FindForm(const wxString& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_formsMutex);
    for (auto& [id, form] : m_forms)
        if (form->GetFormName() == name)
            return form;
    return nullptr;
}

std::vector<wxString> CommandCentre::GetFormNames()
{
    std::lock_guard<std::recursive_mutex> lock(m_formsMutex);
    std::vector<wxString> names;
    for (auto& [id, form] : m_forms)
        names.push_back(form->GetFormName());
    return names;
}

VornForm* CommandCentre::FormById(int formId)
{
    std::lock_guard<std::recursive_mutex> lock(m_formsMutex);
    auto it = m_forms.find(formId);
    return it == m_forms.end() ? nullptr : it->second;
}

std::vector<VornForm*> CommandCentre::GetForms()
{
    std::lock_guard<std::recursive_mutex> lock(m_formsMutex);
    std::vector<VornForm*> forms;
    for (auto& [id, form] : m_forms)
        forms.push_back(form);
    return forms;
}

bool RunOnMainThread(const std::function<void()>& fn)
{
    if (wxIsMainThread())
    {
        fn();
        return true;
    }
    CommandCentre& centre = CommandCentre::GetSingleton();
    if (centre.IsShuttingDown())
        return false;
    struct Wait
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool ran = false;
        bool abandoned = false; // the caller gave up; fn's captures may be gone
    };
    auto wait = std::make_shared<Wait>();
    centre.CallAfter(
        [wait, fn]
        {
            std::lock_guard<std::mutex> lock(wait->mutex);
            if (!wait->abandoned && !CommandCentre::GetSingleton().IsShuttingDown())
            {
                fn();
                wait->ran = true;
            }
            wait->done = true;
            wait->cv.notify_all();
        });
    std::unique_lock<std::mutex> lock(wait->mutex);
    while (!wait->done)
    {
        if (wait->cv.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout &&
            centre.IsShuttingDown())
        {
            wait->abandoned = true;
            return false;
        }
    }
    return wait->ran;
}

void KroMessageBox(const wxString& text, const wxString& caption)
{
    if (g_messageBoxHandler)
    {
        g_messageBoxHandler(text, caption);
        return;
    }
    RunOnMainThread([&] { wxMessageBox(text, caption, wxOK | wxCENTRE); });
}

void SetMessageBoxHandler(MessageBoxHandler handler) { g_messageBoxHandler = std::move(handler); }
