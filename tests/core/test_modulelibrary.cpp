// Module libraries load once, from the build tree for a test program, and a
// missing library or symbol is a null answer, never a crash.
#include "modulelibrary.h"

#include <gtest/gtest.h>

TEST(ModuleLibrary, FindsTheModulesLibrariesAndRefusesWhatIsNotThere)
{
    struct
    {
        const char* file;
        const char* symbol;
        bool found;
    } cases[] = {
        {"libkro_audiorecorder.so", "kroStartAudioRecording", true},
        {"libkro_browserview.so", "kroNewBrowser", true},
        {"libkro_audiorecorder.so", "kroNewBrowser", false}, // the other library's entry
        {"libkro_nothing.so", "kroNewBrowser", false},
        {"../libkro_audiorecorder.so", "kroStartAudioRecording", false}, // the name is a bare file name
        {"", "kroNewBrowser", false},
    };
    for (const auto& c : cases)
        for (int twice = 0; twice < 2; ++twice) // the second ask comes from the cache
            EXPECT_EQ(ModuleLibrarySymbol(c.file, c.symbol) != nullptr, c.found) << c.file << " " << c.symbol;
    EXPECT_EQ(ModuleLibrarySymbol("libkro_audiorecorder.so", "kroStartAudioRecording"),
              ModuleLibrarySymbol("libkro_audiorecorder.so", "kroStartAudioRecording"));
}
