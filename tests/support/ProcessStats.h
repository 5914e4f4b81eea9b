#pragma once

// Figures of a process and everything it started, read from /proc (Linux).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarmaq::test {

// The fields of /proc/<pid>/stat after the command name.
inline std::vector<std::string> StatFields(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos || close + 2 > line.size())
        return fields;
    std::istringstream rest(line.substr(close + 2));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// Every process below (and including) root.
inline std::vector<int> ProcessTree(int root) {
    std::map<int, int> parent;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        const auto fields = StatFields(std::stoi(name));
        if (fields.size() > 1)
            parent[std::stoi(name)] = std::stoi(fields[1]);
    }
    std::vector<int> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, ppid] : parent)
            if (ppid == tree[i])
                tree.push_back(pid);
    return tree;
}

// A "Key: value kB" figure of /proc/<pid>/<file>, in KiB.
inline double ProcKiB(int pid, const char* file, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string name; in >> name;) {
        if (name == key) {
            double value = 0;
            in >> value;
            return value;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return 0;
}

// User and system CPU seconds of the whole tree.
// The processes of the tree at `root`, leaving out the trees of `skip`.
inline std::vector<int> TreeWithout(int root, const std::vector<int>& skip) {
    std::vector<int> skipped;
    for (const int pid : skip) {
        const auto tree = ProcessTree(pid);
        skipped.insert(skipped.end(), tree.begin(), tree.end());
    }
    std::vector<int> kept;
    for (const int pid : ProcessTree(root))
        if (std::find(skipped.begin(), skipped.end(), pid) == skipped.end())
            kept.push_back(pid);
    return kept;
}

// User and system CPU seconds of the tree, leaving out the trees of `skip`.
inline double TreeCpuSeconds(int root, const std::vector<int>& skip = {}) {
    const double ticks = double(sysconf(_SC_CLK_TCK));
    double total = 0;
    for (const int pid : TreeWithout(root, skip)) {
        const auto fields = StatFields(pid);
        if (fields.size() > 12)
            total += (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
    }
    return total;
}

inline double TreeRssMiB(int root) {
    double kb = 0;
    for (const int pid : ProcessTree(root))
        kb += ProcKiB(pid, "status", "VmRSS:");
    return kb / 1024;
}

// PSS of the tree, leaving out the trees of `skip`; prints each process.
inline double TreePssMiB(int root, const std::vector<int>& skip, const char* label) {
    double kb = 0;
    for (const int pid : TreeWithout(root, skip)) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/cmdline");
        std::string name;
        std::getline(comm, name, '\0');
        const double before = kb;
        kb += ProcKiB(pid, "smaps_rollup", "Pss:");
        std::string type;
        std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
        for (std::string arg; std::getline(cmd, arg, '\0');)
            if (arg.rfind("--type=", 0) == 0)
                type = arg.substr(7);
        std::printf("  %s pid %d %s %s: %.1f MiB\n", label, pid, name.substr(name.rfind('/') + 1).c_str(),
                    type.c_str(), (kb - before) / 1024);
    }
    return kb / 1024;
}

} // namespace tarmaq::test
