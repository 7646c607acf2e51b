/*
 * Reduces the host battery's sysfs text files to a battery state: readHostBatteryState finds the
 * first supply of type Battery, and batteryStateFrom applies the thresholds.
 */
#include "desktop/battery.h"

#include <QDir>
#include <QFile>

namespace vorna::qt {

uint8_t batteryStateFrom(int capacity, const QString& level, const QString& status) {
    const bool charging = status == QLatin1String("Charging") || status == QLatin1String("Full");
    if (level == QLatin1String("Critical") && !charging) return 1;
    // Also reached when the level is critical but charging: at 3 % that gives 2, while an unknown
    // capacity (-1) gives 0.
    if (capacity >= 0 && capacity < 5) return 2;
    return 0;
}

namespace {

QString readSysfsText(const QString& path) {
    QFile file(path);
    // An unreadable file yields no text, which matches none of the words compared; as a capacity
    // it fails toInt and so counts as unknown.
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.read(64)).trimmed();
}

}  // namespace

uint8_t readHostBatteryState() {
    const QDir supplies(QStringLiteral("/sys/class/power_supply"));
    for (const QString& name : supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString base = supplies.filePath(name) + QLatin1Char('/');
        if (readSysfsText(base + QStringLiteral("type")) != QLatin1String("Battery")) continue;
        bool ok = false;
        const int capacity = readSysfsText(base + QStringLiteral("capacity")).toInt(&ok);
        return batteryStateFrom(ok ? capacity : -1, readSysfsText(base + QStringLiteral("capacity_level")),
                                readSysfsText(base + QStringLiteral("status")));
    }
    return 0;
}

}  // namespace vorna::qt
