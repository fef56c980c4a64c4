// The movie's own URL loads and posts, through the real program and the
// stand-in player: local files here, the test script's HTTP(S) servers in
// test_urlreq_http.cpp.
#include "urlreq_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(UrlRequests, LocalFiles)
{
    if (EnvOr("DISPLAY").empty())
        GTEST_SKIP() << "needs a display";
    e2e::Bundle app;
    const std::string rel = Pattern(70000, 3), abs = Pattern(1234, 5);
    app.File("data/rel.bin", rel);
    const std::string absPath = app.File("abs.bin", abs);
    const std::string script = "geturl data/rel.bin\nwait urlnotify 10000\n"
                               "geturl " + absPath + "\nwait urlnotify 10000\n"
                               "geturl data/missing.bin\nwait urlnotify 10000\n"
                               "streamtype 4\n"
                               "geturl data/rel.bin\nwait urlnotify 10000\n"
                               "quit 0\n";
    e2e::Result r = RunIn(app, script, app.Dir());
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_TRUE(r.Starting("timeout").empty()) << r.Describe();

    // A relative name is read from the current folder; an absolute one as it stands.
    const std::vector<std::string> plain = StreamOf(r, "data/rel.bin");
    EXPECT_EQ(plain, (std::vector<std::string>{"writes 70000", "stream data/rel.bin 70000 " + Sha256Hex(rel),
                                               "urlnotify data/rel.bin 0"}))
        << r.Describe();
    EXPECT_EQ(StreamOf(r, absPath), (std::vector<std::string>{"writes 1234", "stream " + absPath + " 1234 " +
                                                                                  Sha256Hex(abs),
                                                              "urlnotify " + absPath + " 0"}))
        << r.Describe();
    // A missing file: only the notification.
    EXPECT_EQ(StreamOf(r, "data/missing.bin"), (std::vector<std::string>{"urlnotify data/missing.bin 1"}))
        << r.Describe();

    // As file only: no writes, the path of a kro... file of the run's temporary folder.
    const std::vector<std::string> asFile = StreamOf(r, "data/rel.bin", 1);
    ASSERT_EQ(asFile.size(), 3u) << r.Describe();
    const std::string prefix = "asfile data/rel.bin ";
    ASSERT_EQ(asFile[0].rfind(prefix, 0), 0u) << r.Describe();
    const fs::path path = asFile[0].substr(prefix.size());
    EXPECT_EQ(path.parent_path(), fs::path(app.Dir()) / "tmp");
    EXPECT_EQ(path.filename().string().rfind("kro", 0), 0u) << path;
    EXPECT_TRUE(ReadFileBytes(path.string()) == rel) << path;
    EXPECT_EQ(asFile[1], "stream data/rel.bin 0 " + Sha256Hex(""));
    EXPECT_EQ(asFile[2], "urlnotify data/rel.bin 0");
}
