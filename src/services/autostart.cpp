#include "services/autostart.h"

#include "config/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tarnwick::autostart {
namespace {

// Set once the first sign-in's default has been applied (or the user chose before it).
constexpr char DEFAULT_APPLIED_KEY[] = "autostart_default_applied";

QString config_home() {
    // XDG base directories: an unset, empty or relative value means ~/.config.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
        return xdg;
    }
    return QDir::homePath() + QStringLiteral("/.config");
}

bool write_entry(bool enabled) {
    const QString path = entry_path();
    if (!enabled) {
        return !QFileInfo::exists(path) || QFile::remove(path);
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    const QByteArray bytes = entry_text().toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

QString entry_path() {
    return config_home() + QStringLiteral("/autostart/app.tarnwick.Tarnwick.desktop");
}

QString entry_text() {
    // The program is looked up on PATH as the launcher entry does, so that an upgrade or a
    // move of the installation keeps the entry valid.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tarnwick\n"
                          "Comment=Starts Tarnwick in the tray so that reminders arrive\n"
                          "Exec=tarnwick --") +
           QLatin1String(BACKGROUND_OPTION) +
           QStringLiteral("\n"
                          "Icon=app.tarnwick.Tarnwick\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n");
}

bool is_enabled() {
    QFile file(entry_path());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    // A desktop may switch an entry off in place rather than remove it.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") {
            return false;
        }
    }
    return true;
}

bool set_enabled(bool enabled) {
    // Whatever happens, the user has chosen: the first sign-in must not overrule it.
    preferences::set_member(DEFAULT_APPLIED_KEY, true);
    return write_entry(enabled);
}

bool apply_first_sign_in_default() {
    const auto prefs = preferences::read();
    if (const auto applied = prefs.find(DEFAULT_APPLIED_KEY);
        applied != prefs.end() && applied->is_boolean() && applied->get<bool>()) {
        return false;
    }
    if (is_enabled()) {
        preferences::set_member(DEFAULT_APPLIED_KEY, true);
        return false; // on already: nothing new to tell
    }
    if (!write_entry(true)) {
        return false; // tried again at the next sign-in
    }
    preferences::set_member(DEFAULT_APPLIED_KEY, true);
    return true;
}

} // namespace tarnwick::autostart
