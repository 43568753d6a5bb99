#include "services/search_service.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarnwick::search_service {
namespace {

bool is_ascii(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

// Full Unicode case folding of text outside ASCII. Qt's own folding is the simple one (it keeps
// "ß" and maps "İ" to itself), so the text is folded simply, then mapped to upper and back to
// lower case, which applies the one-to-many mappings: "ß" and "ẞ" become "ss", "ﬀ" "ff", "İ"
// "i̇" and "ΐ" its decomposed form, as in the full folding table. The dotless "ı" has no
// folding and must not become "i" on the way, so the text is folded around it.
QString fold_unicode(const QString& text) {
    constexpr char16_t DOTLESS_I = u'\u0131';
    const auto fold_piece = [](const QString& piece) {
        return piece.toCaseFolded().toUpper().toLower();
    };
    if (!text.contains(QChar(DOTLESS_I))) {
        return fold_piece(text);
    }
    QString folded;
    for (const QString& piece : text.split(QChar(DOTLESS_I))) {
        folded += fold_piece(piece);
        folded += QChar(DOTLESS_I);
    }
    folded.chop(1);
    return folded;
}

// Appends `text` case-folded (ASCII lowered in place, anything else fully folded) to the
// arena and returns it as a view (valid until the next append).
QStringView fold_into(std::u16string& arena, const QString& text) {
    const size_t offset = arena.size();
    if (is_ascii(text)) {
        const qsizetype size = text.size();
        const QChar* source = text.constData();
        arena.resize(offset + size_t(size));
        char16_t* target = arena.data() + offset;
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = source[i].unicode();
            target[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        }
    } else {
        const QString folded = fold_unicode(text);
        arena.append(reinterpret_cast<const char16_t*>(folded.utf16()), size_t(folded.size()));
    }
    return QStringView(arena.data() + offset, qsizetype(arena.size() - offset));
}

// Appends `text` lower-cased (the ordering key of titles) to the arena, as fold_into does.
QStringView lower_into(std::u16string& arena, const QString& text) {
    if (is_ascii(text)) {
        return fold_into(arena, text); // ASCII folds to its lower case
    }
    const size_t offset = arena.size();
    const QString lowered = text.toLower();
    arena.append(reinterpret_cast<const char16_t*>(lowered.utf16()), size_t(lowered.size()));
    return QStringView(arena.data() + offset, qsizetype(arena.size() - offset));
}

// Folds one text at a time into a reused buffer.
class Folder {
public:
    QStringView fold(const QString& text) {
        m_buffer.clear(); // keeps the capacity
        return fold_into(m_buffer, text);
    }

private:
    std::u16string m_buffer;
};

QString prepare_query(const QString& query) {
    const QString trimmed = query.trimmed();
    std::u16string folded;
    return fold_into(folded, trimmed).toString();
}

// A match waiting for the sort: its lower-cased title lives in a shared arena, so that
// collecting thousands of matches costs no allocation per match.
struct Match {
    int score = 0;
    size_t title_offset = 0;
    size_t title_length = 0;
    const Topic* topic = nullptr;      // a topic match, or
    const RoadmapItem* item = nullptr; // an item match
};

// The score of a match in the folded primary text (0 exact, 1 prefix, 2 substring); a match
// found only in the secondary text scores 3, and the caller tests that lazily.
std::optional<int> score_of(QStringView query, QStringView primary) {
    const qsizetype at = primary.indexOf(query);
    if (at < 0) {
        return std::nullopt;
    }
    if (at > 0) {
        return 2;
    }
    return primary.size() == query.size() ? 0 : 1;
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

std::unordered_map<RowId, const Topic*> index_topics(const std::vector<Topic>& topics) {
    std::unordered_map<RowId, const Topic*> by_id;
    by_id.reserve(topics.size());
    for (const Topic& topic : topics) {
        if (topic.id) {
            by_id.emplace(*topic.id, &topic);
        }
    }
    return by_id;
}

SearchResult topic_result(const Topic& topic) {
    SearchResult result;
    result.kind = QStringLiteral("topic");
    result.id = *topic.id;
    result.topic_id = *topic.id;
    result.title = topic.name;
    result.subtitle = topic.description.isEmpty() ? QStringLiteral("Topic") : topic.description;
    result.color = topic.color;
    return result;
}

SearchResult item_result(const RoadmapItem& item,
                         const std::unordered_map<RowId, const Topic*>& topics_by_id) {
    SearchResult result;
    result.kind = QStringLiteral("item");
    result.id = *item.id;
    result.topic_id = item.topic_id;
    result.title = item.title;
    const auto topic = topics_by_id.find(item.topic_id);
    if (topic != topics_by_id.end()) {
        result.subtitle = topic->second->name;
        result.color = topic->second->color;
    } else {
        result.subtitle = QStringLiteral("Roadmap item");
        result.color = QStringLiteral("#1A73E8");
    }
    return result;
}

} // namespace

std::vector<SearchResult> search(const QString& query, const std::vector<Topic>& topics,
                                 const std::vector<RoadmapItem>& items) {
    const QString prepared = prepare_query(query);
    if (prepared.isEmpty()) {
        return {};
    }

    const std::unordered_map<RowId, const Topic*> topics_by_id = index_topics(topics);

    Folder title_fold; // folded texts are only needed for the moment of the test
    Folder body_fold;
    std::u16string titles; // lower-cased titles of the matches, back to back
    std::vector<Match> matches;

    // Scores one candidate; a match keeps its lower-cased title in the arena. Results are
    // only built after the sort, straight into the returned list.
    const auto consider = [&](const QString& primary, const QString& secondary) -> Match* {
        std::optional<int> score = score_of(prepared, title_fold.fold(primary));
        if (!score && !secondary.isEmpty() && body_fold.fold(secondary).contains(prepared)) {
            score = 3;
        }
        if (!score) {
            return nullptr;
        }
        const size_t offset = titles.size();
        lower_into(titles, primary);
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

    std::vector<SearchResult> results;
    results.reserve(matches.size());
    for (const Match& match : matches) {
        results.push_back(match.topic ? topic_result(*match.topic)
                                      : item_result(*match.item, topics_by_id));
    }
    return results;
}

// The entries are kept in the order of the final tie-breaks (lower-cased title in code-point
// order, then topics before items in their given order), so a search only has to sort its
// matches into the four score groups, each already in order.
struct SearchIndex::Data {
    struct Entry {
        qsizetype title_offset = 0; // the folded title in `titles`
        qsizetype title_length = 0;
        qsizetype body_offset = 0; // the folded secondary text in `bodies`
        qsizetype body_length = 0;
        SearchResult result;
    };
    QString titles;
    QString bodies;
    std::vector<Entry> entries;
};

SearchIndex::SearchIndex() : m_data(std::make_shared<const Data>()) {}

SearchIndex::SearchIndex(const std::vector<Topic>& topics, const std::vector<RoadmapItem>& items) {
    const std::unordered_map<RowId, const Topic*> topics_by_id = index_topics(topics);

    struct Pending {
        SearchResult result;
        QString primary;
        QString secondary;
        size_t key_offset = 0; // the lower-cased title in `keys`
        size_t key_length = 0;
    };
    std::vector<Pending> pending;
    pending.reserve(topics.size() + items.size());
    std::u16string keys;
    const auto add = [&](SearchResult result, const QString& primary, const QString& secondary) {
        const size_t offset = keys.size();
        lower_into(keys, primary);
        pending.push_back(
            Pending{std::move(result), primary, secondary, offset, keys.size() - offset});
    };
    for (const Topic& topic : topics) {
        if (topic.id) {
            add(topic_result(topic), topic.name, topic.description);
        }
    }
    for (const RoadmapItem& item : items) {
        if (item.id) {
            add(item_result(item, topics_by_id), item.title, item.body);
        }
    }

    const std::u16string_view all_keys = keys;
    std::stable_sort(pending.begin(), pending.end(),
                     [all_keys](const Pending& a, const Pending& b) {
                         return code_point_less(all_keys.substr(a.key_offset, a.key_length),
                                                all_keys.substr(b.key_offset, b.key_length));
                     });

    auto data = std::make_shared<Data>();
    std::u16string titles;
    std::u16string bodies;
    data->entries.reserve(pending.size());
    for (Pending& source : pending) {
        Data::Entry entry;
        entry.title_offset = qsizetype(titles.size());
        entry.title_length = fold_into(titles, source.primary).size();
        entry.body_offset = qsizetype(bodies.size());
        entry.body_length = fold_into(bodies, source.secondary).size();
        entry.result = std::move(source.result);
        data->entries.push_back(std::move(entry));
    }
    data->titles = QStringView(titles.data(), qsizetype(titles.size())).toString();
    data->bodies = QStringView(bodies.data(), qsizetype(bodies.size())).toString();
    m_data = std::move(data);
}

std::vector<SearchResult> SearchIndex::search(const QString& query, std::size_t limit) const {
    const QString prepared = prepare_query(query);
    if (prepared.isEmpty() || limit == 0) {
        return {};
    }
    const QStringView needle = prepared;
    const QStringView titles = m_data->titles;
    const QStringView bodies = m_data->bodies;

    // Positions of the matching entries, one list per score, each in the final order.
    std::array<std::vector<std::uint32_t>, 4> groups;
    size_t in_titles = 0; // matches with a score below 3
    const auto& entries = m_data->entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Data::Entry& entry = entries[i];
        if (entry.title_length >= needle.size()) {
            if (const auto score =
                    score_of(needle, titles.sliced(entry.title_offset, entry.title_length))) {
                groups[size_t(*score)].push_back(std::uint32_t(i));
                ++in_titles;
                continue;
            }
        }
        // Secondary matches rank after every title match: once the title matches fill the
        // limit, no secondary text needs a look.
        if (in_titles < limit && entry.body_length >= needle.size() &&
            bodies.sliced(entry.body_offset, entry.body_length).contains(needle)) {
            groups[3].push_back(std::uint32_t(i));
        }
    }

    size_t total = 0;
    for (const auto& group : groups) {
        total += group.size();
    }
    std::vector<SearchResult> results;
    results.reserve(std::min(total, limit));
    for (const auto& group : groups) {
        for (const std::uint32_t position : group) {
            if (results.size() == limit) {
                return results;
            }
            results.push_back(entries[position].result);
        }
    }
    return results;
}

std::size_t SearchIndex::size() const {
    return m_data->entries.size();
}

} // namespace tarnwick::search_service
