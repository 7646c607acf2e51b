#include "desktop/qt_host.h"

#include "session/debugger.h"

namespace vorna::qt {

QtHost::QtHost() {
    qRegisterMetaType<QRect>();
    qRegisterMetaType<PlinkActivity>();
}

// The signals are emitted on the caller's thread; every receiver connects
// them queued, so the caller never waits for the GUI thread.
void QtHost::logLine(const std::string& line) {
    emit lineLogged(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

void QtHost::speedText(const std::string& text) {
    emit speedChanged(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void QtHost::frameRateText(const std::string& text) {
    emit frameRateChanged(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void QtHost::plinkActivity(PlinkActivity activity) { emit plinkActivityChanged(activity); }

void QtHost::invalidateRect(const HostRect& rect) { emit repaintNeeded(toQRect(rect)); }

void QtHost::plinkStateChanged(bool running) { emit plinkChanged(running); }

void QtHost::debugStopped(const DebugStop& stop) {
    emit debugStop(QString::fromStdString(Debugger::stopText(stop, SymbolTable())));
}
void QtHost::machineWentOff() { emit machineOff(); }

}  // namespace vorna::qt
