#include "config/preferences.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <mutex>

namespace tarnwick::preferences {
namespace {

// Writers live on the GUI thread today, but a read-merge-write must never interleave with
// another one, whoever calls it.
std::mutex& file_mutex() {
    static std::mutex mutex;
    return mutex;
}

nlohmann::ordered_json read_unlocked(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nlohmann::ordered_json::object();
    }
    const QByteArray bytes = file.readAll();
    auto parsed = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr,
                                                /*allow_exceptions=*/false);
    if (!parsed.is_object()) {
        return nlohmann::ordered_json::object();
    }
    return parsed;
}

} // namespace

QString file_path() {
    const QString dir = QDir::homePath() + QStringLiteral("/.config/tarnwick");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/settings.json");
}

nlohmann::ordered_json read() {
    const QString path = file_path();
    std::lock_guard lock(file_mutex());
    return read_unlocked(path);
}

std::optional<QString> read_string(const std::string& key) {
    const auto object = read();
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

std::string serialise(const nlohmann::ordered_json& object) {
    // Invalid UTF-8 cannot come from QString, but a hand-edited file could carry it into a
    // member we keep; replace it rather than throw.
    return object.dump(2, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

bool set_member(const std::string& key, const nlohmann::ordered_json& value) {
    const QString path = file_path();
    std::lock_guard lock(file_mutex());
    auto object = read_unlocked(path);
    object[key] = value;
    const std::string text = serialise(object);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace tarnwick::preferences
