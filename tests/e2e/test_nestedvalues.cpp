// Values nested as deep as movies make them (trees, scene graphs) reach their
// command through the real program and the stand-in player; a text nested
// beyond any value is answered at once without a dispatch.
#include "e2e.h"
#include "harness.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Arrays and objects in turn, `depth` levels as the JSON reader counts them.
std::string Nested(int depth)
{
    std::string value = "[ 1, \"leaf\" ]";
    for (int level = 2; level < depth; ++level)
        value = level % 2 ? "[ " + value + " ]" : "{ \"k\": " + value + " }";
    return value;
}
} // namespace

TEST(NestedValues, DeepArgumentsReachTheirCommand)
{
    e2e::Bundle app;
    const std::string dir = app.Dir();
    const std::vector<int> depths = {33, 64};
    std::string script = "callobj 2 [\"kro.FileSystem.create\"]\n";
    for (int depth : depths)
    {
        const std::string path = dir + "/depth" + std::to_string(depth) + ".json";
        script += "call [\"kro.FileSystem.saveFile\",0,\"" + path + "\"," + Nested(depth) + "]\n";
    }
    // Far beyond: refused, and the next call is served as ever.
    script += "call [\"kro.FileSystem.saveFile\",0,\"" + dir + "/deepest.json\"," + std::string(100000, '[') +
              std::string(100000, ']') + "]\n";
    script += "call [\"kro.FileSystem.fileExists\",0,\"" + dir + "/depth64.json\"]\n";
    app.File("main.swf", swf::Builder().Version(10).Script(script + "quit 0\n").End().Fws());
    std::string error;
    ASSERT_TRUE(app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error)) << error;
    const e2e::Result r = app.Run(120000);
    ASSERT_FALSE(r.timedOut) << r.Describe();
    ASSERT_EQ(r.status, 0) << r.Describe();

    // A text argument that is an array or object is its JSON text.
    for (int depth : depths)
        EXPECT_EQ(ReadFileBytes(dir + "/depth" + std::to_string(depth) + ".json"), Nested(depth)) << depth;
    EXPECT_EQ(r.Starting("value "), (std::vector<std::string>{"value 0", "value true", "value true", "value true"}))
        << r.Describe();
    EXPECT_EQ(r.Starting("reply <string></string>").size(), 1u) << r.Describe();
    EXPECT_FALSE(std::filesystem::exists(dir + "/deepest.json"));
}
