#pragma once

// Shared by the settings dialog tests: finding children by object name, and a private HOME
// with the compiled-in catalogs, English and the light theme restored after each test.

#include "services/locale_service.h"
#include "support/test_env.h"
#include "views/theme.h"

#include <QApplication>
#include <QObject>
#include <QString>
#include <QtTest>
#include <memory>

namespace tarnwick::test {

template <typename T> T* child(QObject* parent, const char* name) {
    auto* found = parent->findChild<T*>(QLatin1String(name));
    if (found == nullptr) {
        qFatal("no child %s", name);
    }
    return found;
}

// English, light, and a HOME of its own for as long as it lives.
class SettingsScope {
public:
    SettingsScope() {
        locale_service::set_locale(QStringLiteral("en"));
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
    }
    ~SettingsScope() {
        locale_service::set_locale(QStringLiteral("en"));
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
    }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;

    QString settings_path() const {
        return m_home.path() + QStringLiteral("/.config/tarnwick/settings.json");
    }

private:
    ScopedHome m_home; // first in, last out: the destructor's saves land here
};

} // namespace tarnwick::test
