// The About box: the program's name and version. Shown once at start-up as
// a splash window that closes itself after a countdown, and on demand from
// the Help menus with no countdown.
#pragma once

#include <QDialog>
#include <QString>

#include <chrono>

class QLabel;
class QPushButton;
class QTimer;

namespace qm {

// "1.05-Linux, build # " followed by the build identifier.
QString aboutVersionText();

class AboutBox : public QDialog
{
    Q_OBJECT

public:
    static constexpr int SplashSeconds = 6;

    // With countdownTicks > 0 the box closes itself (as "OK" does) after
    // that many ticks of `tick`; "OK" ends it earlier.
    explicit AboutBox(QWidget *owner, int countdownTicks = 0,
                      std::chrono::milliseconds tick = std::chrono::seconds(1));

    // Ticks left before the box closes itself; 0 when it has no countdown.
    int ticksLeft() const { return ticksLeft_; }
    QPushButton *okButton() const { return okButton_; }
    QString versionText() const;

private:
    void countDown();
    void centreOnScreen();

    QLabel *version_ = nullptr;
    QPushButton *okButton_ = nullptr;
    QTimer *timer_ = nullptr;
    int ticksLeft_ = 0;
};

// The modal About box, as showAboutModal or, with atStartUp, with the splash
// countdown (only the first time in a run). Disables the owner while the box
// shows and enables it again afterwards. Returns when the box has closed.
void showAbout(QWidget *owner, bool atStartUp);

// Help "About": the modal box without a countdown.
void showAboutModal(QWidget *owner);

// Start-up: shows the box window-modal over the owner and returns at once, so
// that loading goes on behind it. The first call in a run counts down
// `ticks` ticks of `tick` (six seconds by default) and then closes the box;
// later calls show it without a countdown. The owner is disabled while the
// box shows and enabled again when it closes; the box deletes itself then.
AboutBox *showSplash(QWidget *owner, int ticks = AboutBox::SplashSeconds,
                     std::chrono::milliseconds tick = std::chrono::seconds(1));

} // namespace qm
