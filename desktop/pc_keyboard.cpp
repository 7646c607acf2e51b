#include "desktop/pc_keyboard.h"

#include "desktop/key_map.h"

namespace vorna::qt {

namespace {

constexpr uint8_t keyKana = 15;
// A Turbo key held at least this long runs fast only while it is held.
constexpr int turboHoldMs = 400;

quint64 keyId(const QKeyEvent& event) {
    if (event.nativeScanCode() != 0) return event.nativeScanCode();
    return (quint64{1} << 32) | static_cast<quint32>(event.key());
}

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

// The one printable character of a key's text; 0 for none.
char32_t printableOf(const QKeyEvent& event) {
    const QList<uint> codes = event.text().toUcs4();
    if (codes.size() != 1 || !QChar::isPrint(static_cast<char32_t>(codes[0]))) return 0;
    return codes[0];
}

}  // namespace

PcKeyboard::PcKeyboard(Actions actions, QObject* parent)
    : QObject(parent), act(std::move(actions)), keys(std::make_shared<KeyMap>(KeyMap::builtIn())) {}

void PcKeyboard::shortcutOverride(const QKeyEvent& event) {
    if (isModifierKey(event.key())) return;
    // Whatever this key does (a shortcut, a menu, a pocket key), the
    // modifiers held for it are used.
    shiftUsed = shiftUsed || shiftDown;
    ctrlUsed = ctrlUsed || ctrlDown;
    altUsed = altUsed || altDown;
}

PcKeyboard::Held PcKeyboard::heldFor(const QKeyEvent& event) {
    Held h;
    const int key = event.key();
    const PcKey pcKey = pcKeyFromQt(key, event.modifiers() & Qt::KeypadModifier);
    const uint8_t assigned = pocketCodeOf(pcKey, *keys);
    const bool userAssigned = assigned != pocketCodeOf(pcKey);
    const char32_t c = printableOf(event);
    // The user's own assignment of a PC key comes first, then the character,
    // then the key.
    if (!userAssigned && c != 0 && !ctrlDown) {
        TypedKey typed;
        if (keys->keyFor(c, typed)) {
            h.code = typed.code;
            h.shift = typed.shift;
            return h;
        }
        ++untypable;
        if (act.status)
            act.status(QStringLiteral("cannot type %1 on the pocket keyboard (%2 so far)")
                           .arg(QString::fromStdString(characterName(c)))
                           .arg(untypable));
        return h;
    }
    h.code = assigned;
    if (h.code == noKey) return h;
    h.shift = shiftDown && h.code != keyShift;
    h.ctrl = ctrlDown && h.code != keyCtrl;
    return h;
}

void PcKeyboard::pressHeld(const Held& h) {
    if (h.shift) act.press(keyShift, true);
    if (h.ctrl) act.press(keyCtrl, true);
    act.press(h.code, true);
}

void PcKeyboard::releaseHeld(const Held& h) {
    act.press(h.code, false);
    if (h.ctrl) act.press(keyCtrl, false);
    if (h.shift) act.press(keyShift, false);
}

void PcKeyboard::tap(uint8_t code) {
    if (act.userKey) act.userKey();
    // The session holds the key down long enough for the machine to see it.
    act.press(code, true);
    act.press(code, false);
}

void PcKeyboard::keyPress(const QKeyEvent& event) {
    if (event.isAutoRepeat()) return;
    const int key = event.key();
    switch (key) {
        case Qt::Key_Shift:
            shiftDown = true;
            shiftUsed = false;
            return;
        case Qt::Key_Control:
            ctrlDown = true;
            ctrlUsed = false;
            return;
        case Qt::Key_Alt:
            altDown = true;
            altUsed = false;
            return;
        default: break;
    }
    if (isModifierKey(key)) return;
    shiftUsed = shiftUsed || shiftDown;
    ctrlUsed = ctrlUsed || ctrlDown;
    if (key == Qt::Key_F9) {
        // Only F9 alone is Turbo; with a modifier it is the window's (or nothing).
        if (shiftDown || ctrlDown || altDown) return;
        turboBefore = act.turbo();
        turboHeld.start();
        act.setTurbo(true);
        return;
    }
    if (key == Qt::Key_F10 && !altDown) {
        act.openMenus();
        return;
    }
    Held h;
    if (altDown) {
        altUsed = true;
        h.code = altKeyCode(key);
        if (h.code == noKey && !kanaHeld) {
            // Alt as the カナ key held with another key.
            kanaHeld = true;
            act.press(keyKana, true);
        }
    }
    if (h.code == noKey) h = heldFor(event);
    if (h.code == noKey) return;
    // A key of the user's own ends any typing.
    if (act.userKey) act.userKey();
    pressHeld(h);
    held.insert(keyId(event), h);
}

void PcKeyboard::keyRelease(const QKeyEvent& event) {
    if (event.isAutoRepeat()) return;
    const int key = event.key();
    switch (key) {
        case Qt::Key_Shift:
            if (shiftDown && !shiftUsed) tap(keyShift);
            shiftDown = false;
            return;
        case Qt::Key_Control:
            if (ctrlDown && !ctrlUsed) tap(keyCtrl);
            ctrlDown = false;
            return;
        case Qt::Key_Alt:
            if (kanaHeld) {
                kanaHeld = false;
                act.press(keyKana, false);
            } else if (altDown && !altUsed) {
                tap(keyKana);
            }
            altDown = false;
            return;
        default: break;
    }
    if (key == Qt::Key_F9) {
        if (!turboHeld.isValid()) return;
        const bool tapped = turboHeld.elapsed() < turboHoldMs;
        act.setTurbo(tapped ? !turboBefore : turboBefore);
        turboHeld.invalidate();
        return;
    }
    const quint64 id = keyId(event);
    if (!held.contains(id)) return;
    releaseHeld(held.take(id));
}

void PcKeyboard::releaseAll() {
    const QList<Held> all = held.values();
    held.clear();
    for (const Held& h : all) releaseHeld(h);
    if (kanaHeld) act.press(keyKana, false);
    kanaHeld = false;
    shiftDown = shiftUsed = ctrlDown = ctrlUsed = altDown = altUsed = false;
    if (turboHeld.isValid()) {
        act.setTurbo(turboBefore);
        turboHeld.invalidate();
    }
}

}  // namespace vorna::qt
