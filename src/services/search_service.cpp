#include "services/search_service.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace tarnwick::search_service {
namespace {

// Lower-cases texts into a reused buffer: ASCII without allocating, anything else with Qt's
// full Unicode mapping (which may change the length).
class Lowercaser {
public:
    QStringView lower(const QString& text) {
        const qsizetype size = text.size();
        const QChar* source = text.constData();
        bool ascii = true;
        for (qsizetype i = 0; i < size; ++i) {
            if (source[i].unicode() >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (!ascii) {
            m_buffer = text.toLower();
            return m_buffer;
        }
        m_buffer.resize(size);
        QChar* target = m_buffer.data();
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = source[i].unicode();
            target[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
        }
        return QStringView(m_buffer.constData(), size);
    }

private:
    QString m_buffer;
};

struct Candidate {
    int score = 0;
    QString lower_title;
    SearchResult result;
};

// The score of a match in the primary text (0 exact, 1 prefix, 2 substring); a match found
// only in the secondary text scores 3, and the caller tests that lazily.
std::optional<int> score_of(QStringView query, QStringView primary) {
    if (primary == query) {
        return 0;
    }
    if (primary.startsWith(query)) {
        return 1;
    }
    if (primary.contains(query)) {
        return 2;
    }
    return std::nullopt;
}

// UTF-16 order differs from code-point order only when a surrogate meets a unit at
// U+E000..U+FFFF; shifting both ranges restores code-point order.
char16_t code_point_rank(char16_t unit) {
    if (unit >= 0xE000) {
        return char16_t(unit - 0x800);
    }
    if (unit >= 0xD800) {
        return char16_t(unit + 0x2000);
    }
    return unit;
}

bool code_point_less(const QString& a, const QString& b) {
    const qsizetype length = std::min(a.size(), b.size());
    const QChar* left = a.constData();
    const QChar* right = b.constData();
    for (qsizetype i = 0; i < length; ++i) {
        if (left[i] != right[i]) {
            return code_point_rank(left[i].unicode()) < code_point_rank(right[i].unicode());
        }
    }
    return a.size() < b.size();
}

} // namespace

std::vector<SearchResult> search(const QString& query, const std::vector<Topic>& topics,
                                 const std::vector<RoadmapItem>& items) {
    const QString prepared = query.trimmed().toLower();
    if (prepared.isEmpty()) {
        return {};
    }

    std::unordered_map<RowId, const Topic*> topics_by_id;
    topics_by_id.reserve(topics.size());
    for (const Topic& topic : topics) {
        if (topic.id) {
            topics_by_id.emplace(*topic.id, &topic);
        }
    }

    Lowercaser primary;
    Lowercaser secondary;
    std::vector<Candidate> matches;

    for (const Topic& topic : topics) {
        if (!topic.id) {
            continue;
        }
        const QStringView title = primary.lower(topic.name);
        std::optional<int> score = score_of(prepared, title);
        if (!score && !topic.description.isEmpty() &&
            secondary.lower(topic.description).contains(prepared)) {
            score = 3;
        }
        if (!score) {
            continue;
        }
        Candidate match{*score, title.toString(), {}};
        match.result.kind = QStringLiteral("topic");
        match.result.id = *topic.id;
        match.result.topic_id = *topic.id;
        match.result.title = topic.name;
        match.result.subtitle =
            topic.description.isEmpty() ? QStringLiteral("Topic") : topic.description;
        match.result.color = topic.color;
        matches.push_back(std::move(match));
    }

    for (const RoadmapItem& item : items) {
        if (!item.id) {
            continue;
        }
        const QStringView title = primary.lower(item.title);
        // The body is only lowered when the title did not match.
        std::optional<int> score = score_of(prepared, title);
        if (!score && !item.body.isEmpty() && secondary.lower(item.body).contains(prepared)) {
            score = 3;
        }
        if (!score) {
            continue;
        }
        Candidate match{*score, title.toString(), {}};
        match.result.kind = QStringLiteral("item");
        match.result.id = *item.id;
        match.result.topic_id = item.topic_id;
        match.result.title = item.title;
        const auto topic = topics_by_id.find(item.topic_id);
        if (topic != topics_by_id.end()) {
            match.result.subtitle = topic->second->name;
            match.result.color = topic->second->color;
        } else {
            match.result.subtitle = QStringLiteral("Roadmap item");
            match.result.color = QStringLiteral("#1A73E8");
        }
        matches.push_back(std::move(match));
    }

    std::stable_sort(matches.begin(), matches.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) {
            return a.score < b.score;
        }
        return code_point_less(a.lower_title, b.lower_title);
    });

    std::vector<SearchResult> results;
    results.reserve(matches.size());
    for (Candidate& match : matches) {
        results.push_back(std::move(match.result));
    }
    return results;
}

} // namespace tarnwick::search_service
