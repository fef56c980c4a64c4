// The mounted volumes, in the order of the mount table: the start-up
// volume "/" first, then each disk and network volume once (by its
// source). Pseudo file systems, and mounts of single files, are no volumes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Volume
{
    std::string mountPoint;
    std::string name; // the file-system label, else the mount point
};

std::vector<Volume> MountedVolumes(const std::string& mountTable = "/proc/self/mounts",
                                   const std::string& labelFolder = "/dev/disk/by-label");

// Free space (for unprivileged users) and capacity in bytes; false when the
// volume cannot be read.
bool VolumeSpace(const std::string& mountPoint, uint64_t& freeBytes, uint64_t& totalBytes);
