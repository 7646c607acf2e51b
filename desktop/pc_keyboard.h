// The PC keyboard of the window as the pocket computer's keyboard.
//
// A key with a character presses what the keyboard map gives for that
// character (the same keys as Paste Text), whatever the PC's Shift did to
// it; a character the map has no key for presses nothing and is reported.
// Keys without a character go by the PC key table (after the user's
// assignments), with the pocket SHIFT or CTRL while the PC Shift or Ctrl is
// held. Shift, Ctrl and Alt press nothing while they are held: alone, at
// their release, they tap the pocket SHIFT, CTRL or カナ. The window's own keys
// (F9 and its Shift and Ctrl forms, F10, Alt with a menu's letter, every
// shortcut) press nothing at all, and neither does the modifier held for them.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QKeyEvent>
#include <QObject>
#include <functional>
#include <memory>

#include "machine/key_map.h"
#include "machine/keyboard.h"

namespace vorna::qt {

class PcKeyboard : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(uint8_t code, bool down)> press;  // a pocket key
        std::function<void()> userKey;                       // before the first press of a key
        std::function<bool()> turbo;
        std::function<void(bool)> setTurbo;
        std::function<void()> openMenus;             // F10
        std::function<void(const QString&)> status;  // a message for the status bar
    };
    explicit PcKeyboard(Actions actions, QObject* parent = nullptr);

    void setKeyMap(std::shared_ptr<const KeyMap> map) { keys = std::move(map); }
    const KeyMap& keyMap() const { return *keys; }

    // The focus widget's events. shortcutOverride comes before every key
    // press, also of the keys that then run a shortcut instead.
    void shortcutOverride(const QKeyEvent& event);
    void keyPress(const QKeyEvent& event);
    void keyRelease(const QKeyEvent& event);
    // Lets go of everything held (the focus went elsewhere).
    void releaseAll();

private:
    struct Held {
        uint8_t code = noKey;
        bool shift = false;  // the pocket SHIFT went down with it
        bool ctrl = false;   // the pocket CTRL went down with it
    };
    Held heldFor(const QKeyEvent& event);
    void pressHeld(const Held& held);
    void releaseHeld(const Held& held);
    void tap(uint8_t code);

    Actions act;
    std::shared_ptr<const KeyMap> keys;
    QHash<quint64, Held> held;
    // A modifier held, and whether another key came while it was.
    bool shiftDown = false, shiftUsed = false;
    bool ctrlDown = false, ctrlUsed = false;
    bool altDown = false, altUsed = false;
    bool kanaHeld = false;
    uint32_t untypable = 0;
    // The Turbo key: a tap switches Turbo, a longer hold runs fast while held.
    QElapsedTimer turboHeld;
    bool turboBefore = false;
};

}  // namespace vorna::qt
