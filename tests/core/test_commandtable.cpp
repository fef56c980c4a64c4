// Every command the program registers, against the lists in tests/core/commands/:
// its place in its module's table, its argument count and its neutral result,
// and what a malformed call does (one argument fewer or more, an unknown id):
// the neutral result, no event, no message, nothing changed on disk.
#include "harness.h"

#include "commandtable.h"
#include "modules/modules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

struct Expected
{
    std::string name;
    int args = 0; // kAnyArgs for "*"
    std::string neutral; // JSON text as the reply carries it
    bool idFirst = false;
    bool makesObject = false; // "new": any count makes an object and answers its id
    std::string list; // file it came from, for messages
};

// One file per module: "name count neutral [id|new]" per line, '#' starts a comment.
// The neutral is written without blanks; "[]" stands for the empty array's "[ ]".
std::vector<std::vector<Expected>> ReadLists()
{
    std::vector<std::vector<Expected>> lists;
    const fs::path dir = fs::path(std::getenv("KRO_SOURCE_DIR")) / "tests/core/commands";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".txt")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
    {
        std::ifstream in(file);
        std::vector<Expected> list;
        std::string line;
        while (std::getline(in, line))
        {
            line = line.substr(0, line.find('#'));
            std::istringstream words(line);
            Expected e;
            std::string count, flag;
            if (!(words >> e.name >> count >> e.neutral))
                continue;
            words >> flag;
            e.args = count == "*" ? kAnyArgs : std::stoi(count);
            e.idFirst = flag == "id";
            e.makesObject = flag == "new";
            if (e.neutral == "[]")
                e.neutral = "[ ]";
            e.list = file.filename().string();
            list.push_back(e);
        }
        lists.push_back(list);
    }
    return lists;
}

std::string NeutralText(const Neutral& neutral)
{
    kroVariant value = neutral.Make();
    std::string text = kroVariantStringify(value);
    kroVariantFree(value);
    return text;
}

// A call of name with count arguments: the id (or 0) first, then zeros.
std::string CallText(const std::string& name, int count, int id)
{
    std::string json = "[\"" + name + "\"";
    for (int i = 0; i < count; ++i)
        json += "," + std::to_string(i == 0 ? id : 0);
    return json + "]";
}

// What a folder holds, names and sizes, to see that nothing changed.
std::map<std::string, uintmax_t> Snapshot(const std::string& dir)
{
    std::map<std::string, uintmax_t> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        out[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
    return out;
}

class CommandTable : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_lists = ReadLists(); }
    static std::vector<std::vector<Expected>> s_lists;
};
std::vector<std::vector<Expected>> CommandTable::s_lists;

TEST_F(CommandTable, EveryModuleRegistersItsListInOrderWithItsCountAndNeutral)
{
    CommandHarness harness(BuiltinModules(), false);
    std::map<std::string, const Expected*> byName;
    for (const auto& list : s_lists)
        for (const Expected& e : list)
            byName[e.name] = &e;

    size_t registered = 0;
    std::vector<std::string> seenLists;
    for (module_t* module : BuiltinModules())
    {
        if (module->numCommands == 0)
            continue;
        const auto first = byName.find(module->pCommands[0].strName);
        ASSERT_NE(first, byName.end()) << "no list names " << module->pCommands[0].strName;
        const std::string listName = first->second->list;
        const auto& list = *std::find_if(s_lists.begin(), s_lists.end(),
                                         [&](const auto& l) { return !l.empty() && l[0].list == listName; });
        seenLists.push_back(listName);
        ASSERT_EQ(module->numCommands, static_cast<int>(list.size())) << listName;
        for (int i = 0; i < module->numCommands; ++i)
        {
            const char* name = module->pCommands[i].strName;
            const Expected& e = list[i];
            EXPECT_EQ(name, e.name) << listName << " line " << i + 1;
            const CommandEntry* entry = FindCommandEntry(name);
            ASSERT_NE(entry, nullptr) << name << " is not registered from a command table";
            EXPECT_EQ(entry->args, e.args) << name;
            EXPECT_EQ(NeutralText(entry->neutral), e.neutral) << name;
            EXPECT_EQ((entry->flags & kIdFirst) != 0, e.idFirst) << name;
            ++registered;
        }
    }
    for (const auto& list : s_lists)
    {
        if (!list.empty())
        {
            EXPECT_NE(std::find(seenLists.begin(), seenLists.end(), list[0].list), seenLists.end())
                << list[0].list << " lists commands that no module registers";
        }
    }
    std::cout << "commands registered and checked: " << registered << "\n";
}

TEST_F(CommandTable, MalformedCallsAnswerTheNeutralResultAndDoNothing)
{
    TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    // Targets for the zeros a call carries, were a handler to act on them.
    WriteFileBytes(dir.file("0"), "keep");
    fs::create_directory(dir.file("1"));
    WriteFileBytes(dir.file("1/0"), "keep");
    const auto untouched = Snapshot(dir.path());

    size_t calls = 0;
    {
        CommandHarness harness(BuiltinModules(), false);
        // One object of each kind, so that id 0 names one: a wrong count must
        // still do nothing when the object exists.
        for (const auto& list : s_lists)
            for (const Expected& e : list)
                if (e.name.size() > 7 && e.name.compare(e.name.size() - 7, 7, ".create") == 0 &&
                    (e.args != kAnyArgs || e.makesObject))
                    harness.Call(CallText(e.name, e.args == kAnyArgs ? 0 : e.args, 0));
        harness.ClearEvents();

        for (const auto& list : s_lists)
            for (const Expected& e : list)
            {
                std::vector<std::string> malformed;
                if (e.makesObject)
                {
                    // No count is wrong: each call makes one more object.
                    int previous = -1;
                    for (int count : {0, 2})
                    {
                        const std::string reply = harness.Call(CallText(e.name, count, 0));
                        const int id = std::atoi(reply.c_str());
                        EXPECT_TRUE(reply == std::to_string(id) && id > previous)
                            << e.name << "/" << count << ": " << reply;
                        previous = id;
                        ++calls;
                    }
                    continue;
                }
                if (e.args == kAnyArgs)
                {
                    // The arguments do not matter: the fixed answer whatever they are.
                    for (int count : {0, 2})
                    {
                        EXPECT_EQ(harness.Call(CallText(e.name, count, 0)), e.neutral) << e.name << "/" << count;
                        ++calls;
                    }
                    continue;
                }
                if (e.args > 0)
                    malformed.push_back(CallText(e.name, e.args - 1, 0));
                malformed.push_back(CallText(e.name, e.args + 1, 0));
                if (e.idFirst)
                    malformed.push_back(CallText(e.name, e.args, 424242));
                for (const std::string& call : malformed)
                {
                    EXPECT_EQ(harness.Call(call), e.neutral) << call;
                    EXPECT_EQ(harness.CallAsyncHere(call), e.neutral) << call << " (asynchronous)";
                    calls += 2;
                }
                EXPECT_TRUE(harness.Events().empty()) << e.name << " sent " << harness.Events()[0].name;
                harness.ClearEvents();
            }
        EXPECT_TRUE(harness.Messages().empty());
    }
    EXPECT_EQ(Snapshot(dir.path()), untouched);
    fs::current_path(before);
    std::cout << "malformed calls made: " << calls << "\n";
}
} // namespace
