// The desktop's host: hands what the core reports to the GUI thread without
// waiting (queued signals), whichever thread reports it.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include "host/host.h"

namespace vorna::qt {

class QtHost : public QObject, public Host {
    Q_OBJECT
public:
    QtHost();

    void logLine(const std::string& line) override;
    void speedText(const std::string& text) override;
    void frameRateText(const std::string& text) override;
    void plinkActivity(PlinkActivity activity) override;
    void invalidateRect(const HostRect& rect) override;
    void plinkStateChanged(bool running) override;
    void debugStopped(const DebugStop& stop) override;
    void machineWentOff() override;

signals:
    // Delivered on the thread the host lives on (the GUI thread), queued.
    void lineLogged(const QString& line);
    void speedChanged(const QString& text);
    void frameRateChanged(const QString& text);
    void plinkActivityChanged(vorna::PlinkActivity activity);
    void repaintNeeded(const QRect& rect);
    void plinkChanged(bool running);
    // The debugger stopped the machine; why, as a line of text.
    void debugStop(const QString& why);
    void machineOff();
};

// A host rectangle (right and bottom exclusive) as a QRect.
inline QRect toQRect(const HostRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace vorna::qt
