/*
 * Holds the active interface language and the per-language text catalogs read from JSON files, and
 * produces translated texts. The active code and the catalog cache live in one State behind one
 * mutex, and every catalog load happens under it. tr and tr_list look an entry up in the active
 * catalog and then English, and tr fills named placeholders through format. The starting language
 * comes from the preferences file through initialize. set_locale changes the language, saves it
 * and announces it through the single notifier.
 */
#include "services/locale_service.h"

#include "config/preferences.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::locale_service {
namespace {

// One catalog member: a text, or (for the day lists) a list of texts.
struct Entry {
    // Says whether the value is in `list` (JSON array) or in `text` (JSON string).
    bool is_list = false;
    QString text;
    QStringList list;
};

using Catalog = std::map<std::string, Entry, std::less<>>;

// The active code and the catalog cache are read from the job runner's threads too; both sit
// behind this one lock. Catalogs are filled under it as well, so a code is read at most once.
struct State {
    std::mutex mutex;
    QString active = QString(DEFAULT_LOCALE);
    QString catalog_dir = QStringLiteral(":/locales");
    // A code missing here has not been read yet; a code whose file failed maps to an empty
    // catalog.
    std::map<QString, std::shared_ptr<const Catalog>> cache;
};

State& state() {
    static State instance;
    return instance;
}

// Inside an array, a value that is not a string keeps its JSON text: 3 becomes "3" and true
// becomes "true".
QString entry_text(const nlohmann::json& value) {
    if (value.is_string()) {
        return QString::fromStdString(value.get_ref<const std::string&>());
    }
    return QString::fromStdString(value.dump());
}

// A missing, unreadable or invalid file gives an empty catalog, which is cached like any
// other so the file is not read again during the run.
std::shared_ptr<const Catalog> read_catalog(const QString& dir, const QString& code) {
    auto catalog = std::make_shared<Catalog>();
    // For example ":/locales/fr.json" with the default directory.
    QFile file(dir + QLatin1Char('/') + code + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return catalog;
    }
    const QByteArray bytes = file.readAll();
    // With exceptions off, invalid JSON yields a discarded value, which is not an object, so the
    // catalog stays empty.
    const auto parsed = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr,
                                              /*allow_exceptions=*/false);
    if (!parsed.is_object()) {
        return catalog;
    }
    for (const auto& [name, value] : parsed.items()) {
        Entry entry;
        if (value.is_string()) {
            entry.text = entry_text(value);
        } else if (value.is_array()) {
            entry.is_list = true;
            for (const auto& element : value) {
                entry.list.append(entry_text(element));
            }
        } else {
            continue; // null (and anything else that is not text) counts as absent
        }
        catalog->emplace(name, std::move(entry));
    }
    return catalog;
}

// The caller must hold s.mutex; the reference is used only while that lock is held.
const Catalog& catalog_for(State& s, const QString& code) {
    auto it = s.cache.find(code);
    if (it == s.cache.end()) {
        it = s.cache.emplace(code, read_catalog(s.catalog_dir, code)).first;
    }
    return *it->second;
}

// The active catalog's entry, else English's, else nothing.
std::optional<Entry> lookup(std::string_view name) {
    State& s = state();
    // The entry is copied out under the lock, because set_catalog_dir may drop the catalog it came
    // from. The English catalog is loaded only on the first miss.
    std::lock_guard lock(s.mutex);
    const Catalog& active = catalog_for(s, s.active);
    if (auto it = active.find(name); it != active.end()) {
        return it->second;
    }
    const Catalog& english = catalog_for(s, QString(DEFAULT_LOCALE));
    if (auto it = english.find(name); it != english.end()) {
        return it->second;
    }
    return std::nullopt;
}

// With a name passed twice, the first value wins.
const QString* find_arg(const TrArgs& args, QStringView name) {
    for (const auto& arg : args) {
        if (arg.name == name) {
            return &arg.value;
        }
    }
    return nullptr;
}

// "{name}" takes the value passed under that name; "{{" and "}}" are literal braces. Anything
// else (a name not passed, "{}" or "{0}", a format specifier, an unmatched brace) makes the whole
// text come back unformatted, which is signalled by returning nothing.
std::optional<QString> format(const QString& text, const TrArgs& args) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        // For example, "{{x}} {n}" with n = "5" gives "{x} 5".
        if (c == QLatin1Char('{')) {
            if (i + 1 < n && text.at(i + 1) == QLatin1Char('{')) {
                out += QLatin1Char('{');
                i += 2;
                continue;
            }
            // The first closing brace ends the field, so "{a{b}" yields the field "a{b", which the
            // check below rejects.
            const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
            if (close < 0) {
                return std::nullopt;
            }
            const QStringView field = QStringView(text).mid(i + 1, close - i - 1);
            if (field.isEmpty() || field.front().isDigit()) {
                return std::nullopt; // positional
            }
            // Rejects format-style fields such as "{n:>5}", "{n!r}" or "{a.b}".
            const bool plain_name = std::none_of(field.begin(), field.end(), [](QChar f) {
                return f == QLatin1Char('{') || f == QLatin1Char(':') || f == QLatin1Char('!') ||
                       f == QLatin1Char('.') || f == QLatin1Char('[');
            });
            if (!plain_name) {
                return std::nullopt;
            }
            const QString* value = find_arg(args, field);
            if (value == nullptr) {
                return std::nullopt;
            }
            out += *value;
            i = close + 1;
        } else if (c == QLatin1Char('}')) {
            if (i + 1 < n && text.at(i + 1) == QLatin1Char('}')) {
                out += QLatin1Char('}');
                i += 2;
                continue;
            }
            // A lone closing brace, as in "a}b", makes the text come back unformatted.
            return std::nullopt;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace

// Matching is exact and case-sensitive, so "FR" is not supported.
bool is_supported_locale(const QString& code) {
    return std::any_of(SUPPORTED_LOCALES.begin(), SUPPORTED_LOCALES.end(),
                       [&](const LocaleInfo& info) { return code == QLatin1String(info.code); });
}

bool is_rtl_locale(const QString& code) {
    return std::any_of(RTL_LOCALES.begin(), RTL_LOCALES.end(),
                       [&](const char* rtl) { return code == QLatin1String(rtl); });
}

QString locale_display_name(const QString& code) {
    for (const auto& info : SUPPORTED_LOCALES) {
        if (code == QLatin1String(info.code)) {
            return QString::fromUtf8(info.display_name);
        }
    }
    return code;
}

// The preference is read before the lock is taken; no signal is emitted here.
void initialize() {
    const QString code = load_locale_preference();
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.active = code;
}

QString system_locale_name() {
    return QLocale::system().name();
}

QString detect_system_language(const QString& system_name) {
    // "pt_BR" gives "pt". A name without '_' is taken whole, so "C" gives "c", which is
    // unsupported and becomes "en".
    const QString language = system_name.section(QLatin1Char('_'), 0, 0).toLower();
    return is_supported_locale(language) ? language : QString(DEFAULT_LOCALE);
}

QString load_locale_preference() {
    return load_locale_preference(system_locale_name());
}

QString load_locale_preference(const QString& system_name) {
    const auto object = preferences::read();
    const auto it = object.find("locale");
    // A null member counts as missing; a value of another type or an unsupported code falls
    // through to "en".
    if (it == object.end() || it->is_null()) {
        return detect_system_language(system_name);
    }
    if (it->is_string()) {
        const QString code = QString::fromStdString(it->get<std::string>());
        if (is_supported_locale(code)) {
            return code;
        }
    }
    return QString(DEFAULT_LOCALE);
}

void save_locale_preference(const QString& code) {
    preferences::set_member("locale", code.toStdString());
}

QString current_locale() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.active;
}

void set_locale(const QString& code) {
    const QString chosen = is_supported_locale(code) ? code : QString(DEFAULT_LOCALE);
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.active = chosen;
    }
    // Saving and emitting come after the lock is released. Receivers connected directly that call
    // tr() or current_locale() would otherwise block on the non-recursive mutex.
    save_locale_preference(chosen);
    Q_EMIT locale_changed()->changed(chosen);
}

QString tr(StringKey key, const TrArgs& args) {
    if (key.name == nullptr) {
        return {};
    }
    const auto entry = lookup(key.name);
    if (!entry) {
        // A key missing from both catalogs shows its own name.
        return QString::fromUtf8(key.name);
    }
    if (entry->is_list) {
        // A list value read through tr() is joined, so ["a","b"] gives "a, b".
        return entry->list.join(QStringLiteral(", "));
    }
    if (args.empty()) {
        return entry->text;
    }
    // If the text cannot be formatted, it comes back exactly as stored.
    return format(entry->text, args).value_or(entry->text);
}

QStringList tr_list(StringKey key) {
    if (key.name == nullptr) {
        return {};
    }
    const auto entry = lookup(key.name);
    if (!entry) {
        // A missing key gives a one-entry list holding its name.
        return {QString::fromUtf8(key.name)};
    }
    if (entry->is_list) {
        return entry->list;
    }
    return {entry->text};
}

LocaleNotifier* locale_changed() {
    static LocaleNotifier* const notifier = [] {
        static LocaleNotifier instance;
        // Receivers are widgets; the notifier belongs to the GUI thread whoever asks first.
        if (auto* app = QCoreApplication::instance(); app != nullptr) {
            // If no application exists yet, the notifier stays with the thread of the first
            // caller.
            instance.moveToThread(app->thread());
        }
        return &instance;
    }();
    return notifier;
}

void set_catalog_dir(const QString& dir) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.catalog_dir = dir;
    // Every code is read again from the new directory at its next lookup.
    s.cache.clear();
}

} // namespace tarnwick::locale_service
