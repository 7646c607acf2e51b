/*
 * Builds the small windows around the main one: the message log, the key table, the settings
 * dialog and the about box. The log and the key table are tool windows that other code fills
 * through addLine() and showRows(). The settings dialog reads the session once, when it is built,
 * and writes back only on OK, through applySettings(), which checks the same ranges as the spin
 * boxes.
 */
#include "desktop/tool_windows.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/app_icon.h"
#include "desktop/key_map.h"
#include "machine/keyboard.h"

namespace vorna::qt {

LogWindow::LogWindow(QWidget* owner) : QWidget(owner, Qt::Tool), lines(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("message"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lines);
    resize(320, 240);
}

// Scrolling after each append keeps the newest line in view, even if the user had scrolled up.
void LogWindow::addLine(const QString& line) {
    lines->addItem(line);
    lines->scrollToBottom();
}

KeyTableWindow::KeyTableWindow(QWidget* owner) : QWidget(owner, Qt::Tool), rows(new QTreeWidget(this)) {
    setWindowTitle(QStringLiteral("Key Table"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rows);
    rows->setRootIsDecorated(false);
    rows->setSelectionMode(QAbstractItemView::SingleSelection);
    rows->setSelectionBehavior(QAbstractItemView::SelectRows);
    rows->setHeaderLabels({QStringLiteral("PC key"), QStringLiteral("E500")});
    showRows(keyTableRows());
    // Both columns share the full width equally, and the user cannot drag their border.
    rows->header()->setSectionResizeMode(QHeaderView::Stretch);
    resize(260, 320);
}

// Replaces the whole table: clear() deletes the old items, and the tree takes ownership of the new
// ones.
void KeyTableWindow::showRows(const std::vector<KeyRow>& keyRows) {
    rows->clear();
    for (const KeyRow& row : keyRows)
        rows->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromStdString(row.typed), pocketText(row)}));
}

// Each value is judged on its own, and one out of range leaves its setting as it was: 1000 and 2
// change only the frameskip.
void applySettings(Session& session, int percent, int skipped) {
    if (percent >= 1 && percent <= 999) session.setSpeed(static_cast<uint32_t>(percent));
    if (skipped >= 0 && skipped <= 4) session.setFrameskip(static_cast<uint32_t>(skipped));
}

SettingDialog::SettingDialog(Session& session, QWidget* owner) : QDialog(owner), session(session) {
    setWindowTitle(QStringLiteral("Setting..."));
    auto* grid = new QGridLayout;
    speed = new QSpinBox(this);
    speed->setRange(1, 999);
    speed->setSuffix(QStringLiteral(" %"));
    // Limited while still unsigned, since a very large value could turn negative in the cast to
    // int. A session speed of 1500 is shown as 999, and OK then writes 999 back.
    speed->setValue(static_cast<int>(std::clamp<uint32_t>(session.speed(), 1, 999)));
    frameskip = new QSpinBox(this);
    frameskip->setRange(0, 4);
    frameskip->setValue(static_cast<int>(std::min<uint32_t>(session.frameskip(), 4)));
    speed->setToolTip(QStringLiteral("Speed against the real PC-E500, 1-999 %"));
    frameskip->setToolTip(QStringLiteral("Screen refreshes skipped between two shown, 0-4"));
    auto* speedLabel = new QLabel(QStringLiteral("&Speed:"), this);
    // The buddy makes the & in the label work: Alt+S moves the focus to the speed box.
    speedLabel->setBuddy(speed);
    auto* frameskipLabel = new QLabel(QStringLiteral("&Frameskip:"), this);
    frameskipLabel->setBuddy(frameskip);
    grid->addWidget(speedLabel, 0, 0);
    grid->addWidget(speed, 0, 1);
    grid->addWidget(frameskipLabel, 1, 0);
    grid->addWidget(frameskip, 1, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // accept() is virtual, so this connection reaches SettingDialog::accept() and the settings are
    // applied. Cancel goes to reject(), which leaves the session untouched.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    // Speed, Frameskip, OK, Cancel.
    setTabOrder(speed, frameskip);
    // Each call places its second widget after its first, so the calls have to form a chain in
    // this order.
    setTabOrder(frameskip, ok);
    setTabOrder(ok, cancel);
    speed->setFocus();
}

void SettingDialog::accept() {
    // Takes over text that was typed but not yet committed by the spin box, so that value() below
    // returns what the user sees.
    speed->interpretText();
    frameskip->interpretText();
    applySettings(session, speed->value(), frameskip->value());
    QDialog::accept();
}

AboutDialog::AboutDialog(const QString& programFolder, QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("About VORNA"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(applicationIcon().pixmap(64, 64));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("aboutText"));
    // Plain text keeps a folder name containing < or & from being read as markup.
    text->setTextFormat(Qt::PlainText);
    // The three values are filled in by a single arg() call, so a folder name that itself contains
    // "%1" is left as it is. Chained calls would replace it.
    text->setText(QStringLiteral("VORNA %1\nAn emulator of the PC-E500 pocket computer and its SC62015 CPU\n\n"
                                 "Qt %2\nProgram folder: %3")
                      .arg(QStringLiteral(VORNA_VERSION), QString::fromLatin1(qVersion()), programFolder));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(text, 1);
    layout->addLayout(top);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

}  // namespace vorna::qt
