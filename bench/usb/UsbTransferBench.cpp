// Bytes per second of 20 MB raw and PostScript sends to a printer that never throttles, one
// 512-byte block per bulk transfer against the transport's grouping, and the time of one NPAP
// question with its final timed-out read. A plain copy of the same bytes is the baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "FakeUsb.h"
#include "Npap.h"
#include "SystemLog.h"
#include "USBController.h"

namespace {

using qor::printers::USBController;
using qor::printers::USBPrinter;

constexpr std::size_t kJobSize = 20 * 1000 * 1000;

// Bytes of every value, so the PostScript path quotes about one byte in 28 as it would for
// binary image data.
const qor::core::Data& job() {
    static const qor::core::Data data = [] {
        qor::core::Data d(kJobSize);
        std::mt19937 random(42);
        for (auto& b : d) b = static_cast<std::uint8_t>(random());
        return d;
    }();
    return data;
}

struct Printer {
    std::shared_ptr<qor::usb::FakeBus> bus = std::make_shared<qor::usb::FakeBus>();
    std::shared_ptr<qor::usb::FakeDevice> device =
        qor::usb::FakeDevice::printer(u"Quorvan", u"Q4150C", u"SN1");
    const USBPrinter printer{"Quorvan", "Q4150C", "SN1"};
    Printer() {
        device->recordWrites = false;
        bus->devices.push_back(device);
    }
};

void BM_Copy(benchmark::State& state) {
    qor::core::Data copy(kJobSize);
    for (auto _ : state) {
        std::memcpy(copy.data(), job().data(), kJobSize);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kJobSize));
}

template <bool postScript>
void BM_Send(benchmark::State& state) {
    Printer p;
    for (auto _ : state) {
        // A fresh controller per send, as every printer operation makes one.
        USBController controller(p.bus);
        controller.setBlocksPerTransfer(static_cast<std::size_t>(state.range(0)));
        const auto result = postScript ? controller.sendDataAsPostScriptTo(job(), p.printer)
                                       : controller.sendDataRawTo(job(), p.printer);
        if (!result.sent) state.SkipWithError(result.error.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kJobSize));
    state.counters["transfers"] = benchmark::Counter(static_cast<double>(p.device->writeCount),
                                                     benchmark::Counter::kAvgIterations);
}

void BM_Question(benchmark::State& state) {
    Printer p;
    p.bus->realTime = true;
    const qor::core::Data reply(45, 'R');
    p.device->onWrite = [&](qor::usb::FakeDevice& d, std::span<const std::uint8_t>) {
        d.reads.push_back({reply});
    };
    const auto question = qor::printers::npap::productNameQuestionData();
    for (auto _ : state) {
        USBController controller(p.bus);
        benchmark::DoNotOptimize(controller.NPAPQuery(question, p.printer));
    }
}

}  // namespace

BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Send<false>)
    ->Name("BM_SendRaw")
    ->Arg(1)
    ->Arg(USBController::kDefaultBlocksPerTransfer)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Send<true>)
    ->Name("BM_SendPostScript")
    ->Arg(1)
    ->Arg(USBController::kDefaultBlocksPerTransfer)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Question)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The transport's log lines go nowhere, not into the machine's system log.
    qor::core::setSystemLogObserver([](std::string_view, std::string_view) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
