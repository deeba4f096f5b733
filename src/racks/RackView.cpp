/*
 * Works out a tile's colours, the header text and the padded lab number from plain values.
 */
#include "racks/RackView.h"

TileColours tileColours(const QString& status, const QString& priority, int runNo,
                        bool positionSelected, bool statusUnchanged) {
    constexpr Rgb panel{44, 61, 77};
    // Checked in order. NORMAL on run 1 is green; RUSH, CRITICAL and URGENT keep their colour on
    // any run; any other READY sample on run 2 or more is yellow.
    if (status == QLatin1String("READY")) {
        if (priority == QLatin1String("NORMAL") && runNo == 1)
            return {{65, 203, 81}, panel};
        if (priority == QLatin1String("RUSH"))
            return {{250, 79, 176}, panel};
        if (priority == QLatin1String("CRITICAL"))
            return {{255, 165, 0}, panel};
        if (priority == QLatin1String("URGENT"))
            return {{230, 0, 0}, panel};
        if (runNo >= 2)
            return {{249, 254, 101}, panel};
        return {panel, panel};
    }
    if (status == QLatin1String("DONE")) {
        if (positionSelected && statusUnchanged)
            return {{23, 49, 74}, panel};
        return {{187, 187, 187}, panel};
    }
    return {panel, {91, 101, 110}};
}

QString rackHeaderText(const QString& rackDesc) {
    const QString trimmed = rackDesc.trimmed();
    if (trimmed.size() > 15)
        return trimmed.left(15) + QStringLiteral("...");
    // Fifteen characters or fewer returns the text untrimmed.
    return rackDesc;
}

QString paddedLabNumber(const QString& entry) {
    // "123" gives "00000123"; more than eight digits keep the last eight.
    return (QStringLiteral("00000000") + entry).right(8);
}
