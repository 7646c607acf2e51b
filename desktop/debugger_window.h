// "Debugger": registers and flags, the disassembly around PC with its
// breakpoint margin, a memory view and the internal RAM, and the run
// control, breakpoints and watchpoints by address or label. Everything is
// read and written through the session while the emulation thread is
// parked; the window follows the machine whoever ran or stopped it. A window
// of its own (no owner): it never stays above the main window.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <vector>

#include "session/debugger.h"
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
    // The machine was run, stopped or started elsewhere (the main window's
    // CPU menu, Open Folder): the views follow while the window is shown.
    void followMachine();
    // Breakpoints ("ADDR", a label, "interrupt", "halt") and watchpoints
    // ("ADDR[:LEN]", "(ADDR)[:LEN]"); false with the reason shown.
    bool addBreakpoint(const QString& text);
    bool addWatchpoint(const QString& text);
    // A vorna-asm -s symbol file; false with the reason shown.
    bool loadSymbols(const QString& path);
    QListWidget* pointList() const { return points; }
    QLineEdit* breakField() const { return breakEntry; }
    QLineEdit* watchField() const { return watchEntry; }
    const SymbolTable& symbols() const { return symbolTable; }
    // Whether a view's value changed in the last step (or run) of the machine.
    bool registerChanged(const QString& name) const;
    bool imemChanged(int address) const;
    bool memoryChanged(int row, int column) const;
    // Where the symbol file dialog opens.
    QString folder;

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
    QListWidget* points;
    QLineEdit* breakEntry;
    QLineEdit* watchEntry;
    SymbolTable symbolTable;
    // The values at the last stop and at the stop before, for the marks.
    struct Values {
        bool valid = false;
        uint32_t registers[8] = {};
        uint8_t imem[256] = {};
        uint32_t memoryStart = 0;
        uint8_t memory[16 * 16] = {};
    };
    Values lastStop, stopBefore;
    bool ranSinceStop = true;
    bool addPoint(const QString& text, bool watch);
    void showPoints();
    void removePoint();
    void chooseSymbols();
    std::vector<uint32_t> rows;  // address of each disassembly row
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
