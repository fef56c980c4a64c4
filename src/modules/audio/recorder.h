// Records the default PulseAudio source into an AAC file in an MPEG-4 audio
// (.m4a) container: the sound is read into memory as it arrives and encoded
// behind it on a thread of its own. The recorder lives in a shared object of
// its own (FFmpeg is large), loaded on the first recording.
#pragma once

#include <memory>
#include <string>

namespace kroAudio
{
class AudioRecording
{
public:
    // Completes the file with everything captured from the start's answer up
    // to now: waits for the audio still on its way from the server and for
    // the encoder to catch up.
    virtual ~AudioRecording() = default;
};

// Nothing records (nullptr) unless the rate is one the encoder takes, the
// channel count is 1 to 8, the path's folder is a local folder, and the
// source, encoder and file all open. Whatever was at the path stays until
// the recording has started.
std::unique_ptr<AudioRecording> StartRecording(const std::string& path, int rate, int channels);
} // namespace kroAudio

// The recorder library's entry: a new recording owned by the caller, or null.
extern "C" kroAudio::AudioRecording* kroStartAudioRecording(const char* path, int rate, int channels);
