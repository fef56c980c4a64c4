// The unattended-run seams, built both ways: with them the program reads its
// two variables and logs its dialogs; without them (any release build) it
// reads no variable at all. getenv is interposed to see what is asked for.
#include "commandcentre.h"
#include "harness.h"
#include "testseams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace
{
std::atomic<bool> g_recording{false};
char g_asked[16][64];
std::atomic<int> g_count{0};
} // namespace

// Every getenv of the process comes here; it answers from the environment
// as the C library's would and notes the names asked for while recording.
extern "C" char* getenv(const char* name)
{
    const size_t n = std::strlen(name); // never null, as the C library's own takes it
    if (g_recording)
    {
        int i = g_count.fetch_add(1);
        if (i < 16)
        {
            std::strncpy(g_asked[i], name, sizeof g_asked[i] - 1);
            g_asked[i][sizeof g_asked[i] - 1] = '\0';
        }
    }
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=')
            return *e + n + 1;
    return nullptr;
}

TEST(TestSeams, ReadOnlyByATestBuild)
{
    TempDir dir;
    const std::string log = dir.file("dialogs.log");
    WriteFileBytes(dir.file("answers"), "yes\n");
    setenv("KRO_TEST_DIALOG_LOG", log.c_str(), 1);
    setenv("KRO_TEST_ANSWERS", dir.file("answers").c_str(), 1);

    g_count = 0;
    g_recording = true;
    InstallTestSeams();
    g_recording = false;
    std::vector<std::string> asked;
    for (int i = 0; i < std::min(g_count.load(), 16); ++i)
        asked.push_back(g_asked[i]);

#if KRO_TEST_SEAMS
    EXPECT_EQ(asked, (std::vector<std::string>{"KRO_TEST_DIALOG_LOG", "KRO_TEST_ANSWERS",
                                               "KRO_TEST_X_OPENS", "KRO_TEST_X_OPEN_FAILS",
                                               "KRO_TEST_PDF_DRAWINGS"}));
    KroMessageBox("hello", "caption");
    EXPECT_EQ(ReadFileBytes(log), "message caption|hello\n");
    SetMessageBoxHandler(nullptr);
#else
    EXPECT_TRUE(asked.empty()) << asked.front();
    EXPECT_FALSE(std::filesystem::exists(log));
#endif
}
