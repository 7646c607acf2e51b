// "Keyboard": each pocket key with its legends, the characters it types and
// the PC keys that press it; the user assigns a PC key to the selected
// pocket key by pressing it, or takes a pocket key's PC keys away. OK writes
// the assignments as "key PC-KEY = KEY" lines of the key-map file.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <map>
#include <string>

#include "machine/key_map.h"

namespace vorna::qt {

class KeyboardDialog : public QDialog {
    Q_OBJECT
public:
    // map: the map in force; fileText: the user's key-map file as it is.
    KeyboardDialog(const KeyMap& map, const QString& fileText, QWidget* owner);

    QTreeWidget* keys() const { return table; }
    QPushButton* assignButton() const { return assign; }
    QPushButton* clearButton() const { return clear; }
    // The key-map file as OK leaves it: its character lines, then one line
    // per PC key assigned here or before.
    QString fileText() const;
    // The map with the assignments made here.
    const KeyMap& keyMap() const { return edited; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fill();
    void assignTo(const std::string& pcKey, uint8_t code);
    uint8_t selectedCode() const;

    KeyMap edited;
    QString originalText;
    // The PC keys assigned in the file and here, in order.
    std::vector<PcKeyAssignment> assignments;
    QTreeWidget* table;
    QPushButton* assign;
    QPushButton* clear;
    QLabel* hint;
    bool capturing = false;
};

}  // namespace vorna::qt
