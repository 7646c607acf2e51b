/*
 * Shows registers, disassembly, memory and internal RAM in one window and turns clicks and edits
 * into debugger calls. refresh is the hub: it copies the state inside one whileParked call, then
 * paints from the copy. session.debugger() and session.machine() are reached only inside
 * whileParked. The filling flag keeps the cell changes refresh makes itself from coming back as
 * edits. Two snapshots, lastStop and stopBefore, give the red marks, and ranSinceStop decides when
 * the first becomes the second. pinned holds the listing at a chosen address until followMachine,
 * followStop or resume clears it.
 */
#include "desktop/debugger_window.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>

#include "session/debug_commands.h"

namespace vorna::qt {

namespace {

constexpr int codeRows = 32;
constexpr int memoryRows = 16;
// The order is shared: registerDigits, the values array in refresh and the registers saved with a
// stop use the same index, so a register added or moved here must change in all of them.
const char* const registerNames[] = {"PC", "BA", "I", "X", "Y", "U", "S", "F"};
const int registerDigits[] = {5, 4, 4, 5, 5, 5, 5, 2};
// Index k picks followedValues[k] in refresh; with entry 0 the memory view stays where it is.
const char* const followChoices[] = {"(none)", "PC", "X", "Y", "U", "S"};

// Pads with zeros but never cuts: 0x1F with 4 digits gives 001F, and a value that needs more
// digits comes out longer.
QString hexText(uint32_t value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

bool hexValue(const QString& text, uint32_t& value) { return parseHex(text.trimmed().toStdString(), value); }

QTableWidgetItem* fixedItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// A value changed by the last step: red and bold.
void markChanged(QTableWidgetItem* item, bool changed) {
    // An unchanged value needs no reset, because refresh makes new items each time and they start
    // with the plain look.
    if (!changed) return;
    item->setForeground(QBrush(QColor(200, 0, 0)));
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
}

// The look of markChanged for the register fields, which are line edits and take a style sheet;
// the two have to be kept alike by hand.
const QString changedStyle = QStringLiteral("color: rgb(200, 0, 0); font-weight: bold;");

// The column count comes from the headers, so the memory table, made with none, has no columns
// until the constructor sets 17. The owner becomes the Qt parent, which deletes the table.
QTableWidget* table(QWidget* owner, int rowCount, const QStringList& headers) {
    auto* t = new QTableWidget(rowCount, static_cast<int>(headers.size()), owner);
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->setVisible(false);
    t->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows as high as the text, so that an 800 x 600 screen shows many.
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(QFontMetrics(t->font()).height() + 4);
    return t;
}

}  // namespace

// Builds and connects the widgets without reading the machine: values appear with the first
// refresh. The widgets have this window as their Qt parent, directly or through a box, and are
// deleted with it.
DebuggerWindow::DebuggerWindow(Session& session, QWidget* owner)
    : QWidget(nullptr, Qt::Window),
      session(session),
      carry(new QCheckBox(QStringLiteral("C"), this)),
      zero(new QCheckBox(QStringLiteral("Z"), this)),
      code(table(this, codeRows,
                 {QString(), QStringLiteral("Address"), QStringLiteral("Bytes"), QStringLiteral("Instruction")})),
      codeAddress(new QLineEdit(this)),
      memory(table(this, memoryRows, {})),
      memoryAddress(new QLineEdit(this)),
      follow(new QComboBox(this)),
      imem(table(this, 256, {QStringLiteral("Address"), QStringLiteral("Name"), QStringLiteral("Value")})),
      status(new QLabel(this)),
      points(new QListWidget(this)),
      breakEntry(new QLineEdit(this)),
      watchEntry(new QLineEdit(this)) {
    // The main window ends it; without an owner it is a window of its own.
    (void)owner;
    setWindowTitle(QStringLiteral("Debugger"));
    setObjectName(QStringLiteral("debugger"));

    auto* registerBox = new QGroupBox(QStringLiteral("Registers"), this);
    auto* registerGrid = new QGridLayout(registerBox);
    // The name serves as object name, as key in registers and as argument of editRegister. The
    // lambda copies it, because the local is gone by the time the signal comes.
    for (size_t k = 0; k < std::size(registerNames); ++k) {
        const QString name = QString::fromLatin1(registerNames[k]);
        auto* field = new QLineEdit(registerBox);
        field->setObjectName(name);
        field->setMaxLength(registerDigits[k]);
        registers.insert(name, field);
        registerGrid->addWidget(new QLabel(name, registerBox), static_cast<int>(k), 0);
        registerGrid->addWidget(field, static_cast<int>(k), 1);
        connect(field, &QLineEdit::editingFinished, this, [this, name] { editRegister(name); });
    }
    auto* flags = new QHBoxLayout;
    flags->addWidget(carry);
    flags->addWidget(zero);
    registerGrid->addLayout(flags, static_cast<int>(std::size(registerNames)), 0, 1, 2);
    // Connected to clicked and not to toggled: setChecked in refresh emits toggled when a flag
    // differs, but not clicked, so a repaint does not write the flags back.
    connect(carry, &QCheckBox::clicked, this, [this] { editFlag(carry, "C"); });
    connect(zero, &QCheckBox::clicked, this, [this] { editFlag(zero, "Z"); });

    code->setEditTriggers(QAbstractItemView::NoEditTriggers);
    code->setSelectionBehavior(QAbstractItemView::SelectRows);
    code->horizontalHeader()->setStretchLastSection(true);
    code->setColumnWidth(0, 28);
    {
        const QFontMetrics digits(code->font());
        // Widths are measured from sample strings in the table's own font, here a five-digit
        // address and five instruction bytes, so they follow the system's fixed font.
        code->setColumnWidth(1, digits.horizontalAdvance(QStringLiteral("C0000")) + 12);
        code->setColumnWidth(2, digits.horizontalAdvance(QStringLiteral("00 00 00 00 00")) + 12);
    }
    connect(code, &QTableWidget::cellClicked, this, &DebuggerWindow::clickCode);
    codeAddress->setPlaceholderText(QStringLiteral("address"));
    connect(codeAddress, &QLineEdit::returnPressed, this, [this] {
        uint32_t a = 0;
        // Only 20-bit addresses, 0 to FFFFF, are taken; other input leaves the listing as it is.
        if (hexValue(codeAddress->text(), a) && a < 0x100000) showCode(a);
    });

    QStringList memoryHeaders;
    for (int k = 0; k < 16; ++k) memoryHeaders << hexText(static_cast<uint32_t>(k), 1);
    memoryHeaders << QStringLiteral("Text");
    // Sixteen byte columns and one for the text. A byte's column number is its offset in the row,
    // which memoryChanged and editMemory rely on. The vertical header, hidden by table(), is shown
    // again because it carries the row addresses.
    memory->setColumnCount(17);
    memory->setHorizontalHeaderLabels(memoryHeaders);
    memory->verticalHeader()->setVisible(true);
    {
        const QFontMetrics digits(memory->font());
        const int byteWidth = digits.horizontalAdvance(QStringLiteral("00")) + 8;
        for (int k = 0; k < 16; ++k) memory->setColumnWidth(k, byteWidth);
        memory->setColumnWidth(16, digits.horizontalAdvance(QStringLiteral("0123456789ABCDEF")) + 12);
        memory->verticalHeader()->setMinimumWidth(digits.horizontalAdvance(QStringLiteral("C0000")) + 8);
        imem->setColumnWidth(0, digits.horizontalAdvance(QStringLiteral("Address")) + 12);
        imem->setColumnWidth(1, digits.horizontalAdvance(QStringLiteral("Name")) + 12);
        imem->setColumnWidth(2, digits.horizontalAdvance(QStringLiteral("Value")) + 12);
        imem->setMinimumWidth(imem->columnWidth(0) + imem->columnWidth(1) + imem->columnWidth(2) + 24);
    }
    // cellChanged is emitted for setItem as well as for typing, so refresh sets filling first and
    // editMemory returns while it is set. The same holds for editImem.
    connect(memory, &QTableWidget::cellChanged, this, &DebuggerWindow::editMemory);
    memoryAddress->setPlaceholderText(QStringLiteral("address"));
    connect(memoryAddress, &QLineEdit::returnPressed, this, [this] {
        uint32_t a = 0;
        if (hexValue(memoryAddress->text(), a) && a < 0x100000) {
            memoryStart = a;
            // Without this a followed register would overwrite memoryStart again in refresh. The
            // explicit refresh after it is needed too: if entry 0 is already chosen,
            // setCurrentIndex emits nothing.
            follow->setCurrentIndex(0);
            refresh();
        }
    });
    // The first addItem selects entry 0 and emits currentIndexChanged, so the choices go in before
    // the connect; otherwise refresh would run with the window half built.
    for (const char* choice : followChoices) follow->addItem(QString::fromLatin1(choice));
    connect(follow, &QComboBox::currentIndexChanged, this, [this] { refresh(); });

    connect(imem, &QTableWidget::cellChanged, this, &DebuggerWindow::editImem);

    // labels, tips, keys and actions run in parallel: entry k of each makes one button, and the
    // key named in a label has to match the one in keys.
    const char* labels[5] = {"Step (F7)", "Step Over (F8)", "Run to Cursor (F4)", "Continue (F5)", "Stop (F6)"};
    const char* tips[5] = {"One instruction", "One instruction; a CALL runs until it returns",
                           "Run until PC reaches the selected line", "Run until a breakpoint or watchpoint",
                           "Stop the machine between two instructions"};
    const Qt::Key keys[5] = {Qt::Key_F7, Qt::Key_F8, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6};
    void (DebuggerWindow::*actions[5])() = {&DebuggerWindow::step, &DebuggerWindow::stepOver,
                                            &DebuggerWindow::runToCursor, &DebuggerWindow::continueRun,
                                            &DebuggerWindow::stopRun};
    auto* buttonRow = new QHBoxLayout;
    for (int k = 0; k < 5; ++k) {
        buttons[k] = new QPushButton(QString::fromLatin1(labels[k]), this);
        buttons[k]->setShortcut(QKeySequence(keys[k]));
        buttons[k]->setToolTip(QString::fromLatin1(tips[k]));
        connect(buttons[k], &QPushButton::clicked, this, actions[k]);
        buttonRow->addWidget(buttons[k]);
    }

    // Breakpoints and watchpoints by address or label.
    breakEntry->setPlaceholderText(QStringLiteral("break at: address, label, interrupt or halt"));
    breakEntry->setToolTip(
        QStringLiteral("C0010, 0xC0010, a label of the symbol file, interrupt or halt; Enter adds it"));
    watchEntry->setPlaceholderText(QStringLiteral("watch: ADDR[:LEN] or (ADDR)[:LEN]"));
    watchEntry->setToolTip(
        QStringLiteral("Stop when an instruction changes a byte of ADDR .. ADDR+LEN-1 (LEN in hex); "
                       "(ADDR): internal RAM; Enter adds it"));
    // The entry is cleared only after success, so that a mistyped address or label stays there to
    // be corrected. watchEntry works the same way.
    connect(breakEntry, &QLineEdit::returnPressed, this, [this] {
        if (addBreakpoint(breakEntry->text())) breakEntry->clear();
    });
    connect(watchEntry, &QLineEdit::returnPressed, this, [this] {
        if (addWatchpoint(watchEntry->text())) watchEntry->clear();
    });
    auto* removeButton = new QPushButton(QStringLiteral("&Remove"), this);
    removeButton->setToolTip(QStringLiteral("Remove the selected breakpoint or watchpoint"));
    connect(removeButton, &QPushButton::clicked, this, &DebuggerWindow::removePoint);
    auto* symbolsButton = new QPushButton(QStringLiteral("S&ymbols..."), this);
    symbolsButton->setToolTip(QStringLiteral("Load a symbol file written by vorna-asm -s: labels for addresses"));
    connect(symbolsButton, &QPushButton::clicked, this, &DebuggerWindow::chooseSymbols);
    points->setToolTip(QStringLiteral("The breakpoints and watchpoints"));
    points->setMaximumHeight(64);
    auto* pointBar = new QHBoxLayout;
    pointBar->addWidget(breakEntry, 1);
    pointBar->addWidget(watchEntry, 1);
    pointBar->addWidget(removeButton);
    pointBar->addWidget(symbolsButton);

    auto* codeSide = new QVBoxLayout;
    codeSide->addWidget(codeAddress);
    codeSide->addWidget(code, 1);
    auto* memorySide = new QVBoxLayout;
    auto* memoryBar = new QHBoxLayout;
    memoryBar->addWidget(memoryAddress);
    memoryBar->addWidget(new QLabel(QStringLiteral("follow"), this));
    memoryBar->addWidget(follow);
    memorySide->addLayout(memoryBar);
    memorySide->addWidget(memory, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(registerBox);
    top->addLayout(codeSide, 2);
    top->addWidget(imem, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttonRow);
    layout->addWidget(status);
    layout->addLayout(top, 2);
    layout->addLayout(pointBar);
    layout->addWidget(points);
    layout->addLayout(memorySide, 1);
    // Within an 800 x 600 screen, frame included.
    resize(780, 560);
}

// Finds the register's index by name and compares the last two stops there. The result is false
// for an unknown name and until a second stop gives something to compare with.
bool DebuggerWindow::registerChanged(const QString& name) const {
    for (size_t k = 0; k < std::size(registerNames); ++k)
        if (name == QLatin1String(registerNames[k]))
            return stopBefore.valid && lastStop.registers[k] != stopBefore.registers[k];
    return false;
}

bool DebuggerWindow::imemChanged(int address) const {
    return stopBefore.valid && address >= 0 && address < 256 && lastStop.imem[address] != stopBefore.imem[address];
}

bool DebuggerWindow::memoryChanged(int row, int column) const {
    if (!stopBefore.valid || row < 0 || row >= memoryRows || column < 0 || column >= 16) return false;
    // The byte at the same address in the view of the stop before, when it showed it.
    const uint32_t address = (lastStop.memoryStart + static_cast<uint32_t>(row * 16 + column)) & 0xFFFFF;
    // The two views may start at different addresses, as when they follow a register. With the old
    // view at C0000 and the new one at C0010, the first byte is compared with old offset 10 (hex).
    // With the old view at C0020 the offset wraps to FFFF0, beyond the saved bytes, and the byte
    // counts as unchanged.
    const uint32_t offset = (address - stopBefore.memoryStart) & 0xFFFFF;
    if (offset >= sizeof stopBefore.memory) return false;
    return lastStop.memory[row * 16 + column] != stopBefore.memory[offset];
}

void DebuggerWindow::followMachine() {
    // Noted before the visibility test, so that a run made while the window is hidden still starts
    // a new comparison at the next stop.
    if (session.running()) ranSinceStop = true;
    if (!isVisible()) return;
    status->setText(session.running() ? QStringLiteral("running") : QStringLiteral("stopped"));
    pinned = false;
    refresh();
}

namespace {

using AddPoint = bool (*)(Debugger&, const std::string&, const SymbolTable&, int&, std::string&);

}  // namespace

// Common path of both kinds of point. The result tells the entry fields whether to clear
// themselves; the status line gets the new id or the reason for the failure.
bool DebuggerWindow::addPoint(const QString& text, bool watch) {
    const AddPoint add = watch ? &addWatch : &addBreak;
    const QString kind = watch ? QStringLiteral("watchpoint") : QStringLiteral("breakpoint");
    const std::string typed = text.trimmed().toStdString();
    int id = 0;
    std::string error;
    bool ok = false;
    // The lambda writes ok, id and error by reference and they are read right below, so this
    // relies on whileParked running it to its end before returning.
    session.whileParked([&] { ok = add(session.debugger(), typed, symbolTable, id, error); });
    // The command can report success and still leave id at 0. That counts as a failure here and
    // gets a message of its own.
    if (ok && id == 0) error = "no " + kind.toStdString() + " could be set at '" + typed + "'";
    status->setText(ok && id != 0 ? QStringLiteral("%1 %2 set").arg(kind).arg(id) : QString::fromStdString(error));
    showPoints();
    refresh();
    return ok && id != 0;
}

bool DebuggerWindow::addBreakpoint(const QString& text) { return addPoint(text, false); }
bool DebuggerWindow::addWatchpoint(const QString& text) { return addPoint(text, true); }

bool DebuggerWindow::loadSymbols(const QString& path) {
    // Filled as a local first, so that a failed load leaves the labels in use untouched. After
    // success both the point list and the listing are rebuilt, since each of them shows labels.
    SymbolTable table;
    std::string error;
    if (!table.load(path.toStdString(), error)) {
        status->setText(QStringLiteral("symbols not loaded from %1: %2").arg(path, QString::fromStdString(error)));
        return false;
    }
    symbolTable = std::move(table);
    status->setText(QStringLiteral("symbols loaded from %1").arg(path));
    showPoints();
    refresh();
    return true;
}

void DebuggerWindow::chooseSymbols() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Load Symbols"), folder,
                                                      QStringLiteral("Symbol files (*.sym *.txt);;All files (*)"));
    if (!path.isEmpty()) loadSymbols(path);
}

void DebuggerWindow::showPoints() {
    std::vector<DebugEntry> list;
    // Only the copy is made inside whileParked; the list items are then built from it without
    // holding the debugger.
    session.whileParked([&] { list = session.debugger().entries(); });
    points->clear();
    for (const DebugEntry& entry : list) {
        QString text;
        const std::string* label = symbolTable.nameAt(entry.address);
        const QString name = label ? QStringLiteral(" <%1>").arg(QString::fromStdString(*label)) : QString();
        switch (entry.kind) {
            case DebugEntry::Kind::Breakpoint:
                // Address and label go in through one two-argument arg call, which replaces both
                // markers in a single pass. With two separate calls, a label containing text such
                // as %3 could be taken for a marker.
                text = QStringLiteral("%1  break at %2%3").arg(entry.id).arg(hexText(entry.address, 5), name);
                break;
            case DebugEntry::Kind::Watchpoint:
                text = QStringLiteral("%1  watch %2:%3%4")
                           .arg(entry.id)
                           .arg(hexText(entry.address, 5))
                           .arg(hexText(entry.length, 1), name);
                break;
            case DebugEntry::Kind::ImemWatchpoint:
                text = QStringLiteral("%1  watch (%2):%3")
                           .arg(entry.id)
                           .arg(hexText(entry.address, 2))
                           .arg(hexText(entry.length, 1));
                break;
            case DebugEntry::Kind::Interrupt: text = QStringLiteral("%1  break at an interrupt").arg(entry.id); break;
            case DebugEntry::Kind::Halt: text = QStringLiteral("%1  break at HALT and OFF").arg(entry.id); break;
        }
        auto* item = new QListWidgetItem(text, points);
        // The id travels with the item, because rows shift when a point is removed; removePoint
        // reads it back from here.
        item->setData(Qt::UserRole, entry.id);
    }
}

void DebuggerWindow::removePoint() {
    QListWidgetItem* item = points->currentItem();
    if (item == nullptr) return;
    const int id = item->data(Qt::UserRole).toInt();
    session.whileParked([&] { session.debugger().remove(id); });
    showPoints();
    refresh();
}

// Takes a snapshot of the CPU, 256 bytes of memory and 32 disassembled rows, records it as a stop
// if the machine is not running, then repaints from it. It works during a run as well, but the
// values are then locked against edits and carry no marks.
void DebuggerWindow::refresh() {
    filling = true;
    const bool stopped = !session.running();
    Cpu cpu{};
    struct CodeRow {
        Disassembly d;
        bool breakpoint;
    };
    std::vector<CodeRow> lines;
    uint8_t bytes[memoryRows * 16] = {};
    // One call covers the whole copy, so that registers, memory and listing show the same moment.
    // Splitting it could let the machine move on between them.
    session.whileParked([&] {
        Sc62015& processor = session.machine().processor;
        cpu = processor.cpu;
        const int followed = follow->currentIndex();
        // Slot 0 only fills the place of (none), so that the combo index fits without an offset.
        // The new memoryStart has to be set before the bytes are read below.
        const uint32_t followedValues[] = {memoryStart, cpu.PC, cpu.X, cpu.Y, cpu.U, cpu.S};
        if (followed > 0 && followed < static_cast<int>(std::size(followedValues)))
            memoryStart = followedValues[followed] & 0xFFFFF;
        // Addresses wrap at 20 bits: with memoryStart at FFFF8, byte 8 comes from 00000.
        for (size_t k = 0; k < sizeof bytes; ++k) bytes[k] = processor.peek8((memoryStart + k) & 0xFFFFF);
        // The listing stays while PC is in it.
        if (!pinned && std::find(rows.begin(), rows.end(), cpu.PC) == rows.end()) codeStart = cpu.PC;
        // The search above used rows as the previous repaint left it, a list of instruction
        // starts. On the first refresh it is empty, and a PC in the middle of a listed instruction
        // is not found either; both cases restart the listing at PC unless it is pinned.
        uint32_t a = codeStart;
        for (int k = 0; k < codeRows; ++k) {
            const Disassembly d = Debugger::disassembleAt(processor, a);
            lines.push_back({d, session.debugger().breakpointAt(a)});
            // Moves on as PC does, wrapping within the 64 KB page: a one-byte instruction at CFFFF
            // is followed by C0000. A length of 0 counts as 1, or the remaining rows would repeat
            // one address.
            a = withOffset(a, a + (d.length ? d.length : 1));
        }
    });

    const uint32_t values[] = {cpu.PC, cpu.BA, cpu.I, cpu.X, cpu.Y, cpu.U, cpu.S, cpu.F};
    // stopBefore moves only when the machine has run since the last recorded stop. Say a step
    // takes BA from 0012 to 0013: it turns red. If the user then types 0020, this runs again with
    // ranSinceStop false, the base stays 0012 and the edit is marked against it. Repaints
    // therefore never wipe the marks.
    if (stopped) {
        // A new stop: what the stop before showed is the base of the marks.
        if (ranSinceStop && lastStop.valid) stopBefore = lastStop;
        ranSinceStop = false;
        lastStop.valid = true;
        std::copy(std::begin(values), std::end(values), lastStop.registers);
        std::copy(std::begin(cpu.imem.bytes), std::end(cpu.imem.bytes), lastStop.imem);
        lastStop.memoryStart = memoryStart;
        std::copy(std::begin(bytes), std::end(bytes), lastStop.memory);
    }
    // The helpers compare lastStop, which is stale during a run, so marks are drawn only while
    // stopped.
    const bool marks = stopped && stopBefore.valid;
    for (size_t k = 0; k < std::size(registerNames); ++k) {
        const QString name = QString::fromLatin1(registerNames[k]);
        QLineEdit* field = registers.value(name);
        field->setText(hexText(values[k], registerDigits[k]));
        field->setReadOnly(!stopped);
        field->setStyleSheet(marks && registerChanged(name) ? changedStyle : QString());
    }
    carry->setChecked(cpu.carry());
    zero->setChecked(cpu.zero());
    carry->setEnabled(stopped);
    zero->setEnabled(stopped);

    // Rebuilt only now, after the PC search has used the old contents. From here entry k is the
    // address shown in table row k, which clickCode relies on.
    rows.clear();
    for (int k = 0; k < codeRows; ++k) {
        const Disassembly& d = lines[static_cast<size_t>(k)].d;
        rows.push_back(d.address);
        QString byteText;
        for (uint32_t b = 0; b < d.length; ++b) byteText += hexText(d.bytes[b], 2) + QLatin1Char(' ');
        const bool current = d.address == cpu.PC;
        // A row can carry both signs, the dot for a breakpoint and the arrow for PC.
        QString margin = lines[static_cast<size_t>(k)].breakpoint ? QStringLiteral("●") : QString();
        if (current) margin += QStringLiteral("▶");
        code->setItem(k, 0, fixedItem(margin));
        code->setItem(k, 1, fixedItem(hexText(d.address, 5)));
        code->setItem(k, 2, fixedItem(byteText.trimmed()));
        const std::string* target = nullptr;
        QString text = QString::fromStdString(d.text);
        if (!symbolTable.empty()) {
            if ((target = symbolTable.nameAt(d.address)) != nullptr)
                text = QStringLiteral("%1:  %2").arg(QString::fromStdString(*target), text);
            // Only the tail of this line is used, from its last "  <" on: a line ending in "
            // <loop>" adds just that to the text already built. A line without it adds nothing.
            const std::string line = Debugger::instructionLine(d, symbolTable);
            const size_t label = line.rfind("  <");
            if (label != std::string::npos) text += QString::fromStdString(line.substr(label));
        }
        code->setItem(k, 3, fixedItem(text));
        for (int c = 0; c < 4; ++c) code->item(k, c)->setBackground(current ? QBrush(QColor(255, 240, 160)) : QBrush());
    }

    for (int r = 0; r < memoryRows; ++r) {
        memory->setVerticalHeaderItem(r, new QTableWidgetItem(hexText((memoryStart + r * 16u) & 0xFFFFF, 5)));
        QString text;
        for (int c = 0; c < 16; ++c) {
            const uint8_t b = bytes[r * 16 + c];
            auto* item = new QTableWidgetItem(hexText(b, 2));
            // Items are editable by default; the flag is taken away during a run, and the next
            // refresh after a stop makes editable ones again.
            if (!stopped) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            markChanged(item, marks && memoryChanged(r, c));
            // The table owns its items and deletes the one being replaced, so repeated refreshes
            // do not pile them up.
            memory->setItem(r, c, item);
            // Codes 20 to 7E (hex) appear as ASCII, others as a dot: 41 gives A, 80 gives a dot.
            text += b >= 0x20 && b < 0x7F ? QChar(b) : QChar('.');
        }
        memory->setItem(r, 16, fixedItem(text));
    }

    // The row number is the internal RAM address, and editImem uses it as such, so the table must
    // not be sorted or filtered.
    for (int a = 0; a < 256; ++a) {
        imem->setItem(a, 0, fixedItem(hexText(static_cast<uint32_t>(a), 2)));
        imem->setItem(a, 1, fixedItem(QString::fromLatin1(imemRegisterName(static_cast<uint32_t>(a)))));
        auto* item = new QTableWidgetItem(hexText(cpu.imem.bytes[a], 2));
        if (!stopped) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        markChanged(item, marks && imemChanged(a));
        imem->setItem(a, 2, item);
    }
    // A run overrides whatever the status line said. On a stop only the word "running" is
    // replaced, so that a stop reason or an error message set just before this call survives.
    if (!stopped) status->setText(QStringLiteral("running"));
    else if (status->text() == QStringLiteral("running")) status->setText(QStringLiteral("stopped"));
    filling = false;
}

// The reason is written before refresh, which keeps it because the text is no longer "running".
// The window is then shown and raised even if it was hidden.
void DebuggerWindow::followStop(const QString& why) {
    status->setText(why);
    pinned = false;
    refresh();
    show();
    raise();
    emit runStateChanged();
}

void DebuggerWindow::showCode(uint32_t address) {
    // pinned has to be set before refresh, which would otherwise jump back to PC whenever PC is
    // outside the old listing.
    codeStart = address & 0xFFFFF;
    pinned = true;
    refresh();
}

// Shared end of the stepping and continue commands, called after the debugger has been told how
// far to go. ranSinceStop is set before session.run(), so that if a short step is already over
// when refresh runs, it is still recorded as a new stop.
void DebuggerWindow::resume() {
    ranSinceStop = true;
    status->setText(QStringLiteral("running"));
    pinned = false;
    session.run();
    refresh();
    emit runStateChanged();
}

// Sets the debugger's request first and starts the machine afterwards, through resume. The
// commands below keep the same order and, like this one, do nothing during a run.
void DebuggerWindow::step() {
    if (session.running()) return;
    session.whileParked([this] { session.debugger().step(1); });
    resume();
}

void DebuggerWindow::stepOver() {
    if (session.running()) return;
    session.whileParked([this] { session.debugger().next(session.machine().processor); });
    resume();
}

void DebuggerWindow::runToCursor() {
    // currentRow is -1 while no cell has been chosen, and there is then no target to run to.
    const int row = code->currentRow();
    if (session.running() || row < 0) return;
    const uint32_t target = rowAddress(row);
    session.whileParked([this, target] { session.debugger().runUntil(target); });
    resume();
}

void DebuggerWindow::continueRun() {
    if (session.running()) return;
    session.whileParked([this] { session.debugger().cont(); });
    resume();
}

// Needs no test for a running machine. After a run started by resume, ranSinceStop is still set,
// so this refresh records the stop and marks what changed.
void DebuggerWindow::stopRun() {
    session.pause();
    status->setText(QStringLiteral("stopped"));
    refresh();
    emit runStateChanged();
}

void DebuggerWindow::clickCode(int row, int column) {
    // Only the margin column toggles; a click elsewhere just selects the row for runToCursor. The
    // size test covers a click before rows has been filled.
    if (column != 0 || row < 0 || static_cast<size_t>(row) >= rows.size()) return;
    const uint32_t address = rows[static_cast<size_t>(row)];
    session.whileParked([this, address] { session.debugger().toggleBreakpoint(address); });
    refresh();
}

// editingFinished comes on Enter and also when the field loses focus, so an untouched value may be
// written back as it is. Text that is not hex writes nothing, and refresh puts the machine's value
// back in the field.
void DebuggerWindow::editRegister(const QString& name) {
    if (filling || session.running()) return;
    uint32_t value = 0;
    std::string error;
    if (hexValue(registers.value(name)->text(), value)) {
        session.whileParked(
            [&] { Debugger::setRegister(session.machine().processor, name.toStdString(), value, error); });
    }
    refresh();
}

void DebuggerWindow::editFlag(QCheckBox* box, const char* name) {
    if (filling || session.running()) return;
    std::string error;
    // The box has already changed when clicked arrives, so isChecked gives the new flag value, not
    // the old one.
    const uint32_t value = box->isChecked() ? 1 : 0;
    session.whileParked([&] { Debugger::setRegister(session.machine().processor, name, value, error); });
    refresh();
}

void DebuggerWindow::editMemory(int row, int column) {
    // Column 16 is the text column and has no single byte behind it.
    if (filling || column >= 16 || session.running()) return;
    uint32_t value = 0;
    if (hexValue(memory->item(row, column)->text(), value) && value <= 0xFF) {
        // The same sum refresh reads by, so the byte edited is the one shown: with memoryStart
        // C0010, row 2 and column 3 give C0033. A value above FF is dropped, and the refresh below
        // restores the cell.
        const uint32_t address = (memoryStart + static_cast<uint32_t>(row * 16 + column)) & 0xFFFFF;
        session.whileParked(
            [&] { Debugger::poke(session.machine().processor, address, {static_cast<uint8_t>(value)}); });
    }
    refresh();
}

void DebuggerWindow::editImem(int row, int column) {
    // Column 2 holds the value; address and name are fixed. The write below goes through the
    // processor's writeImem with the row as address, and a refused value is replaced by the
    // current one in refresh.
    if (filling || column != 2 || session.running()) return;
    uint32_t value = 0;
    if (hexValue(imem->item(row, column)->text(), value) && value <= 0xFF)
        session.whileParked(
            [&] { session.machine().processor.writeImem(static_cast<uint32_t>(row), static_cast<uint8_t>(value)); });
    refresh();
}

}  // namespace vorna::qt
