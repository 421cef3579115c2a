// Fly-over help: a control's fly-over text shows once the pointer has rested
// on it for the delay of the settings ("flyoverHelpDelay" tenths of a
// second), in place of the style's tool tips (whose delay is one for the
// whole application); with "flyoverHelp" off nothing shows.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class QWidget;

namespace qm {

// The fly-over text of a control: the string resource with its
// identifier; empty when there is none.
QString flyoverText(int id);

class FlyoverHelp : public QObject {
public:
    explicit FlyoverHelp(QObject *parent);

    void configure(bool enabled, int delayMs);
    // `control` shows `text` from now on (an empty text: nothing).
    void watch(QWidget *control, const QString &text);

    // The background of every fly-over text: the colour of "flyoverColor"
    // (0-15, clamped); the text is black or white, whichever reads.
    static void applyColour(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stop();

    QHash<QObject *, QString> texts_;
    QTimer timer_;
    QWidget *target_ = nullptr;
    bool enabled_ = false;
    int delayMs_ = 0;
};

} // namespace qm
