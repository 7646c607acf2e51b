// "Debugger": registers and flags, the disassembly around PC with its
// breakpoint margin, a memory view and the internal RAM, and the run
// control. Everything is read and written through the session while the
// emulation thread is parked; the window follows the machine when a hit
// stops it.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <vector>

#include "session/session.h"

namespace vorna::qt {

class DebuggerWindow : public QWidget {
    Q_OBJECT
public:
    DebuggerWindow(Session& session, QWidget* owner);

    // Reads the machine into every view.
    void refresh();
    // A hit stopped the machine: shows why and the state, and comes to the front.
    void followStop(const QString& why);

    void step();
    void stepOver();
    void runToCursor();
    void continueRun();
    void stopRun();
    // The disassembly from address on.
    void showCode(uint32_t address);

    // Column 0 of the disassembly is the margin: a click there toggles the
    // line's breakpoint.
    QTableWidget* disassembly() const { return code; }
    QTableWidget* memoryView() const { return memory; }
    QTableWidget* imemView() const { return imem; }
    // PC, BA, I, X, Y, U, S, F.
    QLineEdit* registerField(const QString& name) const { return registers.value(name); }
    QLabel* stopLabel() const { return status; }
    QPushButton* continueButton() const { return buttons[3]; }
    // The address of a disassembly row.
    uint32_t rowAddress(int row) const { return row >= 0 && static_cast<size_t>(row) < rows.size() ? rows[row] : 0; }

signals:
    // The window ran or stopped the machine, or a hit stopped it.
    void runStateChanged();

private:
    Session& session;
    QHash<QString, QLineEdit*> registers;
    QCheckBox* carry;
    QCheckBox* zero;
    QTableWidget* code;
    QLineEdit* codeAddress;
    QTableWidget* memory;
    QLineEdit* memoryAddress;
    QComboBox* follow;
    QTableWidget* imem;
    QLabel* status;
    QPushButton* buttons[5] = {};
    std::vector<uint32_t> rows;   // address of each disassembly row
    uint32_t codeStart = 0;
    bool pinned = false;  // the listing stays where showCode put it
    uint32_t memoryStart = 0;
    bool filling = false;

    void resume();
    void editRegister(const QString& name);
    void editFlag(QCheckBox* box, const char* name);
    void editMemory(int row, int column);
    void editImem(int row, int column);
    void clickCode(int row, int column);
};

}  // namespace vorna::qt
