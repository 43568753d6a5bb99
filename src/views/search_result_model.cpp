#include "views/search_result_model.h"

#include "services/locale_service.h"
#include "strings/strings.h"

#include <QStringList>

namespace tarnwick {

namespace {

bool is_topic(const SearchResult& result) {
    return result.kind == QLatin1String("topic");
}

} // namespace

SearchResultModel::SearchResultModel(QObject* parent) : QAbstractListModel(parent) {}

void SearchResultModel::set_results(std::vector<SearchResult> results,
                                    const std::set<RowId>& due_item_ids) {
    beginResetModel();
    m_results = std::move(results);
    m_due.assign(m_results.size(), false);
    for (std::size_t row = 0; row < m_results.size(); ++row) {
        const SearchResult& result = m_results[row];
        // Ids of topics and steps are separate sequences: only a step can be due.
        m_due[row] = !is_topic(result) && due_item_ids.count(result.id) > 0;
    }
    endResetModel();
}

int SearchResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_results.size());
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_results.size())) {
        return {};
    }
    const std::size_t row = std::size_t(index.row());
    const SearchResult& result = m_results[row];
    const bool topic = is_topic(result);
    switch (role) {
    case Qt::DisplayRole:
        return result.title;
    case IsTopicRole:
        return topic;
    case KindTextRole:
        return tarnwick::tr(topic ? SPOTLIGHT_KIND_TOPIC : SPOTLIGHT_KIND_ITEM);
    case SubtitleRole:
        return result.subtitle;
    case ColorRole:
        return result.color;
    case DueRole:
        return bool(m_due[row]);
    case Qt::AccessibleTextRole: {
        // What the row shows, in reading order: kind, title, a step's topic, the chip.
        QStringList parts{tarnwick::tr(topic ? SPOTLIGHT_KIND_TOPIC : SPOTLIGHT_KIND_ITEM),
                          result.title};
        if (!topic && !result.subtitle.isEmpty()) {
            parts << result.subtitle;
        }
        if (m_due[row]) {
            parts << tarnwick::tr(REVIEW_STRIP_HEADING);
        }
        return parts.join(QStringLiteral(", "));
    }
    case Qt::AccessibleDescriptionRole:
        // A topic's line under its name is its description: read after the name.
        return topic ? result.subtitle : QString();
    default:
        return {};
    }
}

} // namespace tarnwick
