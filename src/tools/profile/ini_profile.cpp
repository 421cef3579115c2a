#include "tools/profile/ini_profile.h"

#include <charconv>
#include <cstdio>

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace qm {
namespace {

QString qstring(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString groupKey(std::string_view key)
{
    return qstring(kProfileApplicationName) + u'/' + qstring(key);
}

// A whole optionally signed decimal number that fits a long; nothing else.
std::optional<long> parseDecimal(const QByteArray &text)
{
    long value = 0;
    const char *end = text.constData() + text.size();
    const auto [stop, error] = std::from_chars(text.constData(), end, value);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

// True when QString holds `text` without loss: valid UTF-8, no overlong
// forms, no encoded surrogates.
bool isUtf8(std::string_view text)
{
    const QByteArray bytes = qstring(text).toUtf8();
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())) == text;
}

} // namespace

std::string profilePath(std::string_view programDirectory)
{
    std::string path(programDirectory);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += kProfileApplicationName;
    path += kProfileFileExtension;
    return path;
}

IniProfile::IniProfile(std::string path) : path_(std::move(path))
{
    const QString file = QFile::decodeName(QByteArray::fromStdString(path_));
    settings_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
    // QSettings parses sections on first use; parse them all now so damage
    // is found before anything is written.
    (void)settings_->allKeys();
    switch (settings_->status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        state_ = OpenState::Unreadable;
        std::fprintf(stderr, "Cannot read the profile %s; using defaults\n", path_.c_str());
        return;
    case QSettings::FormatError:
        break;
    }

    // The error state of a QSettings never clears, so a fresh one takes
    // over once the damaged file is out of the way.
    settings_.reset();
    const std::string damaged = path_ + std::string(kDamagedProfileSuffix);
    const QString damagedFile = QFile::decodeName(QByteArray::fromStdString(damaged));
    QFile::remove(damagedFile);
    if (QFile::rename(file, damagedFile)) {
        state_ = OpenState::SetAside;
        settings_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
        std::fprintf(stderr, "The profile %s is damaged; kept it as %s and started a new one\n",
                     path_.c_str(), damaged.c_str());
    } else {
        state_ = OpenState::Damaged;
        std::fprintf(stderr, "The profile %s is damaged and cannot be set aside; it is neither read nor written\n",
                     path_.c_str());
    }
}

IniProfile::~IniProfile() = default;

std::optional<long> IniProfile::readInt(std::string_view key) const
{
    if (!settings_)
        return std::nullopt;
    const QVariant value = settings_->value(groupKey(key));
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return static_cast<long>(value.toLongLong());
    case QMetaType::QString:
        return parseDecimal(value.toString().toUtf8());
    case QMetaType::QByteArray:
        return parseDecimal(value.toByteArray());
    default:
        return std::nullopt;
    }
}

std::optional<std::string> IniProfile::readText(std::string_view key) const
{
    if (!settings_)
        return std::nullopt;
    const QVariant value = settings_->value(groupKey(key));
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QByteArray:
        return value.toByteArray().toStdString();
    case QMetaType::LongLong:
    case QMetaType::Int:
        // A number written in this run; from the file it reads as a string.
        return std::to_string(value.toLongLong());
    default:
        return std::nullopt;
    }
}

void IniProfile::writeInt(std::string_view key, long value)
{
    if (settings_)
        settings_->setValue(groupKey(key), static_cast<qlonglong>(value));
}

void IniProfile::writeText(std::string_view key, std::string_view value)
{
    if (!settings_)
        return;
    if (isUtf8(value))
        settings_->setValue(groupKey(key), qstring(value));
    else
        settings_->setValue(groupKey(key), QByteArray(value.data(), static_cast<qsizetype>(value.size())));
}

bool IniProfile::flush()
{
    if (!settings_)
        return false;
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

} // namespace qm
