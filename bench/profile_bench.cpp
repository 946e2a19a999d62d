// What a profile read costs as the file grows: a value found behind many
// blank lines, and the key list of a section of many keys, each through the
// public call (file read included) and on the text alone. Google Benchmark
// fits the growth: it should come out as N.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "win16/host.h"
#include "win16/profile/ini_text.h"
#include "win16/windows.h"

namespace {

std::string BlankLines(std::size_t lines) {
    return std::string(lines, '\n') + "[Velvet Shadow]\nSpeed=70\n";
}

std::string ManyKeys(std::size_t keys) {
    std::string text = "[S]\n";
    for (std::size_t i = 0; i < keys; ++i) {
        text += "key" + std::to_string(i) + "=1\n";
    }
    return text;
}

// A profile file of its own for the public calls, removed at the end.
class ProfileOnDisk {
public:
    explicit ProfileOnDisk(const std::string& text) {
        char pattern[] = "/tmp/vs-profile-bench-XXXXXX";
        int fd = ::mkstemp(pattern);
        ::close(fd);
        path_ = pattern;
        std::ofstream(path_, std::ios::binary) << text;
        win16::SetProfilePath(path_);
    }
    ~ProfileOnDisk() {
        win16::SetProfilePath("");
        std::remove(path_.c_str());
    }

private:
    std::string path_;
};

void BM_FindBehindBlankLines(benchmark::State& state) {
    const std::string text = BlankLines(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(win16::ini::FindValue(text, "Velvet Shadow", "Speed"));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FindBehindBlankLines)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Complexity();

void BM_GetProfileIntBehindBlankLines(benchmark::State& state) {
    ProfileOnDisk file(BlankLines(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetProfileInt("Velvet Shadow", "Speed", 50));
    }
    state.SetComplexityN(state.range(0));
}
// The largest step stays below the largest profile that a read accepts.
BENCHMARK(BM_GetProfileIntBehindBlankLines)->RangeMultiplier(4)->Range(1 << 16, 1 << 23)->Complexity();

void BM_KeyNames(benchmark::State& state) {
    const std::string text = ManyKeys(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(win16::ini::KeyNames(text, "S"));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_KeyNames)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

void BM_GetProfileStringKeyList(benchmark::State& state) {
    ProfileOnDisk file(ManyKeys(static_cast<std::size_t>(state.range(0))));
    std::vector<char> buffer(16 << 20);
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetProfileString("S", nullptr, "", buffer.data(), static_cast<int>(buffer.size())));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GetProfileStringKeyList)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

}  // namespace

BENCHMARK_MAIN();
