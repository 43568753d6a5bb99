#pragma once

// The active interface language, the catalogs of translated texts and tr().
//
// Catalogs are compiled in as Qt resources (:/locales/<code>.json), loaded on first use of a
// code and kept for the run. tr() is called from the job runner's threads as well as the GUI
// thread, so the catalog cache and the active code sit behind one lock. set_locale() and the
// emission of locale_changed() happen on the GUI thread only.

#include "strings/strings.h"

#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace tarnwick {

// A named placeholder value for tr(): tr(DIALOG_DELETE_TOPIC_MSG, {{"name", topic.name}}).
struct TrArg {
    QString name;
    QString value;

    TrArg(const char* arg_name, QString arg_value)
        : name(QString::fromUtf8(arg_name)), value(std::move(arg_value)) {}
    TrArg(const char* arg_name, const char* arg_value)
        : name(QString::fromUtf8(arg_name)), value(QString::fromUtf8(arg_value)) {}
    TrArg(QString arg_name, QString arg_value)
        : name(std::move(arg_name)), value(std::move(arg_value)) {}
};
using TrArgs = std::vector<TrArg>;

// The application-wide notifier of language switches. Obtain it with locale_changed().
class LocaleNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocaleNotifier)
public:
    LocaleNotifier() = default;

Q_SIGNALS:
    // The new active locale code; emitted on every set_locale(), also when it is unchanged.
    void changed(const QString& code);
};

struct LocaleInfo {
    const char* code;
    const char* display_name; // UTF-8, the language's own name in its own script
};

namespace locale_service {

inline constexpr QLatin1String DEFAULT_LOCALE{"en"};

// Every language the interface offers, ordered by code.
inline constexpr std::array<LocaleInfo, 82> SUPPORTED_LOCALES{{
    {"af", "Afrikaans"},
    {"am", "አማርኛ"},
    {"ar", "العربية"},
    {"as", "অসমীয়া"},
    {"az", "Azərbaycan"},
    {"be", "Беларуская"},
    {"bg", "Български"},
    {"bn", "বাংলা"},
    {"bo", "བོད་ཡིག"},
    {"bs", "Bosanski"},
    {"ca", "Català"},
    {"cs", "Čeština"},
    {"cy", "Cymraeg"},
    {"da", "Dansk"},
    {"de", "Deutsch"},
    {"el", "Ελληνικά"},
    {"en", "English"},
    {"es", "Español"},
    {"et", "Eesti"},
    {"eu", "Euskara"},
    {"fa", "فارسی"},
    {"fi", "Suomi"},
    {"fil", "Filipino"},
    {"fr", "Français"},
    {"ga", "Gaeilge"},
    {"gl", "Galego"},
    {"gsw", "Schwiizerdütsch"},
    {"gu", "ગુજરાતી"},
    {"he", "עברית"},
    {"hi", "हिन्दी"},
    {"hr", "Hrvatski"},
    {"hu", "Magyar"},
    {"hy", "Հայերեն"},
    {"id", "Bahasa Indonesia"},
    {"is", "Íslenska"},
    {"it", "Italiano"},
    {"ja", "日本語"},
    {"ka", "ქართული"},
    {"kk", "Қазақ тілі"},
    {"km", "ខ្មែរ"},
    {"kn", "ಕನ್ನಡ"},
    {"ko", "한국어"},
    {"ky", "Кыргызча"},
    {"lo", "ລາວ"},
    {"lt", "Lietuvių"},
    {"lv", "Latviešu"},
    {"mk", "Македонски"},
    {"ml", "മലയാളം"},
    {"mn", "Монгол"},
    {"mr", "मराठी"},
    {"ms", "Bahasa Melayu"},
    {"my", "မြန်မာ"},
    {"nb", "Norsk Bokmål"},
    {"ne", "नेपाली"},
    {"nl", "Nederlands"},
    {"no", "Norsk"},
    {"or", "ଓଡ଼ିଆ"},
    {"pa", "ਪੰਜਾਬੀ"},
    {"pl", "Polski"},
    {"ps", "پښتو"},
    {"pt", "Português"},
    {"ro", "Română"},
    {"ru", "Русский"},
    {"si", "සිංහල"},
    {"sk", "Slovenčina"},
    {"sl", "Slovenščina"},
    {"sq", "Shqip"},
    {"sr", "Српски"},
    {"sv", "Svenska"},
    {"sw", "Kiswahili"},
    {"ta", "தமிழ்"},
    {"te", "తెలుగు"},
    {"th", "ไทย"},
    {"tl", "Tagalog"},
    {"tr", "Türkçe"},
    {"ug", "ئۇيغۇرچە"},
    {"uk", "Українська"},
    {"ur", "اردو"},
    {"uz", "Oʻzbekcha"},
    {"vi", "Tiếng Việt"},
    {"zh", "中文"},
    {"zu", "isiZulu"},
}};

// Languages written right to left; the application's layout direction follows them.
inline constexpr std::array<const char*, 6> RTL_LOCALES{"ar", "fa", "he", "ps", "ug", "ur"};

bool is_supported_locale(const QString& code);
bool is_rtl_locale(const QString& code);
// The language's own name for a supported code; the code itself otherwise.
QString locale_display_name(const QString& code);

// The active locale is "en" until initialize() runs; start-up calls it once, before the
// application object exists and before any text is made.
void initialize();

// The name of Qt's system locale, e.g. "pt_BR".
QString system_locale_name();
// The supported language of a system locale name ("fr_CA" -> "fr"); "en" when unsupported.
QString detect_system_language(const QString& system_name);

// The saved language: the preferences file's "locale" when it is a supported code, "en" when
// it holds anything else, the system language when the file or the member is missing or the
// file is damaged. The second form takes the system locale name instead of asking Qt.
QString load_locale_preference();
QString load_locale_preference(const QString& system_name);
// Stores "locale" in the preferences file (read-merge-write); failures are silent.
void save_locale_preference(const QString& code);

QString current_locale();
// Makes `code` active (an unsupported code becomes "en"), saves it and emits
// locale_changed()->changed(code), every time. GUI thread only.
void set_locale(const QString& code);

// The active language's text for `key`, falling back to English and then to the key's name.
// With `args`, "{name}" placeholders are filled and "{{" / "}}" stand for single braces; a
// text naming a placeholder that was not passed, or holding a positional one ("{}", "{0}"),
// is returned unformatted. Without `args` the text is returned exactly as stored.
// Safe to call from any thread.
QString tr(StringKey key, const TrArgs& args = {});
// The list value of REMINDERS_DAY_LABELS / REMINDERS_DAY_FULL_NAMES (seven entries, Monday
// first) with the same fallbacks; a text value comes back as a one-entry list.
QStringList tr_list(StringKey key);

LocaleNotifier* locale_changed();

// Where catalogs are read from: ":/locales" (the compiled-in resources) unless changed.
// Changing it drops every cached catalog; meant for tests and catalog tools.
void set_catalog_dir(const QString& dir);

} // namespace locale_service

// The names the rest of the application uses unqualified within namespace tarnwick.
using locale_service::current_locale;
using locale_service::DEFAULT_LOCALE;
using locale_service::is_rtl_locale;
using locale_service::is_supported_locale;
using locale_service::load_locale_preference;
using locale_service::locale_changed;
using locale_service::locale_display_name;
using locale_service::RTL_LOCALES;
using locale_service::save_locale_preference;
using locale_service::set_locale;
using locale_service::SUPPORTED_LOCALES;
using locale_service::tr;
using locale_service::tr_list;

} // namespace tarnwick
