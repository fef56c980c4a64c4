// Default applications come from the desktop entries and mimeapps.list of
// the XDG folders, which the test points into the build tree.
#include "fscommands.h"

#include <cstdlib>
#include <filesystem>

namespace
{
class Association : public FsCommands
{
protected:
    // Runs once before the tests of this class and writes two desktop entries plus the list that
    // makes them the defaults for text/plain and image/png.
    static void SetUpTestSuite()
    {
        // Both variables must be set before the run, as a std::string cannot be built from a null
        // pointer.
        const std::string data = std::getenv("XDG_DATA_HOME"), config = std::getenv("XDG_CONFIG_HOME");
        std::filesystem::create_directories(data + "/applications");
        std::filesystem::create_directories(config);
        WriteFileBytes(data + "/applications/kro-viewer.desktop",
                       "[Desktop Entry]\nType=Application\nName=Viewer\nExec=cat %f\nMimeType=text/plain;\n");
        WriteFileBytes(data + "/applications/kro-nowhere.desktop",
                       "[Desktop Entry]\nType=Application\nName=Nowhere\nExec=/bin/sh -c true %f\n"
                       "MimeType=image/png;\n");
        WriteFileBytes(config + "/mimeapps.list",
                       "[Default Applications]\ntext/plain=kro-viewer.desktop\nimage/png=kro-nowhere.desktop\n");
    }
};

TEST_F(Association, ExtensionsWithAndWithoutTheDot)
{
    const std::string txt = Run("getAssociation", {Q("txt")});
    // The entry says just "cat", so the reply shows a search of the program folders; which of the
    // two paths comes back depends on the system.
    EXPECT_TRUE(txt == Q("/usr/bin/cat") || txt == Q("/bin/cat")) << txt;
    EXPECT_EQ(Run("getAssociation", {Q(".txt")}), txt);
    EXPECT_EQ(Run("getAssociation", {Q("png")}), Q("/bin/sh"));
    struct
    {
        const char* extension;
    } none[] = {{"zzkro"}, {""}, {"."}, {"txt/../x"}};
    // Unknown, empty and path-like extensions all give the empty text.
    for (const auto& c : none)
    {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(Run("getAssociation", {Q(c.extension)}), "\"\"");
    }
}
} // namespace
