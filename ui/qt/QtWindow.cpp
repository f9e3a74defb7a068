#include "ui/qt/QtWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

#include <algorithm>

#include "ui/qt/AppIcon.h"
#include "ui/qt/DialogFonts.h"
#include "ui/qt/DialogTemplate.h"
#include "ui/services/ControlFonts.h"
#include "ui/services/OneLineText.h"

namespace {

// The bytes a control's text was last set to, and what the control showed of
// them. Texts are shown as UTF-8, a one-line text shortened to fit; the bytes
// are kept so that the text reads back unchanged (also one that is not valid
// UTF-8) while the control shows what was set.
const char kRawTextProperty[] = "flashwrightRawText";
const char kShownTextProperty[] = "flashwrightShownText";

QFont FontOf(int id)
{
    const FontRole role = FontRoleOf(id);
    if (role == FontRole::Dialog)
        return DialogFont();
    const LogicalFontSize size = SizeOf(role);
    return LogicalFont(size.height, size.width, size.weight);
}

QString ShownText(const QWidget* control)
{
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return group->title();
    return {};
}

// The text as it fits the label's one line, in the label's font.
QString FitOnLabelsLine(const QLabel* label, const QString& text)
{
    const QFontMetrics metrics = label->fontMetrics();
    return QString::fromStdString(FitOnOneLine(text.toStdString(), label->width(), [&](const std::string& candidate) {
        return metrics.horizontalAdvance(QString::fromStdString(candidate));
    }));
}

// The folder the file-open dialog starts in: that of the file chosen last
// when it is there, else the current folder.
QString StartFolder(const std::string& lastFile)
{
    const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(lastFile)));
    return file.path() != "." && file.dir().exists() ? file.absolutePath() : QDir::currentPath();
}

// Shows the text on the control and gives what it shows.
QString ShowText(QWidget* control, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(control)) {
        const QString fitted = label->wordWrap() ? text : FitOnLabelsLine(label, text);
        label->setText(fitted);
        label->setToolTip(fitted == text ? QString() : text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
        edit->setCursorPosition(0); // show the start of a long name, as an edit box does
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(text);
    }
    return ShownText(control);
}

// The frame's top line runs through the middle of the title, which sits a
// little in from the left, as a dialog's group box draws them.
void FrameLikeGroupBox(QGroupBox* group)
{
    const int halfTitle = QFontMetrics(group->font()).height() / 2;
    group->setStyleSheet(QString("QGroupBox { border: 2px groove palette(mid); border-radius: 0px; margin-top: %1px; }"
                                 "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                                 " left: 6px; padding: 0px 2px; }")
                             .arg(halfTitle));
}

// A static text wraps its lines where its height holds two of them, unless it
// is centred in its height (a version or date text keeps to one line).
bool WrapsLines(const QLabel* label, Qt::Alignment alignment)
{
    return !(alignment & Qt::AlignVCenter) && label->height() >= 2 * label->fontMetrics().lineSpacing();
}

bool IsSwallowedKey(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

} // namespace

CQtWindow::CQtWindow()
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QString::fromUtf8(kDialogCaption));
    setWindowIcon(AppIcon());
    setFont(DialogFont());
    CreateControls();
    setFixedSize(BaseUnitsOf(font()).Map(0, 0, kDialogWidthDu, kDialogHeightDu).size());
    installEventFilter(this);
}

CQtWindow::~CQtWindow() = default;

void CQtWindow::CreateControls()
{
    const DialogBaseUnits units = BaseUnitsOf(font());
    QWidget* previousTabStop = nullptr;
    for (const ControlTemplate& t : DialogControls()) {
        QWidget* control = NewControl(t);
        control->setObjectName(QString::number(t.id));
        control->setGeometry(units.Map(t.x, t.y, t.w, t.h));
        control->setFont(FontOf(t.id));
        if (auto* label = qobject_cast<QLabel*>(control))
            label->setWordWrap(WrapsLines(label, t.alignment));
        control->setFocusPolicy(t.tabStop ? Qt::StrongFocus : Qt::NoFocus);
        control->installEventFilter(this);
        if (auto* group = qobject_cast<QGroupBox*>(control)) {
            FrameLikeGroupBox(group);
            group->lower();
        }
        if (t.tabStop) {
            if (previousTabStop)
                setTabOrder(previousTabStop, control);
            previousTabStop = control;
        }
        m_controls[t.id] = control;
    }
}

QWidget* CQtWindow::NewControl(const ControlTemplate& t)
{
    const QString text = QString::fromUtf8(t.text);
    switch (t.kind) {
    case ControlKind::PushButton: {
        auto* button = new QPushButton(text, this);
        button->setAutoDefault(false); // no default button: Enter presses nothing
        button->setDefault(false);
        connect(button, &QPushButton::clicked, this, [this, id = t.id] { DispatchCommand(id, BN_CLICKED); });
        return button;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(text, this);
        connect(box, &QCheckBox::clicked, this, [this, id = t.id] { DispatchCommand(id, BN_CLICKED); });
        return box;
    }
    case ControlKind::EditBox: {
        auto* edit = new QLineEdit(text, this);
        edit->setReadOnly(true);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window)); // read-only boxes look grey
        edit->setPalette(palette);
        return edit;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    case ControlKind::StaticText: {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(t.alignment);
        return label;
    }
    case ControlKind::GroupBox: break;
    }
    auto* group = new QGroupBox(text, this);
    // A group box only frames; clicks go to the controls it surrounds.
    group->setAttribute(Qt::WA_TransparentForMouseEvents);
    return group;
}

int CQtWindow::DoModal(const std::function<bool()>& onInitDialog)
{
    if (onInitDialog && onInitDialog()) {
        for (const ControlTemplate& t : DialogControls()) {
            if (t.tabStop) {
                GiveFocus(Control(t.id));
                break;
            }
        }
    }
    return exec();
}

// A disabled control cannot take the focus: it gets it when it is enabled.
void CQtWindow::GiveFocus(QWidget* control)
{
    if (control->isEnabled())
        control->setFocus();
    else
        m_focusToGiveBack = control;
}

QWidget* CQtWindow::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CQtWindow::UiSetText(int id, const std::string& text)
{
    QWidget* control = Control(id);
    if (!control)
        return;
    control->setProperty(kRawTextProperty, QByteArray::fromStdString(text));
    control->setProperty(kShownTextProperty, ShowText(control, QString::fromUtf8(text)));
}

std::string CQtWindow::UiGetText(int id)
{
    const QWidget* control = Control(id);
    if (!control)
        return {};
    const QString shown = ShownText(control);
    if (shown != control->property(kShownTextProperty).toString())
        return shown.toStdString();
    return control->property(kRawTextProperty).toByteArray().toStdString();
}

// Qt moves the focus off a control that is disabled (to the file-name box,
// when it leaves Open), where a dialog keeps it on the control. The control
// gets it back when it is enabled again, unless the user has moved it
// meanwhile.
void CQtWindow::UiEnable(int id, bool enable)
{
    QWidget* control = Control(id);
    if (!control)
        return;
    if (!enable && focusWidget() == control)
        m_focusToGiveBack = control;
    control->setEnabled(enable);
    if (enable && control == m_focusToGiveBack) {
        m_focusToGiveBack = nullptr;
        control->setFocus();
    }
}

void CQtWindow::UiEnableClose(bool enable)
{
    m_closeEnabled = enable;
    ApplyCloseButtonHint();
}

void CQtWindow::ApplyCloseButtonHint()
{
    if (!isVisible()) {
        setWindowFlag(Qt::WindowCloseButtonHint, m_closeEnabled);
        return;
    }
    // Changing the flags of a shown widget hides it, which would end the
    // modal run; the native window takes the hint without that.
    if (QWindow* window = windowHandle())
        window->setFlag(Qt::WindowCloseButtonHint, m_closeEnabled);
}

bool CQtWindow::UiGetCheck(int id)
{
    auto* box = qobject_cast<QCheckBox*>(Control(id));
    return box && box->isChecked();
}

void CQtWindow::UiSetCheck(int id, bool checked)
{
    if (auto* box = qobject_cast<QCheckBox*>(Control(id)))
        box->setChecked(checked); // "clicked" is not emitted: no BN_CLICKED
}

void CQtWindow::UiSetRange(uint16_t upper)
{
    // A range of 0..0 would turn the bar into a busy indicator.
    static_cast<QProgressBar*>(Control(IDC_PROGRESS))->setRange(0, std::max<int>(upper, 1));
}

void CQtWindow::UiSetPos(int pos)
{
    auto* bar = static_cast<QProgressBar*>(Control(IDC_PROGRESS));
    bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
}

void CQtWindow::UiMessageBox(const std::string& text, bool errorIcon)
{
    QMessageBox box(errorIcon ? QMessageBox::Critical : QMessageBox::NoIcon, windowTitle(), QString::fromUtf8(text),
                    QMessageBox::Ok, this);
    box.exec();
}

bool CQtWindow::UiChooseFile(std::string* path)
{
    QFileDialog dialog(this, tr("Open"), StartFolder(*path), "binary file(*.bin)");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix("bin");
    dialog.selectFile("*.bin");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    *path = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
    return true;
}

void CQtWindow::UiWakeEventLoop()
{
    QMetaObject::invokeMethod(
        this, [this] { PumpRequests(); }, Qt::QueuedConnection);
}

void CQtWindow::UiWaitForEvents()
{
    // Requests from workers, timers and painting go on; clicks and keys wait
    // until the handler that waits has finished, as they would on a busy
    // window.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
}

bool CQtWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Enter and Escape neither press a button nor close the window.
    if (IsSwallowedKey(event))
        return true;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)
        m_focusToGiveBack = nullptr; // the user places the focus from now on
    return QDialog::eventFilter(watched, event);
}

void CQtWindow::closeEvent(QCloseEvent* event)
{
    if (!m_closeEnabled) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event); // ends the modal run as Cancel
}
