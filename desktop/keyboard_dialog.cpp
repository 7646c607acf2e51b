/*
 * Shows the pocket keys in a table and lets the user bind PC keys to them, working on a copy of
 * the key map so that the caller's map stays as it was. The dialog keeps two records in step: the
 * copied map, which the table is drawn from, and a list of assignments, which becomes the key
 * lines of the file text. A change to either goes through assignTo, which updates both and refills
 * the table. Binding a key takes two steps: the Assign button grabs the keyboard, then
 * keyPressEvent takes the next key that is not a modifier.
 */
#include "desktop/keyboard_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "desktop/key_map.h"
#include "machine/keyboard.h"

namespace vorna::qt {

namespace {

// A pocket key as the map file names it: its label, or #N where the label
// names another key first.
std::string keyWord(uint8_t code) {
    // Tested before the lookup, so that noKey never serves as an index into the names.
    if (code >= noKey) return "none";
    const char* label = pocketKeyNames[code];
    return keyCodeFromName(label) == code ? std::string(label) : "#" + std::to_string(code);
}

// Leading blanks and letter case do not matter, but the blank after the word does: "  KEY X" is a
// key line, "keys" is not.
bool isKeyLine(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(QLatin1String("key "), Qt::CaseInsensitive);
}

}  // namespace

KeyboardDialog::KeyboardDialog(const KeyMap& map, const QString& fileText, QWidget* owner)
    : QDialog(owner), edited(map), originalText(fileText), assignments(map.pcKeys()) {
    setWindowTitle(QStringLiteral("Keyboard"));
    table = new QTreeWidget(this);
    table->setRootIsDecorated(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setHeaderLabels(
        {QStringLiteral("Pocket key"), QStringLiteral("Shifted"), QStringLiteral("Types"), QStringLiteral("PC keys")});
    assign = new QPushButton(QStringLiteral("&Assign PC Key..."), this);
    clear = new QPushButton(QStringLiteral("&No PC Key"), this);
    assign->setAutoDefault(false);
    clear->setAutoDefault(false);
    hint = new QLabel(QStringLiteral("Select a pocket key, then Assign PC Key and press the PC key."), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(assign, &QPushButton::clicked, this, [this] {
        if (selectedCode() == noKey) return;
        capturing = true;
        hint->setText(QStringLiteral("Press the PC key for %1 (Esc: cancel)")
                          .arg(QString::fromUtf8(pocketKeyNames[selectedCode()])));
        // The grab sends the key presses here and not to the table or button with the focus, which
        // would use up arrows or the space bar. keyPressEvent must release it.
        grabKeyboard();
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        // Read once before the loop, because each assignTo rebuilds the table. The PC keys found
        // are recorded as "none" and not dropped from the list, so the file text says outright
        // that they press nothing.
        const uint8_t code = selectedCode();
        if (code == noKey) return;
        for (PcKey key : allPcKeys())
            if (pocketCodeOf(key, edited) == code) assignTo(pcKeyName(key), noKey);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(assign);
    row->addWidget(clear);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(hint);
    layout->addLayout(row);
    layout->addWidget(buttons);
    fill();
    table->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    resize(520, 480);
}

uint8_t KeyboardDialog::selectedCode() const {
    const QTreeWidgetItem* item = table->currentItem();
    return item ? static_cast<uint8_t>(item->data(0, Qt::UserRole).toUInt()) : noKey;
}

void KeyboardDialog::fill() {
    // Taken before clear() deletes the items, and used below to select the same row again. With no
    // row selected it is noKey, which the loop never reaches.
    const uint8_t selected = selectedCode();
    table->clear();
    for (uint8_t code = 0; code < noKey; ++code) {
        if (std::string_view(pocketKeyNames[code]) == "?") continue;
        // What the key types alone, then with SHIFT.
        QStringList alone, shifted;
        for (const auto& [c, key] : edited.characters()) {
            if (key.code != code) continue;
            const QString name = c == '#'                 ? QStringLiteral("#")
                                 : c == ' '               ? QStringLiteral("blank")
                                 : c == '\t'              ? QStringLiteral("tab")
                                 : c == '\n' || c == '\r' ? QStringLiteral("line end")
                                                          : QString::fromStdString(characterName(c));
            QStringList& list = key.shift ? shifted : alone;
            // Line feed and carriage return share one name, so a key that types both lists "line
            // end" once.
            if (!list.contains(name)) list << name;
        }
        // A key typing a alone and A with SHIFT shows "a; SHIFT: A"; one that types only with
        // SHIFT shows "SHIFT: A".
        QString characters = alone.join(QLatin1Char(' '));
        if (!shifted.isEmpty())
            characters += (characters.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("SHIFT: ") +
                          shifted.join(QLatin1Char(' '));
        QStringList pcKeys;
        for (PcKey key : allPcKeys())
            if (pocketCodeOf(key, edited) == code) pcKeys << QString::fromUtf8(pcKeyName(key));
        auto* item = new QTreeWidgetItem(QStringList{QString::fromUtf8(pocketKeyNames[code]),
                                                     QString::fromStdString(edited.shiftedLegend(code)), characters,
                                                     pcKeys.join(QStringLiteral(", "))});
        // selectedCode reads the code back from here; row numbers would not do, since codes named
        // "?" have no row.
        item->setData(0, Qt::UserRole, code);
        table->addTopLevelItem(item);
        if (code == selected) table->setCurrentItem(item);
    }
}

void KeyboardDialog::assignTo(const std::string& pcKey, uint8_t code) {
    bool replaced = false;
    // Compares keys and not spellings, so two names for one PC key count as the same. An existing
    // entry keeps its place in the list; a new key goes to the end.
    for (PcKeyAssignment& a : assignments)
        if (pcKeyFromName(a.pcKey) == pcKeyFromName(pcKey)) {
            a.code = code;
            replaced = true;
        }
    if (!replaced) assignments.push_back({pcKey, code});
    std::vector<std::string> errors;
    // The map takes the change as a line of the same form that fileText writes.
    edited.apply("key " + pcKey + " = " + keyWord(code) + "\n", errors);
    fill();
}

void KeyboardDialog::keyPressEvent(QKeyEvent* event) {
    if (!capturing) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (event->isAutoRepeat()) return;
    const int key = event->key();
    // A modifier alone does not end the capture, so a key pressed together with Shift or Ctrl
    // still arrives.
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta) return;
    // Ended before the key is judged, so every path below leaves the keyboard released. After a
    // refused key the user clicks Assign again.
    capturing = false;
    releaseKeyboard();
    // During a capture Esc only cancels it and the dialog stays open; so Esc cannot be assigned
    // here.
    if (key == Qt::Key_Escape) {
        hint->setText(QStringLiteral("Nothing assigned."));
        return;
    }
    // Qt gives the 5 of the keypad and the 5 of the main block the same key value; the keypad flag
    // tells them apart.
    const PcKey pcKey = pcKeyFromQt(key, event->modifiers() & Qt::KeypadModifier);
    const uint8_t code = selectedCode();
    if (pcKey == PcKey::None || code == noKey) {
        hint->setText(QStringLiteral("That PC key cannot be assigned (see the Key Table for the PC keys)."));
        return;
    }
    assignTo(pcKeyName(pcKey), code);
    hint->setText(QStringLiteral("%1 presses %2.")
                      .arg(QString::fromUtf8(pcKeyName(pcKey)), QString::fromUtf8(pocketKeyNames[code])));
}

QString KeyboardDialog::fileText() const {
    QStringList lines;
    for (const QString& line : originalText.split(QLatin1Char('\n')))
        if (!isKeyLine(line)) lines << line;
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    // The old key lines were left out above and are written anew after the other lines, which keep
    // their order. Blank lines at the end were removed first, so repeated edits do not widen the
    // gap.
    for (const PcKeyAssignment& a : assignments)
        lines << QString::fromStdString("key " + a.pcKey + " = " + keyWord(a.code));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace vorna::qt
