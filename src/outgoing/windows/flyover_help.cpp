/*
 * Replaces Qt's own tool tips for watched controls with texts shown after a delay set by
 * configure. watch stores a control's text and installs this object as its event filter. Entering
 * the control starts the timer, and the text appears at the pointer when it fires; leaving,
 * pressing a button or hiding calls stop, which cancels both timer and text.
 */
#include "outgoing/windows/flyover_help.h"

#include <QColor>
#include <QCursor>
#include <QEvent>
#include <QPalette>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

#include "string_resources.h"

namespace qm {

namespace {

// By "flyoverColor" index: White, Blue, Red, Pink, Green, Cyan, Yellow,
// Black, Dark Gray, Dark Blue, Dark Red, Dark Pink, Dark Green, Dark Cyan,
// Brown, Pale Gray.
const QColor kFlyoverColors[16] = {
    QColor(255, 255, 255), QColor(0, 0, 255),     QColor(255, 0, 0),   QColor(255, 0, 255),
    QColor(0, 255, 0),     QColor(0, 255, 255),   QColor(255, 255, 0), QColor(0, 0, 0),
    QColor(128, 128, 128), QColor(0, 0, 128),     QColor(128, 0, 0),   QColor(128, 0, 128),
    QColor(0, 128, 0),     QColor(0, 128, 128),   QColor(128, 64, 0),  QColor(204, 204, 204),
};

} // namespace

QString flyoverText(int id)
{
    const char *text = stringResource(id);
    return text != nullptr ? QString::fromLatin1(text) : QString();
}

FlyoverHelp::FlyoverHelp(QObject *parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The text is looked up when the timer fires, so one replaced by watch during the delay
        // shows in its new form.
        if (target_ != nullptr)
            QToolTip::showText(QCursor::pos(), texts_.value(target_), target_);
    });
}

void FlyoverHelp::configure(bool enabled, int delayMs)
{
    // A new delay applies from the next time the pointer enters a control; a timer already running
    // keeps the old one.
    enabled_ = enabled;
    delayMs_ = delayMs;
    if (!enabled)
        stop();
}

void FlyoverHelp::watch(QWidget *control, const QString &text)
{
    if (control == nullptr)
        return;
    // Watching a control again just replaces its text, since Qt does not install the same filter
    // twice.
    texts_.insert(control, text);
    control->installEventFilter(this);
}

void FlyoverHelp::applyColour(int index)
{
    const QColor background = kFlyoverColors[std::clamp(index, 0, 15)];
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, background);
    // Dark Blue has a lightness of 64 and gets white text; Dark Gray, at 128, gets black.
    palette.setColor(QPalette::ToolTipText, background.lightness() < 110 ? Qt::white : Qt::black);
    QToolTip::setPalette(palette);
}

bool FlyoverHelp::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        return true; // ours come from the timer
    case QEvent::Enter:
        if (enabled_ && !texts_.value(watched).isEmpty()) {
            target_ = static_cast<QWidget *>(watched);
            timer_.start(delayMs_);
        }
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
        stop();
        break;
    default:
        break;
    }
    // Watched events other than ToolTip go on to the control, so hovering and clicks work as
    // usual.
    return false;
}

void FlyoverHelp::stop()
{
    timer_.stop();
    // Hides a tip only when a control was entered here, so a tip shown by other code stays.
    if (target_ != nullptr)
        QToolTip::hideText();
    target_ = nullptr;
}

} // namespace qm
