// The log window, the key-table window, the Setting dialog and the About dialog.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QWidget>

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

// "Key Table": which host key presses which pocket key, lowest key code first.
class KeyTableWindow : public QWidget {
    Q_OBJECT
public:
    explicit KeyTableWindow(QWidget* owner);
    QTreeWidget* table() const { return rows; }

private:
    QTreeWidget* rows;
};

// The Speed and Frameskip fields as the dialog reads them at OK: a field
// that is not a number reads as 0; a value out of range (Speed 1-999 %,
// Frameskip 0-4) leaves its setting unchanged.
void applySettingFields(Session& session, const QString& speed, const QString& frameskip);

// "Setting...": Speed in percent and Frameskip, read from the session when
// it opens, written back at OK.
class SettingDialog : public QDialog {
    Q_OBJECT
public:
    SettingDialog(Session& session, QWidget* owner);
    QLineEdit* speedField() const { return speed; }
    QLineEdit* frameskipField() const { return frameskip; }

    void accept() override;

private:
    Session& session;
    QLineEdit* speed;
    QLineEdit* frameskip;
};

// "About...".
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* owner);
};

}  // namespace vorna::qt
