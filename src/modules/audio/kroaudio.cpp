/*
 * Runs the recording commands on one recorder shared by the whole process. Destroying the recorder
 * is what completes its file, so start, stop and shutdown all work by replacing or dropping that
 * one pointer under its lock. The recorder itself comes from a shared library looked up at run
 * time.
 */
#include "modules/audio/kroaudio.h"

#include "commandtable.h"
#include "modulelibrary.h"
#include "modules/audio/recorder.h"
#include "textarg.h"

#include <memory>
#include <mutex>

namespace kroAudio
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// The process's one recorder; commands come from the main thread and the
// asynchronous command thread alike.
struct AudioAPI
{
    std::mutex lock;
    std::unique_ptr<AudioRecording> recorder;

    void Stop()
    {
        // The lock is held until the recorder's destructor has completed the file, so a command on
        // the other thread waits that long.
        std::lock_guard<std::mutex> hold(lock);
        recorder.reset();
    }
};
AudioAPI g_audio;

kroVariant isRecording(const vorn4CallInfo_t*, int, kroVariant*)
{
    std::lock_guard<std::mutex> hold(g_audio.lock);
    return kroVariantNewBoolean(g_audio.recorder != nullptr);
}

kroVariant startRecording(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    const std::string path = TextArg(argv[1]).utf8_string();
    const int rate = kroVariantGetInt(argv[2]);
    const int channels = kroVariantGetInt(argv[3]);
    std::lock_guard<std::mutex> hold(g_audio.lock);
    g_audio.recorder.reset(); // the running recording ends first, whatever follows
    // An empty path only ends the running recording.
    if (!path.empty())
        g_audio.recorder = StartRecording(path, rate, channels);
    // The answer is 0 even when no recorder could be made; isRecording then gives false.
    return kroVariantNewInt(0);
}

kroVariant stopRecording(const vorn4CallInfo_t*, int, kroVariant*)
{
    g_audio.Stop();
    return kroVariantNewInt(0);
}

constexpr CommandEntry kCommands[] = {
    {"kro.Audio.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.Audio.isRecording", isRecording, 1, kNeutralFalse},
    {"kro.Audio.startRecording", startRecording, 4, kNeutralZero},
    {"kro.Audio.stopRecording", stopRecording, 1, kNeutralZero},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

// A recording still running is completed here, not left to program exit.
void Shutdown()
{
    ModuleReset(g_module);
    g_audio.Stop();
}
} // namespace

std::unique_ptr<AudioRecording> StartRecording(const std::string& path, int rate, int channels)
{
    // Looked up once, at the first start with a path; a null result is kept too, and later starts
    // then make no recorder.
    static auto* start = ModuleLibraryFunction<decltype(kroStartAudioRecording)>("libkro_audiorecorder.so",
                                                                                "kroStartAudioRecording");
    return std::unique_ptr<AudioRecording>(start ? start(path.c_str(), rate, channels) : nullptr);
}

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroAudio
