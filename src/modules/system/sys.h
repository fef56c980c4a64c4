// The object of kro.System: machine and system facts, displays, volumes, the
// master volume, and starting programs. It keeps no state, so any thread
// may use it.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

struct displayMode_s
{
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t refreshRate;
};

class Sys
{
public:
    virtual ~Sys() = default;

    wxString get_computerCompany();
    wxString get_computerName();
    wxString get_computerOwner();
    int32_t get_CPUSpeed(); // the rated clock; -1 when the system does not tell
    bool get_isAdmin();
    wxString get_language();
    wxString get_localTime();
    wxString get_verString();
    wxString get_macVerString() { return get_verString(); }
    wxString get_verStringDetail();
    wxString get_macVerStringDetail() { return get_verStringDetail(); }
    int32_t get_RAMSize();
    void exec(const wxString& path);
    wxString execStdOut(const wxString& commandLine);

    // Displays; -1 and empty results without a display.
    int32_t get_screenWidth();
    int32_t get_screenHeight();
    bool getResolution(displayMode_s& mode); // width, height and bits per pixel
    std::vector<displayMode_s> getDisplayModes();
    wxString setResolution(int32_t width, int32_t height, int32_t bitsPerPixel,
                           int32_t refreshRate);

    // Volumes by index from 1, the start-up volume first.
    int32_t getNumberOfVolumes();
    wxString getVolumeName(int32_t index);
    int32_t getFreeSpace(const wxString& index) { return GetDriveSpace(index, true); }
    int32_t getTotalSpace(const wxString& index) { return GetDriveSpace(index, false); }
    int32_t GetDriveSpace(const wxString& index, bool free);

    // 0 to 65535; volumes up to 65 mute.
    int32_t getMasterVolume();
    void setMasterVolume(int32_t volume);

    // Bytes as KiB in 32 bits, saturating instead of wrapping.
    static int32_t KiB(uint64_t bytes);
    // The first "cpu MHz" of /proc/cpuinfo text, rounded down; -1 without one.
    static int32_t CpuMHz(const std::string& cpuinfo);
    // The rated clock in whole MHz as the files below root ("" for this
    // machine's own) tell it: cpufreq's base frequency, else its highest,
    // else /proc/cpuinfo's current one; -1 when none does.
    static int32_t CpuMHzBelow(const std::string& root);
    // What the opener receives for a path: never an option.
    static std::string OpenerArgument(const std::string& path);
};
