#include "services/search_service.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarnwick::search_service {
namespace {

// Appends the text, lower-cased, to the arena and returns it as a view (valid until the
// next append). ASCII is lowered in place; anything else takes Qt's full Unicode mapping,
// which may change the length.
QStringView lower_into(std::u16string& arena, const QString& text) {
    const size_t offset = arena.size();
    const qsizetype size = text.size();
    const QChar* source = text.constData();
    bool ascii = true;
    for (qsizetype i = 0; i < size; ++i) {
        if (source[i].unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        arena.resize(offset + size_t(size));
        char16_t* target = arena.data() + offset;
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = source[i].unicode();
            target[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        }
    } else {
        const QString lowered = text.toLower();
        arena.append(reinterpret_cast<const char16_t*>(lowered.utf16()), size_t(lowered.size()));
    }
    return QStringView(arena.data() + offset, qsizetype(arena.size() - offset));
}

// Lower-cases one text at a time into a reused buffer.
class Lowercaser {
public:
    QStringView lower(const QString& text) {
        m_buffer.clear(); // keeps the capacity
        return lower_into(m_buffer, text);
    }

private:
    std::u16string m_buffer;
};

// A match waiting for the sort: its lower-cased title lives in a shared arena, so that
// collecting thousands of matches costs no allocation per match.
struct Match {
    int score = 0;
    size_t title_offset = 0;
    size_t title_length = 0;
    const Topic* topic = nullptr;      // a topic match, or
    const RoadmapItem* item = nullptr; // an item match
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

bool code_point_less(std::u16string_view a, std::u16string_view b) {
    const size_t length = std::min(a.size(), b.size());
    for (size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) {
            return code_point_rank(a[i]) < code_point_rank(b[i]);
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

    Lowercaser body_lower; // secondary texts are only needed for the moment of the test
    std::u16string titles; // lower-cased titles of the matches, back to back
    std::vector<Match> matches;

    // Scores one candidate; a match keeps its lower-cased title in the arena. Results are
    // only built after the sort, straight into the returned list.
    const auto consider = [&](const QString& primary, const QString& secondary) -> Match* {
        const size_t offset = titles.size();
        const QStringView title = lower_into(titles, primary);
        std::optional<int> score = score_of(prepared, title);
        if (!score && !secondary.isEmpty() && body_lower.lower(secondary).contains(prepared)) {
            score = 3;
        }
        if (!score) {
            titles.resize(offset);
            return nullptr;
        }
        return &matches.emplace_back(Match{*score, offset, titles.size() - offset});
    };

    for (const Topic& topic : topics) {
        if (topic.id) {
            if (Match* match = consider(topic.name, topic.description)) {
                match->topic = &topic;
            }
        }
    }
    for (const RoadmapItem& item : items) {
        if (item.id) {
            if (Match* match = consider(item.title, item.body)) {
                match->item = &item;
            }
        }
    }

    const std::u16string_view all_titles = titles;
    std::stable_sort(matches.begin(), matches.end(), [all_titles](const Match& a, const Match& b) {
        if (a.score != b.score) {
            return a.score < b.score;
        }
        return code_point_less(all_titles.substr(a.title_offset, a.title_length),
                               all_titles.substr(b.title_offset, b.title_length));
    });

    std::vector<SearchResult> results(matches.size());
    for (size_t i = 0; i < matches.size(); ++i) {
        SearchResult& result = results[i];
        if (const Topic* topic = matches[i].topic) {
            result.kind = QStringLiteral("topic");
            result.id = *topic->id;
            result.topic_id = *topic->id;
            result.title = topic->name;
            result.subtitle =
                topic->description.isEmpty() ? QStringLiteral("Topic") : topic->description;
            result.color = topic->color;
            continue;
        }
        const RoadmapItem* item = matches[i].item;
        result.kind = QStringLiteral("item");
        result.id = *item->id;
        result.topic_id = item->topic_id;
        result.title = item->title;
        const auto topic = topics_by_id.find(item->topic_id);
        if (topic != topics_by_id.end()) {
            result.subtitle = topic->second->name;
            result.color = topic->second->color;
        } else {
            result.subtitle = QStringLiteral("Roadmap item");
            result.color = QStringLiteral("#1A73E8");
        }
    }
    return results;
}

} // namespace tarnwick::search_service
