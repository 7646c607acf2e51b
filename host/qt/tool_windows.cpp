/*
 * Builds the small windows beside the main one: a log list, a table of key assignments, a settings
 * dialog and a version box. The first two are tool windows that just show rows. The settings
 * dialog copies the session's speed and frameskip into text fields when it is built, and its
 * accept() hands the texts to applySettingFields(), which checks the ranges and writes to the
 * session. Until then neither typing nor the arrow buttons change the session.
 */
#include "host/qt/tool_windows.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include "machine/keyboard.h"

namespace vorna::qt {

LogWindow::LogWindow(QWidget* owner) : QWidget(owner, Qt::Tool), lines(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("message"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lines);
    resize(320, 240);
}

void LogWindow::addLine(const QString& line) {
    lines->addItem(line);
    // Keeps the newest line in view, even if the user had scrolled up.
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
    rows->setHeaderLabels({QStringLiteral("Windows"), QStringLiteral("E500")});
    // Rows are added in rising order of the host key code, and no sorting is switched on, so the
    // table keeps this order.
    for (uint32_t k = 0; k < 256; ++k) {
        const uint8_t code = vkToCode[k];
        // Skips host keys without a pocket key; it also keeps noKey and larger values from being
        // used as an index into pocketKeyNames below.
        if (code >= noKey) continue;
        rows->addTopLevelItem(new QTreeWidgetItem(
            QStringList{QString::fromUtf8(hostKeyNames[k]), QString::fromUtf8(pocketKeyNames[code])}));
    }
    rows->header()->setSectionResizeMode(QHeaderView::Stretch);
    resize(260, 320);
}

namespace {

// Digits only; "" and anything else read as 0.
uint32_t fieldNumber(const QString& text) {
    bool ok = false;
    // " 85 " gives 85. The conversion also fails on a number too large for 32 bits, which then
    // reads as 0 like an empty text.
    const uint32_t value = text.trimmed().toUInt(&ok);
    return ok ? value : 0;
}

// An edit field for a number with up and down buttons, as an up-down
// control beside its buddy: the buttons step within [low, high].
QLineEdit* addNumberField(QGridLayout* grid, int row, const QString& label, int maxLength, int low, int high,
                          QWidget* parent) {
    grid->addWidget(new QLabel(label, parent), row, 0);
    auto* field = new QLineEdit(parent);
    field->setMaxLength(maxLength);
    field->setAlignment(Qt::AlignRight);
    // Keeps letters and signs out while typing but not numbers outside the range; those are dealt
    // with by the buttons and by applySettingFields().
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    field->setFixedWidth(48);
    grid->addWidget(field, row, 1);
    auto* up = new QToolButton(parent);
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(parent);
    down->setArrowType(Qt::DownArrow);
    // Steps from whatever is in the field and clamps the result. For Speed (1 to 999), up at 999
    // stays at 999, and down in an empty field gives 0 - 1 = -1, which becomes 1. The lambda holds
    // copies because it outlives this call.
    const auto step = [field, low, high](int delta) {
        const int value = std::clamp(static_cast<int>(fieldNumber(field->text())) + delta, low, high);
        field->setText(QString::number(value));
    };
    // The field is the context object, so the connection ends when the field is destroyed and the
    // lambda cannot use a dead pointer.
    QObject::connect(up, &QToolButton::clicked, field, [step] { step(1); });
    QObject::connect(down, &QToolButton::clicked, field, [step] { step(-1); });
    grid->addWidget(up, row, 2);
    grid->addWidget(down, row, 3);
    return field;
}

}  // namespace

// The two settings are judged separately, so a bad speed does not hold back a good frameskip. An
// empty Speed reads as 0 and is ignored, while an empty Frameskip reads as 0 and is set, as 0 is
// in its range.
void applySettingFields(Session& session, const QString& speedText, const QString& frameskipText) {
    const uint32_t percent = fieldNumber(speedText);
    if (percent >= 1 && percent <= 999) session.setSpeed(percent);
    const uint32_t skip = fieldNumber(frameskipText);
    if (skip <= 4) session.setFrameskip(skip);
}

SettingDialog::SettingDialog(Session& session, QWidget* owner) : QDialog(owner), session(session) {
    setWindowTitle(QStringLiteral("Setting..."));
    // Made without a parent: addLayout() below places it in the dialog's layout, which then owns
    // it.
    auto* grid = new QGridLayout;
    speed = addNumberField(grid, 0, QStringLiteral("Speed:"), 3, 1, 999, this);
    // Column 4, because the field and its two arrow buttons take columns 1 to 3.
    grid->addWidget(new QLabel(QStringLiteral("%"), this), 0, 4);
    frameskip = addNumberField(grid, 1, QStringLiteral("Frameskip:"), 1, 0, 4, this);
    speed->setText(QString::number(session.speed()));
    frameskip->setText(QString::number(session.frameskip()));

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // accept() is virtual, so this connection reaches SettingDialog::accept() and the fields are
    // applied; Cancel goes to reject() and leaves the session as it was.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

void SettingDialog::accept() {
    // The fields are applied before the base class closes the dialog and reports it as accepted.
    applySettingFields(session, speed->text(), frameskip->text());
    QDialog::accept();
}

AboutDialog::AboutDialog(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("About..."));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("VORNA 0.10 for Windows Mobile 5.0 VGA"), this));
    auto* version = new QHBoxLayout;
    version->addWidget(new QLabel(QStringLiteral("VORNA Version"), this));
    version->addWidget(new QLabel(QStringLiteral("0.10"), this));
    version->addStretch();
    layout->addLayout(version);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

}  // namespace vorna::qt
