#pragma once

// Figures of a process and everything it started, read from /proc (Linux).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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

// The parent of every process now running.
inline std::map<int, int> ParentsOfAll() {
    std::map<int, int> parent;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        const auto fields = StatFields(std::stoi(name));
        if (fields.size() > 1)
            parent[std::stoi(name)] = std::stoi(fields[1]);
    }
    return parent;
}

inline std::vector<int> TreeOf(int root, const std::map<int, int>& parent) {
    std::vector<int> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, ppid] : parent)
            if (ppid == tree[i])
                tree.push_back(pid);
    return tree;
}

// Every process below (and including) root.
inline std::vector<int> ProcessTree(int root) {
    return TreeOf(root, ParentsOfAll());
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

// The processes of the tree at `root`, leaving out the trees of `skip`.
inline std::vector<int> TreeWithout(int root, const std::vector<int>& skip) {
    const auto parent = ParentsOfAll(); // one walk of /proc
    std::vector<int> skipped;
    for (const int pid : skip) {
        const auto tree = TreeOf(pid, parent);
        skipped.insert(skipped.end(), tree.begin(), tree.end());
    }
    std::vector<int> kept;
    for (const int pid : TreeOf(root, parent))
        if (std::find(skipped.begin(), skipped.end(), pid) == skipped.end())
            kept.push_back(pid);
    return kept;
}

// User and system CPU seconds of a process, with those of the children it has reaped:
// a child that ends moves its seconds to its parent, so a tree's sum never falls when one
// of its processes ends. Negative when the process is gone.
inline double ProcessCpuSeconds(int pid) {
    const auto fields = StatFields(pid);
    if (fields.size() <= 14)
        return -1;
    double ticks = 0;
    for (int field = 11; field <= 14; ++field) // utime, stime, cutime, cstime
        ticks += std::stod(fields[std::size_t(field)]);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The CPU a process tree spends, read from its processes' own stat files. Walking /proc
// to find the tree costs the measuring process milliseconds of CPU, so the tree is found
// once, and again only between windows, when a window is over.
class TreeCpu {
public:
    // The tree at `root`, leaving out the trees of `skip`.
    explicit TreeCpu(int root, std::vector<int> skip = {}) : root_(root), skip_(std::move(skip)) {
        pids_ = TreeWithout(root_, skip_);
    }

    // CPU seconds the tree spent while `wait` ran. A process that joined the tree meanwhile
    // counts all of its seconds (it began inside the window); one that ended was reaped by
    // its parent in the tree, which now holds its seconds. None when the root itself ended
    // (its seconds went to a parent outside the tree), or a tree left out did (its seconds
    // went to a parent inside).
    template <typename Wait> std::optional<double> SpentDuring(const Wait& wait) {
        std::vector<int> skipped;
        for (const int pid : skip_)
            if (ProcessCpuSeconds(pid) >= 0)
                skipped.push_back(pid);
        const double before = Sum(pids_);
        wait();
        const bool rootEnded = ProcessCpuSeconds(root_) < 0;
        if (rootEnded || std::any_of(skipped.begin(), skipped.end(),
                                     [](int pid) { return ProcessCpuSeconds(pid) < 0; })) {
            pids_ = rootEnded ? std::vector<int>{} : TreeWithout(root_, skip_);
            return std::nullopt;
        }
        double after = Sum(pids_);
        const auto now = TreeWithout(root_, skip_);
        for (const int pid : now)
            if (std::find(pids_.begin(), pids_.end(), pid) == pids_.end()) {
                after += std::max(0.0, ProcessCpuSeconds(pid));
                ++joined_;
            }
        for (const int pid : pids_)
            if (std::find(now.begin(), now.end(), pid) == now.end())
                ++left_;
        pids_ = now;
        return after - before;
    }

    // Processes that joined and left the tree over all windows so far.
    int Joined() const { return joined_; }
    int Left() const { return left_; }

private:
    // The tree's own process (the measuring one, when it is the root) is read last, so
    // that the reads of the others fall outside a window that ends here.
    static double Sum(const std::vector<int>& pids) {
        double total = 0;
        for (auto it = pids.rbegin(); it != pids.rend(); ++it)
            total += std::max(0.0, ProcessCpuSeconds(*it));
        return total;
    }

    int root_;
    std::vector<int> skip_;
    std::vector<int> pids_;
    int joined_ = 0;
    int left_ = 0;
};

inline double TreeRssMiB(int root) {
    double kb = 0;
    for (const int pid : ProcessTree(root))
        kb += ProcKiB(pid, "status", "VmRSS:");
    return kb / 1024;
}

// PSS of the tree, leaving out the trees of `skip`; prints each process. A process that has
// ended but is not yet reaped (or is gone by the time it is read) holds no memory and has
// no command line: it is left out, and counted.
inline double TreePssMiB(int root, const std::vector<int>& skip, const char* label) {
    double kb = 0;
    int ended = 0;
    for (const int pid : TreeWithout(root, skip)) {
        const auto fields = StatFields(pid);
        if (fields.empty() || fields[0] == "Z" || fields[0] == "X") {
            ++ended;
            continue;
        }
        std::string name, type;
        std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
        for (std::string arg; std::getline(cmd, arg, '\0');) {
            if (name.empty())
                name = arg.substr(arg.rfind('/') + 1);
            if (arg.rfind("--type=", 0) == 0)
                type = arg.substr(7);
        }
        if (name.empty()) // a process that set no command line: its name as the kernel keeps it
            std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
        const double pss = ProcKiB(pid, "smaps_rollup", "Pss:");
        kb += pss;
        std::printf("  %s pid %d %s %s: %.1f MiB\n", label, pid, name.c_str(), type.c_str(),
                    pss / 1024);
    }
    if (ended > 0)
        std::printf("  %s: %d ended, not yet reaped, left out\n", label, ended);
    return kb / 1024;
}

} // namespace tarmaq::test
