/*
 * Loads and saves the scan store's settings under three keys. A refused location is held back as
 * text and surfaces only when checkLocation() is called.
 */
#include "StoreSettings.h"

#include "StoreError.h"

#include <QSysInfo>

namespace norvane {

namespace {
constexpr QLatin1StringView LocationKey("ScanStore/Location");
constexpr QLatin1StringView SiteKey("ScanStore/Site");
constexpr QLatin1StringView RetentionKey("ScanStore/RetentionDays");
// A retention past a century is taken for a mistake.
constexpr int MaxRetentionDays = 36500;
} // namespace

StoreSettings StoreSettings::read(const QSettings& settings) {
    StoreSettings result;
    const QString location = settings.value(QString(LocationKey)).toString();
    // A missing or empty key keeps the default location and sets no error.
    if (!location.isEmpty()) {
        QString error;
        if (std::optional<StoreLocation> parsed = StoreLocation::parse(location, &error))
            result.location = *parsed;
        else
            result.locationError =
                QStringLiteral("The scan store location in the settings (%1) was refused: %2")
                    .arg(QString(LocationKey), error.left(1).toLower() + error.mid(1));
    }
    result.site = settings.value(QString(SiteKey)).toString();
    bool ok = false;
    const int days = settings.value(QString(RetentionKey)).toInt(&ok);
    // A value that is zero, negative, not a number or over 36500 days keeps the default of 400.
    if (ok && days > 0 && days <= MaxRetentionDays)
        result.retentionDays = days;
    return result;
}

void StoreSettings::write(QSettings& settings) const {
    // A refused location stays as the user wrote it, for them to mend.
    if (locationError.isEmpty())
        settings.setValue(QString(LocationKey), location.displayName());
    settings.setValue(QString(SiteKey), site);
    settings.setValue(QString(RetentionKey), retentionDays);
}

void StoreSettings::checkLocation() const {
    if (!locationError.isEmpty())
        throw StoreError(StoreError::Kind::BadLocation, locationError);
}

QString defaultSiteName() {
    return QSysInfo::machineHostName();
}

} // namespace norvane
