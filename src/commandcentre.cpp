#include "commandcentre.h"

#include "command.h"
#include "flashhost/flashinstance.h"
#include "modules/filesystem/krofilesystem.h"
#include "sdk.h"
#include "usermodule.h"
#include "vornform.h"

#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <limits>
#include <thread>
#include <utility>

wxDEFINE_EVENT(wxAsyncCommandEvent, wxCommandEvent);
wxDEFINE_EVENT(wxSendFlashEvent, wxCommandEvent);

namespace
{
const char kDefaultReply[] = "<string></string>";

std::deque<AsyncQueueItem> g_asyncQueue;
std::mutex g_asyncMutex;

MessageBoxHandler g_messageBoxHandler;

// The block that OnCommandMalloc's call writes its reply into; taken by the
// first dispatch of that call, so that nested calls write their own.
thread_local CommandCentre::MallocReply* t_mallocReply = nullptr;

// Calls of this many bytes of JSON or more are big; such a reply goes straight into the block.
constexpr size_t kDirectReply = size_t(64) << 10;
// A reply's JSON of this many bytes or more gives its pages back as its Base64
// is written, so that the two are not held whole at once; a smaller one keeps
// its memory for the next big text, which then faults no fresh pages.
constexpr size_t kForgetReply = size_t(64) << 20;

// An asynchronous request; its JSON text travels as UTF-8 bytes.
class AsyncCommandEvent : public wxCommandEvent
{
public:
    AsyncCommandEvent(int formId, int objectId, std::string json)
        : wxCommandEvent(wxAsyncCommandEvent, formId), m_json(std::move(json))
    {
        SetInt(objectId);
    }
    wxEvent* Clone() const override { return new AsyncCommandEvent(*this); }
    std::string m_json;
};

bool IsUtf8(std::string_view text) { return kroUtf8Valid(text); }

// Bytes of the character that starts with this byte, in well-formed UTF-8.
size_t CharLength(char first)
{
    const auto c = static_cast<unsigned char>(first);
    return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

// The UTF-8 bytes of a text; scripts and most JSON are ASCII, copied as they are.
std::string Utf8Of(const wxString& text)
{
    const wxStringCharType* chars = text.wx_str();
    const size_t length = text.length();
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
    {
        if (static_cast<uint32_t>(chars[i]) >= 0x80)
            return text.utf8_string();
        bytes[i] = static_cast<char>(chars[i]);
    }
    return bytes;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// reply = "<string>" + Base64 of the bytes + "</string>", written once into its final size.
void ReplyWith(std::string_view bytes, std::string& reply)
{
    static constexpr std::string_view open = "<string>", close = "</string>";
    reply.clear();
    reply.reserve(open.size() + Base64::encodedSize(bytes.size()) + close.size());
    reply.append(open);
    Base64::encode(bytes.data(), bytes.size(), reply);
    reply.append(close);
}

// Gives the pages wholly within [from, to) back to the system; their bytes read as zeros after.
void Forget(const char* from, const char* to)
{
    static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

// The same into a block from malloc; false when there is no memory for it.
// With `consumed`, the bytes are dead once read: the pages read so far go
// back as the Base64 grows, so that the two are not held whole at once.
bool ReplyInto(std::string_view bytes, CommandCentre::MallocReply& out, bool consumed)
{
    static constexpr std::string_view open = "<string>", close = "</string>";
    const size_t size = open.size() + Base64::encodedSize(bytes.size()) + close.size();
    auto* block = static_cast<char*>(kroMallocHuge(size + 1));
    if (!block)
        return false;
    std::memcpy(block, open.data(), open.size());
    constexpr size_t kPiece = size_t(3) << 18; // a multiple of 3: no padding between pieces
    size_t written = 0;
    for (size_t at = 0; at < bytes.size(); at += kPiece)
    {
        const size_t n = std::min(kPiece, bytes.size() - at);
        written += Base64::encodeInto(bytes.data() + at, n, block + open.size() + written);
        if (consumed)
            Forget(bytes.data(), bytes.data() + at + n);
    }
    std::memcpy(block + open.size() + written, close.data(), close.size());
    block[size] = '\0';
    out.bytes = block;
    out.size = size;
    return true;
}

// The first four pieces between commas; missing ones empty.
std::array<std::string_view, 4> FourTokens(std::string_view inner)
{
    std::array<std::string_view, 4> tokens;
    size_t start = 0;
    for (std::string_view& token : tokens)
    {
        const size_t comma = inner.find(',', start);
        token = inner.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return tokens;
}

// Base-10 with leading blanks and a sign; stops at the first non-digit.
// No digits reads 0; a value outside 32 bits reads -1, which addresses nothing.
int ReadId(std::string_view token)
{
    const std::string s(token);
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno == ERANGE || v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        return -1;
    return static_cast<int>(v);
}

// Text after the first `open` up to the first `close` after it (or the end).
std::string_view Between(std::string_view script, std::string_view open, std::string_view close)
{
    size_t start = script.find(open);
    if (start == std::string_view::npos)
        return std::string_view();
    start += open.size();
    return script.substr(start, script.find(close, start) - start);
}

bool IsMainThreadRequest(std::string_view json)
{
    return Contains(json, "kro.Dialogs") || Contains(json, "kro.Application.say") ||
           Contains(json, "kro.FileSystem.deleteFolder");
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
        std::string reply; // discarded; its memory is kept for the next request
        while (!m_stop && !TestDestroy())
        {
            if (ItemsPendingInAsyncQueue())
            {
                AsyncQueueItem item = RemoveFromAsyncQueue();
                CommandCentre::GetSingleton().DispatchCommandUtf8(true, item.formId, item.objectId, item.json, reply);
                // A big call's memory goes back (its reply is never read).
                const size_t size = std::max(item.json.size(), reply.size());
                std::string().swap(item.json);
                if (size >= kDirectReply)
                {
                    std::string().swap(reply);
                    ReleaseProxyText();
                }
                kroGiveBackAfter(size);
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
    // Made before the runtime starts its threads.
    kroBoundArenas();
    Bind(wxAsyncCommandEvent, &CommandCentre::OnAsyncCommand, this);
    Bind(wxSendFlashEvent, &CommandCentre::OnSendFlashEvent, this);
}

CommandCentre::~CommandCentre() = default;

wxString CommandCentre::OnCommand(void* instance, const wxString& script)
{
    std::string reply;
    OnCommandUtf8(instance, Utf8Of(script), reply);
    return wxString::FromAscii(reply.data(), reply.size()); // replies are ASCII
}

void CommandCentre::OnCommandUtf8(void* instance, std::string_view script, std::string& reply)
{
    try
    {
        if (!IsUtf8(script))
            script = std::string_view();
        VornForm* form = nullptr;
        if (instance)
            form = FormById(static_cast<FlashInstance*>(instance)->GetFormId());

        if (form && form->m_isAs3Movie && Contains(script, "QelOnCommand2"))
            return ByteArrayShortcut(script, reply);

        if (!Contains(script, "QelOnCommand("))
            return void(reply = kDefaultReply);

        const auto tokens = FourTokens(Between(script, "QelOnCommand(", "\")) ;"));
        const std::string_view async = tokens[0];
        const int formId = ReadId(tokens[1]);
        const int objectId = ReadId(tokens[2]);
        std::string_view base64 = tokens[3];
        if (!base64.empty())
            base64.remove_prefix(CharLength(base64[0])); // the opening quote
        // A big call is decoded into kept memory, which maps and faults no
        // fresh pages; it is held until the call returns, so small ones (most
        // replies are made during the call) leave it to the replies.
        const size_t size = base64.size() / 4 * 3 + 3;
        std::string json = size >= (size_t(64) << 10) ? kroJsonBuffer(size) : std::string();
        Base64::decode(base64.data(), base64.size(), json);
        if (!IsUtf8(json))
            json.clear();

        if (Contains(json, "kro.init"))
            return Handshake(form, reply);

        if (async == "true")
        {
            wxQueueEvent(this, new AsyncCommandEvent(formId, objectId, std::move(json)));
            return void(reply = kDefaultReply);
        }
        DispatchCommandUtf8(false, formId, objectId, json, reply);
        kroJsonBufferKeep(std::move(json));
    }
    catch (...)
    {
        reply = kDefaultReply;
    }
}

void CommandCentre::OnCommandMalloc(void* instance, std::string_view script, MallocReply& out)
{
    out = MallocReply();
    std::string reply;
    MallocReply* outer = std::exchange(t_mallocReply, &out);
    OnCommandUtf8(instance, script, reply);
    t_mallocReply = outer;
    if (out.bytes)
        return;
    // Small replies, and any made before the dispatch, are copied.
    out.bytes = static_cast<char*>(std::malloc(reply.size() + 1));
    if (!out.bytes)
        return;
    std::memcpy(out.bytes, reply.data(), reply.size());
    out.bytes[reply.size()] = '\0';
    out.size = reply.size();
}

void CommandCentre::Handshake(VornForm* form, std::string& reply)
{
    if (!form)
        return void(reply = kDefaultReply);
    if (form->m_isAs3Movie)
        return ReplyWith(std::to_string(form->GetFormId()), reply);
    kroVariant answer = kroVariantNewObject();
    kroVariantObjectAdd(answer, "formId", kroVariantNewInt(static_cast<int32_t>(form->GetFormId())));
    kroVariantObjectAdd(answer, "swfName", kroVariantNewString(form->m_swfTempPath.utf8_str()));
    ReplyWith(kroVariantStringify(answer), reply);
    kroVariantFree(answer);
}

void CommandCentre::ByteArrayShortcut(std::string_view script, std::string& reply)
{
    reply = kDefaultReply;
    const auto tokens = FourTokens(Between(script, "QelOnCommand2(", ")) ; }"));
    const int id = ReadId(tokens[1]);
    if (!Contains(script, "kro.FileSystem.BinaryFile.setDataBA"))
        return;
    constexpr std::string_view marker = "setDataBA\",[";
    size_t open = script.find(marker);
    if (open == std::string_view::npos)
        return;
    open += marker.size();
    const size_t close = script.find(']', open);
    if (close == std::string_view::npos)
        return;
    const std::string_view list = script.substr(open, close - open);
    const bool ok = kroFileSystem::CallFileSystemSetDataBADirect(id, wxString::FromUTF8Unchecked(list.data(), list.size()));
    ReplyWith(ok ? "true" : "false", reply);
}

wxString CommandCentre::DispatchCommand(bool isAsync, int formId, int objectId, const wxString& json)
{
    std::string reply;
    DispatchCommandUtf8(isAsync, formId, objectId, Utf8Of(json), reply);
    return wxString::FromAscii(reply.data(), reply.size()); // replies are ASCII
}

void CommandCentre::DispatchCommandUtf8(bool isAsync, int formId, int objectId, const std::string& json,
                                        std::string& reply)
{
    MallocReply* direct = std::exchange(t_mallocReply, nullptr);
    kroVariant call = kroVariantDeStringify(json.c_str());
    if (!kroVariantIsArray(call))
    {
        // Not a call at all: nothing to dispatch.
        kroVariantFree(call);
        reply = kDefaultReply;
        return;
    }
    const int count = kroVariantArrayLength(call);
    if (count == 0)
    {
        kroVariantFree(call);
        reply.clear();
        return;
    }
    const char* rawName = kroVariantGetString(kroVariantArrayGetElement(call, 0));
    std::string_view name = rawName ? std::string_view(rawName) : std::string_view();
    if (!IsUtf8(name))
        name = std::string_view();

    // A copy: a command thread that shutdown left behind may still get here
    // while the table is emptied.
    command_t command{};
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_commandsMutex);
        const auto it = m_commands.find(name);
        if ((found = it != m_commands.end()))
            command = it->second;
    }
    if (!found)
    {
        const wxString shown = wxString::FromUTF8Unchecked(name.data(), name.size());
        kroVariantFree(call);
        KroMessageBox(wxString::Format("Error: Couldn't resolve command '%s()'!\n", shown), "Message");
        reply = kDefaultReply;
        return;
    }

    const bool wasLogging = wxLog::EnableLogging(false);
    vorn4CallInfo_t info{};
    info.formId = formId;
    info.objectId = objectId;
    info.isAsync = isAsync ? 1 : 0;
    // Most calls have a few arguments: those need no allocation.
    kroVariant few[8];
    std::vector<kroVariant> many;
    kroVariant* args = count - 1 <= 8 ? few : (many.resize(static_cast<size_t>(count - 1)), many.data());
    for (int i = 1; i < count; ++i)
        args[i - 1] = kroVariantArrayGetElement(call, i);
    const char* text = command.fnProxy(command.fnCommand, &info, count - 1, count > 1 ? args : nullptr);
    // Written only now: a nested call made by the handler may have used the same buffer.
    // An extension's proxy may answer no text; that reads as no result.
    if (text)
    {
        const std::string_view json = ProxyText(text);
        const bool forget = json.size() >= kForgetReply;
        if (direct && json.size() >= kDirectReply && ReplyInto(json, *direct, forget && IsProxyText(text)))
            forget ? ReleaseProxyText() : KeepProxyText();
        else
            ReplyWith(json, reply);
    }
    else
        reply = kDefaultReply;
    wxLog::EnableLogging(wasLogging);
    kroVariantFree(call);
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
            std::lock_guard<std::mutex> lock(m_commandsMutex);
            m_commands[name] = *command;
        }
    }
}

void CommandCentre::AddCommand(const command_t& command)
{
    std::lock_guard<std::mutex> lock(m_commandsMutex);
    m_commands[command.strName ? command.strName : ""] = command;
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
    if (m_pAsyncThread->IsRunning())
    {
        // A command still at work is left to finish on its own. Cancelling
        // its thread would unwind it from wherever it waits, through frames
        // that cannot take that (catch-alls, noexcept waits, C libraries
        // holding their locks). The thread keeps its object, and the program
        // ends without waiting for it.
        m_leftThreads.push_back(m_pAsyncThread);
        m_pAsyncThread = nullptr;
        return;
    }
    m_pAsyncThread->Wait();
    delete m_pAsyncThread;
    m_pAsyncThread = nullptr;
}

bool CommandCentre::CommandLeftRunning()
{
    // Those that have ended since go now.
    const auto ended = std::partition(m_leftThreads.begin(), m_leftThreads.end(),
                                      [](AsyncThread* thread) { return thread->IsRunning(); });
    for (auto it = ended; it != m_leftThreads.end(); ++it)
    {
        (*it)->Wait();
        delete *it;
    }
    m_leftThreads.erase(ended, m_leftThreads.end());
    return !m_leftThreads.empty();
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
    // A command left running may be inside an extension's code: that stays mapped.
    const bool keepCode = CommandLeftRunning();
    for (userModule_t* ext : m_userModules)
    {
        if (keepCode)
            ext->library = nullptr;
        UnloadUserModule(*ext);
        delete ext;
    }
    m_userModules.clear();
    {
        std::lock_guard<std::mutex> lock(g_asyncMutex);
        g_asyncQueue.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_commandsMutex);
        m_commands.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_formsMutex);
        m_forms.clear();
    }
    m_modules.clear();
}

void CommandCentre::PostEvent(int formId, int objectId, const wxString& name, const wxString& value)
{
    PostEventUtf8(formId, objectId, Utf8Of(name), Utf8Of(value));
}

void CommandCentre::PostEventUtf8(int formId, int objectId, std::string name, std::string value)
{
    if (m_recorder)
    {
        m_recorder(formId, objectId, name, value);
        return;
    }
    auto* event = new wxCommandEvent(wxSendFlashEvent, 0);
    event->SetClientData(new FlashEventItem{formId, objectId, std::move(name), std::move(value)});
    wxQueueEvent(this, event);
}

void CommandCentre::OnAsyncCommand(wxCommandEvent& event)
{
    const int formId = event.GetId();
    const int objectId = event.GetInt();
    auto* request = dynamic_cast<AsyncCommandEvent*>(&event);
    std::string json = request ? std::move(request->m_json) : event.GetString().utf8_string();
    if (IsMainThreadRequest(json))
    {
        // A dialog runs the main loop, in which the calling form can be closed.
        VornForm* form = FormById(formId);
        InstanceGuard guard(form ? form->GetFlashInstance() : nullptr);
        std::string reply;
        DispatchCommandUtf8(true, formId, objectId, json, reply);
    }
    else
        AddToAsyncQueue(AsyncQueueItem{formId, objectId, std::move(json)});
}

void CommandCentre::OnSendFlashEvent(wxCommandEvent& event)
{
    auto* item = static_cast<FlashEventItem*>(event.GetClientData());
    if (!item)
        return;
    FlashEventItem copy = std::move(*item);
    delete item;
    event.SetClientData(nullptr);

    VornForm* form = FormById(copy.formId);
    if (!form || !form->GetFlashInstance())
        return;
    static constexpr std::string_view head = "<invoke name=\"QelOnAsyncEvent\" returntype=\"xml\"><arguments><string>",
                                      mid = "</string><string>", tail = "</string></arguments></invoke>";
    const std::string objectId = std::to_string(copy.objectId);
    std::string request;
    request.reserve(head.size() + copy.name.size() + 2 * mid.size() + objectId.size() +
                    Base64::encodedSize(copy.value.size()) + tail.size());
    request.append(head).append(copy.name).append(mid).append(objectId).append(mid);
    Base64::encode(copy.value.data(), copy.value.size(), request);
    request.append(tail);
    std::string().swap(copy.value); // gone before the plug-in makes its own copy
    form->GetFlashInstance()->CallFunctionUtf8(request);
    const size_t size = request.size();
    std::string().swap(request);
    kroGiveBackAfter(size);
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
