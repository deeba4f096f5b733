// The counter link's byte stream, delivered in arbitrary chunks, through the report reader and
// the ISO 4406 coding, as the bench and orvane-admin's "code" command use them.
//
// Input: the first byte chooses the chunk sizes (its bits seed a small generator), the second
// the run kind (diluted, sample run); the rest is what the serial line delivers.

#include "FuzzSupport.h"

#include "counter/CounterLink.h"
#include "iso/IsoCoding.h"
#include "seams/AppContext.h"

#include <QByteArray>
#include <cstdint>

namespace {

void codeReport(const QString& counterData, bool diluted, bool sampleRun) {
    const CodedRecord coded = codeCounterRecord(counterData, diluted, sampleRun);
    (void)coded.verdict();
    (void)coded.refusalMessage();
    // The record is its fields joined again (the count logs rely on it).
    if (coded.fields.join(QLatin1Char(',')) != coded.record)
        __builtin_trap();
    for (int i = 0; i + 1 < coded.fields.size(); ++i)
        (void)Get_ISO_Code(coded.fields.at(i), coded.fields.at(i + 1));
    const CounterCodeParts parts = splitCounterCodeText(coded.codeString);
    (void)parts;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint32_t chunkSeed = data[0] | 1u;
    const bool diluted = data[1] & 1;
    const bool sampleRun = data[1] & 2;
    const QByteArray stream(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    AppContext ctx;
    ctx.setDebugMode(true); // nothing is ever sent to a port
    CounterLink link(ctx);
    int reports = 0;
    QObject::connect(&link, &CounterLink::reportReceived, [&] {
        ++reports;
        codeReport(link.Counter_Data, diluted, sampleRun);
    });
    link.Counter_State = QStringLiteral("COUNTING");
    qsizetype at = 0;
    while (at < stream.size()) {
        chunkSeed = chunkSeed * 1103515245u + 12345u;
        const qsizetype chunk = qsizetype(1 + (chunkSeed >> 16) % 64);
        link.receive(stream.mid(at, chunk));
        at += chunk;
        if (link.Counter_Data.size() > CounterLink::kMaxCounterData + 2)
            __builtin_trap(); // the bound on text without a report must hold
    }
    // Whatever is left is also coded, as orvane-admin codes any line it is given.
    codeReport(QString::fromLatin1(stream), diluted, sampleRun);
    return 0;
}
