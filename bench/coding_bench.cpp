// Coding one counter report: shortening, splitting, the three codes and the counts per mL.
// A report takes about 0.2 s to arrive at 9600 baud; coding it must cost next to nothing.

#include "iso/IsoCoding.h"

#include <benchmark/benchmark.h>

namespace {

const QString kPrefix = QStringLiteral(
    "!S\r\n!LPR1,00:00:28.76,BP,RP,GP,LP,8,C,2.00,5.00,15.00,25.00,50.00,100.00,100.00,100.00,"
    "4446,908,51,13,0,0,0,0,20.00,03/26/04,12:05:03,LAB.TECH,22222222,CHECK,,");

void BM_CodeReportWithCounterCodes(benchmark::State& state) {
    const QString report = kPrefix + QStringLiteral("ISO Code: 19/17/14,\r");
    for (auto _ : state) {
        CodedRecord coded = codeCounterRecord(report, true, true);
        benchmark::DoNotOptimize(coded);
    }
}
BENCHMARK(BM_CodeReportWithCounterCodes);

void BM_CodeReportComputingCodes(benchmark::State& state) {
    const QString report = kPrefix + QStringLiteral(",\r");
    for (auto _ : state) {
        CodedRecord coded = codeCounterRecord(report);
        benchmark::DoNotOptimize(coded);
    }
}
BENCHMARK(BM_CodeReportComputingCodes);

void BM_GetIsoCode(benchmark::State& state) {
    const QString count = QStringLiteral("10424");
    const QString volume = QStringLiteral("20.00");
    for (auto _ : state) {
        QString code = Get_ISO_Code(count, volume);
        benchmark::DoNotOptimize(code);
    }
}
BENCHMARK(BM_GetIsoCode);

} // namespace
