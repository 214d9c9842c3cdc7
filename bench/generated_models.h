#pragma once
// Model folders that the benchmarks generate once into the temporary folder and reuse by later
// runs. Each is written in a child process, so that the float weights it is made from never count
// in the benchmark's own peak memory.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace tolvane::bench {

// <temp>/tolvane-bench-models/<name>, written by `write` unless a complete one is there already.
inline std::filesystem::path generated_model_folder(const std::string& name,
                                                    const std::function<void(const std::filesystem::path&)>& write) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "tolvane-bench-models" / name;
    if (std::filesystem::exists(path / "complete")) return path;
    const pid_t child = fork();
    if (child == 0) {
        std::filesystem::create_directories(path);
        write(path);
        std::ofstream(path / "complete") << "ok\n";
        std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "generating %s failed\n", name.c_str());
    return path;
}

}  // namespace tolvane::bench
