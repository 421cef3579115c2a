/*
 * Builds a fixed-size dialog with the program's name, version text and an OK button, and can close
 * it by a timer. Both ways of showing it, blocking in showAbout and returning at once in
 * showSplash, disable the owner first and enable it again when the box has finished. Both draw the
 * countdown from one flag for the whole process, so whichever asks first gets the ticks and later
 * boxes get 0. The timer and the OK button both end in accept(), and the finished signal then
 * clears what is left of the countdown.
 */
#include "tools/windows/about_box.h"

#include "icons.h"

#include <QFont>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#ifndef QUILLMERE_VERSION
// Must be a string literal, because aboutVersionText() joins it to its neighbours at compile time;
// the same holds for the build identifier.
#define QUILLMERE_VERSION "1.05"
#endif
#ifndef QUILLMERE_BUILD_ID
#define QUILLMERE_BUILD_ID "unknown"
#endif

namespace qm {

namespace {

// Set once the start-up countdown has been used in this run.
bool splashCountdownUsed = false;

QFont sansFont(int points, bool bold = false)
{
    QFont font(QStringLiteral("Sans Serif"), points);
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    return font;
}

// Hands out the ticks once per process and 0 after that. The flag is set even when ticks is 0, so
// such a call uses up the countdown too.
int takeSplashCountdown(int ticks)
{
    if (splashCountdownUsed)
        return 0;
    splashCountdownUsed = true;
    return ticks;
}

// The owner is disabled while the box shows. The box itself is a window and
// may be enabled on its own, which it must be to take input.
void disableOwnerFor(QWidget *owner, AboutBox *box)
{
    if (!owner)
        return;
    owner->setEnabled(false);
    box->setEnabled(true);
}

} // namespace

QString aboutVersionText()
{
    return QStringLiteral(QUILLMERE_VERSION "-Linux, build # " QUILLMERE_BUILD_ID);
}

AboutBox::AboutBox(QWidget *owner, int countdownTicks, std::chrono::milliseconds tick)
    : QDialog(owner)
{
    setWindowTitle(tr("About Quillmere"));
    setWindowIcon(programIcon());
    setFont(sansFont(8));

    auto *picture = new QLabel(this);
    picture->setPixmap(programIcon().pixmap(48, 48));
    auto *title = new QLabel(QStringLiteral("Quillmere"), this);
    title->setFont(sansFont(24, true));
    auto *head = new QHBoxLayout;
    head->addStretch();
    head->addWidget(picture);
    head->addSpacing(8);
    head->addWidget(title);
    head->addStretch();

    auto *group = new QGroupBox(QStringLiteral("Program Information"), this);
    group->setFont(sansFont(12));
    auto *caption = new QLabel(QStringLiteral("Version number:"), group);
    caption->setFont(sansFont(6));
    version_ = new QLabel(aboutVersionText(), group);
    version_->setFont(sansFont(8));
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(caption);
    groupLayout->addWidget(version_);

    okButton_ = new QPushButton(QStringLiteral("&OK"), this);
    okButton_->setFont(sansFont(8));
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addSpacing(6);
    layout->addWidget(group);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // With 0 ticks no timer is created and timer_ stays null, which is why the finished handler
    // tests it.
    if (countdownTicks > 0) {
        ticksLeft_ = countdownTicks;
        timer_ = new QTimer(this);
        timer_->setInterval(tick);
        connect(timer_, &QTimer::timeout, this, &AboutBox::countDown);
        timer_->start();
    }
    // Runs for every way the dialog finishes, so a box closed early by OK gets no later tick.
    connect(this, &QDialog::finished, this, [this] {
        if (timer_)
            timer_->stop();
        ticksLeft_ = 0;
    });

    centreOnScreen();
}

QString AboutBox::versionText() const { return version_->text(); }

// With 6 ticks the first five calls leave 5, 4, 3, 2, 1 and return; the sixth reaches 0 and closes
// the box.
void AboutBox::countDown()
{
    if (ticksLeft_ > 0 && --ticksLeft_ > 0)
        return;
    timer_->stop();
    accept();
}

void AboutBox::centreOnScreen()
{
    // The size must be settled first, since the centre is worked out from rect().
    adjustSize();
    QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = rect();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void showAbout(QWidget *owner, bool atStartUp)
{
    AboutBox box(owner, atStartUp ? takeSplashCountdown(AboutBox::SplashSeconds) : 0);
    disableOwnerFor(owner, &box);
    box.exec();
    if (owner)
        owner->setEnabled(true);
}

void showAboutModal(QWidget *owner) { showAbout(owner, false); }

AboutBox *showSplash(QWidget *owner, int ticks, std::chrono::milliseconds tick)
{
    auto *box = new AboutBox(owner, takeSplashCountdown(ticks), tick);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    disableOwnerFor(owner, box);
    // The owner is the context object, so the connection goes away with it and the lambda can't
    // run on a destroyed owner.
    if (owner)
        QObject::connect(box, &QDialog::finished, owner, [owner] { owner->setEnabled(true); });
    box->show();
    return box;
}

} // namespace qm
