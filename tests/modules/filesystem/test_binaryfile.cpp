/*
 * Exercises the BinaryFile commands, which fill a byte buffer from text or from an array and write
 * it to files. Each test gets a new buffer in SetUp and sends its commands through Buf; Written
 * then makes the contents visible by writing them to a fresh file. A BinaryFile object holds two
 * separate buffers, one for setData and one for setDataBA, and a write leaves them filled. The
 * last part reaches the array buffer by two shorter ways, a direct call and the script bridge.
 */
#include "fscommands.h"

#include "base64.h"
#include "commandcentre.h"
#include "flashhost/flashinstance.h"
#include "vornform.h"

namespace
{
class Buffers : public FsCommands
{
protected:
    int bf = -1;
    // Replaces the inherited SetUp, so no kro.FileSystem object is created and fs stays -1; these
    // tests go by bf.
    void SetUp() override { bf = NewBuffer(); }

    int NewBuffer() { return std::stoi(h.Call("[\"kro.FileSystem.BinaryFile.create\"]")); }
    // The id -2 stands for the test's own buffer. Other ids, such as 9999, go into the call as
    // they are.
    std::string Buf(const std::string& command, const std::vector<std::string>& args, int id = -2)
    {
        return h.Call(Call("BinaryFile." + command, id == -2 ? bf : id, args));
    }
    // The bytes a write of the text (or array) buffer puts into a fresh file;
    // "none" when the write refuses because the buffer is empty.
    std::string Written(const char* command)
    {
        const std::string path = dir.file(std::string("out-") + command);
        ::unlink(path.c_str());
        // A refused write must not leave an empty file behind either, so that case gets a text of
        // its own, which matches no expected value.
        if (Buf(command, {Q(path)}) != "true")
            return Exists(path) ? "refused, but a file appeared" : "none";
        return ReadFileBytes(path);
    }
};

// Text without "|" is read as pairs of hex digits, text with "|" as decimal numbers from 0 to 255.
// Reading stops at the first bad piece, and the bytes before it stay: "0|256" answers false and
// leaves 00. An odd number of digits, as in "123", leaves nothing.
TEST_F(Buffers, SetDataReadsHexPairsOrDecimalPieces)
{
    struct
    {
        const char* text;
        const char* reply;
        std::string bytes; // what the text buffer holds afterwards
    } cases[] = {
        {"00ff7f", "true", std::string("\x00\xff\x7f", 3)},
        {"0A0b", "true", "\x0a\x0b"},
        {"123", "false", "none"},
        {"1g", "false", "none"},
        {"0a-1", "false", "\x0a"},
        {"0a 1", "false", "\x0a"},
        {"0x", "false", "none"},
        {"", "true", "none"},
        {"0|255|16", "true", std::string("\x00\xff\x10", 3)},
        {"0|256", "false", std::string("\x00", 1)},
        {"1||2", "false", "\x01"},
        {"1|2|", "false", "\x01\x02"},
        {"10|255|ff", "false", "\x0a\xff"},
        {"|", "false", "none"},
        {"7|-1", "false", "\x07"},
        {"7| 8", "false", "\x07"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A fill empties the buffer first, whatever it held.
        ASSERT_EQ(Buf("setData", {Q("ee")}), "true");
        EXPECT_EQ(Buf("setData", {Q(c.text)}), c.reply);
        EXPECT_EQ(Written("writeData"), c.bytes);
    }
}

// Elements turn into integers and keep their low 8 bits: 300 is 256 + 44 and gives 2c, -1 gives
// ff, 1.9 gives 01 and null gives 00. Anything but an array is refused, and the old contents are
// gone even then.
TEST_F(Buffers, SetDataBATakesTheLowByteOfEachElement)
{
    struct
    {
        const char* array;
        const char* reply;
        std::string bytes;
    } cases[] = {
        {"[65,66,300,-1]", "true", "\x41\x42\x2c\xff"},
        {"[0,255,256]", "true", std::string("\x00\xff\x00", 3)},
        {"[\"7\",1.9,true,null]", "true", std::string("\x07\x01\x01\x00", 4)},
        {"[]", "true", "none"},
        {"\"1,2\"", "false", "none"},
        {"{\"a\":1}", "false", "none"},
        {"5", "false", "none"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.array);
        ASSERT_EQ(Buf("setDataBA", {"[9]"}), "true");
        EXPECT_EQ(Buf("setDataBA", {c.array}), c.reply);
        EXPECT_EQ(Written("writeDataBA"), c.bytes);
    }
}

TEST_F(Buffers, TheTwoBuffersAreIndependentAndSurviveWrites)
{
    ASSERT_EQ(Buf("setDataBA", {"[1,2]"}), "true");
    ASSERT_EQ(Buf("setData", {Q("aabb")}), "true");
    EXPECT_EQ(Written("writeDataBA"), "\x01\x02");
    EXPECT_EQ(Written("writeData"), "\xaa\xbb");
    // Writing empties nothing: the same bytes again.
    EXPECT_EQ(Written("writeDataBA"), "\x01\x02");
    EXPECT_EQ(Written("writeData"), "\xaa\xbb");

    const std::string path = dir.file("grow");
    WriteFileBytes(path, "old contents");
    EXPECT_EQ(Buf("writeData", {Q(path)}), "true");
    EXPECT_EQ(ReadFileBytes(path), "\xaa\xbb");
    EXPECT_EQ(Buf("appendDataBA", {Q(path)}), "true");
    EXPECT_EQ(Buf("appendDataBA", {Q(path)}), "true");
    EXPECT_EQ(Buf("appendData", {Q(path)}), "true");
    EXPECT_EQ(ReadFileBytes(path), "\xaa\xbb\x01\x02\x01\x02\xaa\xbb");
    EXPECT_EQ(Buf("appendData", {P("fresh")}), "true");
    EXPECT_EQ(ReadFileBytes(dir.file("fresh")), "\xaa\xbb");

    EXPECT_EQ(Buf("writeData", {P("no/such")}), "false");
    EXPECT_EQ(Buf("appendDataBA", {P("no/such")}), "false");
}

TEST_F(Buffers, AnEmptyBufferNeitherCreatesNorEmptiesAFile)
{
    for (const char* command : {"writeData", "appendData", "writeDataBA", "appendDataBA"})
    {
        SCOPED_TRACE(command);
        EXPECT_EQ(Buf(command, {P("never")}), "false");
        EXPECT_FALSE(Exists(dir.file("never")));
        WriteFileBytes(dir.file("kept"), "kept");
        EXPECT_EQ(Buf(command, {P("kept")}), "false");
        EXPECT_EQ(ReadFileBytes(dir.file("kept")), "kept");
    }
}

// The direct call takes the bare list and is more lenient: empty pieces are skipped, "abc" counts
// as 0 and "12x" as 12. An empty list empties the buffer and still answers true; false is for an
// unknown id.
TEST_F(Buffers, ByteArrayShortcut)
{
    EXPECT_FALSE(kroFileSystem::CallFileSystemSetDataBADirect(9999, "1,2,3"));
    struct
    {
        const char* list;
        std::string bytes;
    } cases[] = {
        {"1,2,3", "\x01\x02\x03"},
        {"1,,2,", "\x01\x02"},
        {",,7", "\x07"},
        {" 7, -1,300,+4", "\x07\xff\x2c\x04"},
        {"abc,12x", std::string("\x00\x0c", 2)},
        {"", "none"},
    };
    ASSERT_EQ(Buf("setData", {Q("ee")}), "true");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.list);
        EXPECT_TRUE(kroFileSystem::CallFileSystemSetDataBADirect(bf, c.list));
        EXPECT_EQ(Written("writeDataBA"), c.bytes);
    }
    // The text buffer is another buffer.
    EXPECT_EQ(Written("writeData"), "\xee");
}

class Instance : public FlashInstance
{
public:
    explicit Instance(int formId) { m_formId = formId; }
};

// A form without a native window; never destroyed (its frame would need GTK).
class Form : public VornForm
{
public:
    Form(unsigned id, bool as3, FlashInstance* instance)
    {
        m_formId = id;
        m_isAs3Movie = as3;
        m_pFlash = instance;
    }
};

TEST_F(Buffers, ShortcutThroughTheScriptBridge)
{
    // Static, because the form keeps this pointer and outlives the test.
    static Instance instance(0);
    static Form& form = *new Form(0, true, &instance);
    ASSERT_TRUE(CommandCentre::GetSingleton().AddForm(0, &form));
    // The buffer's id is the second argument of the bridge function and is not part of the command
    // array, where the other calls carry it.
    const std::string script = "try { __flash__toXML(QelOnCommand2(false," + std::to_string(bf) +
                               ",0,[\"kro.FileSystem.BinaryFile.setDataBA\",[1,2,255]])) ; } catch (e) { \"<undefined/>\"; }";
    // The bridge wraps the reply "true" as Base64 in a string element.
    EXPECT_EQ(h.Raw(script, &instance), "<string>" + Base64::encode("true") + "</string>");
    EXPECT_EQ(Written("writeDataBA"), "\x01\x02\xff");
    CommandCentre::GetSingleton().RemoveForm(0);
}

TEST_F(Buffers, WrongCountsAndUnknownIds)
{
    EXPECT_EQ(h.Call("[\"kro.FileSystem.BinaryFile.create\",1]"), "-1");
    // The refused create above used up no id.
    EXPECT_EQ(NewBuffer(), bf + 1);
    const std::string path = P("out");
    const struct
    {
        const char* command;
        std::string arg;
    } cases[] = {
        {"setData", Q("00")},   {"setDataBA", "[1]"},  {"writeData", path},
        {"appendData", path}, {"writeDataBA", path}, {"appendDataBA", path},
    };
    ASSERT_EQ(Buf("setData", {Q("ab")}), "true");
    ASSERT_EQ(Buf("setDataBA", {"[5]"}), "true");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        // Three ways to get a call wrong: unknown id, one argument too many, none at all. The
        // arguments are otherwise good, so a call let through would change a buffer or create
        // "out".
        EXPECT_EQ(Buf(c.command, {c.arg}, 9999), "false");
        EXPECT_EQ(Buf(c.command, {c.arg, Q("extra")}), "false");
        EXPECT_EQ(Buf(c.command, {}), "false");
    }
    EXPECT_FALSE(Exists(dir.file("out")));
    // The buffers kept what they held.
    EXPECT_EQ(Written("writeData"), "\xab");
    EXPECT_EQ(Written("writeDataBA"), "\x05");
}
} // namespace
