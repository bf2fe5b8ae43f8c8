// CPU time of a named parameter read through the mapper beside the raw
// register read it wraps, on the simulated bench with its timing switched off.
// Run from build/bin (it loads Qt5Nnp.dll from the working directory).
#include "Bench.h"
#include "Mapper.h"
#include "Spibridge.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

namespace {

struct Rig {
    Spibridge bridge;
    Mapper mapper{static_cast<DataInterface*>(&bridge)};
    uint16_t address = 0;

    Rig()
    {
        vbench::Bench& bench = vbench::Bench::Instance();
        bench.LoadPreset("rdx");
        bench.SetTimeScale(0);
        bridge.SetPlatineType(static_cast<PlatineType>(bench.Kind(0)));
        if (!bridge.Connect(0u) || !mapper.LoadConfiguration("Qt5Nnp.dll") || !mapper.LoadMapping("JUNO5_Params")) {
            std::cerr << "bench or mapping not available (run from build/bin)" << std::endl;
            std::exit(1);
        }
        ParameterMap map;
        mapper.ReturnMapping("JUNO5_Params", map);
        address = static_cast<uint16_t>(map.at("KGVPREC").RegisterAddress);
    }
};

Rig& TheRig()
{
    static Rig rig;
    return rig;
}

void BM_RawReadRegister16(benchmark::State& state)
{
    Rig& rig = TheRig();
    uint16_t value = 0;
    for (auto _ : state) {
        rig.bridge.ReadRegister16(rig.address, &value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_RawReadRegister16);

void BM_MapperReadRegister(benchmark::State& state)
{
    Rig& rig = TheRig();
    unsigned value = 0;
    for (auto _ : state) {
        rig.mapper.ReadRegister("KGVPREC", &value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_MapperReadRegister);

// What the sensor does for every named access: activate the group, then read.
void BM_MapperLoadMappingAndRead(benchmark::State& state)
{
    Rig& rig = TheRig();
    unsigned value = 0;
    for (auto _ : state) {
        rig.mapper.LoadMapping("JUNO5_Params");
        rig.mapper.ReadRegister("KGVPREC", &value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_MapperLoadMappingAndRead);

void BM_MapperReadEEProm(benchmark::State& state)
{
    Rig& rig = TheRig();
    unsigned value = 0;
    for (auto _ : state) {
        rig.mapper.ReadEEProm("KGVPREC", &value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_MapperReadEEProm);

// Deciphering and checking the whole document, as every label reader does.
void BM_LoadConfiguration(benchmark::State& state)
{
    Rig& rig = TheRig();
    Mapper mapper(static_cast<DataInterface*>(&rig.bridge));
    for (auto _ : state)
        benchmark::DoNotOptimize(mapper.LoadConfiguration("Qt5Nnp.dll"));
}
BENCHMARK(BM_LoadConfiguration)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
