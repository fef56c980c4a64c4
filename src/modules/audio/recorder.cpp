#include "modules/audio/recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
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

// What the server handed over and the encoder has not taken yet. The
// encoder may fall behind the sound: the backlog grows in memory instead of
// overflowing the server's buffer, and shrinks as the encoder catches up.
struct Backlog
{
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<float>> chunks; // interleaved frames
    bool ended = false;                    // nothing more comes
    std::atomic<bool> dropping{false};     // the encoder gave up: nothing is kept
};

// The record stream of the default source, read into the backlog on the
// sound server's client thread as the fragments arrive. No call waits for the
// server without a bound: one that stops answering ends the wait, and what
// was captured until then is kept.
class Capture
{
public:
    ~Capture() { Close(); }

    bool Open(const pa_sample_spec& format, const pa_channel_map* map, Backlog* backlog);
    // Keeps what the server captures from now on: nothing is kept before.
    void TakeFromNow();
    // Waits for everything the server captured up to now, then takes no more.
    void TakeTheRest();
    void Close();

private:
    // How long the connection may take, the start may wait for the stream's
    // account of its place, and one answer of the server may take.
    static constexpr pa_usec_t kOpenWait = 500 * PA_USEC_PER_MSEC;
    static constexpr pa_usec_t kStartWait = 30 * PA_USEC_PER_MSEC;
    static constexpr pa_usec_t kAnswerWait = 300 * PA_USEC_PER_MSEC;
    // The server's own sources of fixed latency (the null sink's monitor
    // while nothing plays, the sine source) hand over a block every 2 s.
    static constexpr pa_usec_t kLastBlockWait = 3 * PA_USEC_PER_SEC;

    static void Signal(void* self) { pa_threaded_mainloop_signal(static_cast<Capture*>(self)->m_loop, 0); }
    static void OnContext(pa_context*, void* self) { Signal(self); }
    static void OnStream(pa_stream*, void* self) { Signal(self); }
    static void OnDone(pa_stream*, int, void* self) { Signal(self); }
    static void OnTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) { Signal(self); }
    static void OnRead(pa_stream* stream, size_t, void* self);
    static void OnAskTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void OnPlaceAnswer(pa_stream*, int success, void* self);
    bool Live() const { return pa_stream_get_state(m_stream) == PA_STREAM_READY && !pa_stream_is_suspended(m_stream); }
    // With the loop's lock held: waits until `done`; false if `failed` first
    // or once the time `deadline` (of pa_rtclock_now) has come.
    template <typename Done, typename Failed> bool Await(Done done, Failed failed, pa_usec_t deadline)
    {
        pa_time_event* timer = nullptr;
        bool ok = true;
        while (!done())
        {
            if (failed() || pa_rtclock_now() >= deadline ||
                (!timer && !(timer = pa_context_rttime_new(m_context, deadline, OnTimer, this))))
            {
                ok = false;
                break;
            }
            pa_threaded_mainloop_wait(m_loop);
        }
        if (timer)
            pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
        return ok;
    }
    // With the loop's lock held: a fresh account of the stream's timing,
    // waited for until `deadline`; false when none came.
    bool Ask(pa_usec_t deadline);
    uint64_t Position() const;
    bool Fed() const;
    void AskForStart();
    void Place(uint64_t at, pa_usec_t when);
    void Keep(uint64_t offset, const void* data, size_t size);
    void StopAsking();

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    pa_sample_spec m_format{};
    Backlog* m_backlog = nullptr;
    // Under the loop's lock, in bytes of the stream: how many were handed over
    // (kept or not), and where the start and the stop are.
    uint64_t m_taken = 0;
    uint64_t m_from = UINT64_MAX;
    uint64_t m_until = UINT64_MAX;
    // While the start has no place yet: what came since it was asked, and
    // when it answered (0 while it still waits).
    struct Held
    {
        uint64_t offset;
        std::vector<int16_t> samples;
    };
    bool m_placing = false;
    uint64_t m_heldFrom = 0;
    std::deque<Held> m_held;
    pa_usec_t m_answered = 0;
    // The server's last account for the start: where and when, how many.
    pa_time_event* m_askTimer = nullptr;
    pa_operation* m_asking = nullptr;
    uint64_t m_lastAt = 0;
    pa_usec_t m_lastWhen = 0;
    int m_answers = 0;
    int m_fedAnswers = 0;
};

bool Capture::Open(const pa_sample_spec& format, const pa_channel_map* map, Backlog* backlog)
{
    m_format = format;
    m_backlog = backlog;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "projector");
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, OnContext, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        return false;
    const pa_usec_t deadline = pa_rtclock_now() + kOpenWait;
    pa_threaded_mainloop_lock(m_loop);
    bool ok = pa_threaded_mainloop_start(m_loop) >= 0 &&
              Await([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; },
                    [this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)); }, deadline);
    if (ok)
        ok = (m_stream = pa_stream_new(m_context, "recording", &format, map)) != nullptr;
    if (ok)
    {
        pa_stream_set_state_callback(m_stream, OnStream, this);
        pa_stream_set_suspended_callback(m_stream, OnStream, this);
        pa_stream_set_read_callback(m_stream, OnRead, this);
        // Small fragments: the backlog fills steadily. A source of fixed
        // latency keeps its own blocks whatever a stream asks (the server then
        // raises the fragment to its latency), and nothing in the protocol
        // makes it hand over sooner: the stop waits for its next block.
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20 * 1000, &format));
        ok = pa_stream_connect_record(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) >= 0 &&
             Await([this] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; },
                   [this] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)); }, deadline);
    }
    pa_threaded_mainloop_unlock(m_loop);
    return ok;
}

void Capture::OnRead(pa_stream* stream, size_t, void* self)
{
    auto* c = static_cast<Capture*>(self);
    const void* data = nullptr;
    size_t size = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &size) == 0 && size > 0)
    {
        // Past the stop: nothing more is taken.
        if (c->m_taken >= c->m_until)
            break;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(size, c->m_until - c->m_taken));
        // A hole (no data) is skipped, as the server dropped it.
        if (data && c->m_placing)
        {
            const auto* samples = static_cast<const int16_t*>(data);
            c->m_held.push_back({c->m_taken, std::vector<int16_t>(samples, samples + take / sizeof(int16_t))});
        }
        else if (data)
            c->Keep(c->m_taken, data, take);
        c->m_taken += take;
        pa_stream_drop(stream);
    }
    Signal(self);
}

// The part of the bytes at `offset` of the stream that lies between the start
// and the stop goes to the backlog.
void Capture::Keep(uint64_t offset, const void* data, size_t size)
{
    const uint64_t begin = std::max(offset, m_from);
    const uint64_t end = std::min<uint64_t>(offset + size, m_until);
    if (begin >= end || m_backlog->dropping)
        return;
    const auto* from = static_cast<const int16_t*>(data) + (begin - offset) / sizeof(int16_t);
    std::vector<float> chunk(static_cast<size_t>(end - begin) / sizeof(int16_t));
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = from[i] / 32768.0f;
    {
        std::lock_guard<std::mutex> hold(m_backlog->lock);
        m_backlog->chunks.push_back(std::move(chunk));
    }
    m_backlog->changed.notify_one();
}

bool Capture::Ask(pa_usec_t deadline)
{
    pa_operation* op = pa_stream_update_timing_info(m_stream, OnDone, this);
    if (!op)
        return false;
    const bool answered = Await([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
                                [this] { return !Live(); }, deadline);
    if (!answered)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return answered && Live();
}

// With the loop's lock held: where the sound of this moment is in the stream,
// by the server's last account: past what it handed over, what it holds for
// us and what its source holds. (The stream's latency would add a guess of the
// time the answer took.) The start and the stop are placed alike: a source
// that hands over large blocks starts with sound from before the start.
uint64_t Capture::Position() const
{
    const pa_timing_info* t = Live() ? pa_stream_get_timing_info(m_stream) : nullptr;
    int64_t held = 0;
    if (t && !t->read_index_corrupt && !t->write_index_corrupt)
        held = t->write_index - t->read_index + static_cast<int64_t>(pa_usec_to_bytes(t->source_usec, &m_format));
    const uint64_t frame = pa_frame_size(&m_format);
    return m_taken + static_cast<uint64_t>(std::max<int64_t>(held, 0)) / frame * frame;
}

// Some sound has reached the stream.
bool Capture::Fed() const
{
    const pa_timing_info* t = Live() ? pa_stream_get_timing_info(m_stream) : nullptr;
    return m_taken > 0 || (t && !t->write_index_corrupt && t->write_index > 0);
}

// A source that hands over large blocks sends one as the stream connects;
// while it crosses to the stream the server's account of it is out of step
// (the block is neither the source's nor the stream's yet), for longer on a
// busy machine: the start is placed once some sound has reached the stream
// and two answers a little apart agree with the time between them. The
// server is asked on its own loop, so the start need not wait for that: it
// waits a little, and if the place is still open then, the start is put where
// the stream was at the moment it answered, by the clock, once the answers
// agree. What comes meanwhile is held.
void Capture::TakeFromNow()
{
    if (!m_stream)
        return;
    pa_threaded_mainloop_lock(m_loop);
    const pa_usec_t asked = pa_rtclock_now();
    m_heldFrom = m_taken;
    m_placing = true;
    m_askTimer = pa_context_rttime_new(m_context, PA_USEC_INVALID, OnAskTimer, this);
    AskForStart();
    Await([this] { return !m_placing; }, [] { return false; }, asked + kStartWait);
    if (m_placing)
        m_answered = pa_rtclock_now();
    pa_threaded_mainloop_unlock(m_loop);
}

void Capture::AskForStart()
{
    if (m_asking || !m_placing)
        return;
    m_asking = pa_stream_update_timing_info(m_stream, OnPlaceAnswer, this);
    if (!m_asking && m_askTimer)
        pa_context_rttime_restart(m_context, m_askTimer, pa_rtclock_now() + 10 * PA_USEC_PER_MSEC);
}

void Capture::OnAskTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    static_cast<Capture*>(self)->AskForStart();
}

void Capture::OnPlaceAnswer(pa_stream*, int success, void* self)
{
    auto* c = static_cast<Capture*>(self);
    if (c->m_asking)
        pa_operation_unref(std::exchange(c->m_asking, nullptr));
    if (!c->m_placing)
        return;
    const pa_usec_t when = pa_rtclock_now();
    // A suspended source hands over nothing: the start is where the stream is.
    if (!c->Live())
        return c->Place(c->m_taken, when);
    if (success)
    {
        const uint64_t at = c->Position();
        const double perSecond = static_cast<double>(pa_bytes_per_second(&c->m_format));
        const double apart = static_cast<double>(when - c->m_lastWhen) / PA_USEC_PER_SEC * perSecond;
        const bool fed = c->Fed();
        const bool agreed = fed && c->m_answers > 0 &&
                            std::abs(static_cast<double>(at) - static_cast<double>(c->m_lastAt) - apart) <=
                                0.02 * perSecond;
        // Answers that never agree do not hold the sound back for long.
        if (agreed || (fed && ++c->m_fedAnswers >= 50))
            return c->Place(at, when);
        c->m_lastAt = at;
        c->m_lastWhen = when;
        ++c->m_answers;
    }
    if (c->m_askTimer)
        pa_context_rttime_restart(c->m_context, c->m_askTimer, when + 10 * PA_USEC_PER_MSEC);
}

// With the loop's lock held: the moment `when` is at `at` in the stream. A
// start that has answered already goes back from there by the time since.
void Capture::Place(uint64_t at, pa_usec_t when)
{
    uint64_t from = at;
    if (m_answered && when > m_answered)
    {
        const uint64_t back = pa_usec_to_bytes(when - m_answered, &m_format);
        from = at > back ? at - back : 0;
    }
    m_from = std::max(from, m_heldFrom);
    m_placing = false;
    StopAsking();
    for (const Held& held : m_held)
        Keep(held.offset, held.samples.data(), held.samples.size() * sizeof(int16_t));
    std::deque<Held>().swap(m_held);
    Signal(this);
}

void Capture::StopAsking()
{
    if (m_askTimer)
        pa_threaded_mainloop_get_api(m_loop)->time_free(std::exchange(m_askTimer, nullptr));
    if (m_asking)
    {
        pa_operation_cancel(m_asking);
        pa_operation_unref(std::exchange(m_asking, nullptr));
    }
}

// The stop is placed by the server's account as of now, or by the clock
// after a start placed by the clock. The wait for what the server and its
// source still hold lasts at most as long as that, two of the stream's
// fragments and a block of a source of fixed latency, and the server is asked
// again every 100 ms meanwhile: one that no longer answers ends the wait.
// What has come by then is kept.
void Capture::TakeTheRest()
{
    if (!m_stream)
        return;
    // The moment of the call: on a busy machine the lock and the server's
    // answer can come much later.
    const pa_usec_t called = pa_rtclock_now();
    pa_threaded_mainloop_lock(m_loop);
    if (Live() && !m_backlog->dropping && Ask(pa_rtclock_now() + kAnswerWait))
    {
        const pa_usec_t answered = pa_rtclock_now();
        if (m_placing)
            Place(Position(), answered);
        // A start placed by the clock is followed by a stop placed alike, at
        // the moment of the call: a source that had no sound for the start
        // may hand over its silence ahead of time or late, and only the clock
        // tells the length.
        m_until = m_answered ? m_from + pa_usec_to_bytes(called > m_answered ? called - m_answered : 0, &m_format)
                             : Position();
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(m_stream);
        const uint64_t due = (m_until > m_taken ? m_until - m_taken : 0) + (attr ? 2 * uint64_t(attr->fragsize) : 0);
        const pa_usec_t deadline = answered + pa_bytes_to_usec(due, &m_format) + kLastBlockWait;
        const auto ended = [this] { return m_taken >= m_until || !Live() || m_backlog->dropping; };
        while (!Await(ended, [] { return false; }, std::min(deadline, pa_rtclock_now() + 100 * PA_USEC_PER_MSEC)) &&
               pa_rtclock_now() < deadline && Ask(pa_rtclock_now() + kAnswerWait))
        {
        }
    }
    m_until = m_taken;
    // The server gave no account: the start goes back from the end of what came.
    if (m_placing)
        Place(m_taken, pa_rtclock_now());
    pa_threaded_mainloop_unlock(m_loop);
}

void Capture::Close()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_stop(m_loop);
    StopAsking();
    if (m_stream)
    {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_suspended_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_unref(m_stream);
    }
    if (m_context)
    {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    pa_threaded_mainloop_free(m_loop);
    m_stream = nullptr;
    m_context = nullptr;
    m_loop = nullptr;
}

class AudioFileRecorder : public AudioRecording
{
public:
    static std::unique_ptr<AudioFileRecorder> Start(const std::string& path, int rate, int channels);
    ~AudioFileRecorder() override;

    struct Session;

private:
    explicit AudioFileRecorder(std::unique_ptr<Session> session);
    void EncodeBacklog();

    std::unique_ptr<Session> m_session;
    std::thread m_encoder;
};

struct AudioFileRecorder::Session
{
    int rate = 0;
    int channels = 0;
    Backlog backlog;
    Capture capture; // after the backlog it fills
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
        capture.Close();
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

    // Encodes `count` interleaved frames (into the encoder's planar floats).
    bool Encode(const float* data, int count)
    {
        frame->nb_samples = count;
        if (av_frame_get_buffer(frame, 0) < 0)
            return false;
        for (int c = 0; c < channels; ++c)
        {
            float* plane = reinterpret_cast<float*>(frame->extended_data[c]);
            for (int i = 0; i < count; ++i)
                plane[i] = data[static_cast<size_t>(i) * channels + c];
        }
        frame->pts = pts;
        pts += count;
        const bool ok = avcodec_send_frame(encoder, frame) >= 0 && WritePackets();
        av_frame_unref(frame);
        frame->format = encoder->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
        frame->sample_rate = rate;
        return ok;
    }

    // Encodes every whole encoder frame of pending and the chunk after it.
    bool Add(const std::vector<float>& chunk)
    {
        pending.insert(pending.end(), chunk.begin(), chunk.end());
        const size_t step = static_cast<size_t>(encoder->frame_size > 0 ? encoder->frame_size : 1024) * channels;
        size_t done = 0;
        bool ok = true;
        for (; ok && pending.size() - done >= step; done += step)
            ok = Encode(pending.data() + done, static_cast<int>(step / channels));
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(done));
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
        if (pending.size() >= static_cast<size_t>(channels))
            ok = Encode(pending.data(), static_cast<int>(pending.size() / channels));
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

    // 16-bit samples: half the bytes of floats, so that a source's 2 s block at
    // 96000 Hz in 8 channels still fits the server's buffer for the stream.
    const pa_sample_spec sampleFormat = {PA_SAMPLE_S16NE, static_cast<uint32_t>(rate), static_cast<uint8_t>(channels)};
    if (!pa_sample_spec_valid(&sampleFormat))
        return nullptr;
    const pa_channel_map map = PulseMap(s->encoder->ch_layout);
    if (!s->capture.Open(sampleFormat, pa_channel_map_valid(&map) ? &map : nullptr, &s->backlog))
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
    // The recording starts as the start answers.
    s->capture.TakeFromNow();
    return std::unique_ptr<AudioFileRecorder>(new AudioFileRecorder(std::move(s)));
}

AudioFileRecorder::AudioFileRecorder(std::unique_ptr<Session> session) : m_session(std::move(session))
{
    m_encoder = std::thread([this] { EncodeBacklog(); });
}

// The stop takes what the server still holds, lets the encoder finish the
// backlog, and returns once the file is complete.
AudioFileRecorder::~AudioFileRecorder()
{
    Session& s = *m_session;
    s.capture.TakeTheRest();
    s.capture.Close();
    {
        std::lock_guard<std::mutex> hold(s.backlog.lock);
        s.backlog.ended = true;
    }
    s.backlog.changed.notify_one();
    if (m_encoder.joinable())
        m_encoder.join();
}

void AudioFileRecorder::EncodeBacklog()
{
    Session& s = *m_session;
    Backlog& b = s.backlog;
    for (;;)
    {
        std::vector<float> chunk;
        {
            std::unique_lock<std::mutex> hold(b.lock);
            b.changed.wait(hold, [&] { return !b.chunks.empty() || b.ended; });
            if (b.chunks.empty())
                break;
            chunk = std::move(b.chunks.front());
            b.chunks.pop_front();
        }
        if (!s.Add(chunk))
        {
            // The file cannot take more (a full disk): keep what it holds.
            std::lock_guard<std::mutex> hold(b.lock);
            b.dropping = true;
            b.chunks.clear();
            break;
        }
    }
    s.Finish();
}
} // namespace kroAudio

kroAudio::AudioRecording* kroStartAudioRecording(const char* path, int rate, int channels)
{
    return kroAudio::AudioFileRecorder::Start(path, rate, channels).release();
}
