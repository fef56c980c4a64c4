// Records the default PulseAudio source into an AAC file in an MPEG-4 audio
// (.m4a) container, on a worker thread of its own.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace kroAudio
{
class AudioFileRecorder
{
public:
    // Nothing records (nullptr) unless the rate is one the encoder takes, the
    // channel count is 1 to 8, the path's folder is a local folder, and the
    // source, encoder and file all open. Whatever was at the path stays until
    // the recording has started.
    static std::unique_ptr<AudioFileRecorder> Start(const std::string& path, int rate, int channels);

    // Stops capturing and completes the file.
    ~AudioFileRecorder();

    struct Session;

private:
    explicit AudioFileRecorder(std::unique_ptr<Session> session);
    void Run();

    std::unique_ptr<Session> m_session;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
} // namespace kroAudio
