// The command centre: command table, script bridge, asynchronous commands,
// events back into the movies and the registry of open forms.
#pragma once

#include "base64.h"
#include "module.h"

#include <wx/event.h>
#include <wx/string.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class VornForm;
class AsyncThread;
struct userModule_t;

wxDECLARE_EVENT(wxAsyncCommandEvent, wxCommandEvent);
wxDECLARE_EVENT(wxSendFlashEvent, wxCommandEvent);

// Texts held as UTF-8 bytes: they go on to the movie or the dispatcher as bytes.
struct AsyncQueueItem
{
    int formId;
    int objectId;
    std::string json;
};

struct FlashEventItem
{
    int formId;
    int objectId;
    std::string name;
    std::string value;
};

void AddToAsyncQueue(const AsyncQueueItem& item);
AsyncQueueItem RemoveFromAsyncQueue();
bool ItemsPendingInAsyncQueue();

class CommandCentre : public wxEvtHandler
{
public:
    static CommandCentre& GetSingleton();

    // Script bridge (main thread). instance is the calling FlashInstance.
    wxString OnCommand(void* instance, const wxString& script);
    wxString DispatchCommand(bool isAsync, int formId, int objectId, const wxString& json);
    // The same on UTF-8 bytes, the reply written into `reply` (a caller that
    // keeps its buffer reuses its memory); the wx forms above wrap these. A
    // script that is not UTF-8 reads as no script.
    void OnCommandUtf8(void* instance, std::string_view script, std::string& reply);
    void DispatchCommandUtf8(bool isAsync, int formId, int objectId, const std::string& json, std::string& reply);
    // The same, the reply (NUL-terminated) in a block from malloc that the
    // caller takes over: a big reply's Base64 is written straight into it, and
    // the JSON text it came from given up as soon as it is written.
    struct MallocReply
    {
        char* bytes = nullptr;
        size_t size = 0;
    };
    void OnCommandMalloc(void* instance, std::string_view script, MallocReply& reply);

    // Built-in modules only (no extensions, no asynchronous thread).
    bool Initialise(const std::vector<module_t*>& modules);
    // Start-up: the modules, then the extensions (taken over), then the thread.
    bool Initialise(const std::vector<module_t*>& modules, const std::vector<userModule_t*>& extensions);
    // Loads extensions and enters their commands over any of the same name.
    void LoadExtensions(const std::vector<userModule_t*>& extensions);
    void Shutdown();

    // Any thread. The UTF-8 form takes the texts over: a big event's JSON
    // reaches the main thread without a copy.
    void PostEvent(int formId, int objectId, const wxString& name, const wxString& value);
    void PostEventUtf8(int formId, int objectId, std::string name, std::string value);

    // Form registry; written on the main thread, read from both.
    bool AddForm(unsigned formId, VornForm* form);
    void RemoveForm(unsigned formId);
    VornForm* FindForm(const wxString& name);
    std::vector<wxString> GetFormNames();
    VornForm* FormById(int formId);
    std::vector<VornForm*> GetForms();

    // Extension modules (filled by start-up from the package).
    std::vector<userModule_t*>& GetUserModules() { return m_userModules; }
    void AddCommand(const command_t& command);
    bool HasCommand(const wxString& name) const
    {
        std::lock_guard<std::mutex> lock(m_commandsMutex);
        return m_commands.count(name.utf8_string()) != 0;
    }
    void StartAsyncThread();
    // True while a command that a shutdown left running is still at work
    // (main thread only).
    bool CommandLeftRunning();

    bool IsShuttingDown() const { return m_shuttingDown; }
    void SetShuttingDown(bool value) { m_shuttingDown = value; }

    // Test seam: when set, posted events go here (UTF-8) instead of into the movies.
    using EventRecorder = std::function<void(int formId, int objectId, const std::string& name,
                                             const std::string& value)>;
    void SetEventRecorder(EventRecorder recorder) { m_recorder = std::move(recorder); }

    void OnAsyncCommand(wxCommandEvent& event);
    void OnSendFlashEvent(wxCommandEvent& event);

private:
    CommandCentre();
    ~CommandCentre() override;
    void Handshake(VornForm* form, std::string& reply);
    void ByteArrayShortcut(std::string_view script, std::string& reply);
    void StopAsyncThread();

    // By UTF-8 name, looked up with the name's bytes as they are.
    struct NameHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    std::unordered_map<std::string, command_t, NameHash, std::equal_to<>> m_commands;
    std::map<int, VornForm*> m_forms;
    std::vector<module_t*> m_modules;
    std::vector<userModule_t*> m_userModules;
    mutable std::mutex m_commandsMutex; // m_commands, for a command thread left running
    AsyncThread* m_pAsyncThread = nullptr;
    std::vector<AsyncThread*> m_leftThreads; // left running by a shutdown (main thread only)

    std::recursive_mutex m_formsMutex;
    std::atomic<bool> m_shuttingDown{false};
    EventRecorder m_recorder;
};

// Runs fn on the main thread and waits for it; at once when already there.
// Gives up (false, fn not run) once shutdown has begun.
bool RunOnMainThread(const std::function<void()>& fn);

// Same, answering fn's result, or neutral when it could not run.
template <class T, class F> T CallOnMainThread(F fn, T neutral)
{
    T result = neutral;
    if (!RunOnMainThread([&] { result = fn(); }))
        return neutral;
    return result;
}

// The one message box of the runtime (OK button, centred), shown on the main
// thread. Tests replace it with a recorder.
void KroMessageBox(const wxString& text, const wxString& caption);
using MessageBoxHandler = std::function<void(const wxString& text, const wxString& caption)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
