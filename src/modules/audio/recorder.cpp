#include "modules/audio/recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <pulse/channelmap.h>
#include <pulse/simple.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace kroAudio
{
namespace
{
constexpr int kIoBufferSize = 64 * 1024;

bool IsFolder(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A new file beside the target, made by us alone (O_EXCL never follows a link).
int CreateTempBeside(const std::string& folder, const std::string& name, std::string* tempPath)
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        *tempPath = folder + "." + name + suffix;
        const int fd = open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

int WriteFd(void* opaque, uint8_t* data, int size)
{
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size)
    {
        const ssize_t n = write(fd, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return AVERROR(EIO);
        done += static_cast<int>(n);
    }
    return done;
}

int64_t SeekFd(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    if (whence == AVSEEK_SIZE)
    {
        struct stat st{};
        return fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// The server delivers the channels in the encoder's order.
pa_channel_map PulseMap(const AVChannelLayout& layout)
{
    pa_channel_map map{};
    map.channels = static_cast<uint8_t>(layout.nb_channels);
    int aux = 0;
    for (int i = 0; i < layout.nb_channels; ++i)
    {
        pa_channel_position_t p;
        switch (av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(i)))
        {
        case AV_CHAN_FRONT_LEFT: p = PA_CHANNEL_POSITION_FRONT_LEFT; break;
        case AV_CHAN_FRONT_RIGHT: p = PA_CHANNEL_POSITION_FRONT_RIGHT; break;
        case AV_CHAN_FRONT_CENTER:
            p = layout.nb_channels == 1 ? PA_CHANNEL_POSITION_MONO : PA_CHANNEL_POSITION_FRONT_CENTER;
            break;
        case AV_CHAN_LOW_FREQUENCY: p = PA_CHANNEL_POSITION_LFE; break;
        case AV_CHAN_BACK_LEFT: p = PA_CHANNEL_POSITION_REAR_LEFT; break;
        case AV_CHAN_BACK_RIGHT: p = PA_CHANNEL_POSITION_REAR_RIGHT; break;
        case AV_CHAN_BACK_CENTER: p = PA_CHANNEL_POSITION_REAR_CENTER; break;
        case AV_CHAN_FRONT_LEFT_OF_CENTER: p = PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER; break;
        case AV_CHAN_FRONT_RIGHT_OF_CENTER: p = PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER; break;
        case AV_CHAN_SIDE_LEFT: p = PA_CHANNEL_POSITION_SIDE_LEFT; break;
        case AV_CHAN_SIDE_RIGHT: p = PA_CHANNEL_POSITION_SIDE_RIGHT; break;
        default: p = static_cast<pa_channel_position_t>(PA_CHANNEL_POSITION_AUX0 + aux++); break;
        }
        map.map[i] = p;
    }
    return map;
}

bool RateTaken(const AVCodec* codec, int rate)
{
    if (rate <= 0)
        return false;
    if (!codec->supported_samplerates)
        return true;
    for (const int* r = codec->supported_samplerates; *r; ++r)
        if (*r == rate)
            return true;
    return false;
}
} // namespace

class AudioFileRecorder : public AudioRecording
{
public:
    static std::unique_ptr<AudioFileRecorder> Start(const std::string& path, int rate, int channels);
    ~AudioFileRecorder() override;

    struct Session;

private:
    explicit AudioFileRecorder(std::unique_ptr<Session> session);
    void Run();

    std::unique_ptr<Session> m_session;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct AudioFileRecorder::Session
{
    int rate = 0;
    int channels = 0;
    pa_simple* source = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFormatContext* muxer = nullptr;
    AVIOContext* io = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int fd = -1;
    std::string tempPath; // unlinked unless the recording started
    bool started = false;
    int64_t pts = 0;
    std::vector<float> pending; // interleaved frames not yet encoded

    ~Session()
    {
        if (source)
            pa_simple_free(source);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&encoder);
        if (muxer)
        {
            muxer->pb = nullptr;
            avformat_free_context(muxer);
        }
        if (io)
        {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0)
            close(fd);
        if (!started && !tempPath.empty())
            unlink(tempPath.c_str());
    }

    bool WritePackets()
    {
        for (;;)
        {
            const int r = avcodec_receive_packet(encoder, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(muxer, packet) < 0)
                return false;
        }
    }

    // Encodes `count` frames from the front of pending (the encoder's planar floats).
    bool Encode(int count)
    {
        frame->nb_samples = count;
        if (av_frame_get_buffer(frame, 0) < 0)
            return false;
        for (int c = 0; c < channels; ++c)
        {
            float* plane = reinterpret_cast<float*>(frame->extended_data[c]);
            for (int i = 0; i < count; ++i)
                plane[i] = pending[static_cast<size_t>(i) * channels + c];
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(count) * channels);
        frame->pts = pts;
        pts += count;
        const bool ok = avcodec_send_frame(encoder, frame) >= 0 && WritePackets();
        av_frame_unref(frame);
        frame->format = encoder->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
        frame->sample_rate = rate;
        return ok;
    }

    // The rest of the samples, the encoder's delay, the index.
    void Finish()
    {
        bool ok = true;
        // A file without a single frame holds no audio track at all (the
        // muxer leaves empty tracks out): a recording stopped before the
        // first samples came gets one frame of silence.
        if (pts == 0 && pending.empty())
            pending.assign(static_cast<size_t>(encoder->frame_size > 0 ? encoder->frame_size : 1024) * channels, 0.0f);
        if (!pending.empty())
            ok = Encode(static_cast<int>(pending.size() / channels));
        if (ok && avcodec_send_frame(encoder, nullptr) >= 0)
            WritePackets();
        av_write_trailer(muxer);
        avio_flush(io);
    }
};

std::unique_ptr<AudioFileRecorder> AudioFileRecorder::Start(const std::string& path, int rate, int channels)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    const AVOutputFormat* format = av_guess_format("ipod", nullptr, nullptr);
    if (!codec || !format || channels < 1 || channels > 8 || !RateTaken(codec, rate))
        return nullptr;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return nullptr;
    const std::string folder = path.substr(0, slash + 1);
    const std::string name = path.substr(slash + 1);
    if (!IsFolder(folder) || IsFolder(path))
        return nullptr;

    auto s = std::make_unique<Session>();
    s->rate = rate;
    s->channels = channels;

    s->encoder = avcodec_alloc_context3(codec);
    if (!s->encoder)
        return nullptr;
    s->encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s->encoder->sample_rate = rate;
    av_channel_layout_default(&s->encoder->ch_layout, channels);
    // The encoder's own layout for that many channels, where it lists one.
    for (const AVChannelLayout* l = codec->ch_layouts; l && l->nb_channels; ++l)
        if (l->nb_channels == channels)
        {
            av_channel_layout_copy(&s->encoder->ch_layout, l);
            break;
        }
    // Below 64 kbit/s a channel the encoder's own cap of 6144 bits a frame wins.
    s->encoder->bit_rate = static_cast<int64_t>(channels) * std::min<int64_t>(64000, 6LL * rate);
    s->encoder->time_base = AVRational{1, rate};
    if (format->flags & AVFMT_GLOBALHEADER)
        s->encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(s->encoder, codec, nullptr) < 0)
        return nullptr;

    const pa_sample_spec sampleFormat = {PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(rate), static_cast<uint8_t>(channels)};
    if (!pa_sample_spec_valid(&sampleFormat))
        return nullptr;
    // Small fragments: stopping waits for one at most.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20 * 1000, &sampleFormat));
    int err = 0;
    const pa_channel_map map = PulseMap(s->encoder->ch_layout);
    s->source = pa_simple_new(nullptr, "projector", PA_STREAM_RECORD, nullptr, "recording", &sampleFormat,
                              pa_channel_map_valid(&map) ? &map : nullptr, &attr, &err);
    if (!s->source)
        return nullptr;

    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (!s->frame || !s->packet)
        return nullptr;
    s->frame->format = s->encoder->sample_fmt;
    s->frame->sample_rate = rate;
    av_channel_layout_copy(&s->frame->ch_layout, &s->encoder->ch_layout);

    s->fd = CreateTempBeside(folder, name, &s->tempPath);
    if (s->fd < 0)
    {
        s->tempPath.clear();
        return nullptr;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!buffer)
        return nullptr;
    s->io = avio_alloc_context(buffer, kIoBufferSize, 1, &s->fd, nullptr, WriteFd, SeekFd);
    if (!s->io)
    {
        av_free(buffer);
        return nullptr;
    }
    if (avformat_alloc_output_context2(&s->muxer, format, nullptr, nullptr) < 0 || !s->muxer)
        return nullptr;
    s->muxer->pb = s->io;
    s->muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    s->muxer->url = av_strdup(path.c_str()); // named only, never opened
    // Writes only ever go to our own file.
    s->muxer->protocol_whitelist = av_strdup("file");
    s->stream = avformat_new_stream(s->muxer, nullptr);
    if (!s->stream || avcodec_parameters_from_context(s->stream->codecpar, s->encoder) < 0)
        return nullptr;
    s->stream->time_base = s->encoder->time_base;
    if (avformat_write_header(s->muxer, nullptr) < 0)
        return nullptr;

    if (rename(s->tempPath.c_str(), path.c_str()) != 0)
        return nullptr;
    s->started = true;
    return std::unique_ptr<AudioFileRecorder>(new AudioFileRecorder(std::move(s)));
}

AudioFileRecorder::AudioFileRecorder(std::unique_ptr<Session> session) : m_session(std::move(session))
{
    m_thread = std::thread([this] { Run(); });
}

AudioFileRecorder::~AudioFileRecorder()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void AudioFileRecorder::Run()
{
    Session& s = *m_session;
    const int frameSize = s.encoder->frame_size > 0 ? s.encoder->frame_size : 1024;
    std::vector<float> chunk(static_cast<size_t>(std::max(s.rate / 50, 1)) * s.channels);
    bool ok = true;
    while (ok && !m_stop)
    {
        int err = 0;
        if (pa_simple_read(s.source, chunk.data(), chunk.size() * sizeof(float), &err) < 0)
            break; // the server went: keep what came
        s.pending.insert(s.pending.end(), chunk.begin(), chunk.end());
        while (ok && s.pending.size() >= static_cast<size_t>(frameSize) * s.channels)
            ok = s.Encode(frameSize);
    }
    s.Finish();
}
} // namespace kroAudio

kroAudio::AudioRecording* kroStartAudioRecording(const char* path, int rate, int channels)
{
    return kroAudio::AudioFileRecorder::Start(path, rate, channels).release();
}
