#pragma once

// The one place where JSON's UTF-8 std::string meets QString.

#include <QString>
#include <nlohmann/json.hpp>
#include <string>

namespace tarnwick {

inline QString to_qstring(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string to_std(const QString& text) { return text.toStdString(); }

} // namespace tarnwick

// Lets nlohmann::json read and write QString directly: json j = qstr; QString s = j.get<QString>();
namespace nlohmann {
template <> struct adl_serializer<QString> {
    static void to_json(json& j, const QString& s) { j = s.toStdString(); }
    static void from_json(const json& j, QString& s) { s = QString::fromStdString(j.get<std::string>()); }
};
} // namespace nlohmann
