// kro.Audio against the PulseAudio test server's 440 Hz sine source (its
// default source), the files read back with libavformat and libavcodec.
#include "harness.h"

#include "modules/audio/kroaudio.h"
#include "pulse.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

// For the thread sanitizer: libpulse publishes the mutexes it makes lazily
// through atomics of its own, which the sanitizer does not see, and so are
// the free lists through which every client of the process (the recorder's
// and this test's) reuses its packets, tag structures and buffers.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:pa_mutex_lock\n"
           "race:pa_packet_new_data\n"
           "race:pa_tagstruct_puts\n"
           "race:pa_iochannel_read_with_ancil_data\n";
}

namespace
{
struct Decoded
{
    std::string error; // empty when the file decoded to its end
    std::string brand; // the ftyp major brand
    std::string codec;
    int rate = 0;
    std::vector<std::vector<float>> channels;
    double Seconds() const { return rate && !channels.empty() ? double(channels[0].size()) / rate : 0; }
};

Decoded Decode(const std::string& path)
{
    Decoded d;
    const std::string head = ReadFileBytes(path).substr(0, 12);
    if (head.size() == 12 && head.compare(4, 4, "ftyp") == 0)
        d.brand = head.substr(8, 4);
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0)
    {
        d.error = "not a media file";
        return d;
    }
    const AVCodec* codec = nullptr;
    const int index = in && avformat_find_stream_info(in, nullptr) >= 0
                          ? av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0)
                          : -1;
    AVCodecContext* dec = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    if (!dec || avcodec_parameters_to_context(dec, in->streams[index]->codecpar) < 0 ||
        avcodec_open2(dec, codec, nullptr) < 0)
        d.error = "no audio stream";
    else
    {
        d.codec = codec->name;
        d.rate = dec->sample_rate;
        d.channels.resize(dec->ch_layout.nb_channels);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto drain = [&]
        {
            while (avcodec_receive_frame(dec, frame) >= 0)
            {
                for (int c = 0; c < frame->ch_layout.nb_channels && c < int(d.channels.size()); ++c)
                {
                    const float* p = reinterpret_cast<const float*>(frame->extended_data[c]);
                    d.channels[c].insert(d.channels[c].end(), p, p + frame->nb_samples);
                }
            }
        };
        int r;
        while ((r = av_read_frame(in, packet)) >= 0)
        {
            if (packet->stream_index == index && avcodec_send_packet(dec, packet) < 0)
                d.error = "bad packet";
            av_packet_unref(packet);
            drain();
        }
        if (r != AVERROR_EOF)
            d.error = "read error";
        avcodec_send_packet(dec, nullptr);
        drain();
        if (dec->sample_fmt != AV_SAMPLE_FMT_FLTP)
            d.error = "unexpected sample format";
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&dec);
    avformat_close_input(&in);
    return d;
}

double Rms(const std::vector<float>& s)
{
    double sum = 0;
    for (float v : s)
        sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / s.size());
}

// From the crossings of a band around zero (coding noise near silence does
// not count), between the first and the last one.
double ToneHz(const std::vector<float>& s, int rate)
{
    const float band = float(0.3 * Rms(s));
    long first = -1, last = -1, crossings = 0;
    int side = 0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const int now = s[i] > band ? 1 : s[i] < -band ? -1 : 0;
        if (now == 0 || now == side)
            continue;
        if (side != 0)
        {
            if (first < 0)
                first = long(i);
            last = long(i);
            ++crossings;
        }
        side = now;
    }
    return crossings < 3 ? 0 : (crossings - 1) / 2.0 * rate / double(last - first);
}

// A whole recording of the sine source: AAC in an M4A file at that rate and
// count, lasting from `least` to `most` seconds (its length in *seconds), 440
// Hz in the channels, the same in all of them (the server feeds a mono source
// to every channel but a low-frequency one).
void ExpectToneLasting(const std::string& path, int rate, int channels, double least, double most,
                       double* seconds = nullptr)
{
    SCOPED_TRACE(path);
    const Decoded d = Decode(path);
    if (seconds)
        *seconds = d.Seconds();
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.brand, "M4A ");
    EXPECT_EQ(d.codec, "aac");
    EXPECT_EQ(d.rate, rate);
    ASSERT_EQ(int(d.channels.size()), channels);
    EXPECT_GE(d.Seconds(), least);
    EXPECT_LE(d.Seconds(), most);
    EXPECT_GT(Rms(d.channels[0]), 0.05);
    EXPECT_NEAR(ToneHz(d.channels[0], rate), 440, 4);
    int silent = 0;
    // The sound starts and ends abruptly, which the encoder codes differently
    // in a single channel than in a channel pair: the channels are compared
    // between their first and last few frames.
    const size_t edge = d.channels[0].size() > 16 * 1024 ? 4 * 1024 : 0;
    for (size_t c = 1; c < d.channels.size(); ++c)
    {
        if (channels > 4 && Rms(d.channels[c]) < 0.001)
        {
            ++silent;
            continue;
        }
        std::vector<float> diff;
        for (size_t i = edge; i + edge < d.channels[0].size() && i < d.channels[c].size(); ++i)
            diff.push_back(d.channels[c][i] - d.channels[0][i]);
        EXPECT_LT(Rms(diff), 0.05 * Rms(d.channels[0])) << "channel " << c;
    }
    EXPECT_LE(silent, 1);
}

// The most a file may last beyond the time from the start's answer to the
// stop call: the server's two answers on the timing, the encoder's last frame.
constexpr double kOver = 0.2;

// A busy loop on every core while it lives.
class BusyCores
{
public:
    BusyCores()
    {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this] { while (!m_stop.load(std::memory_order_relaxed)) {} });
    }
    ~BusyCores()
    {
        m_stop = true;
        for (auto& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Sets an environment variable while it lives (the recorder reads the
// server and the source from there as it connects), then puts it back.
class EnvFor
{
public:
    EnvFor(const char* name, const std::string& value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvFor() { m_had ? setenv(m_name, m_old.c_str(), 1) : unsetenv(m_name); }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

// A sound server of this test's own, started by the test script's service in
// a folder of its own, so that holding it (SIGSTOP) holds up no other test.
class OwnServer
{
public:
    OwnServer()
    {
        const std::string command = "bash '" KRO_PULSE_SERVICE "' start '" + m_dir.path() + "' 2>&1";
        if (FILE* out = popen(command.c_str(), "r"))
        {
            char line[512];
            while (std::fgets(line, sizeof line, out))
            {
                std::string l(line);
                while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
                    l.pop_back();
                const size_t eq = l.find('=');
                if (eq != std::string::npos)
                    m_env[l.substr(0, eq)] = l.substr(eq + 1);
                m_log += l + "\n";
            }
            pclose(out);
        }
        std::ifstream pid(m_dir.file("pulse/server.pid"));
        pid >> m_pid;
    }
    ~OwnServer()
    {
        Continue();
        const std::string command = "bash '" KRO_PULSE_SERVICE "' stop '" + m_dir.path() + "' >/dev/null 2>&1";
        std::system(command.c_str());
    }
    bool Up() const { return m_pid > 0 && m_env.count("PULSE_SERVER"); }
    const std::string& Log() const { return m_log; }
    std::string Env(const std::string& name) const { return m_env.count(name) ? m_env.at(name) : ""; }
    void Hold() { kill(m_pid, SIGSTOP); }
    void Continue() { kill(m_pid, SIGCONT); }

private:
    TempDir m_dir;
    std::map<std::string, std::string> m_env;
    std::string m_log;
    pid_t m_pid = 0;
};

// Holds the server `ms` after Arm (at once for 0) and continues it after
// `most` ms at the latest, or when Release comes. Whatever waited for the
// server until then is seen as having waited.
class Holder
{
public:
    explicit Holder(OwnServer& server) : m_server(server) {}
    ~Holder() { Release(); }
    void Arm(int ms, int most = 8000)
    {
        m_thread = std::thread(
            [this, ms, most]
            {
                std::unique_lock<std::mutex> lock(m_lock);
                if (ms > 0)
                    m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_released; });
                if (m_released)
                    return;
                m_server.Hold();
                m_held = true;
                m_changed.notify_all();
                m_timedOut = !m_changed.wait_for(lock, std::chrono::milliseconds(most), [this] { return m_released; });
                m_server.Continue();
            });
    }
    void WaitHeld()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_held || m_released; });
    }
    // True when the server was still held: nothing waited for it to go on.
    bool Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return !m_timedOut;
    }

private:
    OwnServer& m_server;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
    bool m_timedOut = false;
};

class AudioModule : public ::testing::Test
{
protected:
    TempDir tmp;

    void SetUp() override
    {
        const std::string missing = PulseMissing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }

    using Clock = std::chrono::steady_clock;
    std::map<std::string, Clock::time_point> asked; // by path text

    std::string Start(CommandHarness& h, const std::string& path, const std::string& rate,
                      const std::string& channels)
    {
        asked[path] = Clock::now();
        return h.Call("[\"kro.Audio.startRecording\",0," + path + "," + rate + "," + channels + "]");
    }
    static double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
    // Seconds since the start at `path` was asked (past its stop).
    double SinceStart(const std::string& path) { return Seconds(Clock::now() - asked.at(Quoted(path))); }
    // About `seconds` long: at most what came since the start was asked
    // (the server may answer it late on a busy machine, recording already).
    void ExpectTone(const std::string& path, int rate, int channels, double seconds)
    {
        ExpectToneLasting(path, rate, channels, seconds * 0.8, SinceStart(path) + kOver);
    }

    struct Span
    {
        double recorded = 0; // from the start's answer to the end's call
        double end = 0;      // the call that ended it
        double latency = 0;  // the source's, just before that call
        bool restarted = false;
        double start = 0; // the start call
    };
    // A recording at `path` of about ms milliseconds, ended by a stop or by a
    // start of another (at 44100 Hz in 2 channels) at `next`.
    Span RecordFor(CommandHarness& h, const std::string& path, int rate, int channels, int ms,
                   const std::string& next = "")
    {
        const auto calling = Clock::now();
        EXPECT_EQ(Start(h, Quoted(path), std::to_string(rate), std::to_string(channels)), "0");
        const auto answered = Clock::now();
        Wait(ms);
        EXPECT_EQ(Recording(h), "true");
        Span span;
        span.start = Seconds(answered - calling);
        span.latency = SourceLatency();
        span.restarted = !next.empty();
        const auto ending = Clock::now();
        if (span.restarted)
            Start(h, Quoted(next), "44100", "2");
        else
            h.Call("[\"kro.Audio.stopRecording\",0]");
        span.recorded = Seconds(ending - answered);
        span.end = Seconds(Clock::now() - ending);
        EXPECT_EQ(Recording(h), span.restarted ? "true" : "false");
        return span;
    }
    // How long the end took against what the source held of the recording
    // when it was called (it hands that over only with its next block).
    static void Print(const std::string& name, const Span& span, double seconds)
    {
        std::printf("%s: recorded %.3f s, file %.3f s, %s %.3f s, source latency %.3f s, of the recording %.3f s\n",
                    name.c_str(), span.recorded, seconds, span.restarted ? "start over it" : "stop", span.end,
                    span.latency, std::min(span.latency, span.recorded));
    }
    // The file lasts from the start's answer to the stop call: all of that, and
    // nothing from before the start (the sine source hands over 2 s blocks, the
    // first with sound from before the start).
    void ExpectLengths(bool busyLoops)
    {
        struct
        {
            int rate, channels, ms;
            bool restart; // ended by a start over it
        } cases[] = {
            {96000, 8, 600, false},
            {96000, 8, 3000, false},
            {44100, 2, 600, false},
            {44100, 2, 3000, false},
            {44100, 2, 600, true},
            {44100, 2, 3000, true},
        };
        CommandHarness h{{kroAudio::GetModule()}};
        std::unique_ptr<BusyCores> busy(busyLoops ? new BusyCores : nullptr);
        for (const auto& c : cases)
        {
            const std::string name = std::to_string(c.rate) + "x" + std::to_string(c.channels) + "-" +
                                     std::to_string(c.ms) + (c.restart ? "-restarted" : "") +
                                     (busyLoops ? "-busy" : "");
            const std::string path = tmp.file(name + ".m4a");
            const Span span = RecordFor(h, path, c.rate, c.channels, c.ms, c.restart ? tmp.file("next.m4a") : "");
            h.Call("[\"kro.Audio.stopRecording\",0]");
            double seconds = 0;
            ExpectToneLasting(path, c.rate, c.channels, span.recorded, span.recorded + kOver, &seconds);
            Print(name, span, seconds);
        }
    }
    static std::string Recording(CommandHarness& h) { return h.Call("[\"kro.Audio.isRecording\",0]"); }
    static void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};
} // namespace

TEST_F(AudioModule, RecordsTheDefaultSourceAtTheAskedRateAndChannels)
{
    struct
    {
        int rate, channels, ms;
    } cases[] = {
        {44100, 2, 1000}, // the mono source into both channels
        {48000, 1, 600},
        {7350, 1, 600},   // the encoder's lowest rate
        {96000, 8, 600},  // its highest rate, the most channels
    };
    CommandHarness h{{kroAudio::GetModule()}};
    for (const auto& c : cases)
    {
        const std::string path = tmp.file("r" + std::to_string(c.rate) + ".m4a");
        EXPECT_EQ(Recording(h), "false");
        EXPECT_EQ(Start(h, Quoted(path), std::to_string(c.rate), std::to_string(c.channels)), "0");
        EXPECT_EQ(Recording(h), "true") << c.rate;
        // Another argument count answers false and stops nothing.
        EXPECT_EQ(h.Call("[\"kro.Audio.isRecording\"]"), "false");
        EXPECT_EQ(h.Call("[\"kro.Audio.stopRecording\"]"), "0");
        Wait(c.ms);
        EXPECT_EQ(Recording(h), "true");
        EXPECT_EQ(h.Call("[\"kro.Audio.stopRecording\",5]"), "0");
        EXPECT_EQ(Recording(h), "false");
        ExpectTone(path, c.rate, c.channels, c.ms / 1000.0);
    }
    EXPECT_EQ(h.Call("[\"kro.Audio.stopRecording\",0]"), "0"); // nothing records: nothing happens
    // Numbers given as texts read as numbers.
    EXPECT_EQ(Start(h, Quoted(tmp.file("t.m4a")), "\"22050\"", "\"2\""), "0");
    EXPECT_EQ(Recording(h), "true");
    Wait(500);
    h.Call("[\"kro.Audio.stopRecording\",0]");
    ExpectTone(tmp.file("t.m4a"), 22050, 2, 0.5);
    EXPECT_EQ(Names(), (std::vector<std::string>{"r44100.m4a", "r48000.m4a", "r7350.m4a", "r96000.m4a", "t.m4a"}));
}

TEST_F(AudioModule, AFileLastsFromTheStartToTheStop) { ExpectLengths(false); }

// The encoder falls behind a high rate with many channels when every core
// is busy: the file still holds all the sound from the start to the stop.
TEST_F(AudioModule, ABusyMachineLosesNothingBeforeTheStop) { ExpectLengths(true); }

TEST_F(AudioModule, ASecondStartCompletesTheFirstFile)
{
    CommandHarness h{{kroAudio::GetModule()}};
    Start(h, Quoted(tmp.file("a.m4a")), "44100", "2");
    Wait(600);
    const auto restarting = Clock::now();
    Start(h, Quoted(tmp.file("b.m4a")), "44100", "1");
    std::printf("a start over a running recording: %.3f s\n", Seconds(Clock::now() - restarting));
    EXPECT_EQ(Recording(h), "true");
    ExpectTone(tmp.file("a.m4a"), 44100, 2, 0.6); // whole while b records
    Wait(600);
    // A refused start still ends the running recording.
    Start(h, Quoted(tmp.file("c.m4a")), "0", "1");
    EXPECT_EQ(Recording(h), "false");
    ExpectTone(tmp.file("b.m4a"), 44100, 1, 0.6);
    EXPECT_FALSE(fs::exists(tmp.file("c.m4a")));
}

TEST_F(AudioModule, ShutdownCompletesARunningRecording)
{
    {
        CommandHarness h{{kroAudio::GetModule()}};
        Start(h, Quoted(tmp.file("s.m4a")), "32000", "2");
        ASSERT_EQ(Recording(h), "true");
        Wait(600);
    }
    ExpectTone(tmp.file("s.m4a"), 32000, 2, 0.6);
    CommandHarness again{{kroAudio::GetModule()}};
    EXPECT_EQ(Recording(again), "false");
}

TEST_F(AudioModule, ARecordingStoppedAtOnceIsStillAnAudioFile)
{
    struct
    {
        int ms;
        bool restart; // ended by a start over it
    } cases[] = {{0, false}, {5, false}, {10, false}, {30, false}, {0, true}, {10, true}};
    CommandHarness h{{kroAudio::GetModule()}};
    for (const auto& c : cases)
    {
        const std::string name = std::to_string(c.ms) + " ms" + (c.restart ? " restarted" : "");
        const std::string path = tmp.file("q" + std::to_string(c.ms) + (c.restart ? "r" : "") + ".m4a");
        const Span span = RecordFor(h, path, 44100, 2, c.ms, c.restart ? tmp.file("next.m4a") : "");
        h.Call("[\"kro.Audio.stopRecording\",0]");
        const Decoded d = Decode(path);
        EXPECT_EQ(d.error, "") << name;
        EXPECT_EQ(d.codec, "aac") << name;
        EXPECT_EQ(d.rate, 44100) << name;
        // Nothing from before the start: not the sine source's first block.
        EXPECT_LE(d.Seconds(), span.recorded + kOver) << name;
        Print(name, span, d.Seconds());
    }
}

TEST_F(AudioModule, RefusedStartsLeaveTheFileAtThePath)
{
    const std::string path = tmp.file("keep.m4a");
    fs::create_directory(tmp.file("folder.m4a"));
    struct
    {
        std::string path, rate, channels;
    } cases[] = {
        {Quoted(path), "0", "2"},       {Quoted(path), "-44100", "2"}, {Quoted(path), "7349", "1"},
        {Quoted(path), "44000", "2"},   {Quoted(path), "96001", "2"},  {Quoted(path), "192000", "2"},
        {Quoted(path), "44100", "0"},   {Quoted(path), "44100", "9"},  {Quoted(path), "44100", "-2"},
        {Quoted(path), "\"abc\"", "2"}, {Quoted(path), "null", "2"},   {Quoted(path), "[44100]", "2"},
        {Quoted(path), "{}", "2"},      {Quoted(path), "44100", "\"x\""}, {Quoted(path), "44100", "null"},
    };
    CommandHarness h{{kroAudio::GetModule()}};
    for (const auto& c : cases)
    {
        WriteFileBytes(path, "keep");
        EXPECT_EQ(Start(h, c.path, c.rate, c.channels), "0") << c.rate << " " << c.channels;
        EXPECT_EQ(Recording(h), "false") << c.rate << " " << c.channels;
        EXPECT_EQ(ReadFileBytes(path), "keep") << c.rate << " " << c.channels;
        EXPECT_EQ(Names(), (std::vector<std::string>{"folder.m4a", "keep.m4a"})) << "a temporary file was left";
    }
    // A folder at the path, a path into a missing folder, a folder alone, an empty path.
    for (const std::string& p : {tmp.file("folder.m4a"), tmp.file("none/x.m4a"), tmp.path() + "/", std::string()})
    {
        EXPECT_EQ(Start(h, Quoted(p), "44100", "2"), "0") << p;
        EXPECT_EQ(Recording(h), "false") << p;
        EXPECT_TRUE(fs::is_directory(tmp.file("folder.m4a")));
        EXPECT_EQ(Names(), (std::vector<std::string>{"folder.m4a", "keep.m4a"})) << p;
    }
}

TEST_F(AudioModule, OnlyLocalFilesWithAFolderAreWritten)
{
    // A listener the URL names: nothing may connect to it.
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(server, 4), 0);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string port = std::to_string(ntohs(addr.sin_port));

    const fs::path cwd = fs::current_path();
    fs::current_path(tmp.path());
    CommandHarness h{{kroAudio::GetModule()}};
    for (const std::string& p : std::vector<std::string>{"x.m4a", "tcp://127.0.0.1:" + port + "/x.m4a",
                                                         "file:x.m4a", "pipe:1"})
    {
        EXPECT_EQ(Start(h, Quoted(p), "44100", "2"), "0") << p;
        EXPECT_EQ(Recording(h), "false") << p;
        Wait(100);
        EXPECT_LT(accept(server, nullptr, nullptr), 0) << p << " connected";
        EXPECT_TRUE(Names().empty()) << p;
    }
    // Path texts that are other JSON values.
    for (const char* p : {"5", "null", "true", "[\"/tmp/x.m4a\"]", "{\"a\":\"/\"}"})
    {
        EXPECT_EQ(Start(h, p, "44100", "2"), "0") << p;
        EXPECT_EQ(Recording(h), "false") << p;
        EXPECT_TRUE(Names().empty()) << p;
    }
    fs::current_path(cwd);
    close(server);
}

TEST_F(AudioModule, ALinkAtThePathIsReplacedNotFollowed)
{
    const std::string target = tmp.file("target");
    WriteFileBytes(target, "keep");
    fs::create_symlink(target, tmp.file("l.m4a"));
    CommandHarness h{{kroAudio::GetModule()}};
    Start(h, Quoted(tmp.file("l.m4a")), "44100", "1");
    Wait(400);
    h.Call("[\"kro.Audio.stopRecording\",0]");
    EXPECT_EQ(ReadFileBytes(target), "keep");
    EXPECT_FALSE(fs::is_symlink(tmp.file("l.m4a")));
    ExpectTone(tmp.file("l.m4a"), 44100, 1, 0.4);
}

// The monitor of the idle null sink hands over its first silence only after
// its latency: the start does not wait for it (it used to, for half a second),
// and the file still lasts from the start's answer to the stop.
TEST_F(AudioModule, AStartOnASilentSourceAnswersAtOnce)
{
    const char* monitor = std::getenv("KRO_PULSE_MONITOR");
    if (!monitor)
        GTEST_SKIP() << "KRO_PULSE_MONITOR is not set (scripts/test starts the server)";
    EnvFor source("PULSE_SOURCE", monitor);
    CommandHarness h{{kroAudio::GetModule()}};
    // The first recording loads the recorder's libraries.
    Start(h, Quoted(tmp.file("warm.m4a")), "44100", "2");
    h.Call("[\"kro.Audio.stopRecording\",0]");
    struct
    {
        int rate, channels, ms;
    } cases[] = {{44100, 2, 1000}, {48000, 1, 600}, {96000, 8, 600}, {44100, 2, 3000}};
    for (const auto& c : cases)
    {
        const std::string name = "silent-" + std::to_string(c.rate) + "x" + std::to_string(c.channels) + "-" +
                                 std::to_string(c.ms);
        const std::string path = tmp.file(name + ".m4a");
        const Span span = RecordFor(h, path, c.rate, c.channels, c.ms);
        const Decoded d = Decode(path);
        ASSERT_EQ(d.error, "") << name;
        EXPECT_EQ(d.rate, c.rate) << name;
        EXPECT_EQ(int(d.channels.size()), c.channels) << name;
        EXPECT_GE(d.Seconds(), span.recorded) << name;
        EXPECT_LE(d.Seconds(), span.recorded + kOver) << name;
        EXPECT_LT(Rms(d.channels[0]), 0.001) << name;
        EXPECT_LT(span.start, 0.3) << name << ": the start waited for sound";
        std::printf("%s: start %.3f s\n", name.c_str(), span.start);
        Print(name, span, d.Seconds());
    }
}

// The server stops answering (SIGSTOP) before a start, during one, or
// during a recording: every call returns while it is still held, a start
// that cannot start answers as a failed start, and a stop keeps what came.
TEST_F(AudioModule, CallsReturnWhileTheServerIsHeld)
{
    OwnServer server;
    ASSERT_TRUE(server.Up()) << server.Log();
    EnvFor at("PULSE_SERVER", server.Env("PULSE_SERVER"));
    EnvFor cookie("PULSE_COOKIE", server.Env("PULSE_COOKIE"));
    struct
    {
        const char* what;
        bool silent;     // the null sink's monitor, else the sine source
        int holdMs;      // after the start was asked; -1: before it
        int recordMs;    // from the start's answer to the stop
        bool starts;
    } cases[] = {
        {"held before the start", false, -1, 600, false},
        {"held 20 ms into a start on a silent source", true, 20, 1000, true},
        {"held 150 ms into a start on a silent source", true, 150, 1000, true},
        {"held during a recording", false, 600, 1000, true},
        {"held during a recording of a silent source", true, 600, 1000, true},
    };
    CommandHarness h{{kroAudio::GetModule()}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<EnvFor> source(c.silent ? new EnvFor("PULSE_SOURCE", server.Env("KRO_PULSE_MONITOR"))
                                                : nullptr);
        const std::string path = tmp.file("held.m4a");
        WriteFileBytes(path, "keep");
        Holder holder(server);
        holder.Arm(std::max(c.holdMs, 0));
        if (c.holdMs < 0)
            holder.WaitHeld();
        const auto asking = Clock::now();
        EXPECT_EQ(Start(h, Quoted(path), "44100", "2"), "0");
        const double start = Seconds(Clock::now() - asking);
        EXPECT_EQ(Recording(h), c.starts ? "true" : "false");
        Wait(std::max(0, c.recordMs - int(start * 1000)));
        holder.WaitHeld();
        const auto stopping = Clock::now();
        h.Call("[\"kro.Audio.stopRecording\",0]");
        const double stop = Seconds(Clock::now() - stopping);
        const double recorded = Seconds(stopping - asking);
        EXPECT_TRUE(holder.Release()) << "a call waited for the server to go on";
        EXPECT_EQ(Recording(h), "false");
        std::printf("%s: start %.3f s, stop %.3f s", c.what, start, stop);
        if (!c.starts)
        {
            EXPECT_EQ(ReadFileBytes(path), "keep");
            std::printf("\n");
            continue;
        }
        // What came before the server stopped answering, and nothing from before the start.
        const Decoded d = Decode(path);
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.rate, 44100);
        EXPECT_LE(d.Seconds(), recorded + kOver);
        std::printf(", recorded %.3f s, file %.3f s\n", recorded, d.Seconds());
    }
    // The server goes on as before.
    const std::string path = tmp.file("after.m4a");
    RecordFor(h, path, 44100, 2, 600);
    ExpectTone(path, 44100, 2, 0.6);
}
