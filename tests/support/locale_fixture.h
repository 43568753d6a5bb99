#pragma once

// A private HOME plus a directory of small catalogs that the locale service reads instead of
// the compiled-in ones. On destruction the service goes back to the compiled-in catalogs and
// to English (saved inside the private HOME, which is removed after).

#include "services/locale_service.h"
#include "support/test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <map>

namespace tarnwick::test {

class LocaleFixture {
public:
    // code -> catalog text, e.g. {{"en", R"({"GREETING": "Hello"})"}}
    explicit LocaleFixture(const std::map<QString, QByteArray>& catalogs) {
        for (const auto& [code, text] : catalogs) {
            write_catalog(code, text);
        }
        locale_service::set_catalog_dir(m_catalogs.path());
    }

    ~LocaleFixture() {
        locale_service::set_locale(QStringLiteral("en"));
        locale_service::set_catalog_dir(QStringLiteral(":/locales"));
    }

    LocaleFixture(const LocaleFixture&) = delete;
    LocaleFixture& operator=(const LocaleFixture&) = delete;

    void write_catalog(const QString& code, const QByteArray& text) const {
        QFile file(m_catalogs.path() + QLatin1Char('/') + code + QStringLiteral(".json"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(text);
        }
    }

    QString home() const { return m_home.path(); }
    QString settings_path() const {
        return m_home.path() + QStringLiteral("/.config/tarnwick/settings.json");
    }

private:
    ScopedHome m_home; // first in, last out: the destructor's save lands here
    QTemporaryDir m_catalogs;
};

} // namespace tarnwick::test
