#pragma once
// The benchmarks' memory figures, read from the kernel's view of this process.
#include <QtGlobal>

#include <fstream>
#include <string>

// A "Vm...:" line of /proc/self/status in KiB (VmRSS: now, VmHWM: peak); 0 when absent.
inline quint64 ProcStatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string key(field);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stoull(line.substr(key.size()));
    return 0;
}

inline quint64 PeakRssKiB()
{
    return ProcStatusKiB("VmHWM:");
}

// Resetting the peak lets each run report its own.
inline void ResetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}
