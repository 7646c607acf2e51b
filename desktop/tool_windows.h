// The log window, the key-table window, the Setting dialog and the About dialog.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QSpinBox>
#include <QTreeWidget>
#include <QWidget>

#include "desktop/key_map.h"
#include "session/session.h"

namespace vorna::qt {

// "message": every log line of the run, the newest scrolled into view.
// Its close box only hides it.
class LogWindow : public QWidget {
    Q_OBJECT
public:
    explicit LogWindow(QWidget* owner);
    void addLine(const QString& line);
    QListWidget* list() const { return lines; }

private:
    QListWidget* lines;
};

// "Key Table": what the user types (a character, a PC key, an Alt combination)
// and the pocket key it presses.
class KeyTableWindow : public QWidget {
    Q_OBJECT
public:
    explicit KeyTableWindow(QWidget* owner);
    QTreeWidget* table() const { return rows; }
    // The mappings in force, one row each.
    void showRows(const std::vector<KeyRow>& keyRows);

private:
    QTreeWidget* rows;
};

// Speed 1-999 % and Frameskip 0-4 into the session; a value out of its
// range leaves its setting unchanged.
void applySettings(Session& session, int percent, int skipped);

// "Setting...": Speed in percent and Frameskip in spin boxes of their
// ranges, read from the session when it opens, written back at OK.
class SettingDialog : public QDialog {
    Q_OBJECT
public:
    SettingDialog(Session& session, QWidget* owner);
    QSpinBox* speedField() const { return speed; }
    QSpinBox* frameskipField() const { return frameskip; }

    void accept() override;

private:
    Session& session;
    QSpinBox* speed;
    QSpinBox* frameskip;
};

// "About VORNA": the version, the Qt version and the program folder.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(const QString& programFolder, QWidget* owner);
};

}  // namespace vorna::qt
