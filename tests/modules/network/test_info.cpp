/*
 * Checks the kro.Network commands that ping, look up names and hardware addresses, probe for a
 * connection and open a URL. Each test gets a harness with the network module and one network
 * object, and sends its commands to that object as JSON text. Where an outside program would run,
 * the test puts a recording shell script in its place and compares the arguments written to a
 * file. The program paths and the probe hosts are state the tests share, so a test that changes
 * one saves it first and puts it back at the end.
 */
#include "net_test_util.h"

#include "modules/network/kronetwork.h"
#include "modules/network/network.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

using kroNetwork::Network;

namespace
{
class Info : public ::testing::Test
{
protected:
    CommandHarness h{{kroNetwork::GetModule()}, false};
    TempDir dir;
    int id = -1;
    void SetUp() override { id = std::stoi(h.Call("[\"kro.Network.create\"]")); }
    std::string Call(const std::string& cmd, const std::string& args)
    {
        // The object's id goes first; args is ready JSON text, and when it is empty its comma is
        // left out too.
        return h.Call("[\"kro.Network." + cmd + "\"," + std::to_string(id) + (args.empty() ? "" : "," + args) + "]");
    }
    // A stand-in program that records its arguments, one per line, and exits 0
    // unless its last argument is "down".
    std::string Recorder(const std::string& name)
    {
        std::string path = dir.file(name);
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " << dir.file(name + ".args")
                            << "\nfor a in \"$@\"; do last=\"$a\"; done\n[ \"$last\" != down ]\n";
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string Args(const std::string& name) { return ReadFileBytes(dir.file(name + ".args")); }
};
} // namespace

TEST_F(Info, PingArguments)
{
    std::string saved = Network::PingProgram();
    Network::PingProgram() = Recorder("ping");
    struct Case
    {
        std::string host;
        int timeout;
        std::string reply;
        std::string args; // "" when ping must not run
    } cases[] = {
        {"up", 2500, "true", "-c\n1\n-W\n2\nup\n"},
        {"up", 999, "true", "-c\n1\n-W\n1\nup\n"}, // never a wait of 0
        {"up", -5, "true", "-c\n1\n-W\n1\nup\n"},
        {"a b", 1000, "true", "-c\n1\n-W\n1\na b\n"},
        {"down", 3000, "false", "-c\n1\n-W\n3\ndown\n"},
        {"-f", 1000, "false", ""},
        {"", 1000, "false", ""},
    };
    for (auto& c : cases)
    {
        // Removing the last record lets an empty one prove that ping did not run. Milliseconds
        // become whole seconds, rounded down but at least 1: 2500 gives 2, and 999 and -5 give 1.
        // The host "-f" is refused, as ping would read it as an option.
        std::remove(dir.file("ping.args").c_str());
        EXPECT_EQ(Call("checkConnectionPing", Quote(c.host) + "," + std::to_string(c.timeout)), c.reply) << c.host;
        EXPECT_EQ(Args("ping"), c.args) << c.host;
    }
    // A program that cannot be started counts as no answer.
    Network::PingProgram() = "/nonexistent/ping";
    EXPECT_EQ(Call("checkConnectionPing", "\"up\",1000"), "false");
    Network::PingProgram() = saved;
}

TEST_F(Info, RealPingOfLoopback)
{
    EXPECT_EQ(Call("checkConnectionPing", "\"127.0.0.1\",2000"), "true");
}

TEST_F(Info, NameLookups)
{
    // A failed lookup answers an empty string. Names under .invalid are reserved and never
    // resolve.
    struct Case
    {
        std::string cmd, arg, reply;
    } cases[] = {
        {"getIPbyHost", "localhost", "127.0.0.1"},
        {"getIPbyHost", "10.1.2.3", "10.1.2.3"},
        {"getIPbyHost", "no-such-host.invalid", ""},
        {"getHostByIP", "127.0.0.1", "localhost"},
        {"getHostByIP", "abc", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(Call(c.cmd, Quote(c.arg)), Quote(c.reply)) << c.cmd << " " << c.arg;
    // The machine may have no address, so the empty string passes too.
    std::string own = Call("get_IPAddress", "");
    EXPECT_TRUE(std::regex_match(own, std::regex("\"([0-9]{1,3}\\.){3}[0-9]{1,3}\"|\"\""))) << own;
}

TEST_F(Info, HardwareAddresses)
{
    std::string first = Call("getMACAddress", "0");
    EXPECT_EQ(Call("getMACAddress", "-1"), "\"\"");
    EXPECT_EQ(Call("getMACAddress", "99"), "\"\"");
    if (first == "\"\"")
        GTEST_SKIP() << "no Ethernet interface here";
    ASSERT_TRUE(std::regex_match(first, std::regex("\"([0-9a-f]{2}:){5}[0-9a-f]{2}\""))) << first;
    // It is the address the system lists for one of its interfaces.
    bool listed = false;
    // The file ends in a newline; 17 characters are six pairs of digits and five colons.
    for (auto& e : std::filesystem::directory_iterator("/sys/class/net"))
        listed |= "\"" + ReadFileBytes((e.path() / "address").string()).substr(0, 17) + "\"" == first;
    EXPECT_TRUE(listed);
}

TEST_F(Info, ReachabilityAsksTheProbesInOrder)
{
    auto saved = Network::ProbeHosts();
    // One good host is enough, in either place; only a list without one gives false.
    Network::ProbeHosts() = {"localhost", "x.invalid"};
    EXPECT_EQ(Call("checkConnection", ""), "true");
    Network::ProbeHosts() = {"x.invalid", "localhost"};
    EXPECT_EQ(Call("checkConnection", ""), "true");
    Network::ProbeHosts() = {"x.invalid", "y.invalid"};
    EXPECT_EQ(Call("checkConnection", ""), "false");
    Network::ProbeHosts() = saved;
}

TEST_F(Info, OpenUrlPassesItAsOneArgument)
{
    std::string saved = Network::BrowserOpener();
    Network::BrowserOpener() = Recorder("opener");
    EXPECT_EQ(Call("getURL", "\"http://127.0.0.1/a b?x=1;rm\""), "0");
    // The command may answer before the opener has written its record, so the test waits for it.
    // One recorded line shows that neither the space nor the semicolon split the URL.
    ASSERT_TRUE(h.PumpUntil([&] { return !Args("opener").empty(); }, 3000));
    EXPECT_EQ(Args("opener"), "http://127.0.0.1/a b?x=1;rm\n");
    Network::BrowserOpener() = saved;
}

TEST_F(Info, FixedAnswers)
{
    EXPECT_EQ(Call("checkConnectionAdv", ""), "\"\"");
    EXPECT_EQ(Call("get_isPresent", ""), "false");
    EXPECT_TRUE(h.Events().empty());
}
